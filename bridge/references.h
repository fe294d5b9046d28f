// References to host objects, and creation of host objects.
//
// A host object's reference count is a signed 32-bit word REAL_ObjRefOffset bytes from its
// start. The library adds and removes references there in place and calls the host only
// for the last release, so holding an object costs no host call. Every reference a library
// structure holds accounts for one count; an object a library function returns carries one
// count that passes to the caller.
#pragma once

#include "bridge/abi.h"
#include "bridge/host_entries.h"
#include "bridge/records.h"

extern "C" {
PLUGIN_EXPORT extern int32_t REAL_ObjRefOffset;   // 12; only read
PLUGIN_EXPORT extern int32_t REAL_DataRefOffset;  // 12; neither read nor written

// Adds a reference to object and returns it; null is returned untouched. Never calls the host.
PLUGIN_EXPORT VuObjectStruct* VuLock(VuObjectStruct* object);

// Releases one reference to object, which must not be null. Above 1 the count drops in
// place; at 1 or less the host's "REALUnlockObject" does the final release, which may
// destroy the object and run destructors that call back into the library.
PLUGIN_EXPORT void VuUnlock0(VuObjectStruct* object);

// Returns a new instance of the class the record describes, with one reference owned by
// the caller; null when the host could not make one.
PLUGIN_EXPORT VuObjectStruct* VuNew(ClassDef* classDef);

// Returns a new instance of the named host class (one reference, the caller's), or null
// when the host knows no such class or makes none.
PLUGIN_EXPORT VuObjectStruct* VuNewInstance(const char* className);

// Raises the host's out-of-memory exception; 0 when the host has no such class.
PLUGIN_EXPORT HostWord VuOutOfMemory();

// Finds where the host keeps an object's reference count by locking and releasing it
// three times at each candidate offset. Borrows object, which must be live, at least 64
// bytes long, and held by the caller; returns the offset, or -1.
PLUGIN_EXPORT int32_t REAL_ScanRefOffsets(VuObjectStruct* object);
}

// What VuLock and VuUnlock0 do, inline. The rule: the library's own code (bridge/,
// numbermap/, maps/, sets/) uses these two, and only the exported functions themselves and
// the host call VuLock and VuUnlock0. An exported function is reached through the dynamic
// symbol table, a call each, where a walk, a fill or an emptying takes or drops a
// reference per pair. VuLock and VuUnlock0 are these two, so the effects are the same
// word for word.
inline int32_t* referenceCount_(VuObjectStruct* object) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(object) + REAL_ObjRefOffset);
}

// Adds a reference to object and returns it; null is returned untouched.
inline VuObjectStruct* lockInPlace_(VuObjectStruct* object) {
  if (object != nullptr) {
    int32_t* count = referenceCount_(object);
    *count = static_cast<int32_t>(static_cast<uint32_t>(*count) + 1u);
  }
  return object;
}

// Takes back, in place, a reference the caller added with lockInPlace_ and has not handed
// on: the count word goes back to exactly what it was, whatever the host keeps there, and
// no host code runs (where unlockInPlace_ would call the host for a count of 1 or less).
inline void undoLockInPlace_(VuObjectStruct* object) {
  int32_t* count = referenceCount_(object);
  *count = static_cast<int32_t>(static_cast<uint32_t>(*count) - 1u);
}

// Releases one reference to object, which must not be null; at the last (or a count the
// host keeps in a state of its own) through the host, which may destroy the object and
// run destructors that call back into the library.
inline void unlockInPlace_(VuObjectStruct* object) {
  int32_t* count = referenceCount_(object);
  if (*count > 1) {
    *count -= 1;
    return;
  }
  hostRelease_(object);
}

// Releases one reference when object is not null.
inline void releaseIfAny_(VuObjectStruct* object) {
  if (object != nullptr) unlockInPlace_(object);
}
