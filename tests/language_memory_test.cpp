// What a program's own values cost the process once it has ended: its Strings and arrays
// live in the interpreter's memory, not the host's, so the fixture's count of host strings
// never sees them. Here the process's heap in use is compared before and after a run.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "interpreter/run_program.h"
#include "tests/support/plugin_test.h"

namespace {

// Bytes in use, in the arenas and in blocks of their own (the large ones).
size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

class LanguageMemoryTest : public PluginTest {
 protected:
  // The program's run, on this thread (whose heap the figures cover as they stand).
  void run(const std::string& program, const std::string& expected) {
    std::ostringstream out, err;
    interpreter::RunOptions options;
    options.ownThread = false;
    int status = -1;
    collectFaults([&] { status = interpreter::runProgram(host, program, "p.rbs", options, out, err); });
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), expected);
  }
};

// 20,000 passes each make two Strings and drop the two of the pass before. A String kept
// after its last share went costs a block or more each: over 600 KB in all.
TEST_F(LanguageMemoryTest, StringsAreFreedWithTheirLastShare) {
  {
    // Builds whose allocator keeps figures of its own (the sanitizers') give none here.
    size_t before = heapInUse();
    void* volatile block = std::malloc(1 << 20);  // volatile: a block nobody reads is elided
    bool counted = heapInUse() >= before + (1 << 20);
    std::free(block);
    if (!counted) GTEST_SKIP() << "no figures of the heap in use in this build";
  }
  const std::string program =
      "Dim s As String\nDim a() As String\nFor i As Integer = 1 To 20000\ns = \"n\" + Str(i)\n"
      "a.Append s\nIf a.Count > 2 Then a.Remove 0\nNext\nPrint s, a(0), Len(s)\n";
  const std::string expected = "n20000 n19999 6\n";
  run(program, expected);  // whatever a first run leaves behind for good
  size_t before = heapInUse();
  run(program, expected);
  size_t after = heapInUse();
  EXPECT_LT(after, before + 256 * 1024) << (after - before) << " bytes more in use after the run";
}

}  // namespace
