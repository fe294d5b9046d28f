// Runs a parsed program against the plugin loaded in a substitute host, as the host
// language's runtime would: variables in nested scopes, each holding one reference on its
// object; objects made with New (their class's Constructor method called with the
// arguments given, the declared defaults for the rest); methods and properties reached by
// the declarations in the class records, the overload chosen by the kinds of the
// arguments (host::chooseOverload). Every object a program meets gets a stable label,
// its class and its number among the objects of that class in the order the program met
// them (ObjectMap#3), which Print shows in place of an address.
//
// The host reports the plugin's faults through its failure handler, which the evaluator
// installs: they, and an exception the plugin raises through the host, end the program
// with a ProgramFault at the statement or call in which they happened.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "interpreter/syntax.h"
#include "interpreter/values.h"

namespace interpreter {

class Evaluator {
 public:
  // The host must be started. Installs the failure handler on it; the destructor leaves
  // one behind that prints a fault to standard error and returns.
  Evaluator(host::Host& host, std::ostream& out);
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // Runs the program's statements; throws ProgramFault at the first fault.
  void run(const Program& program);

  // Releases every variable, innermost scope first, as the end of the program does.
  // Returns a line for each variable whose object the plugin destroyed while the program
  // still held it, and for each fault the host reported while releasing.
  std::vector<std::string> releaseAll();

  // The label of an object: ObjectMap#3.
  std::string label(host::Obj o);

  // The host's message with every "Class #serial at 0x..." replaced by that object's label.
  std::string relabelled(const std::string& hostMessage);

 private:
  struct Variable {
    std::string name;
    Type type;
    Value value;
  };
  using Scope = std::vector<Variable>;
  enum class Flow { Normal, ExitFor, ExitWhile, ExitLoop };
  class ScopeGuard;

  // ---- statements
  Flow block_(const Block& body);
  Flow statement_(const Stmt& s);
  void dim_(const Stmt& s);
  void assign_(const Stmt& s);
  void print_(const Stmt& s);
  Flow if_(const Stmt& s);
  Flow for_(const Stmt& s);
  Flow while_(const Stmt& s);

  // ---- expressions
  Value value_(const Expr& e);                 // a value is required
  std::optional<Value> evaluate_(const Expr& e);  // a call may return none
  Value name_(const Expr& e);
  Value function_(const Expr& e);
  std::optional<Value> member_(const Expr& e);
  Value new_(const std::string& className, const std::vector<ExprPtr>& args, Position at);
  Value unary_(const Expr& e);
  Value binary_(const Expr& e);
  Value arithmetic_(Op op, const Value& a, const Value& b, Position at);
  Value compare_(Op op, const Value& a, const Value& b, Position at);
  bool condition_(const Expr& e, const char* what);

  // ---- the plugin's classes
  const host::ClassInfo* classOf_(host::Obj o) const;
  const host::ClassInfo* classNamed_(const std::string& name) const;
  Type resolveType_(const TypeName& t) const;
  Value converted_(Value v, const Type& to, Position at, const std::string& what);
  const host::MethodInfo& choose_(const host::ClassInfo& cls, const std::string& name,
                                  const std::vector<Value>& args, host::CallForm form,
                                  const Value* assigned, Position at);
  std::vector<host::Value> hostArguments_(const host::ClassInfo& cls, const host::MethodInfo& m,
                                          const std::vector<Value>& args, Position at);
  host::Value hostValue_(const Value& v, host::Type type);
  void checkClass_(const Value& v, const std::string& typeName, const std::string& what,
                   Position at);
  std::optional<Value> fromHost_(host::Value v, host::Type type);
  std::optional<Value> call_(host::Obj self, const host::ClassInfo& cls,
                             const host::MethodInfo& m, const std::vector<Value>& args,
                             Position at);
  std::string kindName_(const Value& v) const;
  std::string printed_(const Value& v);

  // ---- faults
  void checkHost_(Position at, const std::string& during);
  Variable* find_(const std::string& name);

  host::Host& host_;
  std::ostream& out_;
  std::vector<Scope> scopes_;
  std::vector<std::string> faults_;  // reported by the host, not yet turned into a fault
  size_t exceptionsSeen_ = 0;
  std::string noValue_;  // the declaration of the last call that returned no value
  std::unordered_map<host::Obj, std::string> labels_;
  std::map<std::string, int> labelCounts_;
};

}  // namespace interpreter
