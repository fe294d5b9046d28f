// The methods ObjectMap, SparseArray and ObjectNumbers share: the store's creation on
// first need, the insertion of a new pair, the object-value setter and the emptier. See
// shared_methods.h.
#include "maps/shared_methods.h"

#include <new>

#include "bridge/deferred_releases.h"
#include "bridge/references.h"
#include "bridge/stores.h"
#include "bridge/tree_links.h"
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
  MapPlace place = findPairToStore_(storeOf_(map), key);
  if (value != nullptr) {
    if (!place.present) {
      if (!insertAt_(map, place, key, wordOf_(value))) return;
      lockInPlace_(keyObject);
      lockInPlace_(value);
      return;
    }
    // The new value's reference comes before the old one's release, so storing the object
    // already stored here never destroys it. The pair holds the new value before the
    // release, which may run a destructor that calls back into this map.
    VuObjectStruct* old = pointerOf_<VuObjectStruct>(place.at->second);
    lockInPlace_(value);
    place.at->second = wordOf_(value);
    unlockInPlace_(old);
    return;
  }
  if (!place.present) return;
  // Out of the store first, released last: a destructor run by either release finds the
  // pair gone. The key released is the argument, which is the stored key.
  VuObjectStruct* old = pointerOf_<VuObjectStruct>(place.at->second);
  removePair_(place);
  releaseIfAny_(keyObject);
  unlockInPlace_(old);
}

namespace {

// Releases, pair by pair in ascending key order, the key if releaseKeys and then the value
// if releaseValues, freeing each pair as it goes, and frees the store. The store is
// detached: nobody else reaches it, so its pairs cannot change under the walk.
void releaseDetached_(MapStore* store, bool releaseKeys, bool releaseValues) {
  nodes::drain_(store->pairs, [releaseKeys, releaseValues](const MapStore::Pairs::value_type& pair) {
    if (releaseKeys) unlockInPlace_(pointerOf_<VuObjectStruct>(pair.first));
    if (releaseValues) unlockInPlace_(pointerOf_<VuObjectStruct>(pair.second));
  });
  deleteMapStore_(store);
}

// Stores detached by destructions nested too deeply, first in first out. Each is linked
// through its stamp word: the next deferred store's address, with the sides to release in
// the two low bits (stores are 4-byte aligned). One static record stands for the whole
// list on the library's deferred list, queued while the list has stores not yet taken.
// (Why the maps keep a list of their own: bridge/deferred_releases.h.)
constexpr uint32_t kReleaseKeys = 1;
constexpr uint32_t kReleaseValues = 2;
constexpr uint32_t kSides = kReleaseKeys | kReleaseValues;

MapStore* firstDeferred_ = nullptr;
MapStore* lastDeferred_ = nullptr;
DeferredRelease deferredStores_{};
bool deferredStoresQueued_ = false;

// Releases every deferred store in turn, as DM_Destroy_ would have. A release may defer
// more stores, which queue the record anew and are taken by this loop or the next call.
void releaseDeferredStores_(DeferredRelease*) {
  deferredStoresQueued_ = false;
  while (MapStore* store = firstDeferred_) {
    uint32_t link = store->stamp;
    firstDeferred_ = pointerOf_<MapStore>(link & ~kSides);
    if (firstDeferred_ == nullptr) lastDeferred_ = nullptr;
    releaseDetached_(store, (link & kReleaseKeys) != 0, (link & kReleaseValues) != 0);
  }
}

// Steals the detached store: from here only the list reaches it.
void deferStore_(MapStore* store, bool releaseKeys, bool releaseValues) noexcept {
  static_assert(alignof(MapStore) > kSides, "the link's low bits are free");
  store->stamp = (releaseKeys ? kReleaseKeys : 0) | (releaseValues ? kReleaseValues : 0);
  if (lastDeferred_ != nullptr)
    lastDeferred_->stamp = (lastDeferred_->stamp & kSides) | wordOf_(store);
  else
    firstDeferred_ = store;
  lastDeferred_ = store;
  if (!deferredStoresQueued_) {
    deferredStoresQueued_ = true;
    deferRelease_(&deferredStores_, releaseDeferredStores_);
  }
}

}  // namespace

void DM_Destroy_(VuObjectStruct* map, bool releaseKeys, bool releaseValues) {
  MapData& data = mapData_(map);
  DestructionScope scope;
  if (scope.tooDeep()) {
    if (MapStore* store = data.store) {
      data.store = nullptr;
      deferStore_(store, releaseKeys, releaseValues);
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

}  // namespace maps
