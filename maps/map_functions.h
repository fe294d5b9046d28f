// The functions the host calls on the three object-keyed maps and their readers, as the
// class records at the end of object_map.cpp, sparse_array.cpp, object_numbers.cpp and
// map_readers.cpp name them. Each takes the instance first.
#pragma once

#include "bridge/abi.h"

namespace maps {

// ObjectMap, and what SparseArray and ObjectNumbers share with it.
VuObjectStruct* DM_Ma_Value(VuObjectStruct* map, HostWord key);         // returns a new reference or nil; borrows key
VuObjectStruct* DM_Ma_Value2(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* fallback);  // returns a new reference or nil; borrows key and fallback
void DM_Ma_ValueSet(VuObjectStruct* map, VuObjectStruct* key, VuObjectStruct* value);  // borrows key and value; the map takes references of its own
int32_t DM_Ma_Count(VuObjectStruct* map, HostWord ignored);
void DM_Ma_Destroy(VuObjectStruct* map);                                 // releases every key and value
VuObjectStruct* DM_Ma_ListAll(VuObjectStruct* map);                      // returns a new reader reference, or nil; borrows map (the reader holds its own reference on it)

// SparseArray.
void DM_Sp_ValueSet(VuObjectStruct* array, HostWord key, VuObjectStruct* value);  // borrows value
void DM_Sp_Destroy(VuObjectStruct* array);                               // releases every value
VuObjectStruct* DM_Sp_ListAll(VuObjectStruct* array);                    // returns a new reader reference, or nil; borrows array (the reader holds its own reference on it)

// ObjectNumbers.
HostWord DM_ON_Value(VuObjectStruct* map, VuObjectStruct* key);          // borrows key
void DM_ON_ValueSet(VuObjectStruct* map, VuObjectStruct* key, HostWord number);  // borrows key
void DM_ON_Destroy(VuObjectStruct* map);                                 // releases every key
VuObjectStruct* DM_ON_ListAll(VuObjectStruct* map);                      // returns a new reader reference, or nil; borrows map (the reader holds its own reference on it)

// The three readers.
HostWord DM_MR_MoveNext(VuObjectStruct* reader);
VuObjectStruct* DM_MR_NextValue(VuObjectStruct* reader);                 // returns a new reference or nil
VuObjectStruct* DM_MR_KeyObject(VuObjectStruct* reader, HostWord ignored);  // returns a new reference or nil
HostWord DM_MR_Key(VuObjectStruct* reader, HostWord ignored);
VuObjectStruct* DM_MR_Value(VuObjectStruct* reader, HostWord ignored);   // returns a new reference or nil
HostWord DM_ONR_Value(VuObjectStruct* reader, HostWord ignored);
void DM_MR_Destroy(VuObjectStruct* reader);                              // releases the reader's map

}  // namespace maps
