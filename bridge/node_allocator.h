// The node allocator of the object stores: the std::map of the three map classes and the
// std::set of SetOfObjects take their tree nodes from here instead of from malloc one by
// one. Both families use it, so it lives in the bridge; each node size has a pool of its
// own, and the stores name NodeAllocator in their container types and say, around each
// insertion, how many nodes the container already holds (Filling).
//
// Workload: a store is filled far more often than it is emptied pair by pair, many stores
// hold a million pairs, and many hold one. A node from malloc costs the node plus malloc's
// header and alignment (a 24-byte map node takes 32 bytes); a node carved from a large
// block costs its own size. So:
//   - A container's first nodes (as many as the pool's first block would hold) are loose
//     ones from malloc, exactly as the standard allocator would make them: a small
//     container costs what it always did, a program with only small containers holds no
//     block, and every insertion into a small container asks malloc, which can refuse,
//     whatever other containers live.
//   - A container past that many nodes takes them from blocks, 2 KB for a pool's first and
//     doubling up to 64 KB; a node given back goes on the pool's free list for the next.
//   - When the last node that lives in a block goes, every block goes back to malloc at
//     once. A pool's blocks therefore stay while any of its pooled nodes lives, and a
//     program whose stores are all disposed (or emptied) holds no block.
// Every request goes through malloc, so a refused request surfaces as std::bad_alloc from
// allocate(), before the container has changed: std::map and std::set link a node only
// after they have it.
//
// Telling a loose node from a pooled one when it is given back: a loose node is malloc'd
// one word longer than the node and carries kLooseMark in that word. The word after a
// pooled node is the first word of the next slot of its block (or the block's last word),
// which is always one of: the colour word of a live tree node (0 or 1 in libstdc++'s
// node layout, pinned below), 0 written into a free or not yet carved slot, or the block's
// closing 0. None of these is kLooseMark. A loose node costs nothing more for that word:
// malloc rounds a 24-byte request up to the same 28 usable bytes as a 28-byte one.
//
// One thread: the host calls the library on one thread only, so the pools take no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace nodes {

// A pooled node's neighbour word is never this; a loose node's extra word always is.
// Odd and above 1, so it is neither a colour (0, 1) nor an aligned pointer, which is what
// a node of a standard library with another layout might have first.
constexpr uint32_t kLooseMark = 0x4c6f6f73;

#ifdef __GLIBCXX__
// libstdc++'s tree nodes begin with their colour, a 4-byte enum that holds 0 or 1.
static_assert(offsetof(std::_Rb_tree_node_base, _M_color) == 0);
static_assert(sizeof(std::_Rb_tree_color) == 4);
static_assert(std::_S_red == 0 && std::_S_black == 1);
#endif

// A block, as malloc hands it out:
//
//   [ next block | slot 0 | slot 1 | ... | slot capacity-1 | 0 ]
//     4 bytes      slotSize bytes each                       closing word
//
// Slots are carved front to back. Before a slot is handed out, the first word of the one
// after it (or the closing word) is set to 0, so the slot's neighbour word is never
// kLooseMark. A free slot holds 0 in its first word and the next free slot in its second.
struct BlockHeader {
  BlockHeader* next;
};
static_assert(sizeof(BlockHeader) == 4);

// The state of one pool, for nodes of slotSize bytes. Zero but for its two constants
// while no node of it lives in a block.
struct NodePool {
  uint32_t slotSize;
  uint32_t looseLimit;                 // a container holding fewer nodes gets a loose one
  uint32_t pooledNodes = 0;            // live nodes in blocks; at 0 the blocks go back
  unsigned char* freeSlots = nullptr;  // a free slot, linking the next in its second word
  unsigned char* carve = nullptr;      // the next uncarved slot of the newest block
  unsigned char* carveEnd = nullptr;   // the end of the newest block's slots
  BlockHeader* blocks = nullptr;       // newest first
  uint32_t nextBlockBytes = 0;         // what the next block asks malloc for; 0: the first
};

// Block sizes: a block asks malloc for 4 bytes less than a power of two, so that with
// malloc's one-word header on this 32-bit target it fills the power of two exactly.
constexpr uint32_t kFirstBlockBytes = 2048;
constexpr uint32_t kLargestBlockBytes = 65536;
constexpr uint32_t kMallocHeaderBytes = 4;

constexpr uint32_t blockCapacity_(uint32_t blockBytes, uint32_t slotSize) {
  return (blockBytes - kMallocHeaderBytes - sizeof(BlockHeader) - sizeof(uint32_t)) / slotSize;
}

// A container holding fewer nodes than a pool's first block would hold gets loose ones.
constexpr uint32_t looseNodeLimit_(uint32_t slotSize) { return blockCapacity_(kFirstBlockBytes, slotSize); }

// How many nodes the container now being inserted into holds, as its store said with a
// Filling; 0 while no store has said, so a node for a container that does not say is
// loose, as from the standard allocator.
constinit inline uint32_t fillingNodes_ = 0;

// Said by a store for the length of one insertion: the container holds nodesHeld nodes.
// Insertions run no host code, so scopes nest only as plainly as the calls do.
class Filling {
 public:
  explicit Filling(std::size_t nodesHeld) noexcept : outer_(fillingNodes_) {
    fillingNodes_ = static_cast<uint32_t>(nodesHeld);
  }
  ~Filling() { fillingNodes_ = outer_; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;

 private:
  uint32_t outer_;
};

inline uint32_t wordAt_(const unsigned char* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline void setWordAt_(unsigned char* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }
inline unsigned char* slotAt_(const unsigned char* at) {
  unsigned char* slot;
  std::memcpy(&slot, at, sizeof slot);
  return slot;
}

// The slow paths, out of line: a loose node, a slot of a new block, and giving the blocks
// back. Each throws std::bad_alloc (pool unchanged) when malloc refuses.
void* takeLoose_(NodePool& pool);
void* takeFromNewBlock_(NodePool& pool);
void releaseBlocks_(NodePool& pool) noexcept;

// A node of pool.slotSize bytes; throws std::bad_alloc, leaving the pool unchanged.
inline void* takeNode_(NodePool& pool) {
  if (fillingNodes_ < pool.looseLimit) return takeLoose_(pool);
  unsigned char* slot = pool.freeSlots;
  if (slot != nullptr) {
    pool.freeSlots = slotAt_(slot + sizeof(uint32_t));
  } else if (pool.carve != pool.carveEnd) {
    slot = pool.carve;
    pool.carve += pool.slotSize;
    setWordAt_(pool.carve, 0);  // the next slot, or the closing word
  } else {
    return takeFromNewBlock_(pool);
  }
  ++pool.pooledNodes;
  return slot;
}

// Gives back a node that takeNode_() handed out.
inline void giveNode_(NodePool& pool, void* node) noexcept {
  auto* slot = static_cast<unsigned char*>(node);
  if (wordAt_(slot + pool.slotSize) == kLooseMark) {
    std::free(slot);
    return;
  }
  setWordAt_(slot, 0);
  std::memcpy(slot + sizeof(uint32_t), &pool.freeSlots, sizeof pool.freeSlots);
  pool.freeSlots = slot;
  if (--pool.pooledNodes == 0) releaseBlocks_(pool);
}

// The pool of nodes of one size, shared by every store whose nodes have that size.
template <std::size_t SlotSize>
constinit inline NodePool nodePool{.slotSize = SlotSize, .looseLimit = looseNodeLimit_(SlotSize)};

// The allocator the stores' containers name. Nodes (one object at a time, which is all a
// std::map or std::set asks for) come from the pool of their size; anything else from the
// standard allocator. Stateless, so every instance can free what any other allocated.
template <class T>
struct NodeAllocator {
  using value_type = T;

  NodeAllocator() noexcept = default;
  template <class U> NodeAllocator(const NodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= alignof(uint32_t), "slots are 4-byte aligned");
    static_assert(sizeof(T) >= 2 * sizeof(uint32_t) && sizeof(T) % alignof(uint32_t) == 0,
                  "a free slot holds a zero word and a link");
    if (n == 1) return static_cast<T*>(takeNode_(nodePool<sizeof(T)>));
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1)
      giveNode_(nodePool<sizeof(T)>, p);
    else
      std::allocator<T>{}.deallocate(p, n);
  }

  template <class U> bool operator==(const NodeAllocator<U>&) const noexcept { return true; }
};

}  // namespace nodes
