// The inside of a Host: owned parts, each with its data and its own file, and the work
// that spans them.
//
//   plugin_copy.h         the loaded private copy of the plugin
//   class_registry.h      the classes, host and plugin (registration.cpp reads the records)
//   object_store.h        object memory, the quarantine, guard and poison checks
//   string_store.h        host strings
//   entry_log.h           what the plugin asked of the entries, and the canned answers
//   faults.h              where faults go and how objects are named
//
// and the files that work across them:
//
//   host.cpp              the Host's public members, which Host an entry serves
//   test_host.cpp         the controls only tests use (TestHost, test_host.h)
//   objects.cpp           an object's life: made, locked, released, destroyed with its hooks
//                         and the plugin's destructor; the quarantine budget
//   entries.cpp           the entry table, the resolver and every host entry
//   dispatch.cpp          call, assign and get through the class records
//   overload_choice.cpp   which method record a use of a name reaches, and why none does
//   declaration_parser.h  the method declarations as the records write them
//   class_listing.cpp     the class browser's text
//
// (docs/architecture.md maps the whole project, and how a call and an error travel.)
//
// Which Host a host entry belongs to: the plugin calls entries as plain C functions, with
// no way to say which Host it was loaded by. An entry called from the code of a loaded
// copy belongs to that copy's Host. Otherwise (a plugin function that hands over to an
// entry with a tail jump, called directly by a test) it belongs to the Host that is
// running a call into its plugin (calls nest: a destructor run from a release inside a
// call), and outside every call to the most recently made Host that still lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "host/class_registry.h"
#include "host/entry_log.h"
#include "host/faults.h"
#include "host/host.h"
#include "host/object_store.h"
#include "host/plugin_code.h"
#include "host/plugin_copy.h"
#include "host/records.h"
#include "host/string_store.h"

namespace host {

size_t entryCount_();

struct HostState {
  HostState() : entries(entryCount_()) {}

  PluginCopy copy;
  ClassRegistry classes;
  ObjectStore objects;
  StringStore strings;
  EntryLogs entries;
  Faults faults;
  size_t quarantineBudget = 0;        // bytes of objects and strings; 0 = unbounded
  int failCreateInstance = 0;

  void fault_(FaultKind kind, const std::string& message, std::initializer_list<Obj> named = {}) const {
    faults.report(kind, message, named);
  }
  ObjectState* find_(Obj o) const { return objects.find(o); }
  std::string describe_(Obj o) const { return objects.describe(o, faults); }
  bool intact_(ObjectState& state) { return objects.intact(state, faults); }
  void checkpoint_() { objects.checkpoint(faults); }  // the check made at every crossing
  void checkAll_() {
    objects.checkAll(faults);
    strings.checkAll(faults);
  }

  // ---- objects.cpp
  // A new reference, owned by the caller. Inline: every New of a program comes here.
  Obj newInstance_(ObjectClass& cls, void* clientData = nullptr) {
    const ClassInfo* info = classes.infoOf(cls);
    ObjectState& s = info != nullptr ? objects.make(cls, info->dataOffset, info->dataSize)
                                     : objects.make(cls, sizeof(ObjectHeader), 0);
    s.clientData = clientData;
    return s.base;
  }
  void lock_(Obj o, const char* who);
  void release_(Obj o, const char* who);
  // The same with o's own record, found already. Inline for the common case, which every
  // entry, crossing and runner's lock and release meets: a lock of an object not destroyed,
  // a release of one that keeps a reference, only changes the count; the rest (refusals, a
  // last release) is lockSlow_'s and releaseSlow_'s.
  void lock_(ObjectState& state, const char* who) {
    if (state.life != Life::Dead) [[likely]] {
      ++headerOf(state.base).count;
      return;
    }
    lockSlow_(state, who);
  }
  void release_(ObjectState& state, const char* who) {
    if (int32_t& count = headerOf(state.base).count; state.life != Life::Dead && count > 1)
        [[likely]] {
      --count;
      return;
    }
    releaseSlow_(state, who);
  }
  void lockSlow_(ObjectState& state, const char* who);
  void releaseSlow_(ObjectState& state, const char* who);
  void runHook_(const std::function<void(Obj)>& hook, Obj o);
  [[gnu::noinline]] void refuse_(FaultKind kind, Obj o, const char* who);
  [[gnu::noinline]] void belowZero_(Obj o, const char* who, int32_t count);
  void unlockString_(void* s, const char* who);
  void trimQuarantine_();             // frees the oldest past the budget
  bool overBudget_() const {
    return objects.quarantineBytes + strings.quarantineBytes > quarantineBudget;
  }
  void freeAll_();

  // ---- dispatch.cpp
  Value call_(Obj self, const std::string& method, std::span<const Value> args);
  // The resolved forms take what the caller hands over with the call (Host::Handover).
  Value call_(Obj self, const MethodInfo& method, std::span<const Value> args,
              Host::Handover handover = {});
  void assign_(Obj self, const std::string& method, std::span<const Value> args,
               Value assigned);
  void assign_(Obj self, const MethodInfo& method, std::span<const Value> args,
               Value assigned, Host::Handover handover = {});
  Value get_(Obj self, const std::string& property);
  Value get_(Obj self, const PropertyInfo& property, Host::Handover handover = {});

  // The bodies of the resolved forms, inline in them and in Host::callResolved and
  // Host::assignResolved, a program runner's way in (dispatch.cpp only).
  inline Value callResolved_(Obj self, const MethodInfo& method, std::span<const Value> args,
                             Host::Handover handover);
  inline void assignResolved_(Obj self, const MethodInfo& method, std::span<const Value> args,
                              Value assigned, Host::Handover handover);

 private:
  // The instance's class after the crossing's first checks, or null after a fault.
  const ClassInfo* enter_(Obj self, const char* what, const std::string& name);
  Value callRecord_(Obj self, const ClassInfo& cls, const MethodInfo& method,
                    std::span<const Value> args);
  void assignRecord_(Obj self, const ClassInfo& cls, const MethodInfo& method,
                     std::span<const Value> args, Value assigned);
  Value getRecord_(Obj self, const ClassInfo& cls, const PropertyInfo& property);
};

// ---- which Host the entries serve (host.cpp)
// The one Host alive, or null while there are none or several: with one, every rule of
// currentHost_ names it (the Hosts entered are live ones), so every entry call is
// answered without looking at the caller. A plain pointer, constant-initialised, so that
// reading it costs no guard; kept by the Hosts as they come and go.
inline HostState* onlyHost_ = nullptr;
// The rules themselves, for when several Hosts live; caller: the return address of the
// entry call.
HostState* currentHostAmong_(const void* caller);
// Inline: every entry call asks it.
inline HostState* currentHost_(const void* caller) {
  return onlyHost_ != nullptr ? onlyHost_ : currentHostAmong_(caller);
}

// Calls the plugin's exported start-up function `name` (REALPluginMain, main) with a
// resolver, as a crossing; throws when the plugin exports none. Host::start and the
// test controls (test_host.cpp) start the plugin through it.
int32_t callStartFunction_(HostState& h, const char* name, void* resolver);

class PluginCall;
// The innermost call from a host into its plugin that is running, or null: the calls form
// a stack through the scopes themselves (each PluginCall names the one it is nested in), so
// that entering and leaving the plugin allocates nothing. currentHost_ reads it.
// Constant-initialised, so there is no guard to pass at every crossing.
inline PluginCall* innermostCall_ = nullptr;

// The scope of one call from the host into the plugin: this Host is current, and the
// plugin is running, until the call returns. Inline: every crossing opens one.
class PluginCall {
 public:
  [[gnu::always_inline]] explicit PluginCall(HostState& host)
      : host_(&host), outer_(innermostCall_), wasRunning_(swapPluginRunning_(true)) {
    innermostCall_ = this;
  }
  [[gnu::always_inline]] ~PluginCall() {
    innermostCall_ = outer_;
    swapPluginRunning_(wasRunning_);
  }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

  HostState* host() const { return host_; }

 private:
  HostState* host_;
  PluginCall* outer_;
  bool wasRunning_;
};

// The scope of one host entry call made by the plugin: host code runs until it returns.
class HostCode {
 public:
  HostCode() : wasRunning_(swapPluginRunning_(false)) {}
  ~HostCode() { swapPluginRunning_(wasRunning_); }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

 private:
  bool wasRunning_;
};

// ---- entries.cpp
// The index of the named entry in the entry table, or -1.
int entryIndex_(const std::string& name);
int entryArity_(size_t index);
// The resolver handed to REALPluginMain.
void* resolve_(const char* name);

// ---- dispatch.cpp
// Calls a plugin function with one 32-bit word per argument (cdecl) and returns eax.
// It allocates nothing: whatever is allocated while the plugin runs counts as the plugin's.
uint32_t invoke_(uint32_t function, std::span<const uint32_t> words);

}  // namespace host
