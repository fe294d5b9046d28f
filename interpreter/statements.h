// The checking of statements and blocks (statements.cpp), which compiles each to its
// runnable node. Expressions go to Operators, places and New to Calls, an assignment to a
// plugin's property to PluginCalls. The loops being checked are its own state: Exit and
// Continue find theirs there (where they may stand, the parser has seen to).
#pragma once

#include <string>
#include <vector>

#include "interpreter/calls.h"
#include "interpreter/checker.h"
#include "interpreter/operators.h"
#include "interpreter/plugin_calls.h"

namespace interpreter {

class Statements {
 public:
  Statements(Checking& c, Operators& operators, Calls& calls, PluginCalls& plugin)
      : c_(c), operators_(operators), calls_(calls), plugin_(plugin) {}
  ActionPtr statement(const Stmt& s);
  std::vector<ActionPtr> block(const Block& body);  // in a scope of its own
  void beginRoutine();  // no loop is open at a routine's start

 private:
  ActionPtr statement_(const Stmt& s);
  ActionPtr assignment_(const Stmt& s);
  bool readsProperty_(const Expr& target);
  void declareAfterFault_(const Stmt& s, size_t i, const DataType* type);
  NodePtr condition_(const Expr& e, const char* what);
  template <class Loop>
  void loopBody_(Loop& loop, const char* kind, const Block& body);

  Checking& c_;
  Operators& operators_;
  Calls& calls_;
  PluginCalls& plugin_;
  std::vector<std::string> loops_;  // "For", "While", "Do", innermost last; numbered by place
};

}  // namespace interpreter
