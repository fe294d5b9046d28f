// An object's life, across the Host's parts: made (by the program or the plugin), locked,
// released, and destroyed at its last release with its hooks and the plugin's destructor;
// then buried in quarantine, which a budget bounds.
//
// Destruction order at the last release, what must stay true:
//   1. the count reaches 0 and the object is Dying: a lock and release pair made on it by
//      its own destructor does not start a second destruction;
//   2. the object's own hook runs, then its class's (a program's class), then the plugin's
//      destructor;
//   3. the count must still be 0 (nothing took a reference during destruction) and the
//      guards intact; only then is the object poisoned and quarantined.
#include <cstring>
#include <exception>

#include "host/host_state.h"

namespace host {

// The faults of a lock or release, out of line: the strings they build would otherwise
// weigh on every call's prologue.
void HostState::refuse_(FaultKind kind, Obj o, const char* who) {
  fault_(kind, std::string(who) + " on " + describe_(o), {o});
}

void HostState::belowZero_(Obj o, const char* who, int32_t count) {
  fault_(FaultKind::CountBelowZero,
         std::string(who) + " would take the count of " + describe_(o) + " from " +
             std::to_string(count) + " below zero",
         {o});
}

// Adds one reference to o.
void HostState::lock_(Obj o, const char* who) {
  if (o == nullptr) return;
  ObjectState* s = find_(o);
  if (s == nullptr) return refuse_(FaultKind::UnknownObject, o, who);
  lock_(*s, who);
}

void HostState::lockSlow_(ObjectState& state, const char* who) {
  Obj o = state.base;
  if (state.life == Life::Dead)
    return refuse_(FaultKind::UseOfDestroyed, o, who);
  ++headerOf(o).count;
}

// Releases one reference to o; destroys it at the last one (see the header comment).
void HostState::release_(Obj o, const char* who) {
  if (o == nullptr) return;
  ObjectState* s = find_(o);
  if (s == nullptr) return refuse_(FaultKind::UnknownObject, o, who);
  release_(*s, who);
}

void HostState::releaseSlow_(ObjectState& state, const char* who) {
  Obj o = state.base;
  ObjectState* s = &state;
  if (s->life == Life::Dead)
    return refuse_(FaultKind::UseOfDestroyed, o, who);
  int32_t count = headerOf(o).count;
  if (count <= 0) return belowZero_(o, who, count);
  headerOf(o).count = count - 1;
  if (count - 1 > 0 || s->life == Life::Dying) return;

  // 1.
  s->life = Life::Dying;
  // 2. The hooks and the destructor may make and release other objects, which adds to the
  // records but never moves this one's.
  if (s->hasHook) runHook_(objects.table.takeHook(*s), o);
  if (s->cls->onDestroy) runHook_(s->cls->onDestroy, o);
  if (s->cls->record != nullptr && s->cls->record->destructor != 0) {
    const uint32_t instance[] = {wordOf(o)};
    PluginCall call(*this);
    invoke_(s->cls->record->destructor, instance);
  }
  // 3.
  if (headerOf(o).count != 0) {
    s->life = Life::Alive;
    return fault_(FaultKind::GainedReference,
                  describe_(o) + " gained " + std::to_string(headerOf(o).count) +
                      " reference(s) while it was being destroyed; it is left alive",
                  {o});
  }
  intact_(*s);
  objects.bury(*s);
  if (quarantineBudget != 0 && overBudget_()) trimQuarantine_();
}

// A hook is test code (or a program's destructor) and may throw; the release may sit
// inside an entry the plugin called, and nothing may unwind through the plugin's frames.
void HostState::runHook_(const std::function<void(Obj)>& hook, Obj o) {
  try {
    hook(o);
  } catch (const std::exception& e) {
    fault_(FaultKind::HookThrew, "the onDestroy hook of " + describe_(o) + " threw: " + e.what(),
           {o});
  } catch (...) {
    fault_(FaultKind::HookThrew, "the onDestroy hook of " + describe_(o) + " threw", {o});
  }
}

// Releases one reference to the host string s.
void HostState::unlockString_(void* s, const char* who) {
  if (strings.unlock(s, who, faults) && quarantineBudget != 0 && overBudget_()) trimQuarantine_();
}

void HostState::trimQuarantine_() {
  while (overBudget_())
    if (!objects.freeOldest(faults) && !strings.freeOldest(faults)) break;
}

void HostState::freeAll_() {
  objects.freeAll();
  strings.freeAll();
}

}  // namespace host
