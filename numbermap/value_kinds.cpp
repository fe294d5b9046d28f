// The accessor functions of the value kinds and the filling of their tables. See
// value_kinds.h for the kinds and what a cell holds.
//
// References and the count. A map counts the keys whose stored part (word, byte or bit)
// is not 0, and holds, for as long as that is so:
//   - with object values, one reference on the stored object;
//   - with object keys, one reference on the key.
// The count and the references follow what is actually stored, so a bit value of 2 or a
// byte value of 256 (which store a zero) counts as a zero and takes no reference.
// Object-valued maps and maps with object keys always count; number maps with UInt32 keys
// count only when made with Counting.
#include "numbermap/value_kinds.h"

#include "bridge/host_entries.h"
#include "bridge/references.h"
#include "numbermap/key_placement.h"

namespace numbermap {

SetFunction fSetFunc[kKinds];
UserSetFunction fUserSetUNValue[kKinds];
UserSetFunction fUserSetObjValue[kKinds];
GetObjectFunction fUserGetObjValue[kKinds];
GetNumberFunction fUserGetUNValue[kKinds];

namespace {

// The cell of key, created if missing; null, with the host's out-of-memory exception
// raised and the map unchanged, when the pool could not obtain a block.
HostWord* cellOrOutOfMemory_(NumberMapData* data, HostWord key) {
  HostWord* cell = placeCell_(data, key);
  if (cell == nullptr) VuOutOfMemory();
  return cell;
}

VuObjectStruct* objectOf_(HostWord word) { return pointerOf_<VuObjectStruct>(word); }

// ---- set functions: store the value's part, report the part before and after ----------

bool SetWord_(NumberMapData* data, HostWord key, HostWord value, StoredPart* part) {
  HostWord* cell = cellOrOutOfMemory_(data, key);
  if (cell == nullptr) return false;
  *part = {*cell, value};
  *cell = value;
  return true;
}

bool SetByte_(NumberMapData* data, HostWord key, HostWord value, StoredPart* part) {
  HostWord* cell = cellOrOutOfMemory_(data, key >> 2);
  if (cell == nullptr) return false;
  const unsigned shift = 8 * (key & 3);  // byte 0 is the least significant: memory order
  *part = {(*cell >> shift) & 0xffu, value & 0xffu};
  *cell = (*cell & ~(0xffu << shift)) | (part->after << shift);
  return true;
}

bool SetBit_(NumberMapData* data, HostWord key, HostWord value, StoredPart* part) {
  HostWord* cell = cellOrOutOfMemory_(data, key >> 5);
  if (cell == nullptr) return false;
  const unsigned bit = key & 31;
  *part = {(*cell >> bit) & 1u, value & 1u};
  *cell = (*cell & ~(1u << bit)) | (part->after << bit);
  return true;
}

// ---- user setters ----------------------------------------------------------------------

void SetDirect_(NumberMapData* data, HostWord key, HostWord value) {
  StoredPart part;
  fSetFunc[data->kind](data, key, value, &part);
}

void StoreWord_(NumberMapData* data, HostWord key, HostWord value) {
  if (HostWord* cell = cellOrOutOfMemory_(data, key)) *cell = value;
}

void SetCounted_(NumberMapData* data, HostWord key, HostWord value) {
  StoredPart part;
  if (!fSetFunc[data->kind](data, key, value, &part)) return;
  if (part.before == 0 && part.after != 0) ++data->count;
  if (part.before != 0 && part.after == 0) --data->count;
}

// Object keys, number values. Adds a reference to the key when its stored part becomes
// non-zero and releases it when the part becomes zero again; borrows key.
void SetObjKey_(NumberMapData* data, HostWord key, HostWord value) {
  if (key == 0) return;
  StoredPart part;
  if (!fSetFunc[data->kind](data, key, value, &part)) return;
  if (part.before == 0 && part.after != 0) {
    lockInPlace_(objectOf_(key));
    ++data->count;
  } else if (part.before != 0 && part.after == 0) {
    --data->count;
    // Released last: the value is stored and counted before any destructor can run.
    unlockInPlace_(objectOf_(key));
  }
}

// Object values. Adds a reference to value and releases the object it replaces; adds a
// reference to keyObject (nil for UInt32 keys) when the cell gains an object and releases
// it when the cell loses one. Borrows key, value and keyObject.
void SetObject_(NumberMapData* data, HostWord key, HostWord value, VuObjectStruct* keyObject) {
  if (key == 0) return;
  HostWord* cell = cellOrOutOfMemory_(data, key);
  if (cell == nullptr) return;
  const HostWord old = *cell;
  *cell = value;
  if (old == 0 && value == 0) return;  // the cell now exists; it holds nothing

  if (value != 0) lockInPlace_(objectOf_(value));
  if (old == 0) {
    lockInPlace_(keyObject);
    ++data->count;
  } else if (value == 0) {
    --data->count;
  }
  // Releases last: a destructor they run may call back into this map, which by now holds
  // the new value and its count.
  if (old != 0) unlockInPlace_(objectOf_(old));
  if (old != 0 && value == 0 && keyObject != nullptr) hostRelease_(keyObject);
}

// Object keys: the key object is the key itself. Borrows key and value.
void SetObjectObjKey_(NumberMapData* data, HostWord key, HostWord value) {
  SetObject_(data, key, value, objectOf_(key));
}

// UInt32 keys: no key object. Borrows value.
void SetObjectNumKey_(NumberMapData* data, HostWord key, HostWord value) {
  SetObject_(data, key, value, nullptr);
}

// Fills the entries whose operation means nothing for the combination.
void DR_Dummy(NumberMapData*, HostWord, HostWord) {}
VuObjectStruct* DR_Dummy(NumberMapData*, HostWord) { return nullptr; }

// ---- getters: an absent key reads through ZeroCell ---------------------------------------

HostWord GetWord_(NumberMapData* data, HostWord key) { return *lookupCell_(data, key); }

// Returns a new reference to the stored object, or nil.
VuObjectStruct* GetObject_(NumberMapData* data, HostWord key) { return lockInPlace_(objectOf_(GetWord_(data, key))); }

HostWord GetBit_(NumberMapData* data, HostWord key) { return (GetWord_(data, key >> 5) >> (key & 31)) & 1u; }

HostWord GetByte_(NumberMapData* data, HostWord key) {
  return (GetWord_(data, key >> 2) >> (8 * (key & 3))) & 0xffu;
}

// Indexed by ValueType.
constexpr SetFunction kSetFunctions[4] = {SetWord_, SetBit_, SetByte_, SetWord_};
constexpr GetNumberFunction kGetFunctions[4] = {GetWord_, GetBit_, GetByte_, GetWord_};

}  // namespace

// The rows it fills:
//
//   kind         keys    counting  values           fUserGetObjValue  fUserSetUNValue  fUserSetObjValue
//   0, 4         UInt32  either    object           GetObject_        DR_Dummy         SetObjectNumKey_
//   1, 2         UInt32  no        bit, byte        DR_Dummy          SetDirect_       SetDirect_
//   3            UInt32  no        number           DR_Dummy          StoreWord_       StoreWord_
//   5, 6, 7      UInt32  yes       bit, byte, num.  DR_Dummy          SetCounted_      SetCounted_
//   8, 12        object  either    object           GetObject_        DR_Dummy         SetObjectObjKey_
//   9-11, 13-15  object  either    bit, byte, num.  DR_Dummy          SetObjKey_       SetObjKey_
//
// fSetFunc is SetWord_, SetBit_, SetByte_ or SetWord_ and fUserGetUNValue GetWord_,
// GetBit_, GetByte_ or GetWord_, by value type. An object-valued kind's fSetFunc is not
// called by its setters; it marks the row as filled. A number map stores an object passed
// to ObjectValue(Key) = object as its address, without a reference; Value(Key) of an
// object map reads the stored object's address, also without one.
uint8_t InitFuncTable(unsigned keyIsObject, unsigned counting, unsigned valueType) {
  const uint8_t kind = static_cast<uint8_t>(keyIsObject * kKeyIsObject + counting * kCounting + valueType);
  if (fSetFunc[kind] != nullptr) return kind;

  fUserGetUNValue[kind] = kGetFunctions[valueType];
  if (valueType == kObjectValues) {
    fUserGetObjValue[kind] = GetObject_;
    fUserSetUNValue[kind] = DR_Dummy;
    fUserSetObjValue[kind] = keyIsObject ? SetObjectObjKey_ : SetObjectNumKey_;
  } else {
    UserSetFunction set = keyIsObject ? SetObjKey_
                          : counting  ? SetCounted_
                          : valueType == kNumberValues ? StoreWord_
                                                       : SetDirect_;
    fUserGetObjValue[kind] = DR_Dummy;
    fUserSetUNValue[kind] = set;
    fUserSetObjValue[kind] = set;
  }
  fSetFunc[kind] = kSetFunctions[valueType];
  return kind;
}

}  // namespace numbermap
