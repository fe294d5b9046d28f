// The fixture of the NumberMap and NumberMapReader tests: PluginTest with the calls a host
// program makes on a map of any of the sixteen kinds and on its readers, driven through
// the substitute host by the declarations in their class records, and checks against the
// model (number_map_model.h) and the tree checker (number_map_tree.h).
//
// Keys and values travel as 32-bit words: an object's address where the map takes
// objects, the number itself elsewhere. Every object a getter returns is handed back at
// once, so a getter that adds no reference, or two, shows up as a lost or leaked
// reference in the fixture's checks at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tests/support/key_generators.h"
#include "tests/support/number_map_model.h"
#include "tests/support/number_map_tree.h"
#include "tests/support/plugin_test.h"

inline void PrintTo(const NumberMapKind& kind, std::ostream* out) { *out << kind.name(); }
inline std::string numberMapKindName(const testing::TestParamInfo<NumberMapKind>& info) { return info.param.name(); }

class NumberMapTest : public PluginTest {
 protected:
  using Value = host::Value;

  // A new map made by Constructor(KeyIsObject, KeyShift, ValueType, Counting).
  Obj newMap(const NumberMapKind& kind) {
    Obj map = make("NumberMap");
    Value result = host.call(map, "Constructor",
                             {host::boolean(kind.objectKeys), host::u32(kind.keyShift), host::i32(kind.values),
                              host::boolean(kind.counting)});
    EXPECT_TRUE(result.isNil()) << "the constructor's Object result";
    return map;
  }

  Value keyArg(const NumberMapKind& kind, uint32_t key) const {
    return kind.objectKeys ? host::obj(objectAt(key)) : host::u32(key);
  }

  // map.Value(key) = value, through the overload for the map's keys.
  void setValue(Obj map, const NumberMapKind& kind, uint32_t key, uint32_t value) {
    host.assign(map, "Value", {keyArg(kind, key)}, host::u32(value));
  }
  // map.ObjectValue(key) = the object at value (0: nil).
  void setObject(Obj map, const NumberMapKind& kind, uint32_t key, uint32_t value) {
    host.assign(map, "ObjectValue", {keyArg(kind, key)}, host::obj(objectAt(value)));
  }
  // Stores as a host program would for the map's values: objects through ObjectValue.
  void store(Obj map, const NumberMapKind& kind, uint32_t key, uint32_t value) {
    if (kind.values == kObjects)
      setObject(map, kind, key, value);
    else
      setValue(map, kind, key, value);
  }
  uint32_t value(Obj map, const NumberMapKind& kind, uint32_t key) {
    return host.call(map, "Value", {keyArg(kind, key)}).word;
  }
  // map.ObjectValue(key), its reference handed back.
  uint32_t objectValue(Obj map, const NumberMapKind& kind, uint32_t key) {
    return handBack(host.call(map, "ObjectValue", {keyArg(kind, key)}));
  }
  bool hasKey(Obj map, const NumberMapKind& kind, uint32_t key) {
    return host.call(map, "HasKey", {keyArg(kind, key)}).word == 1;
  }
  int32_t count(Obj map) { return int32_t(host.get(map, "Count").word); }
  int32_t keyShift(Obj map) { return int32_t(host.get(map, "KeyShift").word); }
  uint32_t ramUsed(Obj map) { return host.call(map, "RAMUsed").word; }
  uint32_t nodes(Obj map) { return (ramUsed(map) - 44) / 16; }
  void dispose(Obj map) { host.call(map, "Dispose"); }
  Obj listAll(Obj map) { return host.call(map, "ListAll").object(); }

  bool moveNext(Obj reader) { return host.call(reader, "MoveNext").word == 1; }
  uint32_t readerKey(Obj reader) { return host.get(reader, "Key").word; }
  uint32_t readerValue(Obj reader) { return host.get(reader, "Value").word; }
  uint32_t readerObjectKey(Obj reader) { return handBack(host.get(reader, "ObjectKey")); }
  uint32_t readerObjectValue(Obj reader) { return handBack(host.get(reader, "ObjectValue")); }
  uint32_t readerOwner(Obj reader) { return handBack(host.get(reader, "Owner")); }

  // Every (key, value) a fresh reader gives, checking ObjectKey and ObjectValue on the way.
  std::vector<std::pair<uint32_t, uint32_t>> walk(Obj map, const NumberMapKind& kind) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    Obj reader = listAll(map);
    while (moveNext(reader)) {
      const uint32_t key = readerKey(reader), v = readerValue(reader);
      EXPECT_EQ(readerObjectKey(reader), kind.objectKeys ? key : 0u) << "ObjectKey at " << key;
      EXPECT_EQ(readerObjectValue(reader), kind.values == kObjects ? v : 0u) << "ObjectValue at " << key;
      seen.push_back({key, v});
      if (seen.size() > (1u << 22)) break;  // a walk that never ends
    }
    host.release(reader);
    return seen;
  }

  // The same without ObjectKey and ObjectValue, for walks over hundreds of thousands of keys.
  std::vector<std::pair<uint32_t, uint32_t>> walkKeysAndValues(Obj map) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    Obj reader = listAll(map);
    while (moveNext(reader) && seen.size() <= (1u << 22)) seen.push_back({readerKey(reader), readerValue(reader)});
    host.release(reader);
    return seen;
  }

  number_map_tree::Report tree(Obj map) { return number_map_tree::check(host.dataOf(map)); }

  // Objects the test holds one reference on each until TearDown releases it.
  std::vector<uint32_t> objects(size_t n) {
    std::vector<uint32_t> made;
    for (size_t i = 0; i < n; ++i) made.push_back(wordOf(held(object())));
    return made;
  }

  // Every held object has 1 + what the model says the map holds on it.
  void expectReferences(const NumberMapModel& model, const std::vector<uint32_t>& pool, const std::string& where) {
    const auto heldByMap = model.heldReferences();
    for (uint32_t o : pool) {
      auto it = heldByMap.find(o);
      const int32_t expected = 1 + (it == heldByMap.end() ? 0 : it->second);
      if (host.refs(objectAt(o)) != expected) {
        ADD_FAILURE() << where << ": object " << std::hex << o << std::dec << " has " << host.refs(objectAt(o))
                      << " references, expected " << expected;
        return;
      }
    }
  }
};
