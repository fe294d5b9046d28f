// Running one program, from its text to its exit status: parse, check its declarations
// (declaration_check.h), evaluate against the plugin in a started substitute host,
// release everything at the end, and with `check` report what the program left behind.
// plugin-host's run subcommand is this and its command line; the tests call it directly.
#pragma once

#include <ostream>
#include <string>

#include "host/host.h"

namespace interpreter {

struct RunOptions {
  // At the end, report every object still alive (a leak), by label, and every object the
  // plugin destroyed while the program held it; either makes the run fail.
  bool check = false;
};

// Prints the program's output to out and the one fault that stopped it, as
// "FILE:LINE:COLUMN: error: MESSAGE", or the check's findings ("FILE: check: ..."), to
// err. Returns 0 when the program ran to its end (and the check found nothing), else 1.
// The host must be started; its failure handler is the evaluator's afterwards.
int runProgram(host::Host& host, const std::string& source, const std::string& fileName,
               const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace interpreter
