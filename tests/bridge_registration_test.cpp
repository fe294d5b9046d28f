// The class records as the host reads them, and what registration does to them: every
// class with its name, sizes, interfaces, properties and declarations; the console-safe
// flag on everything registered, shared tables included; classRef and dataOffset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "tests/support/plugin_test.h"

namespace {

// One class as the host should see it. `record` names the exported symbol of the plugin's record
// and `name` is the class name the host knows, so the two differ, as in "ObjectSetDef" and
// "SetOfObjects". `declarations` and `hasAssignmentForm` run in parallel: entry i of both
// describes method i. They are compared as whole vectors, so a method added to a class needs an
// entry in each.
struct ExpectedClass {
  const char* record;
  const char* name;
  uint32_t dataSize;
  const char* interfaces;
  std::vector<std::string> properties;   // "Name as Type"
  std::vector<std::string> declarations;
  // True where the method's record carries a set function. In SetOfObjects only the third entry is
  // true, which is HasKey.
  std::vector<bool> hasAssignmentForm;
};

// The order is part of the expectation: EveryClassReadsAsDeclared pairs entry i with the i-th
// class the host registered, so a new class goes in at its place in the registration order.
// NumberMap spells its setters as separate "assigns" declarations, which is why all 14 of its
// assignment flags are false.
const std::vector<ExpectedClass> kClasses = {
    {"ObjectSetDef", "SetOfObjects", 4, "", {"Count as Integer"},
     {"Key(jump as uint32=1) as Object", "KeysAnd(Other as SetOfObjects) as SetOfObjects",
      "HasKey(Key as Object) as Boolean", "Dispose()", "ListAll() as ObjectSetReader"},
     {false, false, true, false, false}},
    {"SetReaderDef", "ObjectSetReader", 16, "Listable", {"Key as Object"},
     {"MoveNext() as boolean", "NextValue() as Object"}, {false, false}},
    {"ObjectMapDef", "ObjectMap", 4, "", {"Count as Integer"},
     {"Value(Key as Object) as Object", "Value(Key as Object, Default as Object) as Object",
      "Dispose()", "ListAll() as ObjectMapReader"},
     {true, false, false, false}},
    {"MapReaderDef", "ObjectMapReader", 20, "Listable", {"Key as Object", "Value as Object"},
     {"MoveNext() as boolean", "NextValue() as Object"}, {false, false}},
    {"SparseReaderDef", "SparseReader", 20, "Listable", {"Key as UInt32", "Value as Object"},
     {"MoveNext() as boolean", "NextValue() as Object"}, {false, false}},
    {"SparseArrayDef", "SparseArray", 4, "", {"Count as Integer"},
     {"Value(Key as UInt32) as Object", "Dispose()", "ListAll() as SparseReader"},
     {true, false, false}},
    {"ObjectNumbersDef", "ObjectNumbers", 4, "", {"Count as Integer"},
     {"Value(Key as Object) as UInt32", "Dispose()", "ListAll() as ObjectNumbersReader"},
     {true, false, false}},
    {"ObjectNumbersReaderDef", "ObjectNumbersReader", 20, "", {"Key as Object", "Value as UInt32"},
     {"MoveNext() as boolean"}, {false}},
    {"Class_DovelReader", "NumberMapReader", 92, "",
     {"Key as UInt32", "ObjectKey as Object", "Value as UInt32", "ObjectValue as Object",
      "Owner as Object"},
     {"MoveNext() as Boolean"}, {false}},
    {"Class_DovelMap", "NumberMap", 28, "", {"Count as Integer", "KeyShift as Integer"},
     {"Constructor(KeyIsObject as boolean=true, KeyShift as UInt32=0, ValueType as integer=0, "
      "Counting as boolean=false) as Object",
      "ObjectValue(Key as Uint32) as Object", "ObjectValue(Key as Object) as Object",
      "ObjectValue(Key as Object, assigns Value as Object)",
      "ObjectValue(Key as Uint32, assigns Value as Object)", "Value(Key as Uint32) as UInt32",
      "Value(Key as Object) as UInt32", "Value(Key as Object, assigns Value as UInt32)",
      "Value(Key as UInt32, assigns Value as UInt32)", "HasKey(Key as Object) as Boolean",
      "HasKey(Key as UInt32) as Boolean", "RAMUsed() as UInt32", "Dispose()",
      "ListAll() as NumberMapReader"},
     std::vector<bool>(14, false)},
};

// Word offsets in the records, as the host reads them.
constexpr int kClassFlags = 20, kClassRef = 25, kClassDataOffset = 4;
// A property entry is 10 words with its flags in word 3, so the flags of property 1 are word 1 *
// 10 + 3 = 13 of the table.
constexpr int kPropertyWords = 10, kPropertyFlags = 3;
// A method entry is 4 words with its flags in word 3, so the flags of method 1 are word 1 * 4 + 3
// = 7 of the table.
constexpr int kMethodWords = 4, kMethodFlags = 3;

// Records hold addresses as 32-bit words, and this turns one back into a pointer. It is right only
// while the plugin's data lies at addresses that fit in 32 bits.
uint32_t* words(uint32_t address) { return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(address)); }

// The tests below read the registered classes without starting the host themselves; they depend on
// PluginTest having done it.
class RegistrationTest : public PluginTest {};

TEST_F(RegistrationTest, EveryClassReadsAsDeclared) {
  // An assertion that ends the test, because the loop indexes the host's list by the size of
  // kClasses and would read past the end of a shorter one.
  ASSERT_EQ(host.classes().size(), kClasses.size());
  for (size_t i = 0; i < kClasses.size(); ++i) {
    const ExpectedClass& want = kClasses[i];
    const host::ClassInfo& got = host.classes()[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    // Ties the class to the exported record itself: the host must have been given the address of
    // that symbol, not of a copy.
    EXPECT_EQ(got.record, wordOf(host.symbol(want.record)));
    EXPECT_EQ(got.dataSize, want.dataSize);
    EXPECT_EQ(got.interfaces, want.interfaces);
    std::vector<std::string> properties;
    for (const host::PropertyInfo& p : got.properties) properties.push_back(p.name + " as " + p.typeName);
    EXPECT_EQ(properties, want.properties);
    std::vector<std::string> declarations;
    std::vector<bool> assignable;
    // Both vectors are filled in one pass, so index i means the same method in each when they are
    // compared below.
    for (const host::MethodInfo& m : got.methods) {
      declarations.push_back(m.declaration);
      assignable.push_back(m.setFunction != 0);
    }
    EXPECT_EQ(declarations, want.declarations);
    EXPECT_EQ(assignable, want.hasAssignmentForm);
    EXPECT_NE(got.destructor, 0u);
    EXPECT_EQ(words(got.record)[0], 9u);   // version
  }
}

// Goes from each record to its tables as the host would: word 7 is the property table and word 8
// its count, word 9 the method table and word 10 its count.
TEST_F(RegistrationTest, EverythingRegisteredIsConsoleSafeSharedTablesIncluded) {
  for (const host::ClassInfo& c : host.classes()) {
    SCOPED_TRACE(c.name);
    uint32_t* record = words(c.record);
    EXPECT_EQ(record[kClassFlags], 4u);
    uint32_t* properties = words(record[7]);
    // The count is read as signed, so a negative one gives no iterations; read as unsigned, -1
    // would be 4294967295 entries.
    for (int32_t i = 0; i < static_cast<int32_t>(record[8]); ++i)
      EXPECT_EQ(properties[i * kPropertyWords + kPropertyFlags], 4u) << "property " << i;
    uint32_t* methods = words(record[9]);
    for (int32_t i = 0; i < static_cast<int32_t>(record[10]); ++i)
      EXPECT_EQ(methods[i * kMethodWords + kMethodFlags], 4u) << "method " << i;
  }
  // Tables named by several classes were flagged once per class and still read 4.
  EXPECT_EQ(host.symbolAs<uint32_t>("DM_Ma_Properties")[kPropertyFlags], 4u);
  // Two records name this table, so a flag that was added instead of merged in would read 8 here.
  // The two lines cover its two methods, at words 3 and 7.
  EXPECT_EQ(host.symbolAs<uint32_t>("DM_MR_Methods")[kMethodFlags], 4u);
  EXPECT_EQ(host.symbolAs<uint32_t>("DM_MR_Methods")[kMethodWords + kMethodFlags], 4u);
}

// Compares table addresses, not contents: equal copies would not do. Because the tables are
// shared, a change to an entry of one shows in every class that names it.
TEST_F(RegistrationTest, SharedTablesAreShared) {
  auto record = [&](const char* name) { return host.symbolAs<uint32_t>(name); };
  auto address = [&](const char* name) { return wordOf(host.symbol(name)); };
  for (const char* map : {"ObjectMapDef", "SparseArrayDef", "ObjectNumbersDef"})
    EXPECT_EQ(record(map)[7], address("DM_Ma_Properties")) << map;
  EXPECT_EQ(record("MapReaderDef")[9], address("DM_MR_Methods"));
  EXPECT_EQ(record("SparseReaderDef")[9], address("DM_MR_Methods"));
  // Word 6 is compared from record to record, with no exported symbol to check against. Two
  // comparisons with MapReaderDef are enough to make all three equal.
  EXPECT_EQ(record("MapReaderDef")[6], record("SparseReaderDef")[6]);
  EXPECT_EQ(record("MapReaderDef")[6], record("ObjectNumbersReaderDef")[6]);
}

TEST_F(RegistrationTest, ClassRefIsTheHostsAndDataOffsetStaysAsTheHostWroteIt) {
  for (const host::ClassInfo& c : host.classes()) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(words(c.record)[kClassRef], 0u);
    EXPECT_EQ(words(c.record)[kClassDataOffset], c.dataOffset);
    // Byte 12 of an object is its reference count, so instance data starting there would lie on
    // top of it.
    EXPECT_NE(c.dataOffset, 12u);
  }
  // Instances made through the classRef really are of the class.
  host::Obj map = host.create("ObjectMap");
  EXPECT_EQ(host.classOf(map), "ObjectMap");
  host.release(map);
}

TEST_F(RegistrationTest, RegisteringAgainCallsTheHostAgainAndStoresClassRefAnew) {
  auto registerClass = host.symbolAs<uint32_t(void*)>("REALRegisterClass");
  uint32_t* record = host.symbolAs<uint32_t>("ObjectMapDef");
  uint32_t before = record[kClassRef];
  // Cleared first, so that finding the old value again proves this call stored it. Without this
  // the value left by start-up would pass the check.
  record[kClassRef] = 0;
  // Start-up has already registered every class, so the call is counted from here and not from 0.
  int calls = host.calls("PluginRegisterClass");
  EXPECT_EQ(registerClass(record), before);
  EXPECT_EQ(record[kClassRef], before);
  EXPECT_EQ(host.calls("PluginRegisterClass"), calls + 1);
  EXPECT_EQ(record[kClassFlags], 4u);
  EXPECT_EQ(host.symbolAs<uint32_t>("DM_Ma_Methods")[kMethodFlags], 4u);
}

TEST_F(RegistrationTest, EmptyOrNegativeCountsTouchNoTable) {
  auto registerClass = host.symbolAs<uint32_t(void*)>("REALRegisterClass");
  // The host keeps the records it registers, so these live as long as the process.
  static uint32_t tables[2][8];
  static uint32_t records[2][27];
  // The two counts that describe no entries; each gets its own record, table and class name.
  const int32_t counts[2] = {0, -1};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(counts[i]);
    uint32_t* table = tables[i];
    uint32_t* record = records[i];
    std::fill(table, table + 8, 7u);
    record[0] = 9;
    record[1] = wordOf(i == 0 ? "EmptyClassA" : "EmptyClassB");
    record[7] = record[9] = wordOf(table);
    // The count words are unsigned, so -1 is stored as 4294967295 and is negative only when read
    // back as signed.
    record[8] = record[10] = static_cast<uint32_t>(counts[i]);
    uint32_t classRef = registerClass(record);
    EXPECT_EQ(classRef, record[kClassRef]);
    EXPECT_EQ(record[kClassFlags], 4u);
    for (int w = 0; w < 8; ++w) EXPECT_EQ(table[w], 7u);
  }
}

TEST_F(RegistrationTest, SetClassConsoleSafeSetsTheFlagOnTheRecordAlone) {
  auto setConsoleSafe = host.symbolAs<uint32_t*(uint32_t*)>("SetClassConsoleSafe");
  uint32_t record[27] = {};
  // Starting from 1 tells merging from overwriting: 1 with 4 merged in is 5, while a plain store
  // would leave 4. The second call must give 5 again, where adding would give 9.
  record[kClassFlags] = 1;
  EXPECT_EQ(setConsoleSafe(record), record);
  EXPECT_EQ(record[kClassFlags], 5u);
  EXPECT_EQ(setConsoleSafe(record), record);
  EXPECT_EQ(record[kClassFlags], 5u);
  // The record began as zeros, so the other 26 words must still be 0. That includes classRef: this
  // function sets the flag without registering anything.
  for (int i = 0; i < 27; ++i) {
    if (i == kClassFlags) continue;
    EXPECT_EQ(record[i], 0u) << i;
  }
}

// Uses a host of its own that is never started. The zeros found here show that the flags and
// classRefs the other tests see are written by registration and are not part of the records'
// initial values.
TEST(RecordsBeforeStart, FlagsClassRefsAndOffsetsAreZero) {
  host::Host fresh;
  for (const ExpectedClass& c : kClasses) {
    SCOPED_TRACE(c.record);
    uint32_t* record = fresh.symbolAs<uint32_t>(c.record);
    // Stops before the reads below go through a null pointer when the symbol is not exported.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[kClassFlags], 0u);
    EXPECT_EQ(record[kClassRef], 0u);
    EXPECT_EQ(record[kClassDataOffset], 0u);
    uint32_t* methods = words(record[9]);
    for (int32_t i = 0; i < static_cast<int32_t>(record[10]); ++i)
      EXPECT_EQ(methods[i * kMethodWords + kMethodFlags], 0u);
  }
}

}  // namespace
