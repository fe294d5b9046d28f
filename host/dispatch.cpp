// Calls into the plugin as the runtime makes them: a method by its declaration, its
// assignment form, a property through its getter. Everything is looked up on the
// instance's own class, in the ClassInfo read at registration.
//
// Overloads are chosen by the kinds of the arguments, as the host language's compiler
// would: an Object argument matches any object or class parameter, an Integer or UInt32
// argument matches either numeric parameter (the exact kind preferred), a Boolean only a
// Boolean. Missing trailing arguments take the declared defaults. The real runtime never
// passes an object of the wrong class to a class-typed parameter, so neither does this
// host: that, like naming a method that does not exist, is a mistake of the test and
// throws std::runtime_error, always on the host's side of the boundary.
//
// What comes back is checked as well: an Object result must be nil or a live object (of
// the declared class, when the declaration names one), a Boolean must be 1 or 0, and the
// instance must still be alive afterwards, since the caller holds a reference on it.
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "host/declaration_parser.h"
#include "host/host_state.h"

namespace host {
namespace {

bool sameName_(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool numeric_(Type t) { return t == Type::Integer || t == Type::UInt32; }

// 2 for the exact kind, 1 for the other numeric kind, -1 for no match.
int kindScore_(Type param, Type arg) {
  if (arg == Type::Nothing) return -1;
  if (param == arg) return 2;
  return numeric_(param) && numeric_(arg) ? 1 : -1;
}

// How well args fit the first `count` params, or -1 when they do not.
int matchScore_(const std::vector<Param>& params, size_t count, const std::vector<Value>& args) {
  if (args.size() > count) return -1;
  int score = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i >= args.size()) {
      if (!params[i].hasDefault) return -1;
      continue;
    }
    int s = kindScore_(params[i].type, args[i].type);
    if (s < 0) return -1;
    score += s;
  }
  return score;
}

std::string kinds_(const std::vector<Value>& args) {
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + typeName(args[i].type);
  return text + ")";
}

std::string noMatch_(const ClassInfo& cls, const std::string& name, const std::vector<Value>& args,
                     const char* form) {
  std::string text = cls.name + " has no " + form + " " + name + kinds_(args) + "; its methods:";
  for (const MethodInfo& m : cls.methods)
    text += std::string("\n  ") + m.declaration + (m.setFunction != 0 ? "  (assignable)" : "");
  return text;
}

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
    if (self_ == nullptr) throw std::runtime_error(what_ + " on nil");
    ObjectState* s = host_.find_(self_);
    if (s == nullptr) throw std::runtime_error(what_ + " on " + host_.describe_(self_));
    if (s->life != Life::Alive) {
      host_.fault_(what_ + " on " + host_.describe_(self_));
      return nullptr;
    }
    if (s->cls->record == nullptr) {
      host_.fault_(what_ + " on " + host_.describe_(self_) + ", not an instance of a plugin class");
      return nullptr;
    }
    return &host_.classes[s->cls->index];
  }

  // Whether v may be passed for a parameter of typeName; false after a fault.
  bool acceptable(const Value& v, const std::string& typeName) {
    if (v.type != Type::Object || v.isNil()) return true;
    ObjectState* s = host_.find_(v.object());
    if (s == nullptr)
      throw std::runtime_error(what_ + ": the argument " + host_.describe_(v.object()) +
                               " is not an object of this host");
    if (s->life != Life::Alive) {
      host_.fault_(what_ + ": the argument is " + host_.describe_(v.object()));
      return false;
    }
    if (HostClass* declared = declaredClass_(typeName); declared != nullptr && declared != s->cls)
      throw std::runtime_error(what_ + ": the argument " + host_.describe_(v.object()) +
                               " is not a " + declared->name);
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
      if (!acceptable(args[i], m.params[i].typeName)) return false;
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

// The result of an Object method carries one reference, owned by the caller.
Value HostState::call_(Obj self, const std::string& name, const std::vector<Value>& args) {
  checkpoint_();
  Dispatch d(*this, self, "call of " + name);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return {};
  const MethodInfo* best = nullptr;
  int bestScore = -1;
  for (const MethodInfo& m : cls->methods) {
    if (!sameName_(m.name, name) || assignsLast(m)) continue;
    int score = matchScore_(m.params, m.params.size(), args);
    if (score > bestScore) best = &m, bestScore = score;
  }
  if (best == nullptr) throw std::runtime_error(noMatch_(*cls, name, args, "method"));
  Dispatch run(*this, self, cls->name + "." + best->declaration);
  if (best->function == 0) {
    fault_(cls->name + "." + best->declaration + " has no function");
    return {};
  }
  std::vector<uint32_t> words;
  if (!run.words(*best, best->params.size(), args, words)) return {};
  return run.result(run.run(best->function, words), best->resultType, best->resultTypeName);
}

// Borrows the arguments and the assigned value.
void HostState::assign_(Obj self, const std::string& name, const std::vector<Value>& args,
                        Value assigned) {
  checkpoint_();
  Dispatch d(*this, self, "assignment to " + name);
  const ClassInfo* cls = d.instanceClass();
  if (cls == nullptr) return;
  const MethodInfo* best = nullptr;
  int bestScore = -1;
  for (const MethodInfo& m : cls->methods) {
    if (!sameName_(m.name, name)) continue;
    bool assigns = assignsLast(m);
    if (!assigns && m.setFunction == 0) continue;
    size_t count = assigns ? m.params.size() - 1 : m.params.size();
    Type assignedType = assigns ? m.params.back().type : m.resultType;
    int score = matchScore_(m.params, count, args);
    int assignedScore = assignedType == Type::Nothing ? 0 : kindScore_(assignedType, assigned.type);
    if (score < 0 || assignedScore < 0) continue;
    if (score + assignedScore > bestScore) best = &m, bestScore = score + assignedScore;
  }
  if (best == nullptr) {
    std::vector<Value> all = args;
    all.push_back(assigned);
    throw std::runtime_error(noMatch_(*cls, name, all, "assignment form"));
  }
  bool assigns = assignsLast(*best);
  Dispatch run(*this, self, cls->name + "." + best->declaration + " (assigned)");
  uint32_t function = assigns ? best->function : best->setFunction;
  if (function == 0) {
    fault_(cls->name + "." + best->declaration + " has no function");
    return;
  }
  size_t count = assigns ? best->params.size() - 1 : best->params.size();
  const std::string& assignedTypeName =
      assigns ? best->params.back().typeName : best->resultTypeName;
  std::vector<uint32_t> words;
  if (!run.words(*best, count, args, words) || !run.acceptable(assigned, assignedTypeName)) return;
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
    if (sameName_(p.name, name)) property = &p;
  if (property == nullptr) {
    std::string text = cls->name + " has no property " + name + "; its properties:";
    for (const PropertyInfo& p : cls->properties) text += " " + p.name;
    throw std::runtime_error(text);
  }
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
