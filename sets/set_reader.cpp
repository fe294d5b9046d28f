// ObjectSetReader: walks a SetOfObjects in ascending address order.

#include "bridge/class_records.h"
#include "sets/set_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

PropertyDef DM_SR_Properties[1] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_SR_KeyObject), .getterParam = 0},
};

MethodDef DM_SR_Methods[2] = {
    {.function = HostFunction(DM_SR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
    {.function = HostFunction(DM_SR_NextValue), .setFunction = nullptr,
     .declaration = "NextValue() as Object"},
};

ClassDef SetReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectSetReader",
    .dataSize = 16,
    .destructor = HostFunction(DM_SR_Destroy),
    .properties = DM_SR_Properties,
    .propertyCount = 1,
    .methods = DM_SR_Methods,
    .methodCount = 2,
    .interfaces = "Listable",
};

}  // extern "C"
