// The fixture of the tests of the object-keyed maps (ObjectMap, SparseArray, ObjectNumbers):
// PluginTest with the calls a host program makes on a map of any of the three classes
// (map_model.h) and on its readers, driven through the substitute host by the declarations
// in the class records.
//
// Keys and values travel as 32-bit words: an object's address on the object sides, the
// number itself on the number sides. Every read the helpers make through the host hands
// back the reference the getter added at once, so a getter that adds none, or two, shows
// up as a lost or leaked reference in the fixture's checks at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/map_model.h"
#include "tests/support/plugin_test.h"

inline std::string mapClassName(const testing::TestParamInfo<MapClass>& info) { return info.param.map; }
inline void PrintTo(const MapClass& kind, std::ostream* out) { *out << kind.map; }

class MapTest : public PluginTest {
 protected:
  host::Value keyArg(const MapClass& kind, uint32_t key) const {
    return kind.objectKeys ? host::obj(objectAt(key)) : host::u32(key);
  }
  host::Value valueArg(const MapClass& kind, uint32_t value) const {
    return kind.objectValues ? host::obj(objectAt(value)) : host::u32(value);
  }

  // map.Value(key) = value; nil or 0 removes.
  void store(host::Obj map, const MapClass& kind, uint32_t key, uint32_t value) {
    host.assign(map, "Value", {keyArg(kind, key)}, valueArg(kind, value));
  }
  // map.Value(key), its reference handed back; 0 for nil.
  uint32_t lookup(host::Obj map, const MapClass& kind, uint32_t key) {
    return handBack(host.call(map, "Value", {keyArg(kind, key)}));
  }
  int32_t count(host::Obj map) { return static_cast<int32_t>(host.get(map, "Count").word); }
  void dispose(host::Obj map) { host.call(map, "Dispose"); }
  // map.ListAll(): a new reader, owned by the caller.
  host::Obj listAll(host::Obj map) { return host.call(map, "ListAll").object(); }

  bool moveNext(host::Obj reader) { return host.call(reader, "MoveNext").word == 1; }
  // reader.Key and reader.Value, their references handed back; 0 for nil.
  uint32_t readerKey(host::Obj reader) { return handBack(host.get(reader, "Key")); }
  uint32_t readerValue(host::Obj reader) { return handBack(host.get(reader, "Value")); }

  // Every pair a fresh reader visits, in order, checked against Value(Key) on the way.
  MapModel walk(host::Obj map, const MapClass& kind) {
    MapModel seen;
    host::Obj reader = listAll(map);
    uint32_t last = 0;
    while (moveNext(reader)) {
      uint32_t key = readerKey(reader), value = readerValue(reader);
      EXPECT_TRUE(seen.empty() || key > last) << "keys out of order";
      EXPECT_EQ(lookup(map, kind, key), value) << "reader's Value differs from Value(Key)";
      seen[key] = value;
      last = key;
    }
    host.release(reader);
    return seen;
  }

  // Objects the test holds one reference on each until TearDown releases it; one destroyed
  // before then lost a reference to the plugin.
  std::vector<host::Obj> objects(size_t n) {
    std::vector<host::Obj> made;
    for (size_t i = 0; i < n; ++i) made.push_back(held(object()));
    return made;
  }
};
