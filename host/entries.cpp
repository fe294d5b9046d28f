// The host entries the plugin can ask the resolver for, and the resolver itself.
//
// Every entry is a plain function taking and returning 32-bit words (cdecl on the 32-bit
// target), so the plugin can call it through a slot of any matching signature. Each one
// opens an EntryCall first, which finds the Host the call belongs to (by the entry's own
// return address, taken in the entry itself, see host_state.h), counts the call, records
// its arguments, switches the allocation attribution to the host (plugin_code.h) and runs
// the poison check.
//
// To add an entry: write its function below, add an EntryId before Count and a row in
// kEntryTable at the same position (the static_assert, and rowsInOrder_ checked as each
// Host is made, keep the two in step). The resolver then answers its name, and calls(),
// callArgs(), setMissing() and setEntryResult() know it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/host_state.h"

namespace host {
namespace {

enum class EntryId {
  RegisterPluginVersion,
  PluginObjectType,
  PluginRegisterClass,
  LockObject,
  UnlockObject,
  MemoryBlockGetPtr,
  MemoryBlockGetSize,
  CreateInstance,
  BuildString,
  UnlockString,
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
  Count
};

HostState& hostOrAbort_(const void* caller) {
  HostState* h = currentHost_(caller);
  if (h == nullptr) {
    std::fprintf(stderr, "substitute host: a host entry was called while no Host lives\n");
    std::abort();
  }
  return *h;
}

class EntryCall {
 public:
  // caller: the entry's return address, which tells whose plugin copy called.
  EntryCall(EntryId id, const void* caller, std::initializer_list<uint32_t> args)
      : host(hostOrAbort_(caller)), id_(id) {
    host.entries.record(static_cast<size_t>(id), args);
    host.checkpoint_();
  }
  uint32_t canned() const { return host.entries.canned[static_cast<size_t>(id_)]; }

  HostState& host;

 private:
  HostCode code_;
  EntryId id_;
};

Obj objectAt_(uint32_t word) { return pointerTo<void>(word); }

// An entry's body, which must not throw: the plugin's frames lie below every entry. What
// cannot be had (memory for the host's records or logs) answers 0, as a refusal does: no
// object, no string; a release or lock that could not finish its bookkeeping has still
// changed the count first.
template <class F>
uint32_t guarded_(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

// ---- start-up and registration

uint32_t registerPluginVersion_(uint32_t version) {
  EntryCall e(EntryId::RegisterPluginVersion, __builtin_return_address(0), {version});
  return e.canned();
}

// The class reference for the name, 0 for a name the host does not know.
uint32_t pluginObjectType_(const char* name) {
  EntryCall e(EntryId::PluginObjectType, __builtin_return_address(0), {wordOf(name)});
  if (name == nullptr) return 0;
  ObjectClass* cls = e.host.classes.byName(name);
  return cls != nullptr && cls->known ? wordOf(cls) : 0;
}

uint32_t pluginRegisterClass_(ClassRecord* record) {
  EntryCall e(EntryId::PluginRegisterClass, __builtin_return_address(0), {wordOf(record)});
  e.host.classes.registerClass(record, e.host.faults);
  return e.canned();
}

// ---- objects

// Adds one reference to o. The record found here, lock_ with it is inline; nil and an
// unknown object are the other lock_'s.
uint32_t lockObject_(uint32_t o) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::LockObject, caller, {o});
    if (ObjectState* s = e.host.find_(objectAt_(o)); s != nullptr) [[likely]] {
      e.host.lock_(*s, "\"REALLockObject\"");
      return 0;
    }
    e.host.lock_(objectAt_(o), "\"REALLockObject\"");
    return 0;
  });
}

// Releases one reference to o (null does nothing); destroys it at the last. As lockObject_:
// with the record found here, release_'s common case is inline.
uint32_t unlockObject_(uint32_t o) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::UnlockObject, caller, {o});
    if (ObjectState* s = e.host.find_(objectAt_(o)); s != nullptr) [[likely]] {
      e.host.release_(*s, "\"REALUnlockObject\"");
      return 0;
    }
    e.host.release_(objectAt_(o), "\"REALUnlockObject\"");
    return 0;
  });
}

uint32_t memoryBlockGetPtr_(uint32_t block) {
  EntryCall e(EntryId::MemoryBlockGetPtr, __builtin_return_address(0), {block});
  return e.canned();
}

uint32_t memoryBlockGetSize_(uint32_t block) {
  EntryCall e(EntryId::MemoryBlockGetSize, __builtin_return_address(0), {block});
  return e.canned();
}

// Returns a new instance with one reference, owned by the caller; 0 for class reference 0,
// and while failNextCreateInstance() is in force.
uint32_t createInstance_(uint32_t classRef) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::CreateInstance, caller, {classRef});
    if (classRef == 0) return 0;
    ObjectClass* cls = e.host.classes.byRef(classRef);
    if (cls == nullptr) {
      e.host.fault_(FaultKind::Other, "\"CreateInstance\" with a class reference the host never gave out");
      return 0;
    }
    if (e.host.failCreateInstance > 0) {
      --e.host.failCreateInstance;
      return 0;
    }
    return wordOf(e.host.newInstance_(*cls));
  });
}

// ---- strings

// Returns a new host string with one reference, owned by the caller.
uint32_t buildString_(const char* chars, uint32_t length) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::BuildString, caller, {wordOf(chars), length});
    if (e.host.strings.failBuild > 0) {
      --e.host.strings.failBuild;
      return 0;
    }
    return wordOf(e.host.strings.build(chars, length));
  });
}

// Releases one reference to the string.
uint32_t unlockString_(uint32_t s) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::UnlockString, caller, {s});
    e.host.unlockString_(pointerTo<void>(s), "\"REALUnlockString\"");
    return 0;
  });
}

// ---- the wrappers' entries: logged, answered with the canned result

uint32_t getPropValueInt_(uint32_t a, uint32_t b, uint32_t c) {
  return EntryCall(EntryId::GetPropValueInt, __builtin_return_address(0), {a, b, c}).canned();
}
uint32_t getPropValueString_(uint32_t a, uint32_t b, uint32_t c) {
  return EntryCall(EntryId::GetPropValueString, __builtin_return_address(0), {a, b, c}).canned();
}
uint32_t getEventInstance_(uint32_t instance, uint32_t event) {
  return EntryCall(EntryId::GetEventInstance, __builtin_return_address(0), {instance, event})
      .canned();
}

// Borrows the string; keeps its text in messages().
uint32_t runtimeMsgBox_(uint32_t s) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::RuntimeMsgBox, caller, {s});
    e.host.entries.messages.push_back(e.host.strings.text(pointerTo<void>(s)).value_or(""));
    return e.canned();
  });
}

uint32_t getControlFocus_(uint32_t instance) {
  return EntryCall(EntryId::GetControlFocus, __builtin_return_address(0), {instance}).canned();
}

// Steals exception when it is a host object: the raise takes over the reference the caller
// gave, as the runtime's unwinding would, so the object is released here. Any other word
// is only recorded, so that the wrapper can be tested with arguments of any value.
uint32_t runtimeRaiseException_(uint32_t exception) {
  const void* caller = __builtin_return_address(0);
  return guarded_([&]() -> uint32_t {
    EntryCall e(EntryId::RuntimeRaiseException, caller, {exception});
    Obj o = objectAt_(exception);
    // Room for the next few is kept ahead, so that a raise when memory runs out (the
    // plugin's OutOfMemoryException) is still recorded.
    std::vector<Obj>& raised = e.host.entries.raisedExceptions;
    raised.push_back(o);
    if (raised.capacity() - raised.size() < 16) {
      try {
        raised.reserve(raised.size() * 2 + 16);
      } catch (const std::bad_alloc&) {
      }
    }
    if (e.host.find_(o) != nullptr) e.host.release_(o, "\"RuntimeRaiseException\"");
    return e.canned();
  });
}

uint32_t yieldToRB_() {
  return EntryCall(EntryId::YieldToRB, __builtin_return_address(0), {}).canned();
}
uint32_t pluginRegisterMethod_(uint32_t method) {
  return EntryCall(EntryId::PluginRegisterMethod, __builtin_return_address(0), {method}).canned();
}
uint32_t pluginRegisterClassExtension_(uint32_t record) {
  return EntryCall(EntryId::PluginRegisterClassExtension, __builtin_return_address(0), {record})
      .canned();
}
uint32_t pluginRegisterInterface_(uint32_t record) {
  return EntryCall(EntryId::PluginRegisterInterface, __builtin_return_address(0), {record})
      .canned();
}
uint32_t loadGlobalMethod_(uint32_t zero, uint32_t declaration) {
  return EntryCall(EntryId::LoadGlobalMethod, __builtin_return_address(0), {zero, declaration})
      .canned();
}
uint32_t loadObjectMethod_(uint32_t object, uint32_t declaration) {
  return EntryCall(EntryId::LoadObjectMethod, __builtin_return_address(0), {object, declaration})
      .canned();
}

// ---- the table

struct EntryRow {
  EntryId id;
  const char* name;
  void* function;
  int arity;
};

template <class F>
void* address_(F* f) {
  return reinterpret_cast<void*>(f);
}

const EntryRow kEntryTable[] = {
    {EntryId::RegisterPluginVersion, "RegisterPluginVersion", address_(registerPluginVersion_), 1},
    {EntryId::PluginObjectType, "pluginObjectType", address_(pluginObjectType_), 1},
    {EntryId::PluginRegisterClass, "PluginRegisterClass", address_(pluginRegisterClass_), 1},
    {EntryId::LockObject, "REALLockObject", address_(lockObject_), 1},
    {EntryId::UnlockObject, "REALUnlockObject", address_(unlockObject_), 1},
    {EntryId::MemoryBlockGetPtr, "memoryBlockGetPtr", address_(memoryBlockGetPtr_), 1},
    {EntryId::MemoryBlockGetSize, "memoryBlockGetSize", address_(memoryBlockGetSize_), 1},
    {EntryId::CreateInstance, "CreateInstance", address_(createInstance_), 1},
    {EntryId::BuildString, "REALBuildString", address_(buildString_), 2},
    {EntryId::UnlockString, "REALUnlockString", address_(unlockString_), 1},
    {EntryId::GetPropValueInt, "REALGetPropValueInt", address_(getPropValueInt_), 3},
    {EntryId::GetPropValueString, "REALGetPropValueString", address_(getPropValueString_), 3},
    {EntryId::GetEventInstance, "GetEventInstance", address_(getEventInstance_), 2},
    {EntryId::RuntimeMsgBox, "RuntimeMsgBox", address_(runtimeMsgBox_), 1},
    {EntryId::GetControlFocus, "REALGetControlFocus", address_(getControlFocus_), 1},
    {EntryId::RuntimeRaiseException, "RuntimeRaiseException", address_(runtimeRaiseException_), 1},
    {EntryId::YieldToRB, "REALYieldToRB", address_(yieldToRB_), 0},
    {EntryId::PluginRegisterMethod, "PluginRegisterMethod", address_(pluginRegisterMethod_), 1},
    {EntryId::PluginRegisterClassExtension, "PluginRegisterClassExtension",
     address_(pluginRegisterClassExtension_), 1},
    {EntryId::PluginRegisterInterface, "PluginRegisterInterface",
     address_(pluginRegisterInterface_), 1},
    {EntryId::LoadGlobalMethod, "REALLoadGlobalMethod", address_(loadGlobalMethod_), 2},
    {EntryId::LoadObjectMethod, "REALLoadObjectMethod", address_(loadObjectMethod_), 2},
};
static_assert(std::size(kEntryTable) == static_cast<size_t>(EntryId::Count));

bool rowsInOrder_() {
  for (size_t i = 0; i < std::size(kEntryTable); ++i)
    if (kEntryTable[i].id != static_cast<EntryId>(i)) return false;
  return true;
}

}  // namespace

int entryIndex_(const std::string& name) {
  for (size_t i = 0; i < std::size(kEntryTable); ++i)
    if (name == kEntryTable[i].name) return static_cast<int>(i);
  return -1;
}

size_t entryCount_() {
  if (!rowsInOrder_()) {
    std::fprintf(stderr, "substitute host: kEntryTable rows are out of the order of EntryId\n");
    std::abort();
  }
  return std::size(kEntryTable);
}
int entryArity_(size_t index) { return kEntryTable[index].arity; }

// Logs the request; answers the entry, or 0 for a name the host lacks or was told to miss.
void* resolve_(const char* name) {
  HostState& host = hostOrAbort_(__builtin_return_address(0));
  HostCode code;
  host.checkpoint_();
  std::string requested = name != nullptr ? name : "";
  host.entries.resolverLog.push_back(requested);
  if (name == nullptr || host.entries.missing.count(requested) != 0) return nullptr;
  int index = entryIndex_(requested);
  return index < 0 ? nullptr : kEntryTable[index].function;
}

}  // namespace host
