// SetOfObjects: a set of host objects, compared by identity.

#include "bridge/class_records.h"
#include "sets/set_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

PropertyDef DM_OS_Properties[1] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(DM_OS_Count), .getterParam = 0},
};

MethodDef DM_OS_Methods[5] = {
    {.function = HostFunction(DM_OS_Key), .setFunction = nullptr,
     .declaration = "Key(jump as uint32=1) as Object"},
    {.function = HostFunction(DM_OS_And), .setFunction = nullptr,
     .declaration = "KeysAnd(Other as SetOfObjects) as SetOfObjects"},
    {.function = HostFunction(DM_OS_HasKey), .setFunction = HostFunction(DM_OS_HasKeySet),
     .declaration = "HasKey(Key as Object) as Boolean"},
    {.function = HostFunction(DM_OS_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_OS_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectSetReader"},
};

ClassDef ObjectSetDef = {
    .version = kPluginVersion,
    .name = "SetOfObjects",
    .dataSize = 4,
    .destructor = HostFunction(DM_OS_Destroy),
    .properties = DM_OS_Properties,
    .propertyCount = 1,
    .methods = DM_OS_Methods,
    .methodCount = 5,
    .interfaces = nullptr,
};

}  // extern "C"
