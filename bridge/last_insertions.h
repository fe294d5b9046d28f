// The last insertions into a few ordered stores, so that the next key of an ascending run
// goes in beside the one before it without a descent of the tree. The maps (a std::map of
// pairs per store) and SetOfObjects (a std::set of members) both fill this way: keys mostly
// come in ascending runs, a SparseArray filled from 1 up, or new objects' addresses within
// each stretch of memory the host hands them out from, a stretch that may lie below earlier
// ones. The next key of such a run falls between the element inserted last and the one
// after it, and that next position is where it goes.
//
// Each family keeps one of these for its own stores (maps/map_store.cpp, sets/set_store.cpp),
// remembering the kStores stores inserted into most recently: one for the maps, two for the
// set, since a loop that makes objects often puts each into two sets.
//
// What must stay true: while a slot names a store, `at` is an element of that store and
// `after` the next position in it (an element or the end). Every insertion into the store
// is remembered anew, so nothing comes between the two; every removal from the store and
// its deletion forget it. Nothing else ends a std::map or std::set position.
#pragma once

#include <cstdint>

template <class Store, class Position, int kStores, uint32_t (*keyOf)(Position)>
class LastInsertions {
 public:
  // Whether key continues the run of the last insertion into store (lies above the element
  // inserted last and below the one after it, or that one is end); if so, after is set to
  // the position key goes before. False when store is not remembered. Store, here and
  // below, is never null.
  bool continuesRun(const Store* store, uint32_t key, Position end, Position& after) const {
    int slot = slotOf_(store);
    if (slot < 0) return false;
    const Slot& last = slots_[slot];
    if (!(keyOf(last.at) < key) || (last.after != end && !(key < keyOf(last.after)))) return false;
    after = last.after;
    return true;
  }

  // at was just inserted into store, before after.
  void remember(const Store* store, Position at, Position after) {
    int slot = slotOf_(store);
    if (slot < 0) slot = (newest_ + 1) % kStores;
    slots_[slot] = Slot{store, at, after};
    newest_ = slot;
  }

  // An element of store is gone, or store itself.
  void forget(const Store* store) {
    for (Slot& slot : slots_)
      if (slot.store == store) slot.store = nullptr;
  }

 private:
  struct Slot {
    const Store* store = nullptr;  // null: nothing remembered
    Position at{};
    Position after{};
  };

  int slotOf_(const Store* store) const {
    for (int slot = 0; slot < kStores; ++slot)
      if (slots_[slot].store == store) return slot;
    return -1;
  }

  Slot slots_[kStores];
  int newest_ = 0;  // the slot written last; the next one goes next
};
