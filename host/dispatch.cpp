// Calls into the plugin as the runtime makes them: a method by its declaration, its
// assignment form, a property through its getter. Everything is looked up on the
// instance's own class, in the ClassInfo read at registration; which record a call by
// name reaches is chooseOverload()'s decision (overload_choice.cpp).
//
// The real runtime never passes an object of the wrong class to a class-typed parameter,
// so neither does this host: that, like naming a method that does not exist, is a mistake
// of the program and throws ProgramError, always on the host's side of the boundary.
//
// What comes back is checked as well: an Object result must be nil or a live object (of
// the declared class, when the declaration names one), a Boolean must be 1 or 0, and the
// instance must still be alive afterwards, since the caller holds a reference on it.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/declaration_parser.h"
#include "host/host_state.h"

namespace host {
namespace {

template <class R, class... A>
uint32_t callWith_(uint32_t f, A... a) {
  return reinterpret_cast<R (*)(A...)>(static_cast<uintptr_t>(f))(a...);
}

[[noreturn, gnu::noinline]] void tooManyWords_() {
  throw std::runtime_error("the substitute host passes at most " + std::to_string(kMaxCallWords) +
                           " words to a plugin function");
}

// The body of invoke_, inline where a crossing calls the plugin: one case per count of
// words, up to kMaxCallWords.
static_assert(kMaxCallWords == 8, "callWords_ has a case for each count of words");
[[gnu::always_inline]] inline uint32_t callWords_(uint32_t f, std::span<const uint32_t> w) {
  using W = uint32_t;
  switch (w.size()) {
    case 1:
      return callWith_<W, W>(f, w[0]);
    case 2:
      return callWith_<W, W, W>(f, w[0], w[1]);
    case 3:
      return callWith_<W, W, W, W>(f, w[0], w[1], w[2]);
    case 4:
      return callWith_<W, W, W, W, W>(f, w[0], w[1], w[2], w[3]);
    case 5:
      return callWith_<W, W, W, W, W, W>(f, w[0], w[1], w[2], w[3], w[4]);
    case 6:
      return callWith_<W, W, W, W, W, W, W>(f, w[0], w[1], w[2], w[3], w[4], w[5]);
    case 7:
      return callWith_<W, W, W, W, W, W, W, W>(f, w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
    case 8:
      return callWith_<W, W, W, W, W, W, W, W, W>(f, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                                                  w[7]);
  }
  tooManyWords_();
}

}  // namespace

uint32_t invoke_(uint32_t f, std::span<const uint32_t> w) { return callWords_(f, w); }

namespace {

using Kind = ProgramErrorKind;

// What a crossing is doing, for its messages: "call of Dispose", "ObjectMap.Value(Key as
// Object) as Object (assigned)". Only pointers to names that outlive the call, so that
// nothing is built unless a message is.
struct What {
  const char* prefix;
  const std::string* cls;   // null: no "Class." before the name
  const std::string& name;
  const char* suffix = "";

  std::string text() const {
    return prefix + (cls != nullptr ? *cls + "." : std::string()) + name + suffix;
  }
};

// Room for the words of a call: the instance, the parameters, an assigned value, one more
// than a crossing passes so that words() need not know the form; invoke_ refuses more
// than kMaxCallWords.
constexpr size_t kMaxWords = kMaxCallWords + 1;

// typeName == "Object", as two loads and compares of the six bytes.
bool isObjectName_(const std::string& typeName) {
  if (typeName.size() != 6) return false;
  uint32_t head;
  uint16_t tail;
  std::memcpy(&head, typeName.data(), 4);
  std::memcpy(&tail, typeName.data() + 4, 2);
  constexpr uint32_t kHead = 'O' | 'b' << 8 | 'j' << 16 | uint32_t{'e'} << 24;
  constexpr uint16_t kTail = 'c' | 't' << 8;
  return head == kHead && tail == kTail;
}

// The fault of a call after which its instance is destroyed (or gone from the records,
// under a quarantine budget), though the caller held a reference on it throughout.
[[gnu::noinline]] void destroyedByCall_(HostState& host, Obj self, const What& what) {
  host.fault_(FaultKind::DestroyedByCall,
              what.text() + " destroyed " + host.describe_(self) +
                  " while the caller still held a reference on it",
              {self});
}

// Per call: the checks around one crossing into the plugin, and the conversions of its
// words. Holds the Host and what is being done, for the messages.
class Dispatch {
 public:
  Dispatch(HostState& host, Obj self, What what) : host_(host), self_(self), what_(what) {}

  // The instance's class, or null after a fault: self must be a live plugin instance.
  // The common case inline, every refusal out of line.
  [[gnu::always_inline]] const ClassInfo* instanceClass() {
    ObjectState* s = self_ != nullptr ? host_.find_(self_) : nullptr;
    if (s != nullptr && s->life == Life::Alive && s->cls->record != nullptr) [[likely]]
      return host_.classes.infoOf(*s->cls);
    return refuseInstance_(s);
  }

  // Whether v, argument `position`, may be passed for a parameter of typeName; false
  // after a fault. m: the record whose parameter it is, for the failure a mistake carries.
  // A live object for an "Object" parameter, the common case, is decided inline.
  [[gnu::always_inline]] bool acceptable(const Value& v, const MethodInfo& m, Type type,
                                         const std::string& typeName, int position) {
    if (v.type != Type::Object || v.isNil()) return true;
    ObjectState* s = host_.find_(v.object());
    if (s != nullptr && s->life == Life::Alive && (type != Type::Object || isObject_(typeName)))
      [[likely]]
      return true;
    return checkArgument_(v, s, m, type, typeName, position);
  }

  // self, the first `count` parameters (the arguments, then the defaults of the rest) into
  // out; how many words that is, or 0 after a fault.
  [[gnu::always_inline]] size_t words(const MethodInfo& m, size_t count,
                                      std::span<const Value> args, uint32_t (&out)[kMaxWords]) {
    if (count + 2 > kMaxWords) [[unlikely]]
      tooManyWords_();

    out[0] = wordOf(self_);
    for (size_t i = 0; i < count; ++i) {
      if (i >= args.size()) {
        out[i + 1] = m.params[i].defaultWord;
        continue;
      }
      const Param& p = m.params[i];
      if (!acceptable(args[i], m, p.type, p.typeName, static_cast<int>(i))) return 0;
      out[i + 1] = args[i].word;
    }
    return count + 1;
  }

  // known: self's record as found before the call, or null. Records never move, but one
  // may be forgotten during the call and serve another object after it: it is still
  // self's exactly when it still names self's address, which is what a lookup would answer.
  [[gnu::always_inline]] uint32_t run(uint32_t function, std::span<const uint32_t> words,
                                      ObjectState* known = nullptr) {
    uint32_t raw;
    {
      PluginCall call(host_);
      raw = callWords_(function, words);
    }
    // Under a quarantine budget a destroyed instance may be gone from the records already.
    ObjectState* s = known != nullptr && known->base == self_ ? known : host_.find_(self_);
    if (s == nullptr || s->life == Life::Dead)
      destroyedByCall_(host_, self_, what_);
    else if (host_.objects.guardCheckDue())
      host_.intact_(*s);
    host_.checkpoint_();
    return raw;
  }

  // The result word as a Value of the declared kind.
  [[gnu::always_inline]] Value result(uint32_t raw, Type type, const std::string& typeName) {
    if (type == Type::Boolean && raw > 1)
      host_.fault_(FaultKind::BadResult, what_.text() + " returned the Boolean word " +
                                             std::to_string(raw) + ", not 1 or 0");
    if (type == Type::Object && raw != 0) {
      Obj o = pointerTo<void>(raw);
      ObjectState* s = host_.find_(o);
      if (s == nullptr || s->life == Life::Dead) {
        host_.fault_(FaultKind::BadResult, what_.text() + " returned " + host_.describe_(o), {o});
        return {Type::Object, 0};
      }
      if (ObjectClass* declared = declaredClass_(type, typeName);
          declared != nullptr && declared != s->cls)
        host_.fault_(FaultKind::BadResult,
                     what_.text() + " returned " + host_.describe_(o) + ", declared as " +
                         declared->name,
                     {o});
    }
    return {type, raw};
  }

 private:
  [[gnu::noinline]] const ClassInfo* refuseInstance_(ObjectState* s) {
    if (self_ == nullptr) throw ProgramError(Kind::NilInstance, what_.text() + " on nil");
    if (s == nullptr)
      throw ProgramError(Kind::ForeignObject, what_.text() + " on " + host_.describe_(self_), -1,
                         {self_});
    if (s->life != Life::Alive) {
      host_.fault_(FaultKind::UseOfDestroyed, what_.text() + " on " + host_.describe_(self_),
                   {self_});
      return nullptr;
    }
    throw ProgramError(Kind::NotAnInstance,
                       what_.text() + " on " + host_.describe_(self_) +
                           ", not an instance of a plugin class",
                       -1, {self_});
  }

  // The rest of acceptable(): s is v's record, or null.
  [[gnu::noinline]] bool checkArgument_(const Value& v, ObjectState* s, const MethodInfo& m,
                                        Type type, const std::string& typeName, int position) {
    if (s == nullptr)
      throw ProgramError(Kind::ForeignObject,
                         what_.text() + ": the argument " + host_.describe_(v.object()) +
                             " is not an object of this host",
                         position, {v.object()});
    // A dying argument is lent by its destructor (a lookup, a removal): the plugin may
    // read it and take references that it gives back before the destruction ends; one it
    // keeps is the GainedReference fault at the end of the destruction.
    if (s->life == Life::Dead) {
      host_.fault_(FaultKind::UseOfDestroyed,
                   what_.text() + ": the argument is " + host_.describe_(v.object()),
                   {v.object()});
      return false;
    }
    if (ObjectClass* declared = declaredClass_(type, typeName);
        declared != nullptr && declared != s->cls) {
      auto failure = std::make_shared<OverloadFailure>();
      failure->kind = Kind::WrongArgumentType;
      failure->candidates = {&m};
      failure->argument = position;
      failure->wanted = type;
      failure->wantedTypeName = typeName;
      throw ProgramError(Kind::WrongArgumentType,
                         what_.text() + ": the argument " + host_.describe_(v.object()) +
                             " is not a " + declared->name,
                         position, {v.object()}, std::move(failure));
    }
    return true;
  }

  // The plugin class a parameter or result declared as type (typeName) names, or null for
  // "Object", primitives and names the host does not know. "Object" is by far the most
  // common, and a call pays for no lookup for it.
  ObjectClass* declaredClass_(Type type, const std::string& typeName) const {
    if (type != Type::Object || isObject_(typeName)) return nullptr;
    ObjectClass* cls = host_.classes.byName(typeName);
    return cls != nullptr && cls->record != nullptr ? cls : nullptr;
  }

  static bool isObject_(const std::string& typeName) { return isObjectName_(typeName); }

  HostState& host_;
  Obj self_;
  What what_;
};

// Whether record r is one of records: a record from elsewhere would have the host call a
// function of another class.
template <class Record>
bool among_(const std::vector<Record>& records, const Record& r) {
  return !records.empty() && &r >= &records.front() && &r <= &records.back();
}

[[noreturn, gnu::noinline]] void notBelonging_(const ClassInfo& cls, const MethodInfo& m) {
  throw ProgramError(Kind::UnknownMethod, cls.name + " has no method record " + m.declaration);
}

[[noreturn, gnu::noinline]] void notBelonging_(const ClassInfo& cls, const PropertyInfo& p) {
  throw ProgramError(Kind::UnknownProperty, cls.name + " has no property record " + p.name);
}

// The method record m of cls, or a ProgramError.
void checkBelongs_(const ClassInfo& cls, const MethodInfo& m) {
  if (!among_(cls.methods, m)) [[unlikely]]
    notBelonging_(cls, m);
}

void checkBelongs_(const ClassInfo& cls, const PropertyInfo& p) {
  if (!among_(cls.properties, p)) [[unlikely]]
    notBelonging_(cls, p);
}

// The kinds of the arguments, for the choice by name; in place for as many as can cross.
class Kinds {
 public:
  explicit Kinds(std::span<const Value> args) : size_(args.size()) {
    if (size_ > kMaxWords) more_.resize(size_);
    Type* out = size_ > kMaxWords ? more_.data() : few_;
    for (size_t i = 0; i < size_; ++i) out[i] = args[i].type;
  }
  std::span<const Type> span() const { return {size_ > kMaxWords ? more_.data() : few_, size_}; }

 private:
  size_t size_;
  Type few_[kMaxWords];
  std::vector<Type> more_;
};

const MethodInfo& choose_(const ClassInfo& cls, const std::string& name,
                          std::span<const Value> args, CallForm form, Type assigned) {
  Kinds kinds(args);
  if (const MethodInfo* m = findOverload(cls, name, kinds.span(), form, assigned, nullptr))
    return *m;
  return chooseOverload(cls, name, std::vector<Type>(kinds.span().begin(), kinds.span().end()),
                        form, assigned);
}

[[noreturn, gnu::noinline]] void tooManyArguments_(const ClassInfo& cls, const MethodInfo& m,
                                                  CallForm form, size_t count) {
  std::vector<size_t> counts;
  for (size_t n = requiredArguments(m, form); n <= argumentSlots(m, form); ++n) counts.push_back(n);
  throw ProgramError(Kind::WrongArgumentCount, cls.name + "." + m.declaration + " takes " +
                                                   argumentCountText(counts) + ", not " +
                                                   std::to_string(count));
}

// Refuses more arguments than the record has slots for in this form.
void checkCount_(const ClassInfo& cls, const MethodInfo& m, CallForm form, size_t count,
                 size_t slots) {
  if (count > slots) [[unlikely]]
    tooManyArguments_(cls, m, form, count);
}

// The references a crossing was handed (Host::Handover), given back as it ends, however it
// ends: the assigned value, the arguments from the last, then the hold on self, in the
// order a runner's own scopes would release them. Each give-back is a release as
// Host::release makes it, the crossing's check first; unless it is the last reference only
// the count changes. A last one destroys the object here, after the call: its hooks and
// the plugin's destructor may run, and nothing of the crossing is used after them.
//
// The check is made where plugin code may have run since the last one: every way through
// a crossing checks after its call into the plugin (and before, where it makes none), so
// the hold and the first give-back come right after a check and make none of their own;
// a give-back after that follows a release, which may have run a destructor.
class Handed {
 public:
  Handed(HostState& host, std::span<const Value> args, Value assigned, Host::Handover handover)
      : host_(host),
        args_(args),
        assigned_(handover.givenAssigned && assigned.type == Type::Object ? assigned.object()
                                                                          : nullptr),
        given_(handover.givenArguments) {}
  [[gnu::always_inline]] ~Handed() {
    if (assigned_ != nullptr) giveBack_(assigned_, assignedState_);
    for (size_t i = std::min<size_t>(args_.size(), 32); given_ != 0 && i-- > 0;)
      if ((given_ >> i & 1) != 0 && args_[i].type == Type::Object)
        giveBack_(args_[i].object(), nullptr);
    if (held_ != nullptr) giveBack_(held_, heldState_);
  }
  Handed(const Handed&) = delete;
  Handed& operator=(const Handed&) = delete;

  // Adds the crossing's own reference to self, a live object, given back at the end.
  // state: self's record when the caller has it at hand, else null.
  [[gnu::always_inline]] void hold(Obj self, ObjectState* state = nullptr) {
    ++headerOf(self).count;
    held_ = self;
    heldState_ = state;
  }
  // The record of the assigned value, found by the caller: the give-back need not look it
  // up again.
  void knowAssigned(ObjectState* state) { assignedState_ = state; }

 private:
  // known: o's record as it was found before the call, or null. Records never move, but
  // one may be forgotten during the call and serve another object after it: it is still
  // o's exactly when it still names o's address, which is what a lookup would answer.
  [[gnu::always_inline]] void giveBack_(Obj o, ObjectState* known) {
    if (o == nullptr) return;
    if (!justChecked_) host_.checkpoint_();
    justChecked_ = false;
    ObjectState* s = known != nullptr && known->base == o ? known : host_.find_(o);
    if (s != nullptr) [[likely]]
      return host_.release_(*s, "the host's release");
    host_.release_(o, "the host's release");
  }

  HostState& host_;
  std::span<const Value> args_;
  Obj assigned_;
  uint32_t given_;
  Obj held_ = nullptr;
  ObjectState* assignedState_ = nullptr;
  ObjectState* heldState_ = nullptr;
  bool justChecked_ = true;  // no plugin code has run since the crossing's last check
};

// Whether v, an argument or the assigned value, is one the general path takes at once: a
// number, nil, or a live object for a parameter that does not name a class (namesClass).
// Reads only; found: the object's record, when it is one.
[[gnu::always_inline]] inline bool plainlyAcceptable_(const HostState& host, const Value& v,
                                                      bool namesClass, ObjectState*& found) {
  if (v.type != Type::Object || v.isNil()) return true;
  if (namesClass) return false;
  ObjectState* s = host.find_(v.object());
  found = s;
  return s != nullptr && s->life == Life::Alive;
}

// Whether o is an object of this host that is not destroyed.
[[gnu::always_inline]] inline bool plainlyLive_(const HostState& host, Obj o) {
  const ObjectState* s = host.find_(o);
  return s != nullptr && s->life != Life::Dead;
}

// The common case of a resolved call or assignment, in one piece: a live instance of a
// plugin class, a record of that class whose shape (MethodShape, worked out as the record
// was read) serves the form, no more arguments than it has slots, and arguments (and an
// assigned value) that plainlyAcceptable_ takes. Everything is checked first with reads
// only: when anything is unusual it answers false having done nothing, and the general
// path, which words every refusal, runs instead. Otherwise it makes the crossing the
// general path makes, in the same order: the check, the hold on self, the call, the
// instance checked after, the check again; raw is the function's result word.
template <CallForm form>
[[gnu::always_inline]] inline bool plainCrossing_(HostState& host, Obj self, const MethodInfo& m,
                                                  std::span<const Value> args, Value assigned,
                                                  Handed& handed, bool holdSelf, uint32_t& raw,
                                                  const ClassInfo*& classOut,
                                                  const MethodShape*& shapeOut) {
  if (self == nullptr) return false;
  ObjectState* s = host.find_(self);
  if (s == nullptr || s->life != Life::Alive || s->cls->record == nullptr) return false;
  const ObjectClass& oc = *s->cls;
  const ClassInfo& cls = host.classes.infos[oc.index];
  // m must be one of the class's own records (any other would have the host call another
  // class's function): its place among them is its shape's.
  auto offset = reinterpret_cast<uintptr_t>(&m) - reinterpret_cast<uintptr_t>(cls.methods.data());
  if (offset >= cls.methods.size() * sizeof(MethodInfo)) return false;
  const MethodShape& shape = oc.shapes[offset / sizeof(MethodInfo)];
  constexpr int f = static_cast<int>(form);
  uint32_t function = shape.function[f];
  size_t count = shape.slots[f];
  if (function == 0 || args.size() > count) return false;
  uint32_t words[kMaxWords];
  words[0] = wordOf(self);
  for (size_t i = 0; i < args.size(); ++i) {
    ObjectState* unused;
    if (!plainlyAcceptable_(host, args[i], (shape.classParams >> i & 1) != 0, unused))
      return false;
    words[i + 1] = args[i].word;
  }
  for (size_t i = args.size(); i < count; ++i) words[i + 1] = shape.defaults[i];
  size_t n = count + 1;
  if constexpr (form == CallForm::Assignment) {
    ObjectState* found = nullptr;
    if (!plainlyAcceptable_(host, assigned, shape.assignedNamesClass, found)) return false;
    handed.knowAssigned(found);
    words[n++] = assigned.word;
  }

  host.checkpoint_();
  if (holdSelf) handed.hold(self, s);
  raw = Dispatch(host, self,
                 {"", &cls.name, m.declaration, form == CallForm::Assignment ? " (assigned)" : ""})
            .run(function, {words, n}, s);
  classOut = &cls;
  shapeOut = &shape;
  return true;
}

}  // namespace

// The prologue of every crossing: the poison check, then self must be a live plugin
// instance (what: "call of ", name: the method's name or declaration, for the messages).
[[gnu::always_inline]] inline const ClassInfo* HostState::enter_(Obj self, const char* what,
                                                                 const std::string& name) {
  checkpoint_();
  return Dispatch(*this, self, {what, nullptr, name}).instanceClass();
}

// The result of an Object method carries one reference, owned by the caller.
Value HostState::call_(Obj self, const std::string& name, std::span<const Value> args) {
  const ClassInfo* cls = enter_(self, "call of ", name);
  if (cls == nullptr) return {};
  return callRecord_(self, *cls, choose_(*cls, name, args, CallForm::Call, Type::Nothing), args);
}

[[gnu::always_inline]] inline Value HostState::callResolved_(Obj self, const MethodInfo& m,
                                                            std::span<const Value> args,
                                                            Host::Handover handover) {
  Handed handed(*this, args, {}, handover);
  uint32_t raw;
  const ClassInfo* plain;
  const MethodShape* shape;
  if (plainCrossing_<CallForm::Call>(*this, self, m, args, {}, handed, handover.holdSelf, raw,
                                     plain, shape)) [[likely]] {
    // The result's common cases, as Dispatch::result decides them: anything but a Boolean
    // word other than 1 or 0, an object that is not live, or one for a result that names a
    // class.
    if (m.resultType != Type::Object ? m.resultType != Type::Boolean || raw <= 1
                                     : raw == 0 || (!shape->resultNamesClass &&
                                                    plainlyLive_(*this, pointerTo<void>(raw))))
        [[likely]]
      return {m.resultType, raw};
    return Dispatch(*this, self, {"", &plain->name, m.declaration})
        .result(raw, m.resultType, m.resultTypeName);
  }
  const ClassInfo* cls = enter_(self, "call of ", m.declaration);
  if (cls == nullptr) return {};
  if (handover.holdSelf) handed.hold(self);
  checkBelongs_(*cls, m);
  if (!servesForm(m, CallForm::Call))
    throw ProgramError(Kind::NotAssignable,
                       cls->name + "." + m.declaration + " is used only in assignment form");
  return callRecord_(self, *cls, m, args);
}

[[gnu::always_inline]] inline Value HostState::callRecord_(Obj self, const ClassInfo& cls,
                                                           const MethodInfo& m,
                                                           std::span<const Value> args) {
  Dispatch run(*this, self, {"", &cls.name, m.declaration});
  checkCount_(cls, m, CallForm::Call, args.size(), m.params.size());
  if (m.function == 0) {
    fault_(FaultKind::Other, cls.name + "." + m.declaration + " has no function");
    return {};
  }
  uint32_t words[kMaxWords];
  size_t n = run.words(m, m.params.size(), args, words);
  if (n == 0) return {};
  return run.result(run.run(m.function, {words, n}), m.resultType, m.resultTypeName);
}

// Borrows the arguments and the assigned value.
void HostState::assign_(Obj self, const std::string& name, std::span<const Value> args,
                        Value assigned) {
  const ClassInfo* cls = enter_(self, "assignment to ", name);
  if (cls == nullptr) return;
  assignRecord_(self, *cls, choose_(*cls, name, args, CallForm::Assignment, assigned.type), args,
                assigned);
}

[[gnu::always_inline]] inline void HostState::assignResolved_(Obj self, const MethodInfo& m,
                                                             std::span<const Value> args,
                                                             Value assigned,
                                                             Host::Handover handover) {
  Handed handed(*this, args, assigned, handover);
  uint32_t raw;
  const ClassInfo* plain;
  const MethodShape* shape;
  if (plainCrossing_<CallForm::Assignment>(*this, self, m, args, assigned, handed,
                                           handover.holdSelf, raw, plain, shape)) [[likely]]
    return;
  const ClassInfo* cls = enter_(self, "assignment to ", m.declaration);
  if (cls == nullptr) return;
  if (handover.holdSelf) handed.hold(self);
  checkBelongs_(*cls, m);
  if (!servesForm(m, CallForm::Assignment))
    throw ProgramError(Kind::NotAssignable,
                       cls->name + "." + m.declaration + " has no assignment form");
  assignRecord_(self, *cls, m, args, assigned);
}

[[gnu::always_inline]] inline void HostState::assignRecord_(Obj self, const ClassInfo& cls,
                                                            const MethodInfo& m,
                                                            std::span<const Value> args,
                                                            Value assigned) {
  Dispatch run(*this, self, {"", &cls.name, m.declaration, " (assigned)"});
  size_t count = argumentSlots(m, CallForm::Assignment);
  checkCount_(cls, m, CallForm::Assignment, args.size(), count);
  uint32_t function = assignsLast(m) ? m.function : m.setFunction;
  if (function == 0) {
    fault_(FaultKind::Other, cls.name + "." + m.declaration + " has no function");
    return;
  }
  uint32_t words[kMaxWords];
  size_t n = run.words(m, count, args, words);
  if (n == 0 || !run.acceptable(assigned, m, assignedType(m), assignedTypeName(m),
                                static_cast<int>(args.size())))
    return;
  words[n++] = assigned.word;
  run.run(function, {words, n});
}

Value HostState::call_(Obj self, const MethodInfo& m, std::span<const Value> args,
                       Host::Handover handover) {
  return callResolved_(self, m, args, handover);
}

void HostState::assign_(Obj self, const MethodInfo& m, std::span<const Value> args,
                        Value assigned, Host::Handover handover) {
  assignResolved_(self, m, args, assigned, handover);
}

// The resolved forms of a program runner, which hands its references over with the call:
// here, so that the dispatch above is inlined into them.
Value Host::callResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                         Handover handover) {
  return impl_->callResolved_(self, method, args, handover);
}

void Host::assignResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                          Value assigned, Handover handover) {
  impl_->assignResolved_(self, method, args, assigned, handover);
}

// An Object result carries one reference, owned by the caller, whichever getter served it.
Value HostState::get_(Obj self, const std::string& name) {
  const ClassInfo* cls = enter_(self, "read of ", name);
  if (cls == nullptr) return {};
  const PropertyInfo* property = findProperty(*cls, name);
  if (property == nullptr)
    throw ProgramError(Kind::UnknownProperty, cls->name + " has no property " + name);
  return getRecord_(self, *cls, *property);
}

Value HostState::get_(Obj self, const PropertyInfo& property, Host::Handover handover) {
  Handed handed(*this, {}, {}, handover);
  const ClassInfo* cls = enter_(self, "read of ", property.name);
  if (cls == nullptr) return {};
  if (handover.holdSelf) handed.hold(self);
  checkBelongs_(*cls, property);
  return getRecord_(self, *cls, property);
}

Value HostState::getRecord_(Obj self, const ClassInfo& cls, const PropertyInfo& property) {
  Dispatch run(*this, self, {"", &cls.name, property.name});
  if (property.getter == 0) {
    fault_(FaultKind::Other, cls.name + "." + property.name + " has no getter");
    return {};
  }
  if (property.getter != kStandardGetter) {
    const uint32_t words[] = {wordOf(self), property.getterParam};
    return run.result(run.run(property.getter, words), property.type, property.typeName);
  }

  if (uint64_t{property.getterParam} + 4 > cls.dataSize) {
    fault_(FaultKind::Other, cls.name + "." + property.name +
                                 ": the standard getter's position " +
                                 std::to_string(property.getterParam) +
                                 " lies outside the class's " + std::to_string(cls.dataSize) +
                                 " bytes of data");
    return {};
  }
  uint32_t raw;
  std::memcpy(&raw, static_cast<uint8_t*>(self) + cls.dataOffset + property.getterParam,
              sizeof raw);
  Value v = run.result(raw, property.type, property.typeName);
  if (v.type == Type::Object) lock_(v.object(), "the standard getter");
  return v;
}

}  // namespace host
