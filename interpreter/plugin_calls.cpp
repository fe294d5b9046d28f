// Calls into the plugin and their messages: a method, property or constructor of a
// plugin class is resolved here, once, by the declared types of the arguments
// (host::findOverload), and the node calls the record it found (host::Host::callResolved).
// When nothing fits, the host's structured failure says why, and the message is worded
// from it. An object argument for a class-typed parameter must be declared as that class.
#include <new>

#include "interpreter/plugin_calls.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/suggestions.h"

namespace interpreter {
namespace {

// Room for the most arguments a call passes, as the host takes them (the instance is a
// word too); the checker refuses more (host::maxArguments).
constexpr size_t kMaxArguments = host::maxArguments(host::CallForm::Call);

host::Type hostType_(const DataType* t) {
  switch (t->base) {
    case Base::Integer:
    case Base::Int64:
      return host::Type::Integer;
    case Base::UInt32:
      return host::Type::UInt32;
    case Base::Boolean:
      return host::Type::Boolean;
    case Base::Object:
    case Base::Nil:
      return host::Type::Object;
    default:
      return host::Type::Nothing;  // strings, Doubles and arrays never cross
  }
}

// Borrows v's object: the word passed is lent for the call, as the host lends it.
[[gnu::always_inline]] inline host::Value word_(const Cell& v, host::Type type) {
  switch (type) {
    case host::Type::Integer:
      return host::i32(static_cast<int32_t>(v.word));
    case host::Type::UInt32:
      return host::u32(static_cast<uint32_t>(v.word));
    case host::Type::Boolean:
      return host::boolean(v.word != 0);
    default:
      return host::obj(v.tag == Cell::Tag::Ref ? v.object : nullptr);
  }
}

// Steals the reference an Object result carries; *data: the object's client data, as the
// result was met (null for Nil).
[[gnu::always_inline]] inline Cell fromHost_(Runtime& rt, host::Value v, host::Type type, void** data) {
  switch (type) {
    case host::Type::Integer:
      return Cell::ofWord(static_cast<int32_t>(v.word));
    case host::Type::UInt32:
    case host::Type::Nothing:
      return Cell::ofWord(v.word);
    case host::Type::Boolean:
      return Cell::ofWord(v.word != 0 ? 1 : 0);
    case host::Type::Object:
      // Most objects handed back were met before (they carry their label or instance).
      if (host::Obj o = v.object(); o != nullptr) {
        *data = rt.host().clientData(o);
        if (*data == nullptr) rt.meet(o);
      }
      return Cell::ofObject(v.object());
  }
  return Cell();
}

// A cast of a crossing's object result, ClassName(call), checked by the crossing once the
// call is over, as the Cast node of calls.cpp would check it: to a program class by the
// instance the client data found as the result was met names, which saves a second
// lookup; to another class as Runtime::isA checks it. A failed cast raises what the Cast
// node raises, at the cast.
struct CastOfResult {
  const DataType* to = nullptr;  // null: no cast
  Position at;
  // Borrows result; data is its client data, as fromHost_ found it.
  void check(Runtime& rt, const Cell& result, void* data) const {
    if (result.isNil()) return;
    bool fits;
    if (objectKind(to) == ObjectKind::Program) {
      const Instance* inst = Runtime::instanceIn(data);
      fits = inst != nullptr && (inst->cls == to->own || inherits(inst->cls, to->own));
    } else {
      fits = rt.isA(result.object, to);
    }
    if (!fits) rt.raise(rt.exceptions.illegalCast, faults::notA(rt.kindName(result, to), to->name), at);
  }
};

// A crossing's argument: its node, the type it crosses as, and whether the variable it
// reads may lend its object for the call (Crossing::settle).
struct Argument {
  NodePtr node;
  host::Type type = host::Type::Nothing;
  bool borrow = false;
};

// The arguments of a crossing, in place: the host takes a handful at most (kMaxArguments,
// checked before a crossing is made).
class Arguments {
 public:
  void emplace_back(NodePtr node, host::Type type) {
    at_[n_].node = std::move(node);
    at_[n_].type = type;
    ++n_;
  }
  size_t size() const { return n_; }
  Argument& operator[](size_t i) { return at_[i]; }

 private:
  Argument at_[kMaxArguments];
  size_t n_ = 0;
};

// Room for the words of a call's arguments, left unwritten until arguments_ fills them.
struct Words {
  Words() {}
  union {
    host::Value at[kMaxArguments];
  };
};

// The Cells that hold a crossing's object arguments (and an assigned value) for the call,
// made only for those that need one: a call passes a handful at most, and most none.
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    while (n_ > 0) cell_(--n_).~Cell();
  }
  // Holds v for the call; steals what it owns.
  const Cell& hold(Cell v) { return *new (raw_ + n_++ * sizeof(Cell)) Cell(std::move(v)); }
  // The references held are handed to the host with the call (host::Host::Handover), which
  // gives them back: from here on they are not the Cells' to release.
  void handOver() {
    while (n_ > 0) {
      Cell& c = cell_(--n_);
      if (c.tag == Cell::Tag::Ref) c.tag = Cell::Tag::Word;
      c.~Cell();
    }
  }

 private:
  Cell& cell_(size_t i) { return *std::launder(reinterpret_cast<Cell*>(raw_ + i * sizeof(Cell))); }
  alignas(Cell) unsigned char raw_[(kMaxArguments + 1) * sizeof(Cell)];  // and an assigned value
  size_t n_ = 0;
};

// What the three kinds of crossing share: the instance, the arguments, the check after.
// The instance is held for the call by a reference of the crossing's own, so that a
// plugin that drops one reference too many on it leaves it alive until the call is over,
// and the program's variable is found holding a destroyed object afterwards. An object
// argument is held by one as well, in a Cell, unless it is a variable that lends its
// object (Node::lent()) and every operand evaluated after it is quiet (settle()): then the
// variable's reference holds it, which saves a lock and a release per argument.
//
// The host takes and gives back these references itself, where it has the objects'
// records at hand (host::Host::Handover): an instance lent by its variable is held by the
// host for the call, and the references of the arguments held in Cells are handed to it
// with the call, which releases them after. Only an instance that is no variable's (a
// function's result) is held and released here.
struct Crossing : Node {
  Crossing(Position at, Runtime& rt, std::string during) : Node(at), rt_(rt), during_(std::move(during)) {}
  // Decides which arguments may be borrowed, once the operands are in place; last: what
  // is evaluated after the arguments (an assigned value), or null.
  void settle(const Node* last) {
    bool quietAfter = last == nullptr || last->quiet();
    for (size_t i = args_.size(); i-- > 0;) {
      Argument& a = args_[i];
      a.borrow = quietAfter && a.type == host::Type::Object && a.node->lends();
      quietAfter = quietAfter && a.node->quiet();
    }
    lendSelf_ = quietAfter && self_ && self_->lends();
  }
  // The instance: lent by its variable, for the host to hold (handover.holdSelf), or held
  // in holder.
  [[gnu::always_inline]] host::Obj instance_(Frame& f, Cell& holder, const std::string& member,
                                             host::Host::Handover& handover) {
    const Cell* self = lendSelf_ ? self_->lent(f) : nullptr;
    if (self != nullptr) {
      handover.holdSelf = true;
    } else {
      holder = self_->value(f);
      self = &holder;
    }
    if (self->isNil()) rt_.raise(rt_.exceptions.nilObject, faults::onNil(member), position);
    return self->object;
  }
  // Runs the host's side of the call; a mistake the host refuses is a fault at this call.
  template <class Call>
  auto crossing_(Call&& call) {
    try {
      return call();
    } catch (const host::ProgramError& e) {
      faults::at(position, e.what());
    }
  }
  // Numbers go as their words; an object argument is lent by its variable or held in
  // `held` for the call, to be handed over with it (handover.givenArguments). Most calls
  // pass one argument (a key, an index): that one is passed without the loop.
  [[gnu::always_inline]] size_t arguments_(Frame& f, Held& held, Words& words, host::Host::Handover& handover) {
    size_t n = args_.size();
    if (n == 1) {
      argument_(f, 0, held, words, handover);
      return 1;
    }
    for (size_t i = 0; i < n; ++i) argument_(f, i, held, words, handover);
    return n;
  }
  [[gnu::always_inline]] void argument_(Frame& f, size_t i, Held& held, Words& words,
                                        host::Host::Handover& handover) {
    Argument& a = args_[i];
    if (a.type != host::Type::Object) {
      words.at[i] = word_(Cell::ofWord(a.node->word(f)), a.type);
      return;
    }
    const Cell* lent = a.borrow ? a.node->lent(f) : nullptr;
    if (lent == nullptr) {
      lent = &held.hold(a.node->value(f));
      handover.givenArguments |= 1u << i;
    }
    words.at[i] = word_(*lent, a.type);
  }
  // A call of a method m on the instance: the record called is recordFor(instance), found
  // once the instance is read and before the arguments are; the result is typed as m's.
  template <class RecordFor>
  [[gnu::always_inline]] Cell callRecord_(Frame& f, const host::MethodInfo& m, RecordFor recordFor) {
    Cell holder;
    Held held;
    Words words;
    host::Host::Handover handover;
    host::Obj self = instance_(f, holder, m.name, handover);
    const host::MethodInfo& record = recordFor(self);
    size_t n = arguments_(f, held, words, handover);
    held.handOver();
    host::Value raw = crossing_(
        [&] { return rt_.host().callResolved(self, record, std::span<const host::Value>(words.at, n), handover); });
    return result_(raw, m.resultType);
  }
  // The call's result, once the call is over: what the plugin raised is raised first,
  // then the cast the crossing took over (castOfResult_) is checked.
  Cell result_(host::Value raw, host::Type type) {
    void* data = nullptr;
    Cell result = fromHost_(rt_, raw, type, &data);
    rt_.afterPluginCall(position, during_);
    if (castOfResult_.to != nullptr) castOfResult_.check(rt_, result, data);
    return result;
  }
  Runtime& rt_;
  std::string during_;
  NodePtr self_;
  Arguments args_;
  bool lendSelf_ = false;  // the instance's node lends, and every operand after it is quiet
  CastOfResult castOfResult_;
};

struct PluginCall final : Crossing {
  PluginCall(Position at, Runtime& rt, std::string during, const host::MethodInfo& m)
      : Crossing(at, rt, std::move(during)), m_(m) {}
  Cell value(Frame& f) override {
    return callRecord_(f, m_, [this](host::Obj) -> const host::MethodInfo& { return m_; });
  }
  const host::MethodInfo& m_;
};

// A call of an interface's method: the record called is the one of the object's class
// that is declared as the interface's method, found among those the check listed for the
// classes implementing the interface (a handful: a short walk).
struct InterfaceCall final : Crossing {
  InterfaceCall(Position at, Runtime& rt, std::string during, const host::MethodInfo& m)
      : Crossing(at, rt, std::move(during)), m_(m) {}
  Cell value(Frame& f) override {
    return callRecord_(f, m_, [this](host::Obj self) -> const host::MethodInfo& {
      const host::ClassInfo* cls = rt_.host().classInfo(rt_.host().classOfObject(self));
      const host::MethodInfo* target = nullptr;
      for (const auto& [c, record] : targets_)
        if (c == cls) target = record;
      if (target == nullptr) faults::at(position, faults::notA(rt_.label(self), during_));
      return *target;
    });
  }
  const host::MethodInfo& m_;  // the interface's
  std::vector<std::pair<const host::ClassInfo*, const host::MethodInfo*>> targets_;
};

struct PluginAssign final : Action {
  PluginAssign(Position at, Runtime& rt, std::string during, const host::MethodInfo& m)
      : Action(at), call_(at, rt, std::move(during)), m_(m) {}
  struct Holder final : Crossing {
    using Crossing::Crossing;
    Cell value(Frame&) override { return Cell(); }
  };
  Flow run(Frame& f) override {
    Cell holder;
    Held held;
    Words words;
    host::Host::Handover handover;
    host::Obj self = call_.instance_(f, holder, m_.name, handover);
    size_t n = call_.arguments_(f, held, words, handover);
    // The assigned value is evaluated last: a variable may always lend it. A number or a
    // Boolean (HasKey(o) = True) owns nothing and goes as its word, with no Cell to hold.
    host::Value value = type_ == host::Type::Object ? assigned_(f, held, handover)
                                                    : word_(Cell::ofWord(value_->word(f)), type_);
    held.handOver();
    call_.crossing_([&] {
      call_.rt_.host().assignResolved(self, m_, std::span<const host::Value>(words.at, n), value, handover);
    });
    call_.rt_.afterPluginCall(position, call_.during_);
    return kNormal;
  }
  // An object value: lent by its variable, or held for the call and handed over with it.
  [[gnu::always_inline]] host::Value assigned_(Frame& f, Held& held, host::Host::Handover& handover) {
    const Cell* assigned = lendValue_ ? value_->lent(f) : nullptr;
    if (assigned == nullptr) {
      assigned = &held.hold(value_->value(f));
      handover.givenAssigned = true;
    }
    return host::obj(assigned->tag == Cell::Tag::Ref ? assigned->object : nullptr);
  }
  Holder call_;
  const host::MethodInfo& m_;
  NodePtr value_;
  host::Type type_ = host::Type::Object;
  bool lendValue_ = false;  // an object value of a node that lends()
};

struct PluginGet final : Crossing {
  PluginGet(Position at, Runtime& rt, std::string during, const host::PropertyInfo& p)
      : Crossing(at, rt, std::move(during)), p_(p) {}
  Cell value(Frame& f) override {
    Cell holder;
    host::Host::Handover handover;
    host::Obj self = instance_(f, holder, p_.name, handover);
    host::Value raw = crossing_([&] { return rt_.host().getResolved(self, p_, handover); });
    return result_(raw, p_.type);
  }
  const host::PropertyInfo& p_;
};

struct PluginNew final : Crossing {
  PluginNew(Position at, Runtime& rt, std::string during, const host::ClassInfo& cls)
      : Crossing(at, rt, std::move(during)), cls_(cls) {}
  Cell value(Frame& f) override {
    Held held;
    Words words;
    host::Host::Handover handover;
    size_t n = arguments_(f, held, words, handover);
    host::Obj o = rt_.host().create(cls_);
    if (handle_ == nullptr) handle_ = rt_.host().objectClass(cls_);
    rt_.meetNew(o, handle_);
    Cell made = Cell::ofObject(o);
    if (constructor_ != nullptr) {
      held.handOver();
      host::Value raw = crossing_(
          [&] { return rt_.host().callResolved(o, *constructor_, std::span<const host::Value>(words.at, n), handover); });
      void* data;
      fromHost_(rt_, raw, constructor_->resultType, &data);  // what a constructor returns is dropped
      rt_.afterPluginCall(position, during_);
    }
    return made;
  }
  const host::ClassInfo& cls_;
  const host::ObjectClass* handle_ = nullptr;
  const host::MethodInfo* constructor_ = nullptr;
};

// A declared parameter or result type as the program's author would write it.
std::string declaredTypeText_(const std::string& typeName, host::Type type) {
  switch (type) {
    case host::Type::Integer:
      return "Integer";
    case host::Type::UInt32:
      return "UInt32";
    case host::Type::Boolean:
      return "Boolean";
    default:
      return sameName(typeName, "Object") ? "Object" : typeName;
  }
}

}  // namespace

// The properties and methods of a plugin's class, for a suggestion.
static std::vector<std::string> memberNames_(const host::ClassInfo& cls) {
  std::vector<std::string> names;
  for (const host::PropertyInfo& p : cls.properties) names.push_back(p.name);
  for (const host::MethodInfo& m : cls.methods)
    if (!sameName(m.name, "Constructor")) names.push_back(m.name);
  return names;
}

// The record a use of `name` reaches with arguments of these declared types; the
// message of why none does.
static const host::MethodInfo& choose_(const host::ClassInfo& cls, const std::string& name,
                                       const std::vector<Typed>& args, host::CallForm form,
                                       const DataType* assigned, Position at,
                                       const std::vector<ExprPtr>& argExprs) {
  using Kind = host::ProgramErrorKind;
  std::vector<host::Type> kinds;
  for (const Typed& a : args) kinds.push_back(hostType_(a.type));
  host::Type assignedKind = assigned ? hostType_(assigned) : host::Type::Nothing;
  host::OverloadFailure failure;
  const host::MethodInfo* m = host::findOverload(cls, name, kinds, form, assignedKind, &failure);
  if (m != nullptr) return *m;
  const host::MethodInfo* named = host::findMethod(cls, name);
  std::string qualified = cls.name + "." + (named != nullptr ? named->name : name);
  switch (failure.kind) {
    case Kind::UnknownMethod:
      if (form == host::CallForm::Assignment)
        if (const host::PropertyInfo* p = host::findProperty(cls, name))
          faults::at(at, faults::readOnly(cls.name + "." + p->name));
      faults::at(at, faults::suggesting(faults::noMember(cls.name, name, true), nearestName(name, memberNames_(cls))));
    case Kind::NotAssignable:
      faults::at(at, form == host::CallForm::Assignment ? faults::cannotBeAssigned(qualified)
                                                      : faults::onlyAssigned(qualified));
    case Kind::WrongArgumentCount:
      faults::at(at, faults::argumentCount(qualified, host::argumentCountText(host::argumentCounts(cls, name, form)), args.size()));
    case Kind::WrongArgumentType: {
      size_t i = static_cast<size_t>(failure.argument);
      std::string expected = declaredTypeText_(failure.wantedTypeName, failure.wanted);
      std::string declaration =
          failure.candidates.size() == 1 ? cls.name + "." + failure.candidates[0]->declaration : qualified;
      if (i < args.size())
        faults::at(argExprs[i]->position, faults::argumentType(i, declaration, expected, args[i].type->name));
      faults::at(at, faults::mustBe("the value assigned to " + declaration, expected, assigned ? assigned->name : "?"));
    }
    case Kind::NoMatchingOverload: {
      std::string text = "(";
      for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i].type->name;
      text += ")";
      if (assigned) text += " = " + assigned->name;
      faults::at(at, faults::noOverload(qualified, text));
    }
    default:
      faults::at(at, host::overloadMessage(cls, name, kinds, form, assignedKind, failure));
  }
}

namespace {

// The declared type of a plugin parameter or result, as the checker types values.
const DataType* typeOf_(Checking& c, const std::string& typeName, host::Type type) {
  switch (type) {
    case host::Type::Integer:
      return c.types.integer();
    case host::Type::UInt32:
      return c.types.uint32();
    case host::Type::Boolean:
      return c.types.boolean();
    case host::Type::Object: {
      const DataType* t = c.classType(typeName);
      bool plugin = t != nullptr && (objectKind(t) == ObjectKind::Plugin || objectKind(t) == ObjectKind::Interface);
      return plugin ? t : c.types.object();
    }
    default:
      return c.types.nothing();
  }
}

// An object for a class-typed parameter must be declared as that class (or be Nil).
void checkObject_(Checking& c, const Typed& arg, const std::string& typeName, host::Type type,
                  const std::string& what, Position at) {
  if (type != host::Type::Object) return;
  const DataType* wanted = typeOf_(c, typeName, type);
  if (!assignable(arg.type, wanted)) faults::at(at, faults::mustBe(what, wanted->name, arg.type->name));
}

// An argument as the plugin takes it: integers of any kind cross as their 32-bit word, so
// between them no conversion is needed.
NodePtr argument_(Checking& c, Typed v, const DataType* to, Position at, const std::string& what) {
  if (isIntegral(v.type) && isIntegral(to)) return std::move(v.node);
  return c.convertTo(std::move(v), to, at, what);
}


// Each argument checked against its parameter of m and converted as the plugin takes it,
// appended to `into` (the call's argument list); messages name it by its place in
// `declaration` and point at its own expression.
template <class Arguments>
void passArguments_(Checking& c, std::vector<Typed>& args, const host::MethodInfo& m, const std::string& declaration,
                    const std::vector<ExprPtr>& exprs, Arguments& into) {
  for (size_t i = 0; i < args.size(); ++i) {
    const host::Param& p = m.params[i];
    Position at = exprs[i]->position;
    std::string what = "argument " + std::to_string(i + 1) + " of " + declaration;
    checkObject_(c, args[i], p.typeName, p.type, what, at);
    into.emplace_back(argument_(c, std::move(args[i]), typeOf_(c, p.typeName, p.type), at, what), p.type);
  }
}

}  // namespace

bool castsItsResult(Node& call, const DataType* to, Position at) {
  Crossing* crossing = nullptr;
  if (auto* c = dynamic_cast<PluginCall*>(&call); c != nullptr && c->m_.resultType == host::Type::Object)
    crossing = c;
  else if (auto* c = dynamic_cast<InterfaceCall*>(&call); c != nullptr && c->m_.resultType == host::Type::Object)
    crossing = c;
  else if (auto* c = dynamic_cast<PluginGet*>(&call); c != nullptr && c->p_.type == host::Type::Object)
    crossing = c;
  if (crossing == nullptr || crossing->castOfResult_.to != nullptr) return false;
  crossing->castOfResult_.to = to;
  crossing->castOfResult_.at = at;
  return true;
}

Typed PluginCalls::pluginMember(Typed self, const Expr& e) {
  c_.notesObjectsMade();
  const host::ClassInfo& cls = *self.type->plugin;
  const host::PropertyInfo* property = host::findProperty(cls, e.text);
  bool isMethod = host::findMethod(cls, e.text) != nullptr;
  Typed t;
  if (property != nullptr && !(e.parentheses && isMethod)) {
    if (e.parentheses) faults::at(e.position, faults::propertyArguments(cls.name + "." + property->name));
    auto get = std::make_unique<PluginGet>(e.position, c_.runtime, cls.name + "." + property->name, *property);
    get->self_ = std::move(self.node);
    get->settle(nullptr);
    t.type = typeOf_(c_, property->typeName, property->type);
    t.node = std::move(get);
    return t;
  }
  if (!isMethod)
    faults::at(e.position, faults::suggesting(faults::noMember(cls.name, e.text, e.parentheses),
                                              nearestName(e.text, memberNames_(cls))));
  std::vector<Typed> args;
  for (const auto& a : e.args) args.push_back(c_.expression(*a));
  const host::MethodInfo& m = choose_(cls, e.text, args, host::CallForm::Call, nullptr, e.position, e.args);
  if (args.size() > host::maxArguments(host::CallForm::Call)) faults::at(e.position, faults::tooManyArguments());
  auto call = std::make_unique<PluginCall>(e.position, c_.runtime, cls.name + "." + m.name, m);
  call->self_ = std::move(self.node);
  std::string declaration = cls.name + "." + m.declaration;
  passArguments_(c_, args, m, declaration, e.args, call->args_);
  call->settle(nullptr);
  t.type = typeOf_(c_, m.resultTypeName, m.resultType);
  t.declaration = declaration;
  t.call = true;
  t.node = std::move(call);
  return t;
}

Typed PluginCalls::interfaceMember(Typed self, const Expr& e) {
  c_.notesObjectsMade();
  const InterfaceDef& interface = *self.type->interface;
  const host::ClassInfo& shape = interface.shape;
  bool isMethod = false;
  for (const host::MethodInfo& m : shape.methods) isMethod = isMethod || sameName(m.name, e.text);
  if (!isMethod)
    faults::at(e.position, faults::suggesting(faults::noMember(shape.name, e.text, e.parentheses),
                                              nearestName(e.text, memberNames_(shape))));
  std::vector<Typed> args;
  for (const auto& a : e.args) args.push_back(c_.expression(*a));
  const host::MethodInfo& m = choose_(shape, e.text, args, host::CallForm::Call, nullptr, e.position, e.args);
  if (args.size() > kMaxArguments) faults::at(e.position, faults::tooManyArguments());
  auto call = std::make_unique<InterfaceCall>(e.position, c_.runtime, shape.name + "." + m.name, m);
  for (const host::ClassInfo* cls : interface.classes) call->targets_.emplace_back(cls, methodFor(*cls, m));
  call->self_ = std::move(self.node);
  std::string declaration = shape.name + "." + m.declaration;
  passArguments_(c_, args, m, declaration, e.args, call->args_);
  call->settle(nullptr);
  Typed t;
  t.type = typeOf_(c_, m.resultTypeName, m.resultType);
  t.declaration = declaration;
  t.call = true;
  t.node = std::move(call);
  return t;
}

ActionPtr PluginCalls::pluginAssignment(Typed self, const Expr& target, const Expr& valueExpr, Position at) {
  c_.notesObjectsMade();
  const host::ClassInfo& cls = *self.type->plugin;
  std::vector<Typed> args;
  for (const auto& a : target.args) args.push_back(c_.expression(*a));
  Typed value = c_.expression(valueExpr);
  const host::MethodInfo& m = choose_(cls, target.text, args, host::CallForm::Assignment, value.type, at, target.args);
  if (args.size() > host::maxArguments(host::CallForm::Assignment)) faults::at(at, faults::tooManyArguments());
  auto assign = std::make_unique<PluginAssign>(at, c_.runtime, cls.name + "." + m.name, m);
  assign->call_.self_ = std::move(self.node);
  std::string declaration = cls.name + "." + m.declaration;
  passArguments_(c_, args, m, declaration, target.args, assign->call_.args_);
  host::Type assignedType = host::assignedType(m);
  const std::string& assignedName = host::assignedTypeName(m);
  checkObject_(c_, value, assignedName, assignedType, "the value assigned to " + declaration, valueExpr.position);
  assign->type_ = assignedType;
  assign->value_ = argument_(c_, std::move(value), typeOf_(c_, assignedName, assignedType), valueExpr.position,
                             "the value assigned to " + declaration);
  assign->lendValue_ = assignedType == host::Type::Object && assign->value_->lends();
  assign->call_.settle(assign->value_.get());
  return assign;
}

Typed PluginCalls::pluginNew(const DataType* type, const std::vector<ExprPtr>& argExprs, Position at) {
  const host::ClassInfo& cls = *type->plugin;
  std::vector<Typed> args;
  for (const auto& a : argExprs) args.push_back(c_.expression(*a));
  auto made = std::make_unique<PluginNew>(at, c_.runtime, cls.name + ".Constructor", cls);
  if (host::findMethod(cls, "Constructor") != nullptr) {
    const host::MethodInfo& m = choose_(cls, "Constructor", args, host::CallForm::Call, nullptr, at, argExprs);
    if (args.size() > host::maxArguments(host::CallForm::Call)) faults::at(at, faults::tooManyArguments());
    made->constructor_ = &m;
    std::string declaration = cls.name + "." + m.declaration;
    passArguments_(c_, args, m, declaration, argExprs, made->args_);
  } else if (!args.empty()) {
    faults::at(at, faults::noConstructor(cls.name));
  }
  made->settle(nullptr);
  Typed t;
  t.type = type;
  t.node = std::move(made);
  return t;
}

}  // namespace interpreter
