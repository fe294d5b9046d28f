// Key placement: the one descent of a NumberMap's compressed four-way radix tree, from a
// 32-bit key to the 32-bit cell that holds its value, creating the missing nodes when
// asked to. The accessors (value_kinds.cpp) decide what a cell holds; the tree never does.
// The walk (number_map_walk.cpp) reads the same shapes in key order.
//
// Workload: lookups, and stores to keys that have a cell, are the common case and take no
// node; a new key mostly fills a free slot with one node; a split is the rare case. An
// access often follows the last key's path (ascending loops, clustered keys): then the
// last key's leaf and the next one are found inline, with no descent at all, and any other
// descent starts from the map's remembered path (remembered_path.h) and remembers its own.
// A key that does not follow (random access) descends from the root as though there were
// no memory, and costs it nothing but the check.
//
// Shapes the descent keeps (node.h draws the two node forms):
//   - The tree key is the accessor's key shifted right by keyShift (modulo 32). The
//     descent always starts with all 32 bits of it, most significant first, whatever the
//     shift: a shifted key just has its top bits zero.
//   - Every compressed node but an empty root has an even prefix of at least 4 bits and
//     stands where at least 4 bits remain; where exactly 2 bits remain stands a branch
//     node. So every node uses up an even number of bits and paths end exactly at bit 0.
//   - Below a compressed node whose prefix stops short of the key's end is a branch node.
//   - A path crosses at most 16 branch nodes. Nodes are never unhooked while the map lives.
#pragma once

#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/number_map_data.h"
#include "numbermap/remembered_path.h"

namespace numbermap {

// The read-only zero cell that answers every lookup of an absent key. Never written.
extern const HostWord ZeroCell;

// The mode that asks ValuePlaceRoot_ to create a missing cell.
inline HostWord* const kCreateCell = reinterpret_cast<HostWord*>(1);

// A key follows the last one of its map when the two share their top kFollowingBits tree-key
// bits, so lie within one block of 256 tree keys: the keys of an ascending loop, of a run of
// clustered keys. Only then is the remembered path used and kept; any other key descends
// from the root and remembers only itself, with the path cut back to the root
// (remembered_path.h), so the next key that follows it descends from the root once and
// remembers the path from there. An ascending loop leaves its block once in 256 keys; random
// keys, even in a dense range of 100,000, share a block less than once in 300 pairs, so
// random access writes no path entry. (At 16 bits, half the random keys of a dense range
// of 100,000 shared their top bits, and took the dearer descent.)
constexpr unsigned kFollowingBits = 24;

inline bool follows_(const RememberedPath& path, const NumberMapData* data, uint32_t treeKey) {
  return path.map == data && ((treeKey ^ path.key) >> (32 - kFollowingBits)) == 0;
}

// The descents of ValuePlaceRoot_ (below), treeKey already shifted and path the map's slot.
// Remembering (a key that follows): from the deepest remembered node the key shares,
// remembering the path; else afresh: from the root, remembering no node. Creating: the cell
// is created when missing (null when the pool could not supply the nodes); else a key
// without a cell gives ZeroCell. Out of line, instantiated in key_placement.cpp for the four
// cases; their arguments travel in registers, as the accessors' calls are most of a lookup.
template <bool kRemembering, bool kCreating>
[[gnu::regparm(3)]] HostWord* descend_(NumberMapData* data, RememberedPath& path, uint32_t treeKey);

// The cell of key (path the map's slot, holding the map's path) when it is the last key's
// cell, or lies in the last branch node of the map's remembered path (the last key's leaf),
// or in a leaf below the branch node above it (the next leaf of an ascending loop); else
// null. Such a cell always exists, so a lookup and a store take it alike. The remembered
// path then ends in the key's leaf.
inline HostWord* rememberedCell_(NumberMapData* data, RememberedPath& path, uint32_t treeKey) {
  constexpr unsigned kLeaf = kPathEntries - 1;  // the entry of a node starting at bit 30
  if (path.depth < kLeaf - 1) return nullptr;
  const uint32_t differ = treeKey ^ path.key;
  const HostWord leaf = path.entry[kLeaf];
  if (path.depth == kLeaf) {
    if ((leaf & kEntryStartMask) == kLeaf) {
      if ((differ >> 2) == 0) return &nodeAt_(leaf & ~kEntryStartMask)->branch.child[treeKey & 3];
    } else if (differ == 0) {
      // The last key's cell is the child of a compressed node whose prefix runs to the end
      // (the root, when it is entry 0). The descent that remembered it matched the whole
      // prefix, and any split since would have been made by a descent that remembers anew.
      Node* tail = (leaf & ~kEntryStartMask) != 0 ? nodeAt_(leaf & ~kEntryStartMask) : &data->root;
      return &tail->compressed.child;
    }
  }
  // One level up: a node starting at bit 28 has 4 bits left, so its form test is sure.
  const HostWord above = path.entry[kLeaf - 1];
  if ((differ >> 4) != 0 || (above & kEntryStartMask) != kLeaf - 1) return nullptr;
  const Node* parent = nodeAt_(above & ~kEntryStartMask);
  if (isCompressed_(*parent)) return nullptr;
  const HostWord next = parent->branch.child[(treeKey >> 2) & 3];
  if (next == 0) return nullptr;
  path.key = treeKey;
  path.entry[kLeaf] = pathEntry_(next, 30);
  path.depth = kLeaf;
  return &nodeAt_(next)->branch.child[treeKey & 3];
}

// The cell of key (before keyShift is applied) in data's tree.
//   mode kCreateCell: the cell is created when missing; the result is the cell, or null
//     when the pool could not supply the nodes (then nothing has changed).
//   const_cast<HostWord*>(&ZeroCell): lookup only; nothing changes, and a key without a cell
//     gives ZeroCell.
// A cell that exists is returned even when it holds 0. The map's slot is found once, for the
// check that the key follows, the remembered cell and the descent.
inline HostWord* ValuePlaceRoot_(NumberMapData* data, uint32_t key, HostWord* mode) {
  const uint32_t treeKey = key >> treeShift_(*data);
  RememberedPath& path = rememberedPathSlot_(data);
  const bool creating = mode == kCreateCell;
  if (path.map == data) {
    // The remembered cell only serves keys within 16 of the last one, which follow it.
    if (HostWord* cell = rememberedCell_(data, path, treeKey)) return cell;
    if (follows_(path, data, treeKey))
      return creating ? descend_<true, true>(data, path, treeKey) : descend_<true, false>(data, path, treeKey);
  }
  return creating ? descend_<false, true>(data, path, treeKey) : descend_<false, false>(data, path, treeKey);
}

// The cell of key, or ZeroCell when it has none.
inline const HostWord* lookupCell_(NumberMapData* data, uint32_t key) {
  return ValuePlaceRoot_(data, key, const_cast<HostWord*>(&ZeroCell));
}

// The cell of key, created when missing; null when the pool could not supply the nodes.
inline HostWord* placeCell_(NumberMapData* data, uint32_t key) { return ValuePlaceRoot_(data, key, kCreateCell); }

// Hangs a new node for the last `bits` bits of a key (restKey, left-aligned, zero after
// them; bits at least 2) into the free slot and returns the cell at its end. The nodes
// must have been reserved.
HostWord* PlacePath_(NumberMapData* data, HostWord* slot, uint32_t restKey, unsigned bits);

}  // namespace numbermap
