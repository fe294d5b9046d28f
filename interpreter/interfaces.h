// The plugin's interfaces as types of the language. A class record names the interfaces
// its class implements as text ("Listable"), and that text is all the host learns of
// them: the plugin registers no interface record of its own. So an interface is known
// here by the classes that name it, and its methods are the declarations every one of
// those classes has (same name, parameter and result types): for Listable, "MoveNext()
// as boolean" and "NextValue() as Object". This is the one place that says so; the
// checker types a variable, parameter or IsA of an interface by it, and a call of one of
// its methods is resolved here on the interface and dispatched at run time to the record
// of the object's class (plugin_calls.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace interpreter {

struct InterfaceDef {
  std::string name;                            // as the first record that names it spells it
  std::vector<const host::ClassInfo*> classes;  // the plugin classes that name it, in registration order
  // Its methods, as a class of their own, so that a call is chosen among them by the same
  // overload rules as a call on a class (host::findOverload): the first class's records of
  // the declarations all the classes share.
  host::ClassInfo shape;
};

// Every interface the registered classes name, in the order they are first named.
std::vector<std::unique_ptr<InterfaceDef>> interfacesOf(const host::Host& host);

// Whether class cls names the interface in its record.
bool implements(const host::ClassInfo& cls, const InterfaceDef& interface);

// The record of cls declared as m is (same name, parameter and result types): the one that
// serves an interface's method on an object of cls; null when cls has none.
const host::MethodInfo* methodFor(const host::ClassInfo& cls, const host::MethodInfo& m);

}  // namespace interpreter
