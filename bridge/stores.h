// What the two store families (maps/ and sets/) share: their instance data, the change
// stamps readers trust a saved position by, and the undoing of a store a failing call made.
//
// A map or set instance holds a pointer to its store, made on first need and freed by
// Dispose(). A reader keeps a position in the store between host calls together with
// the stamp the store carried then; it may step from that position only while the
// instance's current store still carries the same stamp. Stores take a fresh stamp when
// they are made and at every removal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/records.h"

// StoreData, the instance data of ObjectMap, SparseArray and ObjectNumbers (Store MapStore,
// maps/map_data.h) and of SetOfObjects (Store SetStore, sets/set_data.h), 4 bytes:
//
//   offset  field  holds
//     0     store  the instance's store; null until the family first needs one (a pair
//                  stored, a member added, an operand of an intersection) and again
//                  after Dispose()
//
// The host hands out instances zeroed, which reads as an instance without a store: empty.
// Reads and removals never make a store.
template <class Store>
struct StoreData {
  Store* store;
};
static_assert(sizeof(StoreData<void>) == 4);
static_assert(offsetof(StoreData<void>, store) == 0);

// The instance's data, at the dataOffset of the record its family's functions all read
// (ObjectMapDef for the three maps and their readers, ObjectSetDef for the set and its
// reader).
template <class Store>
inline StoreData<Store>& storeData_(VuObjectStruct* instance, const ClassDef& record) {
  return *instanceData_<StoreData<Store>>(instance, record);
}

// The next change stamp. One counter serves the whole library, so a store freed by
// Dispose() and a new one made at the same address never share a stamp, whichever family
// they belong to, nor does a store before and after a removal. 0 is never handed out:
// readers keep 0 for "no position". The counter would have to go round all 2^32 values
// while one reader stands still before a stale position could pass for a good one.
uint32_t nextChangeStamp_() noexcept;

// Frees the store that a failing call made in an instance's store slot, so that the
// instance reads exactly as before the call; a store the instance had before the call
// (hadStore) stays. An empty store and none read alike to the host, but a reader suspended
// on an instance without a store tells them apart. deleteStore is the family's own.
template <typename Store>
void dropStoreMadeFor_(Store*& slot, bool hadStore, void (*deleteStore)(Store*) noexcept) noexcept {
  if (hadStore || slot == nullptr) return;
  Store* store = slot;
  slot = nullptr;
  deleteStore(store);
}
