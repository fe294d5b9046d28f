// Where a program went wrong, and the one message that says so. Every fault the
// interpreter finds (a syntax error, an unknown name, a call the plugin's classes do not
// offer, a Nil object, an exception raised through the host) becomes a ProgramFault at
// the line and column of the construct at fault; run_program.cpp prints it as
// FILE:LINE:COLUMN: error: MESSAGE.
#pragma once

#include <stdexcept>
#include <string>

namespace interpreter {

// 1-based, counted in bytes of the source; a tab is one column.
struct Position {
  int line = 1;
  int column = 1;
};

struct ProgramFault : std::runtime_error {
  ProgramFault(Position where, const std::string& message)
      : std::runtime_error(message), position(where) {}
  Position position;
};

}  // namespace interpreter
