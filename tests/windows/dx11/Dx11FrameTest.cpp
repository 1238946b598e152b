// The frame: Init, Submit, Present with occlusion, CleanupResources and Release, and compute
// passes, on real Direct3D.

#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "support/Dx11Fixture.h"

namespace orvo::test {
namespace {

using Dx11FrameTest = Dx11Test;
using Dx11FrameDeathTest = Dx11Test;

// RGBA order, opaque green. In an R8G8B8A8 target it reads back as Rgba8(0, 1, 0, 1), which the
// cleanup test compares against.
const f32 kGreen[4] = {0, 1, 0, 1};

// The body makes no Init call, so the renderer it inspects comes from the fixture already set up
// at 1280 x 720.
TEST_F(Dx11FrameTest, InitMakesTheDeviceAndDefaultTargets) {
  u32 w = 0, h = 0;
  EXPECT_EQ(0, r->GetFrameBufferSize(&w, &h));
  EXPECT_EQ(1280u, w);
  EXPECT_EQ(720u, h);
  EXPECT_GE(r->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_NE(nullptr, r->swapChain);
  const TextureEntry& bb = r->textures[kBackBufferTextureId];
  const TextureEntry& db = r->textures[kDefaultDepthTextureId];
  ASSERT_NE(nullptr, bb.rtv);
  ASSERT_NE(nullptr, db.dsv);
  EXPECT_EQ(kBindingRenderTarget, bb.bindingFlags);
  EXPECT_EQ(kBindingDepthStencil, db.bindingFlags);
  EXPECT_EQ(1280u, db.width);
  EXPECT_EQ(720u, bb.height);
  EXPECT_EQ(1u, bb.arraySize);
  // A handle value packs the resource type above a 16-bit id: 0x20401 is type 2 (texture) with id
  // 0x401. The id 0xffff marks an unset handle, hence 0x2ffff in the colour slots after the first
  // and 0x7ffff for the pipeline state.
  EXPECT_EQ(0x20401u, r->currentRenderTargets[0].Value());
  for (u32 i = 1; i < kMaxRenderTargets; ++i) EXPECT_EQ(0x2ffffu, r->currentRenderTargets[i].Value());
  EXPECT_EQ(0x20400u, r->currentDepthRenderTarget.Value());
  EXPECT_EQ(0x7ffffu, r->currentPipelineState.Value());
  EXPECT_EQ(0.0f, r->GetScalar());
  DXGI_SWAP_CHAIN_DESC1 sd;
  r->swapChain->GetDesc1(&sd);
  // Under the discard effect a back buffer's contents are undefined once presented, so a frame
  // cannot build on the picture of the one before.
  EXPECT_EQ(DXGI_SWAP_EFFECT_DISCARD, sd.SwapEffect);
  EXPECT_EQ(2u, sd.BufferCount);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, sd.Format);
  // Zeroed first, so a failed query leaves the flag false and the test fails. The capability
  // allows binding a window inside a larger constant buffer; Direct3D counts such windows in steps
  // of 16 constants, which is 256 bytes.
  D3D11_FEATURE_DATA_D3D11_OPTIONS options = {};
  r->device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof(options));
  EXPECT_TRUE(options.ConstantBufferOffsetting);
}

// Plain TEST instead of the fixture, because the point is a renderer on which Init has not run.
// Starting w and h at 7 shows that the call writes zeros instead of leaving its outputs alone.
TEST(Dx11FrameBareTest, FrameBufferSizeIsZeroBeforeInit) {
  dx11::RendererDX11* bare = new dx11::RendererDX11();
  u32 w = 7, h = 7;
  EXPECT_EQ(0, bare->GetFrameBufferSize(&w, &h));
  EXPECT_EQ(0u, w);
  EXPECT_EQ(0u, h);
  // The constructor alone must fill the tables with unset handles that still carry their type: 4
  // for vertex shaders, 5 for pixel shaders, 2 for textures. Index 1023 is the last buffer entry,
  // since id 1024 is refused.
  EXPECT_EQ(0x4ffffu, bare->pipelineStates[255].vertexShader.Value());
  EXPECT_EQ(0x5ffffu, bare->pipelineStates[0].pixelShader.Value());
  EXPECT_EQ(0x2ffffu, bare->currentRenderTargets[3].Value());
  EXPECT_EQ(nullptr, bare->buffers[1023].buf);
  delete bare;
}

// Null fails and an empty command buffer succeeds. After that a failing command ends the run, but
// what came before it is not rolled back: buffer 1 stays and buffer 2 is not made.
TEST_F(Dx11FrameTest, SubmitRunsCommandsInOrderAndStopsAtTheFirstFailure) {
  EXPECT_EQ(-1, r->Submit(nullptr));
  CommandBuffer* cb = CommandBuffer::Create();
  ASSERT_NE(nullptr, cb);
  EXPECT_EQ(0, r->Submit(cb));

  BufferParams* a = NewParams<BufferParams>();
  a->handle = BufferHandle(1);
  a->bindingFlags = kBindingConstantBuffer;
  a->size = 16;
  // Nop carries no parameters; a null block must not stop the run before the create that follows.
  CommandBuffer::Add(cb, kCommandNop, nullptr);
  CommandBuffer::Add(cb, kCommandCreateBuffer, a);
  ComputeParams* bad = NewComputeParams();  // no shader: -1
  CommandBuffer::Add(cb, kCommandCompute, bad);
  BufferParams* b = NewParams<BufferParams>();
  b->handle = BufferHandle(2);
  b->bindingFlags = kBindingVertexBuffer;
  b->size = 16;
  CommandBuffer::Add(cb, kCommandCreateBuffer, b);
  EXPECT_EQ(-1, r->Submit(cb));
  EXPECT_NE(nullptr, r->buffers[1].buf);
  // The 16 bytes asked for were rounded up to 256 and written back. Seeing this in a shows that
  // the create command worked on the caller's own block and not on a copy.
  EXPECT_EQ(256u, a->size);
  EXPECT_EQ(nullptr, r->buffers[2].buf);
}

// kCommandCount is one past the last valid command id, the smallest value the check has to catch.
// EXPECT_EXIT runs the statement in a child process, so the assertion's exit does not end the test
// run.
TEST_F(Dx11FrameDeathTest, CommandIdsPastTheTableAssert) {
  CommandBuffer* cb = CommandBuffer::Create();
  CommandBuffer::Add(cb, kCommandCount, nullptr);
  EXPECT_EXIT(r->Submit(cb), ::testing::ExitedWithCode(kAssertExitCode),
              "Assertion failed: type < kCommandCount, file .*RendererDX11");
}

// While the window is occluded the frame's resource commands still run; only its clears, draws
// and dispatches are skipped.
TEST_F(Dx11FrameTest, OccludedFramesKeepResourceCommandsAndSkipThePicture) {
  // The target is made blue while the window still counts as visible. The red clear submitted
  // later must leave that blue in place.
  ASSERT_EQ(0, CreateTarget(1, 8, 8));
  ClearParams blue;
  blue.renderTargets[0] = TextureHandle(1);
  blue.clearColor[2] = blue.clearColor[3] = 1;
  ASSERT_EQ(0, Run(kCommandClearRenderTargets, &blue));

  // Set by hand, so the test needs no window that is really covered.
  r->isOccluded = true;
  CommandBuffer* cb = CommandBuffer::Create();
  // The parameter blocks hold raw pointers into code and material, so both locals have to outlive
  // the Submit call that runs the commands.
  std::vector<u8> code = LoadShader("mesh_vs");
  ShaderParams* vs = NewParams<ShaderParams>();
  vs->handle = VertexShaderHandle(0);
  vs->data = code.data();
  vs->size = code.size();
  CommandBuffer::Add(cb, kCommandCreateVertexShader, vs);
  BufferParams* cbuf = NewParams<BufferParams>();
  cbuf->handle = BufferHandle(3);
  cbuf->bindingFlags = kBindingConstantBuffer;
  cbuf->size = 256;
  cbuf->dynamic = 1;
  CommandBuffer::Add(cb, kCommandCreateBuffer, cbuf);
  f32 material[4] = {0.5f, 0.25f, 1, 1};
  UpdateBufferParams* up = NewParams<UpdateBufferParams>();
  up->handle = BufferHandle(3);
  up->size = 16;
  up->data = material;
  CommandBuffer::Add(cb, kCommandUpdateBuffer, up);
  ClearParams* red = NewClearParams();
  red->renderTargets[0] = TextureHandle(1);
  red->clearColor[0] = red->clearColor[3] = 1;
  CommandBuffer::Add(cb, kCommandClearRenderTargets, red);
  ComputeParams* noShader = NewComputeParams();  // would fail if it ran
  CommandBuffer::Add(cb, kCommandCompute, noShader);
  DrawParams* draw = NewDrawParams();  // would assert if it ran
  CommandBuffer::Add(cb, kCommandDraw, draw);
  // Success is evidence in itself: in a visible frame the compute command without a shader would
  // make Submit return -1, as the test of command order shows.
  EXPECT_EQ(0, r->Submit(cb));
  EXPECT_NE(nullptr, r->vertexShaders[0].shader);
  ASSERT_NE(nullptr, r->buffers[3].buf);
  // The buffer was created without initial contents, so the comparison stops after the 16 bytes
  // that the update wrote.
  const std::vector<u8> bytes = ReadBuffer(r->buffers[3].buf);
  EXPECT_EQ(0, std::memcmp(bytes.data(), material, 16));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), ReadTexture(r->textures[1].tex)[0]);

  // The test present finds the window visible again; the next frame draws.
  EXPECT_EQ(0, r->Present());
  EXPECT_FALSE(r->isOccluded);
  CommandBuffer* next = CommandBuffer::Create();
  // The same clear block that was skipped before goes in again unchanged, so the flag alone
  // accounts for the pixel turning red.
  CommandBuffer::Add(next, kCommandClearRenderTargets, red);
  EXPECT_EQ(0, r->Submit(next));
  EXPECT_EQ(Rgba8(1, 0, 0, 1), ReadTexture(r->textures[1].tex)[0]);
  EXPECT_EQ(0, r->Present());
  EXPECT_FALSE(r->isOccluded);
}

// Makes three of each resource kind, one per lifetime, and cleans up a single lifetime. The same
// index must then be empty in all the tables, and the context must hold no pointer to what was
// freed.
TEST_F(Dx11FrameTest, CleanupReleasesOnlyTheMaskedLifetimesAndUnbindsEverything) {
  // The index doubles as the resource id, so entry 0 has no lifetime bit, entry 1 is global and
  // entry 2 is level.
  const u32 lifetimes[3] = {0, kResourceLifetimeGlobal, kResourceLifetimeLevel};
  for (u16 i = 0; i < 3; ++i) {
    ASSERT_EQ(0, CreateBuffer(i, kBindingVertexBuffer, 64, 16, nullptr, false, lifetimes[i]));
    TextureParams t{};
    t.handle = TextureHandle(i);
    t.format = kPixelFormatR8G8B8A8Unorm;
    t.arraySize = 1;
    t.bindingFlags = kBindingShaderResource | kBindingRenderTarget;
    t.width = t.height = 8;
    t.lifetime = lifetimes[i];
    ASSERT_EQ(0, Run(kCommandCreateTexture, &t));
    SamplerParams s{};
    s.handle = SamplerHandle(i);
    s.lifetime = lifetimes[i];
    ASSERT_EQ(0, Run(kCommandCreateSampler, &s));
    ASSERT_EQ(0, CreateVertexShader(i, "mesh_vs", lifetimes[i]));
    ASSERT_EQ(0, CreatePixelShader(i, "texture_ps", lifetimes[i]));
    ASSERT_EQ(0, CreateComputeShader(i, "write_volume_cs", lifetimes[i]));
    ASSERT_EQ(0, CreatePipeline(i, i, i, 8, 8, nullptr));
    // The lifetime is not among the arguments passed to CreatePipeline, so it is written straight
    // into the entry for the cleanup to find.
    r->pipelineStates[i].lifetime = lifetimes[i];
  }
  // Bind texture 2 (level) as an input and target 1 as output, then clean the level up.
  const f32 c[64] = {0, 1, 0, 1};
  // 64 floats are 256 bytes, already a full rounding step, so creation reads exactly this array.
  // Id 10 keeps the buffer clear of the loops over 0 to 2.
  ASSERT_EQ(0, CreateBuffer(10, kBindingConstantBuffer, 256, 0, c, false, kResourceLifetimeGlobal));
  DrawParams d = MakeDraw(2, 0, 1);
  d.vertexBuffer = BufferHandle(0);
  d.psTextures[0] = TextureHandle(2);
  d.psSamplers[0] = SamplerHandle(2);
  d.vsConstantBuffers[0].handle = BufferHandle(10);
  ASSERT_EQ(0, Run(kCommandDraw, &d));

  // A mask of 0 shares no bit with any lifetime. Entry 0 must survive too, although its lifetime
  // equals the mask, so the match has to be by bits and not by equality.
  EXPECT_EQ(0, r->CleanupResources(0));
  for (u16 i = 0; i < 3; ++i) EXPECT_NE(nullptr, r->buffers[i].buf);

  EXPECT_EQ(0, r->CleanupResources(kResourceLifetimeLevel));
  for (u16 i = 0; i < 3; ++i) {
    const bool kept = i != 2;
    EXPECT_EQ(kept, r->buffers[i].buf != nullptr) << i;
    EXPECT_EQ(kept, r->textures[i].tex != nullptr) << i;
    EXPECT_EQ(kept, r->samplers[i].samp != nullptr) << i;
    EXPECT_EQ(kept, r->vertexShaders[i].shader != nullptr) << i;
    EXPECT_EQ(kept, r->pixelShaders[i].shader != nullptr) << i;
    EXPECT_EQ(kept, r->computeShaders[i].shader != nullptr) << i;
    EXPECT_EQ(kept, r->pipelineStates[i].depthStencilState != nullptr) << i;
  }
  // A freed entry returns to the unset handle that a new renderer starts with.
  EXPECT_EQ(0x4ffffu, r->pipelineStates[2].vertexShader.Value());
  EXPECT_NE(nullptr, r->textures[kBackBufferTextureId].rtv);
  EXPECT_NE(nullptr, r->textures[kDefaultDepthTextureId].dsv);
  // Target 1 survives the cleanup but is no longer current: the default colour and depth targets
  // are back, as after Init. The current pipeline state is unset as well; if it still named state
  // 2, the recreated state 2 below would look as if it were bound already.
  EXPECT_EQ(0x20401u, r->currentRenderTargets[0].Value());
  EXPECT_EQ(0x20400u, r->currentDepthRenderTarget.Value());
  EXPECT_EQ(0x7ffffu, r->currentPipelineState.Value());
  // The getters overwrite the pointer with what is bound. Starting from the non-null value 1 means
  // a null can only have come from the context.
  ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
  r->context->PSGetShaderResources(0, 1, &view);
  EXPECT_EQ(nullptr, view);
  ID3D11Buffer* cbuf = reinterpret_cast<ID3D11Buffer*>(1);
  r->context->VSGetConstantBuffers(0, 1, &cbuf);
  EXPECT_EQ(nullptr, cbuf);
  ID3D11SamplerState* samp = reinterpret_cast<ID3D11SamplerState*>(1);
  r->context->PSGetSamplers(0, 1, &samp);
  EXPECT_EQ(nullptr, samp);

  // Ids freed by the cleanup take new resources, and a recreated pipeline state binds again.
  ASSERT_EQ(0, CreatePixelShader(2, "color_ps"));
  ASSERT_EQ(0, CreatePipeline(2, 0, 2, 8, 8));
  ASSERT_EQ(0, CreateTriangle(2, kGreen));
  DrawParams again = MakeDraw(2, 2, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &again));
  // Index 9 is row 1, column 1 of the 8 x 8 target.
  EXPECT_EQ(Rgba8(0, 1, 0, 1), ReadTexture(r->textures[1].tex)[9]);
}

// Creates resources of several kinds, binds them with a draw and presents, so that Release has to
// let go of bound objects as well as idle ones.
TEST_F(Dx11FrameTest, ReleaseLeavesNothingAlive) {
  ASSERT_EQ(0, CreateVertexShader(0, "mesh_vs"));
  ASSERT_EQ(0, CreatePixelShader(0, "color_ps"));
  ASSERT_EQ(0, CreateComputeShader(0, "write_volume_cs"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreateTarget(1, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  ASSERT_EQ(0, CreateBuffer(1, kBindingShaderResource | kBindingUnorderedAccess, 200, 20, nullptr));
  SamplerParams s{};
  s.handle = SamplerHandle(0);
  ASSERT_EQ(0, Run(kCommandCreateSampler, &s));
  DrawParams d = MakeDraw(0, 0, 1);
  // The slot takes a buffer handle as well as a texture handle; a buffer is read through its
  // shader-resource view. Its stride of 20 meets the rule that structured strides exceed 16.
  d.psTextures[1] = BufferHandle(1);
  d.psSamplers[0] = SamplerHandle(0);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  ASSERT_EQ(0, r->Present());

  ID3D11Device* device = r->device;
  // Taken before Release, which gives up the renderer's own reference. Objects created on a device
  // hold a reference to it, so one left over would keep the final count above 0.
  device->AddRef();
  EXPECT_EQ(0, r->Release());
  EXPECT_EQ(nullptr, r->buffers[0].buf);
  EXPECT_EQ(nullptr, r->textures[kBackBufferTextureId].tex);
  EXPECT_EQ(nullptr, r->pipelineStates[0].depthStencilState);
  // Our reference was the last one: every object made on the device is gone.
  EXPECT_EQ(0u, device->Release());
}

// The first pass writes volume 1, the second reads it and writes volume 2. Only volume 2 is
// checked, so a fault in either pass or in the hand-over between them shows up there.
TEST_F(Dx11FrameTest, ComputePassWritesAVolumeThatTheNextPassReads) {
  ASSERT_EQ(0, CreateComputeShader(0, "write_volume_cs"));
  ASSERT_EQ(0, CreateComputeShader(1, "read_volume_cs"));
  for (u16 id : {1, 2}) {
    TextureParams t{};
    t.handle = TextureHandle(id);
    t.format = kPixelFormatR32G32B32A32Float;
    t.bindingFlags = kBindingShaderResource | kBindingUnorderedAccess;
    t.width = t.height = t.depth = 4;
    ASSERT_EQ(0, Run(kCommandCreateTexture, &t));
  }
  ComputeParams* write = NewComputeParams();
  write->computeShader = ComputeShaderHandle(0);
  write->threadGroupCountX = write->threadGroupCountY = write->threadGroupCountZ = 1;
  write->rwTextures[0] = TextureHandle(1);
  ComputeParams* read = NewComputeParams();
  read->computeShader = ComputeShaderHandle(1);
  read->threadGroupCountX = read->threadGroupCountY = read->threadGroupCountZ = 1;
  // Volume 1 was an output in the pass before. Direct3D 11 does not keep one resource bound for
  // writing and reading at once and would put null in the input slot, so the output must be
  // unbound between the two dispatches.
  read->textures[0] = TextureHandle(1);
  read->rwTextures[0] = TextureHandle(2);
  CommandBuffer* cb = CommandBuffer::Create();
  CommandBuffer::Add(cb, kCommandCompute, write);
  CommandBuffer::Add(cb, kCommandCompute, read);
  ASSERT_EQ(0, r->Submit(cb));
  ID3D11UnorderedAccessView* uav = reinterpret_cast<ID3D11UnorderedAccessView*>(1);
  r->context->CSGetUnorderedAccessViews(0, 1, &uav);
  EXPECT_EQ(nullptr, uav);  // unbound after the dispatch

  // 16 is the size in bytes of a texel of four 32-bit floats; the whole volume is 4 * 4 * 4 * 16 =
  // 1024 bytes without row padding.
  const std::vector<u8> volume = ReadVolume(r->device, r->context, r->textures[2].tex, 16);
  ASSERT_EQ(4u * 4 * 4 * 16, volume.size());
  for (u32 z = 0; z < 4; ++z)
    for (u32 y = 0; y < 4; ++y)
      for (u32 x = 0; x < 4; ++x) {
        f32 texel[4];
        // Texel (1, 2, 3) has index (3 * 4 + 2) * 4 + 1 = 57 and so starts at byte 912; it must
        // hold 0.5, 1, 1.5, 2.
        std::memcpy(texel, &volume[((z * 4 + y) * 4 + x) * 16], sizeof(texel));
        EXPECT_EQ(x / 2.0f, texel[0]);
        EXPECT_EQ(y / 2.0f, texel[1]);
        EXPECT_EQ(z / 2.0f, texel[2]);
        EXPECT_EQ(2.0f, texel[3]);
      }

  // An invalid or never created shader: -1, nothing dispatched.
  ComputeParams none;
  EXPECT_EQ(-1, Run(kCommandCompute, &none));
  none.computeShader = ComputeShaderHandle(9);
  EXPECT_EQ(-1, Run(kCommandCompute, &none));
  // Slots past the eight the device binds are refused rather than dropped unseen.
  ComputeParams high;
  high.computeShader = ComputeShaderHandle(0);
  // The shader is valid here, so the failure has to come from slot 8, the ninth.
  high.rwTextures[8] = TextureHandle(1);
  EXPECT_EQ(-1, Run(kCommandCompute, &high));
}

// An unordered-access slot naming a resource without an unordered-access view asserts on the
// view.
TEST_F(Dx11FrameDeathTest, UnorderedAccessSlotWithoutAViewAsserts) {
  ASSERT_EQ(0, CreateComputeShader(0, "write_volume_cs"));
  // Bound for reading only, so the entry is alive but has no unordered-access view.
  ASSERT_EQ(0, CreateTarget(3, 4, 4, kBindingShaderResource));
  ASSERT_EQ(0, CreateBuffer(4, kBindingVertexBuffer, 64, 16, nullptr));
  struct Case {
    Handle slot;
    const char* text;
  };
  // Three ways to lack the view: a texture made without the binding, the empty entry 30, and a
  // vertex buffer. The handle's type decides whether the texture or the buffer assertion fires.
  const Case cases[] = {
      {TextureHandle(3), "Assertion failed: nullptr != tex.uav, file .*RendererDX11"},
      {TextureHandle(30), "nullptr != tex.uav"},
      {BufferHandle(4), "Assertion failed: nullptr != buf.uav, file .*RendererDX11"},
  };
  for (const Case& c : cases) {
    ComputeParams p;
    p.computeShader = ComputeShaderHandle(0);
    // Slot 0 stays unset, so the renderer must pass over an empty slot and still check the one
    // after it.
    p.rwTextures[1] = c.slot;
    EXPECT_EXIT(Run(kCommandCompute, &p), ::testing::ExitedWithCode(kAssertExitCode), c.text)
        << c.slot.id;
  }
}

}  // namespace
}  // namespace orvo::test
