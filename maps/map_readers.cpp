// ObjectMapReader, SparseReader and ObjectNumbersReader: walk a map in ascending key order.

#include "bridge/class_records.h"
#include "maps/map_functions.h"

// ---- class records -----------------------------------------------------------------------

extern "C" {

PropertyDef DM_MR_Properties[2] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_MR_KeyObject), .getterParam = 0},
    {.name = "Value", .type = "Object", .getter = HostFunction(DM_MR_Value), .getterParam = 0},
};

PropertyDef DM_Spr_Properties[2] = {
    {.name = "Key", .type = "UInt32", .getter = HostFunction(DM_MR_Key), .getterParam = 0},
    {.name = "Value", .type = "Object", .getter = HostFunction(DM_MR_Value), .getterParam = 0},
};

PropertyDef DM_ONR_Properties[2] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_MR_KeyObject), .getterParam = 0},
    {.name = "Value", .type = "UInt32", .getter = HostFunction(DM_ONR_Value), .getterParam = 0},
};

// Shared by ObjectMapReader and SparseReader.
MethodDef DM_MR_Methods[2] = {
    {.function = HostFunction(DM_MR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
    {.function = HostFunction(DM_MR_NextValue), .setFunction = nullptr,
     .declaration = "NextValue() as Object"},
};

MethodDef DM_ONR_Methods[1] = {
    {.function = HostFunction(DM_MR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
};

ClassDef MapReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectMapReader",
    .dataSize = 20,
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_MR_Properties,
    .propertyCount = 2,
    .methods = DM_MR_Methods,
    .methodCount = 2,
    .interfaces = "Listable",
};

ClassDef SparseReaderDef = {
    .version = kPluginVersion,
    .name = "SparseReader",
    .dataSize = 20,
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_Spr_Properties,
    .propertyCount = 2,
    .methods = DM_MR_Methods,
    .methodCount = 2,
    .interfaces = "Listable",
};

ClassDef ObjectNumbersReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectNumbersReader",
    .dataSize = 20,
    .destructor = HostFunction(DM_MR_Destroy),
    .properties = DM_ONR_Properties,
    .propertyCount = 2,
    .methods = DM_ONR_Methods,
    .methodCount = 1,
    .interfaces = nullptr,
};

}  // extern "C"
