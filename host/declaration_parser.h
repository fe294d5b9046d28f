// Reads a method declaration as the plugin writes it in a method record, in the host
// language's syntax:
//
//   Name(param, param, ...) [as ResultType]
//   param := [assigns] Name as Type [= default]
//
// e.g. "Key(jump as uint32=1) as Object", "ObjectValue(Key as Object, assigns Value as
// Object)", "Dispose()". Keywords and the primitive type names are case-insensitive, as in
// the host language; any type name other than Object, Integer, UInt32 and Boolean names a
// class and is passed as an object. The dispatcher (dispatch.cpp) matches calls against
// what this yields; the class listing prints the declarations as written.
#pragma once

#include <stdexcept>
#include <string>

#include "host/host.h"

namespace host {

struct DeclarationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The kind of word a type name stands for. The empty name (no result) is Nothing.
Type typeOfName(const std::string& typeName);

// The parsed declaration: name, params, resultTypeName and resultType filled, the record
// words left 0. Throws DeclarationError, naming the fault and the declaration.
MethodInfo parseDeclaration(const std::string& declaration);

std::string typeName(Type type);

}  // namespace host
