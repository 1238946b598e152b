#include "engine/core/Engine.h"

namespace orvo {

// Kept apart from the engine object so that modules reading the clock (physics, animation) link
// without the engine loop and the platform it needs.
f32 deltaTime = 0.0f;
f32 totalTime = 0.0f;
f32 fixedTime = 0.0f;
f32 fixedDeltaTime = kDefaultFixedDeltaTime;
u32 frameIndex = 0;

}  // namespace orvo
