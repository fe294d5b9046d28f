// The checking of calls into the plugin (plugin_calls.cpp): a method, property or
// constructor of a plugin class, resolved once by the declared types of its arguments.
// Calls reaches it for a member or New of a plugin class, Statements for an assignment to
// one of its properties.
#pragma once

#include <vector>

#include "interpreter/checker.h"

namespace interpreter {

// ClassName(call), call a crossing into the plugin that returns an object: the crossing
// takes the cast over, checking its result with the lookup that meets it, and answers
// true; false for any other node, which the Cast node then checks.
bool castsItsResult(Node& call, const DataType* to, Position at);

class PluginCalls {
 public:
  explicit PluginCalls(Checking& c) : c_(c) {}
  // self.name or self.name(args), self of a plugin class.
  Typed pluginMember(Typed self, const Expr& e);
  // self.name(args), self of an interface: a method of the interface, dispatched to the
  // record of the object's class.
  Typed interfaceMember(Typed self, const Expr& e);
  // target = value, target a member of self, of a plugin class.
  ActionPtr pluginAssignment(Typed self, const Expr& target, const Expr& value, Position at);
  // New of a plugin class.
  Typed pluginNew(const DataType* type, const std::vector<ExprPtr>& args, Position at);

 private:
  Checking& c_;
};

}  // namespace interpreter
