// MapStore: the pairs of one ObjectMap, SparseArray or ObjectNumbers instance, an ordered
// map from an unsigned 32-bit key to a 32-bit word, and the change stamp that lets reader
// positions survive between host calls. A plain data structure: it holds no references and
// knows no class; the shared methods (shared_methods.h) and the class files decide what a
// key or a word means and what the map holds on it.
//
// The key is an object's address for ObjectMap and ObjectNumbers, the UInt32 key itself
// for SparseArray; the word is an object (ObjectMap, SparseArray) or a UInt32 number
// (ObjectNumbers). The readers (map_readers.cpp) walk the pairs and trust a saved position
// only while the store's stamp is the one they saved with it.
//
// Workload: maps are read far more often than they are changed, most maps that are made
// get at least one pair, and removals are rarer than insertions. A store is therefore made
// on the first stored pair and kept when it empties; reads and removals never make one.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>

#include "bridge/abi.h"
#include "bridge/node_allocator.h"

namespace maps {

// `stamp` changes whenever a reader's saved position could have gone bad: it is taken from
// the library's change stamps (bridge/stores.h) when the store is made and again at every
// removal of a pair, so a store made later, at whatever address, carries a stamp no
// earlier store ever had.
//
// A store detached from a map whose destruction nests too deeply waits, with its pairs and
// their references, on the maps' own deferred list (shared_methods.cpp), linked through
// `stamp`: nobody reads a detached store's stamp again. So the record costs the store no
// room, and a store with malloc's one-word header fills 32 bytes, where 36 would take 48
// (bridge/deferred_releases.h draws the three families' records side by side).
struct MapStore {
  using Pairs = std::map<uint32_t, HostWord, std::less<uint32_t>,
                         nodes::NodeAllocator<std::pair<const uint32_t, HostWord>>>;
  Pairs pairs;
  uint32_t stamp = 0;  // while detached and deferred: the link (see shared_methods.cpp)
};
static_assert(sizeof(MapStore) == 28, "a one-pair map costs this, malloc's rounding and a node");

// A position in a store, kept by readers between calls. A value-initialised position (all
// zero bits) stands on no pair.
using MapPosition = MapStore::Pairs::iterator;
static_assert(sizeof(MapPosition) == 4, "a reader keeps a position in one word");
static_assert(std::is_trivially_copyable_v<MapPosition>);

// Where key's pair is in a store, or where it would be inserted.
struct MapPlace {
  MapStore* store;         // null: there is no store
  MapPosition at;          // the pair, or the insertion hint; meaningless without a store
  bool present;            // the store holds a pair with this key
};

// A new, empty store with a fresh stamp; null when memory cannot be had.
MapStore* newMapStore_() noexcept;

// Frees the store and its pairs; releases nothing the words or keys stand for.
void deleteMapStore_(MapStore* store) noexcept;

// key's place in store, which may be null (no store: nothing is present).
MapPlace findPair_(MapStore* store, uint32_t key) noexcept;

// The same place, for a store into it that follows (the setters): a key that continues an
// ascending run of insertions, or lies past the last pair, finds it without a descent.
// Lookups take findPair_, which has nothing to gain from those two tests.
MapPlace findPairToStore_(MapStore* store, uint32_t key) noexcept;

// Inserts (key, word) at place, an absent place in store (a place found in the store, or a
// place found while there was none, store having been made since). Throws std::bad_alloc
// with the store unchanged. The pair inserted last is remembered (map_store.cpp), so that
// findPairToStore_ places the next key of an ascending run beside it without a descent.
void insertPair_(MapStore& store, const MapPlace& place, uint32_t key, HostWord word);

// Removes the pair at a present place and gives the store a new stamp, so that readers
// standing on it find their way back by key.
void removePair_(const MapPlace& place) noexcept;

}  // namespace maps
