// The messages of the faults a program can have, built in one place for the checker
// (which finds most of them before anything runs: every message it reports is built
// here) and the runtime (which finds the rest: Nil objects, indexes out of range, casts
// that do not hold). Grouped by what they are about; a message is written once, whoever
// reports it.
#pragma once

#include <string>

#include "interpreter/program_fault.h"

namespace interpreter::faults {

// Marked noreturn so that a function with a result may end in a call of this without a return
// after it; nothing that follows the call runs.
[[noreturn]] inline void at(Position where, const std::string& message) {
  throw ProgramFault(where, message);
}

// A message about a name nothing declares, with the name meant when one is near.
inline std::string suggesting(const std::string& message, const std::string& meant) {
  // An empty `meant` says that no near name was found, and the message goes through unchanged.
  // With "unknown variable cuont" and "count" the result is "unknown variable cuont; did you mean
  // count?".
  return meant.empty() ? message : message + "; did you mean " + meant + "?";
}
// The wanted type is passed before the one found, while cannotAssign and cannotCast take the found
// type first. They are all plain strings, so swapped arguments compile and only the wording comes
// out reversed.
inline std::string typeMismatch(const std::string& what, const std::string& to, const std::string& from) {
  return "type mismatch: " + what + " is " + to + ", not " + from;
}
inline std::string cannotAssign(const std::string& from, const std::string& place, const std::string& to) {
  return "cannot assign " + from + " to " + place + " (" + to + ")";
}
inline std::string unknownVariable(const std::string& name) { return "unknown variable " + name; }
inline std::string unknownClass(const std::string& name) { return "unknown class " + name; }
inline std::string unknownFunction(const std::string& name) { return "unknown function " + name; }
inline std::string alreadyDeclared(const std::string& name) { return name + " is already declared"; }
// With `call` true the name was used as a call, and only a method is said to be missing; with
// false either kind of member could have served, so both are named.
inline std::string noMember(const std::string& type, const std::string& name, bool call) {
  return type + " has no " + (call ? "method " : "method or property ") + name;
}
inline std::string onNil(const std::string& member) { return member + " on a Nil object"; }
// `last` is the highest index allowed, not the number of elements: for 5 elements it is 4, and
// index 5 reads "index 5 is outside 0 to 4". Both are signed, so a negative index is shown as it
// was given.
inline std::string outOfBounds(long long index, long long last) {
  return "index " + std::to_string(index) + " is outside 0 to " + std::to_string(last);
}
inline std::string notA(const std::string& kind, const std::string& cls) {
  return kind + " is not a " + cls;
}
inline std::string returnsNothing(const std::string& what) { return what + " returns no value"; }
// `counts` as host::argumentCountText words them, the one wording of how many a use may pass.
inline std::string argumentCount(const std::string& what, const std::string& counts, size_t given) {
  // The sentence adds no noun after `counts`, so that text has to bring its own; only `given` is
  // turned into digits here.
  return what + " takes " + counts + ", not " + std::to_string(given);
}
inline std::string argumentType(size_t index, const std::string& declaration, const std::string& wanted,
                                const std::string& given) {
  // `index` counts from 0 and the message from 1: index 0 is reported as "argument 1".
  // byRefNeedsVariable and byRefType shift it the same way, so a caller passes the unshifted index
  // to each of them.
  return "argument " + std::to_string(index + 1) + " of " + declaration + " must be " + wanted +
         ", not " + given;
}
inline std::string divisionByZero() { return "division by zero"; }

// ---- how many, and of what type
inline std::string tooManyArguments() { return "too many arguments"; }
// "Redim takes an array, not Integer", "- takes a number, not String".
inline std::string takes(const std::string& what, const std::string& wanted, const std::string& given) {
  return what + " takes " + wanted + ", not " + given;
}
// The same for an operator of two operands.
inline std::string operandsTake(const std::string& op, const std::string& wanted, const std::string& left,
                                const std::string& right) {
  return op + " takes " + wanted + ", not " + left + " and " + right;
}
inline std::string takesNoArrays(const std::string& what) { return what + " takes no arrays"; }
inline std::string sortWithSizes(size_t sorted, size_t other) {
  return "SortWith takes arrays of " + std::to_string(sorted) + " elements, as the sorted one has, not " +
         std::to_string(other);
}
// The accepted modes are part of the text, so a change to which modes are allowed has to be made
// here as well.
inline std::string strCompMode(long long mode) {
  return "the mode of StrComp is 0 (bytes) or 1 (text, ignoring case), not " + std::to_string(mode);
}
inline std::string leftOut(const std::string& name, const std::string& why) {
  return name + " is not supported: " + why;
}
inline std::string arrayOfNil() { return "the first value of Array gives the array its type: Nil has none"; }
inline std::string mustBe(const std::string& what, const std::string& wanted, const std::string& given) {
  return what + " must be " + wanted + ", not " + given;
}
// The article is added here, so `what` is a bare noun, unlike in mustBe, whose `what` opens the
// sentence and is used as it stands.
inline std::string mustBeConstant(const std::string& what) { return "the " + what + " must be constant"; }
inline std::string conditionType(const std::string& what, const std::string& given) {
  return "the condition of " + what + " must be a Boolean, not " + given;
}
inline std::string newNeedsClass(const std::string& given) { return "New needs a class, not " + given; }

// ---- declarations
inline std::string classNamedAsPlugin(const std::string& name) {
  return "a class cannot be named " + name + ": the plugin has a class of that name";
}
inline std::string classNamedObject() { return "a class cannot be named Object"; }
inline std::string inheritsItself(const std::string& cls) { return cls + " inherits from itself"; }
inline std::string inheritsPluginClass(const std::string& base) {
  return "a class cannot inherit the plugin's class " + base;
}
inline std::string inheritsNothing(const std::string& cls) { return cls + " inherits from no class"; }
inline std::string propertyMadeWithNew() { return "a property cannot be made with New; make it in the Constructor"; }
inline std::string arrayPropertySize() { return "the size of an array property must be a constant integer"; }
// Declared defaults stand in for the arguments a call leaves off, so a required parameter after an
// optional one would force every call to pass both, and the default could not be used.
inline std::string requiredAfterOptional() { return "a parameter without a default cannot follow one with a default"; }
// A ByRef argument has to be a variable (see byRefNeedsVariable), and a default is a value with no
// variable behind it.
inline std::string byRefDefault() { return "a ByRef parameter cannot have a default"; }
inline std::string paramArrayLast() { return "a ParamArray parameter must be the last"; }
// One message covers three separate rules, so the reader sees the full list whichever of them the
// declaration broke.
inline std::string paramArrayPlain() {
  return "a ParamArray parameter is ByVal, without a default, and declared with its elements' type";
}
// `what` follows the article "a", so it has to be a word that takes it: "Constructor" gives "a
// Constructor is a Sub".
inline std::string isASub(const std::string& what) { return "a " + what + " is a Sub"; }
inline std::string destructorParameters() { return "a Destructor takes no parameters"; }
inline std::string overrideResult(const std::string& signature, const std::string& overridden) {
  return signature + " overrides " + overridden + " with another result type";
}

// ---- statements
inline std::string notAStatement() { return "expected a method call or an assignment"; }
inline std::string unexpected(const std::string& what) { return "unexpected " + what; }
inline std::string forVariable(const std::string& given) {
  return "a For variable is an Integer, an Int64 or a UInt32, not " + given;
}
inline std::string forEachArray(const std::string& given) { return "For Each walks an array, not " + given; }
inline std::string subReturnsValue() { return "a Sub returns no value"; }
inline std::string returnNeedsValue() { return "Return in a Function needs a value"; }

// ---- operators
inline std::string booleanWith(const std::string& op, const std::string& other) {
  return op + " of a Boolean and " + other;
}
inline std::string joinsStrings(const std::string& op, const std::string& left, const std::string& right) {
  return op + " joins Strings, not " + left + " and " + right;
}
inline std::string comparesObjects(const std::string& op, const std::string& left, const std::string& right) {
  return op + " compares objects, not " + left + " and " + right;
}
// Names both types, since the fault lies in the pair. doesNotOrder names one type and the
// operator, since there the fault lies in asking for an order.
inline std::string cannotCompare(const std::string& left, const std::string& right) {
  return "cannot compare " + left + " with " + right;
}
inline std::string doesNotOrder(const std::string& op, const std::string& type) {
  return op + " does not order " + type + " values";
}
// This is about what the object is tested against; isATestsObjects is about the value being
// tested.
inline std::string isANeedsClass(const std::string& given) { return "IsA needs a class, not " + given; }
inline std::string isATestsObjects(const std::string& given) { return "IsA tests objects, not " + given; }

// ---- names, places and calls
inline std::string newOfInterface(const std::string& name) {
  // The plugin registers no record for an interface, only for the classes that name it, so New has
  // no class here to make an object from.
  return name + " is an interface: New makes an object of a class that implements it";
}
inline std::string isAConstant(const std::string& name) { return name + " is a constant"; }
inline std::string variableNotArray(const std::string& name) { return name + " is a variable, not an array"; }
inline std::string variableNotFunction(const std::string& name) { return name + " is a variable, not a function"; }
inline std::string classNotValue(const std::string& name) { return name + " is a class, not a value"; }
// The count wanted is fixed at 1, so the message fits arrays of one dimension: two indexes on "a"
// give "an element of a takes 1 index, not 2".
inline std::string elementIndexes(const std::string& array, size_t given) {
  return "an element of " + array + " takes 1 index, not " + std::to_string(given);
}
inline std::string notAssignable() { return "only a variable or a method can be assigned to"; }
inline std::string methodAssigned(const std::string& member) { return member + " is a method; it cannot be assigned to"; }
inline std::string propertyArguments(const std::string& member) {
  return member + " is a property; it takes no arguments";
}
inline std::string readOnly(const std::string& member) { return member + " is read-only"; }
inline std::string cannotBeAssigned(const std::string& member) { return member + " cannot be assigned to"; }
inline std::string onlyAssigned(const std::string& member) { return member + " can only be assigned to"; }
inline std::string noConstant(const std::string& cls, const std::string& name) { return cls + " has no constant " + name; }
inline std::string arrayNoMethod(const std::string& name) { return "an array has no method " + name; }
inline std::string onlyInMethods(const std::string& what) { return what + " is only inside the methods of a class"; }
// `given`: the types of the arguments, as "(Integer, String)".
inline std::string noOverload(const std::string& what, const std::string& given) {
  // `given` brings its own parentheses, so an empty argument list has to arrive as "()"; an empty
  // string would leave the sentence hanging after "takes".
  return "no overload of " + what + " takes " + given;
}
inline std::string byRefNeedsVariable(size_t index, const std::string& declaration) {
  return "argument " + std::to_string(index + 1) + " of " + declaration + " is ByRef: it needs a variable";
}
// A ByRef parameter works on the caller's own variable, so a value converted to the wanted type
// would not do. That is why the message asks for a variable of that very type, where argumentType
// only names the type.
inline std::string byRefType(size_t index, const std::string& declaration, const std::string& wanted,
                             const std::string& given) {
  return "argument " + std::to_string(index + 1) + " of " + declaration + " is ByRef " + wanted +
         ": it needs a variable of that type, not " + given;
}
inline std::string castArguments(const std::string& to, size_t given) {
  return "a cast to " + to + " takes 1 argument, not " + std::to_string(given);
}
inline std::string cannotCast(const std::string& from, const std::string& to) {
  return "type mismatch: " + from + " cannot be cast to " + to;
}
inline std::string newObjectArguments() { return "New Object takes no arguments"; }
// Only for a New that passes arguments: by this wording a class without a constructor can still be
// made with none.
inline std::string noConstructor(const std::string& cls) {
  return "New " + cls + " takes no arguments: the class has no constructor";
}

}  // namespace interpreter::faults
