// The host's records of its objects, found by address: a two-level map from the address's
// page to a leaf of slots for that page (objects made one after the other share pages, so
// a churn or a fill touches few cache lines of it), and the records themselves in chunks
// that are never moved, so
// a record's address stays valid while the object is known (a release holds it across
// hooks and destructors that make and destroy other objects). Records and blocks of
// objects that are forgotten are kept for the next ones, within a bound, so that churning
// objects costs the host no allocation once it runs.
//
// It knows nothing of what an object's bytes mean; object_store.cpp and objects.cpp decide
// when an object is made, destroyed and forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/host.h"

namespace host {

struct ObjectClass;

enum class Life { Alive, Dying, Dead };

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
  uint32_t birthMark = 0;
  void* clientData = nullptr;
  std::function<void(Obj)> onDestroy;
};

class ObjectTable {
 public:
  ObjectTable();
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // The record of the object at address, or null when there is none.
  ObjectState* find(const void* address) const;
  // A fresh record (all fields at their defaults but base) for the object at base, which
  // must not have one.
  ObjectState& add(uint8_t* base);
  // Forgets the object: its record is reset and kept for reuse. The block is the caller's.
  void erase(ObjectState& state);
  size_t size() const { return used_; }
  // Every record, in no particular order. f must not add or erase.
  void forEach(const std::function<void(ObjectState&)>& f) const;
  // Forgets every object at once.
  void clear();

  // A block of `size` bytes (at least kSmallestBlock) for a new object, and the block of a
  // forgotten one given back.
  static constexpr uint32_t kSmallestBlock = 64;
  uint8_t* newBlock(uint32_t size);
  void freeBlock(uint8_t* block, uint32_t size);

 private:
  // The records of one 4096-byte page of addresses, one slot per 64 bytes: blocks do not
  // overlap and are at least kMinimumObjectSize (64) long, so no two start in one slot.
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kSlotBits = 6;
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
  void dropLeaf_(Leaf* leaf);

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
  std::vector<FreeBlocks> freeBlocks_;  // by size; a handful of sizes
  size_t freeBlockBytes_ = 0;
};

}  // namespace host
