// Start-up through the plugin's entry point: what the resolver is asked for and in which
// order, what a second call or a call without a resolver does, and how start-up copes with
// a host that lacks an entry it calls without a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "tests/support/plugin_test.h"

namespace {

using Strings = std::vector<std::string>;

// Compared as a whole, so an extra, repeated or reordered request fails too. "PluginRegisterClass"
// appears once although ten classes are registered, so its address is looked up once and kept.
// Entries used only later, such as "RuntimeRaiseException", must not be asked for at start-up.
const Strings kStartupRequests = {
    "RegisterPluginVersion", "pluginObjectType", "PluginRegisterClass",
    "REALLockObject",        "REALUnlockObject", "memoryBlockGetPtr",
    "memoryBlockGetSize",    "CreateInstance",   "REALBuildString",
    "REALUnlockString",
};

// In registration order, the same order as kClasses in bridge_registration_test.cpp; a new class
// has to go into both lists at the same place.
const Strings kRegisteredClasses = {
    "SetOfObjects", "ObjectSetReader", "ObjectMap",           "ObjectMapReader", "SparseReader",
    "SparseArray",  "ObjectNumbers",   "ObjectNumbersReader", "NumberMapReader", "NumberMap",
};

Strings registeredNames(const host::Host& h) {
  Strings names;
  for (const host::ClassInfo& c : h.classes()) names.push_back(c.name);
  return names;
}

using StartupTest = UnstartedPluginTest;

TEST_F(StartupTest, AsksForEntriesInOrderAndAnnouncesVersion9) {
  EXPECT_EQ(host.start(), 0);
  EXPECT_EQ(host.resolverLog(), kStartupRequests);
  // One inner vector per call, so this expects exactly one call, with the single argument 9.
  EXPECT_EQ(host.callArgs("RegisterPluginVersion"), (std::vector<std::vector<uint32_t>>{{9}}));
  EXPECT_EQ(registeredNames(host), kRegisteredClasses);
  EXPECT_EQ(host.calls("PluginRegisterClass"), 10);
}

TEST_F(StartupTest, SecondCallChangesNothing) {
  ASSERT_EQ(host.start(), 0);
  // Drops the first start's entries, so the zeros below count the second call alone. The host's
  // class list is not a log and still holds the ten classes.
  host.clearLogs();
  EXPECT_EQ(host.start(), 0);
  EXPECT_TRUE(host.resolverLog().empty());
  EXPECT_EQ(host.calls("PluginRegisterClass"), 0);
  EXPECT_EQ(host.calls("RegisterPluginVersion"), 0);
  EXPECT_EQ(host.classes().size(), kRegisteredClasses.size());
}

TEST_F(StartupTest, MainBehavesAsTheEntryPoint) {
  EXPECT_EQ(host.callMain(), 0);
  EXPECT_EQ(host.resolverLog(), kStartupRequests);
  EXPECT_EQ(registeredNames(host), kRegisteredClasses);
}

// A start without a resolver answers 0 like any other but must not count as the first start, or
// the real one after it would be skipped as in SecondCallChangesNothing.
TEST_F(StartupTest, NullResolverStoresNothingSoALaterStartStillWorks) {
  EXPECT_EQ(host.startWith(nullptr), 0);
  EXPECT_TRUE(host.resolverLog().empty());
  EXPECT_TRUE(host.classes().empty());
  EXPECT_EQ(host.start(), 0);
  EXPECT_EQ(host.resolverLog(), kStartupRequests);
}

TEST_F(StartupTest, GetFuncBeforeAnyResolverAnswersNull) {
  auto getFunc = host.symbolAs<void*(const char*)>("REAL_GetFunc");
  // Checks that the function is exported before it is called through the pointer.
  ASSERT_NE(getFunc, nullptr);
  EXPECT_EQ(getFunc("CreateInstance"), nullptr);
  EXPECT_TRUE(host.resolverLog().empty());
}

TEST_F(StartupTest, GetFuncPassesTheResolversAnswerOn) {
  ASSERT_EQ(host.start(), 0);
  auto getFunc = host.symbolAs<void*(const char*)>("REAL_GetFunc");
  // Removes the ten start-up requests, leaving just the two made here; the refused name is logged
  // as well.
  host.clearLogs();
  EXPECT_EQ(getFunc("NoSuchEntry"), nullptr);
  EXPECT_NE(getFunc("CreateInstance"), nullptr);
  EXPECT_EQ(host.resolverLog(), (Strings{"NoSuchEntry", "CreateInstance"}));
}

TEST_F(StartupTest, EagerSlotsHoldTheResolversAnswers) {
  // This entry is asked for seventh of ten. "CreateInstance" and the two string entries come after
  // it, so their filled slots show that a null answer does not end the lookups.
  host.setMissing("memoryBlockGetSize");
  ASSERT_EQ(host.start(), 0);
  EXPECT_EQ(*host.symbolAs<void*>("MBSize"), nullptr);
  auto getFunc = host.symbolAs<void*(const char*)>("REAL_GetFunc");
  const std::pair<const char*, const char*> slots[] = {
      {"VuLockReal", "REALLockObject"},       {"VuUnlockReal", "REALUnlockObject"},
      {"MBPtr", "memoryBlockGetPtr"},         {"VuNewRef", "CreateInstance"},
      {"localAllocRez", "REALBuildString"},   {"localUnlockRez", "REALUnlockString"},
      {"REALGetClassRef", "pluginObjectType"},
  };
  for (const auto& [slot, entry] : slots) {
    SCOPED_TRACE(slot);
    // Asks the resolver again, which works because it gives the same answer for the same name. The
    // check for null that follows keeps two null answers from passing as equal.
    EXPECT_EQ(*host.symbolAs<void*>(slot), getFunc(entry));
    EXPECT_NE(*host.symbolAs<void*>(slot), nullptr);
  }
}

// Entries the plugin calls without a test: a host that lacks one gets a plugin that skips
// the call instead of jumping to address 0.
TEST_F(StartupTest, MissingVersionAnnouncementStillRegistersEverything) {
  host.setMissing("RegisterPluginVersion");
  EXPECT_EQ(host.start(), 0);
  EXPECT_EQ(registeredNames(host), kRegisteredClasses);
}

TEST_F(StartupTest, MissingClassRegistrationStillSetsFlagsAndClassRefs) {
  host.setMissing("PluginRegisterClass");
  EXPECT_EQ(host.start(), 0);
  EXPECT_TRUE(host.classes().empty());
  auto* objectMap = host.symbolAs<uint32_t>("ObjectMapDef");
  EXPECT_EQ(objectMap[20], 4u);   // flags
  EXPECT_EQ(objectMap[25], 0u);   // classRef: the host knows no such class
  // The last entry of the normal order, so start-up went on to its end.
  EXPECT_EQ(host.resolverLog().back(), "REALUnlockString");
}

TEST_F(StartupTest, MissingClassLookupLeavesClassRefsZero) {
  host.setMissing("pluginObjectType");
  EXPECT_EQ(host.start(), 0);
  // Registration itself does not need the lookup: all ten classes reach the host, and only
  // classRef, which comes from "pluginObjectType", stays 0.
  EXPECT_EQ(host.classes().size(), kRegisteredClasses.size());
  for (const char* record : {"ObjectMapDef", "SetReaderDef", "Class_DovelMap"})
    EXPECT_EQ(host.symbolAs<uint32_t>(record)[25], 0u) << record;
}

}  // namespace
