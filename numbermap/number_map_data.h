// NumberMapData: the instance data of a NumberMap (declared data size 28), shared by the
// class (number_map.cpp), the accessor tables (value_kinds.h), the tree (key_placement.h),
// the pool's node counting (node_pool.h) and the walk (number_map_walk.h).
//
//   byte  0        4          8     9         10        11           12 .......... 28
//        [count  ][nodeCount][kind][keyShift][disposed][constructed][root (Node)     ]
//
//   count        the Count property, read by the host's standard getter at byte 0;
//                kept by the setters
//   nodeCount    nodes taken from the pool for this map and not given back; RAMUsed()
//   kind         accessor-table index: KeyIsObject * 8 + Counting * 4 + ValueType
//   keyShift     right shift applied to every tree key, 0 to 32 (32 acts as 0);
//                always 0 when the keys are objects
//   disposed     1 once the releasing walk has begun; the map then holds nothing and
//                every accessor reads it as empty
//   constructed  1 once the constructor has run: only then does kind name filled tables
//                and the map count among the live ones
//   root         the tree's root node, never taken from or given to the pool
//
// The host hands the data out all zero: no tree yet, not constructed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/class_records.h"
#include "numbermap/node.h"

namespace numbermap {

struct NumberMapData {
  uint32_t count;
  uint32_t nodeCount;
  uint8_t kind;
  uint8_t keyShift;
  uint8_t disposed;
  uint8_t constructed;
  Node root;
};

static_assert(sizeof(NumberMapData) == 28);
static_assert(offsetof(NumberMapData, count) == 0);
static_assert(offsetof(NumberMapData, nodeCount) == 4);
static_assert(offsetof(NumberMapData, kind) == 8);
static_assert(offsetof(NumberMapData, keyShift) == 9);
static_assert(offsetof(NumberMapData, disposed) == 10);
static_assert(offsetof(NumberMapData, constructed) == 11);
static_assert(offsetof(NumberMapData, root) == 12);

// The shift count as the tree uses it: taken modulo 32.
inline unsigned treeShift_(const NumberMapData& data) { return data.keyShift & 31u; }

// Constructed and not disposed of: the only state in which the tree may be touched.
inline bool isLive_(const NumberMapData& data) { return data.constructed != 0 && data.disposed == 0; }

// The map's class record under a name this library alone sees (defined in number_map.cpp as
// an alias of Class_DovelMap): the exported name may be taken by another library's symbol,
// so code reaching the record through it goes through the global offset table first, an
// extra load on every access, and on every step of a reader, which tests its map.
[[gnu::visibility("hidden")]] extern ClassDef mapRecord_;

// A NumberMap instance's data, at the place the host chose for the class.
inline NumberMapData* mapData_(VuObjectStruct* map) { return instanceData_<NumberMapData>(map, mapRecord_); }

}  // namespace numbermap
