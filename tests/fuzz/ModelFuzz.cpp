// Model files: the checked parser on an exactly sized copy, every range it accepts read back,
// then the same bytes loaded from a file as a level model on the recording renderer.

#include <cstring>
#include <memory>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/model/ModelImage.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/FuzzEngine.h"

using namespace orvo;

namespace {

// Reads what the renderer, animation and physics read of an accepted model.
void ReadAccepted(const Model& model) {
  fuzz::Touch(model.vertices, ModelVertexBytes(model));
  for (u32 m = 0; m < model.numMeshes; ++m) {
    for (u32 k = 0; k < model.numIndices[m]; ++k) {
      ORVO_ASSERT(u64{model.baseVertex[m]} + model.indices[m][k] < model.numVertices);
    }
  }
  fuzz::Touch(model.indices[0], ModelIndexBytes(model));
  const u32 numBones = model.NumBones();
  fuzz::Touch(model.bones, u64{numBones} * sizeof(ModelBone));
  for (u32 b = 1; b < numBones; ++b) ORVO_ASSERT(model.bones[b].parent < b);
  for (u32 a = 0; a < model.NumAnimations(); ++a) {
    const ModelAnimation& clip = model.animations[a];
    fuzz::Touch(model.keys + clip.firstKey, clip.numKeys * sizeof(AnimationKey));
    for (u64 k = 0; k < clip.numKeys; ++k) {
      const u32 bone = model.keys[clip.firstKey + k].Bone();
      ORVO_ASSERT(bone < numBones || bone == kKeyBoneNone);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::StartFuzzEngine(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  std::unique_ptr<u8[]> image(new u8[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  Model model;
  if (ParseModelImage(image.get(), size, &model) != 0) {
    ORVO_ASSERT(std::memcmp(image.get(), data, size) == 0);  // a refused image is left as it was
    ORVO_ASSERT(model.header == nullptr);
    return 0;
  }
  ReadAccepted(model);

  RenderingSystem& rs = *fuzz::FuzzEngine().renderingSystem;
  Model* loaded = rs.CreateModel(fuzz::WriteInputFile(data, size), kResourceLifetimeLevel);
  ORVO_ASSERT(loaded != nullptr);
  ReadAccepted(*loaded);
  fuzz::EndRun();  // the recording renderer copies both buffers from the file image
  return 0;
}
