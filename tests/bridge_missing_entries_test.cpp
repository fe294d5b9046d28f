// A host that lacks an entry the library fetches at start-up ("REALUnlockObject",
// "CreateInstance", "pluginObjectType", the string entries), and readers that have no map
// because the host made them directly: each is real behaviour a host may show, and each
// must give a clear, safe outcome with no crash and no reference touched wrongly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

using host::Obj;

class MissingEntryTest : public UnstartedPluginTest {
 protected:
  void startWithout(const std::string& entry) {
    host.setMissing(entry);
    host.start();
    recordBaseline();
  }
};

// Without the host's release the library can give back every reference but an object's
// last one, which only the host may take: that object stays alive (and the test releases
// it), and nothing crashes or is released twice.
TEST_F(MissingEntryTest, WithoutReleaseEntryTheLastReferenceStaysWithTheObject) {
  startWithout("REALUnlockObject");
  Obj map = make("ObjectMap");
  Obj kept = object(), dropped = object();
  host.assign(map, "Value", {host::obj(kept)}, host::obj(dropped));
  host.release(dropped);                  // the map holds its last reference
  host.assign(map, "Value", {host::obj(kept)}, host::obj(nullptr));
  expectRefs(kept, 1);                    // released in place: the test still holds one
  expectRefs(dropped, 1);                 // the last one: the library cannot give it back
  host.release(dropped);
  Obj reader = host.call(map, "ListAll").object();
  expectRefs(map, 2);
  host.release(reader);                   // the reader's release of the map is skipped
  expectRefs(map, 2);
  host.release(map);
  host.release(map);
  host.release(kept);
}

// Without instance creation no reader, no KeysAnd result and no out-of-memory exception
// can be made: each answers nil or raises nothing, and every operand is as before.
TEST_F(MissingEntryTest, WithoutCreateInstanceNothingIsMadeAndNothingChanges) {
  startWithout("CreateInstance");
  Obj a = make("SetOfObjects"), b = make("SetOfObjects");
  Obj x = object();
  host.assign(a, "HasKey", {host::obj(x)}, host::boolean(true));
  host.assign(b, "HasKey", {host::obj(x)}, host::boolean(true));
  EXPECT_TRUE(host.call(a, "KeysAnd", {host::obj(b)}).isNil());
  EXPECT_TRUE(host.call(a, "ListAll").isNil());
  Obj map = make("ObjectMap");
  EXPECT_TRUE(host.call(map, "ListAll").isNil());
  Obj numbers = make("NumberMap");
  host.call(numbers, "Constructor");
  EXPECT_TRUE(host.call(numbers, "ListAll").isNil());
  failing_malloc::refuse(0);
  host.assign(map, "Value", {host::obj(x)}, host::obj(x));
  EXPECT_EQ(failing_malloc::refused(), 1u);
  failing_malloc::reset();
  EXPECT_TRUE(host.raisedExceptions().empty());
  EXPECT_EQ(host.get(map, "Count").word, 0u);
  expectRefs(x, 3);
  expectRefs(a, 1);
  expectRefs(b, 1);
  for (Obj o : {a, b, map, numbers, x}) host.release(o);
}

// Without the class lookup the library knows no class reference: it makes no instance by
// name and raises no out-of-memory exception, and the map is left as it was.
TEST_F(MissingEntryTest, WithoutClassLookupNoInstanceByNameAndNoException) {
  startWithout("pluginObjectType");
  auto newInstance = host.symbolAs<void*(const char*)>("VuNewInstance");
  EXPECT_EQ(newInstance("ObjectMap"), nullptr);
  Obj map = make("SparseArray");
  Obj v = object();
  failing_malloc::refuse(0);
  host.assign(map, "Value", {host::u32(5)}, host::obj(v));
  failing_malloc::reset();
  EXPECT_TRUE(host.raisedExceptions().empty());
  EXPECT_EQ(host.get(map, "Count").word, 0u);
  expectRefs(v, 1);
  host.release(map);
  host.release(v);
}

// Without "REALBuildString" no message can be shown; without "REALUnlockString" it is
// shown and the string, which the library cannot give back, stays with the host.
TEST_F(MissingEntryTest, WithoutBuildStringNoMessageIsShown) {
  auto messageBox = host.symbolAs<void(const char*)>("VuMessageBoxC");
  startWithout("REALBuildString");
  messageBox("unseen");
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(host.liveStrings(), 0u);
}

TEST_F(MissingEntryTest, WithoutStringReleaseTheMessagesStringStaysWithTheHost) {
  startWithout("REALUnlockString");
  auto messageBox = host.symbolAs<void(const char*)>("VuMessageBoxC");
  messageBox("kept");
  EXPECT_EQ(host.messages(), std::vector<std::string>{"kept"});
  ASSERT_EQ(host.liveStrings(), 1u);
  host.unlockString(reinterpret_cast<void*>(static_cast<uintptr_t>(host.callArgs("RuntimeMsgBox").at(0).at(0))));
  EXPECT_EQ(host.liveStrings(), 0u);
}

// The exported string maker: a host string with the text, owned by the caller; null for
// no text, when "REALBuildString" answers null, and when the host lacks it.
TEST_F(MissingEntryTest, StringMakerGivesNullWhenNoStringCanBeBuilt) {
  host.start();
  recordBaseline();
  auto makeString = host.symbolAs<void*(const char*)>("_ZN14VuStringStruct4MakeEPKc");
  void* made = makeString("text");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(host.stringText(made), "text");
  host.unlockString(made);
  EXPECT_EQ(makeString(nullptr), nullptr);
  host.failNextBuildString();
  EXPECT_EQ(makeString("refused"), nullptr);
  EXPECT_EQ(host.liveStrings(), 0u);
}

TEST_F(MissingEntryTest, StringMakerWithoutBuildStringGivesNull) {
  auto makeString = host.symbolAs<void*(const char*)>("_ZN14VuStringStruct4MakeEPKc");
  startWithout("REALBuildString");
  EXPECT_EQ(makeString("text"), nullptr);
  EXPECT_EQ(host.liveStrings(), 0u);
}

// The probe of the count word locks and releases through the host's entries; without them
// it finds nothing, and touches nothing.
class ProbeWithoutEntryTest : public MissingEntryTest, public testing::WithParamInterface<const char*> {};

TEST_P(ProbeWithoutEntryTest, FindsNoCountWordAndTouchesNothing) {
  startWithout(GetParam());
  auto scan = host.symbolAs<int32_t(void*)>("REAL_ScanRefOffsets");
  Obj o = object();
  EXPECT_EQ(scan(o), -1);
  expectRefs(o, 1);
  host.release(o);
}

INSTANTIATE_TEST_SUITE_P(, ProbeWithoutEntryTest, testing::Values("REALLockObject", "REALUnlockObject"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Readers the host made itself, not by ListAll(): no map, so every step is false and
// every property nil or 0; destroying them releases nothing.
TEST_F(MissingEntryTest, ReadersWithoutAMapAnswerEmpty) {
  host.start();
  recordBaseline();
  for (const char* cls : {"ObjectMapReader", "SparseReader", "ObjectNumbersReader", "ObjectSetReader", "NumberMapReader"}) {
    SCOPED_TRACE(cls);
    Obj reader = make(cls);
    EXPECT_EQ(host.call(reader, "MoveNext").word, 0u);
    for (const host::PropertyInfo& p : host.findClass(cls)->properties) EXPECT_EQ(host.get(reader, p.name).word, 0u) << p.name;
    host.release(reader);
  }
}

}  // namespace
