// NumberMapReader: the host class that walks a NumberMap in ascending key order, one
// value per MoveNext(), with the walk of number_map_walk.h on its instance data. It holds
// one reference on its map and none on the entry it stands on: Key and Value report what
// it stepped onto, and ObjectKey and ObjectValue hand out an object only while the map
// still holds it there.

#include <iterator>

#include "bridge/class_records.h"
#include "bridge/reader_destruction.h"
#include "bridge/references.h"
#include "numbermap/number_map_data.h"
#include "numbermap/number_map_functions.h"
#include "numbermap/number_map_walk.h"
#include "numbermap/value_kinds.h"

namespace numbermap {

// The reader's class record under a name this library alone sees, defined below: the
// exported name may be taken by another library's symbol, so code reaching the record
// through it goes through the global offset table first, an extra load on every MoveNext.
// readerDataOfStep_ below names it by its assembler name, _ZN9numbermap13readerRecord_E.
[[gnu::visibility("hidden"), gnu::alias("Class_DovelReader")]] extern ClassDef readerRecord_;

namespace {

NumberMapReaderData* readerData_(VuObjectStruct* reader) {
  return instanceData_<NumberMapReaderData>(reader, readerRecord_);
}

// readerData_ for MoveNext(), whose step within a word is a handful of instructions: the
// compiler finds the record through the program counter by calling a function that returns
// its own return address (a call and a return, in the way of every other load of the step);
// here a call to the next instruction pops its return address instead, and the record's
// dataOffset is read at its distance from there, which the linker fills in (the record is
// hidden: no dynamic relocation). On this machine's processors the walk of clustered bits
// took 0.85 to 0.90 of the time so; processors that do not treat such a call specially lose
// their prediction of the returns that follow, which costs time but never a result. (A call
// that does not return would trip a shadow stack, which 32-bit Linux processes do not have,
// and the library is not marked for one.) The statement tells the compiler of no memory it
// reads: the host writes the record's dataOffset once, when it registers the class, before
// any reader exists (naming the record as an operand would bring the thunk back).
NumberMapReaderData* readerDataOfStep_(VuObjectStruct* reader) {
#if defined(__i386__)
  HostWord offset;
  asm("call 1f\n"
      "1:\tpopl %0\n"
      "\tmovl _ZN9numbermap13readerRecord_E+%c1-1b(%0), %0"
      : "=r"(offset)
      : "i"(offsetof(ClassDef, dataOffset)));
  return reinterpret_cast<NumberMapReaderData*>(reinterpret_cast<unsigned char*>(reader) + offset);
#else
  return readerData_(reader);
#endif
}

// The owner's data when the reader stands on a value of a map that is still live.
NumberMapData* liveOwnerOnValue_(const NumberMapReaderData* walk) {
  if (walk->owner == nullptr || walk->value == 0) return nullptr;
  NumberMapData* map = mapData_(walk->owner);
  return isLive_(*map) ? map : nullptr;
}

// MoveNext() past the short steps: within the value's node, on past its leaf, or the
// general step; then whether the next step may be a short one.
[[gnu::noinline, gnu::regparm(1)]] HostWord moveNextLonger_(NumberMapReaderData* walk) {
  if (walk->owner == nullptr) return 0;
  NumberMapData* map = mapData_(walk->owner);
  const HostWord moved =
      stepInPlace_(walk, map) != 0 || stepPastLeaf_(walk, map) != 0 || DR_Next_(walk, map, nullptr) != 0 ? 1 : 0;
  markShortSteps_(walk);
  return moved;
}

// MoveNext() in a map of numbers or objects: the step to the next filled slot of the leaf,
// else the longer ways. Each part apart, with its argument in a register, so that each
// short way needs no saved registers (this one not even the global offset table) and ends
// in a jump to the next.
[[gnu::noinline, gnu::regparm(1)]] HostWord moveNextInLeaf_(NumberMapReaderData* walk) {
  if (stepInLeafSlots_(walk) != 0) return 1;
  return moveNextLonger_(walk);
}

// MoveNext() in a bit map past the last bit of a word: the next word of the leaf, else the
// longer ways.
[[gnu::noinline, gnu::regparm(1)]] HostWord moveNextPastWord_(NumberMapReaderData* walk) {
  if (stepToLeafWord_(walk) != 0) return 1;
  return moveNextLonger_(walk);
}

}  // namespace

// Returns a new reader (one reference) over map, which gains a reference; a reader with
// no owner when map is disposed of; nil when the host makes no reader. Borrows map.
VuObjectStruct* DR_Create(VuObjectStruct* map) {
  VuObjectStruct* reader = VuNew(&Class_DovelReader);
  if (reader == nullptr) return nullptr;
  NumberMapData* data = mapData_(map);
  if (!isLive_(*data)) return reader;
  NumberMapReaderData* walk = readerData_(reader);
  walk->owner = lockInPlace_(map);
  walk->kind = data->kind;
  return reader;
}

HostWord DR_MoveNext(VuObjectStruct* reader) {
  NumberMapReaderData* walk = readerDataOfStep_(reader);
  if (__builtin_expect((walk->kind & kStepsInWord) == 0, 0)) return moveNextInLeaf_(walk);  // no taken jump for bits
  if (stepInWord_(walk) != 0) return 1;
  return moveNextPastWord_(walk);
}

HostWord DR_Key(VuObjectStruct* reader, HostWord) {
  const NumberMapReaderData* walk = readerData_(reader);
  if (walk->owner == nullptr || walk->value == 0) return 0;
  return reportedKey_(walk, treeShift_(*mapData_(walk->owner)));
}

// Returns a new reference to the key object while the map still holds it; else nil.
VuObjectStruct* DR_ObjectKey(VuObjectStruct* reader, HostWord) {
  const NumberMapReaderData* walk = readerData_(reader);
  if (!keysAreObjects_(walk->kind)) return nullptr;
  NumberMapData* map = liveOwnerOnValue_(walk);
  if (map == nullptr) return nullptr;
  // The map holds a key exactly while the key's stored part is not zero.
  const HostWord key = reportedKey_(walk, treeShift_(*map));
  if (fUserGetUNValue[map->kind](map, key) == 0) return nullptr;
  return lockInPlace_(pointerOf_<VuObjectStruct>(key));
}

HostWord DR_Value(VuObjectStruct* reader, HostWord) { return readerData_(reader)->value; }

// Returns a new reference to the value object while the map still holds it under the
// current key; else nil.
VuObjectStruct* DR_ObjectValue(VuObjectStruct* reader, HostWord) {
  const NumberMapReaderData* walk = readerData_(reader);
  if (valueTypeOf_(walk->kind) != kObjectValues) return nullptr;
  NumberMapData* map = liveOwnerOnValue_(walk);
  if (map == nullptr) return nullptr;
  const HostWord key = reportedKey_(walk, treeShift_(*map));
  if (fUserGetUNValue[map->kind](map, key) != walk->value) return nullptr;
  return lockInPlace_(pointerOf_<VuObjectStruct>(walk->value));
}

// The destructor (bridge/reader_destruction.h): the reader keeps its walk but loses its
// owner, and with it every short step, and its reference on its map is released.
void DR_Destroy(VuObjectStruct* reader) {
  destroyReader_<NumberMapReaderData>(*readerData_(reader), [](NumberMapReaderData& walk) {
    walk.owner = nullptr;
    walk.kind &= static_cast<uint8_t>(~kShortSteps);  // no short step without an owner
  });
}

}  // namespace numbermap

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace numbermap;

extern "C" {

PropertyDef DR_Properties[] = {
    {.name = "Key", .type = "UInt32", .getter = HostFunction(DR_Key), .getterParam = 0},
    {.name = "ObjectKey", .type = "Object", .getter = HostFunction(DR_ObjectKey), .getterParam = 0},
    {.name = "Value", .type = "UInt32", .getter = HostFunction(DR_Value), .getterParam = 0},
    {.name = "ObjectValue", .type = "Object", .getter = HostFunction(DR_ObjectValue), .getterParam = 0},
    {.name = "Owner", .type = "Object", .getter = HostFunction(-1) /* standard getter */, .getterParam = 0},
};

MethodDef DR_Methods[] = {
    {.function = HostFunction(DR_MoveNext), .declaration = "MoveNext() as Boolean"},
};

ClassDef Class_DovelReader = {
    .version = kPluginVersion,
    .name = "NumberMapReader",
    .dataSize = sizeof(NumberMapReaderData),
    .destructor = HostFunction(DR_Destroy),
    .properties = DR_Properties,
    .propertyCount = std::size(DR_Properties),
    .methods = DR_Methods,
    .methodCount = std::size(DR_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
