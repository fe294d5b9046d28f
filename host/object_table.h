// The host's records of its objects, found by address: a flat table of (address, record)
// slots with linear probing, and the records themselves in chunks that are never moved, so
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

  // A block of `size` bytes for a new object, and the block of a forgotten one given back.
  uint8_t* newBlock(uint32_t size);
  void freeBlock(uint8_t* block, uint32_t size);

 private:
  struct Slot {
    uintptr_t address;  // 0: empty
    ObjectState* state;
  };
  size_t home_(uintptr_t address) const;
  void grow_();

  std::vector<Slot> slots_;  // a power of two, at most half full
  uint32_t shift_;           // 32 - log2(slots_.size())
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
