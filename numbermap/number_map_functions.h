// The functions the host calls on NumberMap and NumberMapReader, as the class records at the
// end of number_map.cpp and number_map_reader.cpp name them. Each takes the instance first.
//
// Every overload of an accessor has a function of its own: the UInt32-key forms (suffix U)
// never treat a number as an object, whatever the map's keys are.
#pragma once

#include "bridge/abi.h"

namespace numbermap {

HostWord DM_Constructor(VuObjectStruct* map, HostWord keyIsObject, HostWord keyShift,
                        HostWord valueType, HostWord counting);            // returns nil
VuObjectStruct* DM_GetWrapObject(VuObjectStruct* map, VuObjectStruct* key);   // returns a new reference or nil; borrows key
VuObjectStruct* DM_GetWrapObjectU(VuObjectStruct* map, HostWord key);        // returns a new reference or nil
void DM_SetWrapObject(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* value);  // borrows key and value
void DM_SetWrapObjectU(VuObjectStruct* map, HostWord key, VuObjectStruct* value);        // borrows value
HostWord DM_GetWrapUN(VuObjectStruct* map, VuObjectStruct* key);             // borrows key
HostWord DM_GetWrapUNU(VuObjectStruct* map, HostWord key);
void DM_SetWrapUN(VuObjectStruct* map, VuObjectStruct* key, HostWord value);  // borrows key
void DM_SetWrapUNU(VuObjectStruct* map, HostWord key, HostWord value);
HostWord DM_HasKey(VuObjectStruct* map, VuObjectStruct* key);                // borrows key
HostWord DM_HasKeyU(VuObjectStruct* map, HostWord key);
HostWord DM_RAMUsed(VuObjectStruct* map);
int32_t DM_KeyShift(VuObjectStruct* map, HostWord ignored);
void DM_Destroy(VuObjectStruct* map);                                        // releases every object the map holds
VuObjectStruct* DR_Create(VuObjectStruct* map);                              // returns a new reader reference, or nil; borrows map (the reader holds its own reference on it)

HostWord DR_MoveNext(VuObjectStruct* reader);
HostWord DR_Key(VuObjectStruct* reader, HostWord ignored);
VuObjectStruct* DR_ObjectKey(VuObjectStruct* reader, HostWord ignored);      // returns a new reference or nil
HostWord DR_Value(VuObjectStruct* reader, HostWord ignored);
VuObjectStruct* DR_ObjectValue(VuObjectStruct* reader, HostWord ignored);    // returns a new reference or nil
void DR_Destroy(VuObjectStruct* reader);                                     // releases the reader's map

}  // namespace numbermap
