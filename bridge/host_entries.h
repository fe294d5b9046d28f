// The host entry points the library holds, and how it fetches them. The table itself, with
// every slot's host name and when it is fetched, is in host_entries.cpp.
//
// Three kinds of slot:
//   - the resolver and the class-reference lookup, stored by start-up before any class is
//     registered;
//   - seven eager slots, filled by VuCacheFuncs right after registration, exported so that
//     code built on the library can call through them;
//   - lazy slots, private, each filled on first use by the one routine that calls it (the
//     exported wrappers of wrappers.cpp, and REALRegisterClass).
#pragma once

#include "bridge/abi.h"

using ClassRefLookup = HostWord (*)(const char* className);
using ObjectEntry = void (*)(VuObjectStruct* object);
using CreateInstanceEntry = VuObjectStruct* (*)(HostWord classRef);
using BuildStringEntry = VuStringStruct* (*)(const char* text, HostWord length);
using UnlockStringEntry = void (*)(VuStringStruct* string);

extern "C" {
PLUGIN_EXPORT extern Resolver pREAL_GetFunc;
PLUGIN_EXPORT extern ClassRefLookup REALGetClassRef;     // "pluginObjectType"

PLUGIN_EXPORT extern ObjectEntry VuLockReal;             // "REALLockObject"
PLUGIN_EXPORT extern ObjectEntry VuUnlockReal;           // "REALUnlockObject"
PLUGIN_EXPORT extern HostEntry MBPtr;                    // "memoryBlockGetPtr"
PLUGIN_EXPORT extern HostEntry MBSize;                   // "memoryBlockGetSize"
PLUGIN_EXPORT extern CreateInstanceEntry VuNewRef;       // "CreateInstance"
PLUGIN_EXPORT extern BuildStringEntry localAllocRez;     // "REALBuildString"
PLUGIN_EXPORT extern UnlockStringEntry localUnlockRez;   // "REALUnlockString"

// The stored resolver's answer for name, unchanged; null before a resolver is stored.
PLUGIN_EXPORT HostEntry REAL_GetFunc(const char* name);

// Start-up steps before and after class registration; called only by REALPluginMain.
PLUGIN_EXPORT void VuPrePluginEntry();
PLUGIN_EXPORT void VuCacheFuncs();
}

// The lazily fetched entries, one per routine that calls it.
enum class LazyEntry {
  GetPropValueInt,
  GetPropValueString,
  GetEventInstance,
  RuntimeMsgBox,
  GetControlFocus,
  RuntimeRaiseException,
  YieldToRB,
  PluginRegisterMethod,
  PluginRegisterClassExtension,
  PluginRegisterInterface,
  LoadGlobalMethod,
  LoadObjectMethod,
  PluginRegisterClass,
  Count
};

// The entry's address, asking the resolver when its slot is empty and storing the answer,
// 0 included, so that an entry the host lacks is asked for again on the next call.
HostEntry lazyEntry_(LazyEntry entry);

// Calls the host's "REALUnlockObject" directly, whatever the count; does nothing when the
// host gave no such entry. Releases one reference to object (null does nothing).
//
// The readers' destructor (reader_destruction.h) and NumberMap's release of a key whose
// object value goes call this where every other release uses VuUnlock0. These releases have always gone to
// the host as calls, and a host sees them so (one call per reader destroyed); the count
// comes out as VuUnlock0 would leave it, so only what the host sees would change.
inline void hostRelease_(VuObjectStruct* object) {
  if (VuUnlockReal != nullptr) VuUnlockReal(object);
}
