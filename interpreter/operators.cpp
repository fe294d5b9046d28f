// Expressions and their operators: literals, the arithmetic of each numeric type (Integer
// and UInt32 wrap at 32 bits, Int64 at 64, Double as the machine does it: 1.0 / 0.0 is
// infinity), string joining, comparisons (strings without regard to case, objects by
// identity), the logical operators (Booleans short-circuit, integers bitwise), IsA.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "interpreter/operators.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"

namespace interpreter {
namespace {

// The operator as the program spells it, for fault messages. Negate and Subtract share a sign.
const char* opText_(Op op) {
  switch (op) {
    case Op::Negate:
    case Op::Subtract:
      return "-";
    case Op::Not:
      return "Not";
    case Op::Add:
      return "+";
    case Op::Multiply:
      return "*";
    case Op::Divide:
      return "/";
    case Op::IntegerDivide:
      return "\\";
    case Op::Modulo:
      return "Mod";
    case Op::Power:
      return "^";
    case Op::Concatenate:
      return "&";
    case Op::Equal:
      return "=";
    case Op::NotEqual:
      return "<>";
    case Op::Less:
      return "<";
    case Op::Greater:
      return ">";
    case Op::LessOrEqual:
      return "<=";
    case Op::GreaterOrEqual:
      return ">=";
    case Op::Is:
      return "Is";
    case Op::And:
      return "And";
    case Op::Or:
      return "Or";
    case Op::Xor:
      return "Xor";
  }
  return "?";
}

// Brings a 64-bit result back to the range of its type. An Integer is sign-extended, so 2147483647
// + 1 becomes -2147483648; a UInt32 is zero-extended, so 0 - 1 becomes 4294967295. The word of
// either type thus holds its true numeric value in 64 bits, which integer comparison relies on.
// Other bases pass through unchanged.
int64_t wrap_(int64_t n, Base b) {
  if (b == Base::Integer) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
  if (b == Base::UInt32) return static_cast<uint32_t>(static_cast<uint64_t>(n));
  return n;
}

// A literal or a folded result. The cell is ready made, and word() and real() read its fields
// without conversion, so the caller must ask for the one that fits the type the checker gave the
// node.
struct Constant final : Node {
  Constant(Position at, Cell v) : Node(at), v_(std::move(v)) {}
  Cell value(Frame&) override { return v_; }
  int64_t word(Frame&) override { return v_.word; }
  double real(Frame&) override { return v_.real; }
  bool quiet() const override { return true; }
  Cell v_;
};

// The operands of arithmetic and comparisons, read in place where the check found them
// plain: a local variable's slot, or a number constant. Any other node (a global
// variable too) is asked through its typed path. A number's Cell owns nothing, so reading
// one in place is all that its node's word() or real() would do.
struct VarOperand {
  size_t slot;
  int64_t word(Frame& f) const { return f.locals[slot].word; }
  double real(Frame& f) const { return f.locals[slot].real; }
  bool quiet() const { return true; }
};

struct ConstOperand {
  int64_t w;
  double d;
  int64_t word(Frame&) const { return w; }
  double real(Frame&) const { return d; }
  bool quiet() const { return true; }
};

struct NodeOperand {
  NodePtr n;
  int64_t word(Frame& f) const { return n->word(f); }
  double real(Frame& f) const { return n->real(f); }
  bool quiet() const { return n->quiet(); }
};

enum class Kind { Var, Const, Other };

// Only numeric operands come here: of the nodes that name a variable, those are the plain
// variables (calls.cpp), whose word or double is their slot's.
Kind kindOf_(const Node& n) {
  if (const VariableSlot* v = n.variable(); v != nullptr && !v->global) return Kind::Var;
  if (dynamic_cast<const Constant*>(&n) != nullptr) return Kind::Const;
  return Kind::Other;
}

template <class O>
O operand_(NodePtr n);
template <>
VarOperand operand_(NodePtr n) {
  return {n->variable()->slot};
}
template <>
ConstOperand operand_(NodePtr n) {
  const Cell& c = static_cast<const Constant&>(*n).v_;
  return {c.word, c.real};
}
template <>
NodeOperand operand_(NodePtr n) {
  return {std::move(n)};
}

// M::N<A, B> for the kinds of operands a and b are: 3 x 3 classes of each node.
template <class M, class... Extra>
NodePtr withOperands_(Position at, NodePtr a, NodePtr b, Extra... extra) {
  auto make = [&](auto ta, auto tb) -> NodePtr {
    using A = typename decltype(ta)::type;
    using B = typename decltype(tb)::type;
    using N = typename M::template N<A, B>;
    return std::make_unique<N>(at, operand_<A>(std::move(a)), operand_<B>(std::move(b)), extra...);
  };
  auto second = [&](auto ta) -> NodePtr {
    // Two constants are folded when checked (but for \ and Mod, rare): no class of their own.
    constexpr bool constFirst = std::is_same_v<typename decltype(ta)::type, ConstOperand>;
    switch (kindOf_(*b)) {
      case Kind::Var: return make(ta, std::type_identity<VarOperand>{});
      case Kind::Const:
        if constexpr (!constFirst) return make(ta, std::type_identity<ConstOperand>{});
        [[fallthrough]];
      default: return make(ta, std::type_identity<NodeOperand>{});
    }
  };
  switch (kindOf_(*a)) {
    case Kind::Var: return second(std::type_identity<VarOperand>{});
    case Kind::Const: return second(std::type_identity<ConstOperand>{});
    default: return second(std::type_identity<NodeOperand>{});
  }
}

// What an assignment to a plain variable fuses with (arithmeticAssignment): the arithmetic
// nodes, whose result goes to the variable's slot with no call between.
struct Arithmetic : Node {
  using Node::Node;
  // The statement `v = this`, which takes this node over from self; null, self untouched,
  // for an operation that is assigned as any other node is.
  virtual ActionPtr assignedTo(Position at, const VariableSlot& v, NodePtr& self) = 0;
};

// v = e for v a local variable and e an arithmetic node: what AssignVariable
// (statements.cpp) does with e's word or double, e's own computation inlined.
template <class E>
struct AssignArith final : Action {
  AssignArith(Position at, size_t slot, std::unique_ptr<E> e) : Action(at), slot_(slot), e_(std::move(e)) {}
  Flow run(Frame& f) override {
    if constexpr (E::kReal) {
      double d = e_->compute(f);
      f.locals[slot_].real = d;
    } else {
      int64_t w = e_->compute(f);
      f.locals[slot_].word = w;
    }
    return kNormal;
  }
  size_t slot_;
  std::unique_ptr<E> e_;
};

template <class E>
ActionPtr fused_(Position at, const VariableSlot& v, NodePtr& self) {
  std::unique_ptr<E> e(static_cast<E*>(self.release()));
  return std::make_unique<AssignArith<E>>(at, v.slot, std::move(e));
}

// Integer arithmetic in 64 bits, wrapped to the result's width (kBase's).
template <Op op, Base kBase, class A, class B>
struct IntArith final : Arithmetic {
  static constexpr bool kReal = false;
  static constexpr Base base_ = kBase;
  IntArith(Position at, A a, B b) : Arithmetic(at), a_(std::move(a)), b_(std::move(b)) {}
  int64_t compute(Frame& f) {
    int64_t x = a_.word(f);
    int64_t y = b_.word(f);
    uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
    if constexpr (op == Op::Add) return wrap_(static_cast<int64_t>(ux + uy), base_);
    if constexpr (op == Op::Subtract) return wrap_(static_cast<int64_t>(ux - uy), base_);
    if constexpr (op == Op::Multiply) return wrap_(static_cast<int64_t>(ux * uy), base_);
    if constexpr (op == Op::IntegerDivide || op == Op::Modulo) {
      if (y == 0) faults::at(position, faults::divisionByZero());
      if (y == -1) return wrap_(op == Op::Modulo ? 0 : static_cast<int64_t>(0 - ux), base_);
      return wrap_(op == Op::IntegerDivide ? x / y : x % y, base_);
    }
    if constexpr (op == Op::And) return x & y;
    if constexpr (op == Op::Or) return x | y;
    if constexpr (op == Op::Xor) return x ^ y;
    return 0;
  }
  int64_t word(Frame& f) override { return compute(f); }
  Cell value(Frame& f) override { return Cell::ofWord(compute(f)); }
  bool quiet() const override { return a_.quiet() && b_.quiet(); }
  // Only the operations common in loops: the others assign as any node does.
  ActionPtr assignedTo(Position at, const VariableSlot& v, NodePtr& self) override {
    if constexpr (op == Op::Add || op == Op::Subtract || op == Op::Multiply) return fused_<IntArith>(at, v, self);
    return nullptr;
  }
  A a_;
  B b_;
};

template <Op op, Base base>
struct IntOp {
  template <class A, class B>
  using N = IntArith<op, base, A, B>;
};
// The integer operation op for a result of type base.
template <Op op>
NodePtr intArith_(Position at, NodePtr a, NodePtr b, Base base) {
  if (base == Base::Integer) return withOperands_<IntOp<op, Base::Integer>>(at, std::move(a), std::move(b));
  if (base == Base::UInt32) return withOperands_<IntOp<op, Base::UInt32>>(at, std::move(a), std::move(b));
  return withOperands_<IntOp<op, Base::Int64>>(at, std::move(a), std::move(b));
}

template <Op op, class A, class B>
struct RealArith final : Arithmetic {
  static constexpr bool kReal = true;
  RealArith(Position at, A a, B b) : Arithmetic(at), a_(std::move(a)), b_(std::move(b)) {}
  double compute(Frame& f) {
    double x = a_.real(f);
    double y = b_.real(f);
    if constexpr (op == Op::Add) return x + y;
    if constexpr (op == Op::Subtract) return x - y;
    if constexpr (op == Op::Multiply) return x * y;
    if constexpr (op == Op::Divide) return x / y;
    if constexpr (op == Op::Power) return std::pow(x, y);
    if constexpr (op == Op::Modulo) return std::fmod(x, y);
    return 0;
  }
  double real(Frame& f) override { return compute(f); }
  Cell value(Frame& f) override { return Cell::ofReal(compute(f)); }
  bool quiet() const override { return a_.quiet() && b_.quiet(); }
  ActionPtr assignedTo(Position at, const VariableSlot& v, NodePtr& self) override {
    if constexpr (op == Op::Power || op == Op::Modulo) return nullptr;
    return fused_<RealArith>(at, v, self);
  }
  A a_;
  B b_;
};

template <Op op>
struct RealOp {
  template <class A, class B>
  using N = RealArith<op, A, B>;
};

// Room for a string about to grow to n bytes, by doubling up to the cap, so that a loop
// of appends to one string takes linear time.
void makeRoom_(std::string& s, size_t n) {
  if (n > s.capacity()) s.reserve(std::max(n, std::min(2 * s.capacity(), kMaxStringBytes)));
}

// x's text with y's after it: in x's own text when x holds its only share (a temporary),
// else in a new text of the joined size.
Cell joined_(Cell x, const std::string& y) {
  size_t n = x.str().size() + y.size();
  checkStringBytes(n);
  if (x.text->shares == 1) {
    makeRoom_(x.text->text, n);
    x.text->text += y;
    return x;
  }
  std::string s;
  s.reserve(n);
  s += x.str();
  s += y;
  Cell joined = Cell::ofText(std::move(s));
  // It starts as x does: what is known of x's ASCII start holds for it (cells.h).
  joined.text->asciiChecked = x.text->asciiChecked;
  joined.text->nonAscii = x.text->nonAscii;
  return joined;
}

struct Join final : Node {
  Join(Position at, NodePtr a, NodePtr b) : Node(at), a_(std::move(a)), b_(std::move(b)) {}
  Cell value(Frame& f) override {
    Cell x = a_->value(f);
    Cell y = b_->value(f);
    return joined_(std::move(x), y.str());
  }
  NodePtr a_, b_;
};

// v = v + a + b ... (or &) for a String variable v: the operands are evaluated in order
// as the joins would evaluate them, each length checked against the cap as it comes, and
// then, when the variable still holds the text read at the start and nothing else shares
// it, they are appended to that text in place. Nothing can see the difference: the
// operands were all evaluated before the text changes, and the store that the joins end
// in would only have replaced the variable's text with the longer one.
struct AppendAssign final : Action {
  static constexpr size_t kMaxParts = 8;
  AppendAssign(Position at, std::unique_ptr<Place> target, std::vector<NodePtr> parts)
      : Action(at), target_(std::move(target)), parts_(std::move(parts)) {}
  Flow run(Frame& f) override {
    Cell head = target_->value(f);
    Cell parts[kMaxParts];
    size_t n = head.str().size();
    for (size_t i = 0; i < parts_.size(); ++i) {
      parts[i] = parts_[i]->value(f);
      n += parts[i].str().size();
      checkStringBytes(n);
    }
    Text* t = head.text;
    Cell& v = target_->cell(f);
    if (v.tag == Cell::Tag::Text && v.text == t && t->shares == 2) {
      makeRoom_(t->text, n);
      for (size_t i = 0; i < parts_.size(); ++i) t->text += parts[i].str();
      return kNormal;
    }
    for (size_t i = 0; i < parts_.size(); ++i) head = joined_(std::move(head), parts[i].str());
    target_->store(f, std::move(head));
    return kNormal;
  }
  std::unique_ptr<Place> target_;
  std::vector<NodePtr> parts_;
};

// Serves both kinds of number: word() for integers, wrapped to base_, and real() for Doubles.
struct Negate final : Node {
  Negate(Position at, NodePtr a, Base base) : Node(at), a_(std::move(a)), base_(base) {}
  // Subtracting from zero as unsigned avoids the undefined negation of the lowest value. The
  // Integer -2147483648 negates to 2147483648, which wraps back to -2147483648.
  int64_t word(Frame& f) override { return wrap_(static_cast<int64_t>(0 - static_cast<uint64_t>(a_->word(f))), base_); }
  double real(Frame& f) override { return -a_->real(f); }
  Cell value(Frame& f) override { return base_ == Base::Double ? Cell::ofReal(real(f)) : Cell::ofWord(word(f)); }
  NodePtr a_;
  Base base_;
};

// For a Boolean it swaps 0 and 1; a plain ~ would turn 1 into -2, which still counts as true. For
// integers it flips the bits within the width: Not 0 is -1 as an Integer and 4294967295 as a
// UInt32.
struct NotNode final : Node {
  NotNode(Position at, NodePtr a, Base base) : Node(at), a_(std::move(a)), base_(base) {}
  int64_t word(Frame& f) override {
    int64_t v = a_->word(f);
    return base_ == Base::Boolean ? (v == 0 ? 1 : 0) : wrap_(~v, base_);
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  NodePtr a_;
  Base base_;
};

// Logic on two Booleans. And skips the right side when the left is false, Or when it is true, so
// calls there do not run; Xor needs both. Results are 0 or 1.
struct Logic final : Node {
  Logic(Position at, Op op, NodePtr a, NodePtr b) : Node(at), op_(op), a_(std::move(a)), b_(std::move(b)) {}
  int64_t word(Frame& f) override {
    bool x = a_->word(f) != 0;
    if (op_ == Op::And) return x ? (b_->word(f) != 0) : 0;
    if (op_ == Op::Or) return x ? 1 : (b_->word(f) != 0);
    return x != (b_->word(f) != 0);
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  Op op_;
  NodePtr a_, b_;
};

// string::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
int order_(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Turns a three-way order into the answer for one operator. GreaterOrEqual is the default case.
// For objects the order is just 0 for same and 1 for different, so less and greater mean nothing
// there; Checker::compare rejects them.
bool holds_(Op op, int order) {
  switch (op) {
    case Op::Equal:
    case Op::Is:
      return order == 0;
    case Op::NotEqual:
      return order != 0;
    case Op::Less:
      return order < 0;
    case Op::Greater:
      return order > 0;
    case Op::LessOrEqual:
      return order <= 0;
    default:
      return order >= 0;
  }
}

// x op y for two numbers of one type, the operator fixed when the node was made. With
// Doubles a NaN makes every comparison but <> false, as the machine compares.
template <Op op, class T>
inline bool compared_(T x, T y) {
  if constexpr (op == Op::Equal) return x == y;
  if constexpr (op == Op::NotEqual) return x != y;
  if constexpr (op == Op::Less) return x < y;
  if constexpr (op == Op::Greater) return x > y;
  if constexpr (op == Op::LessOrEqual) return x <= y;
  return x >= y;
}

// A number read through its operand as T: int64_t for the integer types and Booleans,
// double for Doubles.
template <class T, class O>
inline T read_(const O& o, Frame& f) {
  if constexpr (std::is_same_v<T, double>) return o.real(f);
  else return o.word(f);
}

// Doubles compare as the machine compares them: a NaN is unordered, so that of the
// comparisons only <> holds for it.
template <Op op, class T, class A, class B>
struct NumberCompare final : Node {
  NumberCompare(Position at, A a, B b) : Node(at), a_(std::move(a)), b_(std::move(b)) {}
  int64_t word(Frame& f) override {
    T x = read_<T>(a_, f);
    return compared_<op>(x, read_<T>(b_, f));
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  A a_;
  B b_;
};

template <Op op, class A, class B>
using IntCompare = NumberCompare<op, int64_t, A, B>;
template <Op op, class A, class B>
using RealCompare = NumberCompare<op, double, A, B>;

// Strings (without regard to case) and objects (by identity).
struct Compare final : Node {
  enum class How { Text, Object };
  Compare(Position at, Op op, How how, NodePtr a, NodePtr b)
      : Node(at), op_(op), how_(how), a_(std::move(a)), b_(std::move(b)) {}
  int64_t word(Frame& f) override {
    Cell x = a_->value(f);
    Cell y = b_->value(f);
    int order;
    if (how_ == How::Object) {
      order = x.object == y.object ? 0 : 1;
    } else {
      order = order_(foldedName(x.str()).compare(foldedName(y.str())));
    }
    return holds_(op_, order);
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  Op op_;
  How how_;
  NodePtr a_, b_;
};

template <template <Op, class, class> class C, Op op>
struct CompareOp {
  template <class A, class B>
  using N = C<op, A, B>;
};

// A comparison of numbers of the kind C (IntCompare, RealCompare) for op.
template <template <Op, class, class> class C>
NodePtr comparison_(Op op, Position at, NodePtr a, NodePtr b) {
  switch (op) {
    case Op::Equal: return withOperands_<CompareOp<C, Op::Equal>>(at, std::move(a), std::move(b));
    case Op::NotEqual: return withOperands_<CompareOp<C, Op::NotEqual>>(at, std::move(a), std::move(b));
    case Op::Less: return withOperands_<CompareOp<C, Op::Less>>(at, std::move(a), std::move(b));
    case Op::Greater: return withOperands_<CompareOp<C, Op::Greater>>(at, std::move(a), std::move(b));
    case Op::LessOrEqual: return withOperands_<CompareOp<C, Op::LessOrEqual>>(at, std::move(a), std::move(b));
    default: return withOperands_<CompareOp<C, Op::GreaterOrEqual>>(at, std::move(a), std::move(b));
  }
}

// M::N of two operands asked through their nodes, for the operators seldom in a hot loop.
template <class M>
NodePtr throughNodes_(Position at, NodePtr a, NodePtr b) {
  using N = typename M::template N<NodeOperand, NodeOperand>;
  return std::make_unique<N>(at, NodeOperand{std::move(a)}, NodeOperand{std::move(b)});
}

struct IsANode final : Node {
  IsANode(Position at, NodePtr a, const DataType* type, Runtime& rt)
      : Node(at), a_(std::move(a)), type_(type), rt_(rt) {}
  int64_t word(Frame& f) override {
    Cell v = a_->value(f);
    if (v.isNil()) return 0;
    return rt_.isA(v.object, type_);
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  NodePtr a_;
  const DataType* type_;
  Runtime& rt_;
};

// An operand converted to its operation's type t; a constant's conversion made once, here,
// so that the operation reads the converted constant in place.
NodePtr operandAs_(Checking& c, Typed v, const DataType* t, Position at) {
  const auto* k = dynamic_cast<const Constant*>(v.node.get());
  bool folds = k != nullptr && v.type != t && isNumeric(v.type) && isNumeric(t);
  Cell folded = folds ? converted(k->v_, v.type, t) : Cell();
  NodePtr n = c.convertTo(std::move(v), t, at, "an operand");
  if (!folds) return n;
  return std::make_unique<Constant>(n->position, std::move(folded));
}

// The type of arithmetic on two numbers: Double over Int64 over UInt32 over Integer.
const DataType* widest_(TypeTable& t, const DataType* a, const DataType* b) {
  // Tested from widest to narrowest, so one wide operand decides. A UInt32 with an Integer gives
  // UInt32: a UInt32 1 minus 2 wraps to 4294967295. The last line takes whatever is left as
  // Integer, so callers first check that both are numeric or integral.
  if (a->base == Base::Double || b->base == Base::Double) return t.real();
  if (a->base == Base::Int64 || b->base == Base::Int64) return t.int64();
  if (a->base == Base::UInt32 || b->base == Base::UInt32) return t.uint32();
  return t.integer();
}

}  // namespace

ActionPtr arithmeticAssignment(Position at, const VariableSlot& to, NodePtr& value) {
  auto* e = dynamic_cast<Arithmetic*>(value.get());
  if (e == nullptr || to.global) return nullptr;
  return e->assignedTo(at, to, value);
}

ActionPtr appendAssignment(Position at, std::unique_ptr<Place>& target, NodePtr& value) {
  const VariableSlot* to = target->variable();
  if (to == nullptr) return nullptr;
  std::vector<Node*> joins;
  Node* n = value.get();
  while (auto* j = dynamic_cast<Join*>(n)) {
    if (joins.size() == AppendAssign::kMaxParts) return nullptr;
    joins.push_back(j);
    n = j->a_.get();
  }
  if (joins.empty() || n->variable() == nullptr || !(*n->variable() == *to)) return nullptr;
  std::vector<NodePtr> parts;
  for (size_t i = joins.size(); i-- > 0;) parts.push_back(std::move(static_cast<Join*>(joins[i])->b_));
  value.reset();
  return std::make_unique<AppendAssign>(at, std::move(target), std::move(parts));
}

Typed Operators::constant(Cell value, const DataType* type, Position at) {
  Typed t;
  t.node = std::make_unique<Constant>(at, std::move(value));
  t.type = type;
  t.constant = true;
  return t;
}

Typed Operators::expression(const Expr& e) {
  Typed v = expressionOrCall(e);
  if (v.type->base == Base::Nothing) faults::at(e.position, faults::returnsNothing(!v.declaration.empty() ? v.declaration : e.text.empty() ? "the call" : e.text));
  return v;
}

Typed Operators::expressionOrCall(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Integer: {
      uint64_t n = e.number;
      const DataType* type = n <= INT32_MAX ? c_.types.integer() : n <= UINT32_MAX ? c_.types.uint32() : c_.types.int64();
      return constant(Cell::ofWord(static_cast<int64_t>(n)), type, e.position);
    }
    case ExprKind::Real:
      return constant(Cell::ofReal(e.real), c_.types.real(), e.position);
    case ExprKind::String:
      return constant(Cell::ofText(e.text), c_.types.string(), e.position);
    case ExprKind::Boolean:
      return constant(Cell::ofWord(e.truth ? 1 : 0), c_.types.boolean(), e.position);
    case ExprKind::Nil:
      return constant(Cell::ofObject(nullptr), c_.types.nil(), e.position);
    case ExprKind::Name:
    case ExprKind::Call:
    case ExprKind::Me:
      return calls_.call(e);
    case ExprKind::Member:
      return calls_.member(e);
    case ExprKind::New:
      return calls_.newObject(e.text, e.args, e.position);
    case ExprKind::Super:
      return calls_.superCall(e);
    case ExprKind::IsA: {
      Typed v = expression(*e.args[0]);
      TypeName tn{e.text, e.position, false};
      const DataType* type = c_.resolveType(tn);
      if (!isObject(type)) faults::at(e.position, faults::isANeedsClass(type->name));
      if (!isObject(v.type) && v.type->base != Base::Unknown)
        faults::at(e.position, faults::isATestsObjects(v.type->name));
      Typed t;
      t.node = std::make_unique<IsANode>(e.position, std::move(v.node), type, c_.runtime);
      t.type = c_.types.boolean();
      return t;
    }
    case ExprKind::Unary:
      return unary_(e);
    case ExprKind::Binary:
      return binary_(e);
  }
  faults::at(e.position, faults::unexpected("expression"));
}

Typed Operators::unary_(const Expr& e) {
  Typed v = expression(*e.args[0]);
  Typed r;
  r.constant = v.constant;
  if (v.type->base == Base::Unknown) return v;
  if (e.op == Op::Not) {
    if (v.type->base != Base::Boolean && !isIntegral(v.type))
      faults::at(e.position, faults::takes("Not", "a Boolean or an integer", v.type->name));
    r.type = v.type;
    r.node = std::make_unique<NotNode>(e.position, std::move(v.node), v.type->base);
  } else {
    if (!isNumeric(v.type)) faults::at(e.position, faults::takes("-", "a number", v.type->name));
    r.type = v.type->base == Base::UInt32 ? c_.types.integer() : v.type;
    r.node = std::make_unique<Negate>(e.position, std::move(v.node), r.type->base);
  }
  if (r.constant) return constant(c_.constantValue(r), r.type, e.position);
  return r;
}

Typed Operators::binaryBoolean(Op op, Typed a, Typed b, Position at) {
  Typed r;
  r.constant = a.constant && b.constant;
  r.type = c_.types.boolean();
  r.node = std::make_unique<Logic>(at, op, std::move(a.node), std::move(b.node));
  return r;
}

Typed Operators::binary_(const Expr& e) {
  Typed a = expression(*e.args[0]);
  Typed b = expression(*e.args[1]);
  Position at = e.position;
  Op op = e.op;
  if (a.type->base == Base::Unknown || b.type->base == Base::Unknown) {
    Typed r;
    r.node = std::move(a.node);
    r.type = c_.types.unknown();
    return r;
  }
  bool constant = a.constant && b.constant;
  Typed r;
  switch (op) {
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::Greater:
    case Op::LessOrEqual:
    case Op::GreaterOrEqual:
    case Op::Is:
      r = compare(op, std::move(a), std::move(b), at);
      break;
    case Op::And:
    case Op::Or:
    case Op::Xor:
      if (a.type->base == Base::Boolean && b.type->base == Base::Boolean) {
        r = binaryBoolean(op, std::move(a), std::move(b), at);
      } else if (a.type->base == Base::Boolean || b.type->base == Base::Boolean) {
        faults::at(at, faults::booleanWith(opText_(op), a.type->base == Base::Boolean ? b.type->name : a.type->name));
      } else if (isIntegral(a.type) && isIntegral(b.type)) {
        r.type = widest_(c_.types, a.type, b.type);
        // bitwise: the result has the operands' width without a wrap
        using And = IntOp<Op::And, Base::Int64>;
        using Or = IntOp<Op::Or, Base::Int64>;
        using Xor = IntOp<Op::Xor, Base::Int64>;
        if (op == Op::And) r.node = throughNodes_<And>(at, std::move(a.node), std::move(b.node));
        if (op == Op::Or) r.node = throughNodes_<Or>(at, std::move(a.node), std::move(b.node));
        if (op == Op::Xor) r.node = throughNodes_<Xor>(at, std::move(a.node), std::move(b.node));
      } else {
        faults::at(at, faults::operandsTake(opText_(op), "Booleans or integers", a.type->name, b.type->name));
      }
      break;
    case Op::Concatenate:
      if (a.type->base != Base::String || b.type->base != Base::String)
        faults::at(at, faults::joinsStrings(opText_(op), a.type->name, b.type->name));
      r.type = c_.types.string();
      r.node = std::make_unique<Join>(at, std::move(a.node), std::move(b.node));
      break;
    default: {
      if (op == Op::Add && a.type->base == Base::String && b.type->base == Base::String) {
        r.type = c_.types.string();
        r.node = std::make_unique<Join>(at, std::move(a.node), std::move(b.node));
        break;
      }
      if (!isNumeric(a.type) || !isNumeric(b.type))
        faults::at(at, faults::operandsTake(opText_(op), "numbers", a.type->name, b.type->name));
      const DataType* t = widest_(c_.types, a.type, b.type);
      if (op == Op::Divide || op == Op::Power) t = c_.types.real();
      if ((op == Op::IntegerDivide || op == Op::Modulo) && t->base == Base::Double) {
        // \ of Doubles divides their integer parts; Mod of Doubles is the remainder
        if (op == Op::IntegerDivide) t = c_.types.int64();
      }
      r.type = t;
      if (t->base == Base::Double) {
        NodePtr x = operandAs_(c_, std::move(a), t, at);
        NodePtr y = operandAs_(c_, std::move(b), t, at);
        switch (op) {
          case Op::Add: r.node = withOperands_<RealOp<Op::Add>>(at, std::move(x), std::move(y)); break;
          case Op::Subtract: r.node = withOperands_<RealOp<Op::Subtract>>(at, std::move(x), std::move(y)); break;
          case Op::Multiply: r.node = withOperands_<RealOp<Op::Multiply>>(at, std::move(x), std::move(y)); break;
          case Op::Divide: r.node = withOperands_<RealOp<Op::Divide>>(at, std::move(x), std::move(y)); break;
          case Op::Power: r.node = throughNodes_<RealOp<Op::Power>>(at, std::move(x), std::move(y)); break;
          default: r.node = throughNodes_<RealOp<Op::Modulo>>(at, std::move(x), std::move(y)); break;
        }
      } else {
        NodePtr x = operandAs_(c_, std::move(a), t, at);
        NodePtr y = operandAs_(c_, std::move(b), t, at);
        Base base = t->base;
        switch (op) {
          case Op::Add: r.node = intArith_<Op::Add>(at, std::move(x), std::move(y), base); break;
          case Op::Subtract: r.node = intArith_<Op::Subtract>(at, std::move(x), std::move(y), base); break;
          case Op::Multiply: r.node = intArith_<Op::Multiply>(at, std::move(x), std::move(y), base); break;
          case Op::IntegerDivide:
            r.node = intArith_<Op::IntegerDivide>(at, std::move(x), std::move(y), base);
            break;
          default: r.node = intArith_<Op::Modulo>(at, std::move(x), std::move(y), base); break;
        }
      }
    }
  }
  r.constant = constant;
  // Division by zero in a constant is the running program's fault, not the checker's.
  if (r.constant && !(op == Op::IntegerDivide || op == Op::Modulo)) return this->constant(c_.constantValue(r), r.type, at);
  return r;
}

Typed Operators::compare(Op op, Typed a, Typed b, Position at) {
  Typed r;
  r.type = c_.types.boolean();
  r.constant = a.constant && b.constant;
  const DataType *x = a.type, *y = b.type;
  if (x->base == Base::Unknown || y->base == Base::Unknown) {
    r.node = std::move(a.node);
    return r;
  }
  bool ordered = true;
  if (op == Op::Is || isObject(x) || isObject(y)) {
    if (!isObject(x) || !isObject(y))
      faults::at(at, faults::comparesObjects(opText_(op), x->name, y->name));
    r.node = std::make_unique<Compare>(at, op, Compare::How::Object, std::move(a.node), std::move(b.node));
    ordered = false;
  } else if (isNumeric(x) && isNumeric(y)) {
    if (x->base == Base::Double || y->base == Base::Double) {
      NodePtr l = operandAs_(c_, std::move(a), c_.types.real(), at);
      NodePtr rr = operandAs_(c_, std::move(b), c_.types.real(), at);
      r.node = comparison_<RealCompare>(op, at, std::move(l), std::move(rr));
    } else {
      r.node = comparison_<IntCompare>(op, at, std::move(a.node), std::move(b.node));
    }
  } else if (x->base == Base::String && y->base == Base::String) {
    r.node = std::make_unique<Compare>(at, op, Compare::How::Text, std::move(a.node), std::move(b.node));
  } else if (x->base == Base::Boolean && y->base == Base::Boolean) {
    ordered = false;
    r.node = comparison_<IntCompare>(op, at, std::move(a.node), std::move(b.node));
  } else {
    faults::at(at, faults::cannotCompare(x->name, y->name));
  }
  if (!ordered && op != Op::Equal && op != Op::NotEqual && op != Op::Is)
    faults::at(at, faults::doesNotOrder(opText_(op), x->name));
  if (r.constant) return constant(c_.constantValue(r), r.type, at);
  return r;
}

}  // namespace interpreter
