// The syntax tree of a program, as the parser builds it and the evaluator walks it.
// Plain structs owning their children; every node keeps the position at which its
// construct starts (for a binary operator, the operator's), which is where a fault in it
// is reported.
#pragma once

#include <cstdint>
#include <memory>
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
  Name,      // a variable: name
  Member,    // target.name, target.name(args): a property, a method call
  New,       // New name, New name(args)
  Function,  // name(args): a built-in function (Str)
  Unary,     // op operand (args[0])
  Binary,    // args[0] op args[1]
};

enum class Op {
  Negate, Not,                                       // unary
  Add, Subtract, Multiply, Divide, IntegerDivide, Modulo, Concatenate,
  Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, Is,
  And, Or,
};

struct Expr {
  ExprKind kind;
  Position position;
  uint64_t number = 0;
  double real = 0;
  std::string text;            // String's text; Name's, Member's, New's and Function's name
  bool truth = false;
  bool parentheses = false;    // Member and New: written with an argument list
  Op op = Op::Add;
  ExprPtr target;              // Member
  std::vector<ExprPtr> args;   // arguments, or the operands of Unary and Binary
  int depth = 1;               // of the tree below and including this node (parser.cpp bounds it)
};

// A type as written in Dim or For: "Integer", "UInt32", "Boolean", "String", "Double",
// "Object" or a class name; resolved by the evaluator.
struct TypeName {
  std::string name;
  Position position;
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

enum class StmtKind { Dim, Assign, Call, Print, If, For, While, Exit };

struct Branch {
  ExprPtr condition;  // null for Else
  Block body;
};

struct Stmt {
  StmtKind kind;
  Position position;

  // Dim: names (with their positions), type, New (with arguments) or an initial value.
  std::vector<std::string> names;
  std::vector<Position> namePositions;
  TypeName type;
  bool isNew = false;
  bool newParentheses = false;
  std::vector<ExprPtr> newArgs;
  ExprPtr value;              // Dim's initial value, Assign's value

  ExprPtr target;             // Assign: a Name or a Member; Call: a Member
  std::vector<ExprPtr> items; // Print
  std::vector<Branch> branches;  // If: If, ElseIf..., Else (condition null)

  // For: the variable (declared here when `declares`), bounds and step; While: condition.
  std::string variable;
  bool declares = false;
  ExprPtr from, to, step, condition;
  Block body;

  std::string exitWhat;       // Exit: "For", "While" or "" (the innermost loop)
};

struct Program {
  Block body;
};

}  // namespace interpreter
