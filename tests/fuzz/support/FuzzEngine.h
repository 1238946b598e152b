#pragma once

// The engine the fuzz targets feed: started once per process on the fake platform (recording
// renderer, placeholder shaders, the built-in models and font in a temporary asset folder that
// also links every file the fuzz tree generated), with every input loaded as a level of its own. EndRun puts the engine back as it was before the
// input, and asserts that it is, so a later input meets the same tables and not ones a
// previous input exhausted.

#include <cstddef>

#include "engine/core/Types.h"

namespace orvo {
class Engine;
class ResourceManager;
class SceneManager;
}

namespace orvo::fuzz {

// The running engine (started on the first call).
Engine& FuzzEngine();

// For LLVMFuzzerInitialize: makes libFuzzer's relative paths (inputs, corpus folders, -dict,
// -artifact_prefix and -exact_artifact_path) absolute, then starts the engine, whose fake
// platform makes a temporary folder the working directory before libFuzzer reads them.
void StartFuzzEngine(int* argc, char*** argv);

// Writes bytes to this process's input file in the asset folder and returns its path relative
// to the working directory, for loaders that read files themselves.
const char* WriteInputFile(const u8* data, size_t size);

// Gives `scene` the level's material database, indexed once per process from the generated
// "assets/res.json" with the small level's materials added (or from the small level's file
// alone while the content has none). EndRun
// takes it back with its caches emptied, as indexing it for every run would cost more than the
// run.
void LendLevelResources(SceneManager& scene);

// Resets the level as the engine does between levels (the scene manager emptied, registry
// cleared, physics bodies released, pending commands run, level resources freed, level allocator
// reset, a new empty command buffer in a reset per-frame allocator), resets entity ids and
// forgets what the recording renderer saw. Asserts that every handle table, the physics world,
// the allocators and the command buffer are back to where start-up left them.
void EndRun(SceneManager* scene = nullptr);

// Reads every byte of [data, data + size) so that AddressSanitizer checks a range a parser
// claims is inside its input.
void Touch(const void* data, u64 size);

}  // namespace orvo::fuzz
