// Placeholders until the NumberMap engine is built: every function does nothing and reads
// as an empty map. Delete this file when the real functions exist.
#include "numbermap/number_map_functions.h"

// Answers the map and reader calls with constants: parameters are unnamed and unread and no state
// is kept, so calls may come in any order and a value set is not found by a later get.
HostWord DM_Constructor(VuObjectStruct*, HostWord, HostWord, HostWord, HostWord) { return 0; }
VuObjectStruct* DM_GetWrapObject(VuObjectStruct*, VuObjectStruct*) { return nullptr; }
VuObjectStruct* DM_GetWrapObjectU(VuObjectStruct*, HostWord) { return nullptr; }
// Takes no reference on the objects passed in, so their counts stay as they were.
void DM_SetWrapObject(VuObjectStruct*, VuObjectStruct*, VuObjectStruct*) {}
void DM_SetWrapObjectU(VuObjectStruct*, HostWord, VuObjectStruct*) {}
HostWord DM_GetWrapUN(VuObjectStruct*, VuObjectStruct*) { return 0; }
HostWord DM_GetWrapUNU(VuObjectStruct*, HostWord) { return 0; }
void DM_SetWrapUN(VuObjectStruct*, VuObjectStruct*, HostWord) {}
void DM_SetWrapUNU(VuObjectStruct*, HostWord, HostWord) {}
HostWord DM_HasKey(VuObjectStruct*, VuObjectStruct*) { return 0; }
HostWord DM_HasKeyU(VuObjectStruct*, HostWord) { return 0; }
// The one result here that is neither zero nor null, the same however many keys were set.
HostWord DM_RAMUsed(VuObjectStruct*) { return 44; }
int32_t DM_KeyShift(VuObjectStruct*, HostWord) { return 0; }
void DM_Destroy(VuObjectStruct*) {}
VuObjectStruct* DR_Create(VuObjectStruct*) { return nullptr; }
// With 0 on the first call, a loop that runs while this is non-zero ends before its first pass.
HostWord DR_MoveNext(VuObjectStruct*) { return 0; }
HostWord DR_Key(VuObjectStruct*, HostWord) { return 0; }
VuObjectStruct* DR_ObjectKey(VuObjectStruct*, HostWord) { return nullptr; }
HostWord DR_Value(VuObjectStruct*, HostWord) { return 0; }
VuObjectStruct* DR_ObjectValue(VuObjectStruct*, HostWord) { return nullptr; }
void DR_Destroy(VuObjectStruct*) {}
extern "C" PLUGIN_EXPORT void DovelMapFreeRAM() {}
