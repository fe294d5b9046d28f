// The built-in functions of the language, checked by the types of their arguments and
// compiled to a node that computes them (builtins.cpp). Calls reaches them, after the
// program's own routines: a routine of the program may take a built-in's name.
#pragma once

#include <string>
#include <vector>

#include "interpreter/checker.h"

namespace interpreter {

// The names of the built-in functions, as written in their table.
std::vector<std::string> builtinNames();

class Builtins {
 public:
  explicit Builtins(Checking& c) : c_(c) {}
  // The call of the built-in that e names; *found is false, and nothing is checked, when
  // no built-in has that name.
  Typed builtin(const Expr& e, bool* found);

 private:
  Checking& c_;
};

}  // namespace interpreter
