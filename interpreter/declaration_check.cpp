// See declaration_check.h. Scopes follow the evaluator's exactly: the program, each
// branch, each loop body, and around a For that declares its variable, a scope of its own.
#include "interpreter/declaration_check.h"

#include <string>
#include <vector>

namespace interpreter {
namespace {

// Walks the statements in text order and keeps the declared names as a stack of scopes, innermost
// last. Nothing is evaluated: a branch that would not run is walked like the others, and the first
// fault ends the walk by exception.
class Checker {
 public:
  explicit Checker(const host::Host& host) : host_(host) {}

  void program(const Program& p) {
    scopes_.emplace_back();
    statements_(p.body);
  }

 private:
  // Searches all open scopes, so an inner block cannot declare again a name that an enclosing
  // block holds. Once a block is closed, its names are free again for the next one.
  bool declared_(const std::string& name) const {
    for (const auto& scope : scopes_)
      for (const std::string& n : scope)
        if (host::sameName(n, name)) return true;
    return false;
  }

  bool isClass_(const std::string& name) const {
    for (const host::ClassInfo& c : host_.classes())
      if (host::sameName(c.name, name)) return true;
    return false;
  }

  // Returns whether the name is a class (or Object), as New needs.
  bool type_(const TypeName& t) const {
    // The scalar names are tested before the classes, so a class registered under one of them
    // would still be taken for the scalar.
    for (const char* scalar : {"Integer", "UInt32", "Boolean", "String", "Double"})
      if (host::sameName(t.name, scalar)) return false;
    if (host::sameName(t.name, "Object")) return true;
    if (!isClass_(t.name)) throw ProgramFault(t.position, "unknown class " + t.name);
    return true;
  }

  void block_(const Block& body) {
    scopes_.emplace_back();
    statements_(body);
    scopes_.pop_back();
  }

  void statements_(const Block& body) {
    for (const auto& s : body) statement_(*s);
  }

  void statement_(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::Dim: {
        bool isClass = type_(s.type);
        if (s.isNew && !isClass)
          throw ProgramFault(s.type.position, "New needs a class, not " + s.type.name);
        // Arguments and initial value are checked before the names are added, so an initial value
        // cannot use the variable it initializes.
        for (const auto& a : s.newArgs) expression_(*a);
        if (s.value) expression_(*s.value);
        // Each name is added before the next is tested, so Dim a, a faults at the second a.
        for (size_t i = 0; i < s.names.size(); ++i) {
          if (declared_(s.names[i]))
            throw ProgramFault(s.namePositions[i], s.names[i] + " is already declared");
          scopes_.back().push_back(s.names[i]);
        }
        return;
      }
      case StmtKind::Assign:
        // The value is checked before the target, the order in which the evaluator's assign_()
        // takes a plain variable.
        expression_(*s.value);
        if (s.target->kind == ExprKind::Name && !declared_(s.target->text))
          throw ProgramFault(s.target->position, "unknown variable " + s.target->text);
        if (s.target->kind == ExprKind::Member) expression_(*s.target);
        return;
      case StmtKind::Call:
        expression_(*s.target);
        return;
      case StmtKind::Print:
        for (const auto& e : s.items) expression_(*e);
        return;
      case StmtKind::If:
        for (const Branch& b : s.branches) {
          if (b.condition) expression_(*b.condition);
          block_(b.body);
        }
        return;
      case StmtKind::For: {
        // This scope holds the loop variable alone; the body gets its own from block_(). The
        // variable is added before the bounds are checked, so they may name it, just as the
        // evaluator creates it before evaluating them.
        scopes_.emplace_back();
        if (s.declares) {
          type_(s.type);
          if (declared_(s.variable))
            throw ProgramFault(s.position, s.variable + " is already declared");
          scopes_.back().push_back(s.variable);
        } else if (!declared_(s.variable)) {
          throw ProgramFault(s.position, "unknown variable " + s.variable);
        }
        expression_(*s.from);
        expression_(*s.to);
        if (s.step) expression_(*s.step);
        block_(s.body);
        scopes_.pop_back();
        return;
      }
      case StmtKind::While:
        expression_(*s.condition);
        block_(s.body);
        return;
      case StmtKind::Exit:
        return;
    }
  }

  void expression_(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Name:
        if (!declared_(e.text)) throw ProgramFault(e.position, "unknown variable " + e.text);
        return;
      case ExprKind::New:
        if (!host::sameName(e.text, "Object") && !isClass_(e.text))
          throw ProgramFault(e.position, "unknown class " + e.text);
        break;
      case ExprKind::Function:
        // A call without a target is either Str or a cast, to Object or to a class. A variable's
        // name gets a message of its own.
        if (!host::sameName(e.text, "Str") && !host::sameName(e.text, "Object") &&
            !isClass_(e.text)) {
          if (declared_(e.text))
            throw ProgramFault(e.position, e.text + " is a variable, not a function");
          throw ProgramFault(e.position, "unknown function " + e.text);
        }
        break;
      case ExprKind::Member:
        expression_(*e.target);
        break;
      default:
        break;
    }
    // The operands of unary and binary operators are held in args too, so this loop also descends
    // into them.
    for (const auto& a : e.args) expression_(*a);
  }

  const host::Host& host_;
  std::vector<std::vector<std::string>> scopes_;
};

}  // namespace

void checkDeclarations(const Program& program, const host::Host& host) {
  Checker(host).program(program);
}

}  // namespace interpreter
