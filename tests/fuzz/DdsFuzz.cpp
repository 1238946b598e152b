// DDS files: the header checks on an exactly sized copy with every surface they accept read
// back, then the same bytes loaded from a file as a level texture on the recording renderer.

#include <cstring>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/renderer/DdsFormat.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/FuzzEngine.h"

using namespace orvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::StartFuzzEngine(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const std::vector<u8> image(data, data + size);
  DdsImageInfo info;
  if (ParseDdsImage(image.data(), image.size(), &info) != 0) return 0;
  ORVO_ASSERT(info.mipLevels >= 1 && info.arraySize >= 1 && info.depth >= 1);
  ORVO_ASSERT(info.dataOffset + info.dataSize <= size);
  // The back end uploads surface by surface from these offsets and pitches.
  for (u32 slice = 0; slice < info.arraySize; ++slice) {
    for (u32 mip = 0; mip < info.mipLevels; ++mip) {
      DdsSurfaceLayout layout;
      const u64 offset = DdsSurfaceOffset(info, slice, mip, &layout);
      const u32 depth = info.depth >> mip ? info.depth >> mip : 1;
      const u64 bytes = layout.slicePitch * depth;
      ORVO_ASSERT(layout.rowPitch * layout.rows == layout.slicePitch);
      ORVO_ASSERT(offset >= info.dataOffset && offset + bytes <= info.dataOffset + info.dataSize);
      if (bytes) fuzz::Touch(image.data() + offset, 1), fuzz::Touch(image.data() + offset + bytes - 1, 1);
    }
  }

  RenderingSystem& rs = *fuzz::FuzzEngine().renderingSystem;
  const TextureHandle texture = rs.CreateTexture(fuzz::WriteInputFile(data, size), kResourceLifetimeLevel);
  ORVO_ASSERT(static_cast<bool>(texture) == (size <= UINT32_MAX));
  fuzz::EndRun();
  return 0;
}
