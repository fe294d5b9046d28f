// The statements: checking each and its runnable node. Loops count in 64 bits and are
// numbered by nesting, so that Exit and Continue name the loop they leave.
#include <cmath>

#include "interpreter/statements.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"

namespace interpreter {
namespace {

// Picks the vector a slot number counts in. It is asked at run time because each call of a routine
// has a frame of its own.
Cell* base_(Frame& f, bool global) { return global ? f.globals : f.locals; }

// A value that owns (an object, a String, an array) moved into a Cell: what the Cell held
// is released after the new value is in place; a Cell that held nothing (Nil, a slot never
// assigned) takes it with no release.
inline void moveInto(Cell& c, Cell& v) {
  if (c.ownsNothing()) {
    c.tag = v.tag;
    c.word = v.word;
    v.tag = Cell::Tag::Word;
    v.word = 0;
  } else {
    c = std::move(v);
  }
}

// Dim of one variable: its initial value (a node), or its type's zero.
struct Store final : Action {
  Store(Position at, bool global, size_t slot, const DataType* type, NodePtr value)
      : Action(at), global_(global), slot_(slot), type_(type), value_(std::move(value)) {}
  Flow run(Frame& f) override {
    Cell v = value_ ? value_->value(f) : zeroOf(type_);
    // Most Dims find their slot empty (a block's variable, emptied as the block ended).
    moveInto(base_(f, global_)[slot_], v);
    return kNormal;
  }
  bool global_;
  size_t slot_;
  const DataType* type_;
  NodePtr value_;
};

// Dim of one integer, Boolean or Double variable: its slot holds a number, which owns
// nothing, so the value (or 0) is written in place.
template <bool kReal>
struct StoreNumber final : Action {
  StoreNumber(Position at, bool global, size_t slot, NodePtr value)
      : Action(at), global_(global), slot_(slot), value_(std::move(value)) {}
  Flow run(Frame& f) override {
    if constexpr (kReal) {
      double d = value_ ? value_->real(f) : 0.0;
      base_(f, global_)[slot_].real = d;
    } else {
      int64_t w = value_ ? value_->word(f) : 0;
      base_(f, global_)[slot_].word = w;
    }
    return kNormal;
  }
  bool global_;
  size_t slot_;
  NodePtr value_;
};

// How many elements an upper bound gives: -1 for none; past the cap (cells.h), the
// statement's OutOfMemoryException.
size_t elements_(Runtime& rt, int64_t bound, Position at) {
  if (bound < -1)
    rt.raise(rt.exceptions.outOfBounds, "an array of " + std::to_string(bound + 1) + " elements", at);
  if (bound >= static_cast<int64_t>(kMaxArrayElements)) checkArrayElements(kMaxArrayElements + 1);
  return static_cast<size_t>(bound + 1);
}

// Dim a(n): n + 1 elements, each its type's zero.
struct MakeArray final : Action {
  MakeArray(Position at, bool global, size_t slot, const DataType* type, NodePtr bound, Runtime& rt)
      : Action(at), global_(global), slot_(slot), type_(type), bound_(std::move(bound)), rt_(rt) {}
  Flow run(Frame& f) override {
    // The bound is evaluated and checked before the List is allocated, so a refused size neither
    // leaks a list nor changes the variable.
    size_t n = elements_(rt_, bound_->word(f), position);
    List* l = new List;
    l->element = type_->element;
    l->items.resize(n, zeroOf(type_->element));
    base_(f, global_)[slot_] = Cell::ofList(l);
    return kNormal;
  }
  bool global_;
  size_t slot_;
  const DataType* type_;
  NodePtr bound_;
  Runtime& rt_;
};

struct Evaluate final : Action {
  explicit Evaluate(NodePtr n) : Action(n->position), n_(std::move(n)) {}
  Flow run(Frame& f) override {
    n_->value(f);  // a result nobody takes is released here
    return kNormal;
  }
  NodePtr n_;
};

// x = v: the value read by its type's path (a word, a double, or a Cell that owns).
enum class Path { Word, Real, Value };
template <Path kPath>
struct Assign final : Action {
  Assign(Position at, std::unique_ptr<Place> p, NodePtr v) : Action(at), p_(std::move(p)), v_(std::move(v)) {}
  Flow run(Frame& f) override {
    if constexpr (kPath == Path::Word) p_->storeWord(f, v_->word(f));
    if constexpr (kPath == Path::Real) p_->storeReal(f, v_->real(f));
    if constexpr (kPath == Path::Value) p_->store(f, v_->value(f));
    return kNormal;
  }
  std::unique_ptr<Place> p_;
  NodePtr v_;
};

// An object, a String or an array assigned to a plain variable (o = New Object): into its
// slot, no Place between.
struct AssignVariableValue final : Action {
  AssignVariableValue(Position at, VariableSlot v, NodePtr value) : Action(at), v_(v), value_(std::move(value)) {}
  Flow run(Frame& f) override {
    Cell v = value_->value(f);
    moveInto((v_.global ? f.globals : f.locals)[v_.slot], v);
    return kNormal;
  }
  VariableSlot v_;
  NodePtr value_;
};

// An integer, Boolean or Double assigned to a plain variable: its Cell owns nothing, so
// the value is written in its slot, no Place between.
template <bool kReal>
struct AssignVariable final : Action {
  AssignVariable(Position at, VariableSlot v, NodePtr value) : Action(at), v_(v), value_(std::move(value)) {}
  Flow run(Frame& f) override {
    Cell* base = v_.global ? f.globals : f.locals;
    if constexpr (kReal) {
      double d = value_->real(f);
      base[v_.slot].real = d;
    } else {
      int64_t w = value_->word(f);
      base[v_.slot].word = w;
    }
    return kNormal;
  }
  VariableSlot v_;
  NodePtr value_;
};

struct PrintLine final : Action {
  PrintLine(Position at, std::vector<std::pair<NodePtr, const DataType*>> items, Runtime& rt)
      : Action(at), items_(std::move(items)), rt_(rt) {}
  Flow run(Frame& f) override {
    // The line is put together before anything is written, so if a later item raises, none of the
    // line appears. With no items it is just a line end.
    std::string line;
    for (size_t i = 0; i < items_.size(); ++i) {
      Cell v = items_[i].first->value(f);
      if (i > 0) line += ' ';
      line += rt_.printed(v, items_[i].second);
    }
    line += '\n';
    rt_.out() << line;
    return kNormal;
  }
  std::vector<std::pair<NodePtr, const DataType*>> items_;
  Runtime& rt_;
};

// Statements run one after another as one: the stores of a Dim of several variables, a
// Select Case's store of its subject and its choice, a handler and the release of its
// exception.
struct Sequence final : Action {
  Sequence(Position at, std::vector<ActionPtr> body) : Action(at), body_(std::move(body)) {}
  Flow run(Frame& f) override { return runBlock(body_, f); }
  std::vector<ActionPtr> body_;
};

struct IfElse final : Action {
  explicit IfElse(Position at) : Action(at) {}
  Flow run(Frame& f) override {
    // The first branch whose condition holds is the only one run. A null condition accepts at
    // once: that is Else, and also how the checker groups several actions into one. The body's
    // flow is handed on, so an Exit or Return inside still reaches its loop or routine.
    for (auto& [condition, body] : branches_)
      if (!condition || condition->word(f) != 0) return runBlock(body, f);
    return kNormal;
  }
  std::vector<std::pair<NodePtr, std::vector<ActionPtr>>> branches_;
};

// Runs one pass of a loop's body: the loop goes on (true) or ends, with `out` the flow
// that leaves the enclosing statement.
// With kSingle, the body is one statement.
template <bool kSingle = false>
inline bool pass_(const std::vector<ActionPtr>& body, Frame& f, Runtime& rt, int loop, Flow& out) {
  if (--rt.passesLeft == 0) [[unlikely]]
    rt.outOfPasses(body.empty() ? Position{} : body.front()->position);
  Flow flow;
  if constexpr (kSingle) {
    Action& a = *body.front();
    flow = runStatement(a, f);
    if (statementWatch) [[unlikely]]
      afterStatement(f, a);
  } else {
    flow = runBlock(body, f);
  }
  if (flow == kNormal || flow == continueOf(loop)) return true;
  out = flow == exitOf(loop) ? kNormal : flow;
  return false;
}

struct ForLoop final : Action {
  explicit ForLoop(Position at) : Action(at) {}
  Flow run(Frame& f) override {
    int64_t from = from_->word(f);
    int64_t to = to_->word(f);
    int64_t step = step_ ? step_->word(f) : (downTo_ ? -1 : 1);
    if (downTo_ && step_ && step > 0) step = -step;
    Flow out = kNormal;
    Runtime& rt = *f.runtime;
    int64_t i = from;
    // The values the variable may step to and the loop go on: the type's range and the
    // loop's at once, tested as one, when they meet.
    int64_t low = step >= 0 ? lowest_ : std::max(to, lowest_);
    int64_t high = step >= 0 ? std::min(to, highest_) : highest_;
    // A variable's cell stays where it is while the loop runs (a routine's slots, the
    // globals); an element's or a property's is found again at every pass.
    if (var_->variable() != nullptr && low <= high) {
      Cell& v = var_->cell(f);
      v.word = i;
      if (step >= 0 ? i > to : i < to) return out;
      if (body_.size() == 1) return counted_<true>(f, rt, v, step, low, high);
      return counted_<false>(f, rt, v, step, low, high);
    }
    var_->cell(f).word = i;
    while (step >= 0 ? i <= to : i >= to) {
      if (!pass_(body_, f, rt, loop_, out)) return out;
      if (__builtin_add_overflow(var_->cell(f).word, step, &i) || i < lowest_ || i > highest_) break;
      var_->cell(f).word = i;
    }
    return out;
  }
  // The passes over a variable v, which holds the first value, until it steps out of
  // [low, high] (both the type's range and the loop's).
  template <bool kSingle>
  Flow counted_(Frame& f, Runtime& rt, Cell& v, int64_t step, int64_t low, int64_t high) {
    uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    Flow out = kNormal;
    for (;;) {
      if (!pass_<kSingle>(body_, f, rt, loop_, out)) return out;
      // The body may have changed the variable; a step past the type's range ends the
      // loop, leaving it as it was, and a step past the end ends it after the store.
      int64_t i;
      bool over = __builtin_add_overflow(v.word, step, &i);
      if (!over && static_cast<uint64_t>(i) - static_cast<uint64_t>(low) <= span) [[likely]] {
        v.word = i;
        continue;
      }
      if (over || i < lowest_ || i > highest_) break;
      v.word = i;
      break;
    }
    return out;
  }
  std::unique_ptr<Place> var_;
  NodePtr from_, to_, step_;
  bool downTo_ = false;
  int loop_ = 0;
  int64_t lowest_ = INT64_MIN, highest_ = INT64_MAX;
  std::vector<ActionPtr> body_;
};

struct ForEachLoop final : Action {
  explicit ForEachLoop(Position at) : Action(at) {}
  Flow run(Frame& f) override {
    Cell array = array_->value(f);
    Flow out = kNormal;
    for (size_t i = 0; i < array.list->items.size(); ++i) {
      Cell item = array.list->items[i];
      var_->cell(f) = std::move(item);
      if (!pass_(body_, f, *f.runtime, loop_, out)) return out;
    }
    return out;
  }
  std::unique_ptr<Place> var_;
  NodePtr array_;
  int loop_ = 0;
  std::vector<ActionPtr> body_;
};

struct WhileLoop final : Action {
  explicit WhileLoop(Position at) : Action(at) {}
  Flow run(Frame& f) override {
    Flow out = kNormal;
    Runtime& rt = *f.runtime;
    if (!atEnd_ && condition_ && !until_) return body_.size() == 1 ? tested_<true>(f, rt) : tested_<false>(f, rt);
    if (!atEnd_) {
      while (!condition_ || (condition_->word(f) != 0) != until_)
        if (!pass_(body_, f, rt, loop_, out)) return out;
      return out;
    }
    do {
      if (!pass_(body_, f, rt, loop_, out)) return out;
    } while ((condition_->word(f) != 0) != until_);
    return out;
  }
  // While condition ... Wend; with kSingle, a body of one statement.
  template <bool kSingle>
  Flow tested_(Frame& f, Runtime& rt) {
    Flow out = kNormal;
    while (condition_->word(f) != 0)
      if (!pass_<kSingle>(body_, f, rt, loop_, out)) return out;
    return out;
  }
  NodePtr condition_;
  bool until_ = false, atEnd_ = false;
  int loop_ = 0;
  std::vector<ActionPtr> body_;
};

// Does nothing but return its flow. The checker uses it for Exit, Continue and a Sub's Return, and
// with kNormal as the empty action of a Const.
struct Jump final : Action {
  Jump(Position at, Flow flow) : Action(at), flow_(flow) {}
  Flow run(Frame&) override { return flow_; }
  Flow flow_;
};

// If with one condition and no Else: the test and the block, without the walk of a list
// of branches.
struct IfThen final : Action {
  IfThen(Position at, NodePtr condition, std::vector<ActionPtr> body)
      : Action(at), condition_(std::move(condition)), body_(std::move(body)) {}
  Flow run(Frame& f) override { return condition_->word(f) != 0 ? runBlock(body_, f) : kNormal; }
  NodePtr condition_;
  std::vector<ActionPtr> body_;
};

// Return of an integer or a Boolean: its word into the result's slot, a node of its own so
// that the path of a word has nothing of the Cell's around it.
struct ReturnWord final : Action {
  ReturnWord(Position at, size_t slot, NodePtr v) : Action(at), slot_(slot), v_(std::move(v)) {}
  Flow run(Frame& f) override {
    f.locals[slot_].word = v_->word(f);
    return kReturn;
  }
  size_t slot_;
  NodePtr v_;
};

struct ReturnValue final : Action {
  ReturnValue(Position at, size_t slot, NodePtr v) : Action(at), slot_(slot), v_(std::move(v)) {}
  Flow run(Frame& f) override {
    if (v_) {
      // Evaluated in full before the result slot is written, since the expression may itself call
      // routines or raise.
      Cell v = v_->value(f);
      f.locals[slot_] = std::move(v);
    }
    return kReturn;
  }
  size_t slot_;
  NodePtr v_;
};

struct RaiseException final : Action {
  RaiseException(Position at, NodePtr v, Runtime& rt) : Action(at), v_(std::move(v)), rt_(rt) {}
  Flow run(Frame& f) override {
    Cell e = v_->value(f);
    // Nil has no class for a Catch to match, so a NilObject exception is raised in its place, at
    // the position of the Raise.
    if (e.isNil()) rt_.raise(rt_.exceptions.nilObject, faults::onNil("Raise"), position);
    throw Thrown{std::move(e), position};
  }
  NodePtr v_;
  Runtime& rt_;
};

struct TryCatch final : Action {
  TryCatch(Position at, Runtime& rt) : Action(at), rt_(rt) {}
  // The slot has a meaning only when hasVariable is set; otherwise it stays 0 and is not written.
  struct Handler {
    const ClassDef* cls;
    bool global;
    size_t slot;
    bool hasVariable;
    std::vector<ActionPtr> body;
  };
  Flow run(Frame& f) override {
    Flow flow = kNormal;
    try {
      // Only Thrown is caught below. A ProgramFault passes straight through, and neither a Catch
      // nor the Finally runs for it.
      flow = runBlock(body_, f);
    } catch (Thrown& t) {
      const ClassDef* cls = rt_.ownClassOf(t.exception.object);
      Handler* chosen = nullptr;
      // Handlers are tried in source order and the first match wins, so a Catch of a base class
      // placed first also takes the exceptions of its subclasses.
      for (Handler& h : handlers_)
        if (cls != nullptr && inherits(cls, h.cls)) {
          chosen = &h;
          break;
        }
      if (chosen == nullptr) {
        // The Finally runs before the exception travels on. Its flow is ignored here, so a Return
        // in it does not stop the exception, but an exception it throws takes the place of this
        // one.
        if (hasFinally_) finally_(f);
        throw;
      }
      Cell e = std::move(t.exception);
      if (chosen->hasVariable) base_(f, chosen->global)[chosen->slot] = std::move(e);
      // An exception from a handler is not offered to the other handlers of the same Try; it
      // leaves after the Finally.
      try {
        flow = runBlock(chosen->body, f);
      } catch (Thrown&) {
        if (hasFinally_) finally_(f);
        throw;
      }
    }
    if (hasFinally_) {
      // Reached when the body or a handler ended without an exception, also by Exit or Return.
      // That flow waits until the Finally is done; if the Finally jumps itself, its own flow
      // replaces it.
      Flow after = finally_(f);
      if (after != kNormal) return after;
    }
    return flow;
  }
  Flow finally_(Frame& f) { return runBlock(finallyBody_, f); }
  Runtime& rt_;
  std::vector<ActionPtr> body_;
  std::vector<Handler> handlers_;
  bool hasFinally_ = false;
  std::vector<ActionPtr> finallyBody_;
};

struct Resize final : Action {
  Resize(Position at, std::unique_ptr<Place> array, NodePtr bound, Runtime& rt)
      : Action(at), array_(std::move(array)), bound_(std::move(bound)), rt_(rt) {}
  Flow run(Frame& f) override {
    size_t n = elements_(rt_, bound_->word(f), position);
    List* l = array_->cell(f).list;
    if (n >= l->items.size()) {
      l->items.resize(n, zeroOf(l->element));
      return kNormal;
    }
    // Smaller: the array takes a buffer of its new size (so that a program that caught
    // OutOfMemoryException gets memory back by emptying an array), and the old buffer,
    // with the elements dropped, is released after the array has changed.
    std::vector<Cell> old;
    old.reserve(n);
    for (size_t i = 0; i < n; ++i) old.push_back(std::move(l->items[i]));
    old.swap(l->items);
    return kNormal;
  }
  std::unique_ptr<Place> array_;
  NodePtr bound_;
  Runtime& rt_;
};

// A hidden variable's place, for the checker's own use.
struct Slot final : Place {
  Slot(Position at, bool global, size_t slot) : Place(at), global_(global), slot_(slot) {}
  Cell& cell(Frame& f) override { return base_(f, global_)[slot_]; }
  bool global_;
  size_t slot_;
};

// Every object made while a statement runs carries its line, for the leak report.
struct Marked final : Action {
  explicit Marked(ActionPtr a) : Action(a->position), a_(std::move(a)) {}
  Flow run(Frame& f) override {
    f.runtime->setBirthMark(static_cast<uint32_t>(position.line));
    return a_->run(f);
  }
  ActionPtr a_;
};

}  // namespace

std::vector<ActionPtr> Statements::block(const Block& body) {
  c_.openScope();
  std::vector<ActionPtr> actions;
  for (const auto& s : body) c_.guarded([&] { actions.push_back(statement(*s)); });
  ScopeSlots slots = c_.closeScope();
  Position at = body.empty() ? Position{} : body.front()->position;
  return c_.scopedBlock(std::move(actions), std::move(slots), at);
}

void Statements::beginRoutine() { loops_.clear(); }

// A loop's body, checked with the loop open: numbered by its nesting (the outermost 0),
// so that an Exit or Continue inside names it by number.
template <class Loop>
void Statements::loopBody_(Loop& loop, const char* kind, const Block& body) {
  loop.loop_ = static_cast<int>(loops_.size());
  loops_.push_back(kind);
  loop.body_ = block(body);
  loops_.pop_back();
}

NodePtr Statements::condition_(const Expr& e, const char* what) {
  Typed v = c_.expression(e);
  if (v.type->base != Base::Boolean && v.type->base != Base::Unknown)
    faults::at(e.position, faults::conditionType(what, v.type->name));
  return std::move(v.node);
}

ActionPtr Statements::statement(const Stmt& s) {
  bool outer = c_.exchangeObjectsMade(false);
  ActionPtr a = statement_(s);
  bool marks = c_.exchangeObjectsMade(outer);
  if (marks) c_.notesObjectsMade();
  switch (s.kind) {
    case StmtKind::Dim:
    case StmtKind::Assign:
    case StmtKind::Call:
    case StmtKind::Print:
    case StmtKind::Raise:
    case StmtKind::Return:
      if (marks) return std::make_unique<Marked>(std::move(a));
      return a;
    default:
      return a;
  }
}

// A Dim whose item i is at fault still declares its variables, item i's with the type it
// names (Unknown when that is no type), so that later uses of them report nothing more:
// one mistake, one message.
void Statements::declareAfterFault_(const Stmt& s, size_t i, const DataType* type) {
  for (; i < s.items.size(); ++i, type = nullptr) {
    const DimItem& item = s.items[i];
    if (type == nullptr) {
      type = c_.types.scalarNamed(item.type.name);
      if (type == nullptr) type = c_.classType(item.type.name);
      if (type == nullptr) type = c_.types.unknown();
      else if (item.array || item.type.array) type = c_.types.arrayOf(type);
    }
    if (c_.findLocal(item.name) == nullptr) c_.declare(item.name, type, item.position);
  }
}

ActionPtr Statements::statement_(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::Dim: {
      std::vector<ActionPtr> stores;
      for (size_t i = 0; i < s.items.size(); ++i) {
        const DimItem& item = s.items[i];
        const DataType* type = nullptr;
        NodePtr value;
        NodePtr bound;
        try {
          type = c_.resolveType(item.type);
          if (item.array) type = c_.types.arrayOf(type);
          if (item.isNew) {
            if (!isObject(type)) faults::at(item.type.position, faults::newNeedsClass(type->name));
            value = calls_.newObject(item.type.name, item.newArgs, item.type.position).node;
          } else if (item.value) {
            value = c_.assignedTo(c_.expression(*item.value), type, item.value->position, item.name);
          } else if (!item.bounds.empty()) {
            Typed b = c_.expression(*item.bounds[0]);
            bound = c_.convertTo(std::move(b), c_.types.int64(), item.bounds[0]->position, "the size of " + item.name);
          }
        } catch (const ProgramFault&) {
          declareAfterFault_(s, i, type);
          throw;
        }
        Variable& v = c_.declare(item.name, type, item.position);
        bool global = v.where == Variable::Where::Global;
        ActionPtr arithmetic = value && (isNumeric(type) || type->base == Base::Boolean)
                                   ? arithmeticAssignment(item.position, VariableSlot{global, v.slot}, value)
                                   : nullptr;
        if (bound)
          stores.push_back(std::make_unique<MakeArray>(item.position, global, v.slot, type, std::move(bound), c_.runtime));
        else if (arithmetic)
          stores.push_back(std::move(arithmetic));
        else if (isIntegral(type) || type->base == Base::Boolean)
          stores.push_back(std::make_unique<StoreNumber<false>>(item.position, global, v.slot, std::move(value)));
        else if (type->base == Base::Double)
          stores.push_back(std::make_unique<StoreNumber<true>>(item.position, global, v.slot, std::move(value)));
        else
          stores.push_back(std::make_unique<Store>(item.position, global, v.slot, type, std::move(value)));
      }
      if (stores.size() == 1) return std::move(stores[0]);
      return std::make_unique<Sequence>(s.position, std::move(stores));
    }
    case StmtKind::Const: {
      const DimItem& c = s.items[0];
      Typed v = c_.expression(*c.value);
      if (!v.constant) faults::at(c.value->position, faults::mustBeConstant("value of a Const"));
      const DataType* type = v.type;
      if (!c.type.name.empty()) {
        type = c_.resolveType(c.type);
        v.node = c_.assignedTo(std::move(v), type, c.value->position, c.name);
      }
      Cell value = c_.constantValue(v);
      Variable& var = c_.declare(c.name, type, c.position);
      var.where = Variable::Where::Constant;
      var.value = std::move(value);
      return std::make_unique<Jump>(s.position, kNormal);
    }
    case StmtKind::Assign:
      return assignment_(s);
    case StmtKind::Call: {
      // A statement calls something or assigns: a variable, an element, a property or a
      // constant read alone (or with an operator after it: `x + 1`) is a value left unused.
      const Expr& target = *s.target;
      Typed probe;
      if ((target.kind == ExprKind::Name || target.kind == ExprKind::Call) &&
          calls_.variable(target.text, target.position, &probe) && probe.type->base != Base::Unknown)
        faults::at(s.position, faults::notAStatement());
      if (target.kind == ExprKind::Member && s.bareArguments && readsProperty_(target))
        faults::at(s.position, faults::notAStatement());
      Typed v = c_.expressionOrCall(target);
      if (!v.call && v.type->base != Base::Nothing) faults::at(s.position, faults::notAStatement());
      return std::make_unique<Evaluate>(std::move(v.node));
    }
    case StmtKind::Print: {
      std::vector<std::pair<NodePtr, const DataType*>> items;
      for (const auto& e : s.list) {
        Typed v = c_.expression(*e);
        if (v.type->base == Base::Array) faults::at(e->position, faults::takesNoArrays("Print"));
        items.emplace_back(std::move(v.node), v.type);
      }
      return std::make_unique<PrintLine>(s.position, std::move(items), c_.runtime);
    }
    case StmtKind::If: {
      if (s.branches.size() == 1 && s.branches[0].condition) {
        NodePtr c = condition_(*s.branches[0].condition, "If");
        return std::make_unique<IfThen>(s.position, std::move(c), block(s.branches[0].body));
      }
      auto a = std::make_unique<IfElse>(s.position);
      for (const Branch& b : s.branches) {
        NodePtr c;
        if (b.condition) c = condition_(*b.condition, "If");
        a->branches_.emplace_back(std::move(c), block(b.body));
      }
      return a;
    }
    case StmtKind::For: {
      auto a = std::make_unique<ForLoop>(s.position);
      c_.openScope();
      const DataType* type = nullptr;
      if (s.declares) {
        type = c_.resolveType(s.type);
        if (!isIntegral(type))
          faults::at(s.type.position, faults::forVariable(type->name));
      }
      a->from_ = c_.convertTo(c_.expression(*s.from), c_.types.int64(), s.from->position, "the start of a For");
      a->to_ = c_.convertTo(c_.expression(*s.to), c_.types.int64(), s.to->position, "the end of a For");
      if (s.step) a->step_ = c_.convertTo(c_.expression(*s.step), c_.types.int64(), s.step->position, "the Step of a For");
      if (s.declares) c_.declare(s.variable, type, s.variablePosition);
      Expr name;
      name.kind = ExprKind::Name;
      name.text = s.variable;
      name.position = s.variablePosition;
      const DataType* varType = nullptr;
      a->var_ = calls_.place(name, &varType);
      if (!isIntegral(varType))
        faults::at(s.position, faults::forVariable(varType->name));
      if (varType->base == Base::Integer) a->lowest_ = INT32_MIN, a->highest_ = INT32_MAX;
      if (varType->base == Base::UInt32) a->lowest_ = 0, a->highest_ = UINT32_MAX;
      a->downTo_ = s.downTo;
      loopBody_(*a, "For", s.body);
      c_.closeScope();
      return a;
    }
    case StmtKind::ForEach: {
      auto a = std::make_unique<ForEachLoop>(s.position);
      c_.openScope();
      Typed array = c_.expression(*s.from);
      if (array.type->base != Base::Array && array.type->base != Base::Unknown)
        faults::at(s.from->position, faults::forEachArray(array.type->name));
      const DataType* element = array.type->base == Base::Array ? array.type->element : c_.types.unknown();
      a->array_ = std::move(array.node);
      if (s.declares) c_.declare(s.variable, c_.resolveType(s.type), s.variablePosition);
      Expr name;
      name.kind = ExprKind::Name;
      name.text = s.variable;
      name.position = s.variablePosition;
      const DataType* varType = nullptr;
      a->var_ = calls_.place(name, &varType);
      if (!assignable(element, varType))
        faults::at(s.variablePosition, faults::cannotAssign(element->name, s.variable, varType->name));
      if (element != varType && isNumeric(element))
        faults::at(s.variablePosition, faults::cannotAssign(element->name, s.variable, varType->name));
      loopBody_(*a, "For", s.body);
      auto slots = c_.closeScope();
      (void)slots;  // the loop variable keeps the last element until the routine ends
      return a;
    }
    case StmtKind::While:
    case StmtKind::Do: {
      auto a = std::make_unique<WhileLoop>(s.position);
      bool isWhile = s.kind == StmtKind::While;
      if (s.condition) a->condition_ = condition_(*s.condition, isWhile ? "While" : s.until ? "Do Until" : "Do While");
      a->until_ = s.until;
      a->atEnd_ = s.conditionAtEnd;
      loopBody_(*a, isWhile ? "While" : "Do", s.body);
      return a;
    }
    case StmtKind::Select: {
      Typed subject = c_.expression(*s.value);
      const DataType* type = subject.type;
      if (type->base == Base::Array) faults::at(s.value->position, faults::takesNoArrays("Select Case"));
      size_t slot = c_.hiddenSlot(type);
      bool global = c_.routine() == nullptr;
      std::vector<ActionPtr> body;
      body.push_back(std::make_unique<Store>(s.position, global, slot, type, std::move(subject.node)));
      auto choice = std::make_unique<IfElse>(s.position);
      auto read = [&](Position at) {
        Typed t;
        t.node = std::make_unique<Slot>(at, global, slot);
        t.type = type;
        return t;
      };
      for (const CaseClause& c : s.cases) {
        NodePtr test;
        for (const CaseTest& t : c.tests) {
          Typed one;
          if (t.form == CaseTest::Form::Range) {
            Typed low = operators_.compare(Op::GreaterOrEqual, read(t.position), c_.expression(*t.value), t.position);
            Typed high = operators_.compare(Op::LessOrEqual, read(t.position), c_.expression(*t.high), t.position);
            one = operators_.binaryBoolean(Op::And, std::move(low), std::move(high), t.position);
          } else {
            one = operators_.compare(t.form == CaseTest::Form::Compare ? t.op : Op::Equal, read(t.position),
                          c_.expression(*t.value), t.position);
          }
          if (test) {
            Typed earlier;
            earlier.node = std::move(test);
            earlier.type = c_.types.boolean();
            test = operators_.binaryBoolean(Op::Or, std::move(earlier), std::move(one), t.position).node;
          } else {
            test = std::move(one.node);
          }
        }
        choice->branches_.emplace_back(std::move(test), block(c.body));
      }
      body.push_back(std::move(choice));
      return std::make_unique<Sequence>(s.position, std::move(body));
    }
    case StmtKind::Exit:
    case StmtKind::Continue: {
      // The parser lets an Exit or Continue through only inside a loop of the kind it
      // names, and an Exit Sub or Function only inside one (syntax.h).
      bool exit = s.kind == StmtKind::Exit;
      if (s.what == "Sub" || s.what == "Function") return std::make_unique<Jump>(s.position, kReturn);
      int target = static_cast<int>(loops_.size()) - 1;
      while (!s.what.empty() && loops_[static_cast<size_t>(target)] != s.what) --target;
      return std::make_unique<Jump>(s.position, exit ? exitOf(target) : continueOf(target));
    }
    case StmtKind::Return: {
      // only inside a routine, which the parser sees to (syntax.h)
      if (!c_.routine()->isFunction) {
        if (s.value) faults::at(s.value->position, faults::subReturnsValue());
        return std::make_unique<Jump>(s.position, kReturn);
      }
      if (!s.value) faults::at(s.position, faults::returnNeedsValue());
      NodePtr v = c_.convertTo(c_.expression(*s.value), c_.routine()->result, s.value->position,
                            "the result of " + c_.routine()->name);
      const DataType* result = c_.routine()->result;
      if (isIntegral(result) || result->base == Base::Boolean)
        return std::make_unique<ReturnWord>(s.position, c_.routine()->params.size(), std::move(v));
      return std::make_unique<ReturnValue>(s.position, c_.routine()->params.size(), std::move(v));
    }
    case StmtKind::Raise: {
      Typed v = c_.expression(*s.value);
      bool ok = v.type->base == Base::Unknown ||
                (objectKind(v.type) == ObjectKind::Program && inherits(v.type->own, c_.runtime.exceptions.runtime));
      if (!ok) faults::at(s.value->position, faults::takes("Raise", "a RuntimeException", v.type->name));
      return std::make_unique<RaiseException>(s.position, std::move(v.node), c_.runtime);
    }
    case StmtKind::Try: {
      auto a = std::make_unique<TryCatch>(s.position, c_.runtime);
      a->body_ = block(s.body);
      for (const CatchClause& c : s.catches) {
        const DataType* type = c_.resolveType(c.type);
        if (objectKind(type) != ObjectKind::Program || !inherits(type->own, c_.runtime.exceptions.runtime))
          faults::at(c.type.position, faults::takes(c.routineHandler ? "Exception" : "Catch", "a RuntimeException class", type->name));
        TryCatch::Handler h{type->own, c_.routine() == nullptr, 0, !c.variable.empty(), {}};
        c_.openScope();
        if (h.hasVariable) h.slot = c_.declare(c.variable, type, c.position).slot;
        h.body = block(c.body);
        auto slots = c_.closeScope();
        if (!slots.empty()) {
          // the exception is released when its handler ends
          auto handler = std::make_unique<Sequence>(c.position, std::move(h.body));
          h.body.clear();
          h.body.push_back(std::move(handler));
          h.body.push_back(std::make_unique<Store>(c.position, h.global, h.slot, type, nullptr));
        }
        a->handlers_.push_back(std::move(h));
      }
      a->hasFinally_ = s.hasFinally;
      if (s.hasFinally) a->finallyBody_ = block(s.finally);
      return a;
    }
    case StmtKind::Redim: {
      const DataType* type = nullptr;
      std::unique_ptr<Place> p = calls_.place(*s.target, &type);
      if (type->base != Base::Array) faults::at(s.target->position, faults::takes("Redim", "an array", type->name));
      NodePtr bound = c_.convertTo(c_.expression(*s.value), c_.types.int64(), s.value->position, "the size of " + s.target->text);
      return std::make_unique<Resize>(s.position, std::move(p), std::move(bound), c_.runtime);
    }
  }
  faults::at(s.position, faults::unexpected("statement"));
}

// Whether target.name, with the arguments a statement gave it without parentheses, names a
// property (of a plugin's class or the program's) rather than a method: `m.Count + 1`.
bool Statements::readsProperty_(const Expr& target) {
  Typed self = c_.expression(*target.target);
  switch (objectKind(self.type)) {
    case ObjectKind::Plugin: {
      bool property = false, method = false;
      for (const host::PropertyInfo& p : self.type->plugin->properties) property = property || sameName(p.name, target.text);
      for (const host::MethodInfo& m : self.type->plugin->methods) method = method || sameName(m.name, target.text);
      return property && !method;
    }
    case ObjectKind::Program: {
      size_t index;
      return c_.fieldNamed(self.type->own, target.text, &index) != nullptr &&
             c_.methodsNamed(self.type->own, target.text).empty();
    }
    default:
      return false;
  }
}

ActionPtr Statements::assignment_(const Stmt& s) {
  const Expr& target = *s.target;
  if (target.kind == ExprKind::Member) {
    Typed self = c_.expression(*target.target);
    if (objectKind(self.type) == ObjectKind::Plugin) return plugin_.pluginAssignment(std::move(self), target, *s.value, target.position);
  }
  const DataType* type = nullptr;
  std::unique_ptr<Place> p = calls_.place(target, &type);
  std::string what = target.kind == ExprKind::Member ? target.text
                     : target.kind == ExprKind::Call ? target.text + "(...)"
                                                     : target.text;
  if (Variable* v = target.kind == ExprKind::Name ? c_.find(target.text) : nullptr) what = v->name;
  NodePtr value = c_.assignedTo(c_.expression(*s.value), type, s.value->position, what);
  Path path = isIntegral(type) || type->base == Base::Boolean ? Path::Word
              : type->base == Base::Double                   ? Path::Real
                                                             : Path::Value;
  if (type->base == Base::String)
    if (ActionPtr a = appendAssignment(s.position, p, value)) return a;
  if (const VariableSlot* v = p->variable(); v != nullptr && path != Path::Value) {
    if (ActionPtr a = arithmeticAssignment(s.position, *v, value)) return a;
    if (path == Path::Real) return std::make_unique<AssignVariable<true>>(s.position, *v, std::move(value));
    return std::make_unique<AssignVariable<false>>(s.position, *v, std::move(value));
  }
  if (path == Path::Word) return std::make_unique<Assign<Path::Word>>(s.position, std::move(p), std::move(value));
  if (path == Path::Real) return std::make_unique<Assign<Path::Real>>(s.position, std::move(p), std::move(value));
  if (const VariableSlot* v = p->variable(); v != nullptr)
    return std::make_unique<AssignVariableValue>(s.position, *v, std::move(value));
  return std::make_unique<Assign<Path::Value>>(s.position, std::move(p), std::move(value));
}

}  // namespace interpreter
