// The host's records of its objects, found by address: a two-level map from the address's
// page to a leaf of slots for that page (objects made one after the other share pages, so
// a churn or a fill touches few cache lines of it), and the records themselves in chunks
// that are never moved, so a record's address stays valid while the object is known (a
// release holds it across hooks and destructors that make and destroy other objects).
// Records and blocks of objects that are forgotten are kept for the next ones, so that
// churning objects costs the host no allocation once it runs: blocks from the allocator
// within a bound, and, for a tool, blocks carved from an arena of large chunks (no
// allocator call and no allocator words per object) without one. A block is only ever
// forgotten once its object has left the quarantine, so reuse never hides a use of a
// destroyed object that the quarantine would catch.
//
// It knows nothing of what an object's bytes mean; object_store.cpp and objects.cpp decide
// when an object is made, destroyed and forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "host/large_chunks.h"

namespace host {

struct ObjectClass;

enum class Life : uint8_t { Alive, Dying, Dead };

// The host's record of one object (object_store.h draws the block it describes).
struct ObjectState {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  ObjectClass* cls = nullptr;
  uint32_t serial = 0;
  uint32_t dataOffset = 0;            // 16 for the host's classes, which have no data
  uint32_t dataSize = 0;
  Life life = Life::Alive;
  bool reported = false;              // a broken guard or poison is reported once
  bool arenaBlock = false;            // the block is carved from the table's arena
  bool hasHook = false;               // the table holds an onDestroy hook for it
  uint32_t birthMark = 0;
  void* clientData = nullptr;
};
// A million live objects carry a million records: the few with a hook of their own keep it
// beside the table.
static_assert(sizeof(ObjectState) <= 36);

// Every field back to its default, one store each: assigning ObjectState{} compiles, for
// the 32-bit target, to a `rep stos` whose start-up costs more than all nine stores.
inline void reset_(ObjectState& s) {
  s.base = nullptr;
  s.size = 0;
  s.cls = nullptr;
  s.serial = 0;
  s.dataOffset = 0;
  s.dataSize = 0;
  s.life = Life::Alive;
  s.reported = false;
  s.arenaBlock = false;
  s.hasHook = false;
  s.birthMark = 0;
  s.clientData = nullptr;
}

class ObjectTable {
 public:
  ObjectTable();
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // The record of the object at address, or null when there is none. Inline: every
  // crossing asks it several times.
  ObjectState* find(const void* address) const {
    auto key = reinterpret_cast<uintptr_t>(address);
    const Leaf* leaf = leafOf_(key);
    if (leaf == nullptr) return nullptr;
    ObjectState* state = leaf->slots[slotOf_(key)];
    return state != nullptr && state->base == address ? state : nullptr;
  }
  // A fresh record (all fields at their defaults but base) for the object at base, which
  // must not have one. Inline where a record is free and the page has a leaf already, as
  // for nearly every object a program makes; the rest out of line.
  ObjectState& add(uint8_t* base) {
    auto key = reinterpret_cast<uintptr_t>(base);
    Leaf* leaf = leafOf_(key);
    if (leaf == nullptr || freeRecords_.empty()) return addSlow_(base);
    ObjectState* state = freeRecords_.back();
    freeRecords_.pop_back();
    state->base = base;
    leaf->slots[slotOf_(key)] = state;
    ++leaf->used;
    ++used_;
    return *state;
  }
  // Forgets the object: its record is reset and kept for reuse. The block is the caller's.
  // Inline but for a hook to drop or a leaf left empty.
  void erase(ObjectState& state) {
    auto key = reinterpret_cast<uintptr_t>(state.base);
    Leaf* leaf = leafOf_(key);
    if (state.hasHook || leaf->used == 1) return eraseSlow_(state);
    leaf->slots[slotOf_(key)] = nullptr;
    --leaf->used;
    --used_;
    reset_(state);
    freeRecords_.push_back(&state);
  }
  // The object's own onDestroy hook: set (null removes it), and taken away to be run.
  void setHook(ObjectState& state, std::function<void(Obj)> hook);
  std::function<void(Obj)> takeHook(ObjectState& state);
  size_t size() const { return used_; }
  // Every record, in no particular order. f must not add or erase. A template, so that the
  // check of every object at the end calls no std::function per object.
  template <class F>
  void forEach(F&& f) const {
    for (const Leaf* leaf : pages_)
      for (ObjectState* state : leaf->slots)
        if (state != nullptr) f(*state);
  }
  // Drops every object's own hook, as the table goes: its records are not used again.
  void dropHooks() { hooks_.clear(); }

  // A block of `size` bytes (at least kSmallestBlock) for a new object, and the block of a
  // forgotten one given back, now or for reuse. arena: whether the block was carved from
  // the arena (newBlock says so), which only the table can free.
  static constexpr uint32_t kSmallestBlock = 32;
  // Both inline for a block of the arena that is free or fits its newest chunk.
  uint8_t* newBlock(uint32_t size, bool& arena) {
    arena = arena_ && size <= kLargestArenaBlock && size % kArenaStep == 0;
    if (!arena) return newHeapBlock_(size);
    if (uint8_t*& free = freeArenaBlocks_[size / kArenaStep]; free != nullptr) {
      uint8_t* block = free;
      __builtin_memcpy(&free, block, sizeof free);  // the next free block of the size
      return block;
    }
    if (arenaLeft_ < size) newArenaChunk_();
    uint8_t* block = arenaNext_;
    arenaNext_ += size;
    arenaLeft_ -= size;
    return block;
  }
  void freeBlock(uint8_t* block, uint32_t size, bool arena) {
    if (!arena) return freeHeapBlock_(block, size);
    // The block is out of quarantine and nobody's: its first word links it to the next.
    uint8_t*& free = freeArenaBlocks_[size / kArenaStep];
    __builtin_memcpy(block, &free, sizeof free);
    free = block;
  }
  // From now on blocks are carved from large chunks and reused without bound (a tool's
  // choice: its quarantine budget bounds the dead ones), rather than each taken from the
  // allocator, and new records come from large chunks too. Blocks made before stay the
  // allocator's. The chunks go with the table.
  void useArena() { arena_ = true; }

 private:
  // The records of one 4096-byte page of addresses, one slot per 32 bytes: blocks do not
  // overlap and are at least kSmallestBlock long, so no two start in one slot.
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kSlotBits = 5;
  static_assert(kSmallestBlock >= 1u << kSlotBits);
  static constexpr uint32_t kSlotsPerPage = 1u << (kPageBits - kSlotBits);
  struct Leaf {
    ObjectState* slots[kSlotsPerPage];
    uint32_t used;
    uint32_t position;  // in pages_
    uint32_t page;
  };
  Leaf*& leafOf_(uintptr_t address) const { return top_[address >> kPageBits]; }
  static uint32_t slotOf_(uintptr_t address) {
    return static_cast<uint32_t>((address & ((1u << kPageBits) - 1)) >> kSlotBits);
  }
  ObjectState& addSlow_(uint8_t* base);
  void eraseSlow_(ObjectState& state);
  void dropLeaf_(Leaf* leaf);
  uint8_t* newHeapBlock_(uint32_t size);
  void freeHeapBlock_(uint8_t* block, uint32_t size);
  void newArenaChunk_();

  // Every page of the 32-bit address space: calloc'd, so only the pages of the table that
  // are touched take memory.
  Leaf** top_;
  std::vector<Leaf*> pages_;  // the leaves in use, for forEach
  std::vector<Leaf*> spareLeaves_;
  size_t used_ = 0;
  std::vector<std::unique_ptr<ObjectState[]>> chunks_;
  std::vector<ObjectState*> freeRecords_;
  struct FreeBlocks {
    uint32_t size;
    std::vector<uint8_t*> blocks;
  };
  static uint8_t* takeFree_(std::vector<FreeBlocks>& lists, uint32_t size);
  static void keepFree_(std::vector<FreeBlocks>& lists, uint8_t* block, uint32_t size);
  std::vector<FreeBlocks> freeBlocks_;  // by size; a handful of sizes
  size_t freeBlockBytes_ = 0;
  std::unordered_map<const ObjectState*, std::function<void(Obj)>> hooks_;
  bool arena_ = false;
  // With the arena, the arena's blocks and the records made from then on (zeroed, so at
  // their defaults) come from large chunks that go with the table.
  LargeChunks arenaChunks_;
  LargeChunks recordChunks_;
  uint8_t* arenaNext_ = nullptr;        // the unused rest of the newest chunk
  size_t arenaLeft_ = 0;
  // The arena's free blocks, kept without bound: a list for each size (a multiple of
  // kArenaStep, as make() rounds them), linked through each block's first word.
  static constexpr uint32_t kArenaStep = 8;
  static constexpr uint32_t kLargestArenaBlock = 1024;
  uint8_t* freeArenaBlocks_[kLargestArenaBlock / kArenaStep + 1] = {};
};

}  // namespace host
