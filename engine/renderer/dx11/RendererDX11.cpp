/*
 * Runs recorded command buffers on Direct3D 11. Submit walks a buffer and Execute sends each
 * record through a handler table indexed by command id. Creation handlers fill fixed tables of
 * entries; the clear, draw and compute handlers turn the ids in their records into views and
 * states from those tables. The pipeline state, targets and draw slots bound on the context are
 * mirrored in the object so that a draw can skip what is unchanged, and code that alters a binding
 * or destroys an object has to correct or forget that mirror. Init comes before any submission,
 * Release last.
 */
#include "engine/renderer/dx11/RendererDX11.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "engine/core/Assert.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/DdsFormat.h"
#include "engine/renderer/dx11/DdsTextureLoader.h"

namespace orvo {

// The object comes back without a device: Init has to succeed before anything is submitted. The
// caller owns it.
Renderer* CreateRenderer() { return new dx11::RendererDX11(); }

namespace dx11 {

namespace {

// Nulling the pointer lets cleanup paths run over half-built or already released state: a second
// call finds null and does nothing.
template <typename T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// Gives every handler the one signature the dispatch table needs. The cast is unchecked, so the
// record stored with a command id must be of the type its table row names.
template <typename P, i32 (RendererDX11::*F)(P*)>
i32 Thunk(RendererDX11* self, void* params) {
  return (self->*F)(static_cast<P*>(params));
}

i32 Nop(RendererDX11*, void*) { return 0; }

// What LookupEntry demands of an entry: nothing, that it holds an object, or that it holds none.
enum EntryState : u8 { kEntryAny, kEntryLive, kEntryEmpty };

// The entry `id` names in a table: asserts "id < bound" and, unless any state will do, that the
// entry is live ("nullptr != table[id].field") or empty ("nullptr == ..."), in the caller's terms.
// `bound` is the table's size, or less where a handler may not reach the default targets.
template <typename Entry>
Entry& LookupEntry(Entry* table, u32 id, u32 bound, EntryState state, const char* tableText,
                   const char* idText, const char* boundText, const char* file, int line) {
  // snprintf cuts a longer text off at the end of this buffer instead of writing past it.
  char text[160];
  if (!(id < bound)) {
    std::snprintf(text, sizeof(text), "%s < %s", idText, boundText);
    AssertFailed(text, file, line);
  }
  Entry& e = table[id];
  // Live() is compared with the wanted state, so one test serves both directions: a live entry
  // fails kEntryEmpty and an empty one fails kEntryLive.
  if (state != kEntryAny && e.Live() != (state == kEntryLive)) {
    std::snprintf(text, sizeof(text), "nullptr %s %s[%s].%s", state == kEntryLive ? "!=" : "==",
                  tableText, idText, Entry::kLiveField);
    AssertFailed(text, file, line);
  }
  return e;
}

// The arguments are turned into text where the macro is used, so a failed check reads like the
// caller's code, for example "id < kMaxBuffers". Callers therefore keep the id in a local with a
// readable name.
#define ORVO_ENTRY(table, id, bound) \
  LookupEntry(table, id, bound, kEntryAny, #table, #id, #bound, __FILE__, __LINE__)
#define ORVO_LIVE_ENTRY(table, id, bound) \
  LookupEntry(table, id, bound, kEntryLive, #table, #id, #bound, __FILE__, __LINE__)
#define ORVO_EMPTY_ENTRY(table, id, bound) \
  LookupEntry(table, id, bound, kEntryEmpty, #table, #id, #bound, __FILE__, __LINE__)

// Every live entry of a table whose lifetime the sweep takes goes through its destroy handler.
template <typename HandleT, typename Entry>
void DestroyEntries(RendererDX11* self, i32 (RendererDX11::*destroy)(HandleT*), const Entry* table,
                    u32 count, u32 lifetimeMask, bool all) {
  for (u32 id = 0; id < count; ++id) {
    // The mask test is by shared bits: a lifetime of 2 is taken by mask 3 but not by mask 1. With
    // `all` set the mask is ignored, so entries whose lifetime is 0 go too.
    if (!table[id].Live() || !(all || (table[id].lifetime & lifetimeMask) != 0)) continue;
    // Going through the destroy handler rather than releasing the entry directly keeps its side
    // effects, such as forgetting a bound target or the current pipeline state.
    HandleT handle(id);
    (self->*destroy)(&handle);
  }
}

// The engine's binding bits go to the device unchanged as its bind flags, so their values have to
// agree with D3D11_BIND_FLAG. Bits outside these two masks are dropped before use.
constexpr u32 kBufferBindings = kBindingVertexBuffer | kBindingIndexBuffer |
                                kBindingConstantBuffer | kBindingShaderResource |
                                kBindingUnorderedAccess;  // 0x8f
constexpr u32 kTextureBindings = kBindingShaderResource | kBindingRenderTarget |
                                 kBindingDepthStencil | kBindingUnorderedAccess;  // 0xe8
// 1026 entries: ids 0 to 1023 belong to callers, 1024 is the default depth buffer and 1025 the
// back buffer. Handlers that may reach the default targets use this bound, the others
// kMaxTextures.
constexpr u32 kTextureTableSize = kMaxTextures + 2;

// The values index kShaderTableNames, so both lists must keep the same order.
enum ShaderKind : u32 { kVertexShader, kPixelShader, kComputeShader };
constexpr const char* kShaderTableNames[] = {"vertexShaders", "pixelShaders", "computeShaders"};
constexpr u32 kShaderTableSize = 256;
static_assert(kMaxVertexShaders == kShaderTableSize && kMaxPixelShaders == kShaderTableSize &&
                  kMaxComputeShaders == kShaderTableSize,
              "the three shader tables are alike");
enum Stage : u32 { kStageVertex, kStagePixel, kStageCompute };

DXGI_FORMAT Dxgi(u32 format) { return static_cast<DXGI_FORMAT>(PixelFormatToDxgi(format)); }

// A depth format read by a shader: the typeless depth resource seen through its depth bits.
DXGI_FORMAT ShaderViewFormat(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_R24G8_TYPELESS || f == DXGI_FORMAT_D24_UNORM_S8_UINT
             ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS
             : f;
}

// The depth-stencil view of a typeless depth resource writes through the depth format.
DXGI_FORMAT DepthViewFormat(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_R24G8_TYPELESS ? DXGI_FORMAT_D24_UNORM_S8_UINT : f;
}

// A view of `count` array slices from `first`: the four view descriptions share these fields.
template <typename Desc, typename Dimension>
Desc SliceRangeView(DXGI_FORMAT format, Dimension dimension, u32 first, u32 count) {
  // Everything not set here stays zero, which selects mip 0. A shader-resource description also
  // has a mip count, which its caller must still set, since zero levels is not a valid view.
  Desc d = {};
  d.Format = format;
  d.ViewDimension = dimension;
  d.Texture2DArray.FirstArraySlice = first;
  d.Texture2DArray.ArraySize = count;
  return d;
}

bool IsDynamic(const TextureParams& params) { return (params.flags & kTextureFlagDynamic) != 0; }
D3D11_USAGE Usage(bool dynamic) { return dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT; }
UINT CpuAccess(bool dynamic) { return dynamic ? D3D11_CPU_ACCESS_WRITE : 0; }

// The entry's description of a 2-D resource, from the texture's own description.
void DescribeTexture2D(const TextureParams& params, u32 bindings, TextureEntry& e) {
  D3D11_TEXTURE2D_DESC desc;
  // e.tex must already hold a 2-D texture, because the cast is not checked. Reading the
  // description back gives the real size even when the record's width and height carry something
  // else, as they do for file images and slice views.
  static_cast<ID3D11Texture2D*>(e.tex)->GetDesc(&desc);
  const bool cube = (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) ||
                    (params.flags & kTextureFlagCubeMap);
  e.width = desc.Width;
  e.height = desc.Height;
  // Depth 0 marks the entry as 2-D; UpdateTexture relies on it to choose how it counts rows and
  // slices.
  e.depth = 0;
  e.flags = static_cast<u8>((IsDynamic(params) ? kTextureFlagDynamic : 0) |
                            (cube ? kTextureFlagCubeMap : 0));
  // A file image's format comes from its DDS header, not from the record, so no engine format is
  // kept for it.
  e.format = (params.flags & kTextureFlagFileImage) ? 0 : params.format;
  // The entry keeps slices in 8 bits; a DDS array of more slices is recorded as 255.
  const u32 slices = (params.flags & kTextureFlagArraySlice) ? params.arraySize : desc.ArraySize;
  // Clamped rather than cast alone: 256 slices would otherwise be stored as 0.
  e.arraySize = static_cast<u8>(slices < 255 ? slices : 255);
  e.bindingFlags = static_cast<u8>(bindings);
}

// Slot 0, per vertex, at the next aligned offset, semantic index 0.
#define ORVO_ELEMENT(semantic, format) \
  { semantic, 0, format, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0 }
// The offsets follow from the order of the elements: 0, 12, 24 and 40, for a 48-byte vertex. The
// element count is repeated in CreatePipelineState and must change along with this table.
const D3D11_INPUT_ELEMENT_DESC kMeshLayout[] = {
    ORVO_ELEMENT("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
    ORVO_ELEMENT("NORMAL", DXGI_FORMAT_R32G32B32_FLOAT),
    ORVO_ELEMENT("TANGENT", DXGI_FORMAT_R32G32B32A32_FLOAT),
    ORVO_ELEMENT("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT),
};
// Offsets 0, 12, 24, 40, 56 and 72, for an 80-byte vertex. The blend indices are four 32-bit
// integers, not bytes.
const D3D11_INPUT_ELEMENT_DESC kSkinnedLayout[] = {
    ORVO_ELEMENT("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
    ORVO_ELEMENT("NORMAL", DXGI_FORMAT_R32G32B32_FLOAT),
    ORVO_ELEMENT("TANGENT", DXGI_FORMAT_R32G32B32A32_FLOAT),
    ORVO_ELEMENT("BLENDINDICES", DXGI_FORMAT_R32G32B32A32_UINT),
    ORVO_ELEMENT("BLENDWEIGHT", DXGI_FORMAT_R32G32B32A32_FLOAT),
    ORVO_ELEMENT("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT),
};
// Offsets 0, 12 and 28, for a 36-byte vertex.
const D3D11_INPUT_ELEMENT_DESC kOverlayLayout[] = {
    ORVO_ELEMENT("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
    ORVO_ELEMENT("COLOR", DXGI_FORMAT_R32G32B32A32_FLOAT),
    ORVO_ELEMENT("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT),
};
#undef ORVO_ELEMENT

// Never equal to a record's id (ids there are table ids or 0xffff): the next draw binds targets.
constexpr u16 kUnknownTargetId = 0xfffd;

void ResolveDefaultTargets(TextureHandle* renderTargets, TextureHandle* depth) {
  if (renderTargets[0].id == kDefaultTargetId) renderTargets[0] = TextureHandle(kBackBufferTextureId);
  if (depth->id == kDefaultTargetId) *depth = TextureHandle(kDefaultDepthTextureId);
}

struct SlotRun {
  u32 first = 0;
  u32 count = 0;
};

// Records `want` as bound and returns the smallest run of slots that holds every change (every
// slot when nothing is known of what is bound); count 0 when nothing changed.
template <typename T>
SlotRun Rebind(T* bound, const T* want, u32 slots, bool known) {
  // `first == slots` means that no change has been found yet.
  u32 first = slots, last = 0;
  for (u32 i = 0; i < slots; ++i) {
    // With known slots, changes at 2 and 5 give first 2 and count 4: slots 3 and 4 are sent again
    // unchanged, which costs less than a second call. With nothing known no slot is skipped and
    // the run covers them all.
    if (known && bound[i] == want[i]) continue;
    if (first == slots) first = i;
    last = i;
    bound[i] = want[i];
  }
  return first == slots ? SlotRun{} : SlotRun{first, last - first + 1};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table entries

void BufferEntry::Release() {
  SafeRelease(buf);
  SafeRelease(srv);
  SafeRelease(uav);
  *this = {};
}

// Drops this entry's references. A resource shared with a slice-view entry lives on until that
// entry has released its own reference as well.
void TextureEntry::Release() {
  SafeRelease(srv);
  SafeRelease(uav);
  SafeRelease(rtv);
  SafeRelease(dsv);
  SafeRelease(tex);
  *this = {};
}

void SamplerEntry::Release() {
  SafeRelease(samp);
  *this = {};
}

void ShaderEntry::Release() {
  SafeRelease(shader);
  *this = {};
}

// Also used on half-built entries when CreatePipelineState fails, which is why each state may
// still be null here.
void PipelineStateEntry::Release() {
  SafeRelease(depthStencilState);
  SafeRelease(rasterizerState);
  SafeRelease(blendState);
  SafeRelease(inputLayout);
  *this = PipelineStateEntry{};  // zero, with the two shader handles invalid
}

// ---------------------------------------------------------------------------------------------
// Command dispatch

const RendererDX11::Handler RendererDX11::commandHandlers[kCommandCount] = {
    &Nop,                                                         // kCommandNop
    &Thunk<BufferParams, &RendererDX11::CreateBuffer>,            // kCommandCreateBuffer
    &Thunk<UpdateBufferParams, &RendererDX11::UpdateBuffer>,      // kCommandUpdateBuffer
    &Thunk<BufferHandle, &RendererDX11::DestroyBuffer>,           // kCommandDestroyBuffer
    &Thunk<TextureParams, &RendererDX11::CreateTexture>,          // kCommandCreateTexture
    &Thunk<UpdateTextureParams, &RendererDX11::UpdateTexture>,    // kCommandUpdateTexture
    &Thunk<TextureHandle, &RendererDX11::DestroyTexture>,         // kCommandDestroyTexture
    &Thunk<SamplerParams, &RendererDX11::CreateSampler>,          // kCommandCreateSampler
    &Thunk<SamplerHandle, &RendererDX11::DestroySampler>,         // kCommandDestroySampler
    &Thunk<ShaderParams, &RendererDX11::CreateVertexShader>,      // kCommandCreateVertexShader
    &Thunk<VertexShaderHandle, &RendererDX11::DestroyVertexShader>,  // kCommandDestroyVertexShader
    &Thunk<ShaderParams, &RendererDX11::CreatePixelShader>,       // kCommandCreatePixelShader
    &Thunk<PixelShaderHandle, &RendererDX11::DestroyPixelShader>,    // kCommandDestroyPixelShader
    &Thunk<ShaderParams, &RendererDX11::CreateComputeShader>,     // kCommandCreateComputeShader
    &Thunk<ComputeShaderHandle, &RendererDX11::DestroyComputeShader>,  // kCommandDestroyComputeShader
    &Thunk<PipelineStateParams, &RendererDX11::CreatePipelineState>,   // kCommandCreatePipelineState
    &Thunk<PipelineStateHandle, &RendererDX11::DestroyPipelineState>,  // kCommandDestroyPipelineState
    &Thunk<ClearParams, &RendererDX11::ClearRenderTargets>,       // kCommandClearRenderTargets
    &Thunk<DrawParams, &RendererDX11::Draw>,                      // kCommandDraw
    &Thunk<ComputeParams, &RendererDX11::Compute>,                // kCommandCompute
};
// Rows are found by position, so the table must follow the enum's order. This check ties the last
// id to the table's size; it does not notice two rows that have changed places.
static_assert(kCommandCompute + 1 == kCommandCount, "one handler per command id");

i32 RendererDX11::Execute(u32 type, void* params) {
  ORVO_ASSERT(type < kCommandCount);
  return commandHandlers[type](this, params);
}

RendererDX11::RendererDX11() {
  // Zero means empty for these tables: every object pointer is null, so Live() fails and the id
  // can be created.
  std::memset(buffers, 0, sizeof(buffers));
  std::memset(textures, 0, sizeof(textures));
  std::memset(samplers, 0, sizeof(samplers));
  std::memset(vertexShaders, 0, sizeof(vertexShaders));
  std::memset(pixelShaders, 0, sizeof(pixelShaders));
  std::memset(computeShaders, 0, sizeof(computeShaders));
  // Value-initialised: zero, with the two shader handles invalid.
  for (PipelineStateEntry& e : pipelineStates) e = PipelineStateEntry{};
  // The pipeline entries above and the mirrors below need real invalid handles, because a zeroed
  // handle would name id 0, which is a valid table slot.
  currentPipelineState = PipelineStateHandle();
  for (TextureHandle& t : currentRenderTargets) t = TextureHandle();
  currentDepthRenderTarget = TextureHandle();
  std::memset(drawBindings, 0, sizeof(drawBindings));
  // Makes the first draw send every slot instead of comparing against the zeroed mirror.
  drawBindingsKnown = false;
}

RendererDX11::~RendererDX11() = default;

// ---------------------------------------------------------------------------------------------
// Device and frame

i32 RendererDX11::Init() {
  ORVO_ASSERT(nullptr != NativeContext::_instance);
  // Must be read before InitDevice, which creates the swap chain for this window.
  hwnd = static_cast<HWND>(NativeContext::_instance->GetWindowHandle());
  if (const i32 r = InitDevice()) return r;
  // If this step fails, the device, context and swap chain made by InitDevice stay in place until
  // Release.
  if (const i32 r = InitDefaultTargets()) return r;
  // Set once for the whole run: Draw never sets a topology, so every draw is a triangle list.
  // Release's ClearState resets it, and another Init sets it again.
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  return 0;
}

i32 RendererDX11::InitDevice() {
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  ID3D11Device* baseDevice = nullptr;
  ID3D11DeviceContext* baseContext = nullptr;
  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  // Shared exit for every failing step. It releases whatever exists so far, locals and members
  // alike, and leaves the members null so that a later Release finds nothing to do for them.
  auto fail = [&]() {
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    SafeRelease(swapChain);
    SafeRelease(context);
    SafeRelease(device);
    SafeRelease(baseContext);
    SafeRelease(baseDevice);
    return -1;
  };

  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                               D3D11_SDK_VERSION, &baseDevice, nullptr, &baseContext)))
    return fail();
  // The "1" interfaces are needed because SetConstantBuffers binds ranges of buffers, which the
  // plain Direct3D 11.0 context cannot do.
  if (FAILED(baseDevice->QueryInterface(__uuidof(ID3D11Device1),
                                        reinterpret_cast<void**>(&device))) ||
      FAILED(baseContext->QueryInterface(__uuidof(ID3D11DeviceContext1),
                                         reinterpret_cast<void**>(&context))))
    return fail();
  // QueryInterface added references of its own, so the base pointers can go while the objects stay
  // alive.
  SafeRelease(baseContext);
  SafeRelease(baseDevice);

  // The swap chain has to come from the factory that owns the device's adapter, so the code walks
  // from device to adapter to factory instead of creating a new factory.
  if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice))) ||
      FAILED(dxgiDevice->GetAdapter(&adapter)) ||
      FAILED(adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory))))
    return fail();
  SafeRelease(adapter);
  SafeRelease(dxgiDevice);

  // Fixes the frame size for the swap chain, the default depth buffer and GetFrameBufferSize.
  // Nothing here resizes them afterwards.
  NativeContext::_instance->GetWindowSize(&width, &height);
  const bool fullScreen = NativeContext::_instance->IsFullScreen();

  DXGI_SWAP_CHAIN_DESC1 desc = {};
  desc.Width = width;
  desc.Height = height;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Stereo = FALSE;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // Lets DXGI change the display mode when ResizeTarget and the full-screen switch below ask for
  // it.
  desc.Flags = fullScreen ? DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH : 0;
  if (FAILED(factory->CreateSwapChainForHwnd(device, hwnd, &desc, nullptr, nullptr, &swapChain)))
    return fail();

  if (fullScreen) {
    DXGI_MODE_DESC mode = {};
    mode.Width = width;
    mode.Height = height;
    mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // The target is resized before the switch so that the display changes to the wanted mode
    // directly. Init goes on whatever these two calls return.
    swapChain->ResizeTarget(&mode);
    swapChain->SetFullscreenState(TRUE, nullptr);
  } else {
    // Stops DXGI from reacting to Alt+Enter, since a windowed swap chain was not created for mode
    // switches.
    factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
  }
  SafeRelease(factory);
  return 0;
}

i32 RendererDX11::InitDefaultTargets() {
  // GetBuffer returns a counted reference, which passes to the table entry below; from then on the
  // entry's Release drops it.
  ID3D11Texture2D* backBuffer = nullptr;
  if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                  reinterpret_cast<void**>(&backBuffer))))
    return -1;
  TextureEntry& bb = textures[kBackBufferTextureId];
  bb = {};
  bb.width = width;
  bb.height = height;
  bb.arraySize = 1;
  bb.bindingFlags = kBindingRenderTarget;
  bb.tex = backBuffer;
  // With a null description the view takes the back buffer's own format.
  if (FAILED(device->CreateRenderTargetView(backBuffer, nullptr, &bb.rtv))) {
    bb.Release();
    return -1;
  }

  TextureEntry& db = textures[kDefaultDepthTextureId];
  db = {};
  db.width = width;
  db.height = height;
  db.arraySize = 1;
  db.bindingFlags = kBindingDepthStencil;
  // Size and sample count must match the back buffer, since a colour target and a depth buffer
  // bound together have to agree.
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  ID3D11Texture2D* depth = nullptr;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, &depth))) return -1;
  db.tex = depth;
  if (FAILED(device->CreateDepthStencilView(depth, nullptr, &db.dsv))) {
    db.Release();
    return -1;
  }

  context->OMSetRenderTargets(1, &bb.rtv, db.dsv);
  // Mirrors the call above with the real table ids. A first draw to the default targets resolves
  // to the same ids, 1025 and 1024, and SetRenderTargets returns early.
  currentRenderTargets[0] = TextureHandle(kBackBufferTextureId);
  for (u32 i = 1; i < kMaxRenderTargets; ++i) currentRenderTargets[i] = TextureHandle();
  currentDepthRenderTarget = TextureHandle(kDefaultDepthTextureId);
  return 0;
}

i32 RendererDX11::Submit(CommandBuffer* cmdBuf) {
  if (!cmdBuf) return -1;
  // Commands that ran before a failing one keep their effect; nothing is rolled back. The
  // occlusion test in this loop compares ids, so the clear, draw and compute commands must stay
  // last in the enum, with everything that creates, updates or destroys before them.
  for (u32 i = 0; i < cmdBuf->size; ++i) {
    const u32 type = cmdBuf->types[i];
    ORVO_ASSERT(type < kCommandCount);
    // While nobody can see the window only the picture is skipped: creations, updates and
    // destructions still run, so no handle is left without its object and no upload is lost.
    if (isOccluded && type >= kCommandClearRenderTargets) continue;
    if (const i32 r = Execute(type, cmdBuf->params[i])) return r;
  }
  return 0;
}

i32 RendererDX11::Present() {
  if (!isOccluded) {
    const HRESULT hr = swapChain->Present(1, 0);
    // Compared with S_OK instead of using SUCCEEDED, because the occluded status is itself a
    // success code and needs its own branch.
    if (hr == S_OK) return 0;
    if (hr == DXGI_STATUS_OCCLUDED) {
      isOccluded = true;
      return 0;
    }
    return -1;
  }
  // A test present shows nothing; it just asks whether the window is visible again. Once it is,
  // the next Submit draws and the next Present shows that frame.
  if (swapChain->Present(0, DXGI_PRESENT_TEST) == S_OK) isOccluded = false;
  return 0;
}

// The texture sweep stops at kMaxTextures, so the two default targets above it survive a cleanup
// and are released by Release alone.
void RendererDX11::ReleaseTableEntries(u32 lifetimeMask, bool all) {
  const u32 m = lifetimeMask;
  DestroyEntries(this, &RendererDX11::DestroyBuffer, buffers, kMaxBuffers, m, all);
  DestroyEntries(this, &RendererDX11::DestroyTexture, textures, kMaxTextures, m, all);
  DestroyEntries(this, &RendererDX11::DestroySampler, samplers, kMaxSamplers, m, all);
  DestroyEntries(this, &RendererDX11::DestroyVertexShader, vertexShaders, kMaxVertexShaders, m, all);
  DestroyEntries(this, &RendererDX11::DestroyPixelShader, pixelShaders, kMaxPixelShaders, m, all);
  DestroyEntries(this, &RendererDX11::DestroyComputeShader, computeShaders, kMaxComputeShaders, m,
                 all);
  DestroyEntries(this, &RendererDX11::DestroyPipelineState, pipelineStates, kMaxPipelineStates, m,
                 all);
}

i32 RendererDX11::Release() {
  // Nothing may stay bound: bound objects are kept alive by the context.
  if (context) {
    context->ClearState();
    context->Flush();
  }
  // ClearState emptied the slots behind the mirror's back.
  drawBindingsKnown = false;
  ReleaseTableEntries(0, true);
  // These two ids lie outside the sweep and are refused by DestroyTexture, so they are released
  // directly.
  textures[kBackBufferTextureId].Release();
  textures[kDefaultDepthTextureId].Release();
  // DXGI does not allow a swap chain to be released while it is full screen, so it goes back to
  // windowed mode first.
  if (swapChain && NativeContext::_instance && NativeContext::_instance->IsFullScreen())
    swapChain->SetFullscreenState(FALSE, nullptr);
  // Each pointer is checked for null, so this also works after an Init that failed half-way.
  SafeRelease(swapChain);
  SafeRelease(context);
  SafeRelease(device);
  return 0;
}

i32 RendererDX11::CleanupResources(u32 lifetimeMask) {
  drawBindingsKnown = false;  // every slot is emptied below
  // Default records hold invalid handles, so sending them through the normal binding paths clears
  // the targets and input slots. With no handle to look up, those paths have nothing to refuse and
  // their results are not needed.
  DrawParams draw;
  SetRenderTargets(&draw);
  BindDrawResources(&draw);
  ComputeParams compute;
  BindComputeResources(&compute);
  // The bound pipeline state may be destroyed below; the next draw binds its own again.
  currentPipelineState = PipelineStateHandle();
  // Comes after the unbinding, because an object still bound would be kept alive by the context
  // although its entry is gone.
  ReleaseTableEntries(lifetimeMask, false);
  return 0;
}

i32 RendererDX11::GetFrameBufferSize(u32* outWidth, u32* outHeight) {
  *outWidth = width;
  *outHeight = height;
  return 0;
}

f32 RendererDX11::GetScalar() { return 0.0f; }

// ---------------------------------------------------------------------------------------------
// Buffers, textures, samplers

i32 RendererDX11::CreateBuffer(BufferParams* params) {
  ORVO_ASSERT_HANDLE(params->handle);
  const u32 id = params->handle.id;
  // The entry must be empty: filling a live one would lose the references it holds.
  BufferEntry& e = ORVO_EMPTY_ENTRY(buffers, id, kMaxBuffers);
  u32 bindings = params->bindingFlags & kBufferBindings;
  // Any shader or unordered access makes the buffer structured here; this code creates no typed or
  // raw buffer views.
  const bool isStructuredBuffer =
      (bindings & (kBindingShaderResource | kBindingUnorderedAccess)) != 0;
  // A constant buffer cannot share its resource with other uses, so the constant bit gives way:
  // vertex plus constant becomes vertex alone.
  if (isStructuredBuffer || (bindings & (kBindingVertexBuffer | kBindingIndexBuffer)))
    bindings &= ~static_cast<u32>(kBindingConstantBuffer);
  // A structured element must be larger than 16 bytes. The check also rules out a stride of 0, by
  // which the element counts below divide.
  ORVO_ASSERT(!isStructuredBuffer || (params->stride > sizeof(float) * 4));
  e = {};
  if (bindings & kBindingConstantBuffer) {
    // Constant ranges are bound in steps of 16 constants of 16 bytes, so the size goes up to a
    // multiple of 256: 100 becomes 256, 256 stays, 257 becomes 512. The sum is done in 64 bits, so
    // a size near the 32-bit limit is refused instead of wrapping to a small one.
    const u64 rounded = (static_cast<u64>(params->size) + 255) & ~255ull;
    if (rounded > UINT32_MAX) return -1;
    // Written back to the record, so the description, the view sizes and the entry all use the
    // rounded size.
    params->size = static_cast<u32>(rounded);
  }
  auto fail = [&e] {
    e.Release();
    return -1;
  };

  D3D11_BUFFER_DESC desc = {};
  // The size and stride are passed on as they are, and the device refuses combinations it cannot
  // create, such as a structured size that is not a multiple of the stride.
  desc.ByteWidth = params->size;
  desc.Usage = params->dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  desc.BindFlags = bindings;
  desc.CPUAccessFlags = params->dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  desc.MiscFlags = isStructuredBuffer ? D3D11_RESOURCE_MISC_BUFFER_STRUCTURED : 0;
  desc.StructureByteStride = params->stride;
  D3D11_SUBRESOURCE_DATA initial = {params->data, 0, 0};
  if (FAILED(device->CreateBuffer(&desc, params->data ? &initial : nullptr, &e.buf))) return fail();

  if (bindings & kBindingShaderResource) {
    D3D11_SHADER_RESOURCE_VIEW_DESC sd = {};
    // Direct3D takes only DXGI_FORMAT_UNKNOWN for a view of a structured buffer, so the record's
    // format has to map to that.
    sd.Format = Dxgi(params->format);
    sd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    sd.Buffer.FirstElement = 0;
    // Counted in elements, not bytes: 640 bytes with a stride of 32 give 20.
    sd.Buffer.NumElements = params->size / params->stride;
    if (FAILED(device->CreateShaderResourceView(e.buf, &sd, &e.srv))) return fail();
  }
  if (bindings & kBindingUnorderedAccess) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC ud = {};
    ud.Format = Dxgi(params->format);
    ud.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    ud.Buffer.FirstElement = 0;
    ud.Buffer.NumElements = params->size / params->stride;
    if (FAILED(device->CreateUnorderedAccessView(e.buf, &ud, &e.uav))) return fail();
  }
  // The description is stored after every object exists, so a failed creation leaves an empty
  // entry whose id can be used again.
  e.dynamic = params->dynamic;
  e.format = params->format;
  e.bindingFlags = static_cast<u16>(bindings);
  e.size = params->size;
  e.stride = params->stride;
  e.lifetime = params->lifetime;
  return 0;
}

i32 RendererDX11::UpdateBuffer(UpdateBufferParams* params) {
  ORVO_ASSERT_HANDLE(params->handle);
  const u32 id = params->handle.id;
  const BufferEntry& e = ORVO_LIVE_ENTRY(buffers, id, kMaxBuffers);
  // The sum is widened first: offset 0xfffffff0 plus size 0x20 would wrap to 0x10 in 32 bits and
  // pass the check.
  ORVO_ASSERT_MSG(params->size > 0 && static_cast<u64>(params->offset) + params->size <= e.size,
                  "params->size > 0 && params->offset + params->size <= buffers[id].size");
  const bool updateWhole = params->offset == 0 && params->size == e.size;
  // Direct3D refuses UpdateSubresource on dynamic resources, so these go through Map.
  if (e.dynamic) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(context->Map(e.buf, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
    std::memcpy(static_cast<u8*>(mapped.pData) + params->offset, params->data, params->size);
    context->Unmap(e.buf, 0);
    return 0;
  }
  ORVO_ASSERT(((buffers[id].bindingFlags & kBindingConstantBuffer) == 0) || (params->offset == 0));
  if (updateWhole) {
    context->UpdateSubresource(e.buf, 0, nullptr, params->data, 0, 0);
  } else {
    // For a buffer the box counts bytes along x and is one unit high and deep: offset 64 and size
    // 32 give 64 to 96, the end not included.
    const D3D11_BOX box = {params->offset, 0, 0, params->offset + params->size, 1, 1};
    context->UpdateSubresource(e.buf, 0, &box, params->data, 0, 0);
  }
  return 0;
}

i32 RendererDX11::DestroyBuffer(BufferHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  // Destroying an id that is already empty trips the assertion, unlike in DestroyTexture.
  ORVO_LIVE_ENTRY(buffers, id, kMaxBuffers).Release();
  return 0;
}

i32 RendererDX11::CreateTexture(TextureParams* params) {
  // The bound keeps callers away from the default depth and back-buffer entries at 1024 and 1025.
  ORVO_ASSERT_HANDLE_BELOW(params->handle, params->handle.id, kMaxTextures);
  const u32 id = params->handle.id;
  TextureEntry& e = ORVO_EMPTY_ENTRY(textures, id, kMaxTextures);
  e = {};
  i32 r = 0;
  // The order decides when a record asks for more than one kind: a file image wins over slice
  // views, and both win over a nonzero depth. Each path stores what it makes in the entry at once,
  // so the shared failure branch below can release it.
  if (params->flags & kTextureFlagFileImage)
    r = CreateDdsTexture(*params, e);
  else if (params->flags & kTextureFlagArraySlice)
    r = CreateSliceViews(*params, e);
  else if (params->depth != 0)
    r = CreateVolumeTexture(*params, e);
  else
    r = CreateTexture2D(*params, e);
  if (r) {
    e.Release();  // whatever the failed path had made
    return r;
  }
  e.lifetime = params->lifetime;
  return 0;
}

i32 RendererDX11::CreateDdsTexture(const TextureParams& params, TextureEntry& e) {
  ORVO_ASSERT_MSG(params.bindingFlags & kBindingShaderResource,
                  "bindingFlags & kBindingShaderResource");
  const bool dynamic = IsDynamic(params);
  ID3D11Resource* resource = nullptr;
  // For a file image the record's width is the byte size of the DDS data, not a width in texels.
  if (FAILED(CreateDdsTextureFromMemory(device, static_cast<const u8*>(params.data), params.width,
                                        Usage(dynamic), D3D11_BIND_SHADER_RESOURCE,
                                        CpuAccess(dynamic), &resource, &e.srv)))
    return -1;
  ID3D11Texture2D* tex2d = nullptr;
  const HRESULT hr =
      resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex2d));
  // QueryInterface added a reference for tex2d, so dropping this one leaves a single reference,
  // which the entry takes over.
  resource->Release();
  if (FAILED(hr)) return -1;
  e.tex = tex2d;
  DescribeTexture2D(params, kBindingShaderResource, e);
  return 0;
}

// Views of `arraySize` slices from slice `height` of another array texture (its TextureHandle
// value in `width`); the entry holds its own reference to the source's resource.
i32 RendererDX11::CreateSliceViews(const TextureParams& params, TextureEntry& e) {
  const u32 bindings = params.bindingFlags & kTextureBindings;
  // For example, with height 2 and arraySize 4 the views cover slices 2 to 5 of the texture named
  // here.
  const Handle source = Handle::FromValue(params.width);
  if (!source) return -1;
  const TextureEntry& src = ORVO_ENTRY(textures, source.id, kTextureTableSize);
  // The source must be a real array with at least as many slices as asked for. The default targets
  // have one slice and are turned away here. Whether the start plus the count still fits is left
  // to the device when it creates a view.
  if (!src.tex || src.arraySize == 1 || src.arraySize < params.arraySize) return -1;
  ID3D11Texture2D* tex2d = nullptr;
  if (FAILED(src.tex->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex2d))))
    return -1;
  e.tex = tex2d;
  D3D11_TEXTURE2D_DESC srcDesc;
  tex2d->GetDesc(&srcDesc);
  const DXGI_FORMAT format = Dxgi(params.format);
  // A record without a format takes the source's own. For a typeless depth array, the helpers
  // below then choose the readable or the writable variant.
  const DXGI_FORMAT viewFormat = format == DXGI_FORMAT_UNKNOWN ? srcDesc.Format : format;
  const u32 first = params.height;
  const u32 count = params.arraySize;
  if (bindings & kBindingShaderResource) {
    D3D11_SHADER_RESOURCE_VIEW_DESC sd = SliceRangeView<D3D11_SHADER_RESOURCE_VIEW_DESC>(
        ShaderViewFormat(viewFormat), D3D11_SRV_DIMENSION_TEXTURE2DARRAY, first, count);
    // The helper leaves this at 0; one level, mip 0, is what the other views of the entry cover
    // too.
    sd.Texture2DArray.MipLevels = 1;
    if (FAILED(device->CreateShaderResourceView(tex2d, &sd, &e.srv))) return -1;
  }
  if (bindings & kBindingUnorderedAccess) {
    const auto ud = SliceRangeView<D3D11_UNORDERED_ACCESS_VIEW_DESC>(
        viewFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, first, count);
    if (FAILED(device->CreateUnorderedAccessView(tex2d, &ud, &e.uav))) return -1;
  }
  if (bindings & kBindingRenderTarget) {
    const auto rd = SliceRangeView<D3D11_RENDER_TARGET_VIEW_DESC>(
        viewFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, first, count);
    if (FAILED(device->CreateRenderTargetView(tex2d, &rd, &e.rtv))) return -1;
  }
  if (bindings & kBindingDepthStencil) {
    const auto dd = SliceRangeView<D3D11_DEPTH_STENCIL_VIEW_DESC>(
        DepthViewFormat(viewFormat), D3D11_DSV_DIMENSION_TEXTURE2DARRAY, first, count);
    if (FAILED(device->CreateDepthStencilView(tex2d, &dd, &e.dsv))) return -1;
  }
  // The entry gets the source's width and height, but its slice count comes from the record, since
  // the resource's own description counts the whole array.
  DescribeTexture2D(params, bindings, e);
  return 0;
}

i32 RendererDX11::CreateVolumeTexture(const TextureParams& params, TextureEntry& e) {
  const u32 bindings = params.bindingFlags & kTextureBindings;
  const bool dynamic = IsDynamic(params);
  D3D11_TEXTURE3D_DESC desc = {};
  desc.Width = params.width;
  desc.Height = params.height;
  desc.Depth = params.depth;
  desc.MipLevels = 1;
  desc.Format = Dxgi(params.format);
  desc.Usage = Usage(dynamic);
  // Render-target and depth bits are left out because this path makes no such views.
  desc.BindFlags = bindings & (kBindingShaderResource | kBindingUnorderedAccess);
  desc.CPUAccessFlags = CpuAccess(dynamic);
  const D3D11_SUBRESOURCE_DATA initial = {params.data, params.pitch, params.slicePitch};
  ID3D11Texture3D* tex3d = nullptr;
  if (FAILED(device->CreateTexture3D(&desc, params.data ? &initial : nullptr, &tex3d))) return -1;
  // Stored before the views are made, so that CreateTexture can release it if one of them fails.
  e.tex = tex3d;
  // A null description covers the whole volume in its own format.
  if ((bindings & kBindingShaderResource) &&
      FAILED(device->CreateShaderResourceView(tex3d, nullptr, &e.srv)))
    return -1;
  if ((bindings & kBindingUnorderedAccess) &&
      FAILED(device->CreateUnorderedAccessView(tex3d, nullptr, &e.uav)))
    return -1;
  tex3d->GetDesc(&desc);
  e.width = desc.Width;
  e.height = desc.Height;
  e.depth = desc.Depth;
  e.flags = dynamic ? kTextureFlagDynamic : 0;
  e.format = params.format;
  // One slice, so a volume can never serve as the source of slice views.
  e.arraySize = 1;
  e.bindingFlags = static_cast<u8>(bindings);
  return 0;
}

i32 RendererDX11::CreateTexture2D(const TextureParams& params, TextureEntry& e) {
  const u32 bindings = params.bindingFlags & kTextureBindings;
  const bool dynamic = IsDynamic(params);
  const bool cube = (params.flags & kTextureFlagCubeMap) != 0;
  const bool depthFormat = params.format == kPixelFormatD24UnormS8Uint;
  // A depth texture that shaders also read needs a typeless resource, because the depth view and
  // the shader view each see it through a different format.
  const bool readDepth = depthFormat && (bindings & kBindingShaderResource);
  const u32 arraySize = params.arraySize;
  const DXGI_FORMAT format = Dxgi(params.format);
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = params.width;
  desc.Height = params.height;
  desc.MipLevels = 1;
  // For a cube map Direct3D expects the six faces to be counted here.
  desc.ArraySize = arraySize;
  desc.Format = readDepth ? DXGI_FORMAT_R24G8_TYPELESS : format;
  desc.SampleDesc.Count = 1;
  desc.Usage = Usage(dynamic);
  desc.BindFlags = bindings;
  desc.CPUAccessFlags = CpuAccess(dynamic);
  desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
  const D3D11_SUBRESOURCE_DATA initial = {params.data, params.pitch, 0};
  ID3D11Texture2D* tex2d = nullptr;
  if (FAILED(device->CreateTexture2D(&desc, params.data ? &initial : nullptr, &tex2d))) return -1;
  e.tex = tex2d;
  const DXGI_FORMAT ownFormat = format == DXGI_FORMAT_UNKNOWN ? desc.Format : format;
  if (bindings & kBindingShaderResource) {
    // The view must be spelled out: the default one would take over the depth or typeless format,
    // which a shader cannot read. Other formats get the default view.
    if (depthFormat) {
      D3D11_SHADER_RESOURCE_VIEW_DESC sd = {};
      sd.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
      if (cube) {
        sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        sd.TextureCube.MipLevels = 1;
      } else if (arraySize > 1) {
        sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        sd.Texture2DArray.MipLevels = 1;
        sd.Texture2DArray.ArraySize = arraySize;
      } else {
        sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        sd.Texture2D.MipLevels = 1;
      }
      if (FAILED(device->CreateShaderResourceView(tex2d, &sd, &e.srv))) return -1;
    } else if (FAILED(device->CreateShaderResourceView(tex2d, nullptr, &e.srv))) {
      return -1;
    }
  }
  if ((bindings & kBindingUnorderedAccess) &&
      FAILED(device->CreateUnorderedAccessView(tex2d, nullptr, &e.uav)))
    return -1;
  if (bindings & kBindingRenderTarget) {
    // All six faces form one array view, so a single bind or clear reaches the whole cube.
    if (cube) {
      const auto rd = SliceRangeView<D3D11_RENDER_TARGET_VIEW_DESC>(
          ownFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, 0, 6);
      if (FAILED(device->CreateRenderTargetView(tex2d, &rd, &e.rtv))) return -1;
    } else if (FAILED(device->CreateRenderTargetView(tex2d, nullptr, &e.rtv))) {
      return -1;
    }
  }
  if (bindings & kBindingDepthStencil) {
    D3D11_DEPTH_STENCIL_VIEW_DESC dd = {};
    // A typeless resource gives no format for the depth view, so the depth format is named here.
    dd.Format = readDepth ? DXGI_FORMAT_D24_UNORM_S8_UINT : ownFormat;
    if (cube || arraySize > 1) {
      dd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
      dd.Texture2DArray.FirstArraySlice = 0;
      dd.Texture2DArray.ArraySize = cube ? 6 : arraySize;
    } else {
      dd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    }
    if (FAILED(device->CreateDepthStencilView(tex2d, &dd, &e.dsv))) return -1;
  }
  DescribeTexture2D(params, bindings, e);
  return 0;
}

i32 RendererDX11::UpdateTexture(UpdateTextureParams* params) {
  ORVO_ASSERT_HANDLE_BELOW(params->handle, params->handle.id, kMaxTextures);
  const u32 id = params->handle.id;
  const TextureEntry& e = ORVO_LIVE_ENTRY(textures, id, kMaxTextures);
  const TextureBox& b = params->box;
  // An all-zero box stands for the whole subresource. OR-ing the six sides gives 0 only when each
  // of them is 0.
  const bool updateWhole =
      (b.left | b.top | b.front | b.right | b.bottom | b.back) == 0;
  if (!(e.flags & kTextureFlagDynamic)) {
    const D3D11_BOX box = {b.left, b.top, b.front, b.right, b.bottom, b.back};
    context->UpdateSubresource(e.tex, params->subresource, updateWhole ? nullptr : &box,
                               params->data, params->rowPitch, params->depthPitch);
    return 0;
  }
  // Mapping with discard throws the old contents away, so a dynamic texture has to be replaced as
  // a whole.
  ORVO_ASSERT(updateWhole);
  D3D11_MAPPED_SUBRESOURCE mapped;
  if (FAILED(context->Map(e.tex, params->subresource, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
    return -1;
  // The device chooses the mapped pitch: never write past a mapped row.
  const u32 rowBytes = params->rowPitch < mapped.RowPitch ? params->rowPitch : mapped.RowPitch;
  // Nor past the mapped subresource: a block-compressed image (a dynamic DDS texture) has a
  // quarter of its texel rows.
  u32 rows = e.height;
  // A 2-D entry has depth 0 but still needs one pass through the copy loop.
  const u32 slices = e.depth ? e.depth : 1;
  if (e.depth == 0) {
    D3D11_TEXTURE2D_DESC desc;
    static_cast<ID3D11Texture2D*>(e.tex)->GetDesc(&desc);
    // Subresources run mip by mip within a slice, so the remainder is the mip: 13 with 10 levels
    // is mip 3 of slice 1, and a height of 256 becomes 32 rows.
    const u32 mip = desc.MipLevels ? params->subresource % desc.MipLevels : 0;
    // Small images shift down to 0 before the chain ends, and such a mip still has one row.
    rows = desc.Height >> mip ? desc.Height >> mip : 1;
    if (DdsFormatIsBlockCompressed(desc.Format)) rows = (rows + 3) / 4;
  }
  const u8* srcSlice = static_cast<const u8*>(params->data);
  u8* dstSlice = static_cast<u8*>(mapped.pData);
  // Source and target advance by their own pitches. The rows are copied one at a time because the
  // device may pad its rows differently from the caller's data.
  for (u32 z = 0; z < slices; ++z) {
    const u8* src = srcSlice;
    u8* dst = dstSlice;
    for (u32 y = 0; y < rows; ++y) {
      std::memcpy(dst, src, rowBytes);
      src += params->rowPitch;
      dst += mapped.RowPitch;
    }
    srcSlice += params->depthPitch;
    dstSlice += mapped.DepthPitch;
  }
  context->Unmap(e.tex, params->subresource);
  return 0;
}

// Targets are compared by id alone, so a new texture made under a destroyed id would look as if it
// were already bound and the bind would be skipped.
void RendererDX11::ForgetBoundTargets(u16 id) {
  bool bound = currentDepthRenderTarget.id == id;
  for (const TextureHandle& t : currentRenderTargets) bound = bound || t.id == id;
  if (bound) ForgetAllTargets();
}

// Changes the mirror, not the context: the old targets stay bound until the next SetRenderTargets,
// which then cannot match and binds afresh.
void RendererDX11::ForgetAllTargets() {
  for (TextureHandle& t : currentRenderTargets) t.id = kUnknownTargetId;
  currentDepthRenderTarget.id = kUnknownTargetId;
}

i32 RendererDX11::DestroyTexture(TextureHandle* handle) {
  ORVO_ASSERT_HANDLE_BELOW(*handle, handle->id, kMaxTextures);
  TextureEntry& e = textures[handle->id];
  // Must come before Release, while the entry still says whether anything lived under this id. An
  // empty entry is accepted, and its release does nothing.
  if (e.Live()) ForgetBoundTargets(handle->id);
  e.Release();
  return 0;
}

i32 RendererDX11::CreateSampler(SamplerParams* params) {
  ORVO_ASSERT_HANDLE(params->handle);
  const u32 id = params->handle.id;
  SamplerEntry& e = ORVO_EMPTY_ENTRY(samplers, id, kMaxSamplers);
  D3D11_SAMPLER_DESC desc = {};
  desc.Filter = static_cast<D3D11_FILTER>(SamplerFilterToD3D(params->filter));
  // The address modes are passed through as numbers, so the record has to use Direct3D's values;
  // the filter goes through a mapping instead.
  desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(params->addressU);
  desc.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(params->addressV);
  desc.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(params->addressW);
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = params->maxAnisotropy;
  // Has an effect with comparison filters alone.
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  // Lookups that fall on the border address mode read opaque white.
  desc.BorderColor[0] = desc.BorderColor[1] = desc.BorderColor[2] = desc.BorderColor[3] = 1.0f;
  desc.MinLOD = -FLT_MAX;
  desc.MaxLOD = FLT_MAX;
  // On failure the pointer stays null, so the entry is still empty and the id can be used again.
  if (FAILED(device->CreateSamplerState(&desc, &e.samp))) return -1;
  e.lifetime = params->lifetime;
  return 0;
}

i32 RendererDX11::DestroySampler(SamplerHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  ORVO_LIVE_ENTRY(samplers, id, kMaxSamplers).Release();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Shaders and pipeline states

i32 RendererDX11::CreateShader(ShaderParams* params, ShaderEntry* table, u32 kind) {
  ORVO_ASSERT_HANDLE(params->handle);
  const u32 id = params->handle.id;
  ShaderEntry& e = LookupEntry(table, id, kShaderTableSize, kEntryEmpty, kShaderTableNames[kind],
                               "id", "kShaderTableSize", __FILE__, __LINE__);
  HRESULT hr = E_FAIL;
  // A vertex shader's byte code is copied and kept, because CreatePipelineState needs it later to
  // check input layouts. The global lifetime takes memory from the global allocator and any other
  // from the level allocator. Pixel and compute code is used during the call alone.
  if (kind == kVertexShader) {
    MemoryAllocator& owner = params->lifetime == kResourceLifetimeGlobal
                                 ? allocators[kAllocatorGlobal]
                                 : allocators[kAllocatorLevel];
    void* ptr = owner.Allocate(params->size, 4);
    ORVO_ASSERT(nullptr != ptr);
    std::memcpy(ptr, params->data, params->size);
    ID3D11VertexShader* vs = nullptr;
    hr = device->CreateVertexShader(ptr, params->size, nullptr, &vs);
    e.shader = vs;
    e.byteCode = ptr;
    e.byteCodeSize = params->size;
  } else if (kind == kPixelShader) {
    ID3D11PixelShader* ps = nullptr;
    hr = device->CreatePixelShader(params->data, params->size, nullptr, &ps);
    e.shader = ps;
  } else {
    ID3D11ComputeShader* cs = nullptr;
    hr = device->CreateComputeShader(params->data, params->size, nullptr, &cs);
    e.shader = cs;
  }
  // The device sets no shader on failure, so Release here mainly clears the byte-code fields and
  // makes the entry empty again.
  if (FAILED(hr)) {
    e.Release();
    return -1;
  }
  e.lifetime = params->lifetime;
  return 0;
}

i32 RendererDX11::CreateVertexShader(ShaderParams* params) {
  // The table and the kind must belong together: the kind chooses both the device call and the
  // table name shown in an assertion.
  return CreateShader(params, vertexShaders, kVertexShader);
}
i32 RendererDX11::CreatePixelShader(ShaderParams* params) {
  return CreateShader(params, pixelShaders, kPixelShader);
}
i32 RendererDX11::CreateComputeShader(ShaderParams* params) {
  return CreateShader(params, computeShaders, kComputeShader);
}

i32 RendererDX11::DestroyVertexShader(VertexShaderHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  // Pipeline states hold shader ids, not references, so a state that names this shader finds no
  // object the next time Draw binds it.
  ORVO_LIVE_ENTRY(vertexShaders, id, kMaxVertexShaders).Release();
  return 0;
}

i32 RendererDX11::DestroyPixelShader(PixelShaderHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  ORVO_LIVE_ENTRY(pixelShaders, id, kMaxPixelShaders).Release();
  return 0;
}

i32 RendererDX11::DestroyComputeShader(ComputeShaderHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  ORVO_LIVE_ENTRY(computeShaders, id, kMaxComputeShaders).Release();
  return 0;
}

i32 RendererDX11::CreatePipelineState(PipelineStateParams* params) {
  ORVO_ASSERT_HANDLE(params->handle);
  const u32 id = params->handle.id;
  PipelineStateEntry& e = ORVO_EMPTY_ENTRY(pipelineStates, id, kMaxPipelineStates);
  // The vertex shader is checked before anything is made, so an assertion leaves nothing behind.
  ORVO_ASSERT_MSG(static_cast<bool>(params->vertexShader) &&
                      params->vertexShader.id < kMaxVertexShaders &&
                      nullptr != vertexShaders[params->vertexShader.id].shader,
                  "true == params->vertexShader && nullptr != "
                  "vertexShaders[params->vertexShader.id].shader");
  auto fail = [&e] {
    e.Release();
    return -1;
  };

  D3D11_DEPTH_STENCIL_DESC ds = {};
  ds.DepthEnable = params->depthEnable;
  ds.DepthWriteMask = params->depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  // The record counts comparisons from 0 while Direct3D starts at 1: 0 becomes NEVER and 7 becomes
  // ALWAYS. The stencil operations are passed without a shift and must already be Direct3D's
  // values.
  ds.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(params->depthFunc + 1);
  ds.StencilEnable = params->stencilEnable;
  ds.StencilReadMask = static_cast<UINT8>(params->stencilReadMask);
  ds.StencilWriteMask = static_cast<UINT8>(params->stencilWriteMask);
  ds.FrontFace.StencilFailOp = static_cast<D3D11_STENCIL_OP>(params->frontStencilFailOp);
  ds.FrontFace.StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(params->frontStencilDepthFailOp);
  ds.FrontFace.StencilPassOp = static_cast<D3D11_STENCIL_OP>(params->frontStencilPassOp);
  ds.FrontFace.StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(params->frontStencilFunc + 1);
  ds.BackFace.StencilFailOp = static_cast<D3D11_STENCIL_OP>(params->backStencilFailOp);
  ds.BackFace.StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(params->backStencilDepthFailOp);
  ds.BackFace.StencilPassOp = static_cast<D3D11_STENCIL_OP>(params->backStencilPassOp);
  ds.BackFace.StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(params->backStencilFunc + 1);
  if (FAILED(device->CreateDepthStencilState(&ds, &e.depthStencilState))) return fail();

  D3D11_RASTERIZER_DESC rs = {};
  rs.FillMode = D3D11_FILL_SOLID;
  // Shifted in the same way: 0 is no culling, 1 culls front faces and 2 back faces.
  rs.CullMode = static_cast<D3D11_CULL_MODE>(params->cullMode + 1);
  rs.FrontCounterClockwise = params->frontCounterClockwise;
  rs.DepthClipEnable = TRUE;
  if (FAILED(device->CreateRasterizerState(&rs, &e.rasterizerState))) return fail();

  D3D11_BLEND_DESC bs = {};
  bs.AlphaToCoverageEnable = FALSE;
  bs.IndependentBlendEnable = FALSE;
  // Every target gets valid values that leave blending off. With independent blending off, the
  // device uses target 0, filled in below, for all of them.
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : bs.RenderTarget) {
    rt.BlendEnable = FALSE;
    rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
  D3D11_RENDER_TARGET_BLEND_DESC& rt0 = bs.RenderTarget[0];
  rt0.BlendEnable = params->blendEnable;
  rt0.SrcBlend = static_cast<D3D11_BLEND>(params->srcBlend);
  rt0.DestBlend = static_cast<D3D11_BLEND>(params->destBlend);
  rt0.BlendOp = static_cast<D3D11_BLEND_OP>(params->blendOp);
  rt0.SrcBlendAlpha = static_cast<D3D11_BLEND>(params->srcBlendAlpha);
  rt0.DestBlendAlpha = static_cast<D3D11_BLEND>(params->destBlendAlpha);
  rt0.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(params->blendOpAlpha);
  rt0.RenderTargetWriteMask = static_cast<UINT8>(params->renderTargetWriteMask);
  if (FAILED(device->CreateBlendState(&bs, &e.blendState))) return fail();

  const ShaderEntry& vs = vertexShaders[params->vertexShader.id];
  // Any format other than skinned or overlay gets the mesh layout. The counts must equal the
  // number of elements in the tables above.
  const D3D11_INPUT_ELEMENT_DESC* elements = kMeshLayout;
  u32 count = 4;
  if (params->vertexFormat == kVertexFormatSkinned) {
    elements = kSkinnedLayout;
    count = 6;
  } else if (params->vertexFormat == kVertexFormatOverlay) {
    elements = kOverlayLayout;
    count = 3;
  }
  // The device matches the layout against the shader's input signature, so a vertex format that
  // lacks an input the shader reads makes the creation fail here and not at draw time.
  if (FAILED(device->CreateInputLayout(elements, count, vs.byteCode, vs.byteCodeSize,
                                       &e.inputLayout)))
    return fail();

  // Kept as handles and looked up when Draw binds the state. The pixel shader is not checked here
  // and may be invalid.
  e.vertexShader = params->vertexShader;
  e.pixelShader = params->pixelShader;
  for (u32 i = 0; i < 4; ++i) e.viewport[i] = params->viewport[i];
  e.minDepth = params->minDepth;
  e.maxDepth = params->maxDepth;
  e.lifetime = params->lifetime;
  e.stencilRef = static_cast<u8>(params->stencilRef);
  return 0;
}

i32 RendererDX11::DestroyPipelineState(PipelineStateHandle* handle) {
  ORVO_ASSERT_HANDLE(*handle);
  const u32 id = handle->id;
  ORVO_LIVE_ENTRY(pipelineStates, id, kMaxPipelineStates).Release();
  // A state created again under this id must be bound by the next draw that names it.
  if (currentPipelineState.id == id) currentPipelineState = PipelineStateHandle();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Clears, draws, compute

i32 RendererDX11::ClearRenderTargets(ClearParams* params) {
  ResolveDefaultTargets(params->renderTargets, &params->depthRenderTarget);
  for (u32 i = 0; i < kMaxRenderTargets; ++i) {
    const u32 id = params->renderTargets[i].id;
    // The list ends at the first invalid slot, so targets after a gap are not cleared;
    // SetRenderTargets, in contrast, steps over gaps.
    if (id == kInvalidHandleId) break;
    ORVO_ASSERT(id < kTextureTableSize);
    ORVO_ASSERT(nullptr != textures[id].rtv);
    // Clearing works on the view directly: nothing is bound, and the mirror of current targets
    // stays true.
    context->ClearRenderTargetView(textures[id].rtv, params->clearColor);
  }
  const u32 id = params->depthRenderTarget.id;
  // A record without a depth target is complete at this point.
  if (id == kInvalidHandleId) return 0;
  ORVO_ASSERT(id < kTextureTableSize);
  ORVO_ASSERT(nullptr != textures[id].dsv);
  context->ClearDepthStencilView(textures[id].dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                 params->clearDepth, params->clearStencil);
  return 0;
}

i32 RendererDX11::SetRenderTargets(DrawParams* params) {
  ResolveDefaultTargets(params->renderTargets, &params->depthRenderTarget);
  bool same = params->depthRenderTarget.id == currentDepthRenderTarget.id;
  for (u32 i = 0; i < kMaxRenderTargets && same; ++i)
    same = params->renderTargets[i].id == currentRenderTargets[i].id;
  if (same) return 0;

  // New targets may be read as inputs so far: no stage may hold one as an input any longer.
  drawBindingsKnown = false;
  // Direct3D would otherwise keep the conflicting input and refuse the target. The vertex and
  // pixel slots are emptied here, and clearing drawBindingsKnown makes the next bind fill all of
  // them again. Compute inputs need no such step, as Compute unbinds its own.
  ID3D11ShaderResourceView* none[kMaxTextureSlots] = {};
  context->VSSetShaderResources(0, kMaxTextureSlots, none);
  context->PSSetShaderResources(0, kMaxTextureSlots, none);

  ID3D11RenderTargetView* views[kMaxRenderTargets] = {};
  for (u32 i = 0; i < kMaxRenderTargets; ++i) {
    // Recorded before the checks; the failing branches make up for this by forgetting all targets.
    currentRenderTargets[i] = params->renderTargets[i];
    const u32 id = params->renderTargets[i].id;
    if (id == kInvalidHandleId) continue;
    const TextureEntry& t = ORVO_ENTRY(textures, id, kTextureTableSize);
    // Both are tested because an entry can carry the render-target bit without a view, as a volume
    // texture does.
    if (!t.rtv || !(t.bindingFlags & kBindingRenderTarget)) {
      ForgetAllTargets();  // nothing new was bound
      return -1;
    }
    views[i] = t.rtv;
  }
  currentDepthRenderTarget = params->depthRenderTarget;
  ID3D11DepthStencilView* dsv = nullptr;
  const u32 depthId = params->depthRenderTarget.id;
  if (depthId != kInvalidHandleId) {
    const TextureEntry& t = ORVO_ENTRY(textures, depthId, kTextureTableSize);
    if (!t.dsv || !(t.bindingFlags & kBindingDepthStencil)) {
      ForgetAllTargets();  // nothing new was bound
      return -1;
    }
    dsv = t.dsv;
  }
  // Every slot is passed, so those without a target are set to null and nothing from an earlier
  // draw stays bound.
  context->OMSetRenderTargets(kMaxRenderTargets, views, dsv);
  return 0;
}

i32 RendererDX11::CollectConstantBuffers(const ConstantBufferBinding* slots,
                                         BoundConstantBuffer* out) {
  for (u32 i = 0; i < kMaxConstantBufferSlots; ++i) {
    // An unused slot becomes a null buffer with an empty range, which unbinds whatever was there.
    out[i] = {};
    const BufferHandle h = slots[i].handle;
    if (!h) continue;
    const BufferEntry& buf = ORVO_ENTRY(buffers, h.id, kMaxBuffers);
    ORVO_ASSERT(nullptr != buf.buf);
    if (!(buf.bindingFlags & kBindingConstantBuffer)) return -1;
    out[i].buf = buf.buf;
    out[i].firstConstant = slots[i].firstConstant;
    // 0 asks for the whole buffer, counted in 16-byte constants: 256 bytes give 16, and 65536
    // bytes give 4096.
    if (slots[i].numConstants) {
      out[i].numConstants = slots[i].numConstants;
    } else {
      // Windows refuses a whole call when one range exceeds 4096 constants.
      const u32 whole = buf.size / 16;
      out[i].numConstants = whole < kMaxConstantBufferRange ? whole : kMaxConstantBufferRange;
    }
  }
  return 0;
}

void RendererDX11::SetConstantBuffers(u32 stage, const BoundConstantBuffer* slots, u32 first,
                                      u32 count) {
  ID3D11Buffer* bufs[kMaxConstantBufferSlots];
  UINT firstConstants[kMaxConstantBufferSlots];
  UINT numConstants[kMaxConstantBufferSlots];
  // `slots` is indexed by real slot number while the arrays for the device start at 0: with first
  // 2 and count 3, slots 2 to 4 land in elements 0 to 2.
  for (u32 i = 0; i < count; ++i) {
    bufs[i] = slots[first + i].buf;
    firstConstants[i] = slots[first + i].firstConstant;
    numConstants[i] = slots[first + i].numConstants;
  }
  if (stage == kStageVertex)
    context->VSSetConstantBuffers1(first, count, bufs, firstConstants, numConstants);
  else if (stage == kStagePixel)
    context->PSSetConstantBuffers1(first, count, bufs, firstConstants, numConstants);
  else
    context->CSSetConstantBuffers1(first, count, bufs, firstConstants, numConstants);
}

i32 RendererDX11::CollectShaderResources(const Handle* slots, ID3D11ShaderResourceView** views) {
  for (u32 i = 0; i < kMaxTextureSlots; ++i) {
    views[i] = nullptr;
    const Handle h = slots[i];
    if (!h) continue;
    // The tag chooses the table, since texture 5 and buffer 5 are different objects. A handle with
    // any other tag leaves its slot empty.
    if (h.type == kHandleTypeTexture) {
      const TextureEntry& tex = ORVO_ENTRY(textures, h.id, kTextureTableSize);
      ORVO_ASSERT(nullptr != tex.srv);
      if (!(tex.bindingFlags & kBindingShaderResource)) return -1;
      views[i] = tex.srv;
    } else if (h.type == kHandleTypeBuffer) {
      const BufferEntry& buf = ORVO_ENTRY(buffers, h.id, kMaxBuffers);
      ORVO_ASSERT(nullptr != buf.srv);
      if (!(buf.bindingFlags & kBindingShaderResource)) return -1;
      views[i] = buf.srv;
    }
  }
  return 0;
}

void RendererDX11::CollectSamplers(const SamplerHandle* slots, ID3D11SamplerState** samps) {
  for (u32 i = 0; i < kMaxSamplerSlots; ++i) {
    samps[i] = nullptr;
    const SamplerHandle h = slots[i];
    if (!h) continue;
    const SamplerEntry& samp = ORVO_ENTRY(samplers, h.id, kMaxSamplers);
    // A missing sampler is reported by assertion alone, which is why this collector returns no
    // result, unlike the other two.
    ORVO_ASSERT(nullptr != samp.samp);
    samps[i] = samp.samp;
  }
}

i32 RendererDX11::BindDrawStage(u32 stage, const ConstantBufferBinding* constantBuffers,
                                const Handle* views, const SamplerHandle* samps) {
  // The mirror compares pointers, which holds because the context keeps bound objects alive: no
  // new object can appear at the address of one still bound.
  StageBindings& bound = drawBindings[stage];
  const bool known = drawBindingsKnown;

  BoundConstantBuffer wantBuffers[kMaxConstantBufferSlots];
  // Each kind is collected in full before any of it is recorded or sent. If a handle is refused,
  // the mirror still matches the context and the next draw can go on from it.
  if (const i32 r = CollectConstantBuffers(constantBuffers, wantBuffers)) return r;
  SlotRun run = Rebind(bound.constantBuffers, wantBuffers, kMaxConstantBufferSlots, known);
  // `bound` already holds the new values at this point, because Rebind copied them.
  if (run.count) SetConstantBuffers(stage, bound.constantBuffers, run.first, run.count);

  ID3D11ShaderResourceView* wantViews[kMaxTextureSlots];
  if (const i32 r = CollectShaderResources(views, wantViews)) return r;
  run = Rebind(bound.views, wantViews, kMaxTextureSlots, known);
  if (run.count && stage == kStageVertex)
    context->VSSetShaderResources(run.first, run.count, bound.views + run.first);
  else if (run.count)
    context->PSSetShaderResources(run.first, run.count, bound.views + run.first);

  ID3D11SamplerState* wantSamplers[kMaxSamplerSlots];
  CollectSamplers(samps, wantSamplers);
  run = Rebind(bound.samplers, wantSamplers, kMaxSamplerSlots, known);
  if (run.count && stage == kStageVertex)
    context->VSSetSamplers(run.first, run.count, bound.samplers + run.first);
  else if (run.count)
    context->PSSetSamplers(run.first, run.count, bound.samplers + run.first);
  return 0;
}

i32 RendererDX11::BindDrawResources(DrawParams* params) {
  // Any failure returns before the flag below is set. If the slots were unknown they stay unknown,
  // and the next draw sends them all.
  if (const i32 r = BindDrawStage(kStageVertex, params->vsConstantBuffers, params->vsTextures,
                                  params->vsSamplers))
    return r;
  if (const i32 r = BindDrawStage(kStagePixel, params->psConstantBuffers, params->psTextures,
                                  params->psSamplers))
    return r;
  // Each stage recorded what it set as it went; only now is every slot of both known.
  drawBindingsKnown = true;
  return 0;
}

i32 RendererDX11::BindComputeResources(ComputeParams* params) {
  BoundConstantBuffer constantBuffers[kMaxConstantBufferSlots];
  if (const i32 r = CollectConstantBuffers(params->constantBuffers, constantBuffers)) return r;
  // Compute slots have no mirror, so all of them are sent on every dispatch.
  SetConstantBuffers(kStageCompute, constantBuffers, 0, kMaxConstantBufferSlots);

  ID3D11UnorderedAccessView* uavs[kMaxTextureSlots] = {};
  for (u32 i = 0; i < kMaxTextureSlots; ++i) {
    const Handle h = params->rwTextures[i];
    // Skipped slots keep the null from the initialiser, so whatever was bound there is removed.
    if (!h) continue;
    const bool named = h.type == kHandleTypeTexture || h.type == kHandleTypeBuffer;
    if (named && i >= kBoundUnorderedAccessSlots) return -1;  // the device cannot bind it
    if (h.type == kHandleTypeTexture) {
      const TextureEntry& tex = ORVO_ENTRY(textures, h.id, kTextureTableSize);
      ORVO_ASSERT(nullptr != tex.uav);
      if (!(tex.bindingFlags & kBindingUnorderedAccess)) return -1;
      uavs[i] = tex.uav;
    } else if (h.type == kHandleTypeBuffer) {
      const BufferEntry& buf = ORVO_ENTRY(buffers, h.id, kMaxBuffers);
      ORVO_ASSERT(nullptr != buf.uav);
      if (!(buf.bindingFlags & kBindingUnorderedAccess)) return -1;
      uavs[i] = buf.uav;
    }
  }
  // A resource bound for writing here is taken out of the draw stages' inputs by the device.
  drawBindingsKnown = false;
  // The writable views go in before the inputs. The null argument leaves the hidden counters of
  // append and consume buffers as they are.
  context->CSSetUnorderedAccessViews(0, kBoundUnorderedAccessSlots, uavs, nullptr);

  ID3D11ShaderResourceView* views[kMaxTextureSlots];
  if (const i32 r = CollectShaderResources(params->textures, views)) return r;
  context->CSSetShaderResources(0, kMaxTextureSlots, views);

  ID3D11SamplerState* samps[kMaxSamplerSlots];
  CollectSamplers(params->samplers, samps);
  context->CSSetSamplers(0, kMaxSamplerSlots, samps);
  return 0;
}

i32 RendererDX11::Draw(DrawParams* params) {
  ORVO_ASSERT_HANDLE(params->pipelineState);
  const u32 psoId = params->pipelineState.id;
  ORVO_ASSERT(psoId < kMaxPipelineStates);
  // Draws that share a state skip this whole block. That is sound because DestroyPipelineState and
  // CleanupResources reset the mirror when the state behind the id may change.
  if (psoId != currentPipelineState.id) {
    const PipelineStateEntry& pso = pipelineStates[psoId];
    ORVO_ASSERT(nullptr != pso.depthStencilState);
    context->IASetInputLayout(pso.inputLayout);
    ORVO_ASSERT(pso.vertexShader.id < kMaxVertexShaders);
    context->VSSetShader(static_cast<ID3D11VertexShader*>(vertexShaders[pso.vertexShader.id].shader),
                         nullptr, 0);
    ID3D11PixelShader* ps = nullptr;
    // A state without a pixel shader binds null, which gives a pass that writes depth and stencil
    // but no colour.
    if (pso.pixelShader && pso.pixelShader.id < kMaxPixelShaders)
      ps = static_cast<ID3D11PixelShader*>(pixelShaders[pso.pixelShader.id].shader);
    context->PSSetShader(ps, nullptr, 0);
    context->RSSetState(pso.rasterizerState);
    // The four stored numbers are left, top, width and height, in the order Direct3D expects.
    const D3D11_VIEWPORT vp = {pso.viewport[0], pso.viewport[1], pso.viewport[2],
                               pso.viewport[3], pso.minDepth,    pso.maxDepth};
    context->RSSetViewports(1, &vp);
    context->OMSetDepthStencilState(pso.depthStencilState, pso.stencilRef);
    // A null blend factor counts as 1 in all channels, and the full mask lets every sample
    // through.
    context->OMSetBlendState(pso.blendState, nullptr, 0xffffffff);
    currentPipelineState = params->pipelineState;
  }
  // Targets come before resources: changing targets empties the input slots, so inputs bound
  // earlier would be lost. In this order BindDrawResources sees that the slots are unknown and
  // fills them again.
  if (const i32 r = SetRenderTargets(params)) return r;
  if (const i32 r = BindDrawResources(params)) return r;

  ORVO_ASSERT_HANDLE(params->vertexBuffer);
  const BufferEntry& vb = ORVO_ENTRY(buffers, params->vertexBuffer.id, kMaxBuffers);
  if (!(vb.bindingFlags & kBindingVertexBuffer)) return -1;
  ORVO_ASSERT(nullptr != vb.buf);
  const UINT stride = vb.stride;
  const UINT offset = 0;
  // Sent on every draw, as neither the vertex nor the index buffer is mirrored.
  context->IASetVertexBuffers(0, 1, &vb.buf, &stride, &offset);

  if (!params->indexBuffer) {
    // An instance count of 0 means a plain draw, not a draw of nothing.
    if (params->instanceCount)
      context->DrawInstanced(params->count, params->instanceCount, params->startVertex, 0);
    else
      context->Draw(params->count, params->startVertex);
    return 0;
  }
  const BufferEntry& ib = ORVO_ENTRY(buffers, params->indexBuffer.id, kMaxBuffers);
  if (!(ib.bindingFlags & kBindingIndexBuffer)) return -1;
  ORVO_ASSERT(nullptr != ib.buf);
  // Indices are always read as 16 bits, so one draw reaches at most 65536 different vertices from
  // its base.
  context->IASetIndexBuffer(ib.buf, DXGI_FORMAT_R16_UINT, 0);
  // With indices, startVertex is added to each index: index 3 with startVertex 100 reads vertex
  // 103.
  if (params->instanceCount)
    context->DrawIndexedInstanced(params->count, params->instanceCount, params->startIndex,
                                  static_cast<INT>(params->startVertex), 0);
  else
    context->DrawIndexed(params->count, params->startIndex, static_cast<INT>(params->startVertex));
  return 0;
}

i32 RendererDX11::Compute(ComputeParams* params) {
  const u32 id = params->computeShader.id;
  // An invalid or empty compute shader makes the command fail with -1 before anything is bound,
  // whereas Draw asserts on a missing pipeline state.
  if (id == kInvalidHandleId) return -1;
  ORVO_ASSERT(id < kMaxComputeShaders);
  if (!computeShaders[id].shader) return -1;
  context->CSSetShader(static_cast<ID3D11ComputeShader*>(computeShaders[id].shader), nullptr, 0);
  // The groups are dispatched only when every resource was accepted.
  if (const i32 r = BindComputeResources(params)) return r;
  context->Dispatch(params->threadGroupCountX, params->threadGroupCountY,
                    params->threadGroupCountZ);
  // What this pass wrote can be read by the next one only once it is unbound here.
  ID3D11ShaderResourceView* noViews[kMaxTextureSlots] = {};
  ID3D11UnorderedAccessView* noUavs[kMaxTextureSlots] = {};
  context->CSSetShaderResources(0, kMaxTextureSlots, noViews);
  context->CSSetUnorderedAccessViews(0, kBoundUnorderedAccessSlots, noUavs, nullptr);
  return 0;
}

}  // namespace dx11
}  // namespace orvo
