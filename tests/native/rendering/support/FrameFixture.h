/*
 * Turns a few helper calls into a scene, and its recorded frame into lists a test can check.
 * Entities, materials and models are made first; RecordFrame then submits what that left pending
 * and renders into a new buffer. Commands copies out that buffer's records, Draws, DrawsOf and
 * UploadsTo filter them, and Read or ReadUploaded takes values out of an upload. The lists
 * describe the current buffer, so they have to be fetched again after the next RecordFrame.
 */
#pragma once

// A rendering system after start-up on the recording renderer, with the engine's component pools,
// and helpers that build small scenes in code and read back what one frame recorded.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "support/RenderingFixture.h"
#include "engine/animation/AnimationComponent.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "support/ModelBuilder.h"

namespace orvo::test {

class FrameTest : public RenderingFixture {
 protected:
  // Component types are registered before the registry's Init, and both come before a test adds
  // components. rs->Init leaves its creations pending, and the first RecordFrame submits them.
  void SetUp() override {
    RenderingFixture::SetUp();
    RegisterEngineComponentTypes();
    ASSERT_EQ(0, ComponentRegistry::Init());
    ASSERT_EQ(0, rs->Init());
    modelDir = MakeTempDir("orvo-frame-models");
  }

  static Entity MakeEntity(const glm::vec3& position, const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                           const glm::vec3& scale = glm::vec3(1.0f)) {
    const Entity e = Entity::Create();
    TransformComponent& t = *e.AddComponent<TransformComponent>();
    t.localTransform.rotation = rotation;
    t.localTransform.scale = scale;
    t.SetLocalTranslation(position);
    return e;
  }

  // A camera at `position` looking along the rotated +Z.
  static CameraComponent& MakeCamera(const glm::vec3& position,
                                     const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                                     const glm::vec3& scale = glm::vec3(1.0f)) {
    const Entity e = MakeEntity(position, rotation, scale);
    return *e.AddComponent<CameraComponent>();
  }

  Material* MakeMaterial(MaterialType type) {
    Material* m = rs->CreateMaterial(type);
    // EXPECT and not ASSERT, which can only be used in functions returning void; after a failure
    // the caller gets the null.
    EXPECT_NE(nullptr, m);
    return m;
  }

  static Entity MakeRenderable(Model* model, std::vector<Material*> materials,
                               const glm::vec3& position = glm::vec3(0.0f)) {
    const Entity e = MakeEntity(position);
    RenderableComponent& r = *e.AddComponent<RenderableComponent>();
    r.model = model;
    // Materials go in by list order. Their number is not held against the model's meshes, so a
    // test can give more or fewer.
    for (Material* m : materials) r.AddMaterial(m);
    return e;
  }

  static LightComponent& MakeLight(LightType type, const glm::vec3& position,
                                   const glm::quat& rotation = glm::quat(1, 0, 0, 0), f32 range = 10.0f) {
    const Entity e = MakeEntity(position, rotation);
    LightComponent& l = *e.AddComponent<LightComponent>();
    l.lightType = type;
    l.color = glm::vec4(1.0f);
    l.range = range;
    return l;
  }

  // A model file written from `b` and loaded with level lifetime.
  Model* LoadModel(const ModelBuilder& b) {
    // A number of its own keeps each file on a separate path, so the system's path cache cannot
    // answer with an earlier model.
    const std::string path = modelDir + "/m" + std::to_string(modelCount++) + ".model";
    WriteBytes(path, b.Build());
    Model* m = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
    EXPECT_NE(nullptr, m);
    return m;
  }
  Model* LoadMeshes(u32 numMeshes) {
    ModelBuilder b;
    for (u32 i = 0; i < numMeshes; ++i) b.meshes.push_back({0, 3});
    return LoadModel(b);
  }
  // A skinned model of `numBones` chained bones with one clip.
  Model* LoadSkinned(u32 numBones) {
    ModelBuilder b;
    b.bones.resize(numBones);
    // Bone 0 keeps the builder's default parent; with three bones, bone 1 hangs from 0 and bone 2
    // from 1. The clip below matters, since InitBoneMatricesBuffer refuses a model without one.
    for (u32 i = 1; i < numBones; ++i) b.bones[i].parent = static_cast<u16>(i - 1);
    b.clips = {BuilderClip{"Idle", 10.0f, 10.0f, {}}};
    return LoadModel(b);
  }

  // Submits what is pending (creations), then records one frame into a fresh buffer.
  i32 RecordFrame() {
    NextFrame();
    return rs->RenderFrame();
  }

  struct Pending_ {
    u32 type;
    const void* params;
  };
  std::vector<Pending_> Commands() const {
    std::vector<Pending_> out;
    for (u32 i = 0; i < rs->cmdBuf->size; ++i) out.push_back({rs->cmdBuf->types[i], rs->cmdBuf->params[i]});
    return out;
  }
  std::vector<const DrawParams*> Draws() const {
    std::vector<const DrawParams*> out;
    for (const Pending_& c : Commands()) {
      if (c.type == kCommandDraw) out.push_back(static_cast<const DrawParams*>(c.params));
    }
    return out;
  }
  // Draws that use the pipeline state of `type`.
  std::vector<const DrawParams*> DrawsOf(u32 type) const {
    std::vector<const DrawParams*> out;
    for (const DrawParams* d : Draws()) {
      if (d->pipelineState == rs->materialPSOs[type]) out.push_back(d);
    }
    return out;
  }
  // Every upload recorded for `buffer`, in order.
  std::vector<const UpdateBufferParams*> UploadsTo(BufferHandle buffer) const {
    std::vector<const UpdateBufferParams*> out;
    for (const Pending_& c : Commands()) {
      if (c.type != kCommandUpdateBuffer) continue;
      const auto* u = static_cast<const UpdateBufferParams*>(c.params);
      if (u->handle == buffer) out.push_back(u);
    }
    return out;
  }
  const UpdateBufferParams& OnlyUploadTo(BufferHandle buffer) const {
    const std::vector<const UpdateBufferParams*> u = UploadsTo(buffer);
    EXPECT_EQ(1u, u.size());
    // Gives the returned reference something that outlives the call when there is no upload. With
    // several, the check fails and the first is returned.
    static const UpdateBufferParams none{};
    return u.empty() ? none : *u[0];
  }
  // Copies bytes, so offset needs no alignment for T, but offset + sizeof(T) has to lie within the
  // upload.
  template <typename T>
  static T Read(const UpdateBufferParams& u, u32 offset) {
    T v;
    std::memcpy(&v, static_cast<const u8*>(u.data) + offset, sizeof(T));
    return v;
  }
  // A matrix stored in upload form (transposed) at `offset`.
  static glm::mat4 ReadUploaded(const UpdateBufferParams& u, u32 offset) {
    glm::mat4 stored;
    // 64 bytes are the 16 floats of a matrix; transposing again gives back glm's column order.
    std::memcpy(&stored[0][0], static_cast<const u8*>(u.data) + offset, 64);
    return glm::transpose(stored);
  }

  std::string modelDir;
  u32 modelCount = 0;
};

// Takes the expected matrix first. The tolerance eps is absolute and applies to each element, not
// to the matrix as a whole.
inline void ExpectMatNear(const glm::mat4& e, const glm::mat4& a, f32 eps) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(e[c][r], a[c][r], eps) << "column " << c << " row " << r;
  }
}

}  // namespace orvo::test
