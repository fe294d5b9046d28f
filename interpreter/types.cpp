// See types.h.
#include "interpreter/types.h"

#include "interpreter/compiled.h"
#include "interpreter/interfaces.h"
#include "interpreter/names.h"

namespace interpreter {

// Gives each type a single entry and decides which types may be stored in which. The constructor
// makes the scalars, Object and Nil once; class and array types are made on first request, keyed
// by address, and found again afterwards. Because of that, assignable can begin by comparing
// pointers, and it needs inherits only between two classes of the program.
TypeTable::TypeTable() {
  auto scalar = [&](Base b, const char* name) {
    DataType t;
    t.base = b;
    t.name = name;
    return make_(t);
  };
  nothing_ = scalar(Base::Nothing, "nothing");
  unknown_ = scalar(Base::Unknown, "?");
  integer_ = scalar(Base::Integer, "Integer");
  int64_ = scalar(Base::Int64, "Int64");
  uint32_ = scalar(Base::UInt32, "UInt32");
  boolean_ = scalar(Base::Boolean, "Boolean");
  double_ = scalar(Base::Double, "Double");
  string_ = scalar(Base::String, "String");
  object_ = scalar(Base::Object, "Object");
  nil_ = scalar(Base::Nil, "Nil");
}

const DataType* TypeTable::make_(DataType t) {
  // A deque keeps its elements in place when it grows at the end, so pointers given out earlier
  // stay valid; a vector could move them.
  all_.push_back(std::move(t));
  return &all_.back();
}

const DataType* TypeTable::plugin(const host::ClassInfo* cls) {
  auto it = classes_.find(cls);
  if (it != classes_.end()) return it->second;
  DataType t;
  t.base = Base::Object;
  t.plugin = cls;
  t.name = cls->name;
  return classes_[cls] = make_(t);
}

const DataType* TypeTable::own(const ClassDef* cls, const std::string& name) {
  auto it = classes_.find(cls);
  // Once the class has an entry, a different `name` passed later is ignored.
  if (it != classes_.end()) return it->second;
  DataType t;
  t.base = Base::Object;
  t.own = cls;
  t.name = name;
  return classes_[cls] = make_(t);
}

const DataType* TypeTable::interfaceType(const InterfaceDef* interface, const std::string& name) {
  auto it = classes_.find(interface);
  if (it != classes_.end()) return it->second;
  DataType t;
  t.base = Base::Object;
  t.interface = interface;
  t.name = name;
  return classes_[interface] = make_(t);
}

const DataType* TypeTable::arrayOf(const DataType* element) {
  auto it = arrays_.find(element);
  if (it != arrays_.end()) return it->second;
  DataType t;
  t.base = Base::Array;
  t.element = element;
  t.name = element->name + "()";
  return arrays_[element] = make_(t);
}

const DataType* TypeTable::scalarNamed(const std::string& name) const {
  // Nothing, Unknown and Nil are left out, so "Nil" gives null here.
  for (const DataType* t : {integer_, int64_, uint32_, boolean_, double_, string_, object_})
    if (sameName(t->name, name)) return t;
  return nullptr;
}

bool inherits(const ClassDef* derived, const ClassDef* base) {
  for (const ClassDef* c = derived; c != nullptr; c = c->base)
    if (c == base) return true;
  return false;
}

bool assignable(const DataType* from, const DataType* to) {
  // Unknown passes both ways, so an error already reported does not cause a second one.
  if (from == to || from->base == Base::Unknown || to->base == Base::Unknown) return true;
  if (isNumeric(from) && isNumeric(to)) return true;
  if (to->base == Base::Object) {
    if (from->base == Base::Nil) return true;
    // Stops arrays too: even plain Object does not take an Integer().
    if (from->base != Base::Object) return false;
    switch (objectKind(to)) {
      case ObjectKind::Any:
        return true;
      case ObjectKind::Program:
        return objectKind(from) == ObjectKind::Program && inherits(from->own, to->own);
      case ObjectKind::Plugin:
        // A source typed as an interface has a null `plugin`, so it is refused here.
        return from->plugin == to->plugin;
      case ObjectKind::Interface:
        return objectKind(from) == ObjectKind::Plugin && implements(*from->plugin, *to->interface);
      case ObjectKind::None:
        break;
    }
  }
  // Equal array types matched by pointer at the top, so Integer() into Double() ends here,
  // although Integer into Double is allowed.
  return false;
}

}  // namespace interpreter
