// NumberMap: a compressed radix tree over 32-bit keys, holding objects, bits, bytes or
// UInt32 numbers under UInt32 or object keys.

#include "bridge/class_records.h"
#include "numbermap/number_map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

PropertyDef DM_Properties[2] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(-1) /* standard getter */, .getterParam = 0},
    {.name = "KeyShift", .type = "Integer", .getter = HostFunction(DM_KeyShift), .getterParam = 0},
};

MethodDef DM_Methods[14] = {
    {.function = HostFunction(DM_Constructor),
     .declaration = "Constructor(KeyIsObject as boolean=true, KeyShift as UInt32=0, "
                    "ValueType as integer=0, Counting as boolean=false) as Object"},
    {.function = HostFunction(DM_GetWrapObjectU), .declaration = "ObjectValue(Key as Uint32) as Object"},
    {.function = HostFunction(DM_GetWrapObject), .declaration = "ObjectValue(Key as Object) as Object"},
    {.function = HostFunction(DM_SetWrapObject), .declaration = "ObjectValue(Key as Object, assigns Value as Object)"},
    {.function = HostFunction(DM_SetWrapObjectU), .declaration = "ObjectValue(Key as Uint32, assigns Value as Object)"},
    {.function = HostFunction(DM_GetWrapUNU), .declaration = "Value(Key as Uint32) as UInt32"},
    {.function = HostFunction(DM_GetWrapUN), .declaration = "Value(Key as Object) as UInt32"},
    {.function = HostFunction(DM_SetWrapUN), .declaration = "Value(Key as Object, assigns Value as UInt32)"},
    {.function = HostFunction(DM_SetWrapUNU), .declaration = "Value(Key as UInt32, assigns Value as UInt32)"},
    {.function = HostFunction(DM_HasKey), .declaration = "HasKey(Key as Object) as Boolean"},
    {.function = HostFunction(DM_HasKeyU), .declaration = "HasKey(Key as UInt32) as Boolean"},
    {.function = HostFunction(DM_RAMUsed), .declaration = "RAMUsed() as UInt32"},
    {.function = HostFunction(DM_Destroy), .declaration = "Dispose()"},
    {.function = HostFunction(DR_Create), .declaration = "ListAll() as NumberMapReader"},
};

ClassDef Class_DovelMap = {
    .version = kPluginVersion,
    .name = "NumberMap",
    .dataSize = 28,
    .destructor = HostFunction(DM_Destroy),
    .properties = DM_Properties,
    .propertyCount = 2,
    .methods = DM_Methods,
    .methodCount = 14,
    .interfaces = nullptr,
};

}  // extern "C"
