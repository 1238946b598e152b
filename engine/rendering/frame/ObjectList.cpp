// The object list: one record per mesh of every active renderable, sorted by key, equal runs
// marked for instancing, and the per-object matrices uploaded as one block.

#include <algorithm>

#include "engine/ecs/Component.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

bool IsTransparent(u32 type) {
  return type == kMaterialDeferredTransparent || type == kMaterialDeferredTransparentSkinned;
}

bool IsSkinned(u32 type) {
  return type == kMaterialDeferredGeometryOpaqueSkinned ||
         type == kMaterialDeferredTransparentSkinned;
}

}  // namespace

void BuildObjectList(FrameState& f) {
  // With the record's own alignment: it holds a u64.
  f.objects = static_cast<ActiveObject*>(FrameBlock(sizeof(ActiveObject) * kMaxFrameObjects,
                                                    alignof(ActiveObject), "nullptr != activeObjects"));
  f.numObjects = 0;
  f.numOpaque = 0;

  using Renderables = Component<RenderableComponent>;
  f.renderableWorlds = static_cast<Transform*>(
      FrameBlock(sizeof(Transform) * (Renderables::numActive + 1), alignof(Transform),
                 "nullptr != renderableWorlds"));
  for (u32 r = 0; r < Renderables::numActive && f.numObjects < kMaxFrameObjects; ++r) {
    const RenderableComponent& renderable = Renderables::components[r];
    if (!renderable.model || renderable.numMaterials == 0) continue;  // nothing to draw
    const TransformHandle transform = renderable.entity.GetComponent<TransformComponent>();
    ORVO_ASSERT_MSG(renderable.entity && transform, "transform");
    f.renderableWorlds[r] = transform->worldTransform;
    const Model& model = *renderable.model;
    for (u32 m = 0; m < model.numMeshes && f.numObjects < kMaxFrameObjects; ++m) {
      // Fewer materials than meshes: the last one repeats.
      const Material* material = renderable.materials[std::min(m, renderable.numMaterials - 1)];
      if (!material) continue;
      ActiveObject& o = f.objects[f.numObjects++];
      o.materialType = material->materialType;
      o.model = model.handle.Value();
      o.meshIndex = m;
      o.material = material->handle.Value();
      o.transformSlot = 0;
      o.renderableIndex = r;
      o.sortKey = MakeSortKey(o.materialType, o.material, o.model, o.meshIndex);
      if (!IsTransparent(o.materialType)) ++f.numOpaque;
    }
  }
}

void SortObjects(FrameState& f) {
  std::sort(f.objects, f.objects + f.numObjects,
            [](const ActiveObject& a, const ActiveObject& b) { return a.sortKey < b.sortKey; });
}

void MarkInstancedRuns(FrameState& f) {
  u32 p = 0;
  while (p < f.numObjects) {
    // Skinned objects carry their own bones: they never share a draw.
    if (IsSkinned(f.objects[p].materialType)) {
      ++p;
      continue;
    }
    u32 end = p + 1;
    while (end < f.numObjects && f.objects[end].sortKey == f.objects[p].sortKey) ++end;
    if (end - p >= 2) {
      for (u32 i = p; i < end; ++i) {
        ActiveObject& o = f.objects[i];
        o.materialType -= 1;  // the instanced type sits one below the plain one
        o.sortKey = MakeSortKey(o.materialType, o.material, o.model, o.meshIndex);
      }
    }
    p = end;
  }
}

void UploadTransformSlots(RenderingSystem& rs, FrameState& f) {
  if (f.numObjects == 0) return;
  const u32 size = f.numObjects * kTransformSlotSize;
  u8* slots = static_cast<u8*>(FrameBlock(size, 16, "nullptr != transformArray"));
  for (u32 i = 0; i < f.numObjects; ++i) {
    ActiveObject& o = f.objects[i];
    o.transformSlot = i;
    const glm::mat4 world = f.renderableWorlds[o.renderableIndex].ToMatrix();
    u8* slot = slots + u64{i} * kTransformSlotSize;
    StoreTransposed(slot, world);
    // inverse(world) untransposed is the upload form of the normal matrix, inverse(world)^T.
    StoreColumnMajor(slot + 64, glm::inverse(world));
    std::memset(slot + 128, 0, kTransformSlotSize - 128);
  }
  rs.UpdateConstantBuffer(rs.transformBuffer, size, slots);
}

}  // namespace orvo::frame
