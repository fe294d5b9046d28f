// The whole-program check the host language's compiler makes before anything runs, which
// is also where the program is compiled to its runnable form (compiled.h): every name,
// member, argument count and type, return type and conversion, in all code, executed or
// not, with members looked up on the declared type. Names, members and overloads are
// resolved here once; the compiled nodes only run.
//
// The check is made by parts, each a class of its own file with its state private, over
// one shared context (Checking, below). From the top down, each calling only those under
// it:
//   declarations.cpp  Declarations: the order of the check; classes, their properties and
//                     constants, the routines' signatures; then the bodies
//   statements.cpp    Statements: each statement and block, the loops they nest
//   operators.cpp     Operators: every expression's kind, literals, operators, IsA
//   calls.cpp         Calls: names and calls of the program's own (variables, routines,
//                     methods, New, Super, casts, arrays)
//   plugin_calls.cpp  PluginCalls: methods, properties and constructors of the plugin
//   builtins.cpp      Builtins: the built-in functions
//   checker.cpp       Checking: the fault list, scopes, the declared classes and routines,
//                     types and conversions
// An expression met inside a lower part (an argument, a default) is checked by going back
// up through Checking::expression, which the top points at Operators (ExpressionChecker).
// Every message of a fault the check reports is built by faults.h, which the runtime
// uses too; only what the host refuses on its own (host::overloadMessage) it words itself.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host.h"
#include "interpreter/class_layout.h"
#include "interpreter/compiled.h"
#include "interpreter/runtime.h"
#include "interpreter/syntax.h"
#include "interpreter/types.h"

namespace interpreter {

// Checks and compiles the program (declarations.cpp). Returns the errors found (at most
// maxErrors; *moreErrors, when given, counts those past them), in the order of the check;
// the compiled program is only usable when there are none.
std::vector<ProgramFault> checkProgram(const Program& program, host::Host& host, Runtime& runtime,
                                       TypeTable& types, CompiledProgram& compiled,
                                       size_t maxErrors = 20, size_t* moreErrors = nullptr);

// An expression checked: its node and type; `constant` when its value is known before
// the program runs (a literal, a Const, operators and pure functions over them).
struct Typed {
  NodePtr node;
  const DataType* type = nullptr;
  bool constant = false;
  std::string declaration;  // what a call reaches, for "... returns no value"
  bool call = false;        // a routine, method or built-in called: a statement may drop the value
};

struct Variable {
  enum class Where { Local, Global, ByRef, Constant } where = Where::Local;
  std::string name;
  const DataType* type = nullptr;
  size_t slot = 0;
  Cell value;  // a Constant's
};

// The slots a scope declared that its end releases, with their types.
using ScopeSlots = std::vector<std::pair<size_t, const DataType*>>;

// How the parts below the expressions reach back up to check one (an argument, an
// operand, a default): implemented by Operators.
class ExpressionChecker {
 public:
  virtual Typed expression(const Expr& e) = 0;        // a value is required
  virtual Typed expressionOrCall(const Expr& e) = 0;  // a Sub call (type nothing) is allowed
  // A value known before the program runs, as a constant expression.
  virtual Typed constant(Cell value, const DataType* type, Position at) = 0;

 protected:
  ~ExpressionChecker() = default;
};

// What every part of the check shares: the host, the runtime and the types; the fault
// list; the scopes of variables; the routine and class being checked; the declared
// classes and routines; conversions.
class Checking {
 public:
  Checking(host::Host& host, Runtime& runtime, TypeTable& types, CompiledProgram& out,
           size_t maxErrors);
  Checking(const Checking&) = delete;
  Checking& operator=(const Checking&) = delete;

  host::Host& host;
  Runtime& runtime;
  TypeTable& types;
  CompiledProgram& out;

  // ---- the fault list
  // Runs f; a fault it throws is recorded and the check goes on after f. Past the limit a
  // fault is only counted, so that the program's author hears how many more there are.
  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (const ProgramFault& fault) {
      if (errors_.size() < maxErrors_) errors_.push_back(fault);
      else ++moreErrors_;
    }
  }
  std::vector<ProgramFault> takeErrors() { return std::move(errors_); }
  size_t moreErrors() const { return moreErrors_; }

  // ---- expressions, checked by the part installed here
  void install(ExpressionChecker& expressions) { expressions_ = &expressions; }
  Typed expression(const Expr& e) { return expressions_->expression(e); }
  Typed expressionOrCall(const Expr& e) { return expressions_->expressionOrCall(e); }
  Typed constant(Cell value, const DataType* type, Position at) {
    return expressions_->constant(std::move(value), type, at);
  }
  Cell constantValue(Typed& v);  // runs a constant expression

  // ---- the routine and class being checked
  RoutineDef* routine() const { return routine_; }  // null at the top level
  const ClassDef* currentClass() const { return currentClass_; }
  void setClass(const ClassDef* cls) { currentClass_ = cls; }
  // Opens the scope of a routine's parameters; endRoutine closes it.
  void beginRoutine(RoutineDef& def);
  void endRoutine();
  // From here on, the scopes opened are a routine's: those open now are the globals'.
  void beginRoutines() { routineScopeBase_ = scopes_.size(); }

  // Whether the statement being checked may make objects (New, a call): only those set
  // the birth mark of the objects they make.
  void notesObjectsMade() { makesObjects_ = true; }
  bool exchangeObjectsMade(bool v) {
    std::swap(v, makesObjects_);
    return v;
  }

  // ---- scopes
  Variable* find(const std::string& name);
  Variable* findLocal(const std::string& name);  // the current routine's (at the top level: all)
  Variable* findOuter(const std::string& name);  // beyond the current routine's scopes
  Variable& declare(const std::string& name, const DataType* type, Position at);
  size_t hiddenSlot(const DataType* type);  // a slot of the routine's for the checker's own use
  void openScope();
  ScopeSlots closeScope();  // returns the slots a block must release at its end
  // A block's statements, run in a scope that releases `slots` however it ends.
  std::vector<ActionPtr> scopedBlock(std::vector<ActionPtr> actions, ScopeSlots slots, Position at);
  // Gives the compiled program the types and names of the globals, at the end of the check.
  void recordGlobals();

  // ---- the declared classes and routines
  void addClass(ClassDef* cls);      // by its name, ignoring case
  void addRoutine(RoutineDef* r);    // a top-level routine
  ClassDef* declaredClass(const std::string& name) const;  // null when none has that name
  const DataType* classType(const std::string& name) const;  // a program's or plugin's class, an interface; null when none
  std::vector<RoutineDef*> routinesNamed(const std::string& name) const;
  // The methods of a class (its own and inherited) of that name.
  std::vector<RoutineDef*> methodsNamed(const ClassDef* cls, const std::string& name) const;
  const FieldDef* fieldNamed(const ClassDef* cls, const std::string& name, size_t* index) const;
  const ConstDef* classConstant(const ClassDef* cls, const std::string& name) const;
  ClassIndex classIndex;  // what the classes declare, by name (class_layout.h)

  // ---- what a name nothing declares may have meant (suggestions.h)
  std::vector<std::string> valueNames() const;    // variables, constants, properties in reach
  std::vector<std::string> routineNames() const;  // Subs, Functions, methods of Me, built-ins
  std::vector<std::string> typeNames() const;     // scalars, Object, the classes
  // The members of a class of the program: properties, constants, methods, its bases' too.
  static std::vector<std::string> memberNames(const ClassDef* cls);

  // ---- types and conversions
  const DataType* resolveType(const TypeName& t);  // ProgramFault for an unknown name
  // The value converted to `to`; a type mismatch names `what`.
  NodePtr convertTo(Typed v, const DataType* to, Position at, const std::string& what);
  // The same for a value stored into a place (a variable, property, element or constant
  // named `place`): a mismatch is "cannot assign String to n (Integer)".
  NodePtr assignedTo(Typed v, const DataType* to, Position at, const std::string& place);

 private:
  struct Scope {
    std::unordered_map<std::string, Variable> names;  // by folded name
    ScopeSlots slots;                                 // declared here, to release
  };

  size_t maxErrors_;
  std::vector<ProgramFault> errors_;
  size_t moreErrors_ = 0;
  ExpressionChecker* expressions_ = nullptr;
  RoutineDef* routine_ = nullptr;
  const ClassDef* currentClass_ = nullptr;
  bool makesObjects_ = false;
  std::vector<Scope> scopes_;
  size_t routineScopeBase_ = 0;  // scopes_ below this are the globals'
  std::unordered_map<std::string, ClassDef*> classes_;  // by folded name
  std::unordered_map<std::string, std::vector<RoutineDef*>> routines_;  // top-level, by folded name
};

}  // namespace interpreter
