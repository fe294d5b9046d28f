// The map store's find, insert and remove steps, and its stamps. See map_store.h.
#include "maps/map_store.h"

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
  // One ordered lookup serves both the test and, for an absent key, the insertion hint.
  MapPosition at = store->pairs.lower_bound(key);
  return {store, at, at != store->pairs.end() && at->first == key};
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
