// The instance data of SetOfObjects, and how the set and its reader reach it. Both find it
// through the dataOffset the host wrote into ObjectSetDef, whichever class's function is
// running. The data is the store families' StoreData (bridge/stores.h draws it); the
// store is made by DM_OS_GetOrMake_ (set_of_objects.cpp).
#pragma once

#include "bridge/class_records.h"
#include "bridge/stores.h"
#include "sets/set_store.h"

namespace sets {

// One pointer to the set's SetStore.
using SetData = StoreData<SetStore>;

inline SetData& setData_(VuObjectStruct* set) { return storeData_<SetStore>(set, ObjectSetDef); }

// The set's store, or null; never makes one.
inline SetStore* storeOf_(VuObjectStruct* set) { return setData_(set).store; }

}  // namespace sets
