// Disposing of a NumberMap whose destruction nests too deeply (bridge/deferred_releases.h):
// the map's tree is handed, whole, to the deferred list, and the outermost destruction
// runs the releasing walk over it later. number_map.cpp's DM_Destroy decides when.
#pragma once

#include "numbermap/number_map_data.h"

namespace numbermap {

// Takes the tree out of data (a live map's) and defers its releasing walk: data is marked
// disposed and holds no node; the map still counts among the live maps until the walk
// has given its nodes back. Steals every reference the map holds. False, with data
// untouched, when the pool cannot give the two nodes the record takes: the caller then
// disposes of the map at once.
bool deferDisposal_(NumberMapData& data);

}  // namespace numbermap
