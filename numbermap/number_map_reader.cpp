// NumberMapReader: walks a NumberMap in ascending key order without allocating.

#include "bridge/class_records.h"
#include "numbermap/number_map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

PropertyDef DR_Properties[5] = {
    {.name = "Key", .type = "UInt32", .getter = HostFunction(DR_Key), .getterParam = 0},
    {.name = "ObjectKey", .type = "Object", .getter = HostFunction(DR_ObjectKey), .getterParam = 0},
    {.name = "Value", .type = "UInt32", .getter = HostFunction(DR_Value), .getterParam = 0},
    {.name = "ObjectValue", .type = "Object", .getter = HostFunction(DR_ObjectValue), .getterParam = 0},
    {.name = "Owner", .type = "Object", .getter = HostFunction(-1) /* standard getter */, .getterParam = 0},
};

MethodDef DR_Methods[1] = {
    {.function = HostFunction(DR_MoveNext), .declaration = "MoveNext() as Boolean"},
};

ClassDef Class_DovelReader = {
    .version = kPluginVersion,
    .name = "NumberMapReader",
    .dataSize = 92,
    .destructor = HostFunction(DR_Destroy),
    .properties = DR_Properties,
    .propertyCount = 5,
    .methods = DR_Methods,
    .methodCount = 1,
    .interfaces = nullptr,
};

}  // extern "C"
