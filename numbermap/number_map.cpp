// NumberMap: the host class over the compressed radix tree. Its methods only hand each
// access to the entry of the map's kind in the accessor tables (value_kinds.h); the tree
// lives in the instance data (number_map_data.h) and the pool (node_pool.h); ListAll()
// makes a NumberMapReader (number_map_reader.cpp); Dispose(), which is also the
// destructor, takes the map apart with the releasing walk (number_map_walk.h).
//
// Every overload has a function of its own, so a number is never taken for an object: on
// a map with object keys the UInt32-key setters do nothing (the getters look the number
// up as it is); on a map with UInt32 keys an object passed as a key is used as its
// address. A map that is disposed of, or was never constructed, reads as empty and
// ignores every store.

#include <iterator>

#include "bridge/class_records.h"
#include "bridge/deferred_releases.h"
#include "bridge/references.h"
#include "numbermap/deferred_disposal.h"
#include "numbermap/node_pool.h"
#include "numbermap/number_map_data.h"
#include "numbermap/number_map_functions.h"
#include "numbermap/number_map_walk.h"
#include "numbermap/remembered_path.h"
#include "numbermap/value_kinds.h"

namespace numbermap {

namespace {

// What RAMUsed() counts for the instance itself, whatever its tree holds: its instance
// data and the host's object header in front of it, up to the end of the reference count
// (the 32-bit word at byte 12).
constexpr HostWord kHostHeaderBytes = 16;
constexpr HostWord kMapBaseBytes = kHostHeaderBytes + sizeof(NumberMapData);
static_assert(kMapBaseBytes == 44, "what RAMUsed() has always reported for an empty map");

// Whether maps of this kind hold references: their releasing walk may run destructors.
bool holdsReferences_(uint8_t kind) { return keysAreObjects_(kind) || valueTypeOf_(kind) == kObjectValues; }

// The map's data when it may be touched; null for a map disposed of or never constructed.
NumberMapData* liveData_(VuObjectStruct* map) {
  NumberMapData* data = mapData_(map);
  return isLive_(*data) ? data : nullptr;
}

}  // namespace

HostWord DM_Constructor(VuObjectStruct* map, HostWord keyIsObject, HostWord keyShift, HostWord valueType,
                        HostWord counting) {
  NumberMapData* data = mapData_(map);
  if (data->constructed != 0) return 0;  // a map is made for one combination, once
  const unsigned objectKeys = keyIsObject != 0 ? 1 : 0;
  // Object keys stay unshifted: shifted, two objects could share one cell, and the
  // releasing walk would release an address that is no key.
  if (objectKeys == 0 && keyShift <= 32) data->keyShift = static_cast<uint8_t>(keyShift);
  forgetPath_(data);  // a map made where a disposed one was starts with no memory of it
  data->kind = InitFuncTable(objectKeys, counting != 0 ? 1 : 0, valueType & kValueTypeMask);
  data->root.compressed.tag = kCompressedTag;  // an empty compressed root
  data->root.compressed.marker = kCompressedMarker;
  data->constructed = 1;
  ++gLiveMaps;
  return 0;
}

VuObjectStruct* DM_GetWrapObject(VuObjectStruct* map, VuObjectStruct* key) {
  NumberMapData* data = liveData_(map);
  return data != nullptr ? fUserGetObjValue[data->kind](data, wordOf_(key)) : nullptr;
}

VuObjectStruct* DM_GetWrapObjectU(VuObjectStruct* map, HostWord key) {
  NumberMapData* data = liveData_(map);
  return data != nullptr ? fUserGetObjValue[data->kind](data, key) : nullptr;
}

void DM_SetWrapObject(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* value) {
  if (NumberMapData* data = liveData_(map)) fUserSetObjValue[data->kind](data, wordOf_(key), wordOf_(value));
}

void DM_SetWrapObjectU(VuObjectStruct* map, HostWord key, VuObjectStruct* value) {
  NumberMapData* data = liveData_(map);
  if (data != nullptr && !keysAreObjects_(data->kind)) fUserSetObjValue[data->kind](data, key, wordOf_(value));
}

HostWord DM_GetWrapUN(VuObjectStruct* map, VuObjectStruct* key) {
  NumberMapData* data = liveData_(map);
  return data != nullptr ? fUserGetUNValue[data->kind](data, wordOf_(key)) : 0;
}

HostWord DM_GetWrapUNU(VuObjectStruct* map, HostWord key) {
  NumberMapData* data = liveData_(map);
  return data != nullptr ? fUserGetUNValue[data->kind](data, key) : 0;
}

void DM_SetWrapUN(VuObjectStruct* map, VuObjectStruct* key, HostWord value) {
  if (NumberMapData* data = liveData_(map)) fUserSetUNValue[data->kind](data, wordOf_(key), value);
}

void DM_SetWrapUNU(VuObjectStruct* map, HostWord key, HostWord value) {
  NumberMapData* data = liveData_(map);
  if (data != nullptr && !keysAreObjects_(data->kind)) fUserSetUNValue[data->kind](data, key, value);
}

HostWord DM_HasKey(VuObjectStruct* map, VuObjectStruct* key) { return DM_GetWrapUN(map, key) != 0 ? 1 : 0; }

HostWord DM_HasKeyU(VuObjectStruct* map, HostWord key) { return DM_GetWrapUNU(map, key) != 0 ? 1 : 0; }

HostWord DM_RAMUsed(VuObjectStruct* map) {
  const NumberMapData* data = mapData_(map);
  return data->disposed != 0 ? kMapBaseBytes : data->nodeCount * sizeof(Node) + kMapBaseBytes;
}

int32_t DM_KeyShift(VuObjectStruct* map, HostWord) { return mapData_(map)->keyShift; }

// Releases every object value and object key the map holds and gives its nodes back.
// The walk state is the library's own, so disposing needs nothing from the host.
//
// Nested too deeply inside other destructions, a map that holds references hands its tree
// to the deferred list instead (deferred_disposal.h); the outermost destruction runs the
// same walk over it later.
void DM_Destroy(VuObjectStruct* map) {
  DestructionScope scope;
  NumberMapData* data = liveData_(map);
  if (data == nullptr) return;  // disposed of once; never constructed, it holds nothing
  forgetPath_(data);
  if (scope.tooDeep() && holdsReferences_(data->kind) && deferDisposal_(*data)) return;
  releaseTree_(*data);
}

}  // namespace numbermap

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace numbermap;

extern "C" {

PropertyDef DM_Properties[] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(-1) /* standard getter */, .getterParam = 0},
    {.name = "KeyShift", .type = "Integer", .getter = HostFunction(DM_KeyShift), .getterParam = 0},
};

MethodDef DM_Methods[] = {
    {.function = HostFunction(DM_Constructor),
     .declaration = "Constructor(KeyIsObject as boolean=true, KeyShift as UInt32=0, "
                    "ValueType as integer=0, Counting as boolean=false) as Object"},
    {.function = HostFunction(DM_GetWrapObjectU), .declaration = "ObjectValue(Key as Uint32) as Object"},
    {.function = HostFunction(DM_GetWrapObject), .declaration = "ObjectValue(Key as Object) as Object"},
    {.function = HostFunction(DM_SetWrapObject), .declaration = "ObjectValue(Key as Object, assigns Value as Object)"},
    {.function = HostFunction(DM_SetWrapObjectU), .declaration = "ObjectValue(Key as Uint32, assigns Value as Object)"},
    {.function = HostFunction(DM_GetWrapUNU), .declaration = "Value(Key as Uint32) as UInt32"},
    {.function = HostFunction(DM_GetWrapUN), .declaration = "Value(Key as Object) as UInt32"},
    {.function = HostFunction(DM_SetWrapUN), .declaration = "Value(Key as Object, assigns Value as UInt32)"},
    {.function = HostFunction(DM_SetWrapUNU), .declaration = "Value(Key as UInt32, assigns Value as UInt32)"},
    {.function = HostFunction(DM_HasKey), .declaration = "HasKey(Key as Object) as Boolean"},
    {.function = HostFunction(DM_HasKeyU), .declaration = "HasKey(Key as UInt32) as Boolean"},
    {.function = HostFunction(DM_RAMUsed), .declaration = "RAMUsed() as UInt32"},
    {.function = HostFunction(DM_Destroy), .declaration = "Dispose()"},
    {.function = HostFunction(DR_Create), .declaration = "ListAll() as NumberMapReader"},
};

ClassDef Class_DovelMap = {
    .version = kPluginVersion,
    .name = "NumberMap",
    .dataSize = sizeof(NumberMapData),
    .destructor = HostFunction(DM_Destroy),
    .properties = DM_Properties,
    .propertyCount = std::size(DM_Properties),
    .methods = DM_Methods,
    .methodCount = std::size(DM_Methods),
    .interfaces = nullptr,
};

}  // extern "C"

namespace numbermap {
// The record's hidden name (see number_map_data.h).
[[gnu::alias("Class_DovelMap")]] extern ClassDef mapRecord_;
}  // namespace numbermap
