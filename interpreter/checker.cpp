// See checker.h: declarations, scopes, types and conversions, and the order of the
// check. Classes first (so that any type can be named anywhere), then every routine's
// signature, then the top-level statements (whose outermost variables are the globals),
// then the routines' bodies, which see every global.
#include "interpreter/checker.h"

#include <functional>

#include "interpreter/faults.h"
#include "interpreter/names.h"

namespace interpreter {
namespace {

// Converts a number from one numeric type to another.
struct Convert final : Node {
  Convert(NodePtr v, const DataType* from, const DataType* to)
      : Node(v->position), v_(std::move(v)), from_(from), to_(to) {}
  Cell value(Frame& f) override { return converted(v_->value(f), from_, to_); }
  int64_t word(Frame& f) override {
    if (from_->base == Base::Double) return converted(Cell::ofReal(v_->real(f)), from_, to_).word;
    int64_t w = v_->word(f);
    if (to_->base == Base::Integer) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(w)));
    if (to_->base == Base::UInt32) return static_cast<uint32_t>(static_cast<uint64_t>(w));
    return w;
  }
  double real(Frame& f) override {
    if (from_->base == Base::Double) return v_->real(f);
    return static_cast<double>(v_->word(f));
  }
  NodePtr v_;
  const DataType* from_;
  const DataType* to_;
};

}  // namespace

Checker::Checker(host::Host& h, Runtime& rt, TypeTable& t, CompiledProgram& out, size_t maxErrors)
    : host(h), runtime(rt), types(t), out_(out), maxErrors_(maxErrors) {}

std::vector<ProgramFault> checkProgram(const Program& program, host::Host& host, Runtime& runtime,
                                       TypeTable& types, CompiledProgram& compiled, size_t maxErrors) {
  Checker c(host, runtime, types, compiled, maxErrors);
  try {
    c.program(program);
  } catch (const TooManyErrors&) {
  }
  return std::move(c.errors);
}

template <class F>
void Checker::guarded_(F&& f) {
  try {
    f();
  } catch (const ProgramFault& fault) {
    errors.push_back(fault);
    if (errors.size() >= maxErrors_) throw TooManyErrors{};
  }
}

void Checker::program(const Program& p) {
  scopes_.emplace_back();
  builtinClasses_();
  declareClasses_(p);
  std::vector<std::pair<const Routine*, RoutineDef*>> bodies;
  // Bases first, so that a class's table of methods starts as its base's.
  for (const ClassDecl* d : classOrder_) {
    const ClassDecl& decl = *d;
    ClassDef* cls = classes_[foldedName(decl.name)];
    if (cls == nullptr) continue;
    if (cls->base != nullptr) {
      cls->slotCount = cls->base->slotCount;
      cls->destructor = cls->base->destructor;
    }
    for (const Routine& r : decl.methods)
      guarded_([&] { bodies.emplace_back(&r, declareRoutine_(r, cls)); });
  }
  for (const Routine& r : p.routines)
    guarded_([&] { bodies.emplace_back(&r, declareRoutine_(r, nullptr)); });

  for (const auto& s : p.body)
    guarded_([&] { out_.body.push_back(statement(*s)); });

  routineScopeBase_ = scopes_.size();
  for (auto& [r, def] : bodies) {
    if (def == nullptr) continue;
    compileRoutine_(*r, *def);
  }
  out_.globalTypes.resize(out_.globals, types.integer());
  out_.globalNames.resize(out_.globals);
  for (auto& [name, v] : scopes_[0].names)
    if (v.where == Variable::Where::Global) {
      out_.globalTypes[v.slot] = v.type;
      out_.globalNames[v.slot] = v.name;
    }
}

// ---- classes

void Checker::builtinClasses_() {
  auto make = [&](const char* name, const ClassDef* base) {
    auto cls = std::make_unique<ClassDef>();
    cls->name = name;
    cls->base = base;
    cls->builtin = true;
    cls->type = types.own(cls.get(), name);
    if (base == nullptr) {
      FieldDef message;
      message.name = "Message";
      message.type = types.string();
      cls->fields.push_back(std::move(message));
      FieldDef number;
      number.name = "ErrorNumber";
      number.type = types.integer();
      cls->fields.push_back(std::move(number));
      for (const FieldDef& f : cls->fields) indexField(classIndex_, *cls, f.name);
    } else {
      placeAfterBase(*cls);
    }
    ClassDef* raw = cls.get();
    classes_[foldedName(name)] = raw;
    out_.classes.push_back(std::move(cls));
    return raw;
  };
  ExceptionClasses& e = runtime.exceptions;
  e.runtime = make("RuntimeException", nullptr);
  e.nilObject = make("NilObjectException", e.runtime);
  e.outOfBounds = make("OutOfBoundsException", e.runtime);
  e.outOfMemory = make("OutOfMemoryException", e.runtime);
  e.illegalCast = make("IllegalCastException", e.runtime);
  e.typeMismatch = make("TypeMismatchException", e.runtime);
  e.stackOverflow = make("StackOverflowException", e.runtime);
}

void Checker::declareClasses_(const Program& p) {
  std::vector<const ClassDecl*> declared;
  std::unordered_map<std::string, const ClassDecl*> declaredNamed;  // by folded name
  for (const ClassDecl& decl : p.classes) {
    guarded_([&] {
      if (host.findClass(decl.name) != nullptr || classType(decl.name) != nullptr) {
        for (const host::ClassInfo& c : host.classes())
          if (sameName(c.name, decl.name))
            faults::at(decl.position, "a class cannot be named " + decl.name + ": the plugin has a class of that name");
        if (sameName(decl.name, "Object"))
          faults::at(decl.position, "a class cannot be named Object");
        faults::at(decl.position, decl.name + " is already declared");
      }
      auto cls = std::make_unique<ClassDef>();
      cls->name = decl.name;
      cls->position = decl.position;
      cls->type = types.own(cls.get(), decl.name);
      classes_[foldedName(decl.name)] = cls.get();
      out_.classes.push_back(std::move(cls));
      declared.push_back(&decl);
      declaredNamed.emplace(foldedName(decl.name), &decl);
    });
  }
  // Bases before the classes that inherit them.
  std::unordered_map<const ClassDecl*, int> state;  // 1 visiting, 2 done
  std::function<void(const ClassDecl&)> visit = [&](const ClassDecl& decl) {
    if (state[&decl] == 2) return;
    ClassDef* cls = classes_[foldedName(decl.name)];
    if (state[&decl] == 1) faults::at(decl.position, decl.name + " inherits from itself");
    state[&decl] = 1;
    if (!decl.base.empty()) {
      auto it = classes_.find(foldedName(decl.base));
      if (it == classes_.end()) {
        if (const DataType* plugin = classType(decl.base); plugin != nullptr || sameName(decl.base, "Object"))
          faults::at(decl.basePosition, "a class cannot inherit the plugin's class " + (plugin ? plugin->name : decl.base));
        faults::at(decl.basePosition, faults::unknownClass(decl.base));
      }
      if (auto base = declaredNamed.find(foldedName(decl.base)); base != declaredNamed.end()) visit(*base->second);
      cls->base = it->second;
    }
    declareMembers_(decl, *cls);
    classOrder_.push_back(&decl);
    state[&decl] = 2;
  };
  for (const ClassDecl* d : declared) guarded_([&] { visit(*d); });
}

void Checker::declareMembers_(const ClassDecl& decl, ClassDef& cls) {
  placeAfterBase(cls);
  const ClassDef* saved = currentClass;
  currentClass = &cls;
  for (const DimItem& c : decl.constants) {
    guarded_([&] {
      Typed v = expression(*c.value);
      if (!v.constant) faults::at(c.value->position, "the value of a Const must be constant");
      ConstDef def;
      def.name = c.name;
      def.type = c.type.name.empty() ? v.type : resolveType(c.type);
      def.value = constantValue(v);
      if (!c.type.name.empty()) {
        Typed again = expression(*c.value);
        again.node = convertTo(std::move(again), def.type, c.value->position, c.name);
        def.value = constantValue(again);
      }
      cls.constants.push_back(std::move(def));
    });
  }
  for (const DimItem& item : decl.properties) {
    guarded_([&] {
      size_t index;
      if (fieldNamed(&cls, item.name, &index) != nullptr)
        faults::at(item.position, faults::alreadyDeclared(item.name));
      FieldDef f;
      f.name = item.name;
      f.position = item.position;
      const DataType* t = resolveType(item.type);
      if (item.array) t = types.arrayOf(t);
      f.type = t;
      if (item.isNew) faults::at(item.position, "a property cannot be made with New; make it in the Constructor");
      if (!item.bounds.empty()) {
        Typed b = expression(*item.bounds[0]);
        if (!b.constant || !isIntegral(b.type))
          faults::at(item.bounds[0]->position, "the size of an array property must be a constant integer");
        f.bound = constantValue(b).word;
      }
      if (item.value) {
        Typed v = expression(*item.value);
        if (!v.constant) faults::at(item.value->position, "the default of a property must be constant");
        const DataType* from = v.type;
        Cell c = constantValue(v);
        if (!assignable(from, t))
          faults::at(item.value->position, faults::typeMismatch(item.name, t->name, from->name));
        f.initial = converted(std::move(c), from, t);
        f.hasInitial = true;
      }
      cls.fields.push_back(std::move(f));
      indexField(classIndex_, cls, item.name);
    });
  }
  currentClass = saved;
}

RoutineDef* Checker::declareRoutine_(const Routine& r, ClassDef* owner) {
  auto def = std::make_unique<RoutineDef>();
  def->name = r.name;
  def->position = r.position;
  def->owner = owner;
  def->isFunction = r.isFunction;
  def->result = r.isFunction ? resolveType(r.result) : types.nothing();
  const ClassDef* saved = currentClass;
  currentClass = owner;
  bool optionalSeen = false;
  for (const Parameter& p : r.params) {
    ParameterDef pd;
    pd.name = p.name;
    pd.type = resolveType(p.type);
    pd.byRef = p.byRef;
    for (const ParameterDef& other : def->params)
      if (sameName(other.name, p.name)) faults::at(p.position, faults::alreadyDeclared(p.name));
    if (p.defaultValue) {
      Typed v = expression(*p.defaultValue);
      if (!v.constant) faults::at(p.defaultValue->position, "the default of a parameter must be constant");
      pd.defaultValue = convertTo(std::move(v), pd.type, p.defaultValue->position, p.name);
      optionalSeen = true;
    } else if (p.optional) {
      optionalSeen = true;
      struct Zero final : Node {
        Zero(Position at, const DataType* t) : Node(at), t_(t) {}
        Cell value(Frame&) override { return zeroOf(t_); }
        const DataType* t_;
      };
      pd.defaultValue = std::make_unique<Zero>(p.position, pd.type);
    } else if (optionalSeen) {
      faults::at(p.position, "a parameter without a default cannot follow one with a default");
    }
    if (pd.byRef && pd.defaultValue) faults::at(p.position, "a ByRef parameter cannot have a default");
    def->params.push_back(std::move(pd));
  }
  currentClass = saved;
  def->frameSize = def->params.size() + 1;  // the result's slot after the parameters

  RoutineDef* raw = def.get();
  // Another routine of the same name and parameter types is a second declaration.
  std::vector<RoutineDef*> same = owner ? std::vector<RoutineDef*>(owner->methods) : routinesNamed(r.name);
  for (RoutineDef* other : same) {
    if (!sameName(other->name, r.name) || other->params.size() != raw->params.size()) continue;
    bool identical = true;
    for (size_t i = 0; i < raw->params.size(); ++i)
      identical = identical && other->params[i].type == raw->params[i].type;
    if (identical) faults::at(r.position, raw->signature() + " is already declared");
  }
  if (owner != nullptr) {
    bool isConstructor = sameName(r.name, "Constructor");
    bool isDestructor = sameName(r.name, "Destructor");
    if ((isConstructor || isDestructor) && r.isFunction)
      faults::at(r.position, std::string("a ") + (isConstructor ? "Constructor" : "Destructor") + " is a Sub");
    if (isDestructor) {
      if (!raw->params.empty()) faults::at(r.position, "a Destructor takes no parameters");
      owner->destructor = raw;
    } else if (!isConstructor) {
      if (RoutineDef* inherited = overriddenMethod(classIndex_, *owner, *raw)) {
        if (inherited->result != raw->result)
          faults::at(r.position, raw->signature() + " overrides " + inherited->signature() +
                                     " with another result type");
        raw->vtableIndex = inherited->vtableIndex;
      } else {
        raw->vtableIndex = static_cast<int>(owner->slotCount++);
      }
      indexMethod(classIndex_, raw);
    }
    owner->methods.push_back(raw);
  } else {
    routines_[foldedName(r.name)].push_back(raw);
  }
  out_.routines.push_back(std::move(def));
  return raw;
}

void Checker::compileRoutine_(const Routine& r, RoutineDef& def) {
  routine = &def;
  currentClass = def.owner;
  loops.clear();
  loopKinds.clear();
  nextLoop = 0;
  scopes_.emplace_back();
  for (size_t i = 0; i < def.params.size(); ++i) {
    Variable v;
    v.where = def.params[i].byRef ? Variable::Where::ByRef : Variable::Where::Local;
    v.name = def.params[i].name;
    v.type = def.params[i].type;
    v.slot = i;
    scopes_.back().names[foldedName(v.name)] = std::move(v);
  }
  for (const auto& s : r.body) guarded_([&] { def.body.push_back(statement(*s)); });
  scopes_.pop_back();
  routine = nullptr;
  currentClass = nullptr;
}

// ---- types

const DataType* Checker::classType(const std::string& name) const {
  auto it = classes_.find(foldedName(name));
  if (it != classes_.end()) return it->second->type;
  if (const host::ClassInfo* c = host.findClass(name)) return types.plugin(c);
  for (const host::ClassInfo& c : host.classes())
    if (sameName(c.name, name)) return types.plugin(&c);
  return nullptr;
}

const DataType* Checker::resolveType(const TypeName& t) {
  const DataType* type = types.scalarNamed(t.name);
  if (type == nullptr) type = classType(t.name);
  if (type == nullptr) faults::at(t.position, faults::unknownClass(t.name));
  return t.array ? types.arrayOf(type) : type;
}

NodePtr Checker::convertTo(Typed v, const DataType* to, Position at, const std::string& what) {
  if (v.type->base == Base::Nothing) faults::at(at, faults::returnsNothing(what));
  if (!assignable(v.type, to)) faults::at(at, faults::typeMismatch(what, to->name, v.type->name));
  if (v.type != to && isNumeric(v.type) && isNumeric(to)) {
    // Integer and UInt32 words are kept sign- and zero-extended: as an Int64 they are
    // already right.
    if (isIntegral(v.type) && to->base == Base::Int64) return std::move(v.node);
    return std::make_unique<Convert>(std::move(v.node), v.type, to);
  }
  return std::move(v.node);
}

NodePtr Checker::condition(const Expr& e, const char* what) {
  Typed v = expression(e);
  if (v.type->base != Base::Boolean && v.type->base != Base::Unknown)
    faults::at(e.position, std::string("the condition of ") + what + " must be a Boolean, not " + v.type->name);
  return std::move(v.node);
}

Cell Checker::constantValue(Typed& v) {
  Frame f;
  f.runtime = &runtime;
  return v.node->value(f);
}

// ---- scopes

Variable* Checker::find(const std::string& name) {
  std::string key = foldedName(name);
  for (size_t i = scopes_.size(); i-- > 0;) {
    if (i + 1 == routineScopeBase_ && currentClass != nullptr && routine != nullptr) {
      // between the routine's own names and the globals: the class's properties (checked
      // by the caller through fieldNamed)
    }
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable* Checker::findLocal(const std::string& name) {
  std::string key = foldedName(name);
  size_t lowest = routine ? std::min(routineScopeBase_, scopes_.size()) : 0;
  for (size_t i = scopes_.size(); i-- > lowest;) {
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable* Checker::findOuter(const std::string& name) {
  std::string key = foldedName(name);
  if (routine == nullptr) return nullptr;
  for (size_t i = std::min(routineScopeBase_, scopes_.size()); i-- > 0;) {
    auto it = scopes_[i].names.find(key);
    if (it != scopes_[i].names.end()) return &it->second;
  }
  return nullptr;
}

Variable& Checker::declare(const std::string& name, const DataType* type, Position at) {
  std::string key = foldedName(name);
  size_t lowest = routine ? routineScopeBase_ : 0;
  for (size_t i = scopes_.size(); i-- > lowest;)
    if (scopes_[i].names.count(key) != 0) faults::at(at, faults::alreadyDeclared(name));
  Variable v;
  v.name = name;
  v.type = type;
  if (routine == nullptr) {
    v.where = Variable::Where::Global;
    v.slot = out_.globals++;
    if (scopes_.size() > 1) {
      out_.globalTypes.resize(out_.globals, types.integer());
      out_.globalNames.resize(out_.globals);
      out_.globalTypes[v.slot] = type;
      out_.globalNames[v.slot] = name;
    }
  } else {
    v.where = Variable::Where::Local;
    v.slot = routine->frameSize++;
  }
  if (type->base == Base::Object || type->base == Base::String || type->base == Base::Array)
    scopes_.back().slots.emplace_back(v.slot, type);
  Variable& placed = scopes_.back().names[key] = std::move(v);
  return placed;
}

size_t Checker::hiddenSlot(const DataType* type) {
  size_t slot;
  if (routine == nullptr) {
    slot = out_.globals++;
    out_.globalTypes.resize(out_.globals, types.integer());
    out_.globalNames.resize(out_.globals);
    out_.globalTypes[slot] = type;
  } else {
    slot = routine->frameSize++;
  }
  if (type->base == Base::Object || type->base == Base::String || type->base == Base::Array)
    scopes_.back().slots.emplace_back(slot, type);
  return slot;
}

void Checker::openScope() { scopes_.emplace_back(); }

std::vector<std::pair<size_t, const DataType*>> Checker::closeScope() {
  std::vector<std::pair<size_t, const DataType*>> slots = std::move(scopes_.back().slots);
  scopes_.pop_back();
  return slots;
}

// ---- lookups

std::vector<RoutineDef*> Checker::routinesNamed(const std::string& name) const {
  auto it = routines_.find(foldedName(name));
  return it == routines_.end() ? std::vector<RoutineDef*>{} : it->second;
}

std::vector<RoutineDef*> Checker::methodsNamed(const ClassDef* cls, const std::string& name) const {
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

const FieldDef* Checker::fieldNamed(const ClassDef* cls, const std::string& name, size_t* index) const {
  return findField(classIndex_, cls, name, index);
}

const ConstDef* Checker::classConstant(const ClassDef* cls, const std::string& name) const {
  for (const ClassDef* c = cls; c != nullptr; c = c->base)
    for (const ConstDef& k : c->constants)
      if (sameName(k.name, name)) return &k;
  return nullptr;
}

// ---- blocks

namespace {

// A block with variables of its own: they are released when it ends, however it ends.
struct ScopedBlock final : Action {
  ScopedBlock(Position at, std::vector<ActionPtr> body, std::vector<std::pair<size_t, const DataType*>> slots,
              bool global)
      : Action(at), body_(std::move(body)), slots_(std::move(slots)), global_(global) {}
  Flow run(Frame& f) override {
    struct Release {
      ScopedBlock& b;
      Frame& f;
      ~Release() {
        Cell* base = b.global_ ? f.globals : f.locals;
        for (size_t i = b.slots_.size(); i-- > 0;) base[b.slots_[i].first] = zeroOf(b.slots_[i].second);
      }
    } release{*this, f};
    return runBlock(body_, f);
  }
  std::vector<ActionPtr> body_;
  std::vector<std::pair<size_t, const DataType*>> slots_;
  bool global_;
};

}  // namespace

std::vector<ActionPtr> Checker::block(const Block& body) {
  openScope();
  std::vector<ActionPtr> actions;
  for (const auto& s : body) guarded_([&] { actions.push_back(statement(*s)); });
  auto slots = closeScope();
  if (slots.empty()) return actions;
  Position at = body.empty() ? Position{} : body.front()->position;
  std::vector<ActionPtr> wrapped;
  wrapped.push_back(std::make_unique<ScopedBlock>(at, std::move(actions), std::move(slots), routine == nullptr));
  return wrapped;
}

}  // namespace interpreter
