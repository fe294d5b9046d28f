// ObjectNumbers: host object keys to UInt32 values, 0 meaning absent.

#include "bridge/class_records.h"
#include "maps/map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

MethodDef DM_ON_Methods[3] = {
    {.function = HostFunction(DM_ON_Value), .setFunction = HostFunction(DM_ON_ValueSet),
     .declaration = "Value(Key as Object) as UInt32"},
    {.function = HostFunction(DM_ON_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_ON_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectNumbersReader"},
};

ClassDef ObjectNumbersDef = {
    .version = kPluginVersion,
    .name = "ObjectNumbers",
    .dataSize = 4,
    .destructor = HostFunction(DM_ON_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = 1,
    .methods = DM_ON_Methods,
    .methodCount = 3,
    .interfaces = nullptr,
};

}  // extern "C"
