// The checking of names and calls of the program's own (calls.cpp): variables, constants
// and properties, the Subs and Functions and the methods of the program's classes (their
// overloads chosen once), New, Super, casts, Me, and arrays with their methods. A call of
// the plugin's goes on to PluginCalls, a built-in's to Builtins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interpreter/builtins.h"
#include "interpreter/checker.h"
#include "interpreter/plugin_calls.h"

namespace interpreter {

class Calls {
 public:
  Calls(Checking& c, PluginCalls& plugin, Builtins& builtins) : c_(c), plugin_(plugin), builtins_(builtins) {}
  Typed call(const Expr& e);    // Name or Call: variables, routines, builtins, casts; Me
  Typed member(const Expr& e);  // target.name(args)
  Typed newObject(const std::string& className, const std::vector<ExprPtr>& args, Position at);
  Typed superCall(const Expr& e);
  // A variable, constant or property by name as a node; false when none has that name.
  bool variable(const std::string& name, Position at, Typed* out);
  // The place an assignment writes: a variable, an array element, a property.
  std::unique_ptr<Place> place(const Expr& e, const DataType** type);

 private:
  std::unique_ptr<Place> variablePlace_(const std::string& name, Position at, const DataType** type);
  // The overload of a program routine that arguments of these types reach; null with a
  // fault when none does.
  RoutineDef* chooseRoutine_(const std::vector<RoutineDef*>& candidates, const std::string& shown,
                             const std::vector<Typed>& args, const std::vector<ExprPtr>& argExprs, Position at);
  // The compiled call of a routine with checked arguments; `self` for a method (null:
  // Me), `virtualCall` to reach the override of the object's class.
  Typed callRoutine_(RoutineDef* r, NodePtr self, const std::vector<ExprPtr>& argExprs,
                     std::vector<Typed> args, bool virtualCall, Position at);

  Checking& c_;
  PluginCalls& plugin_;
  Builtins& builtins_;
};

}  // namespace interpreter
