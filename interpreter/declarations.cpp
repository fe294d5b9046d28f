// The top of the check: the order in which a program is checked, and its declarations.
// Classes first (so that any type can be named anywhere), then every routine's signature,
// then the top-level statements (whose outermost variables are the globals), then the
// routines' bodies, which see every global. checkProgram makes the parts of the check
// (checker.h) and wires each to those under it.
#include <functional>

#include "interpreter/builtins.h"
#include "interpreter/calls.h"
#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/suggestions.h"
#include "interpreter/operators.h"
#include "interpreter/plugin_calls.h"
#include "interpreter/statements.h"

namespace interpreter {
namespace {

// Runs the whole check from one call of program() and leaves its results in Checking and the
// compiled program. Each pass relies on the one before: class names are entered before bases are
// followed, members are declared base by base, and signatures exist before any statement is
// checked. classOrder_ carries the bases-first order from the class pass to the method pass.
// Faults travel as exceptions to the nearest guarded call, which usually wraps one class, member,
// signature or statement, so the check goes on with the next. checkProgram builds the parts and
// starts it.
class Declarations {
 public:
  Declarations(Checking& c, Statements& statements) : c_(c), statements_(statements) {}
  void program(const Program& p);

 private:
  void builtinClasses_();
  void declareClasses_(const Program& p);
  void declareMembers_(const ClassDecl& decl, ClassDef& cls);
  RoutineDef* declareRoutine_(const Routine& r, ClassDef* owner);
  void compileRoutine_(const Routine& r, RoutineDef& def);

  Checking& c_;
  Statements& statements_;
  std::vector<const ClassDecl*> classOrder_;  // bases before the classes inheriting them
};

void Declarations::program(const Program& p) {
  builtinClasses_();
  declareClasses_(p);
  // Pairs each routine's source with its definition until the globals are known. A signature that
  // faults throws before emplace_back, so its body is not checked.
  std::vector<std::pair<const Routine*, RoutineDef*>> bodies;
  // Bases first, so that a class's table of methods starts as its base's.
  for (const ClassDecl* d : classOrder_) {
    const ClassDecl& decl = *d;
    ClassDef* cls = c_.declaredClass(decl.name);
    if (cls == nullptr) continue;
    if (cls->base != nullptr) {
      // New methods are numbered from the base's count, which is final here because the base came
      // earlier in classOrder_. The inherited destructor stands until declareRoutine_ meets one of
      // the class's own.
      cls->slotCount = cls->base->slotCount;
      cls->destructor = cls->base->destructor;
    }
    for (const Routine& r : decl.methods)
      c_.guarded([&] { bodies.emplace_back(&r, declareRoutine_(r, cls)); });
  }
  for (const Routine& r : p.routines)
    c_.guarded([&] { bodies.emplace_back(&r, declareRoutine_(r, nullptr)); });

  // All signatures are in place by now, so a top-level statement can call a routine written
  // further down.
  for (const auto& s : p.body)
    c_.guarded([&] { c_.out.body.push_back(statements_.statement(*s)); });

  // Must come after the top-level statements and before the first body: the scopes open at this
  // moment are the ones taken as the globals'.
  c_.beginRoutines();
  for (auto& [r, def] : bodies) {
    if (def == nullptr) continue;
    compileRoutine_(*r, *def);
  }
  c_.recordGlobals();
}

// ---- classes

void Declarations::builtinClasses_() {
  auto make = [&](const char* name, const ClassDef* base) {
    auto cls = std::make_unique<ClassDef>();
    cls->name = name;
    cls->base = base;
    cls->builtin = true;
    cls->type = c_.types.own(cls.get(), name);
    // Only the root exception class holds the properties. The others declare none and reach them
    // through base, so findField gives the same slot for all of them.
    if (base == nullptr) {
      for (const ExceptionProperty& p : kExceptionProperties) {
        FieldDef f;
        f.name = p.name;
        f.type = c_.types.scalarNamed(p.typeName);
        cls->fields.push_back(std::move(f));
      }
      for (const FieldDef& f : cls->fields) indexField(c_.classIndex, *cls, f.name);
    } else {
      placeAfterBase(*cls);
    }
    // The pointer stays good after the move below, since only ownership moves and the ClassDef
    // stays where it is.
    ClassDef* raw = cls.get();
    c_.addClass(raw);
    c_.out.classes.push_back(std::move(cls));
    return raw;
  };
  ExceptionClasses& e = c_.runtime.exceptions;
  // The root must be made first: the other calls pass it as their base, and placeAfterBase counts
  // its properties.
  e.runtime = make("RuntimeException", nullptr);
  e.nilObject = make("NilObjectException", e.runtime);
  e.outOfBounds = make("OutOfBoundsException", e.runtime);
  e.outOfMemory = make("OutOfMemoryException", e.runtime);
  e.illegalCast = make("IllegalCastException", e.runtime);
  e.typeMismatch = make("TypeMismatchException", e.runtime);
  e.stackOverflow = make("StackOverflowException", e.runtime);
}

void Declarations::declareClasses_(const Program& p) {
  std::vector<const ClassDecl*> declared;
  std::unordered_map<std::string, const ClassDecl*> declaredNamed;  // by folded name
  for (const ClassDecl& decl : p.classes) {
    c_.guarded([&] {
      if (c_.classType(decl.name) != nullptr) {
        // The name is already taken; the tests go from the most specific reason to the general
        // one, because faults::at ends this declaration at the first that applies.
        if (c_.host.findClass(decl.name) != nullptr)
          faults::at(decl.position, faults::classNamedAsPlugin(decl.name));
        if (sameName(decl.name, "Object"))
          faults::at(decl.position, faults::classNamedObject());
        faults::at(decl.position, faults::alreadyDeclared(decl.name));
      }
      auto cls = std::make_unique<ClassDef>();
      cls->name = decl.name;
      cls->position = decl.position;
      cls->type = c_.types.own(cls.get(), decl.name);
      // Entered before its base or members are looked at, so a class may inherit one declared
      // later in the text.
      c_.addClass(cls.get());
      c_.out.classes.push_back(std::move(cls));
      // Reached only by a declaration that was accepted, so a refused duplicate is never visited
      // and cannot add members to the first class of that name.
      declared.push_back(&decl);
      declaredNamed.emplace(foldedName(decl.name), &decl);
    });
  }
  // Bases before the classes that inherit them.
  std::unordered_map<const ClassDecl*, int> state;  // 1 visiting, 2 done
  // Depth-first walk: a class's base is finished before its own members are declared. With C
  // inheriting B and B inheriting A, visiting C first still gives the order A, B, C.
  std::function<void(const ClassDecl&)> visit = [&](const ClassDecl& decl) {
    if (state[&decl] == 2) return;
    ClassDef* cls = c_.declaredClass(decl.name);
    // Meeting a class still marked 1 means its chain of bases led back to it. If A inherits B and
    // B inherits A, visiting A goes to B and back to A, which faults here instead of recursing
    // without end.
    if (state[&decl] == 1) faults::at(decl.position, faults::inheritsItself(decl.name));
    state[&decl] = 1;
    if (!decl.base.empty()) {
      ClassDef* base = c_.declaredClass(decl.base);
      if (base == nullptr) {
        if (const DataType* plugin = c_.classType(decl.base); plugin != nullptr || sameName(decl.base, "Object"))
          faults::at(decl.basePosition, faults::inheritsPluginClass(plugin ? plugin->name : decl.base));
        faults::at(decl.basePosition, faults::suggesting(faults::unknownClass(decl.base), nearestName(decl.base, c_.typeNames())));
      }
      // A built-in exception class is declared but is not in declaredNamed; it was completed by
      // builtinClasses_ and needs no visit.
      if (auto named = declaredNamed.find(foldedName(decl.base)); named != declaredNamed.end()) visit(*named->second);
      cls->base = base;
    }
    declareMembers_(decl, *cls);
    classOrder_.push_back(&decl);
    state[&decl] = 2;
  };
  for (const ClassDecl* d : declared) c_.guarded([&] { visit(*d); });
}

void Declarations::declareMembers_(const ClassDecl& decl, ClassDef& cls) {
  // Needs the base's own properties to be complete, which visit ensures by finishing the base
  // first.
  placeAfterBase(cls);
  const ClassDef* saved = c_.currentClass();
  c_.setClass(&cls);
  for (const DimItem& c : decl.constants) {
    c_.guarded([&] {
      Typed v = c_.expression(*c.value);
      if (!v.constant) faults::at(c.value->position, faults::mustBeConstant("value of a Const"));
      ConstDef def;
      def.name = c.name;
      // Without a declared type the constant takes the type of its expression.
      def.type = c.type.name.empty() ? v.type : c_.resolveType(c.type);
      def.value = c_.constantValue(v);
      if (!c.type.name.empty()) {
        // The expression is checked a second time to get a fresh node that assignedTo can convert
        // to the declared type; the converted value then replaces the first one.
        Typed again = c_.expression(*c.value);
        again.node = c_.assignedTo(std::move(again), def.type, c.value->position, c.name);
        def.value = c_.constantValue(again);
      }
      cls.constants.push_back(std::move(def));
    });
  }
  for (const DimItem& item : decl.properties) {
    c_.guarded([&] {
      size_t index;
      if (c_.fieldNamed(&cls, item.name, &index) != nullptr)
        faults::at(item.position, faults::alreadyDeclared(item.name));
      FieldDef f;
      f.name = item.name;
      f.position = item.position;
      const DataType* t = c_.resolveType(item.type);
      // From here t is the array type, so a default value further down is tested against the array
      // and not its element.
      if (item.array) t = c_.types.arrayOf(t);
      f.type = t;
      if (item.isNew) faults::at(item.position, faults::propertyMadeWithNew());
      if (!item.bounds.empty()) {
        Typed b = c_.expression(*item.bounds[0]);
        // Both tests come before the value is read, since word holds the bound only for an
        // integral constant.
        if (!b.constant || !isIntegral(b.type))
          faults::at(item.bounds[0]->position, faults::arrayPropertySize());
        f.bound = c_.constantValue(b).word;
      }
      if (item.value) {
        Typed v = c_.expression(*item.value);
        if (!v.constant) faults::at(item.value->position, faults::mustBeConstant("default of a property"));
        const DataType* from = v.type;
        Cell c = c_.constantValue(v);
        // converted expects a pair of types already found assignable, so this test has to precede
        // it. The conversion is done once, during the check, and the property keeps the finished
        // value.
        if (!assignable(from, t))
          faults::at(item.value->position, faults::cannotAssign(from->name, item.name, t->name));
        f.initial = converted(std::move(c), from, t);
        f.hasInitial = true;
      }
      // The property gets its slot by its position in fields, so one that faulted above takes no
      // slot and is not indexed.
      cls.fields.push_back(std::move(f));
      indexField(c_.classIndex, cls, item.name);
    });
  }
  c_.setClass(saved);
}

RoutineDef* Declarations::declareRoutine_(const Routine& r, ClassDef* owner) {
  auto def = std::make_unique<RoutineDef>();
  def->name = r.name;
  def->position = r.position;
  def->owner = owner;
  def->isFunction = r.isFunction;
  // The result type is resolved before any parameter, so an unknown one is the fault reported for
  // this routine.
  def->result = r.isFunction ? c_.resolveType(r.result) : c_.types.nothing();
  const ClassDef* saved = c_.currentClass();
  c_.setClass(owner);
  bool optionalSeen = false;
  for (const Parameter& p : r.params) {
    ParameterDef pd;
    pd.name = p.name;
    pd.type = c_.resolveType(p.type);
    pd.byRef = p.byRef;
    for (const ParameterDef& other : def->params)
      if (sameName(other.name, p.name)) faults::at(p.position, faults::alreadyDeclared(p.name));
    if (p.defaultValue) {
      Typed v = c_.expression(*p.defaultValue);
      if (!v.constant) faults::at(p.defaultValue->position, faults::mustBeConstant("default of a parameter"));
      pd.defaultValue = c_.assignedTo(std::move(v), pd.type, p.defaultValue->position, p.name);
      optionalSeen = true;
    } else if (p.optional) {
      optionalSeen = true;
      // A node that makes the type's zero each time it is evaluated, for an Optional parameter
      // that gives no default of its own.
      struct Zero final : Node {
        Zero(Position at, const DataType* t) : Node(at), t_(t) {}
        Cell value(Frame&) override { return zeroOf(t_); }
        const DataType* t_;
      };
      pd.defaultValue = std::make_unique<Zero>(p.position, pd.type);
    } else if (optionalSeen) {
      // Once a parameter can be left out, those after it must be too: (a, Optional b, c) faults at
      // c.
      faults::at(p.position, faults::requiredAfterOptional());
    }
    if (pd.byRef && pd.defaultValue) faults::at(p.position, faults::byRefDefault());
    if (p.paramArray) {
      if (&p != &r.params.back()) faults::at(*p.paramArray, faults::paramArrayLast());
      if (p.byRef || p.optional || p.defaultValue || p.type.array) faults::at(*p.paramArray, faults::paramArrayPlain());
      pd.paramArray = true;
      // The written type is that of one element. The parameter's own type becomes the array, and
      // the comparisons of signatures below see that array type.
      pd.type = c_.types.arrayOf(pd.type);
    }
    def->params.push_back(std::move(pd));
  }
  c_.setClass(saved);
  // With two parameters, slots 0 and 1 are theirs, slot 2 is the result's and frameSize starts at
  // 3. A Sub gets the extra slot too.
  def->frameSize = def->params.size() + 1;  // the result's slot after the parameters

  RoutineDef* raw = def.get();
  // Another routine of the same name and parameter types is a second declaration.
  std::vector<RoutineDef*> same = owner ? std::vector<RoutineDef*>(owner->methods) : c_.routinesNamed(r.name);
  // Overloads may share a name if their parameter types differ. The result type and ByRef are not
  // compared, so two routines that differ only in those clash.
  for (RoutineDef* other : same) {
    if (!sameName(other->name, r.name) || other->params.size() != raw->params.size()) continue;
    bool identical = true;
    for (size_t i = 0; i < raw->params.size(); ++i)
      identical = identical && other->params[i].type == raw->params[i].type;
    if (identical) faults::at(r.position, faults::alreadyDeclared(raw->signature()));
  }
  if (owner != nullptr) {
    bool isConstructor = sameName(r.name, "Constructor");
    bool isDestructor = sameName(r.name, "Destructor");
    if ((isConstructor || isDestructor) && r.isFunction)
      faults::at(r.position, faults::isASub(isConstructor ? "Constructor" : "Destructor"));
    if (isDestructor) {
      if (!raw->params.empty()) faults::at(r.position, faults::destructorParameters());
      // Replaces the destructor copied from the base. Neither it nor a Constructor gets a table
      // index or enters the index of methods.
      owner->destructor = raw;
    } else if (!isConstructor) {
      if (RoutineDef* inherited = overriddenMethod(c_.classIndex, *owner, *raw)) {
        // A call through the base's table may land on the override, so both must give exactly the
        // same result type.
        if (inherited->result != raw->result)
          faults::at(r.position, faults::overrideResult(raw->signature(), inherited->signature()));
        // If the base has slotCount 2, an override of its method 1 keeps index 1, while a new
        // method takes index 2 and raises this class's count to 3.
        raw->vtableIndex = inherited->vtableIndex;
      } else {
        raw->vtableIndex = static_cast<int>(owner->slotCount++);
      }
      // Indexed after the search above, so that classes declared later find this method before the
      // one it overrides.
      indexMethod(c_.classIndex, raw);
    }
    // Methods are listed only after passing every test, so a refused one is not compared with
    // later declarations.
    owner->methods.push_back(raw);
  } else {
    c_.addRoutine(raw);
  }
  c_.out.routines.push_back(std::move(def));
  return raw;
}

void Declarations::compileRoutine_(const Routine& r, RoutineDef& def) {
  c_.beginRoutine(def);
  statements_.beginRoutine();
  // Each statement is guarded by itself, so a fault in one neither hides those in the next nor
  // skips endRoutine, which must close the scope beginRoutine opened.
  for (const auto& s : r.body) c_.guarded([&] { def.body.push_back(statements_.statement(*s)); });
  c_.endRoutine();
}

}  // namespace

std::vector<ProgramFault> checkProgram(const Program& program, host::Host& host, Runtime& runtime,
                                       TypeTable& types, CompiledProgram& compiled, size_t maxErrors,
                                       size_t* moreErrors) {
  Checking c(host, runtime, types, compiled, maxErrors);
  Builtins builtins(c);
  PluginCalls plugin(c);
  Calls calls(c, plugin, builtins);
  Operators operators(c, calls);
  // Has to come before program(): Checking::expression calls through this pointer, which is null
  // until then, and constants and defaults already need it while classes are declared.
  c.install(operators);
  Statements statements(c, operators, calls, plugin);
  Declarations declarations(c, statements);
  declarations.program(program);
  if (moreErrors != nullptr) *moreErrors = c.moreErrors();
  return c.takeErrors();
}

}  // namespace interpreter
