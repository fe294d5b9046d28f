// Placeholders until the set classes are built: every function does nothing and reads as
// an empty set. Delete this file when the real functions exist.
#include "sets/set_functions.h"

VuObjectStruct* DM_OS_Key(VuObjectStruct*, HostWord) { return nullptr; }
VuObjectStruct* DM_OS_And(VuObjectStruct*, VuObjectStruct*) { return nullptr; }
HostWord DM_OS_HasKey(VuObjectStruct*, VuObjectStruct*) { return 0; }
void DM_OS_HasKeySet(VuObjectStruct*, VuObjectStruct*, HostWord) {}
int32_t DM_OS_Count(VuObjectStruct*, HostWord) { return 0; }
void DM_OS_Destroy(VuObjectStruct*) {}
VuObjectStruct* DM_OS_ListAll(VuObjectStruct*) { return nullptr; }
HostWord DM_SR_MoveNext(VuObjectStruct*) { return 0; }
VuObjectStruct* DM_SR_NextValue(VuObjectStruct*) { return nullptr; }
VuObjectStruct* DM_SR_KeyObject(VuObjectStruct*, HostWord) { return nullptr; }
void DM_SR_Destroy(VuObjectStruct*) {}
