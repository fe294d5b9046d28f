// The object table (object_table.h).
#include "host/object_table.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>


namespace host {
namespace {

// Maps block addresses to records and recycles records, leaves and heap blocks. An address picks a
// page entry in top_, then a slot in that page's leaf; the slow paths here supply a missing leaf
// or record, or clean up a hook or an emptied leaf. pages_ lists the leaves in use, and each leaf
// knows its own position there, so it can be removed without a search. Blocks are managed apart
// from records: forgetting an object does not free its block, so the caller must keep the base and
// size until it has given the block back.
constexpr size_t kRecordsPerChunk = 4096;
// Empty leaves kept for the next pages, so that a churn does not allocate one per page.
constexpr size_t kSpareLeaves = 16;
// What the table keeps of forgotten objects' blocks for reuse, in all.
constexpr size_t kFreeBlockBytes = 1u << 20;
// What the arena carves blocks from at a time.
constexpr size_t kArenaChunk = LargeChunks::kChunk;
// A whole batch of records is taken from the arena in one piece, so it has to fit a chunk.
static_assert(kRecordsPerChunk * sizeof(ObjectState) <= LargeChunks::kChunk);

}  // namespace

static_assert(sizeof(void*) == 4, "the page map covers a 32-bit address space");

ObjectTable::ObjectTable()
    : top_(static_cast<Leaf**>(std::calloc(size_t{1} << (32 - kPageBits), sizeof(Leaf*)))) {
  if (top_ == nullptr) throw std::bad_alloc();
}

ObjectTable::~ObjectTable() {
  for (Leaf* leaf : pages_) delete leaf;
  for (Leaf* leaf : spareLeaves_) delete leaf;
  std::free(top_);
  for (FreeBlocks& f : freeBlocks_)
    for (uint8_t* b : f.blocks) delete[] b;
  // The arena's blocks and records, free or not, go with arenaChunks_ and recordChunks_.
}

ObjectState& ObjectTable::addSlow_(uint8_t* base) {
  if (freeRecords_.empty()) {
    ObjectState* records;
    if (arena_) {
      // Zeroed memory is records at their defaults.
      static_assert(std::is_trivially_copyable_v<ObjectState> && Life{} == Life::Alive);
      records = static_cast<ObjectState*>(recordChunks_.take(kRecordsPerChunk * sizeof(ObjectState)));
    } else {
      chunks_.push_back(std::make_unique<ObjectState[]>(kRecordsPerChunk));
      records = chunks_.back().get();
    }
    freeRecords_.reserve(freeRecords_.size() + kRecordsPerChunk);
    for (size_t i = kRecordsPerChunk; i > 0; --i) freeRecords_.push_back(&records[i - 1]);
  }
  auto key = reinterpret_cast<uintptr_t>(base);
  Leaf*& leaf = leafOf_(key);
  if (leaf == nullptr) {
    // Room first: memory that cannot be had leaves the table as it was.
    if (pages_.size() == pages_.capacity()) pages_.reserve(pages_.size() * 2 + 16);
    if (spareLeaves_.empty()) {
      leaf = new Leaf();
    } else {
      leaf = spareLeaves_.back();
      spareLeaves_.pop_back();
    }
    leaf->page = static_cast<uint32_t>(key >> kPageBits);
    leaf->position = static_cast<uint32_t>(pages_.size());
    pages_.push_back(leaf);
  }
  return add(base);
}

void ObjectTable::eraseSlow_(ObjectState& state) {
  auto key = reinterpret_cast<uintptr_t>(state.base);
  Leaf* leaf = leafOf_(key);
  leaf->slots[slotOf_(key)] = nullptr;
  if (--leaf->used == 0) dropLeaf_(leaf);
  --used_;
  if (state.hasHook) hooks_.erase(&state);
  reset_(state);
  // Erasing is called from releases inside the plugin's calls and must not throw: a record
  // the free list has no room for is not reused.
  try {
    freeRecords_.push_back(&state);
  } catch (const std::bad_alloc&) {
  }
}

void ObjectTable::setHook(ObjectState& state, std::function<void(Obj)> hook) {
  if (hook) {
    hooks_[&state] = std::move(hook);
    state.hasHook = true;
  } else if (state.hasHook) {
    hooks_.erase(&state);
    state.hasHook = false;
  }
}

std::function<void(Obj)> ObjectTable::takeHook(ObjectState& state) {
  if (!state.hasHook) return nullptr;
  auto it = hooks_.find(&state);
  // The hook leaves the map before it runs, so it runs at most once and may itself cause other
  // hooks to be set or dropped.
  std::function<void(Obj)> hook = std::move(it->second);
  hooks_.erase(it);
  state.hasHook = false;
  return hook;
}

void ObjectTable::dropLeaf_(Leaf* leaf) {
  top_[leaf->page] = nullptr;
  pages_[leaf->position] = pages_.back();
  pages_[leaf->position]->position = leaf->position;
  pages_.pop_back();
  try {
    if (spareLeaves_.size() < kSpareLeaves) {
      spareLeaves_.push_back(leaf);  // all slots empty again
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  delete leaf;
}

uint8_t* ObjectTable::takeFree_(std::vector<FreeBlocks>& lists, uint32_t size) {
  for (FreeBlocks& f : lists)
    if (f.size == size && !f.blocks.empty()) {
      uint8_t* block = f.blocks.back();
      f.blocks.pop_back();
      return block;
    }
  return nullptr;
}

void ObjectTable::keepFree_(std::vector<FreeBlocks>& lists, uint8_t* block, uint32_t size) {
  for (FreeBlocks& f : lists)
    if (f.size == size) return f.blocks.push_back(block);
  lists.push_back({size, {block}});
}

uint8_t* ObjectTable::newHeapBlock_(uint32_t size) {
  if (uint8_t* block = takeFree_(freeBlocks_, size)) {
    freeBlockBytes_ -= size;
    return block;
  }
  return new uint8_t[size];
}

void ObjectTable::newArenaChunk_() {
  // The rest of the previous chunk is given up; it is smaller than the block asked for, so under
  // 1024 bytes.
  arenaNext_ = static_cast<uint8_t*>(arenaChunks_.take(kArenaChunk));
  arenaLeft_ = kArenaChunk;
}

void ObjectTable::freeHeapBlock_(uint8_t* block, uint32_t size) {
  // With 1048520 bytes kept, a block of 56 just reaches the limit and is kept, while one of 64 is
  // deleted.
  if (freeBlockBytes_ + size > kFreeBlockBytes) {
    delete[] block;
    return;
  }
  keepFree_(freeBlocks_, block, size);
  freeBlockBytes_ += size;
}

}  // namespace host
