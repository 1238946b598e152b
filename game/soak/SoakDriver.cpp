#include "game/soak/SoakDriver.h"

#include <windows.h>
#include <psapi.h>

#include <cstring>

#include "engine/core/Engine.h"
#include "engine/ecs/Entity.h"
#include "engine/platform/InputSystem.h"
#include "engine/platform/NativeContext.h"
#include "game/RenderingTest.h"

using namespace orvo;

namespace {

// One bit per key code, 32 to a word: 0x57 (87) is bit 23 of word 2.
void Hold(InputState& s, u32 code) { s.keys[code >> 5] |= 1u << (code & 31); }

struct Memory {
  u64 workingSet, privateBytes;
};

Memory ProcessMemory() {
  // Committed private memory is the page-file usage (Wine leaves the newer PrivateUsage at 0).
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return {counters.WorkingSetSize, counters.PagefileUsage};
}

}  // namespace

// The budget is copied; the game and the report stream are borrowed and must outlive the driver.
SoakDriver::SoakDriver(RenderingTest* g, const SoakBudget& b, std::FILE* r)
    : game(g), budget(b), report(r) {}

i32 SoakDriver::Shutdown() {
  std::fprintf(report, "end frames %llu reloads %llu failed-reloads %llu\n",
               static_cast<unsigned long long>(frame), static_cast<unsigned long long>(reloads),
               static_cast<unsigned long long>(failedReloads));
  std::fflush(report);
  return 0;
}

i32 SoakDriver::Update() {
  NativeContext* context = Engine::_instance->nativeContext;
  if (frame == 0) {
    startCounter = context->GetTimeCounter();
    // Nothing but the game's loads takes entity ids, and the start-up load has run.
    idsPerLoad = entityAllocator.numInUse;
  }
  const f64 seconds = static_cast<f64>(context->GetTimeCounter() - startCounter) /
                      static_cast<f64>(context->GetTimeFrequency());
  const u64 f = frame % budget.cycle;
  const u64 unloadFrame = budget.cycle - SoakBudget::kUnloadedFrames;

  if (f == 0 && frame > 0 && reloading && !game->isLoaded) ++failedReloads;
  // Entity ids are never given back and a failed load spends them too, so the reloads stop when
  // the ids left would not hold one more whole load; the cycles after that play on unreloaded.
  if (f == 0 && reloading && kMaxEntities - entityAllocator.numInUse < idsPerLoad) {
    reloading = false;
    std::fprintf(report,
                 "reloads-end cycle %llu frame %llu seconds %.1f reloads %llu ids %u per-load %u\n",
                 static_cast<unsigned long long>(frame / budget.cycle),
                 static_cast<unsigned long long>(frame), seconds,
                 static_cast<unsigned long long>(reloads), entityAllocator.numInUse, idsPerLoad);
    std::fflush(report);
  }

  // The cycle's record: taken while the level is loaded and settled, before its unload.
  if (f == unloadFrame - 1) {
    const Memory m = ProcessMemory();
    std::fprintf(report, "cycle %llu frame %llu seconds %.1f working-set %llu private %llu loaded %d ids %u\n",
                 static_cast<unsigned long long>(frame / budget.cycle),
                 static_cast<unsigned long long>(frame), seconds,
                 static_cast<unsigned long long>(m.workingSet),
                 static_cast<unsigned long long>(m.privateBytes), game->isLoaded ? 1 : 0,
                 entityAllocator.numInUse);
    std::fflush(report);
  }

  InputState& s = InputSystem::_instance->state;
  std::memset(s.keys, 0, sizeof(s.keys));
  s.mouseX = s.mouseY = 0.0f;
  s.padButtons = 0;
  s.leftStickX = s.leftStickY = s.rightStickX = s.rightStickY = 0.0f;
  s.padConnected = false;
  if (!quitting) {
    if (reloading && f == unloadFrame) Hold(s, kKeyUnload);
    if (reloading && f == budget.cycle - 1) {
      Hold(s, kKeyReload);
      ++reloads;
    }
    if (f < 20) Hold(s, kKeyForward);
    if (f >= 10 && f < 20) Hold(s, kKeyRight);
    if (f >= 25 && f < 35) {
      s.padConnected = true;
      s.leftStickX = -0.6f;
      s.leftStickY = -0.8f;
      s.rightStickX = 0.4f;
    }
    s.mouseX = (f % 20 < 10) ? 4.0f : -4.0f;
    s.mouseY = (f % 30 < 15) ? 1.0f : -1.0f;
  }
  ++frame;

  // Whole cycles only: the budget is checked where a cycle ends, after its reload.
  if (!quitting && f == 0 && frame > 1 && (frame - 1 >= budget.frames || seconds >= budget.seconds)) {
    quitting = true;
    context->Quit();
  }
  return 0;
}
