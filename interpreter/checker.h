// The whole-program check the host language's compiler makes before anything runs, which
// is also where the program is compiled to its runnable form (compiled.h): every name,
// member, argument count and type, return type and conversion, in all code, executed or
// not, with members looked up on the declared type. Names, members and overloads are
// resolved here once; the compiled nodes only run.
//
// The work is shared by files by idea: checker.cpp (declarations, scopes, types and
// conversions), statements.cpp, operators.cpp, calls.cpp (the program's own routines,
// classes and arrays), plugin_calls.cpp (calls into the plugin and their messages) and
// builtins.cpp. Every fault message is built by faults.h, which the runtime uses too.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "interpreter/class_layout.h"
#include "interpreter/compiled.h"
#include "interpreter/runtime.h"
#include "interpreter/syntax.h"
#include "interpreter/types.h"

namespace interpreter {

// Checks and compiles the program. Returns the errors found (at most maxErrors), in the
// order of the text; the compiled program is only usable when there are none.
std::vector<ProgramFault> checkProgram(const Program& program, host::Host& host, Runtime& runtime,
                                       TypeTable& types, CompiledProgram& compiled,
                                       size_t maxErrors = 20);

// An expression checked: its node and type; `constant` when its value is known before
// the program runs (a literal, a Const, operators and pure functions over them).
struct Typed {
  NodePtr node;
  const DataType* type = nullptr;
  bool constant = false;
  std::string declaration;  // what a call reaches, for "... returns no value"
};

struct Variable {
  enum class Where { Local, Global, ByRef, Field, Constant } where = Where::Local;
  std::string name;
  const DataType* type = nullptr;
  size_t slot = 0;
  Cell value;  // a Constant's
};

// Thrown when the error limit is reached: the check stops.
struct TooManyErrors {};

class Checker {
 public:
  Checker(host::Host& host, Runtime& runtime, TypeTable& types, CompiledProgram& out,
          size_t maxErrors);
  void program(const Program& p);
  std::vector<ProgramFault> errors;

  // ---- shared by the files of the checker
  host::Host& host;
  Runtime& runtime;
  TypeTable& types;

  const DataType* resolveType(const TypeName& t);  // ProgramFault for an unknown name
  const DataType* classType(const std::string& name) const;  // null when no class has it
  Typed expression(const Expr& e);          // a value is required
  Typed expressionOrCall(const Expr& e);    // a Sub call (type nothing) is allowed
  // The value converted to `to`; a type mismatch names `what`.
  NodePtr convertTo(Typed v, const DataType* to, Position at, const std::string& what);
  NodePtr condition(const Expr& e, const char* what);
  std::vector<ActionPtr> block(const Block& body);  // in a scope of its own
  ActionPtr statement(const Stmt& s);
  ActionPtr statement_(const Stmt& s);
  Typed call(const Expr& e);                // Name or Call: variables, routines, builtins, casts
  Typed member(const Expr& e);              // target.name(args)
  Typed newObject(const std::string& className, const std::vector<ExprPtr>& args, Position at);
  Typed superCall(const Expr& e);
  Typed unary(const Expr& e);
  Typed binary(const Expr& e);
  Typed compare(Op op, Typed a, Typed b, Position at);
  Typed binaryBoolean(Op op, Typed a, Typed b, Position at);  // And, Or, Xor of Booleans
  Typed constant(Cell value, const DataType* type, Position at);
  Typed builtin(const Expr& e, bool* found);
  Typed pluginMember(Typed self, const Expr& e);
  Typed pluginNew(const DataType* type, const std::vector<ExprPtr>& args, Position at);
  ActionPtr assignment(const Stmt& s);
  ActionPtr pluginAssignment(Typed self, const Expr& target, const Expr& value, Position at);
  // The place an assignment writes: a variable, an array element, a property.
  std::unique_ptr<Place> place(const Expr& e, const DataType** type);
  Cell constantValue(Typed& v);             // runs a constant expression

  // ---- scopes
  Variable* find(const std::string& name);
  Variable* findLocal(const std::string& name);  // the current routine's (at the top level: all)
  Variable* findOuter(const std::string& name);  // beyond the current routine's scopes
  // A variable, constant or property by name as a node; false when none has that name.
  bool variable(const std::string& name, Position at, Typed* out);
  std::unique_ptr<Place> variablePlace(const std::string& name, Position at, const DataType** type);
  Variable& declare(const std::string& name, const DataType* type, Position at);
  void openScope();
  // Closes a scope; returns the slots a block must release at its end.
  std::vector<std::pair<size_t, const DataType*>> closeScope();
  size_t hiddenSlot(const DataType* type);  // a slot of the routine's for the checker's own use

  // ---- the routine and class being checked
  RoutineDef* routine = nullptr;      // null at the top level
  const ClassDef* currentClass = nullptr;
  std::vector<int> loops;             // loop numbers, innermost last
  std::vector<std::string> loopKinds; // "For", "While", "Do"
  int nextLoop = 0;
  // Whether the statement being checked may make objects (New, a call): only those set the
  // birth mark of the objects they make.
  bool makesObjects = false;

  std::vector<RoutineDef*> routinesNamed(const std::string& name) const;
  // The methods of a class (its own and inherited) of that name.
  std::vector<RoutineDef*> methodsNamed(const ClassDef* cls, const std::string& name) const;
  const FieldDef* fieldNamed(const ClassDef* cls, const std::string& name, size_t* index) const;
  const ConstDef* classConstant(const ClassDef* cls, const std::string& name) const;
  // The overload of a program routine that arguments of these types reach; null with a
  // fault when none does.
  RoutineDef* chooseRoutine(const std::vector<RoutineDef*>& candidates, const std::string& shown,
                            const std::vector<Typed>& args, Position at);
  // The compiled call of a routine with checked arguments; `self` for a method (null:
  // Me), `virtualCall` to reach the override of the object's class.
  Typed callRoutine(RoutineDef* r, NodePtr self, const std::vector<ExprPtr>& argExprs,
                    std::vector<Typed> args, bool virtualCall, Position at);

 private:
  void declareClasses_(const Program& p);
  void declareMembers_(const ClassDecl& decl, ClassDef& cls);
  RoutineDef* declareRoutine_(const Routine& r, ClassDef* owner);
  void compileRoutine_(const Routine& r, RoutineDef& def);
  void builtinClasses_();
  template <class F> void guarded_(F&& f);

  CompiledProgram& out_;
  size_t maxErrors_;
  struct Scope {
    std::unordered_map<std::string, Variable> names;  // by folded name
    std::vector<std::pair<size_t, const DataType*>> slots;  // declared here, to release
  };
  std::vector<Scope> scopes_;
  size_t routineScopeBase_ = 0;   // scopes_ below this are the globals'
  std::unordered_map<std::string, ClassDef*> classes_;  // by folded name
  std::vector<const ClassDecl*> classOrder_;  // bases before the classes inheriting them
  std::unordered_map<std::string, std::vector<RoutineDef*>> routines_;  // top-level, by folded name
  ClassIndex classIndex_;  // what the classes declare, by name
};

}  // namespace interpreter
