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

namespace {

// The pair insertPair_ put in last, with the position after it, while both stand. Keys
// mostly come in ascending runs: a SparseArray filled from 1 up, new objects' addresses
// within each stretch of memory the host hands them out from, a stretch that may lie
// below earlier ones. The next key of such a run falls between the two, where it goes in
// without a descent (findPairToStore_). One map at a time is remembered: a fill is one
// map's loop.
//
// What must stay true: while lastInsertionStore_ is set, pair is a pair of that store and
// after the next position in it (a pair or the end). Every insertion into a store goes
// through insertPair_, which sets both anew, so nothing comes between the two; a removal
// from the store and the store's deletion forget them. Nothing else ends a std::map
// position.
// (The positions are read only while lastInsertionStore_ is set, which starts null before
// any code runs; a std::map position has no constant initializer to give them.)
constinit const MapStore* lastInsertionStore_ = nullptr;  // null: nothing remembered
struct {
  MapPosition pair;
  MapPosition after;
} lastInsertion_;

void forgetLastInsertionIn_(const MapStore* store) {
  if (lastInsertionStore_ == store) lastInsertionStore_ = nullptr;
}

}  // namespace

void deleteMapStore_(MapStore* store) noexcept {
  forgetLastInsertionIn_(store);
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
  if (lastInsertionStore_ == store && lastInsertion_.pair->first < key &&
      (lastInsertion_.after == pairs.end() || key < lastInsertion_.after->first))
    return {store, lastInsertion_.after, false};
  // A key past the last pair is absent and its place is the end, which the tree keeps
  // beside its root (the last pair is one load away), so neither this nor the insertion
  // at that hint descends the tree.
  if (!pairs.empty() && std::prev(pairs.end())->first < key) return {store, pairs.end(), false};
  return findPair_(store, key);
}

void insertPair_(MapStore& store, const MapPlace& place, uint32_t key, HostWord word) {
  // std::map links the new node only after allocating it, so a std::bad_alloc leaves the
  // tree, and what is remembered of it, as they were.
  nodes::Filling filling(store.pairs.size());
  if (place.store == &store) {
    // The hint is the first pair above key, or the end: it now follows the new pair.
    lastInsertion_.pair = store.pairs.emplace_hint(place.at, key, word);
    lastInsertion_.after = place.at;
  } else {
    lastInsertion_.pair = store.pairs.emplace(key, word).first;
    lastInsertion_.after = std::next(lastInsertion_.pair);
  }
  lastInsertionStore_ = &store;
}

void removePair_(const MapPlace& place) noexcept {
  forgetLastInsertionIn_(place.store);
  place.store->pairs.erase(place.at);
  place.store->stamp = nextChangeStamp_();
}

}  // namespace maps
