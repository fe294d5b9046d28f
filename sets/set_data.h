// The instance data of SetOfObjects, and how the set and its reader reach it. Both find it
// through the dataOffset the host wrote into ObjectSetDef, whichever class's function is
// running.
#pragma once

#include <cstddef>

#include "bridge/class_records.h"
#include "bridge/records.h"
#include "sets/set_store.h"

namespace sets {

// SetData, 4 bytes:
//
//   offset  field  holds
//     0     store  the set's SetStore; null until first needed and again after Dispose()
//
// The host hands out instances zeroed, which reads as a set without a store: empty.
struct SetData {
  SetStore* store;
};
static_assert(sizeof(SetData) == 4);
static_assert(offsetof(SetData, store) == 0);

inline SetData& setData_(VuObjectStruct* set) { return *instanceData_<SetData>(set, ObjectSetDef); }

// The set's store, or null; never makes one.
inline SetStore* storeOf_(VuObjectStruct* set) { return setData_(set).store; }

// The set's store, making an empty one when create is true and there is none. Null when
// there is none and create is false, or when memory for a new one cannot be had.
SetStore* DM_OS_GetOrMake_(VuObjectStruct* set, bool create) noexcept;

}  // namespace sets
