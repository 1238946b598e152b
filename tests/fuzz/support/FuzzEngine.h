#pragma once

// The engine the fuzz targets feed: started once per process on the fake platform (recording
// renderer, placeholder shaders, the built-in models and font in a temporary asset folder), with
// every input loaded as a level of its own. EndRun puts the engine back as it was before the
// input, and asserts that it is, so a later input meets the same tables and not ones a
// previous input exhausted.

#include <cstddef>

#include "engine/core/Types.h"

namespace orvo {
class Engine;
}

namespace orvo::fuzz {

// The running engine (started on the first call).
Engine& FuzzEngine();

// Writes bytes to this process's input file in the asset folder and returns its path relative
// to the working directory, for loaders that read files themselves.
const char* WriteInputFile(const u8* data, size_t size);

// Submits the frame, unloads the level (registry cleared, level resources freed, level allocator
// reset), resets entity ids, starts the next frame (command buffer empty, per-frame allocator
// reset) and forgets what the recording renderer saw. Asserts that every handle table, the
// level list and the command buffer are back to where start-up left them.
void EndRun();

// Reads every byte of [data, data + size) so that AddressSanitizer checks a range a parser
// claims is inside its input.
void Touch(const void* data, u64 size);

}  // namespace orvo::fuzz
