// What ObjectMap, SparseArray and ObjectNumbers share beyond their store: the making of
// an instance's store, the insertion of a new pair into an instance, the setter of the two object-valued maps and the emptier
// of all three. The host-facing functions they share (the lookup DM_Ma_Value, the Count
// getter) are ObjectMap's, in object_map.cpp beside the tables that name them.
//
// Every release of a host reference can run a host destructor that calls back into the
// same map (reads it, stores into it, removes from it, disposes of it). The routines here
// and in the class files change the store first and release last, so such a call always
// finds a consistent map, and nothing here touches a pair or a store after a release.
#pragma once

#include <cstdint>

#include "bridge/abi.h"
#include "maps/map_store.h"

namespace maps {

// The map's store, making an empty one when create is true and there is none. Null when
// there is none and create is false, or when memory for a new one cannot be had.
MapStore* DM_Ma_GetOrMake(VuObjectStruct* map, bool create) noexcept;

// Inserts (key, word) at an absent place of the instance, making the store when the
// instance has none. Touches no reference. When memory cannot be had it leaves the
// instance exactly as it was (a store made for this pair alone is freed again), raises the
// host's out-of-memory exception and returns false.
bool insertAt_(VuObjectStruct* map, const MapPlace& place, uint32_t key, HostWord word);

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
