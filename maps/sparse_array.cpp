// SparseArray: UInt32 keys to host object values.

#include "bridge/class_records.h"
#include "maps/map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

MethodDef DM_Sp_Methods[3] = {
    {.function = HostFunction(DM_Ma_Value), .setFunction = HostFunction(DM_Sp_ValueSet),
     .declaration = "Value(Key as UInt32) as Object"},
    {.function = HostFunction(DM_Sp_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_Sp_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as SparseReader"},
};

ClassDef SparseArrayDef = {
    .version = kPluginVersion,
    .name = "SparseArray",
    .dataSize = 4,
    .destructor = HostFunction(DM_Sp_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = 1,
    .methods = DM_Sp_Methods,
    .methodCount = 3,
    .interfaces = nullptr,
};

}  // extern "C"
