// The 16-byte tree node of the NumberMap engine, in its two forms, and the one test that
// tells them apart. The pool (node_pool.h) hands nodes out, the key placement
// (key_placement.h) shapes them, the walk (number_map_walk.h) reads them.
//
// Both forms side by side, four little-endian 32-bit words:
//
//   byte        0..3       4..7        8..11      12          13    14    15
//              +----------+-----------+----------+-----------+-----+-----+--------+
//   branch     | child 0  | child 1   | child 2  |         child 3               |
//              +----------+-----------+----------+-----------+-----+-----+--------+
//   compressed | child    | tag = 1   | prefix   | prefixBits| 0   | 0   | marker |
//              |          |           |          |           |     |     | = 0xff |
//              +----------+-----------+----------+-----------+-----+-----+--------+
//
// Branch node: uses up two key bits; the two bits, read as 0 to 3, pick the child. Above
// the last level a child is the address of a node or 0. At the last level (the node that
// uses up bits 1 and 0 of the tree key) the four words are value cells.
//
// Compressed node: uses up the `prefixBits` bits of `prefix` (left-aligned, zero after its
// length) at once. `child` is the branch node below, or, when the prefix runs to the end
// of the key, the value cell itself. prefixBits is 0 only in an empty root.
//
// Telling the forms apart: the node is compressed when its second word is odd. That test
// is sure wherever it is made (only above the last level, where more than 3 key bits
// remain): there a branch node's child 1 is 0 or a node address, and every node address
// is a multiple of 16 (pool nodes are carved 16-aligned; the root is never anybody's
// child). The marker byte alone would not do: in a branch node it is the top byte of
// child 3, which has its lowest bit set for every node address with bit 24 set, as
// ordinary heap addresses on this platform do. The marker is written all the same, so the
// compressed form still reads as the well-known 0xff-ended node.
//
// A node fresh from the pool is all zero: an empty branch node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/abi.h"

namespace numbermap {

struct BranchForm {
  HostWord child[4];
};

struct CompressedForm {
  HostWord child;
  HostWord tag;          // kCompressedTag: odd, which no branch node above the last level is
  HostWord prefix;
  uint8_t prefixBits;
  uint8_t zero[2];
  uint8_t marker;        // kCompressedMarker
};

union Node {
  BranchForm branch;
  CompressedForm compressed;
  HostWord words[4];
};

static_assert(sizeof(Node) == 16);
static_assert(offsetof(BranchForm, child) == 0);
static_assert(offsetof(CompressedForm, child) == 0);
static_assert(offsetof(CompressedForm, tag) == 4);
static_assert(offsetof(CompressedForm, prefix) == 8);
static_assert(offsetof(CompressedForm, prefixBits) == 12);
static_assert(offsetof(CompressedForm, marker) == 15);

constexpr HostWord kCompressedTag = 1;
constexpr uint8_t kCompressedMarker = 0xff;

// Pool nodes are 16-aligned, so their addresses leave the low four bits free.
constexpr uintptr_t kNodeAlignment = 16;

// Only valid for a node reached with more than 3 key bits left; a node with 2 bits left is
// always a branch node.
inline bool isCompressed_(const Node& node) { return (node.compressed.tag & 1) != 0; }

// Shapes node as a compressed node using up the top `bits` bits of prefix (the rest zero).
inline void makeCompressed_(Node& node, HostWord child, HostWord prefix, unsigned bits) {
  node.compressed.child = child;
  node.compressed.tag = kCompressedTag;
  node.compressed.prefix = prefix;
  node.compressed.prefixBits = static_cast<uint8_t>(bits);
  node.compressed.zero[0] = node.compressed.zero[1] = 0;
  node.compressed.marker = kCompressedMarker;
}

// The top `count` bits of word, the rest zero; count 0 to 32.
constexpr uint32_t topBits_(uint32_t word, unsigned count) {
  return count == 0 ? 0 : word & (~0u << (32 - count));
}

// word shifted left by count, 0 to 32 (a shift by 32 gives 0, not word).
constexpr uint32_t shiftLeft_(uint32_t word, unsigned count) { return count >= 32 ? 0 : word << count; }

// word shifted right by count, 0 to 32 (a shift by 32 gives 0, not word).
constexpr uint32_t shiftRight_(uint32_t word, unsigned count) { return count >= 32 ? 0 : word >> count; }

inline Node* nodeAt_(HostWord address) { return pointerOf_<Node>(address); }

}  // namespace numbermap
