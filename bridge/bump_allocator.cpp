// See bump_allocator.h.
#include "bridge/bump_allocator.h"

#include <cstdlib>

// Chains malloc'd blocks newest first through a link in each block's first word, which disposal
// follows to free them.
extern "C" HostWord BraxBruteNew(BraxBrute* allocator) {
  auto* block = static_cast<unsigned char*>(std::malloc(kBumpBlockSize));
  if (block == nullptr) return 0;
  *reinterpret_cast<void**>(block) = allocator->blocks;
  allocator->next = block + sizeof(void*);
  allocator->limit = block + kBumpBlockSize;
  allocator->blocks = block;
  return 1;
}

extern "C" void* BraxBruteAllocSub(BraxBrute* allocator, HostWord size) {
  // Checked before a block is taken, so a refused size does not abandon the current block's
  // remainder. A size of 65532 still fits and leaves next equal to limit.
  if (size > kBumpLargestRequest) return nullptr;
  if (!BraxBruteNew(allocator)) return nullptr;
  void* result = allocator->next;
  allocator->next += size;
  return result;
}

extern "C" void BraxBruteDispose(BraxBrute* allocator) {
  void* block = allocator->blocks;
  while (block != nullptr) {
    // The link lies inside the block, so it must be read before the free.
    void* older = *static_cast<void**>(block);
    std::free(block);
    block = older;
  }
  allocator->next = nullptr;
  allocator->limit = nullptr;
  allocator->blocks = nullptr;
}
