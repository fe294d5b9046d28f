// Key placement: the one descent of a NumberMap's compressed four-way radix tree, from a
// 32-bit key to the 32-bit cell that holds its value, creating the missing nodes when
// asked to. The accessors (value_kinds.cpp) decide what a cell holds; the tree never does.
// The walk (number_map_walk.cpp) reads the same shapes in key order.
//
// Workload: lookups, and stores to keys that have a cell, are the common case and take no
// node; a new key mostly fills a free slot with one node; a split is the rare case. An
// access mostly follows the last key's path (ascending loops, clustered keys), so the
// descent starts from the map's remembered path (remembered_path.h), and the last key's
// leaf and the next one are found inline, with no descent at all.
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

// The cell of key (before keyShift is applied) in data's tree.
//   mode kCreateCell: the cell is created when missing; the result is the cell, or null
//     when the pool could not supply the nodes (then nothing has changed).
//   any other mode: lookup only; nothing changes, and a key without a cell gives mode.
// A cell that exists is returned even when it holds 0.
HostWord* ValuePlaceRoot_(NumberMapData* data, uint32_t key, HostWord* mode);

// The cell of key when it is the last key's cell, or lies in the last branch node of the
// map's remembered path (the last key's leaf), or in a leaf below the branch node above it
// (the next leaf of an ascending loop); else null. Such a cell always exists, so a lookup and a store take it
// alike. The remembered path then ends in the key's leaf.
inline HostWord* rememberedCell_(NumberMapData* data, uint32_t key) {
  constexpr unsigned kLeaf = kPathEntries - 1;  // the entry of a node starting at bit 30
  const uint32_t treeKey = key >> treeShift_(*data);
  RememberedPath& path = rememberedPathSlot_(data);
  if (path.map != data || path.depth < kLeaf - 1) return nullptr;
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

// The cell of key, or ZeroCell when it has none.
inline const HostWord* lookupCell_(NumberMapData* data, uint32_t key) {
  if (const HostWord* cell = rememberedCell_(data, key)) return cell;
  return ValuePlaceRoot_(data, key, const_cast<HostWord*>(&ZeroCell));
}

// The cell of key, created when missing; null when the pool could not supply the nodes.
inline HostWord* placeCell_(NumberMapData* data, uint32_t key) {
  if (HostWord* cell = rememberedCell_(data, key)) return cell;
  return ValuePlaceRoot_(data, key, kCreateCell);
}

// Hangs a new node for the last `bits` bits of a key (restKey, left-aligned, zero after
// them; bits at least 2) into the free slot and returns the cell at its end. The nodes
// must have been reserved.
HostWord* PlacePath_(NumberMapData* data, HostWord* slot, uint32_t restKey, unsigned bits);

}  // namespace numbermap
