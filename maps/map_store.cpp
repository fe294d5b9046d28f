// The map store's find, insert and remove steps, and its stamps. See map_store.h.
#include "maps/map_store.h"

#include <iterator>
#include <new>

#include "bridge/stores.h"

namespace maps {

MapStore* newMapStore_() noexcept {
  MapStore* store = new (std::nothrow) MapStore;
  if (store != nullptr) store->stamp = nextChangeStamp_();
  return store;
}

void deleteMapStore_(MapStore* store) noexcept { delete store; }

MapPlace findPair_(MapStore* store, uint32_t key) noexcept {
  if (store == nullptr) return {nullptr, MapPosition{}, false};
  MapStore::Pairs& pairs = store->pairs;
  // Keys mostly come in ascending order: new objects' addresses, a SparseArray filled from
  // 1 up. A key past the last pair is absent and its place is the end, which the tree
  // keeps beside its root (the last pair is one load away), so neither this nor the
  // insertion at that hint descends the tree.
  if (!pairs.empty() && std::prev(pairs.end())->first < key) return {store, pairs.end(), false};
  // One ordered lookup serves both the test and, for an absent key, the insertion hint.
  MapPosition at = pairs.lower_bound(key);
  return {store, at, at != pairs.end() && at->first == key};
}

void insertPair_(MapStore& store, const MapPlace& place, uint32_t key, HostWord word) {
  // std::map links the new node only after allocating it, so a std::bad_alloc leaves the
  // tree as it was.
  nodes::Filling filling(store.pairs.size());
  if (place.store == &store)
    store.pairs.emplace_hint(place.at, key, word);
  else
    store.pairs.emplace(key, word);
}

void removePair_(const MapPlace& place) noexcept {
  place.store->pairs.erase(place.at);
  place.store->stamp = nextChangeStamp_();
}

}  // namespace maps
