#include <windows.h>

#include <new>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "game/RenderingTest.h"

namespace {

// Start-up and frame failures return with the device still alive; end those through
// TerminateNow so Wine cannot lose the exit code while tearing the device down.
int Finish(int result) {
  if (result != 0) orvo::TerminateNow(result);
  return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  orvo::InstallCrtErrorHandlers();
  orvo::Engine engine;
  if (const int r = engine.Init()) return Finish(r);
  RenderingTest* game = new RenderingTest();
  if (const int r = engine.AddModule(game)) return Finish(r);
  if (const int r = game->Init()) return Finish(r);
  return Finish(engine.Run());
}
