// NumberMap's value kinds through the loaded library: the constructor and its defaults,
// what each kind stores, reads and counts, the references it holds on object keys and
// values, the overloads of the wrong key sort, a disposed map, a map that was never
// constructed, and destructors that call back into the map.
#include <gtest/gtest.h>

#include "tests/support/number_map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

class NumberMapValuesTest : public NumberMapTest {
 protected:
  uint8_t kindOf(Obj map) { return host.dataOf(map)[8]; }
  uint32_t cell(Obj map, uint32_t treeKey) {
    const auto report = tree(map);
    auto it = report.cells.find(treeKey);
    return it == report.cells.end() ? 0xdeadbeef : it->second;
  }
};

TEST_F(NumberMapValuesTest, ConstructorDefaultsAndArguments) {
  Obj byDefault = make("NumberMap");
  EXPECT_TRUE(host.call(byDefault, "Constructor").isNil());
  EXPECT_EQ(kindOf(byDefault), 8) << "object keys, object values";
  EXPECT_EQ(keyShift(byDefault), 0);
  EXPECT_EQ(count(byDefault), 0);
  EXPECT_EQ(ramUsed(byDefault), 44u);

  struct Case {
    bool objectKeys;
    uint32_t shift;
    int32_t valueType;
    bool counting;
    uint8_t kind;
    int32_t keyShift;
  };
  const Case cases[] = {
      {false, 0, 3, true, 7, 0},
      {false, 33, 3, false, 3, 0},   // above 32: ignored
      {false, 32, 1, false, 1, 32},  // 32 is stored (and acts as 0)
      {false, 5, 7, false, 3, 5},    // ValueType 7 acts as 3
      {false, 0, -1, true, 7, 0},    // -1 modulo 4 is 3
      {true, 4, 2, false, 10, 0},    // object keys are never shifted
  };
  for (const Case& c : cases) {
    Obj map = make("NumberMap");
    host.call(map, "Constructor",
              {host::boolean(c.objectKeys), host::u32(c.shift), host::i32(c.valueType), host::boolean(c.counting)});
    EXPECT_EQ(kindOf(map), c.kind) << c.shift << " " << c.valueType;
    EXPECT_EQ(keyShift(map), c.keyShift) << c.shift << " " << c.valueType;
    host.release(map);
  }
  host.release(byDefault);
}

TEST_F(NumberMapValuesTest, CountingBitMapFollowsTheBit) {
  const NumberMapKind bits{false, true, kBits};
  Obj map = newMap(bits);
  setValue(map, bits, 37, 1);
  EXPECT_EQ(cell(map, 1), 1u << 5) << "bit 5 of the cell under tree key 1";
  EXPECT_EQ(count(map), 1);
  EXPECT_EQ(value(map, bits, 37), 1u);
  EXPECT_EQ(value(map, bits, 36), 0u);
  EXPECT_TRUE(hasKey(map, bits, 37));
  EXPECT_FALSE(hasKey(map, bits, 36));
  setValue(map, bits, 37, 1);
  EXPECT_EQ(count(map), 1);
  setValue(map, bits, 37, 0);
  EXPECT_EQ(count(map), 0);
  EXPECT_FALSE(hasKey(map, bits, 37));

  // Setting one bit leaves the other 31 of its cell alone.
  for (uint32_t key = 32; key < 64; key += 3) setValue(map, bits, key, 1);
  const uint32_t before = cell(map, 1);
  setValue(map, bits, 34, 1);
  EXPECT_EQ(cell(map, 1), before | (1u << 2));
  setValue(map, bits, 35, 0);
  EXPECT_EQ(cell(map, 1), (before | (1u << 2)) & ~(1u << 3));
  host.release(map);
}

TEST_F(NumberMapValuesTest, ByteMapStoresTheLowByteInMemoryOrder) {
  const NumberMapKind bytes{false, true, kBytes};
  Obj map = newMap(bytes);
  setValue(map, bytes, 6, 300);
  EXPECT_EQ(cell(map, 1), 44u << 16) << "byte 2 of the cell under tree key 1";
  EXPECT_EQ(value(map, bytes, 6), 44u);
  EXPECT_EQ(value(map, bytes, 7), 0u);
  setValue(map, bytes, 4, 0x1ff);
  EXPECT_EQ(cell(map, 1), (44u << 16) | 0xffu);
  EXPECT_EQ(count(map), 2);
  host.release(map);
}

TEST_F(NumberMapValuesTest, NumberMapWithoutCountingKeepsCountAtZero) {
  for (ValueType values : {kBits, kBytes, kNumbers}) {
    const NumberMapKind kind{false, false, values};
    Obj map = newMap(kind);
    for (uint32_t key = 0; key < 50; ++key) setValue(map, kind, key * 7, key + 1);
    EXPECT_EQ(count(map), 0) << kind.name();
    EXPECT_EQ(value(map, kind, 7), values == kNumbers ? 2u : values == kBits ? 0u : 2u) << kind.name();
    host.release(map);
  }
}

TEST_F(NumberMapValuesTest, ObjectMapWithObjectKeysReferencesKeyAndValue) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  Obj a = held(object()), v = held(object()), v2 = held(object());
  setObject(map, kind, wordOf(a), wordOf(v));
  expectRefs(a, 2);
  expectRefs(v, 2);
  EXPECT_EQ(count(map), 1);
  EXPECT_EQ(objectValue(map, kind, wordOf(a)), wordOf(v));
  EXPECT_TRUE(hasKey(map, kind, wordOf(a)));

  setObject(map, kind, wordOf(a), wordOf(v2));  // replaces: the key keeps its one reference
  expectRefs(a, 2);
  expectRefs(v, 1);
  expectRefs(v2, 2);
  EXPECT_EQ(count(map), 1);

  setObject(map, kind, wordOf(a), wordOf(v2));  // the same object again
  expectRefs(v2, 2);

  setObject(map, kind, wordOf(a), 0);  // nil releases value and key
  expectRefs(a, 1);
  expectRefs(v2, 1);
  EXPECT_EQ(count(map), 0);
  EXPECT_FALSE(hasKey(map, kind, wordOf(a)));

  setObject(map, kind, wordOf(a), 0);  // nil under nil: no reference changes
  expectRefs(a, 1);
  setObject(map, kind, 0, wordOf(v));  // a nil key does nothing
  expectRefs(v, 1);
  EXPECT_EQ(count(map), 0);
  host.release(map);
}

TEST_F(NumberMapValuesTest, ObjectMapWithUIntKeysIgnoresKeyZero) {
  const NumberMapKind kind{false, false, kObjects};
  Obj map = newMap(kind);
  Obj v = held(object());
  setObject(map, kind, 0, wordOf(v));
  expectRefs(v, 1);
  EXPECT_EQ(objectValue(map, kind, 0), 0u);
  EXPECT_EQ(count(map), 0);
  setObject(map, kind, 5, wordOf(v));
  setObject(map, kind, 6, wordOf(v));
  expectRefs(v, 3);  // one reference per cell holding it
  EXPECT_EQ(count(map), 2) << "object maps always count";
  host.release(map);
  expectRefs(v, 1);
}

TEST_F(NumberMapValuesTest, ObjectsAndNumbersCrossingOver) {
  // An object stored in a number map is its address, with no reference.
  const NumberMapKind numbers{false, true, kNumbers};
  Obj map = newMap(numbers);
  Obj v = held(object());
  setObject(map, numbers, 9, wordOf(v));
  expectRefs(v, 1);
  EXPECT_EQ(value(map, numbers, 9), wordOf(v));
  EXPECT_EQ(objectValue(map, numbers, 9), 0u) << "ObjectValue of a number map is nil";
  EXPECT_EQ(count(map), 1);

  // A number stored in an object map does nothing; Value reads the object's address.
  const NumberMapKind objects{false, false, kObjects};
  Obj objectMap = newMap(objects);
  setValue(objectMap, objects, 3, 5);
  EXPECT_EQ(value(objectMap, objects, 3), 0u);
  EXPECT_FALSE(hasKey(objectMap, objects, 3));
  EXPECT_EQ(ramUsed(objectMap), 44u);
  setObject(objectMap, objects, 3, wordOf(v));
  EXPECT_EQ(value(objectMap, objects, 3), wordOf(v));
  EXPECT_TRUE(hasKey(objectMap, objects, 3));
  expectRefs(v, 2);
  host.release(objectMap);
  host.release(map);
  expectRefs(v, 1);
}

TEST_F(NumberMapValuesTest, MapsOfOneCombinationShareTheirRowAndOthersLeaveItAlone) {
  const NumberMapKind a{false, true, kBits}, b{true, false, kBytes};
  Obj first = newMap(a);
  Obj other = newMap(b);
  Obj second = newMap(a);
  Obj key = held(object());
  setValue(first, a, 40, 1);
  setValue(second, a, 41, 3);
  setValue(other, b, wordOf(key), 0x1234);
  EXPECT_EQ(value(first, a, 40), 1u);
  EXPECT_EQ(value(second, a, 41), 1u);
  EXPECT_EQ(value(other, b, wordOf(key)), 0x34u);
  EXPECT_EQ(count(first) + count(second) + count(other), 3);
  expectRefs(key, 2);
  host.release(first);
  host.release(second);
  host.release(other);
  expectRefs(key, 1);
}

// Each overload has its own function: a number passed to a UInt32-key setter of a map
// with object keys is never referenced (and never released) as an object, even when it
// is the address of a live object.
TEST_F(NumberMapValuesTest, UIntKeySettersNeverTreatANumberAsAnObject) {
  Obj key = held(object()), v = held(object());
  for (const NumberMapKind& kind : {NumberMapKind{true, false, kObjects}, NumberMapKind{true, false, kNumbers},
                              NumberMapKind{true, false, kBits}, NumberMapKind{true, true, kBytes}}) {
    SCOPED_TRACE(kind.name());
    Obj map = newMap(kind);
    host.assign(map, "Value", {host::u32(wordOf(key))}, host::u32(1));
    host.assign(map, "ObjectValue", {host::u32(wordOf(key))}, host::obj(v));
    expectRefs(key, 1);
    expectRefs(v, 1);
    EXPECT_EQ(count(map), 0);
    EXPECT_EQ(ramUsed(map), 44u);
    EXPECT_EQ(host.call(map, "Value", {host::u32(wordOf(key))}).word, 0u);

    // The getters look the number up as it is.
    store(map, kind, wordOf(key), kind.values == kObjects ? wordOf(v) : 1);
    EXPECT_EQ(host.call(map, "Value", {host::u32(wordOf(key))}).word, value(map, kind, wordOf(key)));
    EXPECT_EQ(host.call(map, "HasKey", {host::u32(wordOf(key))}).word, 1u);
    if (kind.values == kObjects) {
      EXPECT_EQ(handBack(host.call(map, "ObjectValue", {host::u32(wordOf(key))})), wordOf(v));
    }
    dispose(map);
    expectRefs(key, 1);
    expectRefs(v, 1);
    host.release(map);
  }
}

TEST_F(NumberMapValuesTest, ObjectPassedAsKeyToAUIntKeyMapIsItsAddress) {
  const NumberMapKind kind{false, true, kNumbers};
  Obj map = newMap(kind);
  Obj key = held(object());
  host.assign(map, "Value", {host::obj(key)}, host::u32(5));
  expectRefs(key, 1);
  EXPECT_EQ(value(map, kind, wordOf(key)), 5u);
  EXPECT_EQ(host.call(map, "Value", {host::obj(key)}).word, 5u);
  EXPECT_EQ(host.call(map, "HasKey", {host::obj(key)}).word, 1u);
  EXPECT_EQ(walk(map, kind), (std::vector<std::pair<uint32_t, uint32_t>>{{wordOf(key), 5}}));
  host.release(map);
  expectRefs(key, 1);
}

// Object keys keep the key shift at 0: shifted, two objects could share one cell, and the
// releasing walk would release an address that is no key.
TEST_F(NumberMapValuesTest, ObjectKeysIgnoreTheKeyShift) {
  const NumberMapKind kind{true, false, kNumbers, 4};
  Obj map = newMap(kind);
  EXPECT_EQ(keyShift(map), 0);
  Obj a = held(object()), b = held(object());
  setValue(map, kind, wordOf(a), 1);
  setValue(map, kind, wordOf(b), 2);
  EXPECT_EQ(value(map, kind, wordOf(a)), 1u);
  EXPECT_EQ(value(map, kind, wordOf(b)), 2u);
  EXPECT_EQ(count(map), 2);
  expectRefs(a, 2);
  expectRefs(b, 2);
  Obj reader = listAll(map);
  std::vector<uint32_t> keys;
  while (moveNext(reader)) keys.push_back(readerObjectKey(reader));
  host.release(reader);
  EXPECT_EQ(keys, (std::vector<uint32_t>{std::min(wordOf(a), wordOf(b)), std::max(wordOf(a), wordOf(b))}));
  dispose(map);
  expectRefs(a, 1);
  expectRefs(b, 1);
  host.release(map);
}

// A bit value of 2 stores a zero bit, a byte value of 256 a zero byte: neither counts nor
// holds a key reference, so Count is the number of keys whose stored part is not zero and
// Dispose() has nothing left to release.
TEST_F(NumberMapValuesTest, ZeroStoredBitOrByteIsNotCountedOrReferenced) {
  struct Case {
    NumberMapKind kind;
    uint32_t storesZero, storesOne;
  };
  const Case cases[] = {
      {{false, true, kBits}, 2, 3}, {{false, true, kBytes}, 256, 257},
      {{true, false, kBits}, 2, 3}, {{true, false, kBytes}, 0x300, 0x301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name());
    Obj map = newMap(c.kind);
    Obj key = held(object());
    const uint32_t k = c.kind.objectKeys ? wordOf(key) : 77;
    setValue(map, c.kind, k, c.storesZero);
    EXPECT_EQ(count(map), 0);
    EXPECT_FALSE(hasKey(map, c.kind, k));
    expectRefs(key, 1);
    setValue(map, c.kind, k, c.storesOne);
    EXPECT_EQ(count(map), 1);
    expectRefs(key, c.kind.objectKeys ? 2 : 1);
    setValue(map, c.kind, k, c.storesZero);  // non-zero passed, zero stored: gone
    EXPECT_EQ(count(map), 0);
    EXPECT_FALSE(hasKey(map, c.kind, k));
    expectRefs(key, 1);
    setValue(map, c.kind, k, c.storesOne);
    dispose(map);
    expectRefs(key, 1);
    host.release(map);
  }
}

// After Dispose() the root still names nodes that went back to the pool and may now be
// another map's: every accessor reads the disposed map as empty and changes nothing.
TEST_F(NumberMapValuesTest, DisposedMapReadsEmptyAndIgnoresStores) {
  const NumberMapKind kind{false, true, kNumbers};
  const NumberMapKind objects{true, false, kObjects};
  Obj map = newMap(kind);
  Obj objectMap = newMap(objects);
  Obj k = held(object()), v = held(object());
  for (uint32_t key = 1; key <= 40; ++key) setValue(map, kind, key * 1000, key);
  setObject(objectMap, objects, wordOf(k), wordOf(v));
  dispose(map);
  dispose(objectMap);
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(count(map), 40) << "Count keeps its value";
  EXPECT_EQ(count(objectMap), 1);
  expectRefs(k, 1);
  expectRefs(v, 1);

  // The freed nodes now hold another map's tree.
  Obj reuser = newMap(kind);
  for (uint32_t key = 1; key <= 40; ++key) setValue(reuser, kind, key * 1000, key + 500);
  const auto before = tree(reuser);
  failing_malloc::reset();

  for (uint32_t key = 1; key <= 40; ++key) {
    EXPECT_EQ(value(map, kind, key * 1000), 0u);
    EXPECT_FALSE(hasKey(map, kind, key * 1000));
    setValue(map, kind, key * 1000, 9);
    setObject(map, kind, key * 1000, wordOf(v));
  }
  setObject(objectMap, objects, wordOf(k), wordOf(v));
  setValue(objectMap, objects, wordOf(k), 3);
  EXPECT_EQ(objectValue(objectMap, objects, wordOf(k)), 0u);
  EXPECT_FALSE(hasKey(objectMap, objects, wordOf(k)));
  expectRefs(k, 1);
  expectRefs(v, 1);
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(count(map), 40);
  EXPECT_EQ(failing_malloc::requests(), 0u) << "a disposed map took memory";
  EXPECT_EQ(tree(reuser).lines, before.lines) << "a disposed map wrote into nodes it gave back";

  Obj reader = listAll(map);
  EXPECT_EQ(readerOwner(reader), 0u);
  EXPECT_FALSE(moveNext(reader));
  host.release(reader);
  dispose(map);  // a second Dispose() does nothing
  EXPECT_EQ(count(map), 40);
  host.release(map);
  host.release(objectMap);
  host.release(reuser);
}

// An instance the host made without running the constructor names no filled table row and
// is no live map: it reads as empty, stores nothing, and its destruction changes nothing.
// A constructor run a second time does nothing either: a map is made for one combination.
TEST_F(NumberMapValuesTest, MapNeverConstructedIsEmptyAndConstructedOnce) {
  const NumberMapKind kind{false, true, kNumbers};
  Obj bare = make("NumberMap");
  setValue(bare, kind, 5, 5);
  EXPECT_EQ(value(bare, kind, 5), 0u);
  EXPECT_EQ(ramUsed(bare), 44u);
  EXPECT_EQ(count(bare), 0);
  Obj reader = listAll(bare);
  EXPECT_EQ(readerOwner(reader), 0u);
  host.release(reader);
  dispose(bare);

  host.call(bare, "Constructor", {host::boolean(false), host::u32(0), host::i32(3), host::boolean(true)});
  setValue(bare, kind, 5, 5);
  setValue(bare, kind, 0x80000000u, 6);
  EXPECT_EQ(value(bare, kind, 5), 5u);
  EXPECT_EQ(count(bare), 2);
  host.call(bare, "Constructor", {host::boolean(true), host::u32(0), host::i32(0), host::boolean(false)});
  EXPECT_EQ(value(bare, kind, 5), 5u) << "the second constructor changed the map";
  EXPECT_EQ(host.dataOf(bare)[8], 7);
  host.release(bare);

  Obj never = make("NumberMap");
  host.release(never);
}

// The map is marked disposed before the releasing walk releases anything: a destructor
// that calls back into the map during Dispose() finds it disposed.
TEST_F(NumberMapValuesTest, DestructorCallingBackDuringDisposeSeesADisposedMap) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  Obj k = held(object()), k2 = held(object());
  Obj other = held(object());
  int calls = 0;
  Obj v = object([&](Obj) {
    ++calls;
    EXPECT_EQ(objectValue(map, kind, wordOf(k2)), 0u);
    EXPECT_FALSE(hasKey(map, kind, wordOf(k2)));
    EXPECT_EQ(ramUsed(map), 44u);
    setObject(map, kind, wordOf(k), wordOf(other));  // ignored
    Obj reader = listAll(map);
    EXPECT_EQ(readerOwner(reader), 0u);
    host.release(reader);
    dispose(map);  // ignored: disposed once
  });
  setObject(map, kind, wordOf(k), wordOf(v));
  setObject(map, kind, wordOf(k2), wordOf(held(object())));
  host.release(v);  // the map holds the only reference
  dispose(map);
  EXPECT_EQ(calls, 1);
  expectRefs(other, 1);
  expectRefs(k, 1);
  expectRefs(k2, 1);
  host.release(map);
}

// A setter changes the map first and releases last: a destructor run by the release of
// the replaced object meets a map that already holds the new value and its count.
TEST_F(NumberMapValuesTest, DestructorRunBySetterSeesTheNewValueStored) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  Obj k = held(object()), v2 = held(object());
  int calls = 0;
  uint32_t seenValue = 1;
  int32_t seenCount = -1;
  Obj v = object([&](Obj) {
    ++calls;
    seenValue = objectValue(map, kind, wordOf(k));
    seenCount = count(map);
  });
  setObject(map, kind, wordOf(k), wordOf(v));
  host.release(v);
  setObject(map, kind, wordOf(k), wordOf(v2));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenValue, wordOf(v2));
  EXPECT_EQ(seenCount, 1);

  // Removal: the destructor finds the key gone, and may store under it again.
  Obj v3 = held(object());
  Obj dying = object([&](Obj) {
    seenValue = objectValue(map, kind, wordOf(k));
    seenCount = count(map);
    setObject(map, kind, wordOf(k), wordOf(v3));
  });
  setObject(map, kind, wordOf(k), wordOf(dying));
  host.release(dying);
  setObject(map, kind, wordOf(k), 0);
  EXPECT_EQ(seenValue, 0u);
  EXPECT_EQ(seenCount, 0);
  EXPECT_EQ(objectValue(map, kind, wordOf(k)), wordOf(v3));
  expectRefs(k, 2);  // the key of the stored v3
  expectRefs(v3, 2);
  EXPECT_EQ(count(map), 1);
  host.release(map);
  expectRefs(k, 1);
  expectRefs(v3, 1);
}

TEST_F(NumberMapValuesTest, DisposeThenDestructionDisposesOnce) {
  const NumberMapKind kind{true, true, kNumbers};
  Obj map = newMap(kind);
  Obj k = held(object());
  setValue(map, kind, wordOf(k), 7);
  expectRefs(k, 2);
  dispose(map);
  expectRefs(k, 1);
  EXPECT_EQ(count(map), 1);
  host.release(map);
  expectRefs(k, 1);
  // Destruction alone disposes as well.
  Obj dropped = newMap(kind);
  setValue(dropped, kind, wordOf(k), 7);
  host.release(dropped);
  expectRefs(k, 1);
}

}  // namespace
