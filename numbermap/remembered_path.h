// The remembered path: where the last descent of a map went (key_placement.cpp), so that
// the next one can start below the root when its key shares the top bits of the last key.
// That is the common case of a host program's loops: the next key of an ascending loop,
// the other keys of the same leaf, a run of clustered keys. A random key, which does not
// follow the last one (key_placement.h), descends from the root, writes no entry and cuts
// the path back to the root (depth 0), remembering only its key; so random access pays
// for no memory it would not use.
//
// It lives outside the map's instance data, which the host sees and which stays 28 bytes:
// a small static table, one slot per map, chosen by the map's address. Two maps that land
// on one slot take it from each other; the one that loses it starts at the root.
//
// RememberedPath, one slot:
//
//   byte  0     4     8       12 ........................................ 76
//        [map ][key ][depth ][entry 0][entry 1] ...               [entry 15]
//
//   map     the map whose descent it remembers; null: the slot remembers nothing
//   key     the tree key of that descent
//   depth   entries 0 to depth hold; the rest mean nothing
//   entry   entry i: the deepest node of key's path that the descent reached and that
//           starts at tree-key bit 2i or above it (uses up its first bit there or before),
//           as the node's address with its start bit count / 2 in the low four bits
//           (node addresses are 16-aligned); 0 is the root, which starts at bit 0.
//
// Why a node on the remembered path serves another key: nodes never move, so a node that
// starts after s bits is reached by exactly the keys with those top s bits, and the
// descent from it is the descent from the root with its first s bits already used up. A
// split reshapes a node in place and only below its start, and filling a free slot adds
// below; neither moves a node. Still, the memory is kept to what it proves: a split drops
// every entry below the split node (the descent then remembers the new shape), and giving
// a node back, Dispose() and the constructor forget the map's path altogether; a descent
// from the root keeps entry 0 only, which is every key's. So no entry can name a node that
// is not on its key's path in the map's tree as it is now.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/number_map_data.h"

namespace numbermap {

constexpr unsigned kPathEntries = 16;     // bit counts 0, 2, ..., 30: where a node can start
constexpr HostWord kEntryStartMask = 15;  // the start bit count / 2, beside the address

struct RememberedPath {
  const NumberMapData* map;
  uint32_t key;
  uint32_t depth;
  HostWord entry[kPathEntries];
};

static_assert(sizeof(RememberedPath) == 76);
static_assert(offsetof(RememberedPath, map) == 0);
static_assert(offsetof(RememberedPath, key) == 4);
static_assert(offsetof(RememberedPath, depth) == 8);
static_assert(offsetof(RememberedPath, entry) == 12);

constexpr unsigned kRememberedPaths = 8;  // slots; a program works on a few maps at a time
extern RememberedPath gRememberedPaths[kRememberedPaths];

// The slot a map's path is kept in (it may hold another map's path).
inline RememberedPath& rememberedPathSlot_(const NumberMapData* map) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(map);
  return gRememberedPaths[((address >> 4) ^ (address >> 9)) % kRememberedPaths];
}

// The entry of a node that starts after `bits` key bits (bits even, 2 to 30).
inline HostWord pathEntry_(HostWord node, unsigned bits) { return node | (bits >> 1); }

// Forgets map's remembered path, if its slot holds it.
inline void forgetPath_(const NumberMapData* map) {
  RememberedPath& path = rememberedPathSlot_(map);
  if (path.map == map) path.map = nullptr;
}

}  // namespace numbermap
