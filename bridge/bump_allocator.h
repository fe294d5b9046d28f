// A bump allocator over 64 KB blocks, for code built on the library that makes many small
// objects and frees them all at once. Requests are not rounded: consecutive requests lie
// end to end. A request that fits costs one comparison and one addition (bumpAllocate_);
// only a request that does not fit goes to BraxBruteAllocSub for a new block.
//
//   block: [ link to the previous block | 65532 bytes handed out front to back ]
//           ^ BraxBrute::blocks           ^ first request        ^ limit = block + 65536
#pragma once

#include "bridge/abi.h"

// A zero-filled BraxBrute is a valid, empty allocator.
struct BraxBrute {
  unsigned char* next;    // next free byte of the current block; null without a block
  unsigned char* limit;   // end of the current block; null without a block
  void* blocks;           // newest block, head of the chain of all blocks; null without one
};
static_assert(sizeof(BraxBrute) == 12);
static_assert(offsetof(BraxBrute, limit) == 4);
static_assert(offsetof(BraxBrute, blocks) == 8);

constexpr HostWord kBumpBlockSize = 65536;
constexpr HostWord kBumpLargestRequest = kBumpBlockSize - sizeof(void*);

extern "C" {
// Obtains a new block and makes it current; 1 on success, 0 (allocator unchanged) when
// memory cannot be had. What was left in the previous block is never handed out.
PLUGIN_EXPORT HostWord BraxBruteNew(BraxBrute* allocator);
// Serves a request from a new block: null when size exceeds 65532 bytes or no block can
// be had, in both cases leaving the allocator unchanged.
PLUGIN_EXPORT void* BraxBruteAllocSub(BraxBrute* allocator, HostWord size);
// Frees every block and leaves the allocator empty and usable.
PLUGIN_EXPORT void BraxBruteDispose(BraxBrute* allocator);
}

// The fast path: serves size bytes from the current block when they fit.
inline void* bumpAllocate_(BraxBrute* allocator, HostWord size) {
  if (allocator->next != nullptr && size <= static_cast<HostWord>(allocator->limit - allocator->next)) {
    void* result = allocator->next;
    allocator->next += size;
    return result;
  }
  return BraxBruteAllocSub(allocator, size);
}
