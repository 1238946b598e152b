#pragma once

#include "engine/core/Types.h"

namespace orvo {

class SceneManager;
class PhysicsSystem;

// Returns the engine to the state it had before a level was loaded, for programs that load many
// levels in one process without the engine loop (tests, fuzz targets). In order:
//   1. the scene manager is emptied: its path nodes and resource database (document and caches)
//      are released before anything they point to;
//   2. every component pool is cleared; with a physics module, its pre-update then releases the
//      bodies of the cleared records; then the destroyed records are collected, so the pools are
//      empty;
//   3. the rendering system frees the level's resources, which first runs the frame's pending
//      commands and empties the command buffer;
//   4. the level allocator is reset; the frame ends and the current per-frame allocator is reset
//      under a new, empty command buffer (texture images read during the load are gone).
// Entity ids are never given back (tests use ResetEntityIds). Needs the rendering system;
// `physics` may be null. 0, or the first nonzero result.
i32 ResetLevel(SceneManager& scene, PhysicsSystem* physics);

}  // namespace orvo
