// What ObjectMap, SparseArray and ObjectNumbers share: the instance data (one pointer to a
// MapStore), the store itself, its creation on first need, the lookup-and-insert steps of
// the three setters, and the routine that empties a map for Dispose() and destruction.
// The readers (map_readers.cpp) walk the same store and use its change stamp to tell
// whether the position they keep between calls is still good.
//
// Workload: maps are read far more often than they are changed, most maps that are made
// get at least one pair, and removals are rarer than insertions. A store is therefore made
// on the first stored pair and kept when it empties; reads and removals never make one.
//
// Every release of a host reference can run a host destructor that calls back into the
// same map (reads it, stores into it, removes from it, disposes of it). The routines here
// and in the class files change the store first and release last, so such a call always
// finds a consistent map, and nothing here touches a pair or a store after a release.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>

#include "bridge/abi.h"
#include "bridge/deferred_releases.h"

namespace maps {

// The pairs of one map instance, keyed by an unsigned 32-bit number: an object's address
// for ObjectMap and ObjectNumbers, the UInt32 key itself for SparseArray. The word is an
// object reference (ObjectMap, SparseArray) or a UInt32 number (ObjectNumbers).
//
// `stamp` changes whenever a reader's saved position could have gone bad: it is taken from
// a process-wide counter when the store is made and again at every removal of a pair. A
// reader that saved the stamp with its position may step from that position as long as
// the instance's current store still carries the same stamp; a store made later, at
// whatever address, carries a stamp no earlier store ever had. (The counter wraps only
// after 2^32 removals, and a reader is fooled only if one stands still through exactly
// that many.)
//
// A store detached from a map whose destruction nests too deeply waits, with its pairs and
// their references, on the deferred list (deferred_releases.h) as its own record.
struct MapStore : DeferredRelease {
  using Pairs = std::map<uint32_t, HostWord>;
  Pairs pairs;
  uint32_t stamp = 0;
};

// A position in a store, kept by readers between calls. A value-initialised position (all
// zero bits) stands on no pair.
using MapPosition = MapStore::Pairs::iterator;
static_assert(sizeof(MapPosition) == 4, "a reader keeps a position in one word");
static_assert(std::is_trivially_copyable_v<MapPosition>);

// MapData, the instance data of the three map classes (dataSize 4):
//
//   byte  0       4
//         [store ]
//
// store: the instance's MapStore, null until a pair is first stored and null again after
// Dispose(). The host hands out instances zeroed, which reads as an empty map.
struct MapData {
  MapStore* store;
};
static_assert(sizeof(MapData) == 4);
static_assert(offsetof(MapData, store) == 0);

// The MapData of a map instance of any of the three classes, found at ObjectMapDef's
// dataOffset: the host gives the three classes one position.
MapData& mapData_(VuObjectStruct* map);

// The instance's store; makes an empty one when create is true and there is none. Null
// when there is none and create is false, or when memory for a store cannot be had.
MapStore* DM_Ma_GetOrMake(VuObjectStruct* map, bool create);

// Where key's pair is in the instance's store, or where it would be inserted.
struct MapPlace {
  MapStore* store;         // null: the instance has no store
  MapPosition at;          // the pair, or the insertion hint; meaningless without a store
  bool present;            // the store holds a pair with this key
};
MapPlace findPlace_(VuObjectStruct* map, uint32_t key);

// Inserts (key, word) at an absent place, making the store when the instance has none.
// Touches no reference. When memory cannot be had it leaves the instance exactly as it was
// (a store made for this pair alone is freed again), raises the host's out-of-memory
// exception and returns false.
bool insertAt_(VuObjectStruct* map, const MapPlace& place, uint32_t key, HostWord word);

// Removes the pair at a present place and advances the store's stamp, so that readers
// standing on it find their way back by key. Touches no reference: the caller releases
// what the pair held afterwards, when the store is already consistent.
void removeAt_(const MapPlace& place);

// The setter of the two object-valued maps: stores, replaces or removes the object under
// key. keyObject is the key as an object the map holds a reference on (ObjectMap), or nil
// when keys hold nothing (SparseArray). Borrows keyObject and value: a new pair adds a
// reference to each; a replacement adds one to value and releases the old value; nil
// removes the pair and releases keyObject and the old value.
void storeObjectValue_(VuObjectStruct* map, uint32_t key, VuObjectStruct* keyObject, VuObjectStruct* value);

// Empties the map for Dispose() and destruction: releases the keys if releaseKeys, the
// values if releaseValues, one reference per pair, and frees the store. The store is
// taken from the instance before the first release, so a destructor that calls back
// finds an empty map; pairs that such a destructor stores meanwhile land in a new store,
// which is emptied the same way, so the instance is empty and holds nothing on return.
// Nested too deeply inside other destructions, it only detaches the store and defers it
// whole: the outermost destruction releases the pairs later, in the same order.
void DM_Destroy_(VuObjectStruct* map, bool releaseKeys, bool releaseValues);

}  // namespace maps
