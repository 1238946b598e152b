// The passes that draw the object list: shadow maps, G-buffer and transparent objects. Each walks
// its range of the sorted list with the same rule: runs of equal keys become instanced draws of
// at most kMaxInstancesPerDraw objects, and from the first object that starts no run every later
// object of the range is drawn alone. A skinned object is always drawn alone (its bones are its
// own), and the walk goes on after it.

#include <new>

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

enum class ObjectPass { kShadow, kGBuffer, kTransparent };

// A pass's bindings are filled once into a prototype record, which every draw of the pass copies:
// a draw record is over 500 bytes, and its maker writes each slot's default one by one.
struct PassContext {
  RenderingSystem& rs;
  const FrameState& f;
  ObjectPass pass;
  DrawParams prototype;
};

PassContext MakePass(RenderingSystem& rs, const FrameState& f, ObjectPass pass, u32 shadowSlot) {
  PassContext c{rs, f, pass, DrawParams()};
  DrawParams& p = c.prototype;
  p.vsConstantBuffers[0].handle = rs.transformBuffer;
  switch (pass) {
    case ObjectPass::kShadow:
      p.vsConstantBuffers[1].handle = rs.shadowMatricesBuffer;
      p.vsConstantBuffers[1].firstConstant = static_cast<u16>(shadowSlot * (kShadowSlotSize / 16));
      p.vsConstantBuffers[1].numConstants = kShadowSlotSize / 16;
      p.renderTargets[0] = TextureHandle();
      p.depthRenderTarget = rs.shadowMapSlices[shadowSlot];
      break;
    case ObjectPass::kGBuffer:
      p.vsConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
      p.psSamplers[0] = rs.defaultSampler;
      for (u32 t = 0; t < 4; ++t) p.renderTargets[t] = rs.renderTargets[t];
      break;
    case ObjectPass::kTransparent:
      // No material constant buffer in this pass: only the albedo is read.
      p.vsConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
      p.psSamplers[0] = rs.defaultSampler;
      p.renderTargets[0] = rs.renderTargets[4];
      break;
  }
  return c;
}

const Material& MaterialOf(const RenderingSystem& rs, const ActiveObject& obj) {
  return rs.materials[obj.material & 0xffffu];
}

// Only a texture slot whose id is unset takes the default; the tag is not looked at.
Handle TextureOrDefault(const RenderingSystem& rs, const Material& material, u32 slot) {
  const TextureHandle tex = material.textures[slot];
  return tex.id == kInvalidHandleId ? rs.defaultTextures[slot] : tex;
}

// The pass's prototype with the mesh, the transform range of `count` objects from `obj` on and
// the material's bindings.
DrawParams* NewObjectDraw(const PassContext& c, const ActiveObject& obj, u32 count,
                          PipelineStateHandle pso) {
  RenderingSystem& rs = c.rs;
  ORVO_ASSERT_MSG((obj.model & 0xffffu) != kInvalidHandleId, "obj.model");
  const Model& model = rs.models[obj.model & 0xffffu];
  const u32 iMesh = obj.meshIndex;
  ORVO_ASSERT_MSG(iMesh < kMaxMeshesPerModel && static_cast<bool>(model.meshes[iMesh]),
                  "model.meshes[iMesh]");
  const Mesh& mesh = rs.meshes[model.meshes[iMesh].id];
  void* memory = FrameAllocator().Allocate(sizeof(DrawParams), alignof(DrawParams));
  ORVO_ASSERT(nullptr != memory);
  DrawParams* p = new (memory) DrawParams(c.prototype);
  p->pipelineState = pso;
  SetMesh(p, mesh);
  p->instanceCount = count > 1 ? count : 0;
  p->vsConstantBuffers[0].firstConstant = static_cast<u16>(obj.transformSlot * kConstantsPerTransformSlot);
  p->vsConstantBuffers[0].numConstants = static_cast<u16>(count * kConstantsPerTransformSlot);
  const Material& material = MaterialOf(rs, obj);
  if (c.pass == ObjectPass::kGBuffer) {
    p->psConstantBuffers[0] = WholeBuffer(material.materialParamsBuffer);
    for (u32 t = 0; t < kMaxMaterialTextures; ++t) p->psTextures[t] = TextureOrDefault(rs, material, t);
  } else if (c.pass == ObjectPass::kTransparent) {
    p->psTextures[0] = TextureOrDefault(rs, material, kMaterialTextureAlbedo);
  }
  return p;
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
  CommandBuffer::Add(c.rs.cmdBuf, kCommandDraw, NewObjectDraw(c, obj, count, c.rs.materialPSOs[psoType]));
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
  const u32 type = MaterialOf(c.rs, obj).materialType;
  const PipelineStateHandle pso = c.rs.materialPSOs[SinglePipelineType(c.pass, type)];
  BufferHandle bones;
  if (IsSkinned(type)) {
    const Entity e = Component<RenderableComponent>::components[obj.renderableIndex].entity;
    const Component<AnimationComponent> anim = e.GetComponent<AnimationComponent>();
    if (!anim || !anim->boneMatricesBuffer) return -1;
    bones = anim->boneMatricesBuffer;
  }
  DrawParams* p = NewObjectDraw(c, obj, 1, pso);
  if (bones) p->vsConstantBuffers[2] = WholeBuffer(bones);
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
    if (const i32 r = DrawRange(MakePass(rs, f, ObjectPass::kShadow, s), 0, f.numOpaque)) return r;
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
  return DrawRange(MakePass(rs, f, ObjectPass::kGBuffer, 0), 0, f.numOpaque);
}

i32 RecordTransparentPass(RenderingSystem& rs, const FrameState& f) {
  // In key order (type, material, model, mesh), not by distance.
  return DrawRange(MakePass(rs, f, ObjectPass::kTransparent, 0), f.numOpaque, f.numObjects);
}

}  // namespace orvo::frame
