#pragma once

// The native build's platform: a scripted native context (test clock, quit after N passes) and
// a renderer that records what the engine asks of it. Tests configure them through `fake`.
//
// The recording renderer copies every command it runs (the record as it was at Submit, and the
// bytes that buffer creations and updates point to), and keeps a table of live GPU objects by
// handle, so a creation under a live id or a destruction of a dead one is counted the way the
// real back end would assert on it.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/InputState.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/Renderer.h"

namespace orvo::test {

struct RecordedCommand {
  u32 type = 0;
  std::vector<u8> record;   // the parameter record (the handle itself for a destroy command)
  std::vector<u8> payload;  // the bytes a buffer creation or update points to
  u32 submit = 0;           // which Submit ran it, counting from 1

  template <typename T>
  const T& As() const {
    return *reinterpret_cast<const T*>(record.data());
  }
  // Handle value of a destroy command.
  u32 DestroyedHandle() const { return *reinterpret_cast<const u32*>(record.data()); }
};

struct FakePlatformConfig {
  // Clock: every GetTimeCounter call adds `ticksPerRead` to `counter` after reading it.
  i64 frequency = 10'000'000;
  i64 counter = 0;
  i64 ticksPerRead = 0;
  // ProcessMessages returns false on this call (counting from 1); 0 means never by itself.
  u64 quitOnPass = 0;
  // Called at the start of every ProcessMessages; may change the clock or call Quit.
  std::function<void()> onPass;
  // Copied into the input state by UpdateInput.
  InputState input{};
  i32 initResult = 0;
  i32 rendererInitResult = 0;
  u32 frameBufferWidth = 1280;
  u32 frameBufferHeight = 720;
  // Submit then skips clears, draws and dispatches but still runs every resource command, as the
  // back end does for an occluded window.
  bool occluded = false;

  // What happened.
  u64 passes = 0;
  bool quitRequested = false;
  u32 submits = 0;
  u32 presents = 0;
  u32 cleanups = 0;
  u32 lastCleanupMask = 0;
  bool nativeShutdown = false;
  bool rendererReleased = false;
  std::vector<RecordedCommand> commands;  // every command run, in order
  std::map<u32, u32> liveObjects;         // handle value -> lifetime
  u32 createdOnLive = 0;                  // creations under a handle that was live
  u32 destroyedDead = 0;                  // destructions of a handle that was not
};

extern FakePlatformConfig fake;

// Back to a fresh configuration and no engine singletons, so tests stay independent. Also makes
// the shared test asset folder the working directory.
void ResetFakePlatform();

// The files the rendering system reads at start-up, written into a new temporary folder: the 27
// shader files (placeholder bytes: the recording renderer does not compile them), the four
// built-in models, the BRDF lookup texture and a small TrueType font. Returns the folder's path.
std::string MakeAssetDir();
// A new empty folder under /tmp; every folder made here is removed when the program ends.
std::string MakeTempDir(const char* prefix);
// One asset folder made for the whole test program.
const std::string& SharedAssetDir();
// Makes `dir` the working directory (tests that edit assets use a folder of their own).
void UseAssetDir(const std::string& dir);

// A minimal TrueType font that parses: one empty glyph, ascender 800, descender -200.
std::vector<u8> BuildTestFont();
// A DDS image of width x height RGBA8 texels (DX10 header), every texel `texel`.
std::vector<u8> BuildTestDds(u32 width, u32 height, u32 texel = 0xffffffffu);
void WriteBytes(const std::string& path, const std::vector<u8>& bytes);

}  // namespace orvo::test
