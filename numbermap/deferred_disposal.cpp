// The releasing walk that disposes of a NumberMap's tree, and the record in which a tree
// waits on the deferred list for it. See deferred_disposal.h; bridge/deferred_releases.h
// draws this record beside the other families'.
//
// The record is made of two nodes of the pool, so deferring costs no allocator call while
// the free list holds two nodes (and a block when it does not):
//
//   record node  byte 0      4         8          12     13        14
//                    [next  ][release ][root copy][kind ][keyShift][--]
//   root copy        the map's root node, as it was
//
// The map's other nodes stay where they are, in the tree below the root copy. Nobody but
// the record reaches them: the instance is marked disposed, so its accessors and readers
// never look at its tree again.
#include "numbermap/deferred_disposal.h"

#include <cstddef>
#include <new>

#include "bridge/deferred_releases.h"
#include "numbermap/node_pool.h"
#include "numbermap/number_map_walk.h"
#include "numbermap/value_kinds.h"

namespace numbermap {

namespace {

struct DeferredTree {
  DeferredRelease link;  // first: a record and its tree are one address
  Node* root;
  uint8_t kind;
  uint8_t keyShift;
  uint8_t unused[2];
};
static_assert(sizeof(DeferredTree) == sizeof(Node), "the record fills one pool node");
static_assert(offsetof(DeferredTree, link) == 0);
static_assert(offsetof(DeferredTree, root) == 8);
static_assert(offsetof(DeferredTree, kind) == 12);
static_assert(offsetof(DeferredTree, keyShift) == 13);

// Runs the releasing walk over the deferred tree, as DM_Destroy would have run it. The walk
// runs over a stand-in for the instance on this stack, which no host call can reach, so
// the tree cannot change under it.
void releaseDeferred_(DeferredRelease* record) {
  auto* tree = reinterpret_cast<DeferredTree*>(record);
  NumberMapData standIn{};
  standIn.kind = tree->kind;
  standIn.keyShift = tree->keyShift;
  standIn.constructed = 1;
  standIn.root = *tree->root;
  // The record's nodes go back first, so that the walk's releases may use them again.
  // (The stand-in's node count starts at 0 and the walk counts its nodes off it, below
  // zero: a stand-in's count means nothing.)
  NumberMapData ledger{};
  ledger.nodeCount = 2;
  giveBackNode_(&ledger, tree->root);
  giveBackNode_(&ledger, reinterpret_cast<Node*>(tree));
  releaseTree_(standIn);
}

// Gives back every node below node, which is reached with `remaining` key bits left (32 at
// the root), children after their own subtrees; the root, part of the instance data, stays.
// The shape rules are the walk's: above the last 3 bits a node may be compressed, its one
// child the value cell itself when its prefix runs to the end of the key; a branch node
// with 2 bits left is a leaf, whose four words are value cells. At most 16 levels deep.
void giveBackBelow_(NumberMapData& data, const Node& node, unsigned remaining) {
  if (remaining > 3 && isCompressed_(node)) {
    const unsigned prefixBits = node.compressed.prefixBits;
    const HostWord child = node.compressed.child;
    if (prefixBits == 0 || child == 0 || prefixBits >= remaining) return;  // empty root, or a value
    Node* below = nodeAt_(child);
    giveBackBelow_(data, *below, remaining - prefixBits);
    giveBackNode_(&data, below);
    return;
  }
  if (remaining <= 2) return;
  // The children lie anywhere in memory: asking for all four at once lets their cache
  // misses overlap, as the walk's steps do.
  for (HostWord child : node.branch.child)
    if (child != 0) __builtin_prefetch(pointerOf_<const void>(child));
  for (HostWord child : node.branch.child) {
    if (child == 0) continue;
    Node* below = nodeAt_(child);
    giveBackBelow_(data, *below, remaining - 2);
    giveBackNode_(&data, below);
  }
}

}  // namespace

void releaseTree_(NumberMapData& data) {
  if (keysAreObjects_(data.kind) || valueTypeOf_(data.kind) == kObjectValues) {
    NumberMapReaderData walk{};
    walk.kind = data.kind;
    DR_Next_(&walk, &data, &data);
  } else {
    // Values and keys that are plain numbers hold nothing: the nodes go back without the
    // walk from value to value, which would visit every leaf's cells and climb back up
    // from each. No host code runs here.
    data.disposed = 1;
    giveBackBelow_(data, data.root, 32);
  }
  --gLiveMaps;
}

bool deferDisposal_(NumberMapData& data) {
  if (!reserveNodes_(2)) return false;
  NumberMapData ledger{};  // the record's nodes belong to no map
  Node* rootCopy = NewNode_(&ledger);
  *rootCopy = data.root;
  auto* tree = new (NewNode_(&ledger)) DeferredTree{};
  tree->root = rootCopy;
  tree->kind = data.kind;
  tree->keyShift = data.keyShift;
  data.disposed = 1;
  data.nodeCount = 0;
  deferRelease_(&tree->link, releaseDeferred_);
  return true;
}

}  // namespace numbermap
