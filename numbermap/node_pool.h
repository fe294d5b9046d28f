// The node pool shared by every NumberMap: 16-byte nodes carved from 64 KB blocks and
// threaded on one last-in first-out free list. The tree (key_placement.cpp) takes nodes
// one at a time; the releasing walk (number_map_walk.cpp) gives a map's nodes back one at
// a time; DovelMapFreeRAM gives the blocks back to malloc when no map is alive.
//
// Workload: maps grow by single nodes and die whole. Taking a node is a pop, giving one
// back a push; malloc is called only for a whole block, never for a node.
//
// NodeBlock, 65536 bytes from malloc:
//
//   byte  0             4        8 (16-aligned from here on)                       65536
//        [older block ][unused ][node][node] ... [node]  (4095 nodes, some slack)
//
// The blocks form a chain through their first word, newest first. While a node is free
// its first word holds the next free node (null for the last); its other words mean
// nothing until it is handed out, cleared.
#pragma once

#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/node.h"
#include "numbermap/number_map_data.h"

namespace numbermap {

constexpr uint32_t kNodeBlockBytes = 65536;
constexpr uint32_t kNodeBlockHeaderBytes = 8;

// The most nodes one store can take: a split takes up to two, the new key's path one.
constexpr unsigned kMostNodesPerStore = 3;

// Number of NumberMap instances constructed and not yet disposed of. Blocks go back to
// malloc only while it is 0.
extern int32_t gLiveMaps;

// Makes sure the free list holds at least `count` nodes (count at most 4095), obtaining a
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
