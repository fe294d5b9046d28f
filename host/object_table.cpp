// The object table: open addressing with linear probing and backward-shift deletion (no
// tombstones, so a long churn never degrades the probes), Fibonacci hashing of the address.
#include "host/object_table.h"


namespace host {
namespace {

constexpr size_t kInitialSlots = 1024;
constexpr size_t kRecordsPerChunk = 4096;
// What the table keeps of forgotten objects' blocks for reuse, in all.
constexpr size_t kFreeBlockBytes = 1u << 20;

}  // namespace

ObjectTable::ObjectTable() : slots_(kInitialSlots, Slot{0, nullptr}) {
  static_assert((kInitialSlots & (kInitialSlots - 1)) == 0);
  shift_ = 32 - static_cast<uint32_t>(__builtin_ctz(kInitialSlots));
}

ObjectTable::~ObjectTable() {
  for (FreeBlocks& f : freeBlocks_)
    for (uint8_t* b : f.blocks) delete[] b;
}

size_t ObjectTable::home_(uintptr_t address) const {
  // The high bits of the product are the well-mixed ones.
  uint32_t hash = static_cast<uint32_t>(address >> 3) * 2654435769u;
  return hash >> shift_;
}

ObjectState* ObjectTable::find(const void* address) const {
  auto key = reinterpret_cast<uintptr_t>(address);
  if (key == 0) return nullptr;
  for (size_t i = home_(key);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[i];
    if (slot.address == key) return slot.state;
    if (slot.address == 0) return nullptr;
  }
}

ObjectState& ObjectTable::add(uint8_t* base) {
  if ((used_ + 1) * 2 > slots_.size()) grow_();
  if (freeRecords_.empty()) {
    chunks_.push_back(std::make_unique<ObjectState[]>(kRecordsPerChunk));
    for (size_t i = kRecordsPerChunk; i > 0; --i) freeRecords_.push_back(&chunks_.back()[i - 1]);
  }
  ObjectState* state = freeRecords_.back();
  freeRecords_.pop_back();
  state->base = base;
  auto key = reinterpret_cast<uintptr_t>(base);
  size_t i = home_(key);
  while (slots_[i].address != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {key, state};
  ++used_;
  return *state;
}

void ObjectTable::erase(ObjectState& state) {
  auto key = reinterpret_cast<uintptr_t>(state.base);
  size_t mask = slots_.size() - 1;
  size_t i = home_(key);
  while (slots_[i].address != key) i = (i + 1) & mask;
  // Backward shift: each later slot of the run that may move into the hole does.
  for (size_t j = (i + 1) & mask; slots_[j].address != 0; j = (j + 1) & mask) {
    size_t home = home_(slots_[j].address);
    // The entry at j may fill the hole at i when its home lies cyclically outside (i, j].
    bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {0, nullptr};
  --used_;
  state = ObjectState{};
  freeRecords_.push_back(&state);
}

void ObjectTable::forEach(const std::function<void(ObjectState&)>& f) const {
  for (const Slot& slot : slots_)
    if (slot.address != 0) f(*slot.state);
}

void ObjectTable::clear() {
  for (Slot& slot : slots_) {
    if (slot.address == 0) continue;
    *slot.state = ObjectState{};
    freeRecords_.push_back(slot.state);
    slot = {0, nullptr};
  }
  used_ = 0;
}

void ObjectTable::grow_() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, nullptr});
  old.swap(slots_);
  --shift_;
  for (const Slot& slot : old) {
    if (slot.address == 0) continue;
    size_t i = home_(slot.address);
    while (slots_[i].address != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }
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
