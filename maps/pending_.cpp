// Placeholders until the map classes are built: every function does nothing and reads as
// an empty map. Delete this file when the real functions exist.
#include "maps/map_functions.h"

// Null and zero serve as the answers for an absent entry; no argument is read and no state is
// kept, so the calls can come in any order.
VuObjectStruct* DM_Ma_Value(VuObjectStruct*, HostWord) { return nullptr; }
VuObjectStruct* DM_Ma_Value2(VuObjectStruct*, VuObjectStruct*, VuObjectStruct*) { return nullptr; }
void DM_Ma_ValueSet(VuObjectStruct*, VuObjectStruct*, VuObjectStruct*) {}
int32_t DM_Ma_Count(VuObjectStruct*, HostWord) { return 0; }
void DM_Ma_Destroy(VuObjectStruct*) {}
VuObjectStruct* DM_Ma_ListAll(VuObjectStruct*) { return nullptr; }
// Takes no reference on the value, so the caller's count stays as it was.
void DM_Sp_ValueSet(VuObjectStruct*, HostWord, VuObjectStruct*) {}
void DM_Sp_Destroy(VuObjectStruct*) {}
VuObjectStruct* DM_Sp_ListAll(VuObjectStruct*) { return nullptr; }
HostWord DM_ON_Value(VuObjectStruct*, VuObjectStruct*) { return 0; }
void DM_ON_ValueSet(VuObjectStruct*, VuObjectStruct*, HostWord) {}
void DM_ON_Destroy(VuObjectStruct*) {}
VuObjectStruct* DM_ON_ListAll(VuObjectStruct*) { return nullptr; }
// Zero means no further pair, so a loop that runs while this is nonzero ends before its first
// pass.
HostWord DM_MR_MoveNext(VuObjectStruct*) { return 0; }
VuObjectStruct* DM_MR_NextValue(VuObjectStruct*) { return nullptr; }
VuObjectStruct* DM_MR_KeyObject(VuObjectStruct*, HostWord) { return nullptr; }
HostWord DM_MR_Key(VuObjectStruct*, HostWord) { return 0; }
VuObjectStruct* DM_MR_Value(VuObjectStruct*, HostWord) { return nullptr; }
HostWord DM_ONR_Value(VuObjectStruct*, HostWord) { return 0; }
// Nothing to release, since no function here takes a reference or allocates.
void DM_MR_Destroy(VuObjectStruct*) {}
