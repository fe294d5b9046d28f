// The descent, the split of a compressed node and the creation of a path below a free
// slot. See key_placement.h for the shapes they keep.
//
// Trees are written here as the test printer writes them: "C/n bits" is a compressed node
// with an n-bit prefix (given in binary), "B" a branch node with its filled slots in
// brackets, "= v" a cell.
//
// Worked example of a split. Key A = 0x00000100 is the only key, so the root holds it
// whole; then key B = 0x00000200 is stored:
//
//   before:  root C/32 00000000000000000000000100000000 = vA
//
//   1. Common part: A and B agree in their top 22 bits (all zero) and part in bits 9-8,
//      01 against 10: c = 22, an even count below the prefix's 32.
//   2. c is more than 2, so the root is shortened:
//      2.1 the root keeps the top 22 bits of its prefix;
//      2.2 a new branch node N is taken; A continues in its slot i = 01;
//      2.3 A's prefix has 32 - 22 - 2 = 8 bits left, so a compressed node X of those
//          8 bits is placed below N's slot 1, and its cell is the old child's new place;
//      2.4 the root's old child (vA) moves into X's cell, and N becomes the root's child.
//   3. (The other case, c of 0 or 2, turns the node itself into a branch node and places
//      the rest of its old prefix below one of its slots.)
//   4. The descent starts again at the root. It now matches 22 bits, N's slot 10 is free,
//      and the 8 bits left of B make a compressed node Y there:
//
//   after:   root C/22 0000000000000000000000
//              N B [01] X C/8 00000000 = vA
//                  [10] Y C/8 00000000 = vB
//
//   Three nodes taken (N, X, Y), the most a store can take.
#include "numbermap/key_placement.h"

#include "numbermap/node_pool.h"
#include "numbermap/remembered_path.h"

namespace numbermap {

const HostWord ZeroCell = 0;

RememberedPath gRememberedPaths[kRememberedPaths];

namespace {

// The length of the common part of key and prefix, in whole pairs of bits. They differ
// within the prefix's `bits` bits, so the result is even and below bits.
unsigned commonPart_(uint32_t key, uint32_t prefix, unsigned bits) {
  unsigned common = 0;
  while (common + 2 < bits && topBits_(key, common + 2) == topBits_(prefix, common + 2)) common += 2;
  return common;
}

// Splits the compressed node, whose prefix the key leaves within its length, so that the
// descent can go on from the same node to the point where the two part. Step numbers are
// those of the worked example above. The nodes must have been reserved.
void split_(NumberMapData* data, Node* node, uint32_t key) {
  const uint32_t prefix = node->compressed.prefix;
  const unsigned bits = node->compressed.prefixBits;
  const unsigned common = commonPart_(key, prefix, bits);  // 1.

  if (common > 2) {
    node->compressed.prefixBits = static_cast<uint8_t>(common);  // 2.1
    node->compressed.prefix = topBits_(prefix, common);
    Node* branch = NewNode_(data);  // 2.2
    const unsigned slot = (prefix << common) >> 30;
    const unsigned rest = bits - common - 2;  // 2.3
    HostWord* place = rest > 0 ? PlacePath_(data, &branch->branch.child[slot], prefix << (common + 2), rest)
                               : &branch->branch.child[slot];
    *place = node->compressed.child;  // 2.4
    node->compressed.child = wordOf_(branch);
    return;
  }

  const HostWord child = node->compressed.child;  // 3.
  u32Zero(node->words, 4);
  *PlacePath_(data, &node->branch.child[prefix >> 30], prefix << 2, bits - 2) = child;
}

}  // namespace

HostWord* PlacePath_(NumberMapData* data, HostWord* slot, uint32_t restKey, unsigned bits) {
  Node* node = NewNode_(data);
  *slot = wordOf_(node);
  if (bits == 2) return &node->branch.child[restKey >> 30];
  makeCompressed_(*node, 0, restKey, bits);
  return &node->compressed.child;
}

// The descent. Remembering (a key that follows the last one): it starts at the deepest node
// of the remembered path that the key's path shares (remembered_path.h) and remembers its
// own path as it goes, one store per node passed. Afresh: the path is cut back to the root
// (it is no longer the last key's, and the descent may split a node on it; entry 0, the
// root, holds for every key), and the descent starts at the root and writes no entry. Bits
// are counted as used up from the top; `rest` holds the bits still to use, left-aligned,
// so the next two are always rest >> 30.
template <bool kRemembering, bool kCreating>
[[gnu::regparm(3)]] HostWord* descend_(NumberMapData* data, RememberedPath& path, uint32_t k) {
  Node* node = &data->root;
  unsigned bits = 0;
  if constexpr (kRemembering) {
    const uint32_t differ = k ^ path.key;
    unsigned level = differ == 0 ? kPathEntries - 1 : static_cast<unsigned>(__builtin_clz(differ)) >> 1;
    if (level > path.depth) level = path.depth;
    path.key = k;
    const HostWord start = path.entry[level];
    if ((start & ~kEntryStartMask) != 0) node = nodeAt_(start & ~kEntryStartMask);
    bits = (start & kEntryStartMask) * 2;
  } else {
    if (path.map != data) {
      path.map = data;
      path.entry[0] = 0;
    }
    path.key = k;
    path.depth = 0;
  }
  // What the remembering descent notes; nothing for the other.
  auto remember = [&](unsigned entry, HostWord value) {
    if constexpr (kRemembering) path.entry[entry] = value;
  };
  auto rememberDepth = [&](unsigned depth) {
    if constexpr (kRemembering) path.depth = depth;
  };
  HostWord* const absent = kCreating ? nullptr : const_cast<HostWord*>(&ZeroCell);
  uint32_t rest = k << bits;  // bits is at most 30 here

  // Nothing is changed until the pool holds the nodes for the whole store, so a refused
  // block leaves the tree as it was and no null node is ever hung into it.
  bool reserved = false;
  auto reserve = [&reserved] { return reserved || (reserved = reserveNodes_(kMostNodesPerStore)); };

  // The path entry of the node the descent stands on is always bits / 2.
  for (;;) {
    if (bits < 29 && isCompressed_(*node)) {  // more than 3 bits remain: the test is sure
      CompressedForm& compressed = node->compressed;
      const unsigned prefixBits = compressed.prefixBits;
      if (prefixBits == 0) {
        // An empty root: the first key takes it whole, and no node.
        rememberDepth(0);
        if (!kCreating) return absent;
        makeCompressed_(*node, 0, k, 32);
        return &compressed.child;
      }
      if (topBits_(rest, prefixBits) != compressed.prefix) {
        rememberDepth(bits >> 1);
        if (!kCreating) return absent;
        if (!reserve()) return nullptr;
        split_(data, node, rest);
        continue;  // the same node again, now agreeing with the key up to where they part
      }
      // The node is the deepest one starting anywhere within its prefix.
      const unsigned level = bits >> 1;
      const unsigned end = (bits + prefixBits) >> 1;
      if constexpr (kRemembering)
        for (unsigned i = level + 1; i < end; ++i) path.entry[i] = path.entry[level];
      bits += prefixBits;
      if (bits == 32) {
        rememberDepth(end - 1);
        return &compressed.child;
      }
      rest <<= prefixBits;
      node = nodeAt_(compressed.child);  // a branch node: its form is not tested
      remember(end, pathEntry_(compressed.child, bits));
    }

    // Branch steps, down through the branch nodes that follow.
    for (;;) {
      HostWord* slot = &node->branch.child[rest >> 30];
      bits += 2;
      if (bits == 32) {
        rememberDepth((bits >> 1) - 1);
        return slot;
      }
      rest <<= 2;
      const HostWord child = *slot;
      if (child == 0) {
        rememberDepth((bits >> 1) - 1);
        if (!kCreating) return absent;
        if (!reserve()) return nullptr;
        HostWord* cell = PlacePath_(data, slot, rest, 32 - bits);
        remember(bits >> 1, pathEntry_(*slot, bits));  // the new node: the next key may start there
        rememberDepth(bits >> 1);
        return cell;
      }
      remember(bits >> 1, pathEntry_(child, bits));
      node = nodeAt_(child);
      if (bits < 29 && isCompressed_(*node)) break;
    }
  }
}

// The four descents key_placement.h dispatches to. An explicit instantiation names the
// calling convention again: clang matches it only against a template declared with it.
template __attribute__((regparm(3))) HostWord* descend_<true, true>(NumberMapData*, RememberedPath&, uint32_t);
template __attribute__((regparm(3))) HostWord* descend_<true, false>(NumberMapData*, RememberedPath&, uint32_t);
template __attribute__((regparm(3))) HostWord* descend_<false, true>(NumberMapData*, RememberedPath&, uint32_t);
template __attribute__((regparm(3))) HostWord* descend_<false, false>(NumberMapData*, RememberedPath&, uint32_t);

}  // namespace numbermap
