#include "engine/rendering/RenderingSystem.h"

#include "engine/core/Assert.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"

namespace orvo {

RenderingSystem* RenderingSystem::_instance = nullptr;

RenderingSystem::RenderingSystem() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
  renderer = CreateRenderer();
}

RenderingSystem::~RenderingSystem() { delete renderer; }

i32 RenderingSystem::Init() {
  if (const i32 r = renderer->Init()) return r;
  BeginFrame();
  return 0;
}

i32 RenderingSystem::Shutdown() { return renderer->Release(); }

i32 RenderingSystem::Update() { return 0; }

void RenderingSystem::BeginFrame() {
  if (cmdBuf) return;
  cmdBuf = CommandBuffer::Create();
  ORVO_ASSERT(nullptr != cmdBuf);
}

void RenderingSystem::EndFrame() {
  ++frameCount;
  cmdBuf = nullptr;
}

i32 RenderingSystem::CleanupLevelResources() { return 0; }

}  // namespace orvo
