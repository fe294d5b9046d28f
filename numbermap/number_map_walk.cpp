// The walk: DR_Next_ and its parts GoChild_, ScanLeaf_ and the back-up. See
// number_map_walk.h for the walk state.
//
// Order: depth first, a branch node's slots 0 to 3, a compressed node's one child in
// place; so values come in ascending tree-key order, and inside a bit or byte word in
// ascending position. Zero words, bits and bytes are passed over.
//
// Worked example of a step, over the tree of key_placement.cpp's example (keys A =
// 0x100 and B = 0x200; the node entries' form bits in brackets):
//
//   root C/22 ....
//     N B [01] X C/8 00000000 = vA
//         [10] Y C/8 00000000 = vB
//
//   The walk stands on vA: stack = root, N [branch], X [compressed], vA; bits 32.
//   1. Go down: a value has nothing below it.
//   2. Leave vA (the releasing walk releases what the map holds for it).
//   3. (A bit or byte map would now look for a further bit or byte in vA's word, and stop
//      there if it found one.)
//   4. vA's parent X is compressed (its entry says so): no later slot.
//   5. Back up by X's 8 prefix bits: bits 24, and X is the position.
//   2. Leave X (the releasing walk gives it back; all below it is done).
//   4. X's parent N is a branch node; X sits in its slot 01; the next filled slot is 10:
//      move there, to Y (form tested now: 8 bits remain), bits 24.
//   6. Y is no value: go on.
//   1. Go down: Y's child is vB; bits 32, key B. A value: the step ends there.
//
// A map may change between two steps of a reader. Stores never free a node, and filling
// a free slot leaves the path alone, but a split reshapes a compressed node in place, and
// the path may then run through more nodes than the stack says. Every change a split makes
// to a node on the path shortens or removes a compressed node's prefix, so the bits the
// path's nodes use up then fall short of `bits`: a step that finds so first finds its
// current key again from the root (its cell is still there), and goes on from it. The
// reader's steps within a leaf and on to the next leaf through branch nodes
// (stepInLeaf_, number_map_walk.h) need no such check: no split touches a leaf or a branch
// node, and a split higher up is found by the next general step.
#include "numbermap/number_map_walk.h"

#include "bridge/references.h"
#include "numbermap/node_pool.h"
#include "numbermap/value_kinds.h"

namespace numbermap {

namespace {

Node* nodeOf_(HostWord entry) { return nodeAt_(entry & ~kCompressedEntry); }

// The stack entry for a node reached with `remaining` key bits left.
HostWord entryFor_(HostWord node, unsigned remaining) {
  return remaining > 3 && isCompressed_(*nodeAt_(node)) ? node | kCompressedEntry : node;
}

bool isCompressedAt_(const NumberMapReaderData* walk, unsigned level) {
  const HostWord entry = walk->stack[level];
  return level == 0 ? isCompressed_(*nodeOf_(entry)) : (entry & kCompressedEntry) != 0;
}

// Puts entry at stack `level` and notes its form in compressedLevels.
void setEntry_(NumberMapReaderData* walk, unsigned level, HostWord entry, bool compressed) {
  walk->stack[level] = entry;
  const uint16_t bit = static_cast<uint16_t>(1u << level);
  walk->compressedLevels = static_cast<uint16_t>(compressed ? walk->compressedLevels | bit : walk->compressedLevels & ~bit);
}

void startAtRoot_(NumberMapReaderData* walk, NumberMapData* map) {
  walk->depth = 0;
  walk->bits = 0;
  walk->key = 0;
  walk->value = 0;
  walk->leafPosition = 0;
  setEntry_(walk, 0, wordOf_(&map->root), isCompressed_(map->root));
}

void end_(NumberMapReaderData* walk) {
  walk->value = 0;
  walk->key = 0;
  walk->bits = 0;
  walk->depth = 0;
  walk->leafPosition = 0;
  walk->compressedLevels = 0;
  walk->stack[0] = 0;
}

// In a bit or byte map standing on a value word: moves to the first set bit or non-zero
// byte of word at position `first` or above. 1 if there is one; else nothing changes.
uint32_t ScanLeaf_(NumberMapReaderData* walk, HostWord word, unsigned first) {
  if (walk->bits != 32 || !packsValues_(walk)) return 0;
  return scanWord_(walk, word, first);
}

// Puts child at the top of the stack as the position `bits` bits down.
void stepOnto_(NumberMapReaderData* walk, HostWord child, uint32_t key, unsigned bits) {
  walk->key = key;
  walk->bits = bits;
  if (bits < 32) {
    const HostWord entry = entryFor_(child, 32 - bits);
    setEntry_(walk, walk->depth, entry, (entry & kCompressedEntry) != 0);
    walk->value = 0;
    // A branch node whose slots hold nodes: the walk visits them all next, in order, and
    // in a sparse tree each lies anywhere in memory. Asking for all of them now lets their
    // cache misses overlap instead of following one another.
    if (bits < 30 && (entry & kCompressedEntry) == 0) {
      for (HostWord slot : nodeAt_(child)->branch.child)
        if (slot != 0) __builtin_prefetch(pointerOf_<const void>(slot));
    }
    return;
  }
  walk->stack[walk->depth] = child;  // a value: no node, so compressedLevels need not know
  walk->value = child;
  ScanLeaf_(walk, child, 0);
}

// Moves down to the first child of the current position; 1 if it moved.
uint32_t GoChild_(NumberMapReaderData* walk) {
  if (walk->bits == 32) return 0;
  const Node* node = nodeOf_(walk->stack[walk->depth]);
  if (isCompressedAt_(walk, walk->depth)) {
    const HostWord child = node->compressed.child;
    if (child == 0) return 0;
    ++walk->depth;
    stepOnto_(walk, child, walk->key | shiftRight_(node->compressed.prefix, walk->bits),
              walk->bits + node->compressed.prefixBits);
    return 1;
  }
  for (unsigned slot = 0; slot < 4; ++slot) {
    const HostWord child = node->branch.child[slot];
    if (child == 0) continue;
    const unsigned bits = walk->bits + 2;
    ++walk->depth;
    stepOnto_(walk, child, walk->key | (slot << (32 - bits)), bits);
    return 1;
  }
  return 0;
}

// The cell of the value the walk stands on, in its parent node.
const HostWord* currentCell_(const NumberMapReaderData* walk) {
  const unsigned parentLevel = walk->depth - 1;
  const Node* parent = nodeOf_(walk->stack[parentLevel]);
  if (isCompressedAt_(walk, parentLevel)) return &parent->compressed.child;
  return &parent->branch.child[walk->key & 3];
}

// The releasing walk leaving a value: releases, once, what the setters referenced for it.
void releaseValue_(NumberMapReaderData* walk, NumberMapData* map) {
  const HostWord value = walk->value;
  if (value == 0) return;
  walk->value = 0;
  if (valueTypeOf_(walk->kind) == kObjectValues) unlockInPlace_(pointerOf_<VuObjectStruct>(value));
  if (keysAreObjects_(walk->kind)) unlockInPlace_(pointerOf_<VuObjectStruct>(reportedKey_(walk, treeShift_(*map))));
}

// Leaves the current position for good (steps 2 to 5 of the example): on to a later
// sibling, or up a level and again, until a further position is found (1) or the walk is
// back at the root (0). In releasing mode every position left is released or given back.
uint32_t backUp_(NumberMapReaderData* walk, NumberMapData* map, bool releasing) {
  while (walk->depth != 0) {
    const bool onValue = walk->bits == 32;
    if (onValue) {
      if (releasing) releaseValue_(walk, map);  // 2.
      if (packsValues_(walk)) {
        // The word as it is now: bits or bytes may have been stored since the last step.
        walk->stack[walk->depth] = *currentCell_(walk);
        if (ScanLeaf_(walk, walk->stack[walk->depth], walk->leafPosition + 1u)) return 1;  // 3.
      }
    } else if (releasing) {
      giveBackNode_(map, nodeOf_(walk->stack[walk->depth]));  // 2.
    }

    const unsigned parentLevel = walk->depth - 1;
    const Node* parent = nodeOf_(walk->stack[parentLevel]);
    unsigned parentBits;
    if (isCompressedAt_(walk, parentLevel)) {
      parentBits = parent->compressed.prefixBits;
    } else {
      const unsigned shift = 32 - walk->bits;  // 4.
      for (unsigned slot = ((walk->key >> shift) & 3) + 1; slot < 4; ++slot) {
        const HostWord sibling = parent->branch.child[slot];
        if (sibling == 0) continue;
        stepOnto_(walk, sibling, topBits_(walk->key, walk->bits - 2) | (slot << shift), walk->bits);
        return 1;
      }
      parentBits = 2;
    }
    walk->bits -= parentBits;  // 5.
    walk->key = topBits_(walk->key, walk->bits);
    --walk->depth;
  }
  end_(walk);
  return 0;
}

// Rebuilds the stack down to the current value's cell; false if the key has none.
bool refindPath_(NumberMapReaderData* walk, NumberMapData* map) {
  const uint32_t key = walk->key;
  walk->depth = 0;
  setEntry_(walk, 0, wordOf_(&map->root), isCompressed_(map->root));
  unsigned bits = 0;
  const Node* node = &map->root;
  while (bits < 32) {
    const uint32_t rest = shiftLeft_(key, bits);
    HostWord child;
    if (32 - bits > 3 && isCompressed_(*node)) {
      const unsigned prefixBits = node->compressed.prefixBits;
      if (prefixBits == 0 || topBits_(rest, prefixBits) != node->compressed.prefix) return false;
      child = node->compressed.child;
      bits += prefixBits;
    } else {
      child = node->branch.child[rest >> 30];
      bits += 2;
    }
    ++walk->depth;
    if (bits == 32) {
      walk->stack[walk->depth] = child;
      break;
    }
    if (child == 0) return false;
    const HostWord entry = entryFor_(child, 32 - bits);
    setEntry_(walk, walk->depth, entry, (entry & kCompressedEntry) != 0);
    node = nodeAt_(child);
  }
  walk->bits = 32;
  return true;
}

}  // namespace

namespace {

// The reader's way on from a value of a leaf to the first value of a later leaf, without
// the back-up: up from the leaf through the nodes of the path to the first with a later
// filled slot, then down that slot by first filled slots to a value. The walk changes only
// once that value is found: what the way cannot take (a node it may not pass, an empty node,
// a way through the root) leaves the walk as it was, and 0 tells the caller so.
// kThroughCompressed: whether the way may pass compressed nodes, which a split reshapes (the
// caller has then checked the path), or only branch nodes, which never change form nor move
// and need no check. Both ways take the nodes on the path as found when the walk came down.
template <bool kThroughCompressed>
uint32_t stepToLaterLeaf_(NumberMapReaderData* walk) {
  const unsigned leafLevel = walk->depth - 1;
  // Up from the leaf: `bits` is the count of key bits used above the node at `level + 1`.
  unsigned bits = 30;
  for (unsigned level = leafLevel - 1; level >= 1; --level) {
    const HostWord entry = walk->stack[level];
    if ((entry & kCompressedEntry) != 0) {
      if (!kThroughCompressed) return 0;
      bits -= nodeOf_(entry)->compressed.prefixBits;
      continue;
    }
    const HostWord* slots = nodeAt_(entry)->branch.child;
    for (unsigned next = ((walk->key >> (32 - bits)) & 3) + 1; next < 4; ++next) {
      if (slots[next] == 0) continue;
      // Down from slot `next`, noting the new way apart.
      HostWord below[kStackEntries];
      uint16_t compressed = static_cast<uint16_t>(walk->compressedLevels & ((2u << level) - 1));
      uint32_t key = topBits_(walk->key, bits - 2) | (next << (32 - bits));
      unsigned used = bits;
      unsigned at = level + 1;
      HostWord node = slots[next];
      HostWord word = 0;
      for (;;) {
        if (at >= kStackEntries - 1) return 0;
        const Node* n = nodeAt_(node);
        HostWord child;
        if (32 - used > 3 && isCompressed_(*n)) {
          if (!kThroughCompressed) return 0;
          const unsigned prefixBits = n->compressed.prefixBits;
          if (prefixBits == 0 || used + prefixBits > 32) return 0;
          key |= shiftRight_(n->compressed.prefix, used);
          used += prefixBits;
          child = n->compressed.child;
          below[at] = node | kCompressedEntry;
          compressed = static_cast<uint16_t>(compressed | (1u << at));
        } else {
          unsigned first = 0;
          while (first < 4 && n->branch.child[first] == 0) ++first;
          if (first == 4) return 0;
          key |= first << (30 - used);
          used += 2;
          child = n->branch.child[first];
          below[at] = node;
        }
        ++at;
        if (child == 0) return 0;
        if (used == 32) {  // child is the value's word
          word = child;
          break;
        }
        node = child;
      }
      for (unsigned l = level + 1; l < at; ++l) walk->stack[l] = below[l];
      walk->compressedLevels = compressed;
      walk->depth = at;
      walk->key = key;
      walk->bits = 32;
      walk->stack[at] = word;
      walk->value = word;
      return packsValues_(walk) ? scanWord_(walk, word, 0) : 1;  // a word that is not 0 has a part
    }
    bits -= 2;
  }
  return 0;
}

}  // namespace

// Through branch nodes only: a compressed node on the way leaves it to the general step.
uint32_t stepToNextLeaf_(NumberMapReaderData* walk) { return stepToLaterLeaf_<false>(walk); }

uint32_t stepPastLeaf_(NumberMapReaderData* walk, const NumberMapData* map) {
  if (walk->value == 0 || map->disposed != 0 || walk->depth < 3) return 0;
  if ((walk->stack[walk->depth - 1] & kCompressedEntry) != 0 || !pathIsCurrent_(walk)) return 0;
  return stepToLaterLeaf_<true>(walk);
}

HostWord reportedKey_(const NumberMapReaderData* walk, unsigned treeShift) {
  const HostWord key = shiftLeft_(walk->key, treeShift);
  switch (valueTypeOf_(walk->kind)) {
    case kBitValues: return (key << 5) | walk->leafPosition;
    case kByteValues: return (key << 2) | walk->leafPosition;
    default: return key;
  }
}

uint32_t DR_Next_(NumberMapReaderData* walk, NumberMapData* map, NumberMapData* releasing) {
  if (map->disposed != 0) return 0;
  // Marked first: a destructor run by a release below finds a disposed map.
  if (releasing != nullptr) map->disposed = 1;

  if (walk->value == 0) {
    startAtRoot_(walk, map);
  } else if (!pathIsCurrent_(walk) && !refindPath_(walk, map)) {
    end_(walk);
    return 0;
  } else if (releasing == nullptr && stepInLeaf_(walk) != 0) {
    return 1;  // the reader's own call tries this first; here it serves a path just re-found
  }

  for (;;) {
    if (GoChild_(walk) == 0 && backUp_(walk, map, releasing != nullptr) == 0) return 0;  // 1. to 5.
    if (releasing == nullptr && walk->value != 0) return 1;  // 6.
  }
}

}  // namespace numbermap
