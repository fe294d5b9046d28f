// Names and calls of the program's own: variables, constants and properties, the Subs and
// Functions (overloads chosen here, once), methods of the program's classes (an
// overridden method reached through the object's class table), New, Super, casts, Me,
// and arrays with their methods.
#include <algorithm>
#include <type_traits>

#include "interpreter/calls.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/suggestions.h"

namespace interpreter {
namespace {

struct VarPlace final : Place {
  VarPlace(Position at, bool global, size_t slot) : Place(at), global_(global), slot_(slot), at_{global, slot} {}
  Cell& cell(Frame& f) override { return (global_ ? f.globals : f.locals)[slot_]; }
  int64_t word(Frame& f) override { return (global_ ? f.globals : f.locals)[slot_].word; }
  double real(Frame& f) override { return (global_ ? f.globals : f.locals)[slot_].real; }
  void storeWord(Frame& f, int64_t w) override { (global_ ? f.globals : f.locals)[slot_].word = w; }
  void storeReal(Frame& f, double d) override { (global_ ? f.globals : f.locals)[slot_].real = d; }
  bool quiet() const override { return true; }
  const VariableSlot* variable() const override { return &at_; }
  bool global_;
  size_t slot_;
  VariableSlot at_;
};

// A variable holding an object: reading it checks that the plugin did not destroy the
// object under the program's hands.
struct ObjectVarPlace final : Place {
  ObjectVarPlace(Position at, bool global, size_t slot, std::string name, Runtime& rt)
      : Place(at), global_(global), slot_(slot), name_(std::move(name)), rt_(rt), at_{global, slot} {}
  const VariableSlot* variable() const override { return &at_; }
  const Cell* borrowed(Frame& f, Instance** instance) override {
    Cell& c = cell(f);
    *instance = nullptr;
    if (c.tag == Cell::Tag::Ref && c.object != nullptr) {
      bool alive;
      void* data = rt_.host().clientDataIfAlive(c.object, &alive);
      if (!alive) [[unlikely]]
        destroyed_(c);
      *instance = Runtime::instanceIn(data);
    }
    return &c;
  }
  Cell& cell(Frame& f) override { return (global_ ? f.globals : f.locals)[slot_]; }
  // The copy's reference is taken with the same lookup that finds the object alive.
  Cell value(Frame& f) override {
    Cell& c = cell(f);
    if (c.tag != Cell::Tag::Ref || c.object == nullptr) return c;
    if (!rt_.host().lockIfAlive(c.object)) destroyed_(c);
    return Cell::ofObject(c.object);
  }
  const Cell* lent(Frame& f) override { return rt_.lendsVariables() ? &checked_(f) : nullptr; }
  bool lends() const override { return true; }
  bool quiet() const override { return true; }
  Cell& checked_(Frame& f) {
    Cell& c = cell(f);
    if (c.tag == Cell::Tag::Ref && c.object != nullptr && !rt_.host().alive(c.object)) destroyed_(c);
    return c;
  }
  [[noreturn, gnu::noinline, gnu::cold]] void destroyed_(const Cell& c) {
    faults::at(position, "use of a destroyed object: " + rt_.label(c.object) + ", held by " + name_ +
                             ", was destroyed by the plugin");
  }
  bool global_;
  size_t slot_;
  std::string name_;
  Runtime& rt_;
  VariableSlot at_;
};

// A ByRef parameter. Its slot holds a pointer to the caller's cell, put there by RoutineCall, so
// reads and writes go straight to the caller's variable, property or element.
struct ByRefPlace final : Place {
  ByRefPlace(Position at, size_t slot) : Place(at), slot_(slot) {}
  Cell& cell(Frame& f) override { return *f.locals[slot_].pointer; }
  size_t slot_;
};

// Raises the program's own nil-object exception, unlike faults::at, which reports through the
// interpreter's faults. It does not return, so callers use the object after it without another
// test.
[[noreturn]] void nil_(Runtime& rt, const std::string& what, Position at) {
  rt.raise(rt.exceptions.nilObject, faults::onNil(what), at);
}

// A property of an instance of the program's classes: of Me, or of an object.
// Reading a property, or writing an integer or a Boolean one, runs no program code between
// finding the instance and the access: an object in a variable is borrowed from it for
// that. Any other store releases the old value, whose destructor might drop the instance's
// last reference, so the instance is held while it runs.
struct FieldPlace final : Place {
  FieldPlace(Position at, NodePtr self, size_t index, std::string name, Runtime& rt)
      : Place(at), self_(std::move(self)), index_(index), name_(std::move(name)), rt_(rt) {
    borrows_ = self_ && self_->variable() != nullptr;
    var_ = dynamic_cast<ObjectVarPlace*>(self_.get());
  }
  Instance* instance_(Frame& f, Cell& holder) {
    if (!self_) return f.self;
    holder = self_->value(f);
    if (holder.isNil()) nil_(rt_, name_, position);
    return rt_.instanceOf(holder.object);
  }
  // The instance of an object variable (v.dist, the commonest by far), borrowed from it:
  // no holder, no call through the node's table.
  [[gnu::always_inline]] Instance* ofVariable_(Frame& f) {
    Instance* i;
    if (var_->borrowed(f, &i)->isNil()) [[unlikely]]
      nil_(rt_, name_, position);
    return i;
  }
  Instance* read_(Frame& f, Cell& holder) {
    Instance* i;
    const Cell* c = borrows_ ? self_->borrowed(f, &i) : nullptr;
    if (c == nullptr) return instance_(f, holder);
    if (c->isNil()) nil_(rt_, name_, position);
    return i;
  }
  Cell& cell(Frame& f) override {
    Cell holder;
    return instance_(f, holder)->fields[index_];
  }
  // Through an object variable, the instance is found with no holder; the other ways,
  // which may hold the instance, are out of that path.
  Cell value(Frame& f) override {
    if (var_ != nullptr) return ofVariable_(f)->fields[index_];
    return valueHeld_(f);
  }
  int64_t word(Frame& f) override {
    if (var_ != nullptr) return ofVariable_(f)->fields[index_].word;
    return wordHeld_(f);
  }
  double real(Frame& f) override {
    if (var_ != nullptr) return ofVariable_(f)->fields[index_].real;
    Cell holder;
    return read_(f, holder)->fields[index_].real;
  }
  [[gnu::noinline]] Cell valueHeld_(Frame& f) {
    Cell holder;
    return read_(f, holder)->fields[index_];
  }
  [[gnu::noinline]] int64_t wordHeld_(Frame& f) {
    Cell holder;
    return read_(f, holder)->fields[index_].word;
  }
  void store(Frame& f, Cell v) override {
    Cell holder;
    Instance* i = instance_(f, holder);
    i->fields[index_] = std::move(v);
  }
  void storeWord(Frame& f, int64_t w) override {
    if (var_ != nullptr) {
      ofVariable_(f)->fields[index_].word = w;
      return;
    }
    storeWordHeld_(f, w);
  }
  [[gnu::noinline]] void storeWordHeld_(Frame& f, int64_t w) {
    Cell holder;
    read_(f, holder)->fields[index_].word = w;
  }
  NodePtr self_;
  bool borrows_ = false;
  ObjectVarPlace* var_ = nullptr;  // self_, when it is a variable holding an object
  size_t index_;
  std::string name_;
  Runtime& rt_;
};

[[noreturn, gnu::noinline, gnu::cold]] void outOfBounds_(Runtime& rt, const List* l, int64_t i, const Position& at) {
  rt.raise(rt.exceptions.outOfBounds, faults::outOfBounds(i, static_cast<long long>(l->items.size()) - 1), at);
}

inline size_t checkedIndex_(Runtime& rt, const List* l, int64_t i, const Position& at) {
  if (i < 0 || static_cast<uint64_t>(i) >= l->items.size()) [[unlikely]]
    outOfBounds_(rt, l, i, at);
  return static_cast<size_t>(i);
}

// The array is held (a share) while its element is found and written, since the index
// may run code that assigns the array's variable; an array read from a variable with an
// index that runs none (a quiet one) is read in place, and its words and Doubles written
// in place.
struct ElementPlace final : Place {
  ElementPlace(Position at, NodePtr array, NodePtr index, Runtime& rt)
      : Place(at), array_(std::move(array)), index_(std::move(index)), rt_(rt) {
    if (array_->variable() != nullptr && index_->quiet()) {
      inPlace_ = static_cast<Place*>(array_.get());
      arrayAt_ = *array_->variable();
      indexAt_ = index_->variable();
    }
  }
  Cell& cell(Frame& f) override {
    if (inPlace_ != nullptr) return element_(f);
    Cell a = array_->value(f);
    int64_t i = index_->word(f);
    return a.list->items[checkedIndex_(rt_, a.list, i, position)];
  }
  Cell value(Frame& f) override {
    if (inPlace_ != nullptr) return element_(f);
    Cell a = array_->value(f);
    int64_t i = index_->word(f);
    return a.list->items[checkedIndex_(rt_, a.list, i, position)];
  }
  int64_t word(Frame& f) override {
    if (inPlace_ != nullptr) return element_(f).word;
    Cell a = array_->value(f);
    int64_t i = index_->word(f);
    return a.list->items[checkedIndex_(rt_, a.list, i, position)].word;
  }
  double real(Frame& f) override {
    if (inPlace_ != nullptr) return element_(f).real;
    Cell a = array_->value(f);
    int64_t i = index_->word(f);
    return a.list->items[checkedIndex_(rt_, a.list, i, position)].real;
  }
  void storeWord(Frame& f, int64_t w) override {
    if (inPlace_ == nullptr) return store(f, Cell::ofWord(w));
    element_(f).word = w;
  }
  void storeReal(Frame& f, double d) override {
    if (inPlace_ == nullptr) return store(f, Cell::ofReal(d));
    element_(f).real = d;
  }
  // The element, the array read in its variable (inPlace_): valid until program code runs.
  // Both variables are read in their slots, an integer's word being all its Cell holds.
  Cell& element_(Frame& f) {
    List* l = (arrayAt_.global ? f.globals : f.locals)[arrayAt_.slot].list;
    int64_t i = indexAt_ != nullptr ? (indexAt_->global ? f.globals : f.locals)[indexAt_->slot].word : index_->word(f);
    return l->items[checkedIndex_(rt_, l, i, position)];
  }
  void store(Frame& f, Cell v) override {
    Cell a = array_->value(f);
    int64_t i = index_->word(f);
    a.list->items[checkedIndex_(rt_, a.list, i, position)] = std::move(v);
  }
  NodePtr array_, index_;
  Runtime& rt_;
  Place* inPlace_ = nullptr;
  VariableSlot arrayAt_;                    // inPlace_'s
  const VariableSlot* indexAt_ = nullptr;   // the index's, when it is a plain variable
};

// An element of an array in a local variable, with an index that runs no code (a quiet
// node, or with kVarIndex a local variable, read in its slot): what ElementPlace does
// in place, with no call to find the array or (kVarIndex) the index.
template <bool kVarIndex>
struct LocalElement final : Place {
  LocalElement(Position at, size_t array, NodePtr index, Runtime& rt)
      : Place(at), array_(array), index_(std::move(index)), rt_(rt) {
    if constexpr (kVarIndex) indexSlot_ = index_->variable()->slot;
  }
  // A negative index is a large one as unsigned: one test for both ends.
  [[gnu::always_inline]] Cell& element_(Frame& f) {
    List* l = f.locals[array_].list;
    int64_t i = kVarIndex ? f.locals[indexSlot_].word : index_->word(f);
    if (static_cast<uint64_t>(i) >= l->items.size()) [[unlikely]]
      outOfBounds_(rt_, l, i, position);
    return l->items[static_cast<size_t>(i)];
  }
  Cell& cell(Frame& f) override { return element_(f); }
  Cell value(Frame& f) override { return element_(f); }
  int64_t word(Frame& f) override { return element_(f).word; }
  double real(Frame& f) override { return element_(f).real; }
  void storeWord(Frame& f, int64_t w) override { element_(f).word = w; }
  void storeReal(Frame& f, double d) override { element_(f).real = d; }
  // The array held while the old value goes, as ElementPlace::store holds it.
  void store(Frame& f, Cell v) override {
    Cell a = f.locals[array_];
    int64_t i = index_->word(f);
    a.list->items[checkedIndex_(rt_, a.list, i, position)] = std::move(v);
  }
  size_t array_;
  NodePtr index_;
  Runtime& rt_;
  size_t indexSlot_ = 0;
};

// The place of array(index), array a variable's or any other node's.
std::unique_ptr<Place> elementPlace_(Position at, NodePtr array, NodePtr index, Runtime& rt) {
  const VariableSlot* a = array->variable();
  if (a != nullptr && !a->global && index->quiet()) {
    const VariableSlot* i = index->variable();
    if (i != nullptr && !i->global) return std::make_unique<LocalElement<true>>(at, a->slot, std::move(index), rt);
    return std::make_unique<LocalElement<false>>(at, a->slot, std::move(index), rt);
  }
  return std::make_unique<ElementPlace>(at, std::move(array), std::move(index), rt);
}

struct ArrayMethod final : Node {
  enum class What { Append, Insert, Remove, Pop, IndexOf, Last, Count };
  ArrayMethod(Position at, What what, NodePtr array, NodePtr a, NodePtr b, const DataType* element, Runtime& rt)
      : Node(at), what_(what), array_(std::move(array)), a_(std::move(a)), b_(std::move(b)), element_(element), rt_(rt) {}
  Cell value(Frame& f) override {
    Cell array = array_->value(f);
    std::vector<Cell>& items = array.list->items;
    switch (what_) {
      case What::Append: {
        Cell v = a_->value(f);
        checkArrayElements(items.size() + 1);
        items.push_back(std::move(v));
        return Cell();
      }
      case What::Insert: {
        int64_t i = a_->word(f);
        Cell v = b_->value(f);
        if (i < 0 || static_cast<uint64_t>(i) > items.size())
          rt_.raise(rt_.exceptions.outOfBounds, faults::outOfBounds(i, static_cast<long long>(items.size())), position);
        checkArrayElements(items.size() + 1);
        items.insert(items.begin() + i, std::move(v));
        return Cell();
      }
      case What::Remove: {
        size_t i = checkedIndex_(rt_, array.list, a_->word(f), position);
        Cell gone = std::move(items[i]);
        items.erase(items.begin() + static_cast<long>(i));
        return Cell();  // `gone` is released after the array no longer holds it
      }
      case What::Pop: {
        if (items.empty()) rt_.raise(rt_.exceptions.outOfBounds, "Pop of an empty array", position);
        Cell last = std::move(items.back());
        items.pop_back();
        return last;
      }
      case What::IndexOf: {
        Cell v = a_->value(f);
        for (size_t i = 0; i < items.size(); ++i) {
          const Cell& x = items[i];
          bool same;
          switch (element_->base) {
            case Base::String:
              same = sameName(x.str(), v.str());
              break;
            case Base::Double:
              same = x.real == v.real;
              break;
            default:
              same = x.word == v.word;
          }
          if (same) return Cell::ofWord(static_cast<int64_t>(i));
        }
        return Cell::ofWord(-1);
      }
      case What::Last:
        return Cell::ofWord(static_cast<int64_t>(items.size()) - 1);
      case What::Count:
        return Cell::ofWord(static_cast<int64_t>(items.size()));
    }
    return Cell();
  }
  What what_;
  NodePtr array_, a_, b_;
  const DataType* element_;
  Runtime& rt_;
};

// A new array of the values of its nodes, in order: what Array(...) makes, and what a
// ParamArray parameter receives.
struct ArrayOf final : Node {
  ArrayOf(Position at, const DataType* element, std::vector<NodePtr> items)
      : Node(at), element_(element), items_(std::move(items)) {}
  Cell value(Frame& f) override {
    Cell made = Cell::ofList(new List);
    made.list->element = element_;
    made.list->items.reserve(items_.size());
    for (const NodePtr& n : items_) made.list->items.push_back(n->value(f));
    return made;
  }
  const DataType* element_;
  std::vector<NodePtr> items_;
};

// a.Sort and a.SortWith(b, ...): sorts a ascending, stably (numbers by value, Strings as
// comparisons order them, ignoring case; NaN last), and moves the elements of each other
// array as a's move, which must all be of a's size. Elements move: no reference changes.
struct ArraySort final : Node {
  ArraySort(Position at, NodePtr array, std::vector<NodePtr> others, const DataType* element, Runtime& rt)
      : Node(at), array_(std::move(array)), others_(std::move(others)), element_(element), rt_(rt) {}
  bool before_(const Cell& x, const Cell& y) const {
    switch (element_->base) {
      case Base::Double:
        if (y.real != y.real) return x.real == x.real;
        return x.real < y.real;
      case Base::String:
        return foldedName(x.str()) < foldedName(y.str());
      default:
        return x.word < y.word;  // UInt32 words are kept zero-extended: in order as Int64
    }
  }
  Cell value(Frame& f) override {
    Cell array = array_->value(f);
    std::vector<Cell> others;
    for (const NodePtr& n : others_) others.push_back(n->value(f));
    std::vector<Cell>& items = array.list->items;
    for (const Cell& o : others)
      if (o.list->items.size() != items.size())
        rt_.raise(rt_.exceptions.outOfBounds, faults::sortWithSizes(items.size(), o.list->items.size()), position);
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return before_(items[x], items[y]); });
    auto rearrange = [&](std::vector<Cell>& v) {
      std::vector<Cell> sorted;
      sorted.reserve(v.size());
      for (size_t i : order) sorted.push_back(std::move(v[i]));
      v.swap(sorted);  // `sorted` now holds only moved-from Cells, which own nothing
    };
    // Each array moves once, however often it is named.
    std::vector<List*> moved{array.list};
    rearrange(items);
    for (Cell& o : others) {
      if (std::find(moved.begin(), moved.end(), o.list) != moved.end()) continue;
      moved.push_back(o.list);
      rearrange(o.list->items);
    }
    return Cell();
  }
  NodePtr array_;
  std::vector<NodePtr> others_;
  const DataType* element_;
  Runtime& rt_;
};

struct MeNode final : Node {
  explicit MeNode(Position at) : Node(at) {}
  Cell value(Frame& f) override {
    if (f.me != nullptr) cellHost().lock(f.me);
    return Cell::ofObject(f.me);
  }
};

// A call of one of the program's routines, its overload chosen by the checker.
struct RoutineCall final : Node {
  RoutineCall(Position at, RoutineDef* r, Runtime& rt) : Node(at), r_(r), rt_(rt) {}
  // The receiver read from an expression is held (one reference) until the call and the
  // release of its locals are over; a method called on Me borrows the caller's Me, which
  // the caller's own call holds, and one called on a local variable of the calling routine
  // that the call cannot assign (borrowSelf_) borrows that variable's reference. Either way
  // the instance outlives the call, whatever the method releases.
  Cell value(Frame& f) override { return dispatch_<false>(f); }
  // A Function of an integer or Boolean result: its word, with no Cell made for it.
  int64_t word(Frame& f) override {
    if (wordResult_) return dispatch_<true>(f);
    return value(f).word;
  }
  double real(Frame& f) override { return value(f).real; }
  // The constructor of a new object: the arguments read in the caller's frame f, Me the
  // new object (borrows: the New holds it).
  Cell construct(Frame& f, host::Obj made) {
    if (!planned_) [[unlikely]]
      plan_();
    return call_<false>(f, *r_, made, rt_.instanceOf(made));
  }

  // The receiver and the routine it reaches, then the call: the result a word (kWord,
  // for a result whose Cell owns nothing) or a Cell.
  template <bool kWord>
  [[gnu::always_inline]] std::conditional_t<kWord, int64_t, Cell> dispatch_(Frame& f) {
    if (!planned_) [[unlikely]]
      plan_();
    Cell held;
    host::Obj me = nullptr;
    Instance* self = nullptr;
    const RoutineDef* r = r_;
    if (r->owner != nullptr) {
      if (const Cell* lent = borrowSelf_ ? self_->borrowed(f, &self) : nullptr) {
        if (lent->isNil()) nil_(rt_, r->name, position);
        me = lent->object;
      } else if (self_) {
        held = self_->value(f);
        if (held.isNil()) nil_(rt_, r->name, position);
        me = held.object;
        self = rt_.instanceOf(me);
      } else {
        me = f.me;
        if (me == nullptr) nil_(rt_, r->name, position);
        self = f.self;
      }
      if (vtableIndex_ >= 0 && self != nullptr) r = self->cls->vtable[static_cast<size_t>(vtableIndex_)];
    }
    return call_<kWord>(f, *r, me, self);
  }
  // The frame: slots for the parameters and locals (free slots are already empty, every
  // local's first value), the arguments into them, the body run; the result taken from
  // its slot before the slots are given back (which releases every local, after the
  // frame has left its depth).
  template <bool kWord>
  [[gnu::always_inline]] std::conditional_t<kWord, int64_t, Cell> call_(Frame& f, const RoutineDef& r, host::Obj me,
                                                                        Instance* self) {
    Runtime::Slots slots(rt_, r.frameSize);
    Cell* locals = slots.cells;
    const Argument* a = arguments_.data();
    size_t n = arguments_.size();
    if (byWords_) {
      for (size_t i = 0; i < n; ++i, ++a) locals[i].word = a->node->word(f);
      n = 0;
    }
    for (size_t i = 0; i < n; ++i, ++a) {
      switch (a->pass) {
        case Pass::Word:
          locals[i].word = a->node->word(f);
          break;
        case Pass::Value:
          locals[i] = a->node->value(f);
          break;
        case Pass::Ref:
          locals[i] = Cell::ofPointer(&a->place->cell(f));
          break;
        case Pass::Default:
          locals[i] = r.params[i].defaultValue->value(f);
          break;
      }
    }
    if constexpr (!kWord)
      if (resultZero_) locals[resultSlot_] = zeroOf(r.result);
    rt_.invoke(r, locals, me, self, position);
    // A Sub's slot after its parameters is never written: an empty Cell.
    if constexpr (kWord) return locals[resultSlot_].word;
    else return std::move(locals[resultSlot_]);
  }
  // How each parameter gets its value, from the call's arguments and the declared
  // parameters (an override has the same ones): made at the first call.
  enum class Pass : unsigned char { Word, Value, Ref, Default };
  struct Argument {
    Pass pass;
    Node* node;
    Place* place;
  };
  void plan_() {
    arguments_.clear();
    for (size_t i = 0; i < r_->params.size(); ++i) {
      if (i < refs_.size() && refs_[i]) arguments_.push_back({Pass::Ref, nullptr, refs_[i].get()});
      else if (i < args_.size() && args_[i] && byWord_(r_->params[i].type)) arguments_.push_back({Pass::Word, args_[i].get(), nullptr});
      else if (i < args_.size() && args_[i]) arguments_.push_back({Pass::Value, args_[i].get(), nullptr});
      else arguments_.push_back({Pass::Default, nullptr, nullptr});
    }
    byWords_ = true;
    for (const Argument& a : arguments_) byWords_ = byWords_ && a.pass == Pass::Word;
    vtableIndex_ = virtual_ ? r_->vtableIndex : -1;
    resultSlot_ = r_->params.size();
    resultZero_ = r_->isFunction && !zeroIsWord_(r_->result);
    planned_ = true;
  }
  // An integer or a Boolean: its Cell owns nothing, the word is all of it.
  static bool byWord_(const DataType* t) { return t->base >= Base::Integer && t->base <= Base::Boolean; }
  // Whether a type's zero is the empty cell a free slot already is.
  static bool zeroIsWord_(const DataType* t) {
    return t->base != Base::Double && t->base != Base::String && t->base != Base::Object && t->base != Base::Nil &&
           t->base != Base::Array;
  }
  RoutineDef* r_;
  Runtime& rt_;
  NodePtr self_;  // null: Me
  bool virtual_ = true;
  bool borrowSelf_ = false;
  bool planned_ = false;
  bool resultZero_ = false;
  bool wordResult_ = false;  // a Function whose result is an integer or a Boolean
  bool byWords_ = false;     // every argument passed by its word
  int vtableIndex_ = -1;     // the method's place in the receiver's class table, when it is reached there
  size_t resultSlot_ = 0;
  std::vector<Argument> arguments_;
  std::vector<NodePtr> args_;
  std::vector<std::unique_ptr<Place>> refs_;
};

// A call of a Function of no class whose parameters and result are all integers or
// Booleans, every argument given: the words go straight into the frame's slots and the
// result comes out of its slot, with no plan to follow and no Cell on the way. Anything
// else (a method, a default, ByRef, a ParamArray, a value that owns) is a RoutineCall.
// kOne: exactly one argument, the recursion's usual shape, read with no loop.
template <bool kOne>
struct WordCall final : Node {
  WordCall(Position at, const RoutineDef* r, std::vector<NodePtr> args, Runtime& rt)
      : Node(at), r_(r), rt_(rt), owned_(std::move(args)) {
    for (const NodePtr& a : owned_) args_.push_back(a.get());
    first_ = args_.empty() ? nullptr : args_.front();
    argsEnd_ = args_.data() + args_.size();
  }
  int64_t word(Frame& f) override {
    const RoutineDef& r = *r_;
    Runtime::Slots slots(rt_, r.frameSize);
    Cell* locals = slots.cells;
    Cell* result = locals;
    if constexpr (kOne) {
      result->word = first_->word(f);
      ++result;
    } else {
      for (Node* const* a = args_.data(); a != argsEnd_; ++a, ++result) result->word = (*a)->word(f);
    }
    rt_.invoke(r, locals, nullptr, nullptr, position);
    return result->word;
  }
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  const RoutineDef* r_;
  Runtime& rt_;
  std::vector<NodePtr> owned_;
  std::vector<Node*> args_;
  Node* first_;
  Node* const* argsEnd_;
};

// Whether a call may be a WordCall rather than a RoutineCall.
bool callsByWord_(const RoutineDef& r, const RoutineCall& call) {
  if (r.owner != nullptr || !r.isFunction || !RoutineCall::byWord_(r.result)) return false;
  if (call.self_ || !call.refs_.empty() || call.args_.size() != r.params.size()) return false;
  for (size_t i = 0; i < r.params.size(); ++i)
    if (r.params[i].byRef || r.params[i].paramArray || !RoutineCall::byWord_(r.params[i].type) || !call.args_[i])
      return false;
  return true;
}

struct NewInstance final : Node {
  NewInstance(Position at, const ClassDef* cls, Runtime& rt) : Node(at), cls_(cls), rt_(rt) {}
  Cell value(Frame& f) override {
    rt_.room(position);  // its constructor and its destructor each need a frame
    Cell made = Cell::ofObject(rt_.newInstance(cls_));
    if (constructor_) constructor_->construct(f, made.object);
    return made;
  }
  const ClassDef* cls_;
  Runtime& rt_;
  std::unique_ptr<RoutineCall> constructor_;  // called with Me the new object
};

struct NewPlainObject final : Node {
  NewPlainObject(Position at, Runtime& rt) : Node(at), rt_(rt) {}
  Cell value(Frame&) override {
    // The host class and the label counter are looked up on the first run and kept in the node, so
    // a New Object inside a loop does not search for them again.
    if (cls_ == nullptr) {
      cls_ = rt_.host().objectClass("Object");
      counter_ = &rt_.labelCounter(cls_);
    }
    return Cell::ofObject(rt_.host().newObject(cls_, Runtime::nextLabel(*counter_)));
  }
  bool quiet() const override { return true; }
  Runtime& rt_;
  const host::ObjectClass* cls_ = nullptr;
  uint32_t* counter_ = nullptr;
};

struct Cast final : Node {
  Cast(Position at, NodePtr v, const DataType* to, Runtime& rt) : Node(at), v_(std::move(v)), to_(to), rt_(rt) {}
  Cell value(Frame& f) override {
    Cell v = v_->value(f);
    if (v.isNil() || rt_.isA(v.object, to_)) return v;
    rt_.raise(rt_.exceptions.illegalCast, faults::notA(rt_.kindName(v, to_), to_->name), position);
  }
  NodePtr v_;
  const DataType* to_;
  Runtime& rt_;
};

}  // namespace

// ---- variables

bool Calls::variable(const std::string& name, Position at, Typed* out) {
  Variable* v = c_.findLocal(name);
  if (v == nullptr && c_.currentClass() != nullptr && c_.routine() != nullptr) {
    size_t index;
    if (const FieldDef* fd = c_.fieldNamed(c_.currentClass(), name, &index)) {
      out->node = std::make_unique<FieldPlace>(at, nullptr, index, fd->name, c_.runtime);
      out->type = fd->type;
      return true;
    }
  }
  if (v == nullptr && c_.currentClass() != nullptr) {
    if (const ConstDef* c = c_.classConstant(c_.currentClass(), name)) {
      *out = c_.constant(c->value, c->type, at);
      return true;
    }
  }
  if (v == nullptr) v = c_.findOuter(name);
  if (v == nullptr) return false;
  out->type = v->type;
  switch (v->where) {
    case Variable::Where::Constant:
      *out = c_.constant(v->value, v->type, at);
      return true;
    case Variable::Where::ByRef:
      out->node = std::make_unique<ByRefPlace>(at, v->slot);
      return true;
    default: {
      bool global = v->where == Variable::Where::Global;
      if (v->type->base == Base::Object)
        out->node = std::make_unique<ObjectVarPlace>(at, global, v->slot, v->name, c_.runtime);
      else
        out->node = std::make_unique<VarPlace>(at, global, v->slot);
      return true;
    }
  }
}

std::unique_ptr<Place> Calls::variablePlace_(const std::string& name, Position at, const DataType** type) {
  Typed t;
  if (!variable(name, at, &t))
    faults::at(at, faults::suggesting(faults::unknownVariable(name), nearestName(name, c_.valueNames())));
  if (t.constant) faults::at(at, faults::isAConstant(name));
  *type = t.type;
  return std::unique_ptr<Place>(static_cast<Place*>(t.node.release()));
}

std::unique_ptr<Place> Calls::place(const Expr& e, const DataType** type) {
  if (e.kind == ExprKind::Name) return variablePlace_(e.text, e.position, type);
  if (e.kind == ExprKind::Call) {
    const DataType* arrayType = nullptr;
    Typed probe;
    if (variable(e.text, e.position, &probe) && !probe.constant) {
      arrayType = probe.type;
      if (arrayType->base != Base::Array) faults::at(e.position, faults::variableNotArray(e.text));
      if (e.args.size() != 1) faults::at(e.position, faults::elementIndexes(e.text, e.args.size()));
      NodePtr index = c_.convertTo(c_.expression(*e.args[0]), c_.types.int64(), e.args[0]->position, "an index");
      *type = arrayType->element;
      return elementPlace_(e.position, std::move(probe.node), std::move(index), c_.runtime);
    }
    faults::at(e.position, faults::notAssignable());
  }
  if (e.kind == ExprKind::Member) {
    Typed self = c_.expression(*e.target);
    if (objectKind(self.type) == ObjectKind::Program) {
      size_t index;
      const FieldDef* fd = c_.fieldNamed(self.type->own, e.text, &index);
      if (fd == nullptr) {
        if (!c_.methodsNamed(self.type->own, e.text).empty())
          faults::at(e.position, faults::methodAssigned(self.type->name + "." + e.text));
        faults::at(e.position, faults::suggesting(faults::noMember(self.type->name, e.text, false),
                                                  nearestName(e.text, Checking::memberNames(self.type->own))));
      }
      auto field = std::make_unique<FieldPlace>(e.position, std::move(self.node), index, fd->name, c_.runtime);
      if (!e.parentheses) {
        *type = fd->type;
        return field;
      }
      if (fd->type->base != Base::Array || e.args.size() != 1)
        faults::at(e.position, faults::propertyArguments(self.type->name + "." + fd->name));
      NodePtr i = c_.convertTo(c_.expression(*e.args[0]), c_.types.int64(), e.args[0]->position, "an index");
      *type = fd->type->element;
      return std::make_unique<ElementPlace>(e.position, std::move(field), std::move(i), c_.runtime);
    }
    if (self.type->base == Base::Unknown) {
      *type = c_.types.unknown();
      return std::make_unique<FieldPlace>(e.position, std::move(self.node), 0, e.text, c_.runtime);
    }
    faults::at(e.position, faults::noMember(self.type->name, e.text, e.parentheses));
  }
  faults::at(e.position, faults::notAssignable());
}

// ---- routines

namespace {

// The arguments a routine requires: those before the first with a default or the
// ParamArray.
size_t requiredArguments_(const RoutineDef& r) {
  size_t required = 0;
  for (const ParameterDef& p : r.params)
    if (!p.defaultValue && !p.paramArray) ++required;
  return required;
}
bool hasParamArray_(const RoutineDef& r) { return !r.params.empty() && r.params.back().paramArray; }
// The type argument i is taken as: its parameter's, or from the ParamArray on, its element.
const DataType* wantedType_(const RoutineDef& r, size_t i) {
  if (hasParamArray_(r) && i + 1 >= r.params.size()) return r.params.back().type->element;
  return r.params[i].type;
}
bool takesCount_(const RoutineDef& r, size_t n) {
  return n >= requiredArguments_(r) && (hasParamArray_(r) || n <= r.params.size());
}

}  // namespace

RoutineDef* Calls::chooseRoutine_(const std::vector<RoutineDef*>& candidates, const std::string& shown,
                                   const std::vector<Typed>& args, const std::vector<ExprPtr>& argExprs,
                                   Position at) {
  RoutineDef* best = nullptr;
  int bestScore = -1;
  std::vector<RoutineDef*> counted;
  std::vector<RoutineDef*> tied;  // every fitting routine with the best score, best first
  for (RoutineDef* r : candidates) {
    if (!takesCount_(*r, args.size())) continue;
    counted.push_back(r);
    int score = 0;
    bool fits = true;
    for (size_t i = 0; i < args.size() && fits; ++i) {
      const DataType* want = wantedType_(*r, i);
      if (!assignable(args[i].type, want)) fits = false;
      else if (args[i].type == want) score += 2;
      else if (isNumeric(want) == isNumeric(args[i].type) && !(args[i].type->base == Base::Double && isIntegral(want))) score += 1;
    }
    // Of two that fit the arguments alike, one that takes them as they are goes before one
    // that gathers them into a ParamArray.
    score = 2 * score + (hasParamArray_(*r) ? 0 : 1);
    if (fits && score > bestScore) {
      best = r;
      bestScore = score;
      tied.assign(1, r);
    } else if (fits && score == bestScore) {
      tied.push_back(r);
    }
  }
  // Two routines that fit equally well: the host's compiler picks neither, and neither
  // does the order of their declarations.
  if (tied.size() > 1) {
    std::string names;
    for (size_t i = 0; i < tied.size(); ++i)
      names += (i == 0 ? "" : i + 1 == tied.size() ? " and " : ", ") + tied[i]->signature();
    std::string text = "(";
    for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i].type->name;
    faults::at(at, "ambiguous call of " + shown + ": " + names + (tied.size() == 2 ? " both" : " all") +
                       " take " + text + ")");
  }
  if (best != nullptr) return best;
  if (counted.empty()) {
    // Only too few arguments miss a routine with a ParamArray: it takes any count from
    // its required ones on ("2 or more arguments").
    size_t open = host::kNoMoreArguments;
    std::vector<size_t> counts;
    for (RoutineDef* r : candidates) {
      size_t required = requiredArguments_(*r);
      if (hasParamArray_(*r)) {
        open = std::min(open, required);
        continue;
      }
      for (size_t n = required; n <= r->params.size(); ++n) counts.push_back(n);
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    faults::at(at, faults::argumentCount(shown, host::argumentCountText(counts, open), args.size()));
  }
  if (counted.size() == 1) {
    RoutineDef* r = counted[0];
    for (size_t i = 0; i < args.size(); ++i)
      if (!assignable(args[i].type, wantedType_(*r, i)))
        faults::at(argExprs[i]->position,
                   faults::argumentType(i, r->signature(), wantedType_(*r, i)->name, args[i].type->name));
  }
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i].type->name;
  faults::at(at, faults::noOverload(shown, text + ")"));
}

// Whether a method call may borrow its receiver from the variable it reads: a local of
// the calling routine (at the top level the locals are the globals), which only that
// routine's own statements can assign, or a call it passes the variable to ByRef. So: the
// call passes it to no ByRef parameter, and its arguments, read after the receiver, run
// none of the program's code.
bool borrowsReceiver_(const RoutineCall& call, bool inRoutine) {
  const VariableSlot* v = call.self_ ? call.self_->variable() : nullptr;
  if (!inRoutine || v == nullptr || v->global) return false;
  for (const auto& ref : call.refs_)
    if (ref && (ref->variable() == nullptr || *ref->variable() == *v)) return false;
  for (const NodePtr& a : call.args_)
    if (a && !a->quiet()) return false;
  return true;
}

Typed Calls::callRoutine_(RoutineDef* r, NodePtr self, const std::vector<ExprPtr>& argExprs,
                           std::vector<Typed> args, bool virtualCall, Position at) {
  c_.notesObjectsMade();
  auto call = std::make_unique<RoutineCall>(at, r, c_.runtime);
  call->wordResult_ = r->isFunction && RoutineCall::byWord_(r->result);
  call->self_ = std::move(self);
  call->virtual_ = virtualCall;
  size_t fixed = hasParamArray_(*r) ? r->params.size() - 1 : args.size();
  if (hasParamArray_(*r)) {
    // The arguments from the ParamArray's place on, each converted to its element type,
    // are made into the array the parameter receives.
    const DataType* element = r->params.back().type->element;
    std::vector<NodePtr> items;
    for (size_t i = fixed; i < args.size(); ++i)
      items.push_back(c_.convertTo(std::move(args[i]), element, argExprs[i]->position,
                                   "argument " + std::to_string(i + 1) + " of " + r->signature()));
    call->args_.resize(r->params.size());
    call->args_[fixed] = std::make_unique<ArrayOf>(at, element, std::move(items));
  }
  if (call->args_.size() < args.size()) call->args_.resize(args.size());
  for (size_t i = 0; i < std::min(fixed, args.size()); ++i) {
    const ParameterDef& p = r->params[i];
    if (p.byRef) {
      const DataType* type = nullptr;
      const Expr& a = *argExprs[i];
      if (a.kind != ExprKind::Name && a.kind != ExprKind::Call && a.kind != ExprKind::Member)
        faults::at(a.position, faults::byRefNeedsVariable(i, r->signature()));
      std::unique_ptr<Place> pl = place(a, &type);
      if (type != p.type)
        faults::at(a.position, faults::byRefType(i, r->signature(), p.type->name, type->name));
      call->refs_.resize(i + 1);
      call->refs_[i] = std::move(pl);
    } else {
      call->args_[i] = c_.convertTo(std::move(args[i]), p.type, argExprs[i]->position,
                                 "argument " + std::to_string(i + 1) + " of " + r->signature());
    }
  }
  call->borrowSelf_ = borrowsReceiver_(*call, c_.routine() != nullptr);
  Typed t;
  t.type = r->result;
  if (!callsByWord_(*r, *call)) t.node = std::move(call);
  else if (r->params.size() == 1) t.node = std::make_unique<WordCall<true>>(at, r, std::move(call->args_), c_.runtime);
  else t.node = std::make_unique<WordCall<false>>(at, r, std::move(call->args_), c_.runtime);
  t.declaration = r->signature();
  t.call = true;
  return t;
}

Typed Calls::call(const Expr& e) {
  if (e.kind == ExprKind::Me) {
    if (c_.currentClass() == nullptr || c_.routine() == nullptr) faults::at(e.position, faults::onlyInMethods("Me"));
    Typed t;
    t.node = std::make_unique<MeNode>(e.position);
    t.type = c_.currentClass()->type;
    return t;
  }
  Typed found;
  bool isVariable = variable(e.text, e.position, &found);
  if (isVariable && e.kind == ExprKind::Name) return found;
  if (isVariable) {
    if (found.type->base == Base::Array) {
      if (e.args.size() != 1)
        faults::at(e.position, faults::elementIndexes(e.text, e.args.size()));
      NodePtr index = c_.convertTo(c_.expression(*e.args[0]), c_.types.int64(), e.args[0]->position, "an index");
      Typed t;
      t.type = found.type->element;
      t.node = elementPlace_(e.position, std::move(found.node), std::move(index), c_.runtime);
      return t;
    }
    if (found.type->base != Base::Unknown) faults::at(e.position, faults::variableNotFunction(e.text));
    return found;
  }
  std::vector<Typed> args;
  auto arguments = [&] {
    for (const auto& a : e.args) args.push_back(c_.expression(*a));
  };
  // A method of the class being checked, called on Me
  if (c_.currentClass() != nullptr && c_.routine() != nullptr) {
    std::vector<RoutineDef*> methods = c_.methodsNamed(c_.currentClass(), e.text);
    if (!methods.empty() && !sameName(e.text, "Constructor")) {
      arguments();
      RoutineDef* r = chooseRoutine_(methods, c_.currentClass()->name + "." + methods[0]->name, args, e.args, e.position);
      return callRoutine_(r, nullptr, e.args, std::move(args), true, e.position);
    }
  }
  std::vector<RoutineDef*> routines = c_.routinesNamed(e.text);
  if (!routines.empty()) {
    arguments();
    RoutineDef* r = chooseRoutine_(routines, routines[0]->name, args, e.args, e.position);
    return callRoutine_(r, nullptr, e.args, std::move(args), false, e.position);
  }
  bool isBuiltin = false;
  Typed b = builtins_.builtin(e, &isBuiltin);
  if (isBuiltin) return b;
  // A cast, ClassName(object), as the host language writes it: the object itself when it
  // is of that class (or Nil), else IllegalCastException.
  if (const DataType* to = c_.classType(e.text); to != nullptr || sameName(e.text, "Object")) {
    if (to == nullptr) to = c_.types.object();
    if (e.kind == ExprKind::Name) faults::at(e.position, faults::classNotValue(e.text));
    if (e.args.size() != 1)
      faults::at(e.position, faults::castArguments(to->name, e.args.size()));
    Typed v = c_.expression(*e.args[0]);
    if (!isObject(v.type) && v.type->base != Base::Unknown)
      faults::at(e.position, faults::cannotCast(v.type->name, to->name));
    Typed t;
    t.type = to;
    if (v.node != nullptr && castsItsResult(*v.node, to, e.position))  // plugin_calls.h
      t.node = std::move(v.node);
    else
      t.node = std::make_unique<Cast>(e.position, std::move(v.node), to, c_.runtime);
    return t;
  }
  // Either form may have meant a variable (an array's element) or a routine.
  std::vector<std::string> names = c_.valueNames(), routineNames = c_.routineNames();
  names.insert(names.end(), routineNames.begin(), routineNames.end());
  std::string meant = nearestName(e.text, names);
  if (e.kind == ExprKind::Name) faults::at(e.position, faults::suggesting(faults::unknownVariable(e.text), meant));
  faults::at(e.position, faults::suggesting(faults::unknownFunction(e.text), meant));
}

Typed Calls::member(const Expr& e) {
  // ClassName.Constant
  if (e.target->kind == ExprKind::Name && !e.parentheses) {
    Typed probe;
    if (!variable(e.target->text, e.target->position, &probe)) {
      const DataType* cls = c_.classType(e.target->text);
      if (cls != nullptr && objectKind(cls) == ObjectKind::Program) {
        if (const ConstDef* c = c_.classConstant(cls->own, e.text)) return c_.constant(c->value, c->type, e.position);
        faults::at(e.position, faults::noConstant(cls->name, e.text));
      }
    }
  }
  Typed self = c_.expression(*e.target);
  const DataType* type = self.type;
  if (type->base == Base::Unknown) {
    self.call = true;  // whatever it is, its mistake was reported where the type was lost
    return self;
  }
  ObjectKind kind = objectKind(type);
  if (kind == ObjectKind::Plugin) return plugin_.pluginMember(std::move(self), e);
  if (kind == ObjectKind::Interface) return plugin_.interfaceMember(std::move(self), e);
  if (type->base == Base::Array) {
    using W = ArrayMethod::What;
    static const std::pair<const char*, W> kMethods[] = {
        {"Append", W::Append}, {"Add", W::Append},      {"Insert", W::Insert}, {"AddAt", W::Insert},
        {"Remove", W::Remove}, {"RemoveAt", W::Remove}, {"Pop", W::Pop},       {"IndexOf", W::IndexOf},
        {"Ubound", W::Last},   {"LastIndex", W::Last},  {"LastRowIndex", W::Last}, {"Count", W::Count}};
    if (sameName(e.text, "Sort") || sameName(e.text, "SortWith")) {
      bool with = sameName(e.text, "SortWith");
      const DataType* element = type->element;
      std::string shown = with ? "SortWith" : "Sort";
      if (!isNumeric(element) && element->base != Base::String)
        faults::at(e.position, faults::takes(shown, "an array of numbers or Strings", type->name));
      if (with && e.args.empty())
        faults::at(e.position, faults::argumentCount("the array method SortWith", "1 or more arguments", 0));
      if (!with && !e.args.empty())
        faults::at(e.position, faults::argumentCount("the array method Sort", host::argumentCountText({}), e.args.size()));
      std::vector<NodePtr> others;
      for (const auto& a : e.args) {
        Typed o = c_.expression(*a);
        if (o.type->base != Base::Array && o.type->base != Base::Unknown)
          faults::at(a->position, faults::takes("SortWith", "arrays", o.type->name));
        others.push_back(std::move(o.node));
      }
      Typed t;
      t.type = c_.types.nothing();
      t.node = std::make_unique<ArraySort>(e.position, std::move(self.node), std::move(others), element, c_.runtime);
      t.call = true;
      return t;
    }
    for (const auto& [name, what] : kMethods) {
      if (!sameName(name, e.text)) continue;
      size_t wanted = what == W::Insert ? 2 : (what == W::Append || what == W::Remove || what == W::IndexOf) ? 1 : 0;
      if (e.args.size() != wanted)
        faults::at(e.position, faults::argumentCount("the array method " + std::string(name), host::argumentCountText({&wanted, 1}),
                                                     e.args.size()));
      NodePtr a, b;
      const DataType* element = type->element;
      if (what == W::Append || what == W::IndexOf)
        a = c_.convertTo(c_.expression(*e.args[0]), element, e.args[0]->position, "an element of " + type->name);
      if (what == W::Insert || what == W::Remove)
        a = c_.convertTo(c_.expression(*e.args[0]), c_.types.int64(), e.args[0]->position, "an index");
      if (what == W::Insert)
        b = c_.convertTo(c_.expression(*e.args[1]), element, e.args[1]->position, "an element of " + type->name);
      Typed t;
      t.type = what == W::Pop ? element : (what == W::IndexOf || what == W::Last || what == W::Count) ? c_.types.integer() : c_.types.nothing();
      t.node = std::make_unique<ArrayMethod>(e.position, what, std::move(self.node), std::move(a), std::move(b), element, c_.runtime);
      t.call = what != W::Count && what != W::Last;
      return t;
    }
    faults::at(e.position, faults::arrayNoMethod(e.text));
  }
  if (kind == ObjectKind::Program) {
    const ClassDef* cls = type->own;
    size_t index;
    std::vector<RoutineDef*> methods = c_.methodsNamed(cls, e.text);
    const FieldDef* fd = c_.fieldNamed(cls, e.text, &index);
    if (fd != nullptr && !(e.parentheses && !methods.empty())) {
      auto field = std::make_unique<FieldPlace>(e.position, std::move(self.node), index, fd->name, c_.runtime);
      Typed t;
      if (!e.parentheses) {
        t.type = fd->type;
        t.node = std::move(field);
        return t;
      }
      if (fd->type->base != Base::Array || e.args.size() != 1)
        faults::at(e.position, faults::propertyArguments(cls->name + "." + fd->name));
      NodePtr i = c_.convertTo(c_.expression(*e.args[0]), c_.types.int64(), e.args[0]->position, "an index");
      t.type = fd->type->element;
      t.node = std::make_unique<ElementPlace>(e.position, std::move(field), std::move(i), c_.runtime);
      return t;
    }
    if (const ConstDef* c = c_.classConstant(cls, e.text)) return c_.constant(c->value, c->type, e.position);
    if (methods.empty() || sameName(e.text, "Constructor") || sameName(e.text, "Destructor"))
      faults::at(e.position, faults::suggesting(faults::noMember(cls->name, e.text, e.parentheses),
                                                nearestName(e.text, Checking::memberNames(cls))));
    std::vector<Typed> args;
    for (const auto& a : e.args) args.push_back(c_.expression(*a));
    RoutineDef* r = chooseRoutine_(methods, cls->name + "." + methods[0]->name, args, e.args, e.position);
    return callRoutine_(r, std::move(self.node), e.args, std::move(args), true, e.position);
  }
  faults::at(e.position, faults::noMember(type->name, e.text, e.parentheses));
}

Typed Calls::superCall(const Expr& e) {
  if (c_.currentClass() == nullptr || c_.routine() == nullptr) faults::at(e.position, faults::onlyInMethods("Super"));
  if (c_.currentClass()->base == nullptr) faults::at(e.position, faults::inheritsNothing(c_.currentClass()->name));
  std::vector<RoutineDef*> methods = c_.methodsNamed(c_.currentClass()->base, e.text);
  if (methods.empty())
    faults::at(e.position, faults::suggesting(faults::noMember(c_.currentClass()->base->name, e.text, true),
                                              nearestName(e.text, Checking::memberNames(c_.currentClass()->base))));
  std::vector<Typed> args;
  for (const auto& a : e.args) args.push_back(c_.expression(*a));
  RoutineDef* r = chooseRoutine_(methods, c_.currentClass()->base->name + "." + methods[0]->name, args, e.args, e.position);
  return callRoutine_(r, nullptr, e.args, std::move(args), false, e.position);
}

Typed Calls::newObject(const std::string& className, const std::vector<ExprPtr>& argExprs, Position at) {
  c_.notesObjectsMade();
  const DataType* type = sameName(className, "Object") ? c_.types.object() : c_.classType(className);
  if (type == nullptr) {
    if (c_.types.scalarNamed(className) != nullptr) faults::at(at, faults::newNeedsClass(c_.types.scalarNamed(className)->name));
    faults::at(at, faults::suggesting(faults::unknownClass(className), nearestName(className, c_.typeNames())));
  }
  switch (objectKind(type)) {
    case ObjectKind::Any: {
      if (!argExprs.empty()) faults::at(at, faults::newObjectArguments());
      Typed t;
      t.type = type;
      t.node = std::make_unique<NewPlainObject>(at, c_.runtime);
      return t;
    }
    case ObjectKind::Plugin:
      return plugin_.pluginNew(type, argExprs, at);
    case ObjectKind::Interface:
      faults::at(at, faults::newOfInterface(type->name));
    default:
      break;
  }
  const ClassDef* cls = type->own;
  auto made = std::make_unique<NewInstance>(at, cls, c_.runtime);
  std::vector<Typed> args;
  for (const auto& a : argExprs) args.push_back(c_.expression(*a));
  std::vector<RoutineDef*> constructors = c_.methodsNamed(cls, "Constructor");
  if (!constructors.empty()) {
    RoutineDef* r = chooseRoutine_(constructors, cls->name + ".Constructor", args, argExprs, at);
    Typed c = callRoutine_(r, nullptr, argExprs, std::move(args), false, at);
    made->constructor_.reset(static_cast<RoutineCall*>(c.node.release()));
  } else if (!args.empty()) {
    faults::at(at, faults::noConstructor(cls->name));
  }
  Typed t;
  t.type = type;
  t.node = std::move(made);
  return t;
}

}  // namespace interpreter
