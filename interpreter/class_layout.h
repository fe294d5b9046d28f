// How a class of the program stands on its base without copying it: the slots of an
// instance's properties and the table of its overridable methods.
//
// A class keeps only what it declares itself. Its properties take the slots after its
// base's (ClassDef::firstField); its new methods take the table indexes after its base's
// (ClassDef::slotCount), and an override takes the index of the method it replaces.
// Properties and overridden methods are found by name in one index of what every class
// declared (ClassIndex), then by their owner's being the class or one of its bases. So a
// chain of classes each inheriting the last costs memory and time in proportion to what
// the program declares. The table a virtual call reads (ClassDef::vtable) is filled when a
// class's first instance is made, once for each class that has instances.
//
// The checker declares through these (checker.cpp); the runtime makes instances and fills
// the tables (runtime.cpp); calls.cpp reads the tables.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/compiled.h"

namespace interpreter {

// What the classes declared so far declare, by folded name, in the order declared: bases
// are declared before the classes that inherit them, so of two bases the nearer comes
// later. Methods are those a later class may override (no Constructor or Destructor).
struct ClassIndex {
  std::unordered_map<std::string, std::vector<RoutineDef*>> methods;
  std::unordered_map<std::string, std::vector<const ClassDef*>> fieldOwners;
};

// The number of property slots of an instance of cls: its bases' and its own.
inline size_t fieldCount(const ClassDef& cls) { return cls.firstField + cls.fields.size(); }

// Puts the slots of cls's own properties after its base's, whose properties are all
// declared. (Its methods' indexes start at the base's slotCount once the base's methods are
// declared.)
void placeAfterBase(ClassDef& cls);

// Enters the property owner has just declared.
void indexField(ClassIndex& index, const ClassDef& owner, const std::string& name);

// The property of cls or its bases with that name, and its slot; null when there is none.
const FieldDef* findField(const ClassIndex& index, const ClassDef* cls, const std::string& name, size_t* slot);

// The method of a base of owner that method, a method of owner, overrides (the same name
// and parameter types, the nearest base first); null when it overrides nothing.
RoutineDef* overriddenMethod(const ClassIndex& index, const ClassDef& owner, const RoutineDef& method);

// Enters an overridable method (a method that is neither a Constructor nor a Destructor).
void indexMethod(ClassIndex& index, RoutineDef* method);

// Fills cls.vtable when it is not filled yet: each index the most derived method for it.
void fillDispatchTable(const ClassDef& cls);

}  // namespace interpreter
