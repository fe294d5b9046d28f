// The node pool shared by every NumberMap: 16-byte nodes carved from 64 KB blocks and
// threaded on one last-in first-out free list. The tree (key_placement.cpp) takes nodes
// one at a time; the releasing walk (number_map_walk.cpp) gives a map's nodes back one at
// a time; DovelMapFreeRAM gives the blocks back to malloc when no map is alive.
//
// Workload: maps grow by single nodes and die whole. Taking a node is a pop, giving one
// back a push; malloc is called only for a whole block, never for a node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/node.h"
#include "numbermap/number_map_data.h"

namespace numbermap {

constexpr uint32_t kNodeBlockBytes = 65536;
constexpr uint32_t kNodeBlockHeaderBytes = 8;
constexpr uint32_t kNodesPerBlock = 4095;

// NodeBlock, 65536 bytes from malloc:
//
//   byte  0             4         8                                               65536
//        [older block ][unused  ][room: from its first 16-aligned address on, nodes   ]
//                                 [node][node] ... [node]   4095 nodes, 8 bytes spare
//
// The blocks form a chain through `older`, newest first. malloc's blocks start at a
// multiple of 8, so the room begins 16-aligned (the spare 8 bytes at its end) or 8 bytes
// short of it (the spare 8 bytes at its start); either way 4095 nodes lie wholly inside.
// While a node is free its first word holds the next free node (null for the last); its
// other words mean nothing until it is handed out, cleared.
struct NodeBlock {
  NodeBlock* older;
  uint32_t unused;
  unsigned char room[kNodeBlockBytes - kNodeBlockHeaderBytes];
};
static_assert(sizeof(NodeBlock) == kNodeBlockBytes);
static_assert(offsetof(NodeBlock, older) == 0);
static_assert(offsetof(NodeBlock, room) == kNodeBlockHeaderBytes);
static_assert(sizeof(NodeBlock::room) / sizeof(Node) == kNodesPerBlock, "room already 16-aligned");
static_assert((sizeof(NodeBlock::room) - 8) / sizeof(Node) == kNodesPerBlock, "room 8 bytes short of it");

// The most nodes one store can take: a split takes up to two, the new key's path one.
constexpr unsigned kMostNodesPerStore = 3;

// Number of NumberMap instances constructed and not yet disposed of. Blocks go back to
// malloc only while it is 0.
extern int32_t gLiveMaps;

// Makes sure the free list holds at least `count` nodes (at most kNodesPerBlock), obtaining a
// block when it does not. False, with the pool unchanged, when malloc refuses the block.
bool reserveNodes_(unsigned count);

// Takes a node for data's map and returns it all zero (an empty branch node), counted in
// data's nodeCount. The free list must hold a node: the caller reserved it.
Node* NewNode_(NumberMapData* data);

// Gives a node of data's map back to the free list, where it is the next one handed out.
void giveBackNode_(NumberMapData* data, Node* node);

// Sets count consecutive words from words on to zero.
void u32Zero(HostWord* words, unsigned count);

extern "C" {
// Frees every block when no map is alive; does nothing while one is.
PLUGIN_EXPORT void DovelMapFreeRAM();
}

}  // namespace numbermap
