// The three record formats through which the host learns a class: ClassDef, PropertyDef
// and MethodDef. They are the wire format between plugin and host, fixed word by word, so
// each struct below is pinned by static_asserts on its size and on the offset of every
// word the library names. Words with no role hold 0.
//
// Records are static data, written by two parties only: REALRegisterClass sets the
// console-safe flag and classRef, and the host writes dataOffset after registering the
// class. Every class file ends with its records, built with designated initializers so
// that each positional word is labelled.
#pragma once

#include "bridge/abi.h"

// A library function as a record word: a method, an assignment form, a getter or a
// destructor. The host calls it with the instance first, one 32-bit word per argument.
// Records name functions as HostFunction(f): a functional cast right in the initializer
// keeps the records constant-initialized data, where a helper function would make the
// compiler build them at load time.
using HostFunction = const void*;

// The getter word that selects the host's standard getter is all ones, written
// HostFunction(-1) in a record (a named constant there would again cost a load-time
// initializer): the host then reads the value itself, getterParam bytes into the data.

// The one flag the library uses, in class, property and method records alike.
constexpr HostWord kConsoleSafe = 4;

// The record version, which is also the plugin interface version announced at start-up.
constexpr HostWord kPluginVersion = 9;

struct PropertyDef;
struct MethodDef;

// ClassDef, 27 words:
//
//   word  field          word  field          word  field
//    0    version         9    methods        20    flags
//    1    name           10    methodCount    21-24 (0)
//    2    (0)            11-14 (0)            25    classRef
//    3    dataSize       15    interfaces     26    (0)
//    4    dataOffset     16-19 (0)
//    5    (0)
//    6    destructor
//    7    properties
//    8    propertyCount
struct ClassDef {
  HostWord version = 0;
  const char* name = nullptr;
  HostWord reserved2 = 0;
  HostWord dataSize = 0;
  HostWord dataOffset = 0;       // written by the host; the library only reads it
  HostWord reserved5 = 0;
  HostFunction destructor = nullptr;
  PropertyDef* properties = nullptr;
  int32_t propertyCount = 0;
  MethodDef* methods = nullptr;
  int32_t methodCount = 0;
  HostWord reserved11[4]{};
  const char* interfaces = nullptr;    // e.g. "Listable", or null
  HostWord reserved16[4]{};
  HostWord flags = 0;
  HostWord reserved21[4]{};
  HostWord classRef = 0;         // written by REALRegisterClass, read by VuNew
  HostWord reserved26 = 0;
};
static_assert(sizeof(ClassDef) == 27 * 4);
static_assert(offsetof(ClassDef, name) == 1 * 4);
static_assert(offsetof(ClassDef, dataSize) == 3 * 4);
static_assert(offsetof(ClassDef, dataOffset) == 4 * 4);
static_assert(offsetof(ClassDef, destructor) == 6 * 4);
static_assert(offsetof(ClassDef, properties) == 7 * 4);
static_assert(offsetof(ClassDef, propertyCount) == 8 * 4);
static_assert(offsetof(ClassDef, methods) == 9 * 4);
static_assert(offsetof(ClassDef, methodCount) == 10 * 4);
static_assert(offsetof(ClassDef, interfaces) == 15 * 4);
static_assert(offsetof(ClassDef, flags) == 20 * 4);
static_assert(offsetof(ClassDef, classRef) == 25 * 4);

// PropertyDef, 10 words:
//
//   word  0    1     2     3      4       5    6            7-9
//        (0)  name  type  flags  getter  (0)  getterParam  (0)
//
// getter is a library function called as getter(instance, getterParam), or all ones (the
// host's standard getter), in which case getterParam is the byte position of the value
// inside the instance data.
struct PropertyDef {
  HostWord reserved0 = 0;
  const char* name = nullptr;
  const char* type = nullptr;          // "Integer", "UInt32" or "Object"
  HostWord flags = 0;
  HostFunction getter = nullptr;
  HostWord reserved5 = 0;
  HostWord getterParam = 0;
  HostWord reserved7[3]{};
};
static_assert(sizeof(PropertyDef) == 10 * 4);
static_assert(offsetof(PropertyDef, name) == 1 * 4);
static_assert(offsetof(PropertyDef, type) == 2 * 4);
static_assert(offsetof(PropertyDef, flags) == 3 * 4);
static_assert(offsetof(PropertyDef, getter) == 4 * 4);
static_assert(offsetof(PropertyDef, getterParam) == 6 * 4);

// MethodDef, 4 words:
//
//   word  0         1            2            3
//        function  setFunction  declaration  flags
//
// function receives the instance and the declared parameters; setFunction, when not 0,
// serves the assignment form and receives the assigned value last.
struct MethodDef {
  HostFunction function = nullptr;
  HostFunction setFunction = nullptr;
  const char* declaration = nullptr;   // e.g. "Value(Key as Object) as Object"
  HostWord flags = 0;
};
static_assert(sizeof(MethodDef) == 4 * 4);
static_assert(offsetof(MethodDef, setFunction) == 1 * 4);
static_assert(offsetof(MethodDef, declaration) == 2 * 4);
static_assert(offsetof(MethodDef, flags) == 3 * 4);

// The library's data inside an instance: dataOffset bytes from the instance's start, as the
// host placed it. A function shared by a group of classes passes the record of the group
// whose dataOffset it relies on.
template <class Data> inline Data* instanceData_(VuObjectStruct* instance, const ClassDef& def) {
  return reinterpret_cast<Data*>(reinterpret_cast<unsigned char*>(instance) + def.dataOffset);
}
