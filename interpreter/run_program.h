// Running one program, from its text to its exit status: parse, check the whole program
// (checker.h; every error up to 20 is reported and nothing runs), run the compiled form
// against the plugin in a started substitute host, release everything at the end, and
// with `check` report what the program left behind. plugin-host's run subcommand is this
// and its command line; the tests call it directly.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "host/host.h"

namespace interpreter {

struct RunOptions {
  // At the end, report the objects still alive (leaks; at most 20, each with the line
  // where it was made, then how many more), and every object the plugin destroyed while
  // the program held it; either makes the run fail.
  bool check = false;
  // Whether the program runs on a thread of its own with a large stack (calls nest 10,000
  // deep before a StackOverflowException) or on the caller's (1,000 deep): the plugin's
  // thread-local memory is made on the first thread that uses it, which matters to a
  // caller that refuses the plugin memory.
  bool ownThread = true;
  // More loop passes than this (0: no bound) end the program with a fault: for a caller
  // that runs programs nobody wrote, such as mutants of the examples.
  uint64_t maxLoopPasses = 0;
  // A loop pass begun this many seconds after the program started running (0: no bound)
  // ends it with a fault: for a program that may loop for ever.
  double maxSeconds = 0;
  // Called on the program's thread (run_program.cpp) just before the program runs.
  std::function<void()> beforeRunning;
};

// Prints the program's output to out, and to err its errors, as
// "FILE:LINE:COLUMN: error: MESSAGE" (every error the check found, or the one fault or
// uncaught exception that stopped the run), or the check's findings
// ("FILE[:LINE]: check: ..."). Returns 0 when the program ran to its end (and the check
// found nothing), else 1. The host must be started; its failure handler is the runtime's
// afterwards.
int runProgram(host::Host& host, const std::string& source, const std::string& fileName,
               const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace interpreter
