// The interpreter, run in process against the built plugin (and the probe) under the
// PluginTest fixture, which fails any test whose program leaves a reference behind or
// loses one: the exact message of every kind of bad program, the reference semantics of
// variables, results and temporaries, --check's findings, and faults that come from the
// plugin (an exception raised through the host, a destroyed object handed back).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/checker.h"
#include "interpreter/parser.h"
#include "interpreter/runtime.h"
#include "interpreter/run_program.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class InterpreterTest : public PluginTest {
 protected:
  using PluginTest::PluginTest;

  Outcome run(const std::string& program, bool check = true) {
    Outcome o;
    std::ostringstream out, err;
    interpreter::RunOptions options;
    options.check = check;
    // The evaluator installs its own failure handler; collectFaults puts the fixture's
    // back afterwards. Faults the evaluator saw are in its messages.
    collectFaults(
        [&] { o.status = interpreter::runProgram(host, program, "prog.rbs", options, out, err); });
    o.out = out.str();
    o.err = err.str();
    return o;
  }

  // The live objects a program leaves while it still holds its variables, as
  // "label refs", in order of creation.
  std::vector<std::string> aliveAtTheEnd(const std::string& program) {
    std::vector<std::string> alive;
    std::ostringstream out;
    collectFaults([&] {
      interpreter::ParseResult parsed = interpreter::parseProgram(program);
      ASSERT_TRUE(parsed.errors.empty());
      interpreter::TypeTable types;
      interpreter::CompiledProgram compiled;
      interpreter::Runtime runtime(host, out);
      ASSERT_TRUE(interpreter::checkProgram(parsed.program, host, runtime, types, compiled).empty());
      runtime.defineClasses(compiled);
      runtime.run(compiled);
      for (Obj o : host.liveObjectList())
        alive.push_back(runtime.label(o) + " " + std::to_string(host.refs(o)));
    });
    return alive;
  }
};

// Empties what a program left alive, holding a reference on each meanwhile, as a host
// does for the duration of a call.
void breakCycles(host::Host& host) {
  std::vector<host::Obj> left = host.liveObjectList();
  for (host::Obj x : left) host.lock(x);
  for (host::Obj x : left) host.call(x, "Dispose");
  for (host::Obj x : left) host.release(x);
}

// Every bad program gets one message at the construct at fault, and exit status 1.
TEST_F(InterpreterTest, EachFaultOfAProgramHasItsExactMessage) {
  struct Case {
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      // syntax
      {"Print 1 +", "1:10: error: expected an expression, found the end of the line"},
      {"If True Then\nPrint 1", "2:8: error: expected \"End If\" to end the If at line 1, found "
                                "the end of the program"},
      {"For i As Integer = 1 To 2\nPrint i\nWend", "3:1: error: expected \"Next\" to end the "
                                                   "For at line 1, found \"Wend\""},
      {"Print \"abc", "1:7: error: the string has no closing quote"},
      {"Print 1 $ 2", "1:9: error: unexpected character '$'"},
      {"Print 99999999999999999999", "1:7: error: the number is too large for 64 bits"},
      {"Print -9223372036854775809", "1:8: error: the number is too large for 64 bits"},
      // the Int64 minimum's digits are a literal only right after a unary minus
      {"Print 9223372036854775808", "1:7: error: the number is too large for 64 bits"},
      {"Print 1 - 9223372036854775808", "1:11: error: the number is too large for 64 bits"},
      {"Print -9223372036854775808 ^ 2", "1:8: error: the number is too large for 64 bits"},
      {"\xef\xbb\xbfPrint x", "1:7: error: unknown variable x"},
      {"Print 1\rPrint 2 +\r", "2:10: error: expected an expression, found the end of the line"},
      {"Dim Print As Integer", "1:5: error: expected a variable name, found \"Print\""},
      {"Exit For", "1:1: error: Exit For is not inside a For loop"},
      {"For i As Integer = 1 To 2\nNext j", "2:6: error: Next j ends the For of i"},
      {"Print 1 2", "1:9: error: expected the end of the statement, found the number 2"},
      {"5 = 3", "1:1: error: expected a statement, found the number 5"},
      {"Dim m As New ObjectMap\nm", "2:1: error: expected a method call or an assignment"},
      // names and classes
      {"Dim m As New Foo", "1:14: error: unknown class Foo"},
      {"Dim m As Foo", "1:10: error: unknown class Foo"},
      {"Print x", "1:7: error: unknown variable x"},
      {"x = 1", "1:1: error: unknown variable x"},
      {"Dim a As Integer\nDim A As String", "2:5: error: A is already declared"},
      {"Print Frob(1)", "1:7: error: unknown function Frob"},
      // methods and properties
      {"Dim m As New ObjectMap\nm.Foo(1)", "2:3: error: ObjectMap has no method Foo"},
      {"Dim m As New ObjectMap\nPrint m.Foo", "2:9: error: ObjectMap has no method or property Foo"},
      {"Dim o As New Object\no.Foo", "2:3: error: Object has no method or property Foo"},
      {"Dim i As Integer\nPrint i.Count", "2:9: error: Integer has no method or property Count"},
      {"Dim m As New ObjectMap\nPrint m.Count(1)",
       "2:9: error: ObjectMap.Count is a property; it takes no arguments"},
      {"Dim m As New ObjectMap\nm.Count = 3", "2:3: error: ObjectMap.Count is read-only"},
      {"Dim m As New ObjectMap\nm.Dispose = 3", "2:3: error: ObjectMap.Dispose cannot be assigned to"},
      {"Dim m As New ObjectMap\nDim x As Integer = m.Dispose",
       "2:22: error: ObjectMap.Dispose() returns no value"},
      // argument counts
      {"Dim m As New ObjectMap\nPrint m.Value(m, m, m)",
       "2:9: error: ObjectMap.Value takes 1 or 2 arguments, not 3"},
      {"Dim s As New SetOfObjects\ns.Dispose(1)",
       "2:3: error: SetOfObjects.Dispose takes no arguments, not 1"},
      {"Dim s As New SetOfObjects\nPrint s.Key(1, 2)",
       "2:9: error: SetOfObjects.Key takes 0 or 1 arguments, not 2"},
      {"Dim n As New NumberMap(True, 0, 0, False, 1)",
       "1:14: error: NumberMap.Constructor takes 0 to 4 arguments, not 5"},
      {"Dim m As New ObjectMap(1)",
       "1:14: error: New ObjectMap takes no arguments: the class has no constructor"},
      {"Dim m As New ObjectMap\nm.Value(m, m) = m",
       "2:3: error: ObjectMap.Value takes 1 argument, not 2"},
      // the same wording for the program's routines and the built-ins
      {"Sub S(a As Integer = 1, b As Integer = 2, c As Integer = 3)\nEnd Sub\nS 1, 2, 3, 4",
       "3:1: error: S takes 0 to 3 arguments, not 4"},
      {"Print Microseconds(1)", "1:7: error: Microseconds takes no arguments, not 1"},
      {"Print Mid(\"a\")", "1:7: error: Mid takes 2 or 3 arguments, not 1"},
      // argument types and overloads
      {"Dim m As New ObjectMap\nPrint m.Value(1)",
       "2:9: error: argument 1 of ObjectMap.Value(Key as Object) as Object must be Object, not "
       "Integer"},
      {"Dim s As New SetOfObjects\nDim m As New ObjectMap\nDim t As SetOfObjects = s.KeysAnd(m)",
       "3:27: error: argument 1 of SetOfObjects.KeysAnd(Other as SetOfObjects) as SetOfObjects "
       "must be SetOfObjects, not ObjectMap"},
      {"Dim s As New SetOfObjects\ns.HasKey(s) = 5",
       "2:3: error: the value assigned to SetOfObjects.HasKey(Key as Object) as Boolean must be "
       "Boolean, not Integer"},
      {"Dim n As New NumberMap\nPrint n.Value(\"x\")",
       "2:9: error: no overload of NumberMap.Value takes (String)"},
      {"Dim n As New NumberMap\nn.Value(True) = 1",
       "2:3: error: no overload of NumberMap.Value takes (Boolean) = Integer"},
      {"Dim n As New NumberMap(1)",
       "1:14: error: argument 1 of NumberMap.Constructor(KeyIsObject as boolean=true, KeyShift "
       "as UInt32=0, ValueType as integer=0, Counting as boolean=false) as Object must be "
       "Boolean, not Integer"},
      // Nil
      {"Dim m As ObjectMap\nPrint m.Count", "2:9: error: NilObjectException: Count on a Nil object"},
      {"Dim m As ObjectMap\nm.Value(m) = m", "2:3: error: NilObjectException: Value on a Nil object"},
      {"Print Nil.Count", "1:11: error: Nil has no method or property Count"},
      // values
      {"Dim i As Integer = \"s\"", "1:20: error: type mismatch: i is Integer, not String"},
      {"Dim m As New ObjectMap\nDim s As SetOfObjects = m",
       "2:25: error: type mismatch: s is SetOfObjects, not ObjectMap"},
      {"Dim m As New ObjectMap\nDim s As SetOfObjects = SetOfObjects(m)",
       "2:25: error: IllegalCastException: ObjectMap is not a SetOfObjects"},
      {"Print 1 \\ 0", "1:9: error: division by zero"},
      {"Print 1 Mod 0", "1:9: error: division by zero"},
      {"Print 1 & \"a\"", "1:9: error: & joins Strings, not Integer and String"},
      {"If 1 Then\nEnd If", "1:4: error: the condition of If must be a Boolean, not Integer"},
      {"While \"yes\"\nWend", "1:7: error: the condition of While must be a Boolean, not String"},
      {"Dim o As New Object\nPrint o < o", "2:9: error: < does not order Object values"},
      {"Print 1 = \"1\"", "1:9: error: cannot compare Integer with String"},
      {"For s As String = 1 To 2\nNext",
       "1:10: error: a For variable is an Integer, an Int64 or a UInt32, not String"},
      {"Dim x As New Integer", "1:14: error: New needs a class, not Integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string("prog.rbs:") + c.message + "\n");
  }
}

// As the host language's compiler would, declarations are checked before anything runs,
// in branches that never run as well.
TEST_F(InterpreterTest, DeclarationsAreCheckedBeforeTheProgramRuns) {
  struct Case {
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      {"Print \"start\"\nIf False Then\nDim m As New Foo\nEnd If", "3:14: error: unknown class Foo"},
      {"Print \"start\"\nWhile False\nPrint y\nWend", "3:7: error: unknown variable y"},
      {"Print \"start\"\nIf False Then\nDim x As Integer\nEnd If\nPrint x",
       "5:7: error: unknown variable x"},
      {"Print \"start\"\nFor i As Integer = 1 To 0\nNext\nDim i As Bar", "4:10: error: unknown class Bar"},
      {"Print \"start\"\nIf False Then Print Frob(1)", "2:21: error: unknown function Frob"},
      {"Dim f As Integer\nPrint f(1)", "2:7: error: f is a variable, not a function"},
      // the plugin's classes are known by any case of their names
      {"Class Foo Inherits objectmap\nEnd Class", "1:20: error: a class cannot inherit the plugin's class ObjectMap"},
      {"Class Foo Inherits ObjectMap\nEnd Class", "1:20: error: a class cannot inherit the plugin's class ObjectMap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("prog.rbs:") + c.message + "\n");
  }
  // A name declared in one block may be declared again in a later one.
  Outcome o = run("For i As Integer = 1 To 2\nDim x As Integer = i\nNext\nFor i As Integer = 3 To 3\n"
                  "Dim x As Integer = i\nPrint x\nNext");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "3\n");
}

// A chain of classes each inheriting the last, declared derived first: every property
// keeps its slot and default at any depth, an override is found through the whole chain,
// a duplicate property is caught at the bottom of it, and each class adds its own method
// to the table (a class stands on its base without copying it, class_layout.h).
TEST_F(InterpreterTest, AChainOfEightThousandClassesKeepsEveryPropertyAndOverride) {
  constexpr int kDepth = 8000;
  std::string program;
  for (int i = kDepth - 1; i >= 1; --i) {
    std::string n = std::to_string(i);
    program += "Class C" + n + " Inherits C" + std::to_string(i - 1) + "\n  Dim p" + n + " As Integer = " + n +
               "\n  Function Own" + n + "() As Integer\n    Return " + n + "\n  End Function\n";
    if (i % 1000 == 0) program += "  Function Which() As Integer\n    Return " + n + "\n  End Function\n";
    program += "End Class\n";
  }
  program += "Class C0\n  Dim p0 As Integer = 100\n  Function Which() As Integer\n    Return 0\n  End Function\n"
             "End Class\n"
             "Dim deepest As New C7999\nDim asRoot As C0 = deepest\nDim middle As C0 = New C4321\n"
             "Print deepest.p0, deepest.p4000, deepest.p7999, deepest.Own1(), deepest.Own7999()\n"
             "Print asRoot.Which(), middle.Which(), C4321(middle).p4321, C4321(middle).Own2()\n";
  Outcome o = run(program);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "100 4000 7999 1 7999\n7000 4000 4321 2\n");
  Outcome twice = run(program + "Class D Inherits C7999\n  Dim P1 As String\nEnd Class\n");
  const auto line = std::count(program.begin(), program.end(), '\n') + 2;
  EXPECT_EQ(twice.err, "prog.rbs:" + std::to_string(line) + ":7: error: P1 is already declared\n");
}

// Output printed before the fault stays; the fault ends the program.
TEST_F(InterpreterTest, AFaultStopsTheProgramAfterWhatItPrinted) {
  Outcome o = run("Print \"one\"\nDim m As ObjectMap\nPrint m.Count\nPrint \"two\"");
  EXPECT_EQ(o.out, "one\n");
  EXPECT_EQ(o.err, "prog.rbs:3:9: error: NilObjectException: Count on a Nil object\n");
}

// No program can take the parser's stack: nesting is bounded.
TEST_F(InterpreterTest, DeepNestingIsASyntaxErrorNotACrash) {
  std::string deep = "Print " + std::string(100000, '(') + "1" + std::string(100000, ')');
  Outcome o = run(deep);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("error: the program is nested too deeply"), std::string::npos) << o.err;

  std::string blocks;
  for (int i = 0; i < 5000; ++i) blocks += "If True Then\n";
  o = run(blocks);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("error: the program is nested too deeply"), std::string::npos) << o.err;

  o = run(std::string(100000, '-') + "1");
  EXPECT_EQ(o.status, 1);
  o = run("Print " + std::string(100000, '-') + "1");
  EXPECT_NE(o.err.find("nested too deeply"), std::string::npos) << o.err;
  o = run("Print " + std::string(50000, 'N') + "ot True");
  EXPECT_EQ(o.status, 1);

  // Chains read by a loop, not by recursion, grow the tree as deep as any nesting.
  std::string sum = "Print 1";
  for (int i = 0; i < 200000; ++i) sum += " + 1";
  o = run(sum);
  EXPECT_EQ(o.err, "prog.rbs:1:4005: error: the program is nested too deeply\n");
  std::string members = "Dim m As New ObjectMap\nPrint m";
  for (int i = 0; i < 200000; ++i) members += ".Count";
  o = run(members);
  EXPECT_NE(o.err.find("error: the program is nested too deeply"), std::string::npos) << o.err;
  // A long chain within the bound runs: 999 additions.
  std::string fine = "Print 1";
  for (int i = 0; i < 999; ++i) fine += " + 1";
  o = run(fine);
  EXPECT_EQ(o.out, "1000\n");
}

// Bytes a program never should hold: NUL, control characters and stray high bytes are
// syntax errors; inside strings and comments they are text.
TEST_F(InterpreterTest, StrayBytesAreSyntaxErrors) {
  EXPECT_EQ(run(std::string("Print 1\0", 8)).err, "prog.rbs:1:8: error: unexpected character \\x00\n");
  EXPECT_EQ(run("Print \x01").err, "prog.rbs:1:7: error: unexpected character \\x01\n");
  Outcome o = run("Print \"\xc3\xa9\" ' \xff\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\xc3\xa9\n");
}

// A variable holds one reference: reassignment and the end of a block release it; an
// object result nobody takes is released; a temporary argument is released after its call.
TEST_F(InterpreterTest, VariablesResultsAndTemporariesHoldOneReferenceEach) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> alive;  // with the program's variables still in place
  };
  const Case cases[] = {
      {"reassignment releases the old object", "Dim o As New Object\no = New Object",
       {"Object#2 1"}},
      {"assigning Nil releases", "Dim o As New Object\no = Nil", {}},
      {"a copy adds one", "Dim o As New Object\nDim p As Object = o", {"Object#1 2"}},
      {"a dropped reader is released, and so is its hold on the map",
       "Dim m As New ObjectMap\nm.ListAll", {"ObjectMap#1 1"}},
      {"a dropped result with a reference of its own",
       "Dim m As New ObjectMap\nDim k As New Object\nm.Value(k) = k\nPrint m.Value(k)",
       {"ObjectMap#1 1", "Object#1 3"}},
      {"a temporary default is released after the call",
       "Dim m As New ObjectMap\nPrint m.Value(m, New Object)", {"ObjectMap#1 1"}},
      {"a temporary kept by the container lives on",
       "Dim s As New SetOfObjects\ns.HasKey(New Object) = True", {"SetOfObjects#1 1", "Object#1 1"}},
      {"variables of a loop body go at the end of each pass",
       "For i As Integer = 1 To 3\nDim o As New Object\nNext", {}},
      {"variables of a branch go at its end", "If True Then\nDim o As New Object\nEnd If", {}},
      {"KeysAnd(Nil) is the receiver with one more reference, which the variable takes",
       "Dim s As New SetOfObjects\nDim t As SetOfObjects = s.KeysAnd(Nil)", {"SetOfObjects#1 2"}},
      {"a constructor's result is dropped", "Dim n As New NumberMap", {"NumberMap#1 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(aliveAtTheEnd(c.program), c.alive);
    EXPECT_EQ(host.liveObjects(), 0u);  // and the end of the program releases the rest
  }
}

// --check reports, by label, every object a program leaves alive, and fails the run.
TEST_F(InterpreterTest, CheckReportsEveryObjectLeftAlive) {
  // Two sets that hold each other, and a map that holds itself.
  const char* program =
      "Dim a As New SetOfObjects\nDim b As New SetOfObjects\na.HasKey(b) = True\n"
      "b.HasKey(a) = True\nDim m As New ObjectMap\nm.Value(m) = m\nPrint \"ran\"";
  Outcome o = run(program);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "ran\n");
  EXPECT_EQ(o.err,
            "prog.rbs:1: check: SetOfObjects#1 is still alive, with 1 reference\n"
            "prog.rbs:2: check: SetOfObjects#2 is still alive, with 1 reference\n"
            "prog.rbs:5: check: ObjectMap#1 is still alive, with 2 references\n");
  ASSERT_EQ(host.liveObjects(), 3u);
  breakCycles(host);

  Outcome plain = run(program, false);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  breakCycles(host);
}

// An exception the plugin raises through the host ends the program at that call.
TEST_F(InterpreterTest, AnExceptionRaisedByThePluginIsAFaultAtItsLine) {
  struct Case {
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      {"Dim s As New SetOfObjects\nDim o As New Object\nPrint \"before\"\ns.HasKey(o) = True\n"
       "Print \"after\"",
       "prog.rbs:4:3: error: OutOfMemoryException: raised by SetOfObjects.HasKey\n"},
      {"Dim m As New ObjectMap\nDim o As New Object\nPrint \"before\"\nm.Value(o) = o\n"
       "Print \"after\"",
       "prog.rbs:4:3: error: OutOfMemoryException: raised by ObjectMap.Value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    failing_malloc::refuse(0);
    Outcome o = run(c.program);
    failing_malloc::reset();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "before\n");
    EXPECT_EQ(o.err, c.message);
  }
}

// The examples release everything they make, under the fixture's exact reference checks
// (exceptions.rbs with the plugin's memory refused as its .args file has it).
TEST_F(InterpreterTest, EveryExampleRunsCleanInProcess) {
  struct Example {
    const char* name;
    int pluginMemory;  // -1: unlimited
  };
  for (const Example& example :
       {Example{"tour", -1}, {"object_map", -1}, {"sparse_array", -1}, {"object_numbers", -1},
        {"set_of_objects", -1}, {"number_map", -1}, {"readers", -1}, {"bit_map", -1},
        {"object_graph", -1}, {"classes", -1}, {"functions_and_arrays", -1}, {"exceptions", 100}}) {
    SCOPED_TRACE(example.name);
    std::string path = std::string(EXAMPLES_DIR) + "/" + example.name + ".rbs";
    std::ifstream program(path), expected(path + ".out");
    ASSERT_TRUE(program && expected) << path;
    std::stringstream text, out;
    text << program.rdbuf();
    out << expected.rdbuf();
    interpreter::RunOptions options;
    options.check = true;
    if (example.pluginMemory >= 0)
      options.beforeRunning = [&] { failing_malloc::refuse(0, example.pluginMemory); };
    std::ostringstream printed, err;
    int status = -1;
    failing_malloc::reset();
    collectFaults([&] { status = interpreter::runProgram(host, text.str(), "prog.rbs", options, printed, err); });
    failing_malloc::reset();
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(printed.str(), out.str());
    EXPECT_EQ(host.liveObjects(), 0u);
  }
}

// The language's own rules: case, arithmetic, conversions, comparisons, loops.
TEST_F(InterpreterTest, TheLanguageComputesAsTheHostLanguageDoes) {
  struct Case {
    const char* program;
    const char* out;
  };
  const Case cases[] = {
      {"PRINT 1 + 2 * 3, (1 + 2) * 3, 7 \\ 2, -7 \\ 2, 7 Mod 3, -7 Mod 3, 7 / 2", "7 9 3 -3 1 -1 3.5\n"},
      {"dim I as integer = 2147483647\nprint i + 1", "-2147483648\n"},
      {"Dim u As UInt32 = -1\nPrint u, u + 1, &hFF, 4294967295", "4294967295 0 255 4294967295\n"},
      {"Dim i As Integer = 4294967295\nPrint i", "-1\n"},
      {"Print \"a\" & \"b\", \"a\" + \"b\", \"ABC\" = \"abc\", \"a\" < \"B\"", "ab ab True True\n"},
      {"Print True And False, True Or False, Not True, 6 And 3, 6 Or 3, Not 0", "False True False 2 7 -1\n"},
      {"Print 1 < 2, 2 <= 2, 3 > 4, 4 >= 4, 1 <> 1, 1 = 1", "True True False True False True\n"},
      {"Dim o As New Object\nDim p As Object = o\nPrint o Is p, o = p, o <> Nil, Nil Is Nil, o",
       "True True True True Object#1\n"},
      {"For i As Integer = 10 To 1 Step -3\nPrint i\nNext", "10\n7\n4\n1\n"},
      {"For i As Integer = 2147483646 To 2147483647\nPrint i\nNext", "2147483646\n2147483647\n"},
      {"For i As Integer = 1 To 0\nPrint i\nNext\nPrint \"none\"", "none\n"},
      {"Dim n As Integer = 0\nWhile True\nn = n + 1\nIf n = 3 Then Exit\nWend\nPrint n", "3\n"},
      {"For i As Integer = 1 To 3\nFor j As Integer = 1 To 3\nIf j = 2 Then Exit For\nPrint i, j\n"
       "Next\nNext",
       "1 1\n2 1\n3 1\n"},
      {"If False Then\nPrint 1\nElseIf True Then\nPrint 2\nElse\nPrint 3\nEnd If", "2\n"},
      {"If 1 = 2 Then Print \"yes\" Else Print \"no\"", "no\n"},
      {"Dim a, b As New Object\nPrint a, b, a Is b", "Object#1 Object#2 False\n"},
      {"Dim d As Double = 1 / 3\nDim i As Integer = 7 / 2\nPrint d, i, Str(2.5 * 2)", "0.3333333 3 5\n"},
      {"Print\nPrint \"x\" // a comment\nRem a remark\n' another", "\nx\n"},
      {"Dim s As New SetOfObjects\nPrint s.Count, s.Key, s.KeysAnd(s).Count", "0 Nil 0\n"},
      {"Dim m As New ObjectMap\nm.Value(m) = New Object\nPrint m.VALUE(m), m.count\nm.dispose",
       "Object#1 1\n"},
      {"Dim s As New SetOfObjects\ns.Key 1\nPrint \"dropped\"", "dropped\n"},
      // n.Value(5) and n.Value(o) reach different overloads; a map with object keys takes
      // no number for a key.
      {"Dim o As New Object\nDim n As New NumberMap(True, 0, 3)\nn.Value(o) = 5\nn.Value(7) = 9\n"
       "Print n.Value(o), n.Value(7), n.Count, n.HasKey(o), n.HasKey(7)",
       "5 0 1 True False\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.out);
  }
}

class ProbeInterpreterTest : public InterpreterTest {
 protected:
  ProbeInterpreterTest() : InterpreterTest(PROBE_PLUGIN_PATH) {}
};

// What a faulty plugin does is reported by label: a destroyed object handed back, an
// object of another class than declared, a reference released that the program held.
TEST_F(ProbeInterpreterTest, FaultsOfThePluginAreReportedByLabel) {
  struct Case {
    const char* program;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"Dim p As New Probe\nDim o As New Object\np.Keep(o)\no = Nil\nDim k As Object = p.Kept", "",
       "prog.rbs:5:21: error: fault in the plugin: Probe.Kept returned destroyed Object#1\n"},
      {"Dim p As New Probe\nDim q As Probe = p.Echo(New Object)", "",
       "prog.rbs:2:20: error: fault in the plugin: Probe.Echo(o as Object) as Probe returned "
       "Object#1, declared as Probe\n"},
      {"Dim p As New Probe\np.Forget\nPrint \"done\"", "done\n",
       "prog.rbs: check: Probe#1 was destroyed while p still held it\n"},
      {"Dim p As New Probe\np.Forget\nPrint p", "",
       "prog.rbs:3:7: error: use of a destroyed object: Probe#1, held by p, was destroyed by the "
       "plugin\nprog.rbs: check: Probe#1 was destroyed while p still held it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
