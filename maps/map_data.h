// The instance data of ObjectMap, SparseArray and ObjectNumbers, and how the three classes
// and their readers reach it. All find it through the dataOffset the host wrote into
// ObjectMapDef, whichever class's function is running: the host gives the three one
// position. The data is the store families' StoreData (bridge/stores.h draws it); the
// store is made by DM_Ma_GetOrMake (shared_methods.h).
#pragma once

#include "bridge/class_records.h"
#include "bridge/stores.h"
#include "maps/map_store.h"

namespace maps {

// One pointer to the map's MapStore.
using MapData = StoreData<MapStore>;

inline MapData& mapData_(VuObjectStruct* map) { return storeData_<MapStore>(map, ObjectMapDef); }

// The map's store, or null; never makes one.
inline MapStore* storeOf_(VuObjectStruct* map) { return mapData_(map).store; }

}  // namespace maps
