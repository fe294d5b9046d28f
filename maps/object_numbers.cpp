// ObjectNumbers: host object keys, compared by identity, to UInt32 numbers, where 0 means
// absent: storing 0 removes the key. Shares the store, the emptier and the Count getter
// with ObjectMap (object_map.cpp, map_store.h, shared_methods.h); ListAll() is in
// map_readers.cpp.
//
// Invariants: no pair has a nil key or the number 0; the map holds one reference on the
// key of every pair, and numbers hold none.

#include <iterator>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "maps/map_data.h"
#include "maps/map_functions.h"
#include "maps/map_store.h"
#include "maps/shared_methods.h"

namespace maps {

// The number stored under key, or 0. Borrows key; touches no reference. A nil key reads as
// absent, as no pair has the key 0.
HostWord DM_ON_Value(VuObjectStruct* map, VuObjectStruct* key) {
  MapPlace place = findPair_(storeOf_(map), wordOf_(key));
  return place.present ? place.at->second : 0;
}

// Stores, changes or removes the number under key. Borrows key: a new pair adds a
// reference to it, a changed number touches none, and 0 removes the pair and releases the
// key. A nil key changes nothing.
void DM_ON_ValueSet(VuObjectStruct* map, VuObjectStruct* key, HostWord number) {
  if (key == nullptr) return;
  MapPlace place = findPairToStore_(storeOf_(map), wordOf_(key));
  if (number != 0) {
    if (place.present) {
      place.at->second = number;
      return;
    }
    if (!insertAt_(map, place, wordOf_(key), number)) return;
    lockInPlace_(key);
    return;
  }
  if (!place.present) return;
  // Out of the store first, released last. The key released is the argument, which is the
  // stored key.
  removePair_(place);
  unlockInPlace_(key);
}

// The destructor and "Dispose()": releases every key, frees the store and leaves an
// empty, usable map.
void DM_ON_Destroy(VuObjectStruct* map) { DM_Destroy_(map, true, false); }

}  // namespace maps

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace maps;

extern "C" {

MethodDef DM_ON_Methods[] = {
    {.function = HostFunction(DM_ON_Value), .setFunction = HostFunction(DM_ON_ValueSet),
     .declaration = "Value(Key as Object) as UInt32"},
    {.function = HostFunction(DM_ON_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_ON_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectNumbersReader"},
};

ClassDef ObjectNumbersDef = {
    .version = kPluginVersion,
    .name = "ObjectNumbers",
    .dataSize = sizeof(MapData),
    .destructor = HostFunction(DM_ON_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = std::size(DM_Ma_Properties),
    .methods = DM_ON_Methods,
    .methodCount = std::size(DM_ON_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
