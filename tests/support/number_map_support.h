// What the NumberMap tests share: the sixteen combinations a map can be made for, a
// fixture that drives NumberMap and NumberMapReader through the substitute host by the
// declarations in their class records, a reference model of one map that "always tells
// the truth", and the named key generators of the random tests.
//
// Keys and values travel as 32-bit words: an object's address where the map takes
// objects, the number itself elsewhere. Every object a getter returns is handed back at
// once, so a getter that adds no reference, or two, shows up as a lost or leaked
// reference in the fixture's checks at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tests/support/number_map_tree.h"
#include "tests/support/plugin_test.h"

namespace number_map_test {

enum ValueType : int32_t { kObjects = 0, kBits = 1, kBytes = 2, kNumbers = 3 };

// One combination of the constructor's choices.
struct MapKind {
  bool objectKeys = false;
  bool counting = false;
  ValueType values = kNumbers;
  uint32_t keyShift = 0;

  uint8_t kind() const { return uint8_t(objectKeys * 8 + counting * 4 + values); }
  // Object values and object keys always count.
  bool counts() const { return counting || objectKeys || values == kObjects; }
  // The tree key a map key lands on.
  uint32_t cellKey(uint32_t key) const {
    const uint32_t shifted = values == kBits ? key >> 5 : values == kBytes ? key >> 2 : key;
    return shifted >> (effectiveShift() & 31);
  }
  // Object keys are never shifted.
  uint32_t effectiveShift() const { return objectKeys || keyShift > 32 ? 0 : keyShift; }
  std::string name() const {
    static const char* const kValues[] = {"Objects", "Bits", "Bytes", "Numbers"};
    return std::string(objectKeys ? "ObjectKeys" : "UIntKeys") + (counting ? "Counting" : "") + kValues[values] +
           (keyShift != 0 ? "Shift" + std::to_string(keyShift) : "");
  }
};

inline void PrintTo(const MapKind& kind, std::ostream* out) { *out << kind.name(); }

// All sixteen kinds, in kind order.
inline std::vector<MapKind> allKinds() {
  std::vector<MapKind> kinds;
  for (int k = 0; k < 16; ++k) kinds.push_back({(k & 8) != 0, (k & 4) != 0, ValueType(k & 3)});
  return kinds;
}

inline std::string kindName(const testing::TestParamInfo<MapKind>& info) { return info.param.name(); }

// The truth about one map: every cell it has, by tree key, with the word the cell holds.
class Model {
 public:
  explicit Model(MapKind kind) : kind_(kind) {}

  // map.Value(key) = value (the UInt32 value form), or ObjectValue(key) = the object at
  // value, as the map's kind treats them.
  void store(uint32_t key, uint32_t value, bool asObject) {
    if (kind_.values == kObjects) {
      if (asObject && key != 0) cells_[kind_.cellKey(key)] = value;
      return;
    }
    if (kind_.objectKeys && key == 0) return;
    uint32_t& cell = cells_[kind_.cellKey(key)];
    switch (kind_.values) {
      case kBits: cell = (cell & ~(1u << (key & 31))) | ((value & 1u) << (key & 31)); break;
      case kBytes: {
        const unsigned shift = 8 * (key & 3);
        cell = (cell & ~(0xffu << shift)) | ((value & 0xffu) << shift);
        break;
      }
      default: cell = value;
    }
  }

  // What Value(key) reads.
  uint32_t value(uint32_t key) const {
    auto it = cells_.find(kind_.cellKey(key));
    const uint32_t cell = it == cells_.end() ? 0 : it->second;
    switch (kind_.values) {
      case kBits: return (cell >> (key & 31)) & 1u;
      case kBytes: return (cell >> (8 * (key & 3))) & 0xffu;
      default: return cell;
    }
  }

  // What the walk gives: every non-zero part, by the key it is reported under.
  std::vector<std::pair<uint32_t, uint32_t>> entries() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const unsigned shift = kind_.effectiveShift() & 31;
    for (auto [cellKey, word] : cells_) {
      const uint32_t base = cellKey << shift;
      switch (kind_.values) {
        case kBits:
          for (unsigned b = 0; b < 32; ++b)
            if ((word >> b) & 1) out.push_back({(base << 5) | b, 1});
          break;
        case kBytes:
          for (unsigned b = 0; b < 4; ++b)
            if ((word >> (8 * b)) & 0xff) out.push_back({(base << 2) | b, (word >> (8 * b)) & 0xff});
          break;
        default:
          if (word != 0) out.push_back({base, word});
      }
    }
    return out;
  }

  int32_t count() const { return kind_.counts() ? int32_t(entries().size()) : 0; }
  const std::map<uint32_t, uint32_t>& cells() const { return cells_; }

  // References the map should hold on the object at address: one per cell holding it as
  // a value, one as a key whose stored part is not zero.
  std::map<uint32_t, int32_t> heldReferences() const {
    std::map<uint32_t, int32_t> held;
    for (auto [key, value] : entries()) {
      if (kind_.values == kObjects) ++held[value];
      if (kind_.objectKeys) ++held[key];
    }
    return held;
  }

 private:
  MapKind kind_;
  std::map<uint32_t, uint32_t> cells_;
};

// Named key generators over UInt32 keys; each is a function of a random engine.
struct KeyGenerator {
  const char* name;
  uint32_t (*next)(std::mt19937& random);
};

inline const KeyGenerator kKeyGenerators[] = {
    {"dense", [](std::mt19937& r) { return uint32_t(r() % 4096); }},
    {"sparse", [](std::mt19937& r) { return uint32_t(r() % 512) * 8388593u; }},
    {"sharedPrefix", [](std::mt19937& r) { return 0x5a5a0000u | (r() & 0xffffu); }},
    {"topTwoBits", [](std::mt19937& r) { return (uint32_t(r() & 3) << 30) | (uint32_t(r() % 8) << 3) | 0x12345u; }},
    {"lowestBit", [](std::mt19937& r) { return (uint32_t(r() % 64) * 0x10001u << 1) | (r() & 1); }},
    {"random", [](std::mt19937& r) { return uint32_t(r()); }},
};

class NumberMapTest : public PluginTest {
 protected:
  using Value = host::Value;

  // A new map made by Constructor(KeyIsObject, KeyShift, ValueType, Counting).
  Obj newMap(const MapKind& kind) {
    Obj map = make("NumberMap");
    Value result = host.call(map, "Constructor",
                             {host::boolean(kind.objectKeys), host::u32(kind.keyShift), host::i32(kind.values),
                              host::boolean(kind.counting)});
    EXPECT_TRUE(result.isNil()) << "the constructor's Object result";
    return map;
  }

  Value keyArg(const MapKind& kind, uint32_t key) const {
    return kind.objectKeys ? host::obj(objectAt(key)) : host::u32(key);
  }

  // map.Value(key) = value, through the overload for the map's keys.
  void setValue(Obj map, const MapKind& kind, uint32_t key, uint32_t value) {
    host.assign(map, "Value", {keyArg(kind, key)}, host::u32(value));
  }
  // map.ObjectValue(key) = the object at value (0: nil).
  void setObject(Obj map, const MapKind& kind, uint32_t key, uint32_t value) {
    host.assign(map, "ObjectValue", {keyArg(kind, key)}, host::obj(objectAt(value)));
  }
  // Stores as a host program would for the map's values: objects through ObjectValue.
  void store(Obj map, const MapKind& kind, uint32_t key, uint32_t value) {
    if (kind.values == kObjects)
      setObject(map, kind, key, value);
    else
      setValue(map, kind, key, value);
  }
  uint32_t value(Obj map, const MapKind& kind, uint32_t key) {
    return host.call(map, "Value", {keyArg(kind, key)}).word;
  }
  // map.ObjectValue(key), its reference handed back.
  uint32_t objectValue(Obj map, const MapKind& kind, uint32_t key) {
    return handBack(host.call(map, "ObjectValue", {keyArg(kind, key)}));
  }
  bool hasKey(Obj map, const MapKind& kind, uint32_t key) {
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
  std::vector<std::pair<uint32_t, uint32_t>> walk(Obj map, const MapKind& kind) {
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
  void expectReferences(const Model& model, const std::vector<uint32_t>& pool, const std::string& where) {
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

}  // namespace number_map_test
