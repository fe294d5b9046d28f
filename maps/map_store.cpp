// The map store's find, insert and remove steps, and its stamps. See map_store.h.
#include "maps/map_store.h"

#include <iterator>
#include <new>

#include "bridge/last_insertions.h"
#include "bridge/stores.h"
#include "bridge/tree_links.h"

namespace maps {

MapStore* newMapStore_() noexcept {
  MapStore* store = new (std::nothrow) MapStore;
  if (store != nullptr) store->stamp = nextChangeStamp_();
  return store;
}

namespace {

uint32_t keyOf_(MapPosition pair) { return pair->first; }

// The pair insertPair_ put in last, with the position after it, in the one map inserted
// into most recently: a fill is one map's loop (bridge/last_insertions.h). insertPair_
// remembers every insertion; removePair_ and deleteMapStore_ forget.
LastInsertions<MapStore, MapPosition, 1, keyOf_> lastInsertion_;

}  // namespace

void deleteMapStore_(MapStore* store) noexcept {
  lastInsertion_.forget(store);
  delete store;
}

MapPlace findPair_(MapStore* store, uint32_t key) noexcept {
  if (store == nullptr) return {nullptr, MapPosition{}, false};
  // One ordered lookup serves both the test and, for an absent key, the insertion hint.
  MapPosition at = store->pairs.lower_bound(key);
  return {store, at, at != store->pairs.end() && at->first == key};
}

MapPlace findPairToStore_(MapStore* store, uint32_t key) noexcept {
  if (store == nullptr) return {nullptr, MapPosition{}, false};
  MapStore::Pairs& pairs = store->pairs;
  // A key just past the pair inserted last and before the one after it continues a run:
  // it is absent, and its place is that next position.
  MapPosition after;
  if (lastInsertion_.continuesRun(store, key, pairs.end(), after)) return {store, after, false};
  // A key past the last pair is absent and its place is the end, which the tree keeps
  // beside its root (the last pair is one load away), so neither this nor the insertion
  // at that hint descends the tree.
  if (!pairs.empty() && std::prev(pairs.end())->first < key) return {store, pairs.end(), false};
  return findPair_(store, key);
}

void insertPair_(MapStore& store, const MapPlace& place, uint32_t key, HostWord word) {
  // The new node is linked only after it is allocated, so a std::bad_alloc leaves the
  // tree, and what is remembered of it, as they were.
  if (place.store == &store) {
    // place.at is the first pair above key, or the end: the node goes in right before it,
    // without comparing again, and place.at now follows the new pair.
    lastInsertion_.remember(&store, nodes::linkBefore_(store.pairs, place.at, {key, word}), place.at);
  } else {
    // The store was made after the place was found: a plain insertion, once per store.
    nodes::Filling filling(store.pairs.size());
    MapPosition inserted = store.pairs.emplace(key, word).first;
    lastInsertion_.remember(&store, inserted, std::next(inserted));
  }
}

void removePair_(const MapPlace& place) noexcept {
  lastInsertion_.forget(place.store);
  place.store->pairs.erase(place.at);
  place.store->stamp = nextChangeStamp_();
}

}  // namespace maps
