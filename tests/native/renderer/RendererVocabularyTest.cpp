/*
 * Pins the exact numeric values that the renderer's handles, parameter records, enumerations and
 * command buffer are built on, so that a changed bit position or default fails here first. Most
 * tests build a record with its maker, which takes memory from the frame allocator chosen by the
 * global frameIndex, then compare packed words and handles with literal numbers. The fixture
 * therefore sets up both frame allocators before each test and puts frameIndex back to 0. The last
 * tests fill a command buffer to its capacity and check that one command more, or a frame
 * allocator without room, ends the process through an assertion.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/HandleAllocator.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"

namespace orvo {
namespace {

template <typename T>
u64 RawBits(const T& v) {
  // Starts at zero so that a type shorter than 8 bytes leaves the upper bytes clear; a longer type
  // is cut to its first 8. T must be trivially copyable for memcpy to be valid.
  u64 out = 0;
  std::memcpy(&out, &v, sizeof(T) < 8 ? sizeof(T) : 8);
  return out;
}

class RendererVocabularyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The index is a global that one test sets to 1, so each test begins from a known frame. Both
    // allocators are needed because either may be selected.
    frameIndex = 0;
    ASSERT_EQ(0, allocators[kAllocatorFrame0].Init(4 * kMiB));
    ASSERT_EQ(0, allocators[kAllocatorFrame1].Init(4 * kMiB));
  }
  void TearDown() override {
    EXPECT_EQ(0, allocators[kAllocatorFrame0].Shutdown());
    EXPECT_EQ(0, allocators[kAllocatorFrame1].Shutdown());
    frameIndex = 0;
  }
};

TEST_F(RendererVocabularyTest, HandlesAreIdLowTagHighAndTrueUnlessIdIsInvalid) {
  // A handle's value is its tag shifted left by 16 with the id below it. The invalid id is 0xffff,
  // so an empty buffer handle, tag 1, reads 0x1ffff.
  EXPECT_EQ(0x1ffffu, BufferHandle().Value());
  EXPECT_EQ(0x2ffffu, TextureHandle().Value());
  EXPECT_EQ(0x3ffffu, SamplerHandle().Value());
  EXPECT_EQ(0x4ffffu, VertexShaderHandle().Value());
  EXPECT_EQ(0x5ffffu, PixelShaderHandle().Value());
  EXPECT_EQ(0x6ffffu, ComputeShaderHandle().Value());
  EXPECT_EQ(0x7ffffu, PipelineStateHandle().Value());
  EXPECT_EQ(0x8ffffu, MeshHandle().Value());
  EXPECT_EQ(0x9ffffu, ModelHandle().Value());
  EXPECT_EQ(0xaffffu, MaterialHandle().Value());
  // The default target has the reserved id 0xfffe, one below the invalid id. It therefore counts
  // as true, although it differs from an empty texture handle by a single bit.
  EXPECT_EQ(0x2fffeu, TextureHandle(kDefaultTargetId).Value());
  EXPECT_TRUE(TextureHandle(kDefaultTargetId));
  EXPECT_FALSE(TextureHandle());
  EXPECT_TRUE(BufferHandle(0));

  // The tag plays no part in the truth test; the in-memory layout is id, then tag.
  EXPECT_FALSE(Handle::FromValue(0x7ffff));
  EXPECT_TRUE(Handle::FromValue(0x70005));
  const TextureHandle t(0x401);
  // Id 0x401 fills the low two bytes and tag 2 the next two, which gives 0x20401 on a
  // little-endian machine. The mask keeps just those four bytes.
  EXPECT_EQ(0x20401u, static_cast<u32>(RawBits(t) & 0xffffffff));
  const Handle generic = t;  // typed to generic keeps the tag
  EXPECT_EQ(kHandleTypeTexture, generic.type);
  EXPECT_EQ(0x401, generic.id);
  // An untyped empty handle has tag 0, so its whole value is 0xffff. The untyped slots of the
  // compute record are checked against that value further down.
  EXPECT_EQ(0xffff, Handle().id);
  EXPECT_EQ(0, Handle().type);
}

TEST_F(RendererVocabularyTest, TypedHandlesWorkWithTheHandleAllocator) {
  HandleAllocator<BufferHandle, 4> ids;
  const BufferHandle a = ids.Allocate();
  // The first id handed out is 0, and with tag 1 that makes 0x10000. Id 0 is valid, so callers
  // must test the handle's truth and not compare the id with zero.
  EXPECT_EQ(0x10000u, a.Value());
  ids.Allocate();
  ids.Allocate();
  ids.Allocate();
  EXPECT_EQ(0x1ffffu, ids.Allocate().Value());  // full: the invalid handle
  ids.Free(a);
  // Only validity is checked after the free; which id comes back is left open.
  EXPECT_TRUE(ids.Allocate());
}

TEST_F(RendererVocabularyTest, PipelineStateDefaultsAreTheDocumentedPackedValues) {
  PipelineStateParams* p = NewPipelineStateParams();
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(PipelineStateParams));
  EXPECT_EQ(0x7ffffu, p->handle.Value());
  EXPECT_EQ(0x4ffffu, p->vertexShader.Value());
  EXPECT_EQ(0x5ffffu, p->pixelShader.Value());
  EXPECT_EQ(0u, p->vertexFormat);
  // The mask keeps the low 36 bits, from depthEnable up to the end of backStencilFunc. The next
  // line compares the whole word, so it also pins bits 36 to 39 as zero, stencilRef as 0 and both
  // stencil masks as 0xff.
  EXPECT_EQ(0xe223c4447ull, p->depthStencilBits & 0xfffffffffull);
  EXPECT_EQ(0xffff000e223c4447ull, p->depthStencilBits);
  EXPECT_EQ(2u, p->rasterizerBits);
  // Read from the top, 0x79088844 holds 15 at bit 27 (the write mask), 1 at bit 24 (blendOpAlpha)
  // and 1 at bit 19 (destBlendAlpha). Reordering the bit-fields changes this number even when each
  // field keeps its value.
  EXPECT_EQ(0x79088844u, p->blendBits);
  for (f32 v : p->viewport) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(0.0f, p->minDepth);
  EXPECT_EQ(0.0f, p->maxDepth);
  EXPECT_EQ(0u, p->lifetime);

  // The same defaults, field by field.
  EXPECT_EQ(1u, p->depthEnable);
  EXPECT_EQ(1u, p->depthWrite);
  EXPECT_EQ(kComparisonLess, p->depthFunc);
  EXPECT_EQ(0u, p->stencilEnable);
  EXPECT_EQ(kStencilOpKeep, p->frontStencilFailOp);
  EXPECT_EQ(kStencilOpKeep, p->frontStencilDepthFailOp);
  EXPECT_EQ(kStencilOpKeep, p->frontStencilPassOp);
  EXPECT_EQ(kComparisonAlways, p->frontStencilFunc);
  EXPECT_EQ(kStencilOpKeep, p->backStencilFailOp);
  EXPECT_EQ(kStencilOpKeep, p->backStencilDepthFailOp);
  EXPECT_EQ(kStencilOpKeep, p->backStencilPassOp);
  EXPECT_EQ(kComparisonAlways, p->backStencilFunc);
  EXPECT_EQ(0u, p->stencilRef);
  EXPECT_EQ(0xffu, p->stencilReadMask);
  EXPECT_EQ(0xffu, p->stencilWriteMask);
  EXPECT_EQ(kCullBack, p->cullMode);
  EXPECT_EQ(0u, p->frontCounterClockwise);
  EXPECT_EQ(0u, p->blendEnable);
  EXPECT_EQ(kBlendOne, p->srcBlend);
  EXPECT_EQ(kBlendZero, p->destBlend);
  EXPECT_EQ(kBlendOpAdd, p->blendOp);
  EXPECT_EQ(kBlendOne, p->srcBlendAlpha);
  EXPECT_EQ(kBlendZero, p->destBlendAlpha);
  EXPECT_EQ(kBlendOpAdd, p->blendOpAlpha);
  // The field is five bits wide, so it could hold 31; the default sets the four channel bits and
  // leaves the fifth clear.
  EXPECT_EQ(15u, p->renderTargetWriteMask);
}

// Each field lands at its documented bit position (a field set alone gives a single run of bits).
TEST_F(RendererVocabularyTest, PackedFieldsSitAtTheirBitPositions) {
  PipelineStateParams p{};
  // C++ has no pointer or reference to a bit-field, so each case carries a captureless lambda,
  // which converts to a plain function pointer.
  struct DsCase {
    void (*set)(PipelineStateParams&);
    u64 bits;
  };
  // Each setter writes the largest value its field can hold, so the expected word shows both
  // position and width: depthFunc at 7 gives 7 << 2 = 0x1c, bits 2 to 4. The literals are 64-bit
  // because the later shifts go past bit 31.
  const DsCase ds[] = {
      {[](PipelineStateParams& q) { q.depthEnable = 1; }, 1ull << 0},
      {[](PipelineStateParams& q) { q.depthWrite = 1; }, 1ull << 1},
      {[](PipelineStateParams& q) { q.depthFunc = 7; }, 7ull << 2},
      {[](PipelineStateParams& q) { q.stencilEnable = 1; }, 1ull << 5},
      {[](PipelineStateParams& q) { q.frontStencilFailOp = 15; }, 15ull << 6},
      {[](PipelineStateParams& q) { q.frontStencilDepthFailOp = 15; }, 15ull << 10},
      {[](PipelineStateParams& q) { q.frontStencilPassOp = 15; }, 15ull << 14},
      {[](PipelineStateParams& q) { q.frontStencilFunc = 7; }, 7ull << 18},
      {[](PipelineStateParams& q) { q.backStencilFailOp = 15; }, 15ull << 21},
      {[](PipelineStateParams& q) { q.backStencilDepthFailOp = 15; }, 15ull << 25},
      {[](PipelineStateParams& q) { q.backStencilPassOp = 15; }, 15ull << 29},
      {[](PipelineStateParams& q) { q.backStencilFunc = 7; }, 7ull << 33},
      {[](PipelineStateParams& q) { q.stencilRef = 0xff; }, 0xffull << 40},
      {[](PipelineStateParams& q) { q.stencilReadMask = 0xff; }, 0xffull << 48},
      {[](PipelineStateParams& q) { q.stencilWriteMask = 0xff; }, 0xffull << 56},
  };
  for (const DsCase& c : ds) {
    // Clearing the word first and comparing all of it afterwards also catches a field that spills
    // into its neighbour.
    p.depthStencilBits = 0;
    c.set(p);
    EXPECT_EQ(c.bits, p.depthStencilBits);
  }
  p.rasterizerBits = 0;
  p.frontCounterClockwise = 1;
  EXPECT_EQ(4u, p.rasterizerBits);
  p.blendBits = 0;
  p.renderTargetWriteMask = 31;
  EXPECT_EQ(31u << 27, p.blendBits);
  p.blendBits = 0;
  p.blendOpAlpha = 7;
  EXPECT_EQ(7u << 24, p.blendBits);
  p.blendBits = 0;
  p.destBlendAlpha = 31;
  EXPECT_EQ(31u << 19, p.blendBits);

  SamplerParams s{};
  s.samplerBits = 0;
  s.maxAnisotropy = 16;
  // An anisotropy of 16 needs five bits, 12 to 16, which is why the sampler defaults below are
  // masked with 0x1ffff.
  EXPECT_EQ(16u << 12, s.samplerBits);
  s.samplerBits = 0;
  s.addressW = kAddressMirrorOnce;
  EXPECT_EQ(5u << 9, s.samplerBits);

  BufferParams b{};
  b.dynamic = 1;
  b.format = 0x7fff;
  u16 group = 0;
  // The flag and the 15-bit format share the two bytes after the 4-byte handle. With dynamic in
  // bit 0 and format at 0x7fff, the group is 1 | 0x7fff << 1 = 0xffff.
  std::memcpy(&group, reinterpret_cast<const u8*>(&b) + 4, 2);
  EXPECT_EQ(0xffffu, group);
  b.format = kPixelFormatR32Uint;
  std::memcpy(&group, reinterpret_cast<const u8*>(&b) + 4, 2);
  // The shift binds tighter than the or, so this is the format moved up one bit with the dynamic
  // flag, still set from before, in bit 0.
  EXPECT_EQ(1u | kPixelFormatR32Uint << 1, group);
}

TEST_F(RendererVocabularyTest, SamplerTextureClearDefaults) {
  SamplerParams* s = NewSamplerParams();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0x3ffffu, s->handle.Value());
  // In 0x16d9, maxAnisotropy contributes 1 << 12 = 0x1000 and addressW 3 << 9 = 0x600; the
  // remaining 0xd9 comes from the fields below bit 9.
  EXPECT_EQ(0x16d9u, s->samplerBits & 0x1ffff);
  EXPECT_EQ(kSamplerFilterLinear, s->filter);
  EXPECT_EQ(kAddressClamp, s->addressU);
  EXPECT_EQ(kAddressClamp, s->addressV);
  EXPECT_EQ(kAddressClamp, s->addressW);
  EXPECT_EQ(1u, s->maxAnisotropy);
  EXPECT_EQ(0u, s->lifetime);

  TextureParams* t = NewTextureParams();
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0x2ffffu, t->handle.Value());
  // Summing the fields checks them together, so a failure shows a total and not which field was
  // set.
  EXPECT_EQ(0, t->flags + t->format + t->arraySize + t->bindingFlags);
  EXPECT_EQ(0u, t->width + t->height + t->depth + t->pitch + t->slicePitch + t->lifetime);
  EXPECT_EQ(nullptr, t->data);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(t) % alignof(TextureParams));

  ClearParams* c = NewClearParams();
  ASSERT_NE(nullptr, c);
  // A fresh clear record already aims at the default colour and depth targets; the other colour
  // slots stay invalid until a caller fills them.
  EXPECT_EQ(0x2fffeu, c->renderTargets[0].Value());
  for (u32 i = 1; i < kMaxRenderTargets; ++i) EXPECT_EQ(0x2ffffu, c->renderTargets[i].Value());
  for (f32 v : c->clearColor) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(0x2fffeu, c->depthRenderTarget.Value());
  EXPECT_EQ(1.0f, c->clearDepth);
  EXPECT_EQ(0, c->clearStencil);
}

TEST_F(RendererVocabularyTest, RecordsWithoutMakerComeZeroedWithInvalidHandles) {
  BufferParams* b = NewParams<BufferParams>();
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0x1ffffu, b->handle.Value());
  EXPECT_EQ(0u, b->dynamic + b->format + b->bindingFlags + b->size + b->stride + b->lifetime);
  EXPECT_EQ(nullptr, b->data);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % alignof(BufferParams));
  UpdateBufferParams* u = NewParams<UpdateBufferParams>();
  EXPECT_EQ(0x1ffffu, u->handle.Value());
  EXPECT_EQ(0u, u->offset + u->size);
  UpdateTextureParams* ut = NewParams<UpdateTextureParams>();
  EXPECT_EQ(0x2ffffu, ut->handle.Value());
  EXPECT_EQ(0u, ut->box.left + ut->box.top + ut->box.front + ut->box.right + ut->box.bottom +
                    ut->box.back + ut->subresource + ut->rowPitch + ut->depthPitch);
  ShaderParams* sh = NewParams<ShaderParams>();
  // Only the id is tested here, so the tag of a fresh shader record is not pinned.
  EXPECT_FALSE(sh->handle);
  EXPECT_EQ(0u, sh->size);
  EXPECT_EQ(sizeof(u32) * 6, sizeof(TextureBox));
}

TEST_F(RendererVocabularyTest, DrawAndComputeDefaults) {
  DrawParams* d = NewDrawParams();
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0x7ffffu, d->pipelineState.Value());
  EXPECT_EQ(0x1ffffu, d->vertexBuffer.Value());
  EXPECT_EQ(0x1ffffu, d->indexBuffer.Value());
  EXPECT_EQ(0u, d->startIndex + d->startVertex + d->count + d->instanceCount);
  for (u32 i = 0; i < kMaxConstantBufferSlots; ++i) {
    EXPECT_EQ(0x1ffffu, d->vsConstantBuffers[i].handle.Value());
    EXPECT_EQ(0x1ffffu, d->psConstantBuffers[i].handle.Value());
    EXPECT_EQ(0, d->vsConstantBuffers[i].firstConstant + d->vsConstantBuffers[i].numConstants);
  }
  for (u32 i = 0; i < kMaxTextureSlots; ++i) {
    EXPECT_FALSE(d->vsTextures[i]);
    EXPECT_FALSE(d->psTextures[i]);
    EXPECT_EQ(0x3ffffu, d->vsSamplers[i].Value());
    EXPECT_EQ(0x3ffffu, d->psSamplers[i].Value());
  }
  EXPECT_EQ(0x2fffeu, d->renderTargets[0].Value());
  for (u32 i = 1; i < kMaxRenderTargets; ++i) EXPECT_EQ(0x2ffffu, d->renderTargets[i].Value());
  EXPECT_EQ(0x2fffeu, d->depthRenderTarget.Value());
  // The back end builds one on its stack: the constructor gives the same record.
  const DrawParams onStack;
  // Compares the raw bytes of the target array alone, where the first slot differs from the
  // others, so an all-equal fill would not pass.
  EXPECT_EQ(0, std::memcmp(&onStack.renderTargets, &d->renderTargets, sizeof(d->renderTargets)));

  ComputeParams* c = NewComputeParams();
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0x6ffffu, c->computeShader.Value());
  EXPECT_EQ(0u, c->threadGroupCountX + c->threadGroupCountY + c->threadGroupCountZ);
  for (u32 i = 0; i < kMaxTextureSlots; ++i) {
    // Conversion to the generic handle keeps the tag, so 0xffff shows that these slots start with
    // tag 0. A slot typed as a texture would give 0x2ffff.
    EXPECT_EQ(0xffffu, Handle(c->rwTextures[i]).Value());
    EXPECT_EQ(0xffffu, Handle(c->textures[i]).Value());
    EXPECT_EQ(0x3ffffu, c->samplers[i].Value());
  }
  for (u32 i = 0; i < kMaxConstantBufferSlots; ++i)
    EXPECT_EQ(0x1ffffu, c->constantBuffers[i].handle.Value());
}

TEST_F(RendererVocabularyTest, MakersComeFromTheCurrentFrameAllocatorAndFailWhenFull) {
  frameIndex = 1;
  DrawParams* d = NewDrawParams();
  ASSERT_NE(nullptr, d);
  const u8* base = allocators[kAllocatorFrame1].memoryBase;
  EXPECT_TRUE(reinterpret_cast<u8*>(d) >= base &&
              reinterpret_cast<u8*>(d) < base + allocators[kAllocatorFrame1].capacity);
  // Moves the offset by hand to leave 8 bytes, too few for any record below. The makers report
  // this with a null pointer, which callers must check, whereas CommandBuffer::Create asserts.
  allocators[kAllocatorFrame1].offset = allocators[kAllocatorFrame1].capacity - 8;
  EXPECT_EQ(nullptr, NewDrawParams());
  EXPECT_EQ(nullptr, NewPipelineStateParams());
  EXPECT_EQ(nullptr, NewSamplerParams());
  EXPECT_EQ(nullptr, NewTextureParams());
  EXPECT_EQ(nullptr, NewClearParams());
  EXPECT_EQ(nullptr, NewComputeParams());
  EXPECT_EQ(nullptr, NewParams<BufferParams>());
}

TEST_F(RendererVocabularyTest, EnumerationsCarryTheirDirect3DValues) {
  // Indexed by the engine's pixel format number, so a new format needs its DXGI value added here
  // at the same position; otherwise the loop reads past the array.
  const u32 dxgi[] = {0, 28, 31, 11, 13, 10, 2, 61, 64, 59, 43, 62, 57, 42, 45};
  for (u32 f = 0; f < kPixelFormatCount; ++f) EXPECT_EQ(dxgi[f], PixelFormatToDxgi(f)) << f;
  // A number outside the table maps to 0, the DXGI value for an unknown format.
  EXPECT_EQ(0u, PixelFormatToDxgi(200));
  EXPECT_EQ(0x00u, SamplerFilterToD3D(kSamplerFilterPoint));
  EXPECT_EQ(0x15u, SamplerFilterToD3D(kSamplerFilterLinear));
  EXPECT_EQ(0x55u, SamplerFilterToD3D(kSamplerFilterAnisotropic));
  EXPECT_EQ(48u, VertexFormatStride(kVertexFormatMesh));
  EXPECT_EQ(80u, VertexFormatStride(kVertexFormatSkinned));
  EXPECT_EQ(36u, VertexFormatStride(kVertexFormatOverlay));
  // These are Direct3D 11 bind flags, 0x8 for a shader resource and 0x40 for depth-stencil, so
  // they can be combined with or.
  EXPECT_EQ(0x48, kBindingShaderResource | kBindingDepthStencil);
  EXPECT_EQ(0x80, kBindingUnorderedAccess);
  EXPECT_EQ(19u, kCommandCompute);
  EXPECT_EQ(20u, kCommandCount);
}

TEST_F(RendererVocabularyTest, CommandBufferHoldsCapacityCommandsInOrder) {
  CommandBuffer* cb = CommandBuffer::Create();
  ASSERT_NE(nullptr, cb);
  EXPECT_EQ(65536u, kCommandBufferCapacity);
  EXPECT_EQ(kCommandBufferCapacity, cb->capacity);
  EXPECT_EQ(0u, cb->size);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(cb->params) % alignof(void*));
  // The commands need only distinct addresses as parameters. Cycling 3 markers against 20 command
  // types makes a mix-up between the two arrays or a shifted index visible.
  static u32 marker[3];
  for (u32 i = 0; i < kCommandBufferCapacity; ++i)
    CommandBuffer::Add(cb, i % kCommandCount, &marker[i % 3]);
  EXPECT_EQ(kCommandBufferCapacity, cb->size);
  EXPECT_EQ(5u, cb->types[5]);
  // Entry 5 was added with 5 % 3 = 2. The last entry, 65535, divides evenly by 3 and so holds the
  // first marker.
  EXPECT_EQ(&marker[2], cb->params[5]);
  EXPECT_EQ(&marker[(kCommandBufferCapacity - 1) % 3], cb->params[kCommandBufferCapacity - 1]);
}

using RendererVocabularyDeathTest = RendererVocabularyTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias for the
// same fixture.
TEST_F(RendererVocabularyDeathTest, AddPastCapacityAsserts) {
  CommandBuffer* cb = CommandBuffer::Create();
  for (u32 i = 0; i < kCommandBufferCapacity; ++i) CommandBuffer::Add(cb, kCommandNop, nullptr);
  // The buffer is exactly full, so this is command 65537. The statement runs in a child process,
  // which must exit with the assertion code and print a matching message; the parent's buffer is
  // unchanged.
  EXPECT_EXIT(CommandBuffer::Add(cb, kCommandNop, nullptr),
              ::testing::ExitedWithCode(kAssertExitCode),
              "Assertion failed: size < capacity, file .*CommandBuffer");
}

TEST_F(RendererVocabularyDeathTest, CreateAssertsWhenTheFrameAllocatorIsFull) {
  // The remaining 100 bytes cannot hold arrays for 65536 commands. Frame 0's allocator is the one
  // to fill because SetUp left frameIndex at 0.
  allocators[kAllocatorFrame0].offset = allocators[kAllocatorFrame0].capacity - 100;
  EXPECT_EXIT(CommandBuffer::Create(), ::testing::ExitedWithCode(kAssertExitCode),
              "Assertion failed: nullptr != ptr, file .*CommandBuffer");
}

}  // namespace
}  // namespace orvo
