// Value kinds and their accessor tables. A NumberMap is made for one combination of key
// sort (UInt32 or object), counting (yes or no) and value kind (object, bit, byte, UInt32
// number), folded into its `kind`:
//
//   kind = KeyIsObject * 8 + Counting * 4 + ValueType        (0 to 15)
//
// and every access goes through one entry of the five tables below, chosen by kind. The
// tables hold all that differs between combinations: what a tree cell holds, how a value
// is packed into it, what is counted and which references are taken. The tree
// (key_placement.h) only finds cells; NumberMap's methods (number_map.cpp) only pick the
// entry. InitFuncTable fills a kind's row the first time a map of that kind is made.
//
//   ValueType  value        one cell holds                       tree key asked for
//   0          object       one object reference (nil as 0)      the key
//   1          bit          32 bits: bit K mod 32 for key K      K >> 5
//   2          byte         4 bytes: byte K mod 4, memory order  K >> 2
//   3          number       one UInt32                           the key
#pragma once

#include <cstdint>

#include "bridge/abi.h"
#include "numbermap/number_map_data.h"

namespace numbermap {

constexpr uint8_t kKeyIsObject = 8;
constexpr uint8_t kCounting = 4;
constexpr uint8_t kValueTypeMask = 3;
constexpr unsigned kKinds = 16;

enum ValueType : uint8_t { kObjectValues = 0, kBitValues = 1, kByteValues = 2, kNumberValues = 3 };

inline ValueType valueTypeOf_(uint8_t kind) { return static_cast<ValueType>(kind & kValueTypeMask); }
inline bool keysAreObjects_(uint8_t kind) { return (kind & kKeyIsObject) != 0; }

// What a set function did to the stored part of the key's cell: the whole word, the
// key's byte or the key's bit, before and after.
struct StoredPart {
  HostWord before;
  HostWord after;
};

// The five tables (a key or value is one 32-bit word, an object's address or a number):
//   fSetFunc          stores the value's part for the key; false when the pool could not
//                     supply the cell's nodes (then nothing changed)
//   fUserSetUNValue   Value(Key) = number
//   fUserSetObjValue  ObjectValue(Key) = object
//   fUserGetObjValue  ObjectValue(Key): returns a new reference, or nil
//   fUserGetUNValue   Value(Key) and HasKey(Key)
using SetFunction = bool (*)(NumberMapData* data, HostWord key, HostWord value, StoredPart* part);
using UserSetFunction = void (*)(NumberMapData* data, HostWord key, HostWord value);
using GetObjectFunction = VuObjectStruct* (*)(NumberMapData* data, HostWord key);
using GetNumberFunction = HostWord (*)(NumberMapData* data, HostWord key);

extern SetFunction fSetFunc[kKinds];
extern UserSetFunction fUserSetUNValue[kKinds];
extern UserSetFunction fUserSetObjValue[kKinds];
extern GetObjectFunction fUserGetObjValue[kKinds];
extern GetNumberFunction fUserGetUNValue[kKinds];

// Returns the kind of the combination (each argument 0 or 1, valueType 0 to 3) and fills
// its row of the five tables if no map has used it before.
uint8_t InitFuncTable(unsigned keyIsObject, unsigned counting, unsigned valueType);

}  // namespace numbermap
