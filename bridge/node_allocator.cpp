// The node allocator's slow paths: loose nodes, new blocks, and giving every block back.
// See node_allocator.h for the pools and their fast paths.
#include "bridge/node_allocator.h"

#include <algorithm>

namespace nodes {

void* takeLoose_(NodePool& pool) {
  auto* node = static_cast<unsigned char*>(std::malloc(pool.slotSize + sizeof(uint32_t)));
  if (node == nullptr) throw std::bad_alloc();
  setWordAt_(node + pool.slotSize, kLooseMark);
  return node;
}

// Only called when the newest block is used up (or there is none) and no slot is free.
void* takeFromNewBlock_(NodePool& pool) {
  uint32_t bytes = pool.nextBlockBytes != 0 ? pool.nextBlockBytes : kFirstBlockBytes;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes - kMallocHeaderBytes));
  if (block == nullptr) throw std::bad_alloc();
  auto* header = reinterpret_cast<BlockHeader*>(block);
  header->next = pool.blocks;
  pool.blocks = header;
  pool.nextBlockBytes = std::min(bytes * 2, kLargestBlockBytes);
  unsigned char* first = block + sizeof(BlockHeader);
  pool.carve = first + pool.slotSize;
  pool.carveEnd = first + blockCapacity_(bytes, pool.slotSize) * pool.slotSize;
  setWordAt_(pool.carve, 0);
  ++pool.pooledNodes;
  return first;
}

// No pooled node lives: every slot of every block is free, so the blocks go and the pool
// starts again from a first block.
void releaseBlocks_(NodePool& pool) noexcept {
  for (BlockHeader* block = pool.blocks; block != nullptr;) {
    BlockHeader* next = block->next;
    std::free(block);
    block = next;
  }
  pool.freeSlots = nullptr;
  pool.carve = pool.carveEnd = nullptr;
  pool.blocks = nullptr;
  pool.nextBlockBytes = 0;
}

}  // namespace nodes
