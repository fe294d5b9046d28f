// The checking of expressions (operators.cpp): every kind of expression starts here, the
// literals, operators and IsA are checked here, names and calls go on to Calls. It is the
// ExpressionChecker the lower parts reach back up to through Checking.
#pragma once

#include "interpreter/calls.h"
#include "interpreter/checker.h"

namespace interpreter {

class Operators final : public ExpressionChecker {
 public:
  Operators(Checking& c, Calls& calls) : c_(c), calls_(calls) {}
  Typed expression(const Expr& e) override;
  Typed expressionOrCall(const Expr& e) override;
  Typed constant(Cell value, const DataType* type, Position at) override;
  Typed compare(Op op, Typed a, Typed b, Position at);
  Typed binaryBoolean(Op op, Typed a, Typed b, Position at);  // And, Or, Xor of Booleans

 private:
  Typed unary_(const Expr& e);
  Typed binary_(const Expr& e);

  Checking& c_;
  Calls& calls_;
};

// s = s + a + b ... (+ or &) for s a String variable: the statement that appends to s's
// text in place (operators.cpp); null, and target and value untouched, for any other.
ActionPtr appendAssignment(Position at, std::unique_ptr<Place>& target, NodePtr& value);

// v = e for v a plain variable (a local or a global) of a number type and e an arithmetic
// node: one statement that computes e into v's slot (operators.cpp); null, and value
// untouched, for any other e.
ActionPtr arithmeticAssignment(Position at, const VariableSlot& to, NodePtr& value);

}  // namespace interpreter
