// The language plugin-host runs, construct by construct: a table of programs with their
// exact output for each construct; bad programs with their exact messages, in code that
// runs and in code that never runs; destructors that re-enter each family of containers
// releasing them; and a mutation run over the examples (no crash, no hang). Every
// program runs in process under the PluginTest fixture, which fails a test whose program
// leaks or loses a reference.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/run_program.h"
#include "tests/support/plugin_test.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Case {
  const char* program;
  const char* out;
};

class LanguageTest : public PluginTest {
 protected:
  Outcome run(const std::string& program, uint64_t maxLoopPasses = 0) {
    Outcome o;
    std::ostringstream out, err;
    interpreter::RunOptions options;
    options.check = true;
    options.maxLoopPasses = maxLoopPasses;
    collectFaults([&] { o.status = interpreter::runProgram(host, program, "p.rbs", options, out, err); });
    o.out = out.str();
    o.err = err.str();
    return o;
  }

  // Each program runs to its end with exactly its output and nothing on standard error.
  void expectRuns(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.program);
      Outcome o = run(c.program);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, c.out);
    }
  }
};

TEST_F(LanguageTest, SubsAndFunctions) {
  expectRuns(std::vector<Case>{
      {"Function Sq(n As Integer) As Integer\nReturn n * n\nEnd Function\nPrint Sq(7)", "49\n"},
      {"Print Twice(4)\nFunction Twice(n As Integer) As Integer\nReturn 2 * n\nEnd Function", "8\n"},
      {"Sub Hello(name As String = \"you\")\nPrint \"hello\", name\nEnd Sub\nHello\nHello \"me\"\nCall Hello(\"us\")",
       "hello you\nhello me\nhello us\n"},
      {"Function F(n As Integer) As String\nReturn \"int\"\nEnd Function\nFunction F(s As String) As String\n"
       "Return \"str\"\nEnd Function\nFunction F(d As Double) As String\nReturn \"dbl\"\nEnd Function\n"
       "Print F(1), F(\"a\"), F(1.5)",
       "int str dbl\n"},
      {"Sub Inc(ByRef n As Integer, Optional by As Integer)\nn = n + by + 1\nEnd Sub\nDim x As Integer = 1\n"
       "Inc x\nInc x, 10\nPrint x",
       "13\n"},
      {"Function Fact(n As Int64) As Int64\nIf n <= 1 Then Return 1\nReturn n * Fact(n - 1)\nEnd Function\n"
       "Print Fact(20)",
       "2432902008176640000\n"},
      {"Dim counter As Integer\nSub Bump()\ncounter = counter + 1\nEnd Sub\nBump\nBump\nPrint counter", "2\n"},
      {"Function Early(n As Integer) As Integer\nFor i As Integer = 1 To 100\nIf i = n Then Return i * 10\n"
       "Next\nReturn -1\nEnd Function\nPrint Early(3), Early(200)",
       "30 -1\n"},
      {"Sub S(n As Integer)\nIf n > 0 Then Exit Sub\nPrint \"zero\"\nEnd Sub\nS 1\nS 0", "zero\n"},
      {"Function NoReturn() As Integer\nEnd Function\nPrint NoReturn()", "0\n"},
      {"Function Deep(n As Integer) As Integer\nReturn Deep(n + 1)\nEnd Function\nTry\nPrint Deep(0)\n"
       "Catch e As StackOverflowException\nPrint \"too deep:\", e.Message\nEnd Try",
       "too deep: calls nested deeper than 10000\n"},
  });
}

TEST_F(LanguageTest, Classes) {
  expectRuns(std::vector<Case>{
      {"Class P\nDim X As Integer = 3\nDim Name As String\nEnd Class\nDim p As New P\np.Name = \"n\"\n"
       "Print p, p.X, p.Name",
       "P#1 3 n\n"},
      {"Class A\nFunction Who() As String\nReturn \"A\"\nEnd Function\nFunction Hi() As String\nReturn \"hi \" + Who\n"
       "End Function\nEnd Class\nClass B Inherits A\nFunction Who() As String\nReturn \"B+\" + Super.Who()\n"
       "End Function\nEnd Class\nDim x As A = New B\nPrint x.Hi, x IsA B, x IsA A, New A IsA B",
       "hi B+A True True False\n"},
      {"Class C\nDim N As Integer\nSub Constructor()\nN = 1\nEnd Sub\nSub Constructor(value As Integer)\nN = value\nEnd Sub\n"
       "End Class\nClass D Inherits C\nEnd Class\nPrint New C().N, New C(5).N, New D(7).N",
       "1 5 7\n"},
      {"Class K\nConst Size = 4\nFunction Twice() As Integer\nReturn Size * 2\nEnd Function\nEnd Class\n"
       "Print K.Size, New K().Twice",
       "4 8\n"},
      {"Class T\nDim Name As String\nSub Constructor(n As String)\nName = n\nEnd Sub\nSub Destructor()\n"
       "Print \"bye\", Name, Me\nEnd Sub\nEnd Class\nDim a As New T(\"a\")\nDim b As T = New T(\"b\")\na = Nil\n"
       "Print \"middle\"\nb = New T(\"c\")\nPrint \"end\"",
       "bye a T#1\nmiddle\nbye b T#2\nend\nbye c T#3\n"},
      {"Class Node\nDim Next_ As Node\nDim N As Integer\nSub Destructor()\nPrint \"node\", N\nEnd Sub\nEnd Class\n"
       "Dim head As New Node\nhead.N = 1\nhead.Next_ = New Node\nhead.Next_.N = 2\nhead = Nil",
       "node 1\nnode 2\n"},
      {"Class Job\nEnd Class\nDim o As Object = New Job\nDim j As Job = Job(o)\nPrint j Is o\nTry\n"
       "Dim m As ObjectMap = ObjectMap(o)\nCatch e As IllegalCastException\nPrint e.Message\nEnd Try",
       "True\nJob is not a ObjectMap\n"},
      {"Class Job\nDim N As Integer\nEnd Class\nDim m As New ObjectMap\nDim j As New Job\nj.N = 4\n"
       "m.Value(j) = j\nj = Nil\nDim r As ObjectMapReader = m.ListAll\nCall r.MoveNext\nDim k As Job = Job(r.Key)\nPrint k, k.N, m.Count",
       "Job#1 4 1\n"},
  });
}

TEST_F(LanguageTest, Arrays) {
  expectRuns(std::vector<Case>{
      {"Dim a(2) As Integer\na(0) = 5\na(2) = 7\nPrint UBound(a), a(0), a(1), a(2)", "2 5 0 7\n"},
      {"Dim a() As String\na.Append \"x\"\na.Append \"y\"\na.Insert 1, \"m\"\nPrint a(0) + a(1) + a(2), a.IndexOf(\"Y\")\n"
       "a.Remove 0\nPrint a.Pop, UBound(a)",
       "xmy 2\ny 0\n"},
      {"Dim a(1) As Integer\nDim b() As Integer = a\nb(0) = 9\nPrint a(0)", "9\n"},
      {"Sub Fill(x() As Integer)\nx.Append 1\nEnd Sub\nDim a() As Integer\nFill a\nFill a\nPrint UBound(a)", "1\n"},
      {"Dim a(3) As Integer\nRedim a(1)\nPrint UBound(a)\nRedim a(-1)\nPrint UBound(a)", "1\n-1\n"},
      {"Dim a() As Object\nFor i As Integer = 1 To 3\na.Append New Object\nNext\nDim t As Integer\n"
       "For Each o As Object In a\nIf o <> Nil Then t = t + 1\nNext\nPrint t, a(2)",
       "3 Object#3\n"},
      {"Dim a(1) As Integer\nTry\na(2) = 1\nCatch e As OutOfBoundsException\nPrint e.Message\nEnd Try",
       "index 2 is outside 0 to 1\n"},
      {"Function Make() As Integer()\nDim r(2) As Integer\nr(1) = 4\nReturn r\nEnd Function\nDim a() As Integer = Make\n"
       "Print a(1)",
       "4\n"},
  });
}

TEST_F(LanguageTest, Statements) {
  expectRuns(std::vector<Case>{
      {"For i As Integer = 1 To 6\nSelect Case i\nCase 1\nPrint \"one\"\nCase 2, 3\nPrint \"two or three\"\n"
       "Case 4 To 5\nPrint \"four to five\"\nCase Is > 5\nPrint \"big\"\nEnd Select\nNext",
       "one\ntwo or three\ntwo or three\nfour to five\nfour to five\nbig\n"},
      {"Select Case \"B\"\nCase \"a\"\nPrint 1\nCase \"b\"\nPrint 2\nCase Else\nPrint 3\nEnd Select", "2\n"},
      {"Dim i As Integer\nDo While i < 3\ni = i + 1\nLoop\nDo\ni = i + 10\nLoop Until i > 30\nDo Until i < 0\n"
       "i = -1\nLoop\nPrint i",
       "-1\n"},
      {"For i As Integer = 3 DownTo 1\nPrint i\nNext", "3\n2\n1\n"},
      {"For i As Integer = 1 To 5\nIf i Mod 2 = 0 Then Continue\nIf i = 5 Then Exit For\nPrint i\nNext", "1\n3\n"},
      {"Dim n As Integer\nDo\nn = n + 1\nIf n = 2 Then Continue Do\nIf n > 3 Then Exit Do\nPrint n\nLoop", "1\n3\n"},
      {"Const Max As Integer = 3\nDim a, b As Integer, s As String = \"s\"\na = Max : b = a + 1 : Print a, b, s", "3 4 s\n"},
      {"Print 1 + _\n  2", "3\n"},
      {"For i As Integer = 1 To 2\nFor j As Integer = 1 To 3\nIf j = 2 Then Exit For\nPrint i, j\nNext\nNext", "1 1\n2 1\n"},
  });
}

TEST_F(LanguageTest, Exceptions) {
  expectRuns(std::vector<Case>{
      {"Try\nRaise New RuntimeException\nCatch e\nPrint \"caught\", e\nFinally\nPrint \"finally\"\nEnd Try",
       "caught RuntimeException#1\nfinally\n"},
      {"Class Oops Inherits RuntimeException\nEnd Class\nTry\nDim o As New Oops\no.Message = \"m\"\nRaise o\n"
       "Catch e As NilObjectException\nPrint \"wrong\"\nCatch e As Oops\nPrint \"oops\", e.Message\nEnd Try",
       "oops m\n"},
      {"Dim m As ObjectMap\nTry\nPrint m.Count\nCatch e As NilObjectException\nPrint e.Message\nEnd Try",
       "Count on a Nil object\n"},
      {"Function F() As Integer\nTry\nReturn 1\nFinally\nPrint \"finally first\"\nEnd Try\nEnd Function\nPrint F()",
       "finally first\n1\n"},
      {"Sub Inner()\nTry\nRaise New OutOfBoundsException\nFinally\nPrint \"inner finally\"\nEnd Try\nEnd Sub\n"
       "Try\nInner\nCatch e As RuntimeException\nPrint \"outer\", e IsA OutOfBoundsException\nEnd Try",
       "inner finally\nouter True\n"},
  });
}

TEST_F(LanguageTest, ExpressionsAndFunctions) {
  expectRuns(std::vector<Case>{
      {"Print True Xor False, 6 Xor 3, &b101, &hFF, 1e3, 2 ^ 10, 1.0 / 0.0, -1.0 / 0.0", "True 5 5 255 1000 1024 INF -INF\n"},
      {"Dim i As Int64 = 2147483647\nPrint i + 1, 3000000000", "2147483648 3000000000\n"},
      {"Print Len(\"abc\"), Left(\"abcd\", 2), Right(\"abcd\", 3), Mid(\"abcdef\", 2, 3), Mid(\"abc\", 2)", "3 ab bcd bcd bc\n"},
      {"Print InStr(\"hello\", \"L\"), InStr(3, \"abcabc\", \"a\"), Replace(\"a-b-c\", \"-\", \"+\"), ReplaceAll(\"a-b-c\", \"-\", \"\")",
       "3 4 a+b-c abc\n"},
      {"Print \"[\" + Trim(\"  x \") + \"]\", Uppercase(\"aB\"), Lowercase(\"aB\"), Chr(65), Asc(\"a\")", "[x] AB ab A 97\n"},
      {"Print Val(\"12.5\") + 1, Str(3), CStr(True), Str(2.5)", "13.5 3 True 2.5\n"},
      {"Print Format(3.14159, \"0.00\"), Format(1234567, \"#,###\"), Format(7, \"#\"), Format(0.5, \"0.00\")", "3.14 1,234,567 7 0.50\n"},
      {"Print Abs(-3), Abs(-2.5), Min(3, 4), Max(3, 4.5), Floor(2.7), Ceil(2.1), Round(2.5), Sqrt(16)", "3 2.5 3 4.5 2 3 3 4\n"},
      {"Dim t As Double = Microseconds\nDim k As Integer = Ticks\nPrint t >= 0, k >= 0", "True True\n"},
  });
}

// Every error of a program is reported (in order, up to 20) and nothing runs, also for
// code that never runs.
TEST_F(LanguageTest, BadProgramsGetEveryErrorAndNothingRuns) {
  struct Bad {
    const char* program;
    const char* err;
  };
  const Bad cases[] = {
      {"Print \"start\"\nDim m As New ObjectMap\nIf False Then m.Frob", "p.rbs:3:17: error: ObjectMap has no method or property Frob\n"},
      {"Print \"start\"\nIf False Then\nPrint 1 + \"a\"\nEnd If", "p.rbs:3:9: error: + takes numbers, not Integer and String\n"},
      {"Dim o As Object = New ObjectMap\nPrint o.Count", "p.rbs:2:9: error: Object has no method or property Count\n"},
      {"Sub Never()\nDim x As Integer = \"s\"\nUndeclared = 1\nEnd Sub\nPrint 1",
       "p.rbs:2:20: error: type mismatch: x is Integer, not String\np.rbs:3:1: error: unknown variable Undeclared\n"},
      {"Function F() As Integer\nReturn \"x\"\nEnd Function", "p.rbs:2:8: error: type mismatch: the result of F is Integer, not String\n"},
      {"Sub S(a As Integer)\nEnd Sub\nS 1, 2\nS \"x\"",
       "p.rbs:3:1: error: S takes 1 argument, not 2\np.rbs:4:3: error: argument 1 of S(Integer) must be Integer, not String\n"},
      {"Class A\nEnd Class\nDim a As New A\na.Nope = 1\nPrint a.Missing()",
       "p.rbs:4:3: error: A has no method or property Nope\np.rbs:5:9: error: A has no method Missing\n"},
      {"Class ObjectMap\nEnd Class", "p.rbs:1:7: error: a class cannot be named ObjectMap: the plugin has a class of that name\n"},
      {"Class A Inherits B\nEnd Class", "p.rbs:1:18: error: unknown class B\n"},
      {"Raise New ObjectMap", "p.rbs:1:7: error: Raise takes a RuntimeException, not ObjectMap\n"},
      {"Try\nCatch e As ObjectMap\nEnd Try", "p.rbs:2:12: error: Catch takes a RuntimeException class, not ObjectMap\n"},
      {"Sub S()\nReturn 1\nEnd Sub", "p.rbs:2:8: error: a Sub returns no value\n"},
      {"Dim a(2) As Integer\na.Frob", "p.rbs:2:3: error: an array has no method Frob\n"},
      {"Dim i As Integer\nPrint i(1)", "p.rbs:2:7: error: i is a variable, not a function\n"},
      {"Print Me", "p.rbs:1:7: error: Me is only inside the methods of a class\n"},
      {"Module M\nEnd Module", "p.rbs:1:1: error: Module is not supported\np.rbs:2:1: error: expected a statement, found \"End\"\n"},
      {"Dim x As Integer\nx.Count = 1\nPrint x \\ \"a\"\nFor Each q As Integer In x\nNext",
       "p.rbs:2:3: error: Integer has no method or property Count\np.rbs:3:9: error: \\ takes numbers, not Integer and String\n"
       "p.rbs:4:26: error: For Each walks an array, not Integer\n"},
      {"Exit Sub", "p.rbs:1:1: error: Exit Sub is not inside a Sub\n"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  // At most 20 errors.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "Print nothing" + std::to_string(i) + "\n";
  Outcome o = run(many);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 20);
}

// An uncaught exception ends the program at the statement that raised it.
TEST_F(LanguageTest, AnUncaughtExceptionEndsTheProgramAtItsLine) {
  struct Bad {
    const char* program;
    const char* out;
    const char* err;
  };
  const Bad cases[] = {
      {"Print 1\nRaise New NilObjectException\nPrint 2", "1\n", "p.rbs:2:1: error: NilObjectException: \n"},
      {"Class Mine Inherits RuntimeException\nSub Constructor()\nMessage = \"mine\"\nEnd Sub\nEnd Class\n"
       "Sub Go()\nRaise New Mine\nEnd Sub\nGo",
       "", "p.rbs:7:1: error: Mine: mine\n"},
      {"Dim a() As Integer\nPrint a.Pop", "", "p.rbs:2:9: error: OutOfBoundsException: Pop of an empty array\n"},
      {"Class T\nSub Destructor()\nRaise New RuntimeException\nEnd Sub\nEnd Class\nDim t As New T\nt = Nil\nPrint \"after\"",
       "", "p.rbs:3:1: error: RuntimeException: \n"},
      // a Try around the release does not catch a destructor's exception; one inside it does
      {"Class T\nSub Destructor()\nRaise New RuntimeException\nEnd Sub\nEnd Class\nDim t As New T\n"
       "Try\nt = Nil\nPrint \"in\"\nCatch e As RuntimeException\nPrint \"caught\"\nEnd Try",
       "", "p.rbs:3:1: error: RuntimeException: \n"},
      // the program's end releasing a global: reported all the same
      {"Class T\nSub Destructor()\nRaise New OutOfBoundsException\nEnd Sub\nEnd Class\nDim t As New T\nPrint \"end\"",
       "end\n", "p.rbs:3:1: error: OutOfBoundsException: \n"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.program);
    Outcome o = run(c.program);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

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

// A destructor that re-enters the container releasing its object, in each family: it
// reads it, stores into it, removes from it, walks it and disposes of it.
TEST_F(LanguageTest, DestructorsReenterEachContainerFamily) {
  const char* classDecl =
      "Class Guest\nDim N As Integer\nSub Constructor(value As Integer)\nN = value\nEnd Sub\n"
      "Sub Destructor()\nLeaving N\nEnd Sub\nEnd Class\n";
  struct Family {
    const char* name;
    const char* program;
    const char* out;
  };
  const Family families[] = {
      {"SparseArray",
       "Dim c As New SparseArray\nSub Leaving(n As Integer)\nDim walked As Integer\nDim r As SparseReader = c.ListAll\n"
       "While r.MoveNext\nwalked = walked + 1\nWend\nPrint \"leaving\", n, c.Count, walked\n"
       "If n = 1 Then c.Value(2) = Nil\nIf n = 3 Then c.Value(9) = New Object\nIf n = 4 Then c.Dispose\nEnd Sub\n"
       "For i As Integer = 1 To 4\nc.Value(i) = New Guest(i)\nNext\nc.Value(1) = Nil\nc.Value(3) = Nil\n"
       "Print c.Count\nc.Value(4) = Nil\nPrint c.Count",
       "leaving 1 3 3\nleaving 2 2 2\nleaving 3 1 1\n2\nleaving 4 1 1\n0\n"},
      {"ObjectMap",
       "Dim c As New ObjectMap\nDim k1 As New Object\nDim k2 As New Object\nSub Leaving(n As Integer)\n"
       "Print \"leaving\", n, c.Count\nIf n = 1 Then c.Value(k2) = Nil\nIf n = 2 Then c.Value(k1) = New Object\nEnd Sub\n"
       "c.Value(k1) = New Guest(1)\nc.Value(k2) = New Guest(2)\nc.Value(k1) = Nil\nPrint c.Count\nc.Dispose\nPrint c.Count",
       "leaving 1 1\nleaving 2 0\n1\n0\n"},
      {"ObjectNumbers",
       "Dim c As New ObjectNumbers\nDim keep As Guest\nSub Leaving(n As Integer)\nPrint \"leaving\", n, c.Count\n"
       "c.Value(New Object) = 5\nEnd Sub\nDim g As New Guest(1)\nc.Value(g) = 1\ng = Nil\nPrint c.Count\nc.Dispose\nPrint c.Count",
       "1\nleaving 1 0\n0\n"},
      // members are walked in an order of their addresses: the destructors only add up
      {"SetOfObjects",
       "Dim c As New SetOfObjects\nDim total, counts As Integer\nSub Leaving(n As Integer)\ntotal = total + n\n"
       "counts = counts + c.Count\nc.HasKey(New Object) = True\nEnd Sub\nDim g As New Guest(1)\nc.HasKey(g) = True\n"
       "g = New Guest(2)\nc.HasKey(g) = True\ng = New Guest(4)\nc.HasKey(g) = True\ng = Nil\nPrint c.Count\nc.Dispose\n"
       "Print total, counts, c.Count\nc.Dispose",
       "3\n7 3 0\n"},
      {"NumberMap",
       "Dim c As New NumberMap(False, 0, 0, True)\nSub Leaving(n As Integer)\nPrint \"leaving\", n, c.Count\n"
       "c.ObjectValue(77) = New Object\nEnd Sub\nc.ObjectValue(1) = New Guest(1)\nc.ObjectValue(2) = New Guest(2)\nc.ObjectValue(1) = Nil\n"
       "Print c.Count\nc.Dispose\nPrint c.Count",
       // a disposed NumberMap still shows its count from before and ignores stores
       "leaving 1 1\n2\nleaving 2 2\n2\n"},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    Outcome o = run(std::string(classDecl) + f.program);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, f.out);
  }
}

// --check lists at most 20 leaked objects, each with the line that made it, then how many
// more there are.
TEST_F(LanguageTest, CheckListsTwentyLeaksByLineThenTheRest) {
  Outcome o = run("Print \"start\"\nFor i As Integer = 1 To 25\nDim m As New ObjectMap\nm.Value(m) = m\nNext");
  EXPECT_EQ(o.status, 1);
  std::string expected;
  for (int i = 1; i <= 20; ++i)
    expected += "p.rbs:3: check: ObjectMap#" + std::to_string(i) + " is still alive, with 2 references\n";
  expected += "p.rbs: check: and 5 more objects are still alive\n";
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
    for (size_t i = 0; i < lines.size(); i += 3) {
      for (int how = 0; how < 3; ++how) {
        std::string program;
        for (size_t k = 0; k < lines.size(); ++k) {
          if (k == i && how == 0) continue;
          std::string l = lines[k];
          if (k == i && how == 2) l = l.substr(0, l.size() / 2);
          program += l + "\n";
          if (k == i && how == 1) program += l + "\n";
        }
        SCOPED_TRACE(std::string(name) + " line " + std::to_string(i + 1) + " mutation " + std::to_string(how));
        Outcome o = run(program, 3000);
        EXPECT_TRUE(o.status == 0 || o.status == 1);
        if (o.status == 1) {
          EXPECT_NE(o.err, "");
        }
        // whatever a mutant left behind, the fixture must find nothing leaked: break cycles
        for (host::Obj x : host.liveObjectList()) host.lock(x);
        std::vector<host::Obj> left = host.liveObjectList();
        for (host::Obj x : left)
          if (host.findClass(host.classOf(x)) != nullptr) host.call(x, "Dispose");
        for (host::Obj x : left) host.release(x);
      }
    }
  }
}

}  // namespace
