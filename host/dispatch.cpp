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

}  // namespace

uint32_t invoke_(uint32_t f, std::span<const uint32_t> w) {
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
  throw std::runtime_error("the substitute host passes at most 8 words to a plugin function");
}

namespace {

// Per call: the checks around one crossing into the plugin, and the conversions of its
// words. Holds the Host and what is being done, for the messages.
class Dispatch {
 public:
  Dispatch(HostState& host, Obj self, std::string what)
      : host_(host), self_(self), what_(std::move(what)) {}

  // The instance's class, or null after a fault: self must be a live plugin instance.
  const ClassInfo* instanceClass() {
    using Kind = ProgramError::Kind;
    if (self_ == nullptr) throw ProgramError(Kind::NilInstance, what_ + " on nil");
    ObjectState* s = host_.find_(self_);
    if (s == nullptr) throw ProgramError(Kind::ForeignObject, what_ + " on " + host_.describe_(self_));
    if (s->life != Life::Alive) {
      host_.fault_(what_ + " on " + host_.describe_(self_));
      return nullptr;
    }
    if (s->cls->record == nullptr)
      throw ProgramError(Kind::NotAnInstance, what_ + " on " + host_.describe_(self_) +
                                                  ", not an instance of a plugin class");
    return &host_.classes[s->cls->index];
  }

  // Whether v, argument `position`, may be passed for a parameter of typeName; false
  // after a fault.
  bool acceptable(const Value& v, const std::string& typeName, int position) {
    using Kind = ProgramError::Kind;
    if (v.type != Type::Object || v.isNil()) return true;
    ObjectState* s = host_.find_(v.object());
    if (s == nullptr)
      throw ProgramError(Kind::ForeignObject,
                         what_ + ": the argument " + host_.describe_(v.object()) +
                             " is not an object of this host",
                         position);
    if (s->life != Life::Alive) {
      host_.fault_(what_ + ": the argument is " + host_.describe_(v.object()));
      return false;
    }
    if (HostClass* declared = declaredClass_(typeName); declared != nullptr && declared != s->cls)
      throw ProgramError(Kind::WrongArgumentType,
                         what_ + ": the argument " + host_.describe_(v.object()) + " is not a " +
                             declared->name,
                         position);
    return true;
  }

  // self, the arguments and the defaults of the remaining parameters, in order.
  bool words(const MethodInfo& m, size_t count, const std::vector<Value>& args,
             std::vector<uint32_t>& out) {
    out.push_back(wordOf(self_));
    for (size_t i = 0; i < count; ++i) {
      if (i >= args.size()) {
        out.push_back(m.params[i].defaultWord);
        continue;
      }
      if (!acceptable(args[i], m.params[i].typeName, static_cast<int>(i))) return false;
      out.push_back(args[i].word);
    }
    return true;
  }

  uint32_t run(uint32_t function, const std::vector<uint32_t>& words) {
    uint32_t raw;
    {
      PluginCall call(host_);
      raw = invoke_(function, words);
    }
    ObjectState* s = host_.find_(self_);
    if (s->life == Life::Dead)
      host_.fault_(what_ + " destroyed " + host_.describe_(self_) +
                   " while the caller still held a reference on it");
    else
      host_.intact_(*s);
    host_.checkpoint_();
    return raw;
  }

  // The result word as a Value of the declared kind.
  Value result(uint32_t raw, Type type, const std::string& typeName) {
    if (type == Type::Boolean && raw > 1)
      host_.fault_(what_ + " returned the Boolean word " + std::to_string(raw) + ", not 1 or 0");
    if (type == Type::Object && raw != 0) {
      ObjectState* s = host_.find_(pointerTo<void>(raw));
      if (s == nullptr || s->life == Life::Dead) {
        host_.fault_(what_ + " returned " + host_.describe_(pointerTo<void>(raw)));
        return {Type::Object, 0};
      }
      if (HostClass* declared = declaredClass_(typeName); declared != nullptr && declared != s->cls)
        host_.fault_(what_ + " returned " + host_.describe_(pointerTo<void>(raw)) +
                     ", declared as " + declared->name);
    }
    return {type, raw};
  }

 private:
  // The plugin class a type name names, or null for "Object", primitives and names the
  // host does not know.
  HostClass* declaredClass_(const std::string& typeName) const {
    if (typeOfName(typeName) != Type::Object) return nullptr;
    HostClass* cls = host_.classByName_(typeName);
    return cls != nullptr && cls->record != nullptr ? cls : nullptr;
  }

  HostState& host_;
  Obj self_;
  std::string what_;
};

}  // namespace

namespace {

// The method record m of cls, or a ProgramError: a MethodInfo from elsewhere would have
// the host call a function of another class.
void checkBelongs_(const ClassInfo& cls, const MethodInfo& m) {
  if (cls.methods.empty() || &m < cls.methods.data() || &m >= cls.methods.data() + cls.methods.size())
    throw ProgramError(ProgramError::Kind::UnknownMethod,
                       cls.name + " has no method record " + m.declaration);
}

std::vector<Type> kindsOf_(const std::vector<Value>& args) {
  std::vector<Type> kinds;
  for (const Value& v : args) kinds.push_back(v.type);
  return kinds;
}

}  // namespace

// The result of an Object method carries one reference, owned by the caller.
Value HostState::call_(Obj self, const std::string& name, const std::vector<Value>& args) {
  checkpoint_();
  Dispatch d(*this, self, "call of " + name);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return {};
  return callRecord_(self, *cls, chooseOverload(*cls, name, kindsOf_(args)), args);
}

Value HostState::call_(Obj self, const MethodInfo& m, const std::vector<Value>& args) {
  checkpoint_();
  Dispatch d(*this, self, "call of " + m.declaration);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return {};
  checkBelongs_(*cls, m);
  if (argumentSlots(m, CallForm::Call) != m.params.size())
    throw ProgramError(ProgramError::Kind::NotAssignable,
                       cls->name + "." + m.declaration + " is used only in assignment form");
  return callRecord_(self, *cls, m, args);
}

Value HostState::callRecord_(Obj self, const ClassInfo& cls, const MethodInfo& m,
                             const std::vector<Value>& args) {
  Dispatch run(*this, self, cls.name + "." + m.declaration);
  if (args.size() > m.params.size())
    throw ProgramError(ProgramError::Kind::WrongArgumentCount,
                       cls.name + "." + m.declaration + " takes no " +
                           std::to_string(args.size()) + " argument(s)");
  if (m.function == 0) {
    fault_(cls.name + "." + m.declaration + " has no function");
    return {};
  }
  std::vector<uint32_t> words;
  if (!run.words(m, m.params.size(), args, words)) return {};
  return run.result(run.run(m.function, words), m.resultType, m.resultTypeName);
}

// Borrows the arguments and the assigned value.
void HostState::assign_(Obj self, const std::string& name, const std::vector<Value>& args,
                        Value assigned) {
  checkpoint_();
  Dispatch d(*this, self, "assignment to " + name);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return;
  assignRecord_(self, *cls,
                chooseOverload(*cls, name, kindsOf_(args), CallForm::Assignment, assigned.type),
                args, assigned);
}

void HostState::assign_(Obj self, const MethodInfo& m, const std::vector<Value>& args,
                        Value assigned) {
  checkpoint_();
  Dispatch d(*this, self, "assignment to " + m.declaration);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return;
  checkBelongs_(*cls, m);
  if (!assignsLast(m) && m.setFunction == 0)
    throw ProgramError(ProgramError::Kind::NotAssignable,
                       cls->name + "." + m.declaration + " has no assignment form");
  assignRecord_(self, *cls, m, args, assigned);
}

void HostState::assignRecord_(Obj self, const ClassInfo& cls, const MethodInfo& m,
                              const std::vector<Value>& args, Value assigned) {
  bool assigns = assignsLast(m);
  Dispatch run(*this, self, cls.name + "." + m.declaration + " (assigned)");
  size_t count = argumentSlots(m, CallForm::Assignment);
  if (args.size() > count)
    throw ProgramError(ProgramError::Kind::WrongArgumentCount,
                       cls.name + "." + m.declaration + " takes no " +
                           std::to_string(args.size()) + " argument(s)");
  uint32_t function = assigns ? m.function : m.setFunction;
  if (function == 0) {
    fault_(cls.name + "." + m.declaration + " has no function");
    return;
  }
  const std::string& assignedTypeName = assigns ? m.params.back().typeName : m.resultTypeName;
  std::vector<uint32_t> words;
  if (!run.words(m, count, args, words) ||
      !run.acceptable(assigned, assignedTypeName, static_cast<int>(args.size())))
    return;
  words.push_back(assigned.word);
  run.run(function, words);
}

// An Object result carries one reference, owned by the caller, whichever getter served it.
Value HostState::get_(Obj self, const std::string& name) {
  checkpoint_();
  Dispatch d(*this, self, "read of " + name);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return {};
  const PropertyInfo* property = nullptr;
  for (const PropertyInfo& p : cls->properties)
    if (sameName(p.name, name)) property = &p;
  if (property == nullptr)
    throw ProgramError(ProgramError::Kind::UnknownProperty,
                       cls->name + " has no property " + name);
  Dispatch run(*this, self, cls->name + "." + property->name);
  if (property->getter == 0) {
    fault_(cls->name + "." + property->name + " has no getter");
    return {};
  }
  if (property->getter != kStandardGetter)
    return run.result(run.run(property->getter, {wordOf(self), property->getterParam}),
                      property->type, property->typeName);

  if (uint64_t{property->getterParam} + 4 > cls->dataSize) {
    fault_(cls->name + "." + property->name + ": the standard getter's position " +
           std::to_string(property->getterParam) + " lies outside the class's " +
           std::to_string(cls->dataSize) + " bytes of data");
    return {};
  }
  uint32_t raw;
  std::memcpy(&raw, static_cast<uint8_t*>(self) + cls->dataOffset + property->getterParam,
              sizeof raw);
  Value v = run.result(raw, property->type, property->typeName);
  if (v.type == Type::Object) lock_(v.object(), "the standard getter");
  return v;
}

}  // namespace host
