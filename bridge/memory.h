// Allocation helpers for code built on the library: a zero-filling allocation, a resize
// that never leaves the caller holding a block that failed to grow, and a fatal exit for
// exhausted memory.
#pragma once

#include "bridge/abi.h"

extern "C" {
// size zero bytes, or null when memory cannot be had.
PLUGIN_EXPORT void* BraxZalloc_(HostWord size);
// The block resized to size, or null; on null the old block has been freed (exactly once,
// also for size 0, which frees the block and returns null).
PLUGIN_EXPORT void* BraxReallocf_(void* block, HostWord size);
// Ends the process at once with status -1.
[[noreturn]] PLUGIN_EXPORT void OutOfRAMCrash();
}
