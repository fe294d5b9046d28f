// The instance data of the three map readers (ObjectMapReader, SparseReader,
// ObjectNumbersReader) and the routine that makes a reader over a map. The readers'
// functions live in map_readers.cpp; the maps' ListAll() methods call ListAll_.
#pragma once

#include "bridge/abi.h"
#include "bridge/records.h"
#include "maps/map_store.h"

namespace maps {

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

// Returns a new reader of readerClass over map, holding one reference on map; nil, with
// no reference added to map, when the host cannot create the reader. Borrows map.
VuObjectStruct* ListAll_(VuObjectStruct* map, ClassDef* readerClass);

}  // namespace maps
