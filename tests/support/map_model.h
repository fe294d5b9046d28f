// The three object-keyed map classes as the tests and the maps fuzzer see them (which side
// holds objects, what ListAll() returns), and the reference model of one map's pairs that
// "always tells the truth". Free of gtest; what a test or the fuzzer does about references,
// disposal and readers stays with it.
#pragma once

#include <cstdint>
#include <map>

// One of the three map classes and its reader.
struct MapClass {
  const char* map;        // the host class
  const char* reader;     // what its ListAll() returns
  bool objectKeys;        // keys are objects (else UInt32)
  bool objectValues;      // values are objects (else UInt32, 0 meaning absent)
};

inline const MapClass kObjectMap{"ObjectMap", "ObjectMapReader", true, true};
inline const MapClass kSparseArray{"SparseArray", "SparseReader", false, true};
inline const MapClass kObjectNumbers{"ObjectNumbers", "ObjectNumbersReader", true, false};
inline const MapClass kAllMapClasses[] = {kObjectMap, kSparseArray, kObjectNumbers};

// The truth about one map: key word to value word, in ascending unsigned key order.
using MapModel = std::map<uint32_t, uint32_t>;
