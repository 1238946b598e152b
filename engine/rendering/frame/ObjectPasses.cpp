// The passes that draw the object list: shadow maps, G-buffer and transparent objects. Each walks
// its range of the sorted list with the same rule: runs of equal keys become instanced draws of
// at most kMaxInstancesPerDraw objects, and from the first object that starts no run every later
// object of the range is drawn alone.

#include "engine/animation/AnimationComponent.h"
#include "engine/ecs/Component.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

bool IsSkinned(u32 type) {
  return type == kMaterialDeferredGeometryOpaqueSkinned ||
         type == kMaterialDeferredTransparentSkinned;
}

// What the three passes set on an object draw beyond the common filling.
enum class ObjectPass { kShadow, kGBuffer, kTransparent };

struct PassContext {
  RenderingSystem& rs;
  const FrameState& f;
  ObjectPass pass;
  u32 shadowSlot;
};

const Material& MaterialOf(const RenderingSystem& rs, const ActiveObject& obj) {
  return rs.materials[obj.material & 0xffffu];
}

// Mesh, buffers and the transform range of `count` objects from `obj` on.
DrawParams* NewObjectDraw(RenderingSystem& rs, const ActiveObject& obj, u32 count,
                          PipelineStateHandle pso) {
  ORVO_ASSERT_MSG((obj.model & 0xffffu) != kInvalidHandleId, "obj.model");
  const Model& model = rs.models[obj.model & 0xffffu];
  const u32 iMesh = obj.meshIndex;
  ORVO_ASSERT_MSG(iMesh < kMaxMeshesPerModel && static_cast<bool>(model.meshes[iMesh]),
                  "model.meshes[iMesh]");
  const Mesh& mesh = rs.meshes[model.meshes[iMesh].id];
  DrawParams* p = NewDrawParams();
  ORVO_ASSERT(nullptr != p);
  p->pipelineState = pso;
  p->vertexBuffer = mesh.vertexBuffer;
  p->indexBuffer = mesh.indexBuffer;
  p->startIndex = mesh.startIndex;
  p->startVertex = mesh.baseVertex;
  p->count = mesh.numIndices;
  p->instanceCount = count > 1 ? count : 0;
  p->vsConstantBuffers[0].handle = rs.transformBuffer;
  p->vsConstantBuffers[0].firstConstant = static_cast<u16>(obj.transformSlot * kConstantsPerTransformSlot);
  p->vsConstantBuffers[0].numConstants = static_cast<u16>(count * kConstantsPerTransformSlot);
  return p;
}

// The pass's own bindings, shared by runs and single objects.
void BindPass(const PassContext& c, const Material& material, DrawParams* p) {
  RenderingSystem& rs = c.rs;
  switch (c.pass) {
    case ObjectPass::kShadow:
      p->vsConstantBuffers[1].handle = rs.shadowMatricesBuffer;
      p->vsConstantBuffers[1].firstConstant = static_cast<u16>(c.shadowSlot * (kShadowSlotSize / 16));
      p->vsConstantBuffers[1].numConstants = kShadowSlotSize / 16;
      p->renderTargets[0] = TextureHandle();
      p->depthRenderTarget = rs.shadowMapSlices[c.shadowSlot];
      break;
    case ObjectPass::kGBuffer:
      p->vsConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
      p->psConstantBuffers[0] = WholeBuffer(material.materialParamsBuffer);
      for (u32 t = 0; t < kMaxMaterialTextures; ++t) {
        // Only an unset slot takes the default; the tag is not looked at.
        const TextureHandle tex = material.textures[t];
        p->psTextures[t] = tex.id == kInvalidHandleId ? rs.defaultTextures[t] : tex;
      }
      p->psSamplers[0] = rs.defaultSampler;
      for (u32 t = 0; t < 4; ++t) p->renderTargets[t] = rs.renderTargets[t];
      break;
    case ObjectPass::kTransparent: {
      p->vsConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
      const TextureHandle albedo = material.textures[kMaterialTextureAlbedo];
      p->psTextures[0] = albedo.id == kInvalidHandleId ? rs.defaultTextures[0] : albedo;
      p->psSamplers[0] = rs.defaultSampler;
      p->renderTargets[0] = rs.renderTargets[4];
      break;
    }
  }
}

void DrawRun(const PassContext& c, const ActiveObject& obj, u32 count) {
  const bool transparent = c.pass == ObjectPass::kTransparent;
  if (transparent) {
    ORVO_ASSERT(obj.materialType == kMaterialDeferredTransparentInstanced);
  } else {
    ORVO_ASSERT(obj.materialType == kMaterialDeferredGeometryOpaqueInstanced);
  }
  const u32 psoType = c.pass == ObjectPass::kShadow ? kMaterialShadowInstanced
                      : transparent                 ? kMaterialDeferredTransparentInstanced
                                                    : kMaterialDeferredGeometryOpaqueInstanced;
  const Material& material = MaterialOf(c.rs, obj);
  DrawParams* p = NewObjectDraw(c.rs, obj, count, c.rs.materialPSOs[psoType]);
  BindPass(c, material, p);
  CommandBuffer::Add(c.rs.cmdBuf, kCommandDraw, p);
}

// The pipeline type of an object drawn alone: its material's own type, not the lowered one.
u32 SinglePipelineType(ObjectPass pass, u32 type) {
  if (pass == ObjectPass::kShadow) {
    if (type == kMaterialDeferredGeometryOpaque) return kMaterialShadow;
    if (type == kMaterialDeferredGeometryOpaqueSkinned) return kMaterialShadowSkinned;
  } else if (pass == ObjectPass::kGBuffer) {
    if (type == kMaterialDeferredGeometryOpaque || type == kMaterialDeferredGeometryOpaqueSkinned)
      return type;
  } else if (type == kMaterialDeferredTransparent || type == kMaterialDeferredTransparentSkinned) {
    return type;
  }
  ORVO_ASSERT(false && "this material type is not applicable for entities");
  return kMaterialNone;
}

i32 DrawSingle(const PassContext& c, const ActiveObject& obj) {
  const Material& material = MaterialOf(c.rs, obj);
  const u32 type = material.materialType;
  DrawParams* p = NewObjectDraw(c.rs, obj, 1, c.rs.materialPSOs[SinglePipelineType(c.pass, type)]);
  if (IsSkinned(type)) {
    const Entity e = Component<RenderableComponent>::components[obj.renderableIndex].entity;
    const Component<AnimationComponent> anim = e.GetComponent<AnimationComponent>();
    if (!anim || !anim->boneMatricesBuffer) return -1;
    p->vsConstantBuffers[2] = WholeBuffer(anim->boneMatricesBuffer);
  }
  BindPass(c, material, p);
  CommandBuffer::Add(c.rs.cmdBuf, kCommandDraw, p);
  return 0;
}

i32 DrawRange(const PassContext& c, u32 begin, u32 end) {
  const ActiveObject* objects = c.f.objects;
  u32 p = begin;
  while (p < end) {
    // A skinned object has bones of its own: it never starts a run.
    if (IsSkinned(objects[p].materialType)) {
      if (const i32 r = DrawSingle(c, objects[p])) return r;
      ++p;
      continue;
    }
    u32 runEnd = p + 1;
    while (runEnd < end && runEnd - p < kMaxInstancesPerDraw &&
           objects[runEnd].sortKey == objects[p].sortKey) {
      ++runEnd;
    }
    if (runEnd - p == 1) break;
    DrawRun(c, objects[p], runEnd - p);
    p = runEnd;
  }
  for (; p < end; ++p) {
    if (const i32 r = DrawSingle(c, objects[p])) return r;
  }
  return 0;
}

}  // namespace

i32 RecordShadowPasses(RenderingSystem& rs, const FrameState& f) {
  for (u32 s = 0; s < f.numShadowSlots; ++s) {
    ClearParams* clear = NewClearParams();
    ORVO_ASSERT(nullptr != clear);
    clear->renderTargets[0] = TextureHandle();
    clear->depthRenderTarget = rs.shadowMapSlices[s];
    CommandBuffer::Add(rs.cmdBuf, kCommandClearRenderTargets, clear);
    // Transparent objects cast no shadow.
    if (const i32 r = DrawRange({rs, f, ObjectPass::kShadow, s}, 0, f.numOpaque)) return r;
  }
  return 0;
}

i32 RecordGBufferPass(RenderingSystem& rs, const FrameState& f) {
  ClearParams* clear = NewClearParams();
  ORVO_ASSERT(nullptr != clear);
  for (u32 t = 0; t < 4; ++t) clear->renderTargets[t] = rs.renderTargets[t];
  StoreVec4(clear->clearColor, 0.0f, 0.0f, 0.0f, 1.0f);
  clear->depthRenderTarget = TextureHandle();  // keeps the depth of the frame's first clear
  CommandBuffer::Add(rs.cmdBuf, kCommandClearRenderTargets, clear);
  return DrawRange({rs, f, ObjectPass::kGBuffer, 0}, 0, f.numOpaque);
}

i32 RecordTransparentPass(RenderingSystem& rs, const FrameState& f) {
  // In key order (type, material, model, mesh), not by distance.
  return DrawRange({rs, f, ObjectPass::kTransparent, 0}, f.numOpaque, f.numObjects);
}

}  // namespace orvo::frame
