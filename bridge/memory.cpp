// See memory.h.
#include "bridge/memory.h"

#include <cstdlib>
#include <cstring>

extern "C" void* BraxZalloc_(HostWord size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

extern "C" void* BraxReallocf_(void* block, HostWord size) {
  // realloc(block, 0) may free the block and return null, or return a block of its own;
  // either way the caller asked for nothing, so free here and answer null.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* resized = std::realloc(block, size);
  if (resized == nullptr) std::free(block);
  return resized;
}

extern "C" void OutOfRAMCrash() { std::exit(-1); }
