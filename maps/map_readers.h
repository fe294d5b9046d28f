// The routine that makes a reader (ObjectMapReader, SparseReader, ObjectNumbersReader) over
// a map; the maps' ListAll() methods call it. The readers' instance data and functions are
// private to map_readers.cpp.
#pragma once

#include "bridge/abi.h"
#include "bridge/records.h"

namespace maps {

// Returns a new reader of readerClass over map, holding one reference on map; nil, with
// no reference added to map, when the host cannot create the reader. Borrows map.
VuObjectStruct* newReader_(VuObjectStruct* map, ClassDef* readerClass);

}  // namespace maps
