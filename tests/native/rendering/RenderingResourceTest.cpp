/*
 * Creates textures, materials, buffers and skinned models on a rendering system that has begun a
 * frame but not run its Init, then checks what was recorded and what was taken. A creation can
 * show up in three places: an id in a handle table, a record in the frame's command buffer and,
 * for level lifetime, an entry in the level resource list. The tests compare these before and
 * after a call, since a refused request has to leave them as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/RenderingFixture.h"
#include "engine/animation/AnimationComponent.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {
namespace {

// The frame is begun by hand because the command buffer the tests read comes with it and Init is
// not called here. Tables and command buffer start out empty, so a test's first texture gets id 0
// and record 0.
class RenderingResourceTest : public RenderingFixture {
 protected:
  void SetUp() override {
    RenderingFixture::SetUp();
    dir = MakeTempDir("orvo-textures");
    rs->BeginFrame();
  }
  std::string Write(const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = dir + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }
  std::string dir;
};

// A handle's value has its kind in the upper 16 bits and its id in the lower 16, so the first
// texture is 2 << 16 | 0 = 0x20000. For a file image the record's width is the byte count of the
// file; format, height and array size stay 0, as the file's own header holds them.
TEST_F(RenderingResourceTest, TextureFromAFileRecordsTheWholeImage) {
  const std::vector<u8> dds = BuildTestDds(4, 2);
  const TextureHandle t = rs->CreateTexture(Write("a.texture", dds).c_str(), kResourceLifetimeLevel);
  ASSERT_TRUE(t);
  EXPECT_EQ(0x20000u, t.Value());
  ASSERT_EQ(1u, rs->cmdBuf->size);
  const TextureParams& p = Pending<TextureParams>(0);
  EXPECT_EQ(t, p.handle);
  EXPECT_EQ(u32{kTextureFlagFileImage}, p.flags);
  EXPECT_EQ(u32{kBindingShaderResource}, p.bindingFlags);
  EXPECT_EQ(dds.size(), p.width);
  EXPECT_EQ(0u, p.format);
  EXPECT_EQ(0u, p.arraySize);
  EXPECT_EQ(0u, p.height);
  EXPECT_EQ(u32{kResourceLifetimeLevel}, p.lifetime);
  EXPECT_EQ(0, std::memcmp(p.data, dds.data(), dds.size()));
  ASSERT_EQ(1u, rs->numLevelResources);
  EXPECT_EQ(t.Value(), rs->levelResources[0].Value());

  EXPECT_TRUE(rs->CreateTexture(Write("b.texture", dds).c_str(), kResourceLifetimeGlobal));
  EXPECT_EQ(1u, rs->numLevelResources);
}

// The image waits for the frame's Submit where the level's (or the engine's) files live, so it
// never spends the frame's recording memory; spellings of one file share its one texture and
// read. The level unload forgets the paths.
TEST_F(RenderingResourceTest, TextureFilesAreReadOnceOutsideTheFrame) {
  const std::vector<u8> dds = BuildTestDds(64, 64);
  const std::string path = Write("a.texture", dds);
  ASSERT_EQ(0, mkdir((dir + "/sub").c_str(), 0755));
  // Marks taken before the load: the image has to lie between the level allocator's old and new
  // offset. The image is large enough that a copy in frame memory would show as growth of at least
  // dds.size().
  const u8* level = allocators[kAllocatorLevel].memoryBase;
  const u64 levelBefore = allocators[kAllocatorLevel].offset;
  const u64 frameBefore = FrameAllocator().offset;
  const TextureHandle t = rs->CreateTexture(path.c_str(), kResourceLifetimeLevel);
  ASSERT_TRUE(t);
  const TextureParams& p = Pending<TextureParams>(0);
  EXPECT_GE(static_cast<const u8*>(p.data), level + levelBefore);
  EXPECT_LT(static_cast<const u8*>(p.data), level + allocators[kAllocatorLevel].offset);
  const u64 levelUsed = allocators[kAllocatorLevel].offset;
  EXPECT_LT(FrameAllocator().offset - frameBefore, dds.size());  // the record only

  for (const std::string& spelling : {dir + "//a.texture", dir + "/./a.texture",
                                      dir + "/sub/../a.texture", dir + "/sub/.././/a.texture"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(t, rs->CreateTexture(spelling.c_str(), kResourceLifetimeLevel));
  }
  // Spelt as a folder it opens nothing.
  for (const std::string& spelling : {path + "/", path + "//", dir + "/./a.texture/", path + "/."}) {
    SCOPED_TRACE(spelling);
    EXPECT_FALSE(rs->CreateTexture(spelling.c_str(), kResourceLifetimeLevel));
  }
  EXPECT_EQ(levelUsed, allocators[kAllocatorLevel].offset);
  EXPECT_EQ(1u, rs->cmdBuf->size);
  EXPECT_EQ(1u, rs->numLevelResources);
  EXPECT_EQ(1u, rs->textureHandles.numInUse);

  const u8* global = allocators[kAllocatorGlobal].memoryBase;
  ASSERT_TRUE(rs->CreateTexture(Write("b.texture", dds).c_str(), kResourceLifetimeGlobal));
  const u8* globalImage = static_cast<const u8*>(Pending<TextureParams>(1).data);
  EXPECT_GE(globalImage, global);
  EXPECT_LT(globalImage, global + allocators[kAllocatorGlobal].offset);

  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_TRUE(rs->texturePathCache.empty());
  // Growth past levelUsed shows the second read: a path still in the cache would have returned its
  // handle and left the offset alone.
  const TextureHandle again = rs->CreateTexture(path.c_str(), kResourceLifetimeLevel);
  EXPECT_TRUE(again);
  EXPECT_LT(levelUsed, allocators[kAllocatorLevel].offset);  // read anew
}

// As for models: a global request loads its own texture where the path holds a level one, and
// that texture then serves both; the first request is spelt unusually.
TEST_F(RenderingResourceTest, AGlobalRequestNeverGetsALevelTexture) {
  const std::string path = Write("a.texture", BuildTestDds(4, 4));
  const std::string unusual = dir + "/./a.texture";
  const TextureHandle level = rs->CreateTexture(unusual.c_str(), kResourceLifetimeLevel);
  ASSERT_TRUE(level);
  EXPECT_EQ(level, rs->CreateTexture(path.c_str(), kResourceLifetimeLevel));
  EXPECT_EQ(1u, rs->cmdBuf->size);

  // A global request cannot share the level texture, which ends with the level. The new texture
  // takes over the path, so later level requests get it too, under either spelling and without
  // another record.
  const TextureHandle global = rs->CreateTexture(path.c_str(), kResourceLifetimeGlobal);
  ASSERT_TRUE(global);
  EXPECT_NE(level, global);
  ASSERT_EQ(2u, rs->cmdBuf->size);
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, Pending<TextureParams>(1).lifetime);
  EXPECT_EQ(global, rs->CreateTexture(unusual.c_str(), kResourceLifetimeLevel));
  EXPECT_EQ(global, rs->CreateTexture(path.c_str(), kResourceLifetimeGlobal));
  EXPECT_EQ(2u, rs->cmdBuf->size);
  EXPECT_EQ(1u, rs->numLevelResources);

  // The unload frees the level texture but keeps the global one. It drops the global one's path as
  // well, which is why the next level request makes a new texture instead of finding the survivor.
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(1u, rs->textureHandles.numInUse);
  EXPECT_TRUE(rs->textureHandles.IsInUse(global.id));
  const TextureHandle next = rs->CreateTexture(path.c_str(), kResourceLifetimeLevel);
  ASSERT_TRUE(next);
  EXPECT_NE(global, next);
}

// Missing, unreadable and corrupt files give the invalid handle and take no id.
TEST_F(RenderingResourceTest, BadTextureFilesAreRefused) {
  const std::vector<u8> good = BuildTestDds(4, 4);
  std::vector<u8> badMagic = good;
  badMagic[0] = 'X';
  std::vector<u8> hugeWidth = good;
  // DDS keeps the width as a little-endian 32-bit value at byte 16, so setting its third byte adds
  // 1 << 16 to the 4.
  hugeWidth[16 + 2] = 0x01;  // 65536 + 4 texels wide
  // One image byte short here, and below it 100 bytes where the DDS magic and header alone take
  // 128.
  const std::vector<u8> cut(good.begin(), good.end() - 1);
  const std::vector<u8> headerOnly(good.begin(), good.begin() + 100);
  const struct {
    const char* name;
    const std::vector<u8>* bytes;
  } cases[] = {{"magic", &badMagic}, {"width", &hugeWidth}, {"cut", &cut}, {"header", &headerOnly}};
  EXPECT_EQ(0x2ffffu, rs->CreateTexture((dir + "/none.texture").c_str(), kResourceLifetimeLevel).Value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextureHandle t = rs->CreateTexture(Write(c.name, *c.bytes).c_str(), kResourceLifetimeLevel);
    EXPECT_EQ(0x2ffffu, t.Value());
  }
  EXPECT_EQ(0u, rs->textureHandles.numInUse);
  EXPECT_EQ(0u, rs->cmdBuf->size);
  EXPECT_EQ(0u, rs->numLevelResources);
}

// Fog volumes fill the table because they need neither a file nor pixel data. With no id left, the
// four creators below must fail and add nothing to the commands the fill recorded.
TEST_F(RenderingResourceTest, FullTextureTableGivesInvalidHandles) {
  for (u32 i = 0; i < kMaxTextures; ++i) ASSERT_TRUE(rs->CreateFogVolumeTexture());
  const u32 size = rs->cmdBuf->size;
  EXPECT_FALSE(rs->CreateTexture2D(kPixelFormatR8Unorm, 1, 1, 1, 1, nullptr, kBindingShaderResource));
  EXPECT_FALSE(rs->CreateTextureArraySlice(TextureHandle(0), 0));
  EXPECT_FALSE(rs->CreateFogVolumeTexture());
  EXPECT_FALSE(rs->CreateTexture("assets/textures/test/BrdfLUT-Copy.texture", kResourceLifetimeLevel));
  EXPECT_EQ(size, rs->cmdBuf->size);
}

// Each material also takes a buffer id, so the buffer table has to hold at least kMaxMaterials;
// with fewer, the assertion inside the loop would fail before the material table was full.
TEST_F(RenderingResourceTest, FullMaterialTableGivesNull) {
  for (u32 i = 0; i < kMaxMaterials; ++i) ASSERT_NE(nullptr, rs->CreateMaterial(kMaterialDeferredGeometryOpaque));
  EXPECT_EQ(nullptr, rs->CreateMaterial(kMaterialDeferredGeometryOpaque));
}

TEST_F(RenderingResourceTest, ConstantBuffersAndUpdates) {
  const BufferHandle b = rs->CreateConstantBuffer(100, kResourceLifetimeLevel);
  EXPECT_EQ(0x10000u, b.Value());
  EXPECT_EQ(1u, rs->numLevelResources);
  const f32 data[4] = {1, 2, 3, 4};
  // Whatever handle it is given: it only records.
  EXPECT_EQ(0, rs->UpdateConstantBuffer(b, 16, data));
  EXPECT_EQ(0, rs->UpdateConstantBuffer(BufferHandle(), 16, data));
  ASSERT_EQ(3u, rs->cmdBuf->size);
  const UpdateBufferParams& u = Pending<UpdateBufferParams>(1);
  EXPECT_EQ(b, u.handle);
  EXPECT_EQ(0u, u.offset);
  EXPECT_EQ(16u, u.size);
  // The record holds the caller's pointer, so the data must stay alive and unchanged until the
  // frame's commands have been carried out.
  EXPECT_EQ(static_cast<const void*>(data), u.data);  // not copied
  EXPECT_FALSE(Pending<UpdateBufferParams>(2).handle);
}

// With no buffer id left, each creator that needs one gives its failure value and takes
// nothing: no id of any table, no command, no level entry. One id left is enough for each.
TEST_F(RenderingResourceTest, CreatorsWithoutABufferIdFailAndTakeNothing) {
  // InitBoneMatricesBuffer needs bones and clips, so the model gets one of each. It is global so
  // that the unload before each case keeps it, and as the first model made it sits in models[0].
  content::ModelDesc skinned;
  content::AddMesh(skinned, std::vector<content::Vertex>(3), {0, 1, 2});
  skinned.bones.resize(1);
  skinned.animations.resize(1);
  ASSERT_NE(nullptr, rs->CreateModel(Write("skinned.model", content::WriteModel(skinned)).c_str(),
                                     kResourceLifetimeGlobal));
  // Taken with just the model's buffers in use. Each case goes back to this state, then allocates
  // until the wanted number of ids is left.
  const auto modelBuffers = rs->bufferHandles;
  const struct {
    const char* name;
    std::function<bool(RenderingSystem&)> create;  // true when it succeeded
  } cases[] = {
      {"constant buffer", [](RenderingSystem& r) {
         return static_cast<bool>(r.CreateConstantBuffer(16, kResourceLifetimeLevel));
       }},
      {"material", [](RenderingSystem& r) {
         return r.CreateMaterial(kMaterialDeferredGeometryOpaque) != nullptr;
       }},
      {"bone buffer", [](RenderingSystem& r) {
         AnimationComponent c;
         c.model = &r.models[0];
         const bool made = r.InitBoneMatricesBuffer(c) == 0;
         EXPECT_EQ(made, static_cast<bool>(c.boneMatricesBuffer));
         return made;
       }},
  };
  for (const auto& c : cases) {
    for (const u32 left : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer ids left: " + std::to_string(left));
      ASSERT_EQ(0, rs->CleanupLevelResources());  // what the last case made
      rs->bufferHandles = modelBuffers;
      while (kMaxBuffers - rs->bufferHandles.numInUse > left) rs->bufferHandles.Allocate();
      const auto buffers = rs->bufferHandles;
      // A material needs an id from its own table besides the buffer id, so a creation that fails
      // for want of a buffer must not leave a material id in use.
      const auto materials = rs->materialHandles;
      const u32 commands = rs->cmdBuf->size;
      const u32 entries = rs->numLevelResources;
      const bool made = c.create(*rs);
      EXPECT_EQ(left == 1, made);
      if (made) {
        EXPECT_EQ(kMaxBuffers, rs->bufferHandles.numInUse);
        EXPECT_EQ(commands + 1, rs->cmdBuf->size);
        continue;
      }
      ExpectSameState(buffers, rs->bufferHandles);
      ExpectSameState(materials, rs->materialHandles);
      EXPECT_EQ(commands, rs->cmdBuf->size);
      EXPECT_EQ(entries, rs->numLevelResources);
    }
  }
}

class RenderingBoneBufferTest : public RenderingResourceTest {
 protected:
  // Builds a model that can be skinned: the bones form one chain, each the child of the bone
  // before it, and there is one clip, without which the bone buffer is refused. The bone count is
  // part of the file name, so different counts never meet under one cached path.
  Model* Skinned(u32 bones) {
    content::ModelDesc d;
    content::AddMesh(d, std::vector<content::Vertex>(3), {0, 1, 2});
    d.bones.resize(bones);
    for (u32 i = 1; i < bones; ++i) d.bones[i].parent = static_cast<u16>(i - 1);
    content::AnimationDesc clip;
    clip.name = "idle";
    d.animations = {clip};
    return rs->CreateModel(Write("bones" + std::to_string(bones) + ".model", content::WriteModel(d)).c_str(),
                           kResourceLifetimeLevel);
  }
};

// A bone matrix takes 64 bytes, so 30 bones use 1920. The buffer itself is made for 256 bones, 256
// * 64 = 16384 bytes, whatever the model, which lets a later model with more bones keep it.
TEST_F(RenderingBoneBufferTest, BufferIsMadeOnceAndSizedPerBone) {
  AnimationComponent c;
  c.model = Skinned(30);
  ASSERT_NE(nullptr, c.model);
  const u32 entries = rs->numLevelResources;
  ASSERT_EQ(0, rs->InitBoneMatricesBuffer(c));
  ASSERT_TRUE(c.boneMatricesBuffer);
  EXPECT_EQ(1920u, c.boneMatricesSize);
  const BufferParams& p = Pending<BufferParams>(rs->cmdBuf->size - 1);
  EXPECT_EQ(c.boneMatricesBuffer, p.handle);
  EXPECT_EQ(16384u, p.size);
  EXPECT_EQ(u32{kResourceLifetimeLevel}, p.lifetime);
  EXPECT_EQ(entries + 1, rs->numLevelResources);

  // A new model for the same component only resizes.
  const BufferHandle kept = c.boneMatricesBuffer;
  const u32 commands = rs->cmdBuf->size;
  c.model = Skinned(256);
  ASSERT_NE(nullptr, c.model);
  // CreateModel records commands of its own, so the count is taken anew before the call that must
  // add none.
  const u32 afterModel = rs->cmdBuf->size;
  EXPECT_GT(afterModel, commands);
  ASSERT_EQ(0, rs->InitBoneMatricesBuffer(c));
  EXPECT_EQ(kept, c.boneMatricesBuffer);
  EXPECT_EQ(16384u, c.boneMatricesSize);
  EXPECT_EQ(afterModel, rs->cmdBuf->size);
}

// A component whose model cannot be skinned, including one with more bones than the buffer holds.
TEST_F(RenderingBoneBufferTest, UnskinnableModelsAreRefused) {
  // One component goes through no model, a default Model, the quad, bones without clips, and 257
  // bones, whose 257 * 64 = 16448 bytes exceed the buffer's 16384. Its handle and size at the end
  // show that none of the refusals left a trace.
  AnimationComponent c;
  EXPECT_EQ(-1, rs->InitBoneMatricesBuffer(c));
  Model empty;
  c.model = &empty;
  EXPECT_EQ(-1, rs->InitBoneMatricesBuffer(c));
  c.model = rs->CreateModel("assets/quad.model", kResourceLifetimeLevel);
  ASSERT_NE(nullptr, c.model);
  EXPECT_EQ(-1, rs->InitBoneMatricesBuffer(c));
  {
    content::ModelDesc d;  // bones without clips
    content::AddMesh(d, std::vector<content::Vertex>(3), {0, 1, 2});
    d.bones.resize(2);
    d.bones[1].parent = 0;
    c.model = rs->CreateModel(Write("noclips.model", content::WriteModel(d)).c_str(),
                              kResourceLifetimeLevel);
    ASSERT_NE(nullptr, c.model);
    // The bones must have loaded, or the refusal could come from their absence instead of the
    // missing clips.
    ASSERT_NE(nullptr, c.model->bones);
    EXPECT_EQ(-1, rs->InitBoneMatricesBuffer(c));
  }
  c.model = Skinned(257);
  ASSERT_NE(nullptr, c.model);
  EXPECT_EQ(-1, rs->InitBoneMatricesBuffer(c));
  EXPECT_FALSE(c.boneMatricesBuffer);
  EXPECT_EQ(0u, c.boneMatricesSize);
}

}  // namespace
}  // namespace orvo::test
