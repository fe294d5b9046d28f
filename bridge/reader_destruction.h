// The destructor of every reader class: ObjectMapReader, SparseReader and
// ObjectNumbersReader (maps/map_readers.cpp), ObjectSetReader (sets/set_reader.cpp) and
// NumberMapReader (numbermap/number_map_reader.cpp). Each family keeps its own instance
// data and says how its reader is left holding nothing; what a reader's end means to the
// host is written here once.
//
// A reader holds exactly one thing: one reference on the container it walks, its owner (nil
// for a reader the host made itself, or one made on a disposed NumberMap). Its destructor
// gives that reference back, and nothing more:
//   - through the host's own release, hostRelease_ (host_entries.h says why);
//   - after the reader's data is left holding nothing, since the release may destroy the
//     container and run destructors that call back into the library, which then meet a
//     reader without an owner;
//   - inside a DestructionScope, so that the reader counts among the nested destructions.
//     It has no contents to defer: past kDestructionDepth, the container's own destruction
//     defers.
//
// Workload: readers are made and dropped once per walk, often once per loop of a host
// program; the function is inline, so each family's destructor compiles to the same few
// instructions it would have written itself.
#pragma once

#include "bridge/abi.h"
#include "bridge/deferred_releases.h"
#include "bridge/host_entries.h"

// Ends the reader whose instance data is data: holdNothing(data) leaves the data as the
// family wants a reader without an owner; then the owner that data.owner named is
// released. Releases the reader's one reference on its owner; may run host destructors.
template <class ReaderData>
inline void destroyReader_(ReaderData& data, void (*holdNothing)(ReaderData& data)) {
  DestructionScope scope;
  VuObjectStruct* owner = data.owner;
  holdNothing(data);
  if (owner != nullptr) hostRelease_(owner);
}

// The same for a reader whose data left all zero reads as a reader that has not started
// and holds nothing (the map and set readers).
template <class ReaderData>
inline void destroyReader_(ReaderData& data) {
  destroyReader_<ReaderData>(data, [](ReaderData& left) { left = ReaderData{}; });
}
