// ObjectMapReader, SparseReader and ObjectNumbersReader: walk a map in ascending key order,
// one pair per MoveNext(), and cycle: after the walk has ended the next MoveNext() starts
// again at the smallest key. The three classes share the instance data (drawn below),
// the walk and the destructor; they differ only in whether Key and Value are objects or
// numbers. Also the three maps' ListAll(), which make the readers.
//
// A reader keeps its position in the store between calls, while the host program may
// change the map in any way. Insertions never spoil a position. Removals and Dispose() can:
// a removal changes the store's stamp, and the store a map makes after Dispose() carries
// a stamp of its own (map_store.h). A reader whose saved stamp no longer matches the
// owner's current store never touches its old position again and finds its way back by
// key instead. So a walk over a map that is not changing costs one step of the ordered map
// per call, and only a walk across removals pays an ordered lookup.
//
// Nothing here calls the host except the destructor, which releases the map last.

#include <cstddef>
#include <iterator>

#include "bridge/class_records.h"
#include "bridge/reader_destruction.h"
#include "bridge/references.h"
#include "maps/map_data.h"
#include "maps/map_functions.h"
#include "maps/map_store.h"

namespace maps {

namespace {

// MapReaderData, the instance data of the three readers (dataSize 20):
//
//   byte  0      4        8        12     16       20
//         [pos  ][stamp  ][value  ][key  ][owner  ]
//
//   pos    the pair the reader stands on, in the store that carried `stamp`; a null
//          position (all zero bits) when it stands on none: not started, or ended
//   stamp  the owner's store stamp when pos was taken (see MapStore); pos may be used
//          only while the owner's current store carries the same stamp
//   value  copy of the pair's value word when the reader stepped onto it; 0 on no pair
//   key    copy of the pair's key word; 0 on no pair
//   owner  the map walked; the reader holds one reference on it; null for a reader that
//          ListAll() did not make
//
// A zeroed instance is a reader that has not started. value and key hold no references:
// the getters hand out an object only while the map still holds it where it stood.
struct MapReaderData {
  MapPosition pos;
  uint32_t stamp;
  HostWord value;
  HostWord key;
  VuObjectStruct* owner;
};
static_assert(sizeof(MapReaderData) == 20);
static_assert(offsetof(MapReaderData, pos) == 0);
static_assert(offsetof(MapReaderData, stamp) == 4);
static_assert(offsetof(MapReaderData, value) == 8);
static_assert(offsetof(MapReaderData, key) == 12);
static_assert(offsetof(MapReaderData, owner) == 16);

// Found at MapReaderDef's dataOffset, whichever of the three reader classes the instance
// belongs to: the host gives the three one position.
MapReaderData& readerData_(VuObjectStruct* reader) {
  return *instanceData_<MapReaderData>(reader, MapReaderDef);
}

bool onPair_(const MapReaderData& reader) { return reader.pos != MapPosition{}; }

// Not started, or ended: the next MoveNext() starts a walk at the smallest key.
void standOnNone_(MapReaderData& reader) {
  reader.pos = MapPosition{};
  reader.stamp = 0;
  reader.value = 0;
  reader.key = 0;
}

// The pair under key in a store whose stamp has changed since the reader stood on it.
[[gnu::noinline]] const MapStore::Pairs::value_type* pairAfterChange_(const MapStore& store, HostWord key) {
  auto found = store.pairs.find(key);
  return found != store.pairs.end() ? &*found : nullptr;
}

// The pair under the reader's key in the owner's current store, or null when the reader
// stands on no pair or the map no longer holds one under that key. Reads no freed store
// and no removed pair: the saved position is used only while the stamp vouches for it.
// Inline in the getters, with the lookup after a change out of line: a walk over a map
// that is not changing pays only the tests.
[[gnu::always_inline]] inline const MapStore::Pairs::value_type* heldPair_(const MapReaderData& reader) {
  // A reader stands on a pair only once MoveNext() found a store of its owner, and the
  // destructor clears the position with the owner: on a pair, owner is never null.
  if (!onPair_(reader)) return nullptr;
  MapStore* store = storeOf_(reader.owner);
  if (store == nullptr) return nullptr;
  if (store->stamp == reader.stamp) return &*reader.pos;
  return pairAfterChange_(*store, reader.key);
}

// Returns a new reader of readerClass over map, holding one reference on map; nil, with
// no reference added to map, when the host cannot create the reader. Borrows map. The
// map's store is neither read nor made: the first MoveNext() settles where the walk starts.
VuObjectStruct* ListAll_(VuObjectStruct* map, ClassDef* readerClass) {
  VuObjectStruct* reader = VuNew(readerClass);
  if (reader == nullptr) return nullptr;
  readerData_(reader).owner = lockInPlace_(map);
  return reader;
}

}  // namespace

// Returns a new ObjectMapReader reference (which holds one on the map), or nil.
VuObjectStruct* DM_Ma_ListAll(VuObjectStruct* map) { return ListAll_(map, &MapReaderDef); }

// Returns a new SparseReader reference (which holds one on the array), or nil.
VuObjectStruct* DM_Sp_ListAll(VuObjectStruct* array) { return ListAll_(array, &SparseReaderDef); }

// Returns a new ObjectNumbersReader reference (which holds one on the map), or nil.
VuObjectStruct* DM_ON_ListAll(VuObjectStruct* map) { return ListAll_(map, &ObjectNumbersReaderDef); }

// Steps to the pair with the next larger key; 1 when the reader stands on a pair after the
// call, 0 when the walk ended (or the map is empty, or the reader has no map).
//
// Finding the way back after a removal, for a store holding the keys 10, 20 and 30:
//   1. MoveNext() stands on 20 and saves the store's stamp S with the position.
//   2. Value(20) = nil erases the pair; the store's stamp becomes S' (removePair_).
//   3. MoveNext() sees S' where it saved S: the position may be gone, so it looks up the
//      first key above 20 and stands on 30, saving S'.
//   4. MoveNext() sees S' again, steps from 30's position to the end: the walk has ended.
// Dispose() followed by new pairs works the same way: the new store's stamp differs, and
// step 3 looks up the first key above the old one in the new store.
HostWord DM_MR_MoveNext(VuObjectStruct* reader) {
  MapReaderData& data = readerData_(reader);
  if (data.owner == nullptr) return 0;
  MapStore* store = storeOf_(data.owner);
  if (store == nullptr) {
    // Never filled, or disposed: the walk ends here, and the next one starts at the
    // smallest key of whatever store the map holds by then.
    standOnNone_(data);
    return 0;
  }
  MapPosition next;
  if (!onPair_(data))
    next = store->pairs.begin();
  else if (data.stamp == store->stamp)
    next = std::next(data.pos);                       // step 4
  else
    next = store->pairs.upper_bound(data.key);        // step 3
  if (next == store->pairs.end()) {
    standOnNone_(data);
    return 0;
  }
  data.pos = next;
  data.stamp = store->stamp;                          // steps 1 and 3
  data.key = next->first;
  data.value = next->second;
  return 1;
}

// Steps, then returns a new reference to the new current value; nil at the end of a walk.
VuObjectStruct* DM_MR_NextValue(VuObjectStruct* reader) {
  if (DM_MR_MoveNext(reader) == 0) return nullptr;
  return lockInPlace_(pointerOf_<VuObjectStruct>(readerData_(reader).value));
}

// Returns a new reference to the current key object; nil when there is no current pair or
// the map no longer holds a pair under that key (the object may be gone).
VuObjectStruct* DM_MR_KeyObject(VuObjectStruct* reader, HostWord) {
  const MapReaderData& data = readerData_(reader);
  return heldPair_(data) != nullptr ? lockInPlace_(pointerOf_<VuObjectStruct>(data.key)) : nullptr;
}

// The current key as a number, as copied when the reader stepped onto the pair.
HostWord DM_MR_Key(VuObjectStruct* reader, HostWord) { return readerData_(reader).key; }

// Returns a new reference to the current value object; nil when there is no current pair
// or the map no longer holds that object under the pair's key (removed or replaced: the
// object may be gone).
VuObjectStruct* DM_MR_Value(VuObjectStruct* reader, HostWord) {
  const MapReaderData& data = readerData_(reader);
  const auto* pair = heldPair_(data);
  if (pair == nullptr || pair->second != data.value) return nullptr;
  return lockInPlace_(pointerOf_<VuObjectStruct>(data.value));
}

// The current value as a number, as copied when the reader stepped onto the pair.
HostWord DM_ONR_Value(VuObjectStruct* reader, HostWord) { return readerData_(reader).value; }

// The destructor of the three readers (bridge/reader_destruction.h): the reader is left
// all zero, a reader that has not started, and its reference on its map is released.
void DM_MR_Destroy(VuObjectStruct* reader) { destroyReader_(readerData_(reader)); }

}  // namespace maps

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace maps;

extern "C" {

PropertyDef DM_MR_Properties[] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_MR_KeyObject), .getterParam = 0},
    {.name = "Value", .type = "Object", .getter = HostFunction(DM_MR_Value), .getterParam = 0},
};

PropertyDef DM_Spr_Properties[] = {
    {.name = "Key", .type = "UInt32", .getter = HostFunction(DM_MR_Key), .getterParam = 0},
    {.name = "Value", .type = "Object", .getter = HostFunction(DM_MR_Value), .getterParam = 0},
};

PropertyDef DM_ONR_Properties[] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_MR_KeyObject), .getterParam = 0},
    {.name = "Value", .type = "UInt32", .getter = HostFunction(DM_ONR_Value), .getterParam = 0},
};

// Shared by ObjectMapReader and SparseReader.
MethodDef DM_MR_Methods[] = {
    {.function = HostFunction(DM_MR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
    {.function = HostFunction(DM_MR_NextValue), .setFunction = nullptr,
     .declaration = "NextValue() as Object"},
};

MethodDef DM_ONR_Methods[] = {
    {.function = HostFunction(DM_MR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
};

ClassDef MapReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectMapReader",
    .dataSize = sizeof(MapReaderData),
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_MR_Properties,
    .propertyCount = std::size(DM_MR_Properties),
    .methods = DM_MR_Methods,
    .methodCount = std::size(DM_MR_Methods),
    .interfaces = "Listable",
};

ClassDef SparseReaderDef = {
    .version = kPluginVersion,
    .name = "SparseReader",
    .dataSize = sizeof(MapReaderData),
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_Spr_Properties,
    .propertyCount = std::size(DM_Spr_Properties),
    .methods = DM_MR_Methods,
    .methodCount = std::size(DM_MR_Methods),
    .interfaces = "Listable",
};

ClassDef ObjectNumbersReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectNumbersReader",
    .dataSize = sizeof(MapReaderData),
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_ONR_Properties,
    .propertyCount = std::size(DM_ONR_Properties),
    .methods = DM_ONR_Methods,
    .methodCount = std::size(DM_ONR_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
