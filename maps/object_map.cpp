// ObjectMap: host object keys to host object values.

#include "bridge/class_records.h"
#include "maps/map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

// "Count", shared by ObjectMap, SparseArray and ObjectNumbers.
PropertyDef DM_Ma_Properties[1] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(DM_Ma_Count), .getterParam = 0},
};

MethodDef DM_Ma_Methods[4] = {
    {.function = HostFunction(DM_Ma_Value), .setFunction = HostFunction(DM_Ma_ValueSet),
     .declaration = "Value(Key as Object) as Object"},
    {.function = HostFunction(DM_Ma_Value2), .setFunction = nullptr,
     .declaration = "Value(Key as Object, Default as Object) as Object"},
    {.function = HostFunction(DM_Ma_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_Ma_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectMapReader"},
};

ClassDef ObjectMapDef = {
    .version = kPluginVersion,
    .name = "ObjectMap",
    .dataSize = 4,
    .destructor = HostFunction(DM_Ma_Destroy),
    .properties = DM_Ma_Properties,
    .propertyCount = 1,
    .methods = DM_Ma_Methods,
    .methodCount = 4,
    .interfaces = nullptr,
};

}  // extern "C"
