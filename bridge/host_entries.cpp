// The table of host entry points: every slot the library holds, with the host's name for it
// and when it is fetched. All slots are empty at load.
//
// To add an entry: fetched at start-up, give it an exported slot in host_entries.h and a
// row in kEagerEntries (the order of the rows is the order the host is asked in); fetched
// on first use, add a LazyEntry value and a row in gLazySlots at the same position, and
// call it through lazyEntry_() from the one routine that needs it.
#include "bridge/host_entries.h"
#include "bridge/records.h"

extern "C" {
Resolver pREAL_GetFunc = nullptr;
ClassRefLookup REALGetClassRef = nullptr;

ObjectEntry VuLockReal = nullptr;
ObjectEntry VuUnlockReal = nullptr;
HostEntry MBPtr = nullptr;
HostEntry MBSize = nullptr;
CreateInstanceEntry VuNewRef = nullptr;
BuildStringEntry localAllocRez = nullptr;
UnlockStringEntry localUnlockRez = nullptr;
}

namespace {

struct EagerEntry {
  const char* hostName;
  HostEntry* slot;
};

// Fetched by VuCacheFuncs, in this order, right after the classes are registered. Each slot
// takes whatever the resolver answers, 0 included.
const EagerEntry kEagerEntries[] = {
    {"REALLockObject", reinterpret_cast<HostEntry*>(&VuLockReal)},
    {"REALUnlockObject", reinterpret_cast<HostEntry*>(&VuUnlockReal)},
    {"memoryBlockGetPtr", &MBPtr},
    {"memoryBlockGetSize", &MBSize},
    {"CreateInstance", reinterpret_cast<HostEntry*>(&VuNewRef)},
    {"REALBuildString", reinterpret_cast<HostEntry*>(&localAllocRez)},
    {"REALUnlockString", reinterpret_cast<HostEntry*>(&localUnlockRez)},
};

struct LazySlot {
  const char* hostName;
  HostEntry address;   // 0 until the host has answered with an entry
};

// Fetched on first use, in the order of LazyEntry.
LazySlot gLazySlots[] = {
    {"REALGetPropValueInt", nullptr},
    {"REALGetPropValueString", nullptr},
    {"GetEventInstance", nullptr},
    {"RuntimeMsgBox", nullptr},
    {"REALGetControlFocus", nullptr},
    {"RuntimeRaiseException", nullptr},
    {"REALYieldToRB", nullptr},
    {"PluginRegisterMethod", nullptr},
    {"PluginRegisterClassExtension", nullptr},
    {"PluginRegisterInterface", nullptr},
    {"REALLoadGlobalMethod", nullptr},
    {"REALLoadObjectMethod", nullptr},
    {"PluginRegisterClass", nullptr},
};
static_assert(sizeof(gLazySlots) / sizeof(gLazySlots[0]) == static_cast<size_t>(LazyEntry::Count));

using RegisterVersionEntry = void (*)(HostWord version);

}  // namespace

extern "C" HostEntry REAL_GetFunc(const char* name) {
  return pREAL_GetFunc != nullptr ? pREAL_GetFunc(name) : nullptr;
}

HostEntry lazyEntry_(LazyEntry entry) {
  LazySlot& slot = gLazySlots[static_cast<size_t>(entry)];
  if (slot.address == nullptr) slot.address = REAL_GetFunc(slot.hostName);
  return slot.address;
}

extern "C" void VuPrePluginEntry() {
  // A host that lacks the entry still gets its classes registered; the call is skipped
  // rather than made through a null address.
  auto announce = reinterpret_cast<RegisterVersionEntry>(REAL_GetFunc("RegisterPluginVersion"));
  if (announce != nullptr) announce(kPluginVersion);
  REALGetClassRef = reinterpret_cast<ClassRefLookup>(REAL_GetFunc("pluginObjectType"));
}

extern "C" void VuCacheFuncs() {
  for (const EagerEntry& entry : kEagerEntries) *entry.slot = REAL_GetFunc(entry.hostName);
}
