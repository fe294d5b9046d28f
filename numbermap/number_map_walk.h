// The depth-first walk over a NumberMap's tree, in ascending key order, without any
// allocation: its whole state is a NumberMapReaderData. NumberMapReader
// (number_map_reader.cpp) walks with it one value per MoveNext(); Dispose()
// (number_map.cpp) runs it in releasing mode over walk state on its own stack, which
// releases every reference the map holds and gives every node back to the pool.
//
// NumberMapReaderData, the reader's instance data (declared data size 92):
//
//   byte 0      4      8     9            10                12     16    20     24 ....... 92
//       [owner][depth][kind][leafPosition][compressedLevels][value][key ][bits ][stack 0 ... 16]
//
//   owner         the map walked, with one reference held; nil for a reader made on a
//                 disposed map, and in Dispose()'s walk. The host reads it at byte 0.
//   depth         index of the top entry of stack
//   kind          the owner's kind, copied when the reader is made; above it the flags
//                 kStepsInWord and kStepsInLeaf while the next step may be a short one
//   leafPosition  in bit and byte maps, the bit (0 to 31) or byte (0 to 3) of the value
//                 word the walk stands on; kept apart from key, whose path bits the
//                 back-up reads
//   compressedLevels  bit i set when stack i is a compressed node (the same fact as the
//                 entry's form bit, gathered so that the check for a split on the path
//                 visits only the compressed nodes)
//   value         the current value (the word, or 1 for a bit, or the byte); 0 while the
//                 walk stands on no value, so 0 also means "start from the root"
//   key           the tree key of the current position: the bits used up so far at the
//                 top, the rest zero
//   bits          how many tree-key bits are used up to reach the position, 0 to 32
//   stack         stack 0 is the map's root; stack 1 to depth the nodes on the path below
//                 it, and, on a value, the value's word last; above them, in a bit map
//                 standing in a leaf's word, the last entry holds the address of the
//                 word's cell (kCellEntry, markShortSteps_)
//
// A node entry below the root carries the node's form in its lowest bit (1: compressed;
// node addresses are 16-aligned), fixed when the walk steps down to it. That is how the
// walk knows, backing up from a value, whether the parent used up 2 bits or its prefix:
// at the last level the node itself cannot tell, since all four words of a branch node
// may hold values. The root's form is read from the root, where the node test is sure.
//
// The host hands the data out all zero: no owner, not started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/number_map_data.h"
#include "numbermap/value_kinds.h"

namespace numbermap {

constexpr unsigned kStackEntries = 17;  // the root, at most 15 further nodes, the value

// The last stack entry, which a walk standing on a value at a lower depth does not use: in
// a bit map, the address of the value's cell while the reader may step within its word.
// At a fixed place, so that the step within a word finds the cell with one load, not
// through the depth.
constexpr unsigned kCellEntry = kStackEntries - 1;

struct NumberMapReaderData {
  VuObjectStruct* owner;
  uint32_t depth;
  uint8_t kind;
  uint8_t leafPosition;
  uint16_t compressedLevels;
  HostWord value;
  HostWord key;
  uint32_t bits;
  HostWord stack[kStackEntries];
};

static_assert(sizeof(NumberMapReaderData) == 92);
static_assert(offsetof(NumberMapReaderData, owner) == 0);
static_assert(offsetof(NumberMapReaderData, depth) == 4);
static_assert(offsetof(NumberMapReaderData, kind) == 8);
static_assert(offsetof(NumberMapReaderData, leafPosition) == 9);
static_assert(offsetof(NumberMapReaderData, compressedLevels) == 10);
static_assert(offsetof(NumberMapReaderData, value) == 12);
static_assert(offsetof(NumberMapReaderData, key) == 16);
static_assert(offsetof(NumberMapReaderData, bits) == 20);
static_assert(offsetof(NumberMapReaderData, stack) == 24);

// A stack entry's lowest bit: the node below the root is compressed.
constexpr HostWord kCompressedEntry = 1;

inline bool packsValues_(const NumberMapReaderData* walk) {
  const ValueType type = valueTypeOf_(walk->kind);
  return type == kBitValues || type == kByteValues;
}

// In a bit or byte map: moves the walk to the first set bit or non-zero byte of its value
// word at position `first` or above, by bit scanning. 1 if there is one; else nothing
// changes.
inline uint32_t scanWord_(NumberMapReaderData* walk, HostWord word, unsigned first) {
  if (valueTypeOf_(walk->kind) == kBitValues) {
    const HostWord rest = shiftLeft_(shiftRight_(word, first), first);
    if (rest == 0) return 0;
    walk->leafPosition = static_cast<uint8_t>(__builtin_ctz(rest));
    walk->value = 1;
    return 1;
  }
  // The lowest set bit at or above byte `first` lies in the first non-zero byte.
  const HostWord rest = shiftLeft_(shiftRight_(word, 8 * first), 8 * first);
  if (rest == 0) return 0;
  const unsigned position = static_cast<unsigned>(__builtin_ctz(rest)) / 8;
  walk->leafPosition = static_cast<uint8_t>(position);
  walk->value = (word >> (8 * position)) & 0xffu;
  return 1;
}

// Whether the stack still describes the current path: the bits its nodes use up add up to
// `bits`. A split on the path shortens or removes a compressed node's prefix and so makes
// them fall short (see number_map_walk.cpp); branch nodes never change their form, so
// only the compressed nodes need a look.
inline bool pathIsCurrent_(const NumberMapReaderData* walk) {
  unsigned used = 2 * walk->depth;  // as though every node on it were a branch node
  unsigned compressed = walk->compressedLevels & ((1u << walk->depth) - 1);
  while (compressed != 0) {
    const Node* node = nodeAt_(walk->stack[__builtin_ctz(compressed)] & ~kCompressedEntry);
    compressed &= compressed - 1;
    if (!isCompressed_(*node)) return false;
    used += node->compressed.prefixBits - 2u;
  }
  return used == walk->bits;
}

// Part of stepInLeaf_, when the value's leaf (a branch node starting at bit 30) has no
// further value: moves to the first value of the next leaf, when the way there runs
// through branch nodes only. 1 if it did; 0 when it does not, and the walk is where it was.
uint32_t stepToNextLeaf_(NumberMapReaderData* walk);

// The reader's step on from a value of a leaf when nothing follows it in that leaf nor in
// the leaves reached through branch nodes alone (stepInLeaf_): up from the leaf through
// the nodes of the path, compressed ones too, to the first branch node below the root with
// a later filled slot, then down by first filled slots and compressed nodes to the first
// value: the next run of a clustered map. Since it leaves compressed nodes, which a split
// reshapes, it first checks that the path is current. 1 when it stops on a value; 0 when
// it does not apply (a map disposed of, a path not current, a way through the root or
// ending in an empty node), and the walk is where it was: the general step then decides.
uint32_t stepPastLeaf_(NumberMapReaderData* walk, const NumberMapData* map);

// The common step of a walk on a value, done in place: the next bit or byte of the same
// word, the next filled slot of the same last-level branch node, or the first of the next
// such node below the branch nodes above it. 1 when it stops on a value; 0 when there is
// none such, and the walk is on a position that the general step goes on from. Where the
// value's cell is a compressed node's child, the path must be current (see stepInPlace_).
inline uint32_t stepInLeaf_(NumberMapReaderData* walk) {
  const unsigned parentLevel = walk->depth - 1;
  const HostWord parentEntry = walk->stack[parentLevel];
  // The root is a value's parent only as a compressed node holding the one key.
  if (parentLevel == 0 || (parentEntry & kCompressedEntry) != 0) {
    if (!packsValues_(walk)) return 0;
    const Node* tail = nodeAt_(parentEntry & ~kCompressedEntry);
    walk->stack[walk->depth] = tail->compressed.child;
    return scanWord_(walk, tail->compressed.child, walk->leafPosition + 1u);
  }
  const HostWord* cells = nodeAt_(parentEntry)->branch.child;
  const bool packs = packsValues_(walk);
  if (packs) {
    // The word as it is now: bits or bytes may have been stored since the last step.
    const HostWord word = cells[walk->key & 3];
    walk->stack[walk->depth] = word;
    if (scanWord_(walk, word, walk->leafPosition + 1u)) return 1;
  }
  for (unsigned slot = (walk->key & 3) + 1; slot < 4; ++slot) {
    const HostWord word = cells[slot];
    if (word == 0) continue;
    walk->key = (walk->key & ~3u) | slot;
    walk->stack[walk->depth] = word;
    walk->value = word;
    return packs ? scanWord_(walk, word, 0) : 1;  // a packed word that is not 0 has a part
  }
  return stepToNextLeaf_(walk);
}

// The reader's step when it stands on a value of a live map and the step stays in the
// value's node; 0 when the general step (DR_Next_) must be taken.
//
// Within a leaf (a branch node whose slots are the cells) the step needs no check of the
// path for splits: a split reshapes compressed nodes only, and no leaf, nor the branch node
// it hangs from, ever moves or changes its form, so the leaf's cells and its neighbours stay
// where the stack says. A split higher up is still found by the general step, which checks
// the whole path as before. A value whose cell is a compressed node's child moves when that
// node splits, so there the path is checked first.
inline uint32_t stepInPlace_(NumberMapReaderData* walk, const NumberMapData* map) {
  if (walk->value == 0 || map->disposed != 0) return 0;
  const unsigned parentLevel = walk->depth - 1;
  const bool inLeaf = parentLevel != 0 && (walk->stack[parentLevel] & kCompressedEntry) == 0;
  return inLeaf || pathIsCurrent_(walk) ? stepInLeaf_(walk) : 0;
}

// The flags that the reader's copy of kind carries above the kind's own four bits (which
// valueTypeOf_ and keysAreObjects_ mask) while the next step may be one of MoveNext()'s
// short ways: kStepsInWord while the reader stands on a bit whose word is a slot of a leaf,
// in a bit map (stepInWord_); kStepsInLeaf while it stands on a value in a slot of a leaf,
// in a map whose values are numbers or objects (stepInLeafSlots_). At most one is set.
constexpr uint8_t kStepsInWord = 0x80;
constexpr uint8_t kStepsInLeaf = 0x40;
constexpr uint8_t kShortSteps = kStepsInWord | kStepsInLeaf;

// The data of the map whose root the walk's stack 0 names: the map walked, whose instance
// the reader holds a reference on, so its data stays readable even once it is disposed of.
// Found so without the owner and the map's class record, for the short steps.
inline const NumberMapData* mapOfRoot_(const NumberMapReaderData* walk) {
  return pointerOf_<const NumberMapData>(walk->stack[0] - offsetof(NumberMapData, root));
}

// After every step but the short ones: whether the next step may be a short one. Set
// exactly when the walk stands on a value (value not 0) whose parent is a leaf (a branch
// node below the root): the facts that the short steps would otherwise test each time, and
// that none of them changes. In a bit map the entry kCellEntry then holds the address of
// the word's cell in the leaf, for stepInWord_ (a value standing in that entry itself
// takes the longer ways); a leaf never moves nor changes form while the map lives, so the address
// stays good for as long as the walk stays in the word. Byte maps take neither short step.
inline void markShortSteps_(NumberMapReaderData* walk) {
  const unsigned depth = walk->depth;
  const ValueType type = valueTypeOf_(walk->kind);
  uint8_t flags = 0;
  if (walk->value != 0 && depth >= 2 && (walk->stack[depth - 1] & kCompressedEntry) == 0) {
    if (type == kBitValues) {
      if (depth < kCellEntry) {
        flags = kStepsInWord;
        walk->stack[kCellEntry] = wordOf_(&nodeAt_(walk->stack[depth - 1])->branch.child[walk->key & 3]);
      }
    } else if (type != kByteValues) {
      flags = kStepsInLeaf;
    }
  }
  const uint8_t kind = static_cast<uint8_t>((walk->kind & ~kShortSteps) | flags);
  if (kind != walk->kind) walk->kind = kind;  // most steps leave it as it was: no store
}

// The reader's step in a bit map to the next set bit of the same word, when the word is a
// slot of a leaf: the shortest way through MoveNext(), taken by all but two steps in 64 of
// a run of clustered bits. 0 when it does not apply (the other steps then decide).
//
// Every reader rule holds as on the longer ways. A disposed map is tested here, since a
// destructor may dispose of it between any two steps. A change to the map is seen because
// the word is read from its cell anew, through the cell's address: a bit set
// above the position is found, a bit cleared is passed over; and the cell itself stays
// where the stack says, as a leaf never moves nor changes form while the map lives (see
// stepInPlace_). What cannot change while the walk stays in the word, the map's value kind,
// that the walk is on a value and that the cell is a leaf's slot, was settled when the walk
// entered the word and stands in the flag kStepsInWord (markShortSteps_), on the reader's
// first cache line, which the step writes anyway. The flag implies an owner: a reader made
// on a disposed map or by the host itself never has it.
//
// The next position is the lowest set bit above the current one, so the only state carried
// from step to step is the position byte; the word shifted right by the position and then
// by one more (a shift by 32 would not clear it) holds the bits above it, three registers
// all told, so the step saves none.
inline uint32_t stepInWord_(NumberMapReaderData* walk) {
  if ((walk->kind & kStepsInWord) == 0 || mapOfRoot_(walk)->disposed != 0) return 0;
  const HostWord* cell = pointerOf_<const HostWord>(walk->stack[kCellEntry]);
  const unsigned position = walk->leafPosition;
  const HostWord above = (*cell >> position) >> 1;
  if (above == 0) return 0;
  walk->leafPosition = static_cast<uint8_t>(position + 1u + static_cast<unsigned>(__builtin_ctz(above)));
  return 1;
}

// The reader's step in a map of numbers or objects to the next filled slot of the same
// leaf: the short way through MoveNext() there, three steps in four over sequential keys.
// 0 when it does not apply. As stepInWord_, with the flag kStepsInLeaf settled where the
// walk entered the leaf and the map's disposed byte tested; the slots are read anew, so a
// value stored or cleared since the last step counts, and the leaf stays where the stack
// says. It leaves the walk as stepInLeaf_ would.
inline uint32_t stepInLeafSlots_(NumberMapReaderData* walk) {
  if ((walk->kind & kStepsInLeaf) == 0 || mapOfRoot_(walk)->disposed != 0) return 0;
  const unsigned depth = walk->depth;
  const HostWord* cells = nodeAt_(walk->stack[depth - 1])->branch.child;
  for (unsigned slot = (walk->key & 3) + 1; slot < 4; ++slot) {
    const HostWord word = cells[slot];
    if (word == 0) continue;
    walk->key = (walk->key & ~3u) | slot;
    walk->stack[depth] = word;
    walk->value = word;
    return 1;
  }
  return 0;
}

// The reader's step in a bit map past the last bit of a word that is a slot of a leaf
// (kStepsInWord): to the lowest set bit of the next word of the leaf that is not 0, where
// the step within that word goes on. 0 when it does not apply. The same rules as
// stepInLeafSlots_; it leaves the walk as stepInLeaf_ and markShortSteps_ would.
inline uint32_t stepToLeafWord_(NumberMapReaderData* walk) {
  if ((walk->kind & kStepsInWord) == 0 || mapOfRoot_(walk)->disposed != 0) return 0;
  const HostWord* cell = pointerOf_<const HostWord>(walk->stack[kCellEntry]);
  const unsigned slot = walk->key & 3;
  for (unsigned next = 1; next < 4 - slot; ++next) {
    const HostWord word = cell[next];
    if (word == 0) continue;
    walk->key += next;
    walk->stack[walk->depth] = word;
    walk->leafPosition = static_cast<uint8_t>(__builtin_ctz(word));  // value stays 1
    walk->stack[kCellEntry] = wordOf_(cell + next);
    return 1;
  }
  return 0;
}

// One step of the walk over map: 1 when it stops on a value, 0 at the end (the walk is
// then reset, and the next step starts from the first value again).
//   releasing null: map is only read.
//   releasing == map: Dispose(). The map is marked disposed before anything is released;
//     the walk runs to the end, releasing each reference the map holds once and giving
//     every node but the root back, each after all that lies below it.
// A map already disposed of is not touched: 0, and the walk state stays as it was.
uint32_t DR_Next_(NumberMapReaderData* walk, NumberMapData* map, NumberMapData* releasing);

// The key under which the walk's current value was stored, given the map's tree shift;
// the bits that the map drops read as zero.
HostWord reportedKey_(const NumberMapReaderData* walk, unsigned treeShift);

}  // namespace numbermap
