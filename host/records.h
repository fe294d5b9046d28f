// The three record formats through which the plugin describes a class to the host, as the
// host reads them: ClassRecord (27 words), PropertyRecord (10 words) and MethodRecord
// (4 words). These are the host's own definitions, written from the wire format; the host
// never sees the plugin's headers, only the records' bytes in the loaded copy.
//
// Every word is a plain 32-bit number here. A word that holds an address (a name, a
// function, a table) is turned into a pointer only at the place that follows it, so the
// layout below is exactly the layout in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// ClassRecord, 27 words:
//
//   word  field           word   field          word   field
//    0    version          7     properties      15    interfaces
//    1    name             8     propertyCount   16-19 (unused)
//    2    (unused)         9     methods         20    flags
//    3    dataSize        10     methodCount     21-24 (unused)
//    4    dataOffset      11-14  (unused)        25    classRef
//    5    (unused)                               26    (unused)
//    6    destructor
//
// dataOffset is the one word the host writes: right after "PluginRegisterClass", the
// position of the plugin's data inside every instance of the class.
struct ClassRecord {
  uint32_t version;
  uint32_t name;
  uint32_t unused2;
  uint32_t dataSize;
  uint32_t dataOffset;
  uint32_t unused5;
  uint32_t destructor;
  uint32_t properties;
  int32_t propertyCount;
  uint32_t methods;
  int32_t methodCount;
  uint32_t unused11[4];
  uint32_t interfaces;
  uint32_t unused16[4];
  uint32_t flags;
  uint32_t unused21[4];
  uint32_t classRef;
  uint32_t unused26;
};
static_assert(sizeof(ClassRecord) == 27 * 4);
static_assert(offsetof(ClassRecord, version) == 0 * 4);
static_assert(offsetof(ClassRecord, name) == 1 * 4);
static_assert(offsetof(ClassRecord, dataSize) == 3 * 4);
static_assert(offsetof(ClassRecord, dataOffset) == 4 * 4);
static_assert(offsetof(ClassRecord, destructor) == 6 * 4);
static_assert(offsetof(ClassRecord, properties) == 7 * 4);
static_assert(offsetof(ClassRecord, propertyCount) == 8 * 4);
static_assert(offsetof(ClassRecord, methods) == 9 * 4);
static_assert(offsetof(ClassRecord, methodCount) == 10 * 4);
static_assert(offsetof(ClassRecord, interfaces) == 15 * 4);
static_assert(offsetof(ClassRecord, flags) == 20 * 4);
static_assert(offsetof(ClassRecord, classRef) == 25 * 4);

// PropertyRecord, 10 words:
//
//   word   0         1     2     3      4       5         6            7-9
//        (unused)  name  type  flags  getter  (unused)  getterParam  (unused)
//
// getter is called as getter(instance, getterParam); all ones selects the host's standard
// getter, which reads the word getterParam bytes into the instance data.
struct PropertyRecord {
  uint32_t unused0;
  uint32_t name;
  uint32_t type;
  uint32_t flags;
  uint32_t getter;
  uint32_t unused5;
  uint32_t getterParam;
  uint32_t unused7[3];
};
static_assert(sizeof(PropertyRecord) == 10 * 4);
static_assert(offsetof(PropertyRecord, name) == 1 * 4);
static_assert(offsetof(PropertyRecord, type) == 2 * 4);
static_assert(offsetof(PropertyRecord, flags) == 3 * 4);
static_assert(offsetof(PropertyRecord, getter) == 4 * 4);
static_assert(offsetof(PropertyRecord, getterParam) == 6 * 4);

// MethodRecord, 4 words:
//
//   word     0          1            2          3
//        function  setFunction  declaration  flags
//
// function receives the instance and the declared parameters; setFunction (0 when the
// method has no assignment form) receives the instance, the parameters and the assigned
// value last.
struct MethodRecord {
  uint32_t function;
  uint32_t setFunction;
  uint32_t declaration;
  uint32_t flags;
};
static_assert(sizeof(MethodRecord) == 4 * 4);
static_assert(offsetof(MethodRecord, function) == 0 * 4);
static_assert(offsetof(MethodRecord, setFunction) == 1 * 4);
static_assert(offsetof(MethodRecord, declaration) == 2 * 4);
static_assert(offsetof(MethodRecord, flags) == 3 * 4);

// The getter word that asks for the host's standard getter.
constexpr uint32_t kStandardGetter = 0xffffffffu;

// The record version every class record carries, which is also the plugin interface
// version announced through "RegisterPluginVersion".
constexpr uint32_t kRecordVersion = 9;

template <class T> inline T* pointerTo(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}
inline uint32_t wordOf(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace host
