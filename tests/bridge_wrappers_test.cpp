// The exported wrappers over lazily fetched host entries: what each passes to the host and
// returns, when it asks the resolver, and how tested and required wrappers differ when the
// host lacks their entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "tests/support/plugin_test.h"

namespace {

using Words = std::vector<uint32_t>;

// Counts exact matches in the resolver log, so the answer covers only the lookups logged since the
// host's logs were last cleared.
int timesAsked(const host::TestHost& h, const std::string& entry) {
  const auto& log = h.resolverLog();
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// One wrapper: how to call it with three argument words, which entry it reaches, what the
// host must see, and whether its result is folded to 1 or 0.
struct WrapperCase {
  const char* wrapper;
  // The name the host is asked for, which can differ from the exported one: VuMessageBox reaches
  // RuntimeMsgBox.
  const char* entry;
  bool tested;
  // True when any nonzero host result comes back as 1: a host answer of 2 is returned as 1, where
  // the other wrappers hand back the 2 itself.
  bool foldsToBoolean;
  // Casts the untyped symbol to a signature of the wrapper's own arity. It must match the export,
  // since the cast hides a wrong argument count from the compiler.
  uint32_t (*invoke)(void* fn, const Words& args);
  Words (*expectedHostArgs)(const Words& args);
};

uint32_t call0(void* fn, const Words&) { return reinterpret_cast<uint32_t (*)()>(fn)(); }
uint32_t call1(void* fn, const Words& a) { return reinterpret_cast<uint32_t (*)(uint32_t)>(fn)(a[0]); }
uint32_t call2(void* fn, const Words& a) { return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(fn)(a[0], a[1]); }
uint32_t call3(void* fn, const Words& a) {
  return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t)>(fn)(a[0], a[1], a[2]);
}
Words none(const Words&) { return {}; }
Words first(const Words& a) { return {a[0]}; }
Words firstTwo(const Words& a) { return {a[0], a[1]}; }
Words allThree(const Words& a) { return a; }
// For a wrapper that takes one argument but calls an entry taking two: the host sees a zero word
// ahead of the caller's.
Words zeroThenFirst(const Words& a) { return {0, a[0]}; }
// The event record's second word stands in for the record.
Words instanceAndEventWord(const Words& a) { return {a[0], reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(a[1]))[1]}; }

// Each row pairs the callN of the wrapper's arity with the words the host should log. No entry
// appears twice, so call counts kept per entry never mix two rows.
const WrapperCase kWrappers[] = {
    {"REALGetPropValue", "REALGetPropValueInt", true, true, call3, allThree},
    {"REALGetPropValueString", "REALGetPropValueString", true, true, call3, allThree},
    {"VuGetEvent", "GetEventInstance", false, false, call2, instanceAndEventWord},
    {"VuMessageBox", "RuntimeMsgBox", true, false, call1, first},
    {"REALGetControlFocus", "REALGetControlFocus", true, true, call1, first},
    {"REALRaiseException", "RuntimeRaiseException", true, false, call1, first},
    {"REALYieldToRB", "REALYieldToRB", true, false, call0, none},
    {"REALRegisterMethod", "PluginRegisterMethod", false, false, call1, first},
    {"REALRegisterClassExtension", "PluginRegisterClassExtension", false, false, call1, first},
    {"REALRegisterInterface", "PluginRegisterInterface", false, false, call1, first},
    {"VuLoadFrameworkMethod", "REALLoadGlobalMethod", true, false, call1, zeroThenFirst},
    {"VuLoadObjectMethodSub", "REALLoadObjectMethod", false, false, call2, firstTwo},
};

class WrappersTest : public PluginTest {
 protected:
  // Arguments that are valid records for every wrapper that writes into its argument.
  Words arguments() {
    // Static, because only the addresses travel in the argument words and must stay valid after
    // this returns. Wrappers may write into the record, and those writes carry over to later rows;
    // that is harmless, as the tests compare addresses and not contents.
    static uint32_t record[4] = {0, 0x5eed, 0, 0};
    static uint32_t event[2] = {0xe1, 0xe2};
    return {wordOf(record), wordOf(event), 0xabc};
  }
};

TEST_F(WrappersTest, EachPassesItsArgumentsAndResultOn) {
  for (const WrapperCase& c : kWrappers) {
    SCOPED_TRACE(c.wrapper);
    void* fn = host.symbol(c.wrapper);
    ASSERT_NE(fn, nullptr);
    Words args = arguments();
    // A plain number serves as the instance. The second word stays the event's address, because
    // the wrapper reads through it: the host must see 0x1234 and 0xe2.
    if (std::string(c.wrapper) == "VuGetEvent") args = {0x1234, args[1], 0};
    // 2 is nonzero but not 1, so a folded result can be told from one passed through.
    host.setEntryResult(c.entry, 2);
    // Drops what earlier rows logged, so that the counts below belong to this row's calls alone.
    host.clearLogs();
    uint32_t result = c.invoke(fn, args);
    EXPECT_EQ(result, c.foldsToBoolean ? 1u : 2u);
    // Fatal on failure, because the next line indexes the first logged call.
    ASSERT_EQ(host.callArgs(c.entry).size(), 1u);
    EXPECT_EQ(host.callArgs(c.entry)[0], c.expectedHostArgs(args));
    EXPECT_EQ(timesAsked(host, c.entry), 1);
    // The slot is filled now: the next call asks nobody.
    c.invoke(fn, args);
    EXPECT_EQ(timesAsked(host, c.entry), 1);
    EXPECT_EQ(host.calls(c.entry), 2);
  }
}

// The other half of folding: together with the 2 that becomes 1, this rules out a wrapper that
// answers 1 whatever the host returned.
TEST_F(WrappersTest, FoldedResultsOfZeroStayZero) {
  for (const WrapperCase& c : kWrappers) {
    if (!c.foldsToBoolean) continue;
    SCOPED_TRACE(c.wrapper);
    host.setEntryResult(c.entry, 0);
    EXPECT_EQ(c.invoke(host.symbol(c.wrapper), arguments()), 0u);
  }
}

// A failed lookup is not remembered: two calls ask the resolver twice and reach no entry, and once
// the host has the entry the third call finds it without any reset.
TEST_F(WrappersTest, MissingEntryAnswersZeroAndIsAskedForAgain) {
  for (const WrapperCase& c : kWrappers) {
    SCOPED_TRACE(c.wrapper);
    host.setMissing(c.entry);
    host.clearLogs();
    void* fn = host.symbol(c.wrapper);
    EXPECT_EQ(c.invoke(fn, arguments()), 0u);
    EXPECT_EQ(c.invoke(fn, arguments()), 0u);
    EXPECT_EQ(host.calls(c.entry), 0);
    EXPECT_EQ(timesAsked(host, c.entry), 2);
    host.setMissing(c.entry, false);
    // 1 reads the same folded or not, so one expectation serves every row.
    host.setEntryResult(c.entry, 1);
    EXPECT_EQ(c.invoke(fn, arguments()), 1u);
    EXPECT_EQ(host.calls(c.entry), 1);
  }
}

// The wrapper adds 4 to the record's fourth word and keeps what was there: 1 becomes 5, and 0
// becomes 4.
TEST_F(WrappersTest, RegisterMethodMarksTheRecordConsoleSafe) {
  auto registerMethod = host.symbolAs<uint32_t(uint32_t*)>("REALRegisterMethod");
  uint32_t method[4] = {0, 0, 0, 1};
  registerMethod(method);
  EXPECT_EQ(method[3], 5u);
  host.setMissing("PluginRegisterMethod");
  uint32_t unregistered[4] = {};
  registerMethod(unregistered);
  EXPECT_EQ(unregistered[3], 4u);
}

TEST_F(WrappersTest, RegisterInterfaceWritesTheVersionFirst) {
  auto registerInterface = host.symbolAs<uint32_t(uint32_t*)>("REALRegisterInterface");
  // With no entry to call, the 9 in the first word can only come from the wrapper itself, and the
  // neighbouring 0x77 must survive.
  host.setMissing("PluginRegisterInterface");
  uint32_t record[3] = {0, 0x77, 0};
  EXPECT_EQ(registerInterface(record), 0u);
  EXPECT_EQ(record[0], 9u);
  EXPECT_EQ(record[1], 0x77u);
}

TEST_F(WrappersTest, MessageBoxFromTextShowsAndReleasesTheString) {
  auto messageBox = host.symbolAs<void(const char*)>("VuMessageBoxC");
  // The baseline for all three calls: whether the entry is missing, the message is shown or the
  // string cannot be built, the count of live strings must return to it.
  size_t strings = host.liveStrings();
  host.setMissing("RuntimeMsgBox");
  messageBox("unseen");
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(host.liveStrings(), strings);
  host.setMissing("RuntimeMsgBox", false);
  messageBox("Hello");
  EXPECT_EQ(host.messages(), std::vector<std::string>{"Hello"});
  EXPECT_EQ(host.liveStrings(), strings);
  host.failNextBuildString();
  messageBox("no string");
  // Still only "Hello": without a string, nothing is shown.
  EXPECT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.liveStrings(), strings);
}

}  // namespace
