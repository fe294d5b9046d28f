// The object table (object_table.h).
#include "host/object_table.h"

#include <cstdlib>
#include <new>


namespace host {
namespace {

constexpr size_t kRecordsPerChunk = 4096;
// Empty leaves kept for the next pages, so that a churn does not allocate one per page.
constexpr size_t kSpareLeaves = 16;
// What the table keeps of forgotten objects' blocks for reuse, in all.
constexpr size_t kFreeBlockBytes = 1u << 20;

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
}

ObjectState* ObjectTable::find(const void* address) const {
  auto key = reinterpret_cast<uintptr_t>(address);
  const Leaf* leaf = leafOf_(key);
  if (leaf == nullptr) return nullptr;
  ObjectState* state = leaf->slots[slotOf_(key)];
  return state != nullptr && state->base == address ? state : nullptr;
}

ObjectState& ObjectTable::add(uint8_t* base) {
  if (freeRecords_.empty()) {
    chunks_.push_back(std::make_unique<ObjectState[]>(kRecordsPerChunk));
    for (size_t i = kRecordsPerChunk; i > 0; --i) freeRecords_.push_back(&chunks_.back()[i - 1]);
  }
  auto key = reinterpret_cast<uintptr_t>(base);
  Leaf*& leaf = leafOf_(key);
  if (leaf == nullptr) {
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
  ObjectState* state = freeRecords_.back();
  freeRecords_.pop_back();
  state->base = base;
  leaf->slots[slotOf_(key)] = state;
  ++leaf->used;
  ++used_;
  return *state;
}

void ObjectTable::erase(ObjectState& state) {
  auto key = reinterpret_cast<uintptr_t>(state.base);
  Leaf* leaf = leafOf_(key);
  leaf->slots[slotOf_(key)] = nullptr;
  if (--leaf->used == 0) dropLeaf_(leaf);
  --used_;
  state = ObjectState{};
  freeRecords_.push_back(&state);
}

void ObjectTable::dropLeaf_(Leaf* leaf) {
  top_[leaf->page] = nullptr;
  pages_[leaf->position] = pages_.back();
  pages_[leaf->position]->position = leaf->position;
  pages_.pop_back();
  if (spareLeaves_.size() < kSpareLeaves) {
    spareLeaves_.push_back(leaf);  // all slots empty again
  } else {
    delete leaf;
  }
}

void ObjectTable::forEach(const std::function<void(ObjectState&)>& f) const {
  for (const Leaf* leaf : pages_)
    for (ObjectState* state : leaf->slots)
      if (state != nullptr) f(*state);
}

void ObjectTable::clear() {
  while (!pages_.empty()) {
    Leaf* leaf = pages_.back();
    for (ObjectState*& state : leaf->slots) {
      if (state == nullptr) continue;
      *state = ObjectState{};
      freeRecords_.push_back(state);
      state = nullptr;
    }
    leaf->used = 0;
    dropLeaf_(leaf);
  }
  used_ = 0;
}

uint8_t* ObjectTable::newBlock(uint32_t size) {
  for (FreeBlocks& f : freeBlocks_)
    if (f.size == size && !f.blocks.empty()) {
      uint8_t* block = f.blocks.back();
      f.blocks.pop_back();
      freeBlockBytes_ -= size;
      return block;
    }
  return new uint8_t[size];
}

void ObjectTable::freeBlock(uint8_t* block, uint32_t size) {
  if (freeBlockBytes_ + size > kFreeBlockBytes) {
    delete[] block;
    return;
  }
  for (FreeBlocks& f : freeBlocks_)
    if (f.size == size) {
      f.blocks.push_back(block);
      freeBlockBytes_ += size;
      return;
    }
  freeBlocks_.push_back({size, {block}});
  freeBlockBytes_ += size;
}

}  // namespace host
