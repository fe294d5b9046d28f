// The syntax tree of a program, as the parser builds it and the checker reads it (the
// checker compiles it to the runnable form of compiled.h; nothing runs the tree itself).
// Plain structs owning their children; every node keeps the position at which its
// construct starts (for a binary operator, the operator's), which is where a fault in it
// is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/program_fault.h"

namespace interpreter {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  Integer,   // number: an integer literal
  Real,      // real: a decimal literal
  String,    // text
  Boolean,   // truth
  Nil,
  Name,      // name: a variable, a constant, a Function or Sub called without arguments
  Call,      // name(args): a Function, a built-in, a cast or an array element
  Member,    // target.name, target.name(args): a property, a method, an array's method
  New,       // New name, New name(args)
  Me,        // Me or Self
  Super,     // Super.name(args): the base class's method (text = name)
  IsA,       // args[0] IsA text
  Unary,     // op operand (args[0])
  Binary,    // args[0] op args[1]
};

enum class Op {
  Negate, Not,                                       // unary
  Add, Subtract, Multiply, Divide, IntegerDivide, Modulo, Power, Concatenate,
  Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, Is,
  And, Or, Xor,
};

struct Expr {
  ExprKind kind;
  Position position;
  uint64_t number = 0;
  double real = 0;
  std::string text;            // String's text; the name of Name, Call, Member, New, Super, IsA
  bool truth = false;
  bool parentheses = false;    // Member, New and Super: written with an argument list
  Op op = Op::Add;
  ExprPtr target;              // Member
  std::vector<ExprPtr> args;   // arguments, or the operands of Unary and Binary
  int depth = 1;               // of the tree below and including this node (parser.cpp bounds it)
};

// A type as written: "Integer", "Int64", "UInt32", "Boolean", "String", "Double",
// "Object", a class name; `array` when written with "()" (a parameter `a() As T`, a
// result `As T()`).
struct TypeName {
  std::string name;
  Position position;
  bool array = false;
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

// One variable of a Dim: `a`, `a(10)`, `a()`, with its type, New or initial value.
struct DimItem {
  std::string name;
  Position position;
  bool array = false;             // written with parentheses
  std::vector<ExprPtr> bounds;    // the upper bounds, one per dimension; none for `a()`
  TypeName type;
  bool isNew = false;
  std::vector<ExprPtr> newArgs;
  ExprPtr value;
};

enum class StmtKind {
  Dim, Const, Assign, Call, Print, If, For, ForEach, While, Do, Select, Exit, Continue,
  Return, Try, Raise, Redim,
};

struct Branch {
  ExprPtr condition;  // null for Else
  Block body;
};

// One test of a Case: a value, `low To high`, or `Is op value`.
struct CaseTest {
  enum class Form { Value, Range, Compare } form = Form::Value;
  Op op = Op::Equal;
  ExprPtr value, high;
  Position position;
};

struct CaseClause {
  std::vector<CaseTest> tests;  // empty for Case Else
  Position position;
  Block body;
};

struct CatchClause {
  std::string variable;   // "" when the Catch names none
  Position position;
  TypeName type;          // RuntimeException when not named
  Block body;
  bool routineHandler = false;  // an Exception handler at the end of a routine
};

struct Stmt {
  StmtKind kind;
  Position position;

  std::vector<DimItem> items;     // Dim; Const (one item, its value)
  ExprPtr target;                 // Assign: Name, Call or Member; Call: the call; Redim
  bool bareArguments = false;     // Call: arguments written without parentheses (`S 1, 2`)
  ExprPtr value;                  // Assign, Return, Raise, Redim's bound
  std::vector<ExprPtr> list;      // Print
  std::vector<Branch> branches;   // If: If, ElseIf..., Else (condition null)

  // For: the variable (declared here when `declares`), bounds and step; For Each: the
  // variable and the array (`from`). While and Do: the condition.
  std::string variable;
  Position variablePosition;
  bool declares = false;
  TypeName type;
  bool downTo = false;
  ExprPtr from, to, step, condition;
  bool until = false;             // Do: the condition is Until
  bool conditionAtEnd = false;    // Do: Loop While/Until
  Block body;

  std::vector<CaseClause> cases;  // Select Case (the subject in `value`)
  std::vector<CatchClause> catches;
  bool hasFinally = false;
  Block finally;

  // Exit, Continue: "For", "While", "Do", "Sub", "Function", "". The parser alone decides
  // where an Exit, Continue or Return may stand (inside a loop of the kind named, inside a
  // Sub or Function), so the checker meets them only there.
  std::string what;
};

struct Parameter {
  std::string name;
  Position position;
  TypeName type;
  bool byRef = false;
  bool optional = false;
  std::optional<Position> paramArray;  // where "ParamArray" stands, when it does
  ExprPtr defaultValue;
};

// A Sub or Function, at the top level or in a class (a method, Constructor, Destructor).
struct Routine {
  std::string name;
  Position position;
  bool isFunction = false;
  std::vector<Parameter> params;
  TypeName result;                // a Function's
  Block body;
};

struct ClassDecl {
  std::string name;
  Position position;
  std::string base;               // "" when it inherits nothing
  Position basePosition;
  std::vector<DimItem> properties;
  std::vector<DimItem> constants;
  std::vector<Routine> methods;
};

struct Program {
  std::vector<ClassDecl> classes;
  std::vector<Routine> routines;
  Block body;                     // the statements at the top level, in order
};

}  // namespace interpreter
