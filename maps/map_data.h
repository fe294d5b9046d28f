// The instance data of ObjectMap, SparseArray and ObjectNumbers, and how the three classes
// and their readers reach it. All find it through the dataOffset the host wrote into
// ObjectMapDef, whichever class's function is running: the host gives the three one
// position.
#pragma once

#include <cstddef>

#include "bridge/class_records.h"
#include "bridge/records.h"
#include "maps/map_store.h"

namespace maps {

// MapData, 4 bytes:
//
//   offset  field  holds
//     0     store  the map's MapStore; null until a pair is first stored and again after
//                  Dispose()
//
// The host hands out instances zeroed, which reads as a map without a store: empty.
struct MapData {
  MapStore* store;
};
static_assert(sizeof(MapData) == 4);
static_assert(offsetof(MapData, store) == 0);

inline MapData& mapData_(VuObjectStruct* map) { return *instanceData_<MapData>(map, ObjectMapDef); }

// The map's store, or null; never makes one.
inline MapStore* storeOf_(VuObjectStruct* map) { return mapData_(map).store; }

// The map's store, making an empty one when create is true and there is none. Null when
// there is none and create is false, or when memory for a new one cannot be had.
MapStore* DM_Ma_GetOrMake(VuObjectStruct* map, bool create) noexcept;

}  // namespace maps
