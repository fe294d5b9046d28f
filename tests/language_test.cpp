// The language plugin-host runs, where a language case (tests/language/, one program per
// construct or mistake with its expectations inline) cannot say it: --check's list of
// twenty leaks and the rest (the cycles left alive are broken by the test afterwards), and
// a mutation run over the examples (no crash, no hang, no leak), which needs the bound on
// loop passes. Every program runs in process under the PluginTest fixture, which fails a
// test whose program leaks or loses a reference.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/run_program.h"
#include "tests/support/plugin_test.h"

namespace {

// What one run left behind. The status starts at -1, which none of the status checks below accept,
// so a run that never stored a result cannot pass for a finished one.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class LanguageTest : public PluginTest {
 protected:
  // Runs one program and returns its status and both streams as text. The name p.rbs given here is
  // the prefix of the expected messages, so changing it means changing the tables too.
  Outcome run(const std::string& program, uint64_t maxLoopPasses = 0) {
    Outcome o;
    std::ostringstream out, err;
    interpreter::RunOptions options;
    // With the check on, objects still alive at the end are listed on the error stream and the
    // status becomes 1. An empty error text in a test therefore also says that the program left no
    // object behind.
    options.check = true;
    options.maxLoopPasses = maxLoopPasses;
    // The lambda works on the locals by reference, so the status is stored in place, and the
    // streams are turned into strings only after the call has come back.
    collectFaults([&] { o.status = interpreter::runProgram(host, program, "p.rbs", options, out, err); });
    o.out = out.str();
    o.err = err.str();
    return o;
  }
};

// Keeping Me past its destructor, each way a program can: the run ends at the statement
// that keeps it (a Try does not catch it), the object stays whole while it is held, and
// everything is released at the end (the fixture sees no leak and no lost reference).
TEST_F(LanguageTest, ADestructorThatKeepsMeEndsTheProgramAtThatStatement) {
  const std::string kept =
      " is kept past Keeper.Destructor: a destructor may pass Me to a call, not store it where it "
      "outlives the destructor\n";
  const std::string before = "Class Holder\nDim Item As Object\nEnd Class\nClass Keeper\nDim N As Integer\nSub Destructor()\n";
  const std::string after =
      "\nPrint \"not reached\"\nEnd Sub\nEnd Class\nDim saved As Keeper\nDim all() As Keeper\nDim h As New Holder\n"
      "Dim m As New ObjectMap\nDim s As New SetOfObjects\nSub Keep(k As Keeper)\nsaved = k\nEnd Sub\n"
      "Dim k As New Keeper\nk.N = 5\n";
  struct Keeping {
    const char* destructor;  // line 7 of the program
    const char* release;     // line 22
    const char* out;
    const char* at;
  };
  const Keeping cases[] = {
      {"saved = Me", "k = Nil", "", "p.rbs:7:1: error: Keeper#1"},
      {"all.Append Me", "k = Nil", "", "p.rbs:7:5: error: Keeper#1"},
      {"h.Item = Me", "k = Nil", "", "p.rbs:7:1: error: Keeper#1"},
      {"m.Value(Me) = h", "k = Nil", "", "p.rbs:7:3: error: Keeper#1"},
      {"s.HasKey(Me) = True", "k = Nil", "", "p.rbs:7:3: error: Keeper#1"},
      {"Keep Me", "k = Nil", "", "p.rbs:7:1: error: Keeper#1"},
      {"Try\nsaved = Me\nCatch e As RuntimeException\nPrint \"caught\"\nEnd Try", "k = Nil", "",
       "p.rbs:8:1: error: Keeper#1"},
      // released inside a plugin call: the destructor stops at once, the statement that
      // released the object ends, then the program
      {"saved = Me", "m.Value(h) = k\nk = Nil\nm.Value(h) = Nil\nPrint \"after\"", "", "p.rbs:7:1: error: Keeper#1"},
  };
  for (const Keeping& c : cases) {
    std::string program = before + c.destructor + after + c.release;
    SCOPED_TRACE(program);
    Outcome o = run(program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.at + kept);
  }
}

// --check lists at most 20 leaked objects, each with the line that made it, then how many
// more there are.
TEST_F(LanguageTest, CheckListsTwentyLeaksByLineThenTheRest) {
  Outcome o = run("Print \"start\"\nFor i As Integer = 1 To 25\nDim m As New ObjectMap\nm.Value(m) = m\nNext");
  EXPECT_EQ(o.status, 1);
  std::string expected;
  for (int i = 1; i <= 20; ++i)
    expected += "p.rbs:3: check: ObjectMap#" + std::to_string(i) + " is still alive, with 2 references\n  ObjectMap#" +
                std::to_string(i) + " is held by ObjectMap#" + std::to_string(i) + " (value under itself, a key): a cycle\n";
  expected += "p.rbs: check: and 5 more objects are still alive\n";
  EXPECT_EQ(o.err, expected);
  std::vector<host::Obj> left = host.liveObjectList();
  for (host::Obj x : left) host.lock(x);
  for (host::Obj x : left) host.call(x, "Dispose");
  for (host::Obj x : left) host.release(x);
}

// Each leaked object carries the line of the statement that made it while the lines
// change under a loop: a routine's line, then the loop's again, pass after pass.
TEST_F(LanguageTest, CheckNamesTheLineOfEachLeakAcrossCalls) {
  Outcome o = run(
      "Sub Keep()\nDim k As New ObjectMap\nk.Value(k) = k\nEnd Sub\nFor i As Integer = 1 To 2\nKeep\n"
      "Dim m As New ObjectMap\nm.Value(m) = m\nNext");
  EXPECT_EQ(o.status, 1);
  std::string expected;
  for (int i = 1; i <= 4; ++i)
    expected += "p.rbs:" + std::string(i % 2 == 1 ? "2" : "7") + ": check: ObjectMap#" + std::to_string(i) +
                " is still alive, with 2 references\n  ObjectMap#" + std::to_string(i) + " is held by ObjectMap#" +
                std::to_string(i) + " (value under itself, a key): a cycle\n";
  EXPECT_EQ(o.err, expected);
  std::vector<host::Obj> left = host.liveObjectList();
  for (host::Obj x : left) host.lock(x);
  for (host::Obj x : left) host.call(x, "Dispose");
  for (host::Obj x : left) host.release(x);
}

// Mutations of the examples (a line dropped, a line doubled, a token cut) either run or
// are refused with messages; none crashes, hangs or leaks.
TEST_F(LanguageTest, MutatedExamplesNeverCrash) {
  for (const char* name : {"tour", "object_map", "sparse_array", "object_numbers", "set_of_objects",
                           "number_map", "readers", "bit_map", "object_graph", "classes",
                           "functions_and_arrays", "exceptions"}) {
    std::ifstream file(std::string(EXAMPLES_DIR) + "/" + name + ".rbs");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    // Takes every third line to limit the number of runs: an example of 10 lines is changed at
    // indexes 0, 3, 6 and 9, which makes 12 mutants.
    for (size_t i = 0; i < lines.size(); i += 3) {
      // The three changes are 0 for dropping line i, 1 for doubling it and 2 for keeping only its
      // first half. Each mutant has one change; the other lines are copied as they are.
      for (int how = 0; how < 3; ++how) {
        std::string program;
        for (size_t k = 0; k < lines.size(); ++k) {
          if (k == i && how == 0) continue;
          std::string l = lines[k];
          // Cuts by characters, not tokens: "Print 1" has 7, so the first 3 remain, "Pri". A line
          // of one character becomes empty.
          if (k == i && how == 2) l = l.substr(0, l.size() / 2);
          program += l + "\n";
          if (k == i && how == 1) program += l + "\n";
        }
        // Adds 1 so that the line matches its number in the example file, counted from 1.
        SCOPED_TRACE(std::string(name) + " line " + std::to_string(i + 1) + " mutation " + std::to_string(how));
        // A dropped or cut line can remove the step that ends a loop, so the mutants are the only
        // programs here that run with a limit on loop passes.
        Outcome o = run(program, 3000);
        // A mutant may be a valid program or a refused one, so both results are accepted, but a
        // status of 1 must come with some text that says why.
        EXPECT_TRUE(o.status == 0 || o.status == 1);
        if (o.status == 1) {
          EXPECT_NE(o.err, "");
        }
        // whatever a mutant left behind, the fixture must find nothing leaked: break cycles
        for (host::Obj x : host.liveObjectList()) host.lock(x);
        // Taken after the loop that locks, which adds references but removes no object, so this
        // list holds the same objects and each one gets exactly one release below.
        std::vector<host::Obj> left = host.liveObjectList();
        // Dispose is called only on objects whose class the host can find by name; the others are
        // just released. All are still locked at this point, so disposing of one cannot destroy
        // another that is still to be visited.
        for (host::Obj x : left)
          if (host.findClass(host.classOf(x)) != nullptr) host.call(x, "Dispose");
        // Runs after the last Dispose, when the references between containers are gone, and before
        // the next mutant starts in the same host, so that its check does not list objects of this
        // one.
        for (host::Obj x : left) host.release(x);
      }
    }
  }
}

}  // namespace
