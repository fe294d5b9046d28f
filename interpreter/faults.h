// The messages of the faults a program can have, built in one place for the checker
// (which finds most of them before anything runs) and the runtime (which finds the rest:
// Nil objects, indexes out of range, casts that do not hold).
#pragma once

#include <string>

#include "interpreter/program_fault.h"

namespace interpreter::faults {

[[noreturn]] inline void at(Position where, const std::string& message) {
  throw ProgramFault(where, message);
}

inline std::string typeMismatch(const std::string& what, const std::string& to, const std::string& from) {
  return "type mismatch: " + what + " is " + to + ", not " + from;
}
inline std::string unknownVariable(const std::string& name) { return "unknown variable " + name; }
inline std::string unknownClass(const std::string& name) { return "unknown class " + name; }
inline std::string unknownFunction(const std::string& name) { return "unknown function " + name; }
inline std::string alreadyDeclared(const std::string& name) { return name + " is already declared"; }
inline std::string noMember(const std::string& type, const std::string& name, bool call) {
  return type + " has no " + (call ? "method " : "method or property ") + name;
}
inline std::string onNil(const std::string& member) { return member + " on a Nil object"; }
inline std::string outOfBounds(long long index, long long last) {
  return "index " + std::to_string(index) + " is outside 0 to " + std::to_string(last);
}
inline std::string notA(const std::string& kind, const std::string& cls) {
  return kind + " is not a " + cls;
}
inline std::string returnsNothing(const std::string& what) { return what + " returns no value"; }
inline std::string argumentCount(const std::string& what, const std::string& counts, size_t given) {
  return what + " takes " + counts + ", not " + std::to_string(given);
}
inline std::string argumentType(size_t index, const std::string& declaration, const std::string& wanted,
                                const std::string& given) {
  return "argument " + std::to_string(index + 1) + " of " + declaration + " must be " + wanted +
         ", not " + given;
}
inline std::string divisionByZero() { return "division by zero"; }

}  // namespace interpreter::faults
