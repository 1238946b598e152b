/*
 * Stands in for the window, clock, input devices and GPU, so that the engine runs in a test
 * process without any of them. The two fake classes hold no data: they read their settings from
 * the global `fake` and write what happened back into it, where tests inspect it. Each submitted
 * command goes through Record, which copies its parameters and keeps the table of live handles up
 * to date. The other half writes start-up assets into temporary folders, with a font and a DDS
 * image built byte by byte. ResetFakePlatform comes before each engine start, since `fake`, the
 * singletons and the working directory outlive a test.
 */
#include "support/FakePlatform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/InputSystem.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/rendering/ShaderFiles.h"
#include "tools/content/BuiltinMeshes.h"

namespace orvo {
namespace test {

// Shared by the test, the native context and the renderer. Assigning a new value also drops the
// old `onPass` callback, along with whatever it captured.
FakePlatformConfig fake;

void ResetFakePlatform() {
  fake = FakePlatformConfig{};
  // The singleton pointers are cleared, not deleted, so an engine that is still running has to be
  // shut down before this point.
  Engine::_instance = nullptr;
  RenderingSystem::_instance = nullptr;
  PhysicsSystem::_instance = nullptr;
  InputSystem::_instance = nullptr;
  NativeContext::_instance = nullptr;
  frameIndex = 0;
  // Unregistered pools and fresh entity ids, as in a new process.
  ComponentRegistry::Shutdown();
  ResetEntityIds();
  // The working directory belongs to the process, so a test that moved to a folder of its own
  // would otherwise leave the next test there. The first call also creates the shared folder.
  UseAssetDir(SharedAssetDir());
}

// Replaces a file that exists already; its folder has to exist.
void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ORVO_ASSERT(f != nullptr);
  // The bytes go out as one item, so the result is 1 or 0. An empty vector skips the call, because
  // fwrite returns 0 for an item of size 0; the file is still created, with no bytes.
  if (!bytes.empty()) ORVO_ASSERT(std::fwrite(bytes.data(), bytes.size(), 1, f) == 1);
  std::fclose(f);
}

namespace {

// Big-endian, as TrueType stores its numbers; bits above the low 16 are dropped. The descender
// -200 arrives as 0xff38 and is stored as ff 38.
void Put16(std::vector<u8>& b, u64 at, u32 v) {
  b[at] = static_cast<u8>(v >> 8);
  b[at + 1] = static_cast<u8>(v);
}
void Put32(std::vector<u8>& b, u64 at, u32 v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xffff);
}
// DDS fields are little-endian, so the lowest byte goes first.
void PutLe32(std::vector<u8>& b, u64 at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

// Collects the tables first and lays them out afterwards, since the offsets depend on how many
// there are. The seven tables give a directory of 12 + 16 * 7 = 124 bytes and a font of 272 bytes.
// Checksums stay zero. The tables are listed in ascending order of tag, the order a TrueType
// directory uses.
std::vector<u8> BuildTestFont() {
  struct Table {
    const char* tag;
    std::vector<u8> bytes;
  };
  std::vector<Table> tables;
  {
    std::vector<u8> cmap(36, 0);
    Put16(cmap, 2, 1);    // one encoding record
    Put16(cmap, 4, 3);    // Microsoft
    Put16(cmap, 6, 1);    // Unicode BMP
    Put32(cmap, 8, 12);   // subtable offset
    Put16(cmap, 12, 4);   // format 4
    Put16(cmap, 14, 24);  // length
    Put16(cmap, 18, 2);   // segCountX2
    Put16(cmap, 20, 2);   // searchRange
    Put16(cmap, 26, 0xffff);  // endCode
    Put16(cmap, 30, 0xffff);  // startCode
    // The only segment is the closing one at 0xffff. Adding 1 wraps modulo 65536 to glyph 0, so no
    // character has a glyph of its own.
    Put16(cmap, 32, 1);       // idDelta
    tables.push_back({"cmap", cmap});
  }
  tables.push_back({"glyf", std::vector<u8>(4, 0)});
  {
    std::vector<u8> head(54, 0);
    Put32(head, 0, 0x00010000);
    Put32(head, 12, 0x5f0f3cf5);
    Put16(head, 18, 1000);  // units per em
    tables.push_back({"head", head});
  }
  {
    std::vector<u8> hhea(36, 0);
    Put32(hhea, 0, 0x00010000);
    Put16(hhea, 4, 800);
    Put16(hhea, 6, static_cast<u16>(-200));
    Put16(hhea, 34, 1);  // horizontal metrics
    tables.push_back({"hhea", hhea});
  }
  {
    std::vector<u8> hmtx(4, 0);
    Put16(hmtx, 0, 500);
    tables.push_back({"hmtx", hmtx});
  }
  // Two 16-bit offsets, both 0, because `head` leaves the offset format at 0. Start and end of
  // glyph 0 are equal, which makes it an empty glyph.
  tables.push_back({"loca", std::vector<u8>(4, 0)});
  {
    std::vector<u8> maxp(6, 0);
    Put32(maxp, 0, 0x00005000);
    Put16(maxp, 4, 1);
    tables.push_back({"maxp", maxp});
  }

  const u32 n = static_cast<u32>(tables.size());
  std::vector<u8> font(12 + 16 * n, 0);
  Put32(font, 0, 0x00010000);
  Put16(font, 4, n);
  for (u32 i = 0; i < n; ++i) {
    const u64 rec = 12 + 16 * i;
    // Taken before the table is appended, so this is where its first byte will land: `cmap` at
    // 124, `glyf` at 160, `head` at 164.
    const u64 offset = font.size();
    std::memcpy(&font[rec], tables[i].tag, 4);
    Put32(font, rec + 8, static_cast<u32>(offset));
    // The length excludes the padding added below: `head` is recorded as 54 bytes although the
    // next table starts 56 bytes after it.
    Put32(font, rec + 12, static_cast<u32>(tables[i].bytes.size()));
    font.insert(font.end(), tables[i].bytes.begin(), tables[i].bytes.end());
    while (font.size() % 4) font.push_back(0);
  }
  return font;
}

std::vector<u8> BuildTestDds(u32 width, u32 height, u32 texel) {
  // Magic, legacy header, DX10 header, then the texels. The 4ull makes the product 64-bit before
  // it can overflow. A 2 x 2 image takes 148 + 16 = 164 bytes.
  std::vector<u8> dds(4 + 124 + 20 + 4ull * width * height, 0);
  PutLe32(dds, 0, 0x20534444);
  PutLe32(dds, 4, 124);
  PutLe32(dds, 8, 0x1007);  // caps, height, width, pixel format
  PutLe32(dds, 12, height);
  PutLe32(dds, 16, width);
  PutLe32(dds, 20, 4 * width);
  PutLe32(dds, 28, 1);
  PutLe32(dds, 76, 32);
  PutLe32(dds, 80, 0x4);  // four-character code
  std::memcpy(&dds[84], "DX10", 4);
  PutLe32(dds, 108, 0x1000);  // texture
  PutLe32(dds, 128, 28);      // R8G8B8A8_UNORM
  PutLe32(dds, 132, 3);       // 2-D
  PutLe32(dds, 140, 1);       // one slice
  // Red is the lowest byte of `texel`: 0xff0000ff is opaque red, stored as ff 00 00 ff.
  for (u64 i = 0; i < u64{width} * height; ++i) PutLe32(dds, 148 + 4 * i, texel);
  return dds;
}

namespace {
// Allocated by the first MakeTempDir and never freed, so the list is still there when the exit
// handler walks it.
std::vector<std::string>* madeDirs = nullptr;
void RemoveMadeDirs() {
  for (const std::string& dir : *madeDirs) {
    // The overload with an error code reports a failure there instead of throwing, so one folder
    // that cannot be removed does not keep the others from being tried.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}
}  // namespace

std::string MakeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on `pattern` is the path of the
  // new folder.
  ORVO_ASSERT(mkdtemp(pattern.data()) != nullptr);
  if (!madeDirs) {
    madeDirs = new std::vector<std::string>();
    // Registered once, together with the list; later folders only join the list.
    std::atexit(&RemoveMadeDirs);
  }
  madeDirs->push_back(pattern);
  return pattern;
}

std::string MakeAssetDir() {
  const std::string dir = MakeTempDir("orvo-test-assets");
  const std::string assets = dir + "/assets";
  // mkdir creates a single level, so parents come before children.
  ORVO_ASSERT(mkdir(assets.c_str(), 0755) == 0);
  ORVO_ASSERT(mkdir((assets + "/textures").c_str(), 0755) == 0);
  ORVO_ASSERT(mkdir((assets + "/textures/test").c_str(), 0755) == 0);
  // Each placeholder holds its own name, so the contents of two shaders with different names
  // differ.
  for (const ShaderFile& file : kShaderFiles) {
    const std::string text = std::string("shader ") + file.name;
    WriteBytes(assets + "/" + file.name + ".shader", std::vector<u8>(text.begin(), text.end()));
  }
  WriteBytes(assets + "/quad.model", content::WriteModel(content::BuildQuad()));
  WriteBytes(assets + "/cube.model", content::WriteModel(content::BuildCube()));
  WriteBytes(assets + "/sphere.model", content::WriteModel(content::BuildSphere(4, 6)));
  WriteBytes(assets + "/cone.model", content::WriteModel(content::BuildCone(6)));
  WriteBytes(assets + "/textures/test/BrdfLUT-Copy.texture", BuildTestDds(2, 2));
  WriteBytes(assets + "/conthrax-sb.ttf", BuildTestFont());
  return dir;
}

// Built on the first call and shared from then on, so a test that edits assets should work in
// another folder.
const std::string& SharedAssetDir() {
  static const std::string dir = MakeAssetDir();
  return dir;
}

void UseAssetDir(const std::string& dir) { ORVO_ASSERT(chdir(dir.c_str()) == 0); }

namespace {

class FakeNativeContext final : public NativeContext {
 public:
  i32 Init() override { return fake.initResult; }
  i32 Shutdown() override {
    fake.nativeShutdown = true;
    return 0;
  }
  bool ProcessMessages() override {
    // Counted before the callback, so `onPass` sees the number of the current pass, starting from
    // 1. The quit flag is read after it, so a Quit made in the callback ends this same pass. With
    // `quitOnPass` = 3, calls 1 and 2 return true and call 3 returns false.
    ++fake.passes;
    if (fake.onPass) fake.onPass();
    if (fake.quitRequested) return false;
    return fake.quitOnPass == 0 || fake.passes < fake.quitOnPass;
  }
  i32 Quit() override {
    fake.quitRequested = true;
    return 0;
  }
  void* GetWindowHandle() override { return nullptr; }
  void GetWindowSize(u32* width, u32* height) override {
    *width = 1280;
    *height = 720;
  }
  bool IsFullScreen() override { return false; }
  i64 GetTimeCounter() override {
    // The first read returns the starting value. At 10,000,000 ticks per second, a step of 200,000
    // puts successive reads 20 ms apart.
    const i64 now = fake.counter;
    fake.counter += fake.ticksPerRead;
    return now;
  }
  i64 GetTimeFrequency() override { return fake.frequency; }
  void UpdateInput(InputState* state) override {
    // Every device field, as the real context fills them (previous bits are the input module's).
    for (int i = 0; i < 8; ++i) state->keys[i] = fake.input.keys[i];
    state->mouseX = fake.input.mouseX;
    state->mouseY = fake.input.mouseY;
    state->padButtons = fake.input.padButtons;
    state->leftStickX = fake.input.leftStickX;
    state->leftStickY = fake.input.leftStickY;
    state->rightStickX = fake.input.rightStickX;
    state->rightStickY = fake.input.rightStickY;
    state->leftTrigger = fake.input.leftTrigger;
    state->rightTrigger = fake.input.rightTrigger;
    state->padConnected = fake.input.padConnected;
  }
};

// Copies only the record itself: a pointer inside it is kept as an address, which is why Record
// saves buffer contents separately in `payload`.
template <typename T>
std::vector<u8> Bytes(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return std::vector<u8>(b, b + sizeof(T));
}

// All object kinds share one table keyed by handle value. If the value is already live, emplace
// keeps the first lifetime and the clash is counted.
void Create(u32 handleValue, u32 lifetime) {
  if (!fake.liveObjects.emplace(handleValue, lifetime).second) ++fake.createdOnLive;
}

void Destroy(u32 handleValue) {
  if (fake.liveObjects.erase(handleValue) == 0) ++fake.destroyedDead;
}

// Submit raises `fake.submits` before calling this, so `submit` counts from 1. `params` has to
// point to the record that belongs to `type`, because the casts below rely on it.
RecordedCommand Record(u32 type, void* params) {
  RecordedCommand c;
  c.type = type;
  c.submit = fake.submits;
  switch (type) {
    case kCommandCreateBuffer: {
      const BufferParams& p = *static_cast<const BufferParams*>(params);
      c.record = Bytes<BufferParams>(params);
      // A buffer may be created without initial contents; `payload` then stays empty.
      if (p.data) {
        const u8* d = static_cast<const u8*>(p.data);
        c.payload.assign(d, d + p.size);
      }
      Create(p.handle.Value(), p.lifetime);
      break;
    }
    case kCommandUpdateBuffer: {
      const UpdateBufferParams& p = *static_cast<const UpdateBufferParams*>(params);
      c.record = Bytes<UpdateBufferParams>(params);
      if (p.data) {
        const u8* d = static_cast<const u8*>(p.data);
        c.payload.assign(d, d + p.size);
      }
      break;
    }
    case kCommandCreateTexture: {
      const TextureParams& p = *static_cast<const TextureParams*>(params);
      c.record = Bytes<TextureParams>(params);
      Create(p.handle.Value(), p.lifetime);
      break;
    }
    case kCommandUpdateTexture: c.record = Bytes<UpdateTextureParams>(params); break;
    case kCommandCreateSampler: {
      const SamplerParams& p = *static_cast<const SamplerParams*>(params);
      c.record = Bytes<SamplerParams>(params);
      Create(p.handle.Value(), p.lifetime);
      break;
    }
    case kCommandCreateVertexShader:
    case kCommandCreatePixelShader:
    case kCommandCreateComputeShader: {
      const ShaderParams& p = *static_cast<const ShaderParams*>(params);
      c.record = Bytes<ShaderParams>(params);
      Create(p.handle.Value(), p.lifetime);
      break;
    }
    case kCommandCreatePipelineState: {
      const PipelineStateParams& p = *static_cast<const PipelineStateParams*>(params);
      c.record = Bytes<PipelineStateParams>(params);
      Create(p.handle.Value(), p.lifetime);
      break;
    }
    case kCommandDestroyBuffer:
    case kCommandDestroyTexture:
    case kCommandDestroySampler:
    case kCommandDestroyVertexShader:
    case kCommandDestroyPixelShader:
    case kCommandDestroyComputeShader:
    case kCommandDestroyPipelineState:
      c.record = Bytes<u32>(params);
      // DestroyedHandle reads from `c.record`, so the record has to be filled first.
      Destroy(c.DestroyedHandle());
      break;
    case kCommandClearRenderTargets: c.record = Bytes<ClearParams>(params); break;
    case kCommandDraw: c.record = Bytes<DrawParams>(params); break;
    case kCommandCompute: c.record = Bytes<ComputeParams>(params); break;
    // Other types still get an entry with type and submit number, but their record is empty, so As
    // must not be used on them.
    default: break;
  }
  return c;
}

class RecordingRenderer final : public Renderer {
 public:
  i32 Init() override { return fake.rendererInitResult; }
  i32 Release() override {
    fake.rendererReleased = true;
    fake.liveObjects.clear();
    return 0;
  }
  i32 Submit(CommandBuffer* cmdBuf) override {
    // A null buffer is refused before anything is counted.
    if (!cmdBuf) return -1;
    ++fake.submits;
    for (u32 i = 0; i < cmdBuf->size; ++i) {
      // Relies on the order of the command values: resource commands come before
      // kCommandClearRenderTargets. Skipped commands leave no entry, though the submit is still
      // counted.
      if (fake.occluded && cmdBuf->types[i] >= kCommandClearRenderTargets) continue;
      fake.commands.push_back(Record(cmdBuf->types[i], cmdBuf->params[i]));
    }
    return 0;
  }
  i32 Present() override {
    ++fake.presents;
    return 0;
  }
  i32 CleanupResources(u32 mask) override {
    ++fake.cleanups;
    fake.lastCleanupMask = mask;
    for (auto it = fake.liveObjects.begin(); it != fake.liveObjects.end();) {
      // Lifetimes are bit masks: mask 2 removes objects with lifetime 2 or 3 and keeps those with
      // lifetime 1. erase returns the next element, so the walk stays valid while entries
      // disappear.
      it = (it->second & mask) ? fake.liveObjects.erase(it) : std::next(it);
    }
    return 0;
  }
  i32 GetFrameBufferSize(u32* width, u32* height) override {
    *width = fake.frameBufferWidth;
    *height = fake.frameBufferHeight;
    return 0;
  }
  f32 GetScalar() override { return 0.0f; }
};

}  // namespace
}  // namespace test

// The engine calls these two factories by name, so linking this code gives it the fakes.
NativeContext* CreateNativeContext() { return new test::FakeNativeContext(); }
Renderer* CreateRenderer() { return new test::RecordingRenderer(); }

}  // namespace orvo
