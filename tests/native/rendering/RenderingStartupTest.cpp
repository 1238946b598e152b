/*
 * Runs the rendering system's Init against a fake platform and checks the command stream it leaves
 * behind, first as a whole and then record by record. Init creates things in a fixed order, so a
 * record's index and its handle id can both be worked out beforehand; the literal indexes in the
 * tests rest on that order. Other tests remove or damage a start-up file, or use up a handle
 * table, and check where Init stops and how: by a return code or by an assertion that ends the
 * process. The last ones follow start-up into the first frames, through Update and through the
 * engine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/MalformedFiles.h"
#include "support/RenderingFixture.h"

namespace orvo::test {
namespace {

// One command as the tests expect it: its type and the full value, kind and id, of the handle it
// creates.
struct Expected {
  u32 type;
  u32 handle;
};

// Init's whole command stream, in order, with the handles each command creates.
std::vector<Expected> ExpectedInitStream() {
  // The resulting layout is 27 shaders (0 to 26), 9 constant buffers (27 to 35), 21 pipeline
  // states (36 to 56), 4 samplers (57 to 60), 8 model buffers (61 to 68) and 22 textures (69 to
  // 90), 91 commands in all. A creation added to or moved within Init shifts the indexes passed to
  // Pending in the tests below.
  std::vector<Expected> e;
  // Command types in loading order: 9 is a vertex shader, 11 a pixel shader, 13 a compute shader,
  // and their handles carry the kinds 4, 5 and 6. Each kind counts its ids separately, so the
  // third entry, the second vertex shader, gets 4 << 16 | 1 = 0x40001.
  const u32 kinds[27] = {9, 11, 9, 9, 9, 9, 11, 9, 9, 9, 11, 11, 9, 11,
                         11, 11, 11, 11, 11, 11, 9, 11, 9, 11, 13, 13, 13};
  u32 next[14] = {};
  for (u32 k : kinds) {
    const u32 tag = k == 9 ? 4 : k == 11 ? 5 : 6;
    e.push_back({k, tag << 16 | next[tag]++});
  }
  u32 buffer = 0;
  for (int i = 0; i < 9; ++i) e.push_back({kCommandCreateBuffer, 0x10000u | buffer++});
  for (u32 t = 0; t < 21; ++t) e.push_back({kCommandCreatePipelineState, 0x70000u | t});
  for (u32 s = 0; s < 4; ++s) e.push_back({kCommandCreateSampler, 0x30000u | s});
  // The built-in models go on with the same buffer counter: the constant buffers took ids 0 to 8,
  // so these are 9 to 16.
  for (int m = 0; m < 8; ++m) e.push_back({kCommandCreateBuffer, 0x10000u | buffer++});
  // 3 plain defaults, the lookup texture, 6 render targets, the shadow map, its 8 slices and 3 fog
  // volumes make 22.
  for (u32 t = 0; t < 22; ++t) e.push_back({kCommandCreateTexture, 0x20000u | t});
  return e;
}

// The stored parameters have no type of their own, so the command type decides which struct they
// are read as. The default case serves the three shader types, which share ShaderParams; any other
// type must get a case of its own before it is passed in.
u32 CreatedHandle(u32 type, const void* params) {
  switch (type) {
    case kCommandCreateBuffer: return static_cast<const BufferParams*>(params)->handle.Value();
    case kCommandCreateTexture: return static_cast<const TextureParams*>(params)->handle.Value();
    case kCommandCreateSampler: return static_cast<const SamplerParams*>(params)->handle.Value();
    case kCommandCreatePipelineState:
      return static_cast<const PipelineStateParams*>(params)->handle.Value();
    default: return static_cast<const ShaderParams*>(params)->handle.Value();
  }
}

class RenderingStartupTest : public RenderingFixture {};

TEST_F(RenderingStartupTest, InitRecordsEveryCreationInOrder) {
  ASSERT_EQ(0, rs->Init());
  ASSERT_NE(nullptr, rs->cmdBuf);
  const std::vector<Expected> expected = ExpectedInitStream();
  // Has to stop the test on a mismatch, because the loop uses the command index for the expected
  // list as well.
  ASSERT_EQ(expected.size(), rs->cmdBuf->size);
  for (u32 i = 0; i < rs->cmdBuf->size; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].type, rs->cmdBuf->types[i]);
    EXPECT_EQ(expected[i].handle, CreatedHandle(rs->cmdBuf->types[i], rs->cmdBuf->params[i]));
  }
  // Shader records carry the file bytes and global lifetime.
  const ShaderParams& first = Pending<ShaderParams>(0);
  EXPECT_EQ(std::string("shader skybox_vs"),
            std::string(static_cast<const char*>(first.data), first.size));
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, first.lifetime);
  // The overlay's handles are taken but nothing is recorded for them until the first Update.
  EXPECT_EQ(22u, rs->fontRenderer.atlasTexture.id);
  // Both ids are the next free ones after start-up's own 22 textures (0 to 21) and 17 buffers (0
  // to 16).
  EXPECT_EQ(17u, rs->fontRenderer.vertexBuffer.id);
  EXPECT_EQ(0u, rs->numLevelResources);
  EXPECT_EQ(0u, rs->frameCount);
}

TEST_F(RenderingStartupTest, ShaderSlotsAndConstantBuffers) {
  ASSERT_EQ(0, rs->Init());
  // The position in each list is the id and the value is the slot, so the lists follow loading
  // order. That is why 19 stands before 18 among the pixel shaders: slot 19 gets id 9 and slot 18
  // gets id 10.
  const u32 vertexSlots[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 20, 21};
  const u32 pixelSlots[] = {1, 5, 9, 10, 11, 13, 15, 16, 17, 19, 18, 20, 21};
  for (u32 i = 0; i < 11; ++i) EXPECT_EQ(i, rs->vertexShaders[vertexSlots[i]].id) << i;
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(i, rs->pixelShaders[pixelSlots[i]].id) << i;
  // Slots that stay empty. Materials 6 and 7 use the pixel shader of slot 5, 12 and 14 that of
  // slot 13, while the shadow types 2 to 4 and type 8 have none.
  for (u32 slot : {0u, 2u, 3u, 4u, 6u, 7u, 8u, 12u, 14u}) EXPECT_FALSE(rs->pixelShaders[slot]) << slot;
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(i, rs->volumetricFogShaders[i].id);

  const BufferHandle buffers[] = {rs->transformBuffer,          rs->frameConstantBuffer,
                                  rs->ambDirLightParamsBuffer,  rs->pointLightParamsBuffer,
                                  rs->spotLightParamsBuffer,    rs->pointLightTransformBuffer,
                                  rs->spotLightTransformBuffer, rs->shadowMatricesBuffer,
                                  rs->fogParams};
  const u32 sizes[] = {1048576, 512, 400, 32784, 49168, 65536, 65536, 2048, 56};
  EXPECT_EQ(0x100000u, rs->transformBufferSize);
  for (u32 i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // The constant buffers follow the 27 shader records.
    const BufferParams& p = Pending<BufferParams>(27 + i);
    EXPECT_EQ(i, buffers[i].id);
    EXPECT_EQ(buffers[i], p.handle);
    EXPECT_EQ(1u, p.dynamic);
    EXPECT_EQ(u32{kBindingConstantBuffer}, p.bindingFlags);
    EXPECT_EQ(sizes[i], p.size);
    EXPECT_EQ(nullptr, p.data);
    EXPECT_EQ(u32{kResourceLifetimeGlobal}, p.lifetime);
  }
}

// The packed groups of every pipeline state, bit for bit, with shaders, formats and viewports;
// the shadow types keep 1024 x 1024 whatever the frame-buffer size.
class RenderingPipelineTest : public RenderingFixture,
                              public ::testing::WithParamInterface<std::pair<u32, u32>> {};

TEST_P(RenderingPipelineTest, PipelineStatesMatchTheirPackedValues) {
  // The size must be set before Init, which copies it into the viewports of the pipeline states.
  fake.frameBufferWidth = GetParam().first;
  fake.frameBufferHeight = GetParam().second;
  ASSERT_EQ(0, rs->Init());
  struct Row {
    u64 depthStencil;
    u32 rasterizer;
    u32 blend;
    u32 vertexSlot;
    u32 pixelSlot;  // 0: none
    u32 format;
  };
  // Indexed by material type. Row 0 is a placeholder, as type 0 gets no pipeline state; the loop
  // therefore starts at 1 and type t is found at record 36 + t - 1.
  const Row rows[22] = {
      {},
      {0xE223C444F, 0x1, 0x79088844, 1, 1, kVertexFormatMesh},
      {0xE223C4447, 0x2, 0x79088844, 2, 0, kVertexFormatMesh},
      {0xE223C4447, 0x2, 0x79088844, 3, 0, kVertexFormatMesh},
      {0xE223C4447, 0x2, 0x79088844, 4, 0, kVertexFormatSkinned},
      {0xE223C4447, 0x2, 0x79088844, 5, 5, kVertexFormatMesh},
      {0xE223C4447, 0x2, 0x79088844, 6, 5, kVertexFormatMesh},
      {0xE223C4447, 0x2, 0x79088844, 7, 5, kVertexFormatSkinned},
      {0xE2E3C6065, 0x0, 0x79088844, 9, 0, kVertexFormatMesh},
      {0xA22344466, 0x1, 0x79088885, 9, 9, kVertexFormatMesh},
      {0xA22344466, 0x1, 0x79088885, 9, 10, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x79088885, 11, 11, kVertexFormatMesh},
      {0xE223C4445, 0x2, 0x7908898B, 5, 13, kVertexFormatMesh},
      {0xE223C4445, 0x2, 0x7908898B, 6, 13, kVertexFormatMesh},
      {0xE223C4445, 0x2, 0x7908898B, 7, 13, kVertexFormatSkinned},
      {0xE223C4446, 0x2, 0x79088844, 11, 15, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x79088844, 11, 16, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x79108885, 11, 17, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x79088844, 11, 18, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x79088844, 11, 19, kVertexFormatMesh},
      {0xE223C4446, 0x2, 0x7908898B, 20, 20, kVertexFormatOverlay},
      {0xE223C4446, 0x6, 0x7908898B, 21, 21, kVertexFormatOverlay},
  };
  for (u32 t = 1; t < 22; ++t) {
    SCOPED_TRACE(t);
    const PipelineStateParams& p = Pending<PipelineStateParams>(36 + t - 1);
    EXPECT_EQ(rs->materialPSOs[t], p.handle);
    // The mask keeps the low 36 bits and the next check looks at bits 40 and up, so bits 36 to 39
    // are not compared.
    EXPECT_EQ(rows[t].depthStencil, p.depthStencilBits & 0xFFFFFFFFFull);
    EXPECT_EQ(0xffff00u, p.depthStencilBits >> 40);  // reference 0, read and write masks 0xff
    EXPECT_EQ(rows[t].rasterizer, p.rasterizerBits);
    EXPECT_EQ(rows[t].blend, p.blendBits);
    EXPECT_EQ(rows[t].format, p.vertexFormat);
    EXPECT_EQ(rs->vertexShaders[rows[t].vertexSlot], p.vertexShader);
    EXPECT_TRUE(p.vertexShader);
    // An absent pixel shader has to reach the record as an invalid handle, not as the handle of
    // slot 0's neighbour or of some other material.
    if (rows[t].pixelSlot) {
      EXPECT_EQ(rs->pixelShaders[rows[t].pixelSlot], p.pixelShader);
      EXPECT_TRUE(p.pixelShader);
    } else {
      EXPECT_FALSE(p.pixelShader);
    }
    const bool shadow = t >= 2 && t <= 4;
    EXPECT_EQ(0.0f, p.viewport[0]);
    EXPECT_EQ(0.0f, p.viewport[1]);
    EXPECT_EQ(shadow ? 1024.0f : static_cast<f32>(GetParam().first), p.viewport[2]);
    EXPECT_EQ(shadow ? 1024.0f : static_cast<f32>(GetParam().second), p.viewport[3]);
    EXPECT_EQ(0.0f, p.minDepth);
    EXPECT_EQ(1.0f, p.maxDepth);
    EXPECT_EQ(u32{kResourceLifetimeGlobal}, p.lifetime);
  }
  EXPECT_FALSE(rs->materialPSOs[0]);
}

// None of these sides is 1024, so a shadow viewport that wrongly followed the frame buffer could
// not pass by chance.
INSTANTIATE_TEST_SUITE_P(FrameSizes, RenderingPipelineTest,
                         ::testing::Values(std::make_pair(1280u, 720u), std::make_pair(1920u, 1080u)));

TEST_F(RenderingStartupTest, SamplersModelsTexturesTargetsShadowsAndFog) {
  ASSERT_EQ(0, rs->Init());
  const u32 samplerBits[] = {0x724A, 0x16D9, 0x16D9, 0x16D9};
  const SamplerHandle samplers[] = {rs->defaultSampler, rs->shadowSampler, rs->volumeSampler,
                                    rs->lutSampler};
  for (u32 i = 0; i < 4; ++i) {
    const SamplerParams& p = Pending<SamplerParams>(57 + i);
    EXPECT_EQ(samplers[i], p.handle);
    EXPECT_EQ(samplerBits[i], p.samplerBits & 0x1ffff);
    EXPECT_EQ(u32{kResourceLifetimeGlobal}, p.lifetime);
  }

  const Model* builtins[] = {rs->builtinQuad, rs->builtinCube, rs->builtinSphere, rs->builtinCone};
  for (u32 i = 0; i < 4; ++i) {
    ASSERT_NE(nullptr, builtins[i]);
    EXPECT_EQ(i, builtins[i]->handle.id);
    EXPECT_EQ(48u, builtins[i]->vertexStride);
  }
  EXPECT_EQ(4u, rs->modelPathCache.size());

  // Default textures: white, flat normal, zero, then the first and third again, then the LUT.
  u32 c = 69;
  const f32 texels[3][4] = {{1, 1, 1, 1}, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}};
  // From here c walks through the rest of the stream, starting after the 61 commands up to the
  // samplers and the 8 model buffers. Each block must leave it at the record where the next block
  // begins.
  for (u32 i = 0; i < 3; ++i, ++c) {
    const TextureParams& p = Pending<TextureParams>(c);
    EXPECT_EQ(rs->defaultTextures[i], p.handle);
    EXPECT_EQ(u32{kPixelFormatR32G32B32A32Float}, p.format);
    EXPECT_EQ(1u, p.width);
    EXPECT_EQ(1u, p.height);
    EXPECT_EQ(16u, p.pitch);
    EXPECT_EQ(u32{kBindingShaderResource}, p.bindingFlags);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p.data) % 16);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(texels[i][k], static_cast<const f32*>(p.data)[k]);
  }
  // Slots 3 and 4 repeat existing handles and record nothing, so the lookup texture comes straight
  // after the three plain ones, at record 72.
  EXPECT_EQ(rs->defaultTextures[0], rs->defaultTextures[3]);
  EXPECT_EQ(rs->defaultTextures[2], rs->defaultTextures[4]);
  const TextureParams& lut = Pending<TextureParams>(c++);
  EXPECT_EQ(rs->defaultTextures[5], lut.handle);
  EXPECT_EQ(u32{kTextureFlagFileImage}, lut.flags);
  EXPECT_EQ(BuildTestDds(2, 2).size(), lut.width);

  for (u32 i = 0; i < 6; ++i, ++c) {
    const TextureParams& p = Pending<TextureParams>(c);
    EXPECT_EQ(rs->renderTargets[i], p.handle);
    EXPECT_EQ(1280u, p.width);
    EXPECT_EQ(720u, p.height);
    EXPECT_EQ(1u, p.arraySize);
    EXPECT_EQ(0x28u, p.bindingFlags);
    EXPECT_EQ(nullptr, p.data);
  }
  const TextureParams& shadow = Pending<TextureParams>(c++);
  EXPECT_EQ(rs->shadowMap, shadow.handle);
  EXPECT_EQ(u32{kPixelFormatD24UnormS8Uint}, shadow.format);
  EXPECT_EQ(1024u, shadow.width);
  EXPECT_EQ(1024u, shadow.height);
  EXPECT_EQ(8u, shadow.arraySize);
  EXPECT_EQ(0x48u, shadow.bindingFlags);
  // A slice has no size of its own: its width field carries the handle value of the shadow map and
  // its height field the slice index. With the map at texture id 10, slice 3 has width 0x2000a and
  // height 3.
  for (u32 i = 0; i < 8; ++i, ++c) {
    const TextureParams& p = Pending<TextureParams>(c);
    EXPECT_EQ(rs->shadowMapSlices[i], p.handle);
    EXPECT_EQ(u32{kTextureFlagArraySlice}, p.flags);
    EXPECT_EQ(0u, p.format);
    EXPECT_EQ(1u, p.arraySize);
    EXPECT_EQ(u32{kBindingDepthStencil}, p.bindingFlags);
    EXPECT_EQ(rs->shadowMap.Value(), p.width);
    EXPECT_EQ(i, p.height);
  }
  for (u32 i = 0; i < 3; ++i, ++c) {
    const TextureParams& p = Pending<TextureParams>(c);
    EXPECT_EQ(rs->fogVolumes[i], p.handle);
    EXPECT_EQ(u32{kPixelFormatR32G32B32A32Float}, p.format);
    EXPECT_EQ(0x88u, p.bindingFlags);
    EXPECT_EQ(160u, p.width);
    EXPECT_EQ(90u, p.height);
    EXPECT_EQ(128u, p.depth);
    EXPECT_EQ(0u, p.arraySize);
  }
  // No record is left over: the blocks above account for the stream to its end.
  EXPECT_EQ(rs->cmdBuf->size, c);
  EXPECT_EQ(1280.0f, rs->fontRenderer.screenWidth);
  EXPECT_EQ(720.0f, rs->fontRenderer.screenHeight);
  EXPECT_EQ(720.0f, rs->fontRenderer.heightDivisor);
  EXPECT_EQ(1024u, rs->fontRenderer.atlasWidth);
  EXPECT_EQ(2048u, rs->fontRenderer.initialVertexCapacity);
}

// A second Init has to give up before its first command, or the frame would hold creations for
// resources that already exist.
TEST_F(RenderingStartupTest, SecondInitFailsBeforeRecordingAnything) {
  ASSERT_EQ(0, rs->Init());
  const u32 size = rs->cmdBuf->size;
  EXPECT_EQ(-1, rs->Init());
  EXPECT_EQ(size, rs->cmdBuf->size);
}

// The odd value -7 shows that the back end's own code is passed on instead of the usual -1. The
// command buffer is still null because the back end comes before the first frame is begun.
TEST_F(RenderingStartupTest, BackEndFailureEndsInitFirst) {
  fake.rendererInitResult = -7;
  EXPECT_EQ(-7, rs->Init());
  EXPECT_EQ(nullptr, rs->cmdBuf);
}

// A folder of its own with one start-up file replaced or removed.
class RenderingStartupAssetsTest : public RenderingFixture {
 protected:
  // A null bytes pointer removes the file, otherwise its content is replaced. Each call makes a
  // new asset folder, so edits do not add up when a test calls it in a loop. A failed removal
  // returns before UseAssetDir, leaving the previous asset folder in use.
  void UseEditedAssets(const char* file, const std::vector<u8>* bytes) {
    dir = MakeAssetDir();
    const std::string path = dir + "/" + file;
    if (bytes) {
      WriteBytes(path, *bytes);
    } else {
      ASSERT_EQ(0, std::remove(path.c_str()));
    }
    UseAssetDir(dir);
  }
  std::string dir;
};

TEST_F(RenderingStartupAssetsTest, MissingShaderEndsInitAfterTheShadersBeforeIt) {
  UseEditedAssets("assets/font_ps.shader", nullptr);
  EXPECT_EQ(-1, rs->Init());
  // The font's pixel shader is entry 23 of the loading order, counted from 0, so exactly the 23
  // shaders before it are recorded.
  ASSERT_EQ(23u, rs->cmdBuf->size);
  for (u32 i = 0; i < 23; ++i) EXPECT_NE(u32{kCommandCreatePipelineState}, rs->cmdBuf->types[i]);
  EXPECT_TRUE(rs->pixelShaders[kMaterialFontRendering]);  // taken, never recorded
  EXPECT_FALSE(rs->materialPSOs[kMaterialSkybox]);
}

TEST_F(RenderingStartupAssetsTest, MissingLookupTextureIsNotAFailure) {
  UseEditedAssets("assets/textures/test/BrdfLUT-Copy.texture", nullptr);
  EXPECT_EQ(0, rs->Init());
  EXPECT_FALSE(rs->defaultTextures[5]);
  // The fog volumes are the last textures Init makes, so a valid one shows that start-up went on
  // past the missing file.
  EXPECT_TRUE(rs->fogVolumes[2]);
}

TEST_F(RenderingStartupAssetsTest, MissingFontFailsStartUp) {
  UseEditedAssets("assets/conthrax-sb.ttf", nullptr);
  EXPECT_EQ(-1, rs->Init());
}

TEST_F(RenderingStartupAssetsTest, BadFontFailsStartUp) {
  std::vector<u8> font = BuildTestFont();
  // Only the data gets shorter; the table directory still gives the full length.
  font.resize(font.size() - 8);  // the last table runs past the end
  UseEditedAssets("assets/conthrax-sb.ttf", &font);
  EXPECT_EQ(-1, rs->Init());
}

// Without 'maxp' the parser would take 65,535 glyphs, far past what 'loca' holds.
TEST_F(RenderingStartupAssetsTest, FontWithoutMaxpFailsStartUp) {
  std::vector<u8> font = BuildTestFont();
  // Overwriting the tag in the table's directory record hides the table from a search by name,
  // while the file's size and its other tables stay the same.
  std::memcpy(&font[FontTableRecord(font, "maxp")], "xxxx", 4);
  UseEditedAssets("assets/conthrax-sb.ttf", &font);
  EXPECT_EQ(-1, rs->Init());
}

TEST_F(RenderingStartupAssetsTest, MissingBuiltInModelStopsAtItsAssertion) {
  const struct {
    const char* file;
    const char* field;
  } cases[] = {{"assets/quad.model", "builtinQuad"},
               {"assets/cube.model", "builtinCube"},
               {"assets/sphere.model", "builtinSphere"},
               {"assets/cone.model", "builtinCone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    UseEditedAssets(c.file, nullptr);
    // The statement runs in a child process, which the failed assertion ends with code 3. This
    // process never runs Init itself, so the same rendering system serves the next file.
    EXPECT_EXIT(rs->Init(), ::testing::ExitedWithCode(3),
                std::string("Assertion failed: nullptr != ") + c.field + ", file");
  }
}

// A pipeline-state or sampler table without a free id stops start-up at the slot it was filling,
// the assertion naming that slot.
TEST_F(RenderingStartupTest, ExhaustedPipelineAndSamplerTablesNameTheirSlot) {
  const char* const types[kMaxMaterialTypes] = {
      nullptr,
      "kMaterialSkybox",
      "kMaterialShadowInstanced",
      "kMaterialShadow",
      "kMaterialShadowSkinned",
      "kMaterialDeferredGeometryOpaqueInstanced",
      "kMaterialDeferredGeometryOpaque",
      "kMaterialDeferredGeometryOpaqueSkinned",
      "kMaterialDeferredLightingOcclude",
      "kMaterialDeferredLightingPointLight",
      "kMaterialDeferredLightingSpotLight",
      "kMaterialDeferredLightingAmbient",
      "kMaterialDeferredTransparentInstanced",
      "kMaterialDeferredTransparent",
      "kMaterialDeferredTransparentSkinned",
      "kMaterialPostProcessToneMapping",
      "kMaterialPostProcessExtractBright",
      "kMaterialPostProcessBlur",
      "kMaterialPostProcessVolumetricFog",
      "kMaterialPostProcessAntiAliasing",
      "kMaterialOverlay",
      "kMaterialFontRendering",
  };
  // Type t takes pipeline state id t - 1, so with t - 1 ids left the types before it succeed and t
  // is the first to fail. For t = 1 there is none left, and the sky box already fails. The ids are
  // used up in the child process of EXPECT_EXIT, so the next round starts with the full table
  // again.
  for (u32 t = 1; t < kMaxMaterialTypes; ++t) {
    SCOPED_TRACE(types[t]);
    EXPECT_EXIT(
        {
          // Room for the types before t only.
          for (u32 i = t - 1; i < kMaxPipelineStates; ++i) rs->pipelineStateHandles.Allocate();
          rs->Init();
        },
        ::testing::ExitedWithCode(3),
        std::string("Assertion failed: materialPSOs\\[") + types[t] + "\\], file");
  }
  const char* const samplers[] = {"defaultSampler", "shadowSampler", "volumeSampler", "lutSampler"};
  // The same scheme counted from 0: with s ids left, sampler s is the first without one.
  for (u32 s = 0; s < 4; ++s) {
    SCOPED_TRACE(samplers[s]);
    EXPECT_EXIT(
        {
          for (u32 i = s; i < kMaxSamplers; ++i) rs->samplerHandles.Allocate();
          rs->Init();
        },
        ::testing::ExitedWithCode(3), std::string("Assertion failed: ") + samplers[s] + ", file");
  }
}

// Where a table runs out during start-up: the shader loaders, the constant buffers and the
// overlay's two handles are tested (-1), the steps before them have recorded their commands.
TEST_F(RenderingStartupTest, ExhaustedTablesEndInitWithMinusOne) {
  const u32 all = static_cast<u32>(ExpectedInitStream().size());
  // Each row gives the ids left free in each table and the commands recorded before the failure.
  // With 2 compute ids, the 24 vertex and pixel shaders and 2 compute shaders make 26; with 8
  // buffer ids, 27 shaders and 8 buffers make 35. The overlay's rows leave just what start-up
  // itself uses, 22 textures or 17 buffers, so the whole stream is recorded before the overlay
  // finds nothing.
  const struct {
    const char* name;
    u32 vertexShadersFree, pixelShadersFree, computeShadersFree, texturesFree, buffersFree;
    u32 recorded;
  } cases[] = {
      {"no vertex shader id", 0, 256, 256, 1024, 1024, 0},
      {"no pixel shader id", 256, 0, 256, 1024, 1024, 1},
      {"no compute shader id", 256, 256, 2, 1024, 1024, 26},
      {"no texture for the white default", 256, 256, 256, 0, 1024, 69},
      {"no texture for the overlay's atlas", 256, 256, 256, 22, 1024, all},
      {"no buffer for the transform slots", 256, 256, 256, 1024, 0, 27},
      {"no buffer for the fog parameters", 256, 256, 256, 1024, 8, 35},
      {"no buffer for the overlay", 256, 256, 256, 1024, 17, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Init works once per rendering system, so each case needs a new one on a reset platform. The
    // frame allocators are reset as well, or the records of earlier cases would go on filling
    // them.
    ResetFakePlatform();
    delete rs;
    for (u32 a : {kAllocatorFrame0, kAllocatorFrame1}) allocators[a].Reset();
    rs = new RenderingSystem();
    for (u32 i = c.vertexShadersFree; i < kMaxVertexShaders; ++i) rs->vertexShaderHandles.Allocate();
    for (u32 i = c.pixelShadersFree; i < kMaxPixelShaders; ++i) rs->pixelShaderHandles.Allocate();
    for (u32 i = c.computeShadersFree; i < kMaxComputeShaders; ++i) rs->computeShaderHandles.Allocate();
    for (u32 i = c.texturesFree; i < kMaxTextures; ++i) rs->textureHandles.Allocate();
    for (u32 i = c.buffersFree; i < kMaxBuffers; ++i) rs->bufferHandles.Allocate();
    EXPECT_EQ(-1, rs->Init());
    ASSERT_NE(nullptr, rs->cmdBuf);
    EXPECT_EQ(c.recorded, rs->cmdBuf->size);
    // The overlay takes both its handles before it has a font context, so the context is still
    // null even in the rows where the overlay itself fails.
    EXPECT_EQ(nullptr, rs->fontRenderer.context);
  }
}

// Without a camera a frame clears the back buffer (Present would show a stale picture) and
// gives the overlay its screen size; the first one also creates the overlay's atlas.
TEST_F(RenderingStartupTest, UpdateWithoutCameraClearsTheBackBufferAndUploadsTheScreenSize) {
  fake.frameBufferWidth = 640;
  fake.frameBufferHeight = 360;
  ASSERT_EQ(0, rs->Init());
  const u32 before = rs->cmdBuf->size;
  ASSERT_EQ(0, rs->Update());
  ASSERT_EQ(before + 3, rs->cmdBuf->size);
  EXPECT_EQ(u32{kCommandClearRenderTargets}, rs->cmdBuf->types[before]);
  const ClearParams& clear = Pending<ClearParams>(before);
  EXPECT_EQ(kDefaultTargetId, clear.renderTargets[0].id);
  EXPECT_FALSE(clear.renderTargets[1]);
  EXPECT_FALSE(clear.depthRenderTarget);
  EXPECT_EQ(1.0f, clear.clearColor[3]);
  EXPECT_EQ(0.0f, clear.clearColor[0] + clear.clearColor[1] + clear.clearColor[2]);

  EXPECT_EQ(u32{kCommandUpdateBuffer}, rs->cmdBuf->types[before + 1]);
  const UpdateBufferParams& block = Pending<UpdateBufferParams>(before + 1);
  EXPECT_EQ(rs->frameConstantBuffer, block.handle);
  ASSERT_EQ(512u, block.size);
  const f32* floats = static_cast<const f32*>(block.data);
  for (u32 i = 0; i < 128; ++i) {
    // The block is 512 / 4 = 128 floats, and the screen size sits in floats 68 and 69, at bytes
    // 272 and 276. The rest must be zero, not leftovers of the memory it was built in.
    const f32 expected = i == 68 ? 640.0f : i == 69 ? 360.0f : 0.0f;
    EXPECT_EQ(expected, floats[i]) << i;
  }

  EXPECT_EQ(u32{kCommandCreateTexture}, rs->cmdBuf->types[before + 2]);
  const TextureParams& atlas = Pending<TextureParams>(before + 2);
  EXPECT_EQ(rs->fontRenderer.atlasTexture, atlas.handle);
  EXPECT_EQ(u32{kPixelFormatR8Unorm}, atlas.format);
  EXPECT_EQ(1024u, atlas.width);
  EXPECT_EQ(1024u, atlas.height);
  EXPECT_EQ(1u, atlas.arraySize);
  EXPECT_EQ(u32{kBindingShaderResource}, atlas.bindingFlags);

  NextFrame();
  EXPECT_EQ(1u, rs->frameCount);
  ASSERT_EQ(0, rs->Update());
  // The atlas was created in the first frame, so the second one holds just the clear and the
  // screen size.
  EXPECT_EQ((std::vector<u32>{kCommandClearRenderTargets, kCommandUpdateBuffer}), PendingTypes());
  EXPECT_EQ(0u, fake.createdOnLive);
}

// Through the engine: the first processed frame submits start-up's creations, then the frame's;
// a frame without a camera still clears the back buffer.
TEST(RenderingEngineTest, FirstFrameSubmitsStartUpWithTheFrame) {
  ResetFakePlatform();
  fake.ticksPerRead = 200'000;
  // The run ends on the third pass, which submits nothing, so two frames reach the back end.
  fake.quitOnPass = 3;
  Engine engine;
  ASSERT_EQ(0, engine.Init());
  ASSERT_EQ(0, engine.Run());
  ASSERT_EQ(2u, fake.submits);
  u32 first = 0;
  // Adds 1 for each command that came with the first submit, 91 from start-up and 3 from the
  // frame, so 94; this is also the index where the second frame's commands begin.
  for (const RecordedCommand& c : fake.commands) first += c.submit == 1;
  // and the camera-less frame's clear and screen size, and the atlas
  EXPECT_EQ(ExpectedInitStream().size() + 3, first);
  // The second frame: the clear and the screen size again.
  ASSERT_EQ(first + 2, fake.commands.size());
  EXPECT_EQ(u32{kCommandClearRenderTargets}, fake.commands[first].type);
  EXPECT_EQ(u32{kCommandUpdateBuffer}, fake.commands[first + 1].type);
  EXPECT_EQ(0u, fake.createdOnLive);
  // The engine object still exists here, so the release has to happen by the end of Run and not in
  // a destructor.
  EXPECT_TRUE(fake.rendererReleased);
  // This test has no fixture to clean up after it, and the fake platform is shared state that
  // would otherwise carry its settings into later tests.
  ResetFakePlatform();
}

}  // namespace
}  // namespace orvo::test
