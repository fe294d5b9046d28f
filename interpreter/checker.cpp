// See checker.h: the context every part of the check shares. The fault list, the scopes
// of variables (the globals' at the bottom, then a routine's, then its blocks'), the
// classes and routines the declarations made, and the types and conversions.
#include "interpreter/checker.h"

#include "interpreter/builtins.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/suggestions.h"

namespace interpreter {
namespace {

// Converts a number from one numeric type to another, one class for each way: a Double
// to an integer (converted(), runtime.cpp, truncating and wrapping), an integer to a
// Double, an integer to a narrower one (kTo, Integer or UInt32: wrapped to its width).
// Each has the typed path of its result; the other is kept for a caller that asks it.
struct RealToWord final : Node {
  RealToWord(NodePtr v, const DataType* from, const DataType* to)
      : Node(v->position), v_(std::move(v)), from_(from), to_(to) {}
  Cell value(Frame& f) override { return converted(v_->value(f), from_, to_); }
  int64_t word(Frame& f) override { return converted(Cell::ofReal(v_->real(f)), from_, to_).word; }
  double real(Frame& f) override { return v_->real(f); }
  bool quiet() const override { return v_->quiet(); }
  NodePtr v_;
  const DataType* from_;
  const DataType* to_;
};

struct WordToReal final : Node {
  explicit WordToReal(NodePtr v) : Node(v->position), v_(std::move(v)) {}
  Cell value(Frame& f) override { return Cell::ofReal(real(f)); }
  int64_t word(Frame& f) override { return v_->word(f); }
  double real(Frame& f) override { return static_cast<double>(v_->word(f)); }
  bool quiet() const override { return v_->quiet(); }
  NodePtr v_;
};

template <Base kTo>
struct WrapWord final : Node {
  explicit WrapWord(NodePtr v) : Node(v->position), v_(std::move(v)) {}
  Cell value(Frame& f) override { return Cell::ofWord(word(f)); }
  int64_t word(Frame& f) override {
    uint64_t w = static_cast<uint64_t>(v_->word(f));
    if constexpr (kTo == Base::Integer) return static_cast<int32_t>(static_cast<uint32_t>(w));
    return static_cast<uint32_t>(w);
  }
  double real(Frame& f) override { return static_cast<double>(v_->word(f)); }
  bool quiet() const override { return v_->quiet(); }
  NodePtr v_;
};

}  // namespace

Checking::Checking(host::Host& h, Runtime& rt, TypeTable& t, CompiledProgram& o, size_t maxErrors)
    : host(h), runtime(rt), types(t), out(o), maxErrors_(maxErrors) {
  scopes_.emplace_back();  // the globals'
  out.interfaces = interfacesOf(host);
}

void Checking::beginRoutine(RoutineDef& def) {
  routine_ = &def;
  currentClass_ = def.owner;
  scopes_.emplace_back();
  for (size_t i = 0; i < def.params.size(); ++i) {
    Variable v;
    v.where = def.params[i].byRef ? Variable::Where::ByRef : Variable::Where::Local;
    v.name = def.params[i].name;
    v.type = def.params[i].type;
    v.slot = i;
    scopes_.back().names[foldedName(v.name)] = std::move(v);
  }
}

void Checking::endRoutine() {
  scopes_.pop_back();
  routine_ = nullptr;
  currentClass_ = nullptr;
}

void Checking::recordGlobals() {
  out.globalTypes.resize(out.globals, types.integer());
  out.globalNames.resize(out.globals);
  for (auto& [name, v] : scopes_[0].names)
    if (v.where == Variable::Where::Global) {
      out.globalTypes[v.slot] = v.type;
      out.globalNames[v.slot] = v.name;
    }
}

// ---- the declared classes and routines

void Checking::addClass(ClassDef* cls) { classes_[foldedName(cls->name)] = cls; }

void Checking::addRoutine(RoutineDef* r) { routines_[foldedName(r->name)].push_back(r); }

ClassDef* Checking::declaredClass(const std::string& name) const {
  auto it = classes_.find(foldedName(name));
  return it == classes_.end() ? nullptr : it->second;
}

const DataType* Checking::classType(const std::string& name) const {
  auto it = classes_.find(foldedName(name));
  if (it != classes_.end()) return it->second->type;
  if (const host::ClassInfo* c = host.findClass(name)) return types.plugin(c);
  for (const auto& i : out.interfaces)
    if (sameName(i->name, name)) return types.interfaceType(i.get(), i->name);
  return nullptr;
}

// ---- what a mistaken name may have meant

std::vector<std::string> Checking::valueNames() const {
  std::vector<std::string> names;
  for (const Scope& scope : scopes_)
    for (const auto& [key, v] : scope.names) names.push_back(v.name);
  if (currentClass_ != nullptr)
    for (const ClassDef* c = currentClass_; c != nullptr; c = c->base) {
      if (routine_ != nullptr)
        for (const FieldDef& f : c->fields) names.push_back(f.name);
      for (const ConstDef& k : c->constants) names.push_back(k.name);
    }
  return names;
}

std::vector<std::string> Checking::routineNames() const {
  std::vector<std::string> names = builtinNames();
  for (const auto& [key, list] : routines_) names.push_back(list.front()->name);
  if (currentClass_ != nullptr && routine_ != nullptr)
    for (const ClassDef* c = currentClass_; c != nullptr; c = c->base)
      for (const RoutineDef* m : c->methods) names.push_back(m->name);
  return names;
}

std::vector<std::string> Checking::typeNames() const {
  std::vector<std::string> names = {"Integer", "Int64", "UInt32", "Double", "Boolean", "String", "Object"};
  for (const auto& [key, cls] : classes_) names.push_back(cls->name);
  for (const host::ClassInfo& c : host.classes()) names.push_back(c.name);
  return names;
}

std::vector<std::string> Checking::memberNames(const ClassDef* cls) {
  std::vector<std::string> names;
  for (const ClassDef* c = cls; c != nullptr; c = c->base) {
    for (const FieldDef& f : c->fields) names.push_back(f.name);
    for (const ConstDef& k : c->constants) names.push_back(k.name);
    for (const RoutineDef* m : c->methods)
      if (!sameName(m->name, "Constructor") && !sameName(m->name, "Destructor")) names.push_back(m->name);
  }
  return names;
}

const DataType* Checking::resolveType(const TypeName& t) {
  const DataType* type = types.scalarNamed(t.name);
  if (type == nullptr) type = classType(t.name);
  if (type == nullptr)
    faults::at(t.position, faults::suggesting(faults::unknownClass(t.name), nearestName(t.name, typeNames())));
  return t.array ? types.arrayOf(type) : type;
}

NodePtr Checking::convertTo(Typed v, const DataType* to, Position at, const std::string& what) {
  if (v.type->base == Base::Nothing) faults::at(at, faults::returnsNothing(what));
  if (!assignable(v.type, to)) faults::at(at, faults::typeMismatch(what, to->name, v.type->name));
  if (v.type != to && isNumeric(v.type) && isNumeric(to)) {
    // Integer and UInt32 words are kept sign- and zero-extended: as an Int64 they are
    // already right.
    if (isIntegral(v.type) && to->base == Base::Int64) return std::move(v.node);
    if (v.type->base == Base::Double) return std::make_unique<RealToWord>(std::move(v.node), v.type, to);
    if (to->base == Base::Double) return std::make_unique<WordToReal>(std::move(v.node));
    if (to->base == Base::Integer) return std::make_unique<WrapWord<Base::Integer>>(std::move(v.node));
    return std::make_unique<WrapWord<Base::UInt32>>(std::move(v.node));
  }
  return std::move(v.node);
}

NodePtr Checking::assignedTo(Typed v, const DataType* to, Position at, const std::string& place) {
  if (v.type->base != Base::Nothing && !assignable(v.type, to))
    faults::at(at, faults::cannotAssign(v.type->name, place, to->name));
  return convertTo(std::move(v), to, at, place);
}

Cell Checking::constantValue(Typed& v) {
  Frame f;
  f.runtime = &runtime;
  return v.node->value(f);
}

// ---- scopes

Variable* Checking::find(const std::string& name) {
  std::string key = foldedName(name);
  for (size_t i = scopes_.size(); i-- > 0;) {
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable* Checking::findLocal(const std::string& name) {
  std::string key = foldedName(name);
  size_t lowest = routine_ ? std::min(routineScopeBase_, scopes_.size()) : 0;
  for (size_t i = scopes_.size(); i-- > lowest;) {
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable* Checking::findOuter(const std::string& name) {
  std::string key = foldedName(name);
  if (routine_ == nullptr) return nullptr;
  for (size_t i = std::min(routineScopeBase_, scopes_.size()); i-- > 0;) {
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable& Checking::declare(const std::string& name, const DataType* type, Position at) {
  std::string key = foldedName(name);
  size_t lowest = routine_ ? routineScopeBase_ : 0;
  for (size_t i = scopes_.size(); i-- > lowest;)
    if (scopes_[i].names.count(key) != 0) faults::at(at, faults::alreadyDeclared(name));
  Variable v;
  v.name = name;
  v.type = type;
  if (routine_ == nullptr) {
    v.where = Variable::Where::Global;
    v.slot = out.globals++;
    if (scopes_.size() > 1) {
      out.globalTypes.resize(out.globals, types.integer());
      out.globalNames.resize(out.globals);
      out.globalTypes[v.slot] = type;
      out.globalNames[v.slot] = name;
    }
  } else {
    v.where = Variable::Where::Local;
    v.slot = routine_->frameSize++;
  }
  if (type->base == Base::Object || type->base == Base::String || type->base == Base::Array)
    scopes_.back().slots.emplace_back(v.slot, type);
  Variable& placed = scopes_.back().names[key] = std::move(v);
  return placed;
}

size_t Checking::hiddenSlot(const DataType* type) {
  size_t slot;
  if (routine_ == nullptr) {
    slot = out.globals++;
    out.globalTypes.resize(out.globals, types.integer());
    out.globalNames.resize(out.globals);
    out.globalTypes[slot] = type;
  } else {
    slot = routine_->frameSize++;
  }
  if (type->base == Base::Object || type->base == Base::String || type->base == Base::Array)
    scopes_.back().slots.emplace_back(slot, type);
  return slot;
}

void Checking::openScope() { scopes_.emplace_back(); }

ScopeSlots Checking::closeScope() {
  ScopeSlots slots = std::move(scopes_.back().slots);
  scopes_.pop_back();
  return slots;
}

std::vector<RoutineDef*> Checking::routinesNamed(const std::string& name) const {
  auto it = routines_.find(foldedName(name));
  return it == routines_.end() ? std::vector<RoutineDef*>{} : it->second;
}

std::vector<RoutineDef*> Checking::methodsNamed(const ClassDef* cls, const std::string& name) const {
  std::vector<RoutineDef*> found;
  bool constructor = sameName(name, "Constructor");
  for (const ClassDef* c = cls; c != nullptr; c = c->base) {
    for (RoutineDef* m : c->methods) {
      if (!sameName(m->name, name)) continue;
      // an override hides what it overrides
      bool hidden = false;
      for (RoutineDef* f : found)
        hidden = hidden || (f->vtableIndex >= 0 && f->vtableIndex == m->vtableIndex);
      if (!hidden) found.push_back(m);
    }
    if (constructor && !found.empty()) break;  // a class's constructors replace its base's
  }
  return found;
}

const FieldDef* Checking::fieldNamed(const ClassDef* cls, const std::string& name, size_t* index) const {
  return findField(classIndex, cls, name, index);
}

const ConstDef* Checking::classConstant(const ClassDef* cls, const std::string& name) const {
  for (const ClassDef* c = cls; c != nullptr; c = c->base)
    for (const ConstDef& k : c->constants)
      if (sameName(k.name, name)) return &k;
  return nullptr;
}

// ---- blocks

namespace {

// A block with variables of its own: they are released when it ends, however it ends,
// each slot left holding its type's zero. Most are numbers or objects, whose zero is
// written in place (a loop's body that holds `Dim v As Node = ...` is entered every pass);
// a String or an array gets a new zero of its own from zeroOf.
struct ScopedBlock final : Action {
  enum class Zero : unsigned char { Word, Real, Object, Made };
  struct Slot {
    size_t slot;
    const DataType* type;
    Zero zero;
  };
  static Zero zeroKind(const DataType* t) {
    switch (t->base) {
      case Base::Double:
        return Zero::Real;
      case Base::Object:
      case Base::Nil:
        return Zero::Object;
      case Base::String:
      case Base::Array:
        return Zero::Made;
      default:
        return Zero::Word;
    }
  }
  ScopedBlock(Position at, std::vector<ActionPtr> body, const std::vector<std::pair<size_t, const DataType*>>& slots,
              bool global)
      : Action(at), body_(std::move(body)), global_(global) {
    for (const auto& [slot, type] : slots) slots_.push_back({slot, type, zeroKind(type)});
  }
  // Empties one slot. A number's Cell owns nothing (its tag is already the zero's, but a
  // slot the block never reached is set whole); an object's zero is in place before the
  // old object is released, whose destructor may read the very variable.
  [[gnu::always_inline]] static void empty(Cell& c, const Slot& s) {
    switch (s.zero) {
      case Zero::Word:
        if (c.tag == Cell::Tag::Word) c.word = 0;
        else c = Cell::ofWord(0);
        return;
      case Zero::Real:
        if (c.tag == Cell::Tag::Real) c.real = 0;
        else c = Cell::ofReal(0);
        return;
      case Zero::Object: {
        if (c.tag != Cell::Tag::Ref) {  // a slot the block never reached
          c = Cell::ofObject(nullptr);
          return;
        }
        host::Obj o = c.object;
        if (o == nullptr) return;
        c.object = nullptr;
        Cell gone = Cell::ofObject(o);  // released here, the slot already Nil
        return;
      }
      case Zero::Made:
        c = zeroOf(s.type);
        return;
    }
  }
  [[gnu::always_inline]] void release(Frame& f) {
    Cell* base = global_ ? f.globals : f.locals;
    for (size_t i = slots_.size(); i-- > 0;) empty(base[slots_[i].slot], slots_[i]);
  }
  Flow run(Frame& f) override {
    Flow flow;
    try {
      flow = runBlock(body_, f);
    } catch (...) {
      release(f);
      throw;
    }
    release(f);
    return flow;
  }
  std::vector<ActionPtr> body_;
  std::vector<Slot> slots_;
  bool global_;
};

}  // namespace

std::vector<ActionPtr> Checking::scopedBlock(std::vector<ActionPtr> actions, ScopeSlots slots, Position at) {
  if (slots.empty()) return actions;
  std::vector<ActionPtr> wrapped;
  wrapped.push_back(std::make_unique<ScopedBlock>(at, std::move(actions), slots, routine_ == nullptr));
  return wrapped;
}

}  // namespace interpreter
