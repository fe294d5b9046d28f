// The self-check routines through the substitute host, called as code built on the plugin
// calls them: found by name in the loaded plugin after start-up. Each must pass on a sound
// host, print its heading and its result line, and give back every object it made (the
// fixture fails a test on any object left alive or count changed). On a host that cannot
// serve it (not started, no "CreateInstance", no instances, a class the host does not
// know) or when memory runs out, it must report failures and return: never crash, never
// leak, never report success.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

struct Routine {
  const char* name;
  const char* subject;      // the heading after "NAME: "
  const char* objectClass;  // the class of the 100,000 objects it makes
  const char* readerClass;  // a class it cannot run without
  int requestsBeforeTheStore;  // the plugin's memory requests before the container's first
  const char* firstFaultSeen;  // when the container cannot keep its first entry
};

// gtest names a routine by its name in its messages and test listings, not by its bytes.
void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.name; }

const std::vector<Routine> kRoutines = {
    {"DM_Ma_SelfCheck", "ObjectMap, ObjectNumbers and their readers", "ObjectMap", "ObjectNumbersReader", 2,
     "ObjectMap Count after storing: 99999, expected 100000"},
    {"DM_Sp_SelfCheck", "SparseArray and SparseReader", "SparseArray", "SparseReader", 2,
     "SparseArray Count after storing: 100000, expected 100001"},
    {"DM_OS_SelfCheck", "SetOfObjects and ObjectSetReader", "SetOfObjects", "ObjectSetReader", 2,
     "SetOfObjects Count after adding: 99999, expected 100000"},
    {"DM_SelfCheck", "NumberMap and NumberMapReader", "NumberMap", "NumberMapReader", 3,
     "object map Count after storing: 99999, expected 100000"},
};

std::string headingOf(const Routine& routine) {
  return std::string(routine.name) + ": " + routine.subject + ", 100000 objects";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size()) lines.push_back(text.substr(start) + "<no newline>");
  return lines;
}

// What one call of a routine returned and printed.
struct Outcome {
  int32_t failures = -1;
  std::vector<std::string> lines;
  std::string printed;
};

Outcome runRoutine(const host::Host& host, const Routine& routine) {
  Outcome outcome;
  auto* check = host.symbolAs<int32_t()>(routine.name);
  if (check == nullptr) {
    ADD_FAILURE() << routine.name << " is not exported";
    return outcome;
  }
  testing::internal::CaptureStdout();
  outcome.failures = check();
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.lines = linesOf(outcome.printed);
  return outcome;
}

// The heading first, one line per failure, the result line last, and as many failures
// counted as described.
void expectFailureReport(const Routine& routine, const Outcome& outcome, const std::vector<std::string>& failures) {
  ASSERT_EQ(outcome.lines.size(), failures.size() + 2) << outcome.printed;
  EXPECT_EQ(outcome.lines.front(), headingOf(routine));
  for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(outcome.lines[i + 1], "  FAILED: " + failures[i]);
  EXPECT_TRUE(outcome.lines.back().starts_with(std::string(routine.name) + ": FAILED, " +
                                               std::to_string(failures.size()) + " of "))
      << outcome.lines.back();
  EXPECT_EQ(outcome.failures, static_cast<int32_t>(failures.size()));
}

std::string routineName(const testing::TestParamInfo<Routine>& info) { return info.param.name; }

// A routine makes and destroys 100,000 objects and crosses into the host several times per
// object: each crossing checks a small part of the dead for poison, and the fixture's final
// check still covers every one of them.
class SelfCheckTest : public PluginTest, public testing::WithParamInterface<Routine> {
 protected:
  SelfCheckTest() { host.setCrossingPoisonCheck(16, 16); }
};

TEST_P(SelfCheckTest, PassesAndGivesBackEverythingItMade) {
  const Routine& routine = GetParam();
  const size_t destroyedBefore = host.destroyedObjects();
  Outcome outcome = runRoutine(host, routine);
  EXPECT_EQ(outcome.failures, 0) << outcome.printed;
  ASSERT_EQ(outcome.lines.size(), 2u) << outcome.printed;
  EXPECT_EQ(outcome.lines[0], headingOf(routine));
  EXPECT_TRUE(outcome.lines[1].starts_with(std::string(routine.name) + ": passed, ")) << outcome.lines[1];
  EXPECT_TRUE(outcome.lines[1].ends_with(" checks")) << outcome.lines[1];
  // The objects were made through the host, and are gone again.
  EXPECT_GE(host.destroyedObjects() - destroyedBefore, 100000u);
  EXPECT_EQ(host.raisedExceptions().size(), 0u);

  // A second run in the same plugin finds it as the first left it: pool, records, slots.
  Outcome again = runRoutine(host, routine);
  EXPECT_EQ(again.printed, outcome.printed);
}

TEST_P(SelfCheckTest, ReportsAHostThatMakesNoInstance) {
  const Routine& routine = GetParam();
  host.failNextCreateInstance(1);
  expectFailureReport(routine, runRoutine(host, routine),
                      {std::string("the host made 0 of 100000 \"") + routine.objectClass + "\" instances"});
}

// Memory refused at the first, a thousandth and a late request of the plugin's, wherever
// it falls (the check's own bookkeeping, the container under test), is a failure reported,
// with every object given back, a full container's included.
TEST_P(SelfCheckTest, ReportsMemoryThatCannotBeHad) {
  const Routine& routine = GetParam();
  for (int skip : {0, 1000, 150000}) {
    failing_malloc::reset();
    failing_malloc::refuse(0, skip);
    Outcome outcome = runRoutine(host, routine);
    EXPECT_EQ(failing_malloc::refused(), 1u) << "skip " << skip;
    EXPECT_GE(outcome.failures, 1) << "skip " << skip << "\n" << outcome.printed;
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines.front(), headingOf(routine));
    EXPECT_TRUE(outcome.lines.back().starts_with(std::string(routine.name) + ": FAILED, ")) << outcome.printed;
  }
  failing_malloc::reset();
}

// The content checks see a fault of the container itself. A routine asks for memory a
// known number of times before the container's first request (room for its objects, room
// for the container, and for NumberMap, whose root holds the first key, the model's first
// entry). That request refused, the container keeps nothing of the entry and raises the
// host's out-of-memory exception, and the counts, lookups, references and walks say so.
TEST_P(SelfCheckTest, SeesAnEntryTheContainerCouldNotKeep) {
  const Routine& routine = GetParam();
  failing_malloc::refuse(0, routine.requestsBeforeTheStore);
  Outcome outcome = runRoutine(host, routine);
  EXPECT_EQ(failing_malloc::refused(), 1u);
  EXPECT_EQ(host.raisedExceptions().size(), 1u);
  ASSERT_GE(outcome.lines.size(), 3u) << outcome.printed;
  EXPECT_EQ(outcome.lines[1], std::string("  FAILED: ") + routine.firstFaultSeen) << outcome.printed;
  EXPECT_TRUE(outcome.lines.back().starts_with(std::string(routine.name) + ": FAILED, ")) << outcome.printed;
  failing_malloc::reset();
}

INSTANTIATE_TEST_SUITE_P(Routines, SelfCheckTest, testing::ValuesIn(kRoutines), routineName);

// Hosts that cannot serve a check at all, set up before start-up (or never started).
class UnservedSelfCheckTest : public UnstartedPluginTest, public testing::WithParamInterface<Routine> {};

TEST_P(UnservedSelfCheckTest, ReportsACallBeforeStartUp) {
  const Routine& routine = GetParam();
  Outcome outcome = runRoutine(host, routine);
  ASSERT_GE(outcome.lines.size(), 6u) << outcome.printed;
  EXPECT_EQ(outcome.lines[1], "  FAILED: the plugin has not been started");
  EXPECT_EQ(outcome.lines[2], "  FAILED: the host gave no \"CreateInstance\"");
  EXPECT_EQ(outcome.lines[3], "  FAILED: the host gave no \"REALUnlockObject\"");
  EXPECT_EQ(outcome.failures, static_cast<int32_t>(outcome.lines.size() - 2));
  EXPECT_EQ(host.calls("CreateInstance"), 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, UnservedSelfCheckTest, testing::ValuesIn(kRoutines), routineName);

// What a started host lacks, set up before start-up: an entry the resolver does not give,
// or the class reference of the routine's reader class.
struct Lack {
  const char* name;
  const char* missingEntry;  // null: the reader class is the one missing
};
void PrintTo(const Lack& lack, std::ostream* os) { *os << lack.name; }

const Lack kLacks[] = {
    {"CreateInstance", "CreateInstance"},
    {"Release", "REALUnlockObject"},
    {"ReaderClass", nullptr},
};

class LackingHostSelfCheckTest : public UnstartedPluginTest,
                                 public testing::WithParamInterface<std::tuple<Routine, Lack>> {};

// The routine reports the one thing missing and makes nothing.
TEST_P(LackingHostSelfCheckTest, ReportsWhatTheHostLacks) {
  const auto& [routine, lack] = GetParam();
  if (lack.missingEntry != nullptr)
    host.setMissing(lack.missingEntry);
  else
    host.knowClass(routine.readerClass, false);
  ASSERT_EQ(host.start(), 0);
  const std::string failure = lack.missingEntry != nullptr
                                  ? std::string("the host gave no \"") + lack.missingEntry + "\""
                                  : std::string("the host has no class reference for \"") + routine.readerClass + "\"";
  expectFailureReport(routine, runRoutine(host, routine), {failure});
  EXPECT_EQ(host.calls("CreateInstance"), 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, LackingHostSelfCheckTest, testing::Combine(testing::ValuesIn(kRoutines), testing::ValuesIn(kLacks)),
                         [](const testing::TestParamInfo<std::tuple<Routine, Lack>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
