// The game with the soak driver in front of it: the real program played by a script for a frame
// or time budget (ORVO_SOAK_FRAMES, ORVO_SOAK_SECONDS) with a reload every ORVO_SOAK_CYCLE frames,
// writing one line per cycle to standard output. Exit code as the game's.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "game/RenderingTest.h"
#include "game/soak/SoakDriver.h"

namespace {

int Finish(int result) {
  std::fflush(stdout);
  if (result != 0) orvo::TerminateNow(result);
  return result;
}

double EnvNumber(const char* name, double fallback) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::atof(value) : fallback;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  orvo::InstallCrtErrorHandlers();
  SoakBudget budget;
  budget.frames = static_cast<orvo::u64>(EnvNumber("ORVO_SOAK_FRAMES", 1000));
  budget.seconds = EnvNumber("ORVO_SOAK_SECONDS", 1200);
  budget.cycle = static_cast<orvo::u64>(EnvNumber("ORVO_SOAK_CYCLE", 50));
  if (budget.cycle < SoakBudget::kMinCycle) {
    std::fprintf(stderr, "ORVO_SOAK_CYCLE must be at least %llu frames\n",
                 static_cast<unsigned long long>(SoakBudget::kMinCycle));
    return Finish(-1);
  }
  orvo::Engine engine;
  if (const int r = engine.Init()) return Finish(r);
  RenderingTest* game = new RenderingTest();
  if (const int r = engine.AddModule(new SoakDriver(game, budget, stdout))) return Finish(r);
  if (const int r = engine.AddModule(game)) return Finish(r);
  if (const int r = game->Init()) return Finish(r);
  return Finish(engine.Run());
}
