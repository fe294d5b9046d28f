// Disposing of a NumberMap's tree: the releasing walk, run at once or, when the map's
// destruction nests too deeply (bridge/deferred_releases.h), later, the tree having been
// handed whole to the deferred list; the outermost destruction then runs the same walk
// over it. number_map.cpp's DM_Destroy decides which.
#pragma once

#include "numbermap/number_map_data.h"

namespace numbermap {

// The map's emptier: runs the releasing walk over data's tree, which releases every
// reference the map holds, once each, in ascending key order, and gives every node back
// to the pool (a map of plain numbers, which holds no reference, gives its nodes back
// without that walk); then the map stops counting among the live maps. Only then: a destructor
// run by the walk that asks for DovelMapFreeRAM must not free the blocks the walk still
// stands in. May run host destructors.
void releaseTree_(NumberMapData& data);

// Takes the tree out of data (a live map's) and defers its releasing walk: data is marked
// disposed and holds no node; the map still counts among the live maps until the walk
// has given its nodes back. Steals every reference the map holds. False, with data
// untouched, when the pool cannot give the two nodes the record takes: the caller then
// disposes of the map at once.
bool deferDisposal_(NumberMapData& data);

}  // namespace numbermap
