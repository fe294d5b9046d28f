// The functions the host calls on SetOfObjects and ObjectSetReader, as the class records at
// the end of set_of_objects.cpp and set_reader.cpp name them. Each takes the instance first.
#pragma once

#include "bridge/abi.h"

namespace sets {

VuObjectStruct* DM_OS_Key(VuObjectStruct* set, HostWord jump);           // returns a new reference or nil
VuObjectStruct* DM_OS_And(VuObjectStruct* set, VuObjectStruct* other);   // returns a new reference or nil; borrows other
HostWord DM_OS_HasKey(VuObjectStruct* set, VuObjectStruct* key);         // borrows key
void DM_OS_HasKeySet(VuObjectStruct* set, VuObjectStruct* key, HostWord member);  // borrows key; the set takes a reference of its own
int32_t DM_OS_Count(VuObjectStruct* set, HostWord ignored);
void DM_OS_Destroy(VuObjectStruct* set);                                 // releases every member
VuObjectStruct* DM_OS_ListAll(VuObjectStruct* set);                      // returns a new reader reference, or nil; borrows set (the reader holds its own reference on it)

HostWord DM_SR_MoveNext(VuObjectStruct* reader);
VuObjectStruct* DM_SR_NextValue(VuObjectStruct* reader);                 // returns a new reference or nil
VuObjectStruct* DM_SR_KeyObject(VuObjectStruct* reader, HostWord ignored);  // returns a new reference or nil
void DM_SR_Destroy(VuObjectStruct* reader);                              // releases the reader's set

}  // namespace sets
