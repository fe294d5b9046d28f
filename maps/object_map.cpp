// ObjectMap: host object keys to host object values, compared by identity (the object's
// address as an unsigned number). Built on the store of map_store.h and the methods the
// three map classes share (shared_methods.h). The lookup DM_Ma_Value here also serves
// SparseArray, and the Count getter, with its property table, all three maps. ListAll()
// is in map_readers.cpp, with the readers it makes.
//
// Invariants: no pair has a nil key or a nil value, and the map holds one reference on the
// key and one on the value of every pair (an object that stands in several places holds
// one per place).

#include <iterator>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "maps/map_data.h"
#include "maps/map_functions.h"
#include "maps/map_store.h"
#include "maps/shared_methods.h"

namespace maps {

// Returns a new reference to the value stored under key, or to fallback when there is
// none (nil stays nil). Borrows key and fallback. A nil key reads as absent: no pair has
// the key 0 in the classes that read through here with an object key.
VuObjectStruct* DM_Ma_Value2(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* fallback) {
  MapPlace place = findPair_(storeOf_(map), wordOf_(key));
  VuObjectStruct* result = place.present ? pointerOf_<VuObjectStruct>(place.at->second) : fallback;
  return lockInPlace_(result);
}

// Returns a new reference to the value stored under key, or nil. The key word is taken as
// it comes: an object's address for ObjectMap, a UInt32 for SparseArray.
VuObjectStruct* DM_Ma_Value(VuObjectStruct* map, HostWord key) {
  return DM_Ma_Value2(map, pointerOf_<VuObjectStruct>(key), nullptr);
}

// Stores, replaces or removes the pair under key. Borrows key and value: a new pair adds
// a reference to each; a replacement adds one to value and releases the old value; nil
// removes the pair and releases its key and its value. A nil key changes nothing.
void DM_Ma_ValueSet(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* value) {
  if (key == nullptr) return;
  storeObjectValue_(map, wordOf_(key), key, value);
}

// The "Count" getter of the three map classes: the number of pairs, 0 without a store.
int32_t DM_Ma_Count(VuObjectStruct* map, HostWord) {
  const MapStore* store = storeOf_(map);
  return store != nullptr ? static_cast<int32_t>(store->pairs.size()) : 0;
}

// The destructor and "Dispose()": releases every key and every value, frees the store and
// leaves an empty, usable map.
void DM_Ma_Destroy(VuObjectStruct* map) { DM_Destroy_(map, true, true); }

}  // namespace maps

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace maps;

extern "C" {

// "Count", shared by ObjectMap, SparseArray and ObjectNumbers.
PropertyDef DM_Ma_Properties[] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(DM_Ma_Count), .getterParam = 0},
};

MethodDef DM_Ma_Methods[] = {
    {.function = HostFunction(DM_Ma_Value), .setFunction = HostFunction(DM_Ma_ValueSet),
     .declaration = "Value(Key as Object) as Object"},
    {.function = HostFunction(DM_Ma_Value2), .setFunction = nullptr,
     .declaration = "Value(Key as Object, Default as Object) as Object"},
    {.function = HostFunction(DM_Ma_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_Ma_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectMapReader"},
};

ClassDef ObjectMapDef = {
    .version = kPluginVersion,
    .name = "ObjectMap",
    .dataSize = sizeof(MapData),
    .destructor = HostFunction(DM_Ma_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = std::size(DM_Ma_Properties),
    .methods = DM_Ma_Methods,
    .methodCount = std::size(DM_Ma_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
