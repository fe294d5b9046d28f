// The methods ObjectMap, SparseArray and ObjectNumbers share: the store's creation on
// first need, the insertion of a new pair, the object-value setter, the Count getter and
// the emptier. See shared_methods.h.
#include "maps/shared_methods.h"

#include <new>

#include "bridge/deferred_releases.h"
#include "bridge/references.h"
#include "bridge/stores.h"
#include "maps/map_data.h"
#include "maps/map_functions.h"

namespace maps {

MapStore* DM_Ma_GetOrMake(VuObjectStruct* map, bool create) noexcept {
  MapData& data = mapData_(map);
  if (data.store == nullptr && create) data.store = newMapStore_();
  return data.store;
}

bool insertAt_(VuObjectStruct* map, const MapPlace& place, uint32_t key, HostWord word) {
  bool hadStore = place.store != nullptr;
  MapStore* store = DM_Ma_GetOrMake(map, true);
  if (store != nullptr) {
    try {
      insertPair_(*store, place, key, word);
      return true;
    } catch (const std::bad_alloc&) {
      // Only the new node failed; the tree is as it was. A store made just now for this
      // pair goes again, so the instance reads exactly as before the call.
      dropStoreMadeFor_(mapData_(map).store, hadStore, deleteMapStore_);
    }
  }
  VuOutOfMemory();
  return false;
}

void storeObjectValue_(VuObjectStruct* map, uint32_t key, VuObjectStruct* keyObject, VuObjectStruct* value) {
  MapPlace place = findPair_(storeOf_(map), key);
  if (value != nullptr) {
    if (!place.present) {
      if (!insertAt_(map, place, key, wordOf(value))) return;
      lockInPlace_(keyObject);
      lockInPlace_(value);
      return;
    }
    // The new value's reference comes before the old one's release, so storing the object
    // already stored here never destroys it. The pair holds the new value before the
    // release, which may run a destructor that calls back into this map.
    VuObjectStruct* old = pointerOf<VuObjectStruct>(place.at->second);
    lockInPlace_(value);
    place.at->second = wordOf(value);
    unlockInPlace_(old);
    return;
  }
  if (!place.present) return;
  // Out of the store first, released last: a destructor run by either release finds the
  // pair gone. The key released is the argument, which is the stored key.
  VuObjectStruct* old = pointerOf<VuObjectStruct>(place.at->second);
  removePair_(place);
  releaseIfAny_(keyObject);
  unlockInPlace_(old);
}

namespace {

// Releases, pair by pair in ascending key order, the key if releaseKeys and then the value
// if releaseValues, and frees the store. The store is detached: nobody else reaches it, so
// its pairs cannot change under the walk.
void releaseDetached_(MapStore* store, bool releaseKeys, bool releaseValues) {
  for (const auto& [key, word] : store->pairs) {
    if (releaseKeys) unlockInPlace_(pointerOf<VuObjectStruct>(key));
    if (releaseValues) unlockInPlace_(pointerOf<VuObjectStruct>(word));
  }
  deleteMapStore_(store);
}

// A deferred store's release, one function for each side that holds references.
template <bool releaseKeys, bool releaseValues>
void releaseDeferred_(DeferredRelease* record) {
  releaseDetached_(static_cast<MapStore*>(record), releaseKeys, releaseValues);
}

using DeferredReleaseFunction = void (*)(DeferredRelease*);

DeferredReleaseFunction deferredReleaseFor_(bool releaseKeys, bool releaseValues) {
  if (releaseKeys) return releaseValues ? releaseDeferred_<true, true> : releaseDeferred_<true, false>;
  return releaseValues ? releaseDeferred_<false, true> : releaseDeferred_<false, false>;
}

}  // namespace

void DM_Destroy_(VuObjectStruct* map, bool releaseKeys, bool releaseValues) {
  MapData& data = mapData_(map);
  DestructionScope scope;
  if (scope.tooDeep()) {
    if (MapStore* store = data.store) {
      data.store = nullptr;
      deferRelease_(store, deferredReleaseFor_(releaseKeys, releaseValues));
    }
    return;
  }
  // Each round detaches the store before its first release: from then on no caller can
  // reach it (readers reach a store only through the instance), so the walk runs over
  // pairs nobody else can change, and the instance meanwhile reads as empty. A host
  // destructor run by a release may store new pairs; they make a new store, which the
  // next round empties.
  while (MapStore* store = data.store) {
    data.store = nullptr;
    releaseDetached_(store, releaseKeys, releaseValues);
  }
}

// The "Count" getter of the three map classes: the number of pairs, 0 without a store.
int32_t DM_Ma_Count(VuObjectStruct* map, HostWord) {
  const MapStore* store = storeOf_(map);
  return store != nullptr ? static_cast<int32_t>(store->pairs.size()) : 0;
}

}  // namespace maps
