// SparseArray: UInt32 keys to host object values, an array indexed by any 32-bit number of
// which only the stored entries take room. Shares the store, the lookup DM_Ma_Value, the
// setter, the emptier and the Count getter with ObjectMap (object_map.cpp, map_store.h,
// shared_methods.h); ListAll() is in map_readers.cpp.
//
// Invariants: every UInt32 is a key, 0 included, and keys hold no references; no pair has
// a nil value, and the array holds one reference on the value of every pair.

#include <iterator>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "maps/map_data.h"
#include "maps/map_functions.h"
#include "maps/map_store.h"
#include "maps/shared_methods.h"

namespace maps {

// Stores, replaces or removes the value under key. Borrows value: a new pair adds a
// reference to it; a replacement adds one to value and releases the old value; nil removes
// the pair and releases its value.
void DM_Sp_ValueSet(VuObjectStruct* array, HostWord key, VuObjectStruct* value) {
  storeObjectValue_(array, key, nullptr, value);
}

// The destructor and "Dispose()": releases every value, frees the store and leaves an
// empty, usable array.
void DM_Sp_Destroy(VuObjectStruct* array) { DM_Destroy_(array, false, true); }

}  // namespace maps

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace maps;

extern "C" {

MethodDef DM_Sp_Methods[] = {
    {.function = HostFunction(DM_Ma_Value), .setFunction = HostFunction(DM_Sp_ValueSet),
     .declaration = "Value(Key as UInt32) as Object"},
    {.function = HostFunction(DM_Sp_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_Sp_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as SparseReader"},
};

ClassDef SparseArrayDef = {
    .version = kPluginVersion,
    .name = "SparseArray",
    .dataSize = sizeof(MapData),
    .destructor = HostFunction(DM_Sp_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = std::size(DM_Ma_Properties),
    .methods = DM_Sp_Methods,
    .methodCount = std::size(DM_Sp_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
