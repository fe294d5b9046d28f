// The table of host entry points: every slot the library holds, with the host's name for it
// and when it is fetched. All slots are empty at load.
//
// To add an entry: fetched at start-up, give it an exported slot in host_entries.h and a
// row in kEagerEntries (the order of the rows is the order the host is asked in); fetched
// on first use, add a LazyEntry value before Count and a row naming it in kLazyEntries at
// the same position (the static_asserts check both), and call it through lazyEntry_() from
// the one routine that needs it.
#include "bridge/host_entries.h"

#include <cstddef>
#include <iterator>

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

struct LazyRow {
  LazyEntry entry;
  const char* hostName;
};

// Fetched on first use. Each row names its LazyEntry, and the rows stand in the order of
// the enum, which lazyEntry_ indexes them by: the static_asserts keep the two in step.
constexpr LazyRow kLazyEntries[] = {
    {LazyEntry::GetPropValueInt, "REALGetPropValueInt"},
    {LazyEntry::GetPropValueString, "REALGetPropValueString"},
    {LazyEntry::GetEventInstance, "GetEventInstance"},
    {LazyEntry::RuntimeMsgBox, "RuntimeMsgBox"},
    {LazyEntry::GetControlFocus, "REALGetControlFocus"},
    {LazyEntry::RuntimeRaiseException, "RuntimeRaiseException"},
    {LazyEntry::YieldToRB, "REALYieldToRB"},
    {LazyEntry::PluginRegisterMethod, "PluginRegisterMethod"},
    {LazyEntry::PluginRegisterClassExtension, "PluginRegisterClassExtension"},
    {LazyEntry::PluginRegisterInterface, "PluginRegisterInterface"},
    {LazyEntry::LoadGlobalMethod, "REALLoadGlobalMethod"},
    {LazyEntry::LoadObjectMethod, "REALLoadObjectMethod"},
    {LazyEntry::PluginRegisterClass, "PluginRegisterClass"},
};
static_assert(std::size(kLazyEntries) == static_cast<size_t>(LazyEntry::Count));

constexpr bool lazyRowsInOrder_() {
  for (size_t i = 0; i < std::size(kLazyEntries); ++i)
    if (kLazyEntries[i].entry != static_cast<LazyEntry>(i)) return false;
  return true;
}
static_assert(lazyRowsInOrder_(), "kLazyEntries rows are out of the order of LazyEntry");

// The lazy slots' addresses, by LazyEntry; 0 until the host has answered with an entry.
HostEntry gLazyAddresses[std::size(kLazyEntries)] = {};

using RegisterVersionEntry = void (*)(HostWord version);

}  // namespace

extern "C" HostEntry REAL_GetFunc(const char* name) {
  return pREAL_GetFunc != nullptr ? pREAL_GetFunc(name) : nullptr;
}

HostEntry lazyEntry_(LazyEntry entry) {
  size_t index = static_cast<size_t>(entry);
  HostEntry& address = gLazyAddresses[index];
  if (address == nullptr) address = REAL_GetFunc(kLazyEntries[index].hostName);
  return address;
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
