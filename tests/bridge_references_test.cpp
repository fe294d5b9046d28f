// Reference counting in place, instance creation, the out-of-memory exception and the
// reference-count probe, called through the plugin's exported host layer.
//
// Where a case needs a count the host itself would never accept (0 or negative), the test
// puts its own recording function into the exported release slot and hands the plugin a
// block of its own, so the case is seen exactly as the plugin makes it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "host/test_host.h"
#include "tests/support/plugin_test.h"

namespace {

using ObjectFn = void (*)(void*);

// Stand-in host entries that record what they were given.
std::vector<void*> gReleased;
// These lists are globals because a host entry is a bare function pointer with no room for a
// context argument. SetUp empties both before each test.
std::vector<void*> gLocked;
void recordRelease(void* object) { gReleased.push_back(object); }
void recordLock(void* object) { gLocked.push_back(object); }

// A count that lives past the 64 bytes the probe reads.
struct FarCount {
  // Sixteen zero words fill bytes 0 to 63, which puts count at byte 64, the first byte the probe
  // does not reach.
  uint32_t words[16] = {};
  int32_t count = 1;
};
// The two functions below move the count only for the object named here. A test sets it before
// probing and clears it before its local FarCount goes away.
FarCount* gFar = nullptr;
void farLock(void* object) { if (object == gFar) ++gFar->count; }
void farRelease(void* object) { if (object == gFar) --gFar->count; }

// Reaches the plugin through its exported symbols. The two slots are variables holding function
// pointers, so writing through them changes which lock or release entry the plugin calls.
class ReferencesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    vuLock = host.symbolAs<void*(void*)>("VuLock");
    vuUnlock0 = host.symbolAs<void(void*)>("VuUnlock0");
    lockSlot = host.symbolAs<ObjectFn>("VuLockReal");
    releaseSlot = host.symbolAs<ObjectFn>("VuUnlockReal");
    gReleased.clear();
    gLocked.clear();
  }
  void TearDown() override {
    // A saved pointer is null unless stubHostEntries ran, so an untouched slot is left alone. The
    // slots are put back before the base TearDown, which then runs with the host's own entries in
    // place.
    if (savedLock) *lockSlot = savedLock;
    if (savedRelease) *releaseSlot = savedRelease;
    PluginTest::TearDown();
  }
  void stubHostEntries(ObjectFn lock, ObjectFn release) {
    savedLock = *lockSlot;
    savedRelease = *releaseSlot;
    *lockSlot = lock;
    *releaseSlot = release;
  }

  void* (*vuLock)(void*) = nullptr;
  void (*vuUnlock0)(void*) = nullptr;
  ObjectFn* lockSlot = nullptr;
  ObjectFn* releaseSlot = nullptr;
  ObjectFn savedLock = nullptr;
  ObjectFn savedRelease = nullptr;
};

// The count is the signed 32-bit word at byte 12, the same offset the probe answers for a host
// object.
int32_t& countOf(void* block) { return *reinterpret_cast<int32_t*>(static_cast<char*>(block) + 12); }

TEST_F(ReferencesTest, LockAddsInPlaceWithoutTheHost) {
  EXPECT_EQ(vuLock(nullptr), nullptr);
  host::Obj o = host.newObject();
  // Calls are compared with a number taken beforehand, since the host's log may already hold lock
  // calls from starting up.
  int hostLocks = host.calls("REALLockObject");
  EXPECT_EQ(vuLock(o), o);
  EXPECT_EQ(host.refs(o), 2);
  EXPECT_EQ(host.calls("REALLockObject"), hostLocks);
  host.release(o);
  host.release(o);
  EXPECT_TRUE(host.destroyed(o));
}

// Three references go 3, 2, 1 in place, and only the release that finds the count at 1 reaches the
// host.
TEST_F(ReferencesTest, UnlockAboveOneStaysInPlace) {
  host::Obj o = host.newObject();
  host.lock(o);
  host.lock(o);
  int hostReleases = host.calls("REALUnlockObject");
  vuUnlock0(o);
  EXPECT_EQ(host.refs(o), 2);
  vuUnlock0(o);
  EXPECT_EQ(host.refs(o), 1);
  EXPECT_EQ(host.calls("REALUnlockObject"), hostReleases);
  vuUnlock0(o);   // the last one goes to the host, which destroys the object
  EXPECT_EQ(host.calls("REALUnlockObject"), hostReleases + 1);
  EXPECT_TRUE(host.destroyed(o));
}

TEST_F(ReferencesTest, UnlockAtOneOrBelowHandsTheObjectToTheHostAndLeavesTheWord) {
  stubHostEntries(recordLock, recordRelease);
  // The comparison with one has to be signed: read as unsigned, -1 and INT32_MIN would look like
  // large counts and be decremented in place. The word must stay as it was because taking the last
  // reference is the host entry's work.
  for (int32_t count : {1, 0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    alignas(16) unsigned char block[64] = {};
    countOf(block) = count;
    gReleased.clear();
    vuUnlock0(block);
    EXPECT_EQ(gReleased, std::vector<void*>{block});
    EXPECT_EQ(countOf(block), count);
  }
}

// The candidates are bytes 0, 4, 8 and 12. Twelve locks over four candidates make three for each,
// matched by as many releases, so the object ends with the one reference it began with.
TEST_F(ReferencesTest, ProbeFindsTheCountAtTwelveAfterFourCandidates) {
  auto scan = host.symbolAs<int32_t(void*)>("REAL_ScanRefOffsets");
  host::Obj o = host.newObject();
  host.clearLogs();
  EXPECT_EQ(scan(o), 12);
  EXPECT_EQ(host.calls("REALLockObject"), 12);
  EXPECT_EQ(host.calls("REALUnlockObject"), 12);
  EXPECT_EQ(host.refs(o), 1);
  host.release(o);
}

TEST_F(ReferencesTest, ProbeWithoutACountWordInReachAnswersMinusOne) {
  auto scan = host.symbolAs<int32_t(void*)>("REAL_ScanRefOffsets");
  FarCount far;
  gFar = &far;
  int locks = 0, releases = 0;
  // Only a lambda without captures converts to a plain function pointer, so the counters are
  // reached through static pointers, which need no capture.
  static int* locksSeen;
  static int* releasesSeen;
  locksSeen = &locks;
  releasesSeen = &releases;
  stubHostEntries([](void* o) { ++*locksSeen; farLock(o); }, [](void* o) { ++*releasesSeen; farRelease(o); });
  EXPECT_EQ(scan(&far), -1);
  // Sixteen candidate words at three locks each make 48. The equal number of releases brings the
  // far count back to 1.
  EXPECT_EQ(locks, 48);
  EXPECT_EQ(releases, 48);
  EXPECT_EQ(far.count, 1);
  gFar = nullptr;
}

// The record was never registered, so its class reference, word 25, is still 0. That 0 is handed
// to the host as it is, and the host's null answer comes back.
TEST_F(ReferencesTest, NewOnAnUnregisteredRecordPassesClassRefZero) {
  auto vuNew = host.symbolAs<void*(void*)>("VuNew");
  uint32_t record[27] = {};
  record[0] = 9;
  host.clearLogs();
  EXPECT_EQ(vuNew(record), nullptr);
  EXPECT_EQ(host.callArgs("CreateInstance"), (std::vector<std::vector<uint32_t>>{{0}}));
}

TEST_F(ReferencesTest, NewMakesAnInstanceOfTheRecordsClassWithOneReference) {
  auto vuNew = host.symbolAs<void*(void*)>("VuNew");
  void* map = vuNew(host.symbol("ObjectMapDef"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host.classOf(map), "ObjectMap");
  EXPECT_EQ(host.refs(map), 1);
  host.release(map);
  host.failNextCreateInstance();
  EXPECT_EQ(vuNew(host.symbol("ObjectMapDef")), nullptr);
}

// An unknown name is turned away at the class lookup, before the host is asked for an instance.
TEST_F(ReferencesTest, NewInstanceByName) {
  auto newInstance = host.symbolAs<void*(const char*)>("VuNewInstance");
  host.clearLogs();
  EXPECT_EQ(newInstance("NoSuchClass"), nullptr);
  EXPECT_EQ(host.calls("CreateInstance"), 0);
  void* set = newInstance("SetOfObjects");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(host.classOf(set), "SetOfObjects");
  EXPECT_EQ(host.refs(set), 1);
  host.release(set);
}

TEST_F(ReferencesTest, OutOfMemoryRaisesTheHostsException) {
  auto outOfMemory = host.symbolAs<uint32_t()>("VuOutOfMemory");
  // The 7 is an arbitrary answer that shows the raise entry's result is passed back to the caller.
  host.setEntryResult("RuntimeRaiseException", 7);
  EXPECT_EQ(outOfMemory(), 7u);
  ASSERT_EQ(host.raisedExceptions().size(), 1u);
  EXPECT_EQ(host.classOf(host.raisedExceptions()[0]), "OutOfMemoryException");
}

// Hosts on which the out-of-memory exception cannot be raised: the plugin raises nothing,
// answers 0 and is left holding no exception object.
struct UnraisableCase {
  const char* name;
  std::function<void(host::TestHost&)> arrange;  // what the host lacks
  int createInstanceCalls;                   // whether the exception object was asked for
};

void PrintTo(const UnraisableCase& c, std::ostream* out) { *out << c.name; }

const UnraisableCase kUnraisable[] = {
    {"NoExceptionClass", [](host::TestHost& h) { h.knowClass("OutOfMemoryException", false); }, 0},
    // Regression: the exception used to be made before the raise looked for its entry, so a
    // host without "RuntimeRaiseException" was left holding an object nobody would release.
    {"NoRaiseEntryMakesNoException", [](host::TestHost& h) { h.setMissing("RuntimeRaiseException"); }, 0},
    {"NoInstanceMade", [](host::TestHost& h) { h.failNextCreateInstance(); }, 1},
};

class UnraisableOutOfMemoryTest : public ReferencesTest, public testing::WithParamInterface<UnraisableCase> {};

TEST_P(UnraisableOutOfMemoryTest, RaisesNothing) {
  auto outOfMemory = host.symbolAs<uint32_t()>("VuOutOfMemory");
  host.setEntryResult("RuntimeRaiseException", 7);  // what a raise would answer
  GetParam().arrange(host);
  host.clearLogs();
  EXPECT_EQ(outOfMemory(), 0u);
  EXPECT_EQ(host.calls("CreateInstance"), GetParam().createInstanceCalls);
  EXPECT_EQ(host.calls("RuntimeRaiseException"), 0);
  EXPECT_TRUE(host.raisedExceptions().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnraisableOutOfMemoryTest, testing::ValuesIn(kUnraisable),
                         [](const testing::TestParamInfo<UnraisableCase>& info) { return info.param.name; });

TEST_F(ReferencesTest, OffsetsAreExportedAtTwelve) {
  EXPECT_EQ(*host.symbolAs<int32_t>("REAL_ObjRefOffset"), 12);
  EXPECT_EQ(*host.symbolAs<int32_t>("REAL_DataRefOffset"), 12);
}

}  // namespace
