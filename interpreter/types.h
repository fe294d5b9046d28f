// The one table of the language's types, shared by the checker (which gives every
// expression its type) and the runtime (which makes the zero of a type, converts and
// names values): the scalars, Object and the classes (the plugin's and the program's
// own), Nil, and arrays of any of them. Types are interned: two uses of one type are the
// same pointer, so comparing types is comparing pointers.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "host/host.h"

namespace interpreter {

enum class Base : unsigned char {
  Nothing,  // what a Sub or a call of a result-less method gives
  Unknown,  // a type the checker could not tell (an error was already reported there)
  Integer, Int64, UInt32, Boolean, Double, String,
  Object,   // Object, a plugin class or a class of the program
  Nil,      // the type of Nil: any object type takes it
  Array,
};

struct ClassDef;      // a class of the program (compiled.h)
struct InterfaceDef;  // an interface of the plugin's classes (interfaces.h)

struct DataType {
  Base base = Base::Nothing;
  const host::ClassInfo* plugin = nullptr;  // Object of a plugin class
  const ClassDef* own = nullptr;            // Object of a class of the program
  const InterfaceDef* interface = nullptr;  // Object of an interface
  const DataType* element = nullptr;        // Array
  std::string name;                         // as messages show it: "Integer", "ObjectMap", "Integer()"
};

inline bool isIntegral(const DataType* t) {
  return t->base == Base::Integer || t->base == Base::Int64 || t->base == Base::UInt32;
}
inline bool isNumeric(const DataType* t) { return isIntegral(t) || t->base == Base::Double; }
inline bool isObject(const DataType* t) { return t->base == Base::Object || t->base == Base::Nil; }
// The kinds of class type, told apart here alone: every place that branches on the kind
// asks objectKind(), and these are all of them:
//   types.cpp         assignable: which class types take which
//   runtime.cpp       Runtime::isA: whether an object is of a type, for IsA (operators.cpp
//                     IsANode) and casts (calls.cpp Cast)
//   calls.cpp         Calls::member and Calls::place (a program class's members, or on to
//                     the plugin's), ClassName.Constant, Calls::newObject (New of each kind)
//   statements.cpp    Statements::assignment_ (to a plugin's property), Raise and Catch
//                     (an exception is of a program class)
//   plugin_calls.cpp  typeOf_ (the declared type of a plugin's parameter or result)
// A new kind of class type is a new value here and a case at each.
enum class ObjectKind {
  None,       // no class type: a scalar, Nil, an array
  Any,        // Object itself: any object
  Program,    // a class of the program (DataType::own)
  Plugin,     // a class of the plugin (DataType::plugin)
  Interface,  // an interface the plugin's classes implement (DataType::interface)
};

inline ObjectKind objectKind(const DataType* t) {
  if (t->base != Base::Object) return ObjectKind::None;
  if (t->own != nullptr) return ObjectKind::Program;
  if (t->plugin != nullptr) return ObjectKind::Plugin;
  if (t->interface != nullptr) return ObjectKind::Interface;
  return ObjectKind::Any;
}

class TypeTable {
 public:
  TypeTable();
  const DataType* nothing() const { return nothing_; }
  const DataType* unknown() const { return unknown_; }
  const DataType* integer() const { return integer_; }
  const DataType* int64() const { return int64_; }
  const DataType* uint32() const { return uint32_; }
  const DataType* boolean() const { return boolean_; }
  const DataType* real() const { return double_; }
  const DataType* string() const { return string_; }
  const DataType* object() const { return object_; }
  const DataType* nil() const { return nil_; }
  const DataType* plugin(const host::ClassInfo* cls);
  const DataType* own(const ClassDef* cls, const std::string& name);
  const DataType* interfaceType(const InterfaceDef* interface, const std::string& name);
  const DataType* arrayOf(const DataType* element);
  // A scalar or Object by its name, ignoring case; null for any other name.
  const DataType* scalarNamed(const std::string& name) const;

 private:
  const DataType* make_(DataType t);
  std::deque<DataType> all_;
  std::map<const void*, const DataType*> classes_;
  std::map<const DataType*, const DataType*> arrays_;
  const DataType *nothing_, *unknown_, *integer_, *int64_, *uint32_, *boolean_, *double_,
      *string_, *object_, *nil_;
};

// Whether a value of type `from` may be stored where `to` is declared without a cast:
// numbers into numbers (a Double into an integer truncates), a class into itself, its
// bases, the interfaces it implements and Object, Nil into any object type, an array into
// an array of the same element.
bool assignable(const DataType* from, const DataType* to);

// Whether class `derived` is `base` or inherits from it.
bool inherits(const ClassDef* derived, const ClassDef* base);

}  // namespace interpreter
