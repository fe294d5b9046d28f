// Object memory and reference counts: making objects, adding and releasing references,
// destruction with its hook and class destructor, and the two integrity checks, guard
// bytes on live objects and poison on destroyed ones.
//
// Destruction order at the last release, what must stay true:
//   1. the count reaches 0 and the object is Dying: a lock and release pair made on it by
//      its own destructor does not start a second destruction;
//   2. the test's hook runs, then the plugin's destructor;
//   3. the count must still be 0 (nothing took a reference during destruction) and the
//      guards intact; only then is the object poisoned and quarantined.
//
// Poison is checked at every crossing between host and plugin. A write into a dead object
// (a lock or release the plugin made in place on a stale pointer) shows up at the next
// crossing, in full while the quarantine is small; past checkAllBelow objects each
// crossing checks the newest objects and a rolling window of the rest, and checkPoison()
// (run at the end of every test and by ~Host) checks them all.
//
// With a quarantine budget, the oldest destroyed objects leave the quarantine once the
// blocks and records of all of them pass it: a last poison check, then the memory and
// the record are freed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

#include "host/host_state.h"
#include "host/poison.h"

namespace host {
namespace {

uint32_t roundUp_(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

ObjectHeader& header_(Obj o) { return *static_cast<ObjectHeader*>(o); }

std::string hex_(uintptr_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(n));
  return text;
}

}  // namespace

void HostState::fault_(FaultKind kind, const std::string& message,
                       std::initializer_list<Obj> named) {
  if (faultHandler) {
    faultHandler(Fault{kind, message, std::vector<Obj>(named)});
    return;
  }
  if (failureHandler) {
    failureHandler(message);
    return;
  }
  std::fprintf(stderr, "substitute host: fault: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

ObjectState* HostState::find_(Obj o) { return objects.find(o); }

const ObjectState* HostState::find_(Obj o) const { return objects.find(o); }

std::string HostState::describe_(Obj o) const {
  const ObjectState* s = find_(o);
  if (s == nullptr) return "unknown object " + hex_(reinterpret_cast<uintptr_t>(o));
  std::string life = s->life == Life::Dead ? "destroyed " : s->life == Life::Dying ? "dying " : "";
  if (objectNamer) return life + objectNamer(o);
  return life + s->cls->name + " #" + std::to_string(s->serial) + " at " +
         hex_(reinterpret_cast<uintptr_t>(o));
}

ObjectClass* HostState::addHostClass_(const std::string& name) {
  hostClasses.push_back(std::make_unique<ObjectClass>());
  hostClasses.back()->name = name;
  return hostClasses.back().get();
}

ObjectClass* HostState::classByName_(const std::string& name) const {
  for (const auto& c : hostClasses)
    if (c->name == name) return c.get();
  return nullptr;
}

ObjectClass* HostState::classByRef_(uint32_t classRef) const {
  for (const auto& c : hostClasses)
    if (wordOf(c.get()) == classRef) return c.get();
  return nullptr;
}

// Returns a new object with one reference, owned by the caller.
Obj HostState::newInstance_(ObjectClass& cls) {
  uint32_t dataOffset = sizeof(ObjectHeader), dataSize = 0, end = sizeof(ObjectHeader);
  if (cls.record != nullptr) {
    dataOffset = classes[cls.index].dataOffset;
    dataSize = classes[cls.index].dataSize;
    end = dataOffset + dataSize;
  }
  uint32_t size = roundUp_(std::max(kMinimumObjectSize, end + kGuardSize), 8);
  uint8_t* base = objects.newBlock(size);
  std::memset(base, kFillerByte, size);
  std::memset(base + end, kGuardByte, size - end);
  if (dataSize != 0) std::memset(base + dataOffset, 0, dataSize);

  ObjectState& state = objects.add(base);
  state.size = size;
  state.cls = &cls;
  state.serial = nextSerial++;
  state.dataOffset = dataOffset;
  state.dataSize = dataSize;
  state.birthMark = birthMark;
  header_(base) = {kObjectMagic, wordOf(&cls), state.serial, 1};
  ++liveObjects;
  return base;
}

// Adds one reference to o.
void HostState::lock_(Obj o, const char* who) {
  if (o == nullptr) return;
  ObjectState* s = find_(o);
  if (s == nullptr) return fault_(FaultKind::UnknownObject, std::string(who) + " on " + describe_(o), {o});
  if (s->life == Life::Dead)
    return fault_(FaultKind::UseOfDestroyed, std::string(who) + " on " + describe_(o), {o});
  ++header_(o).count;
}

// Releases one reference to o; destroys it at the last one (see the header comment).
void HostState::release_(Obj o, const char* who) {
  if (o == nullptr) return;
  ObjectState* s = find_(o);
  if (s == nullptr) return fault_(FaultKind::UnknownObject, std::string(who) + " on " + describe_(o), {o});
  if (s->life == Life::Dead)
    return fault_(FaultKind::UseOfDestroyed, std::string(who) + " on " + describe_(o), {o});
  int32_t count = header_(o).count;
  if (count <= 0)
    return fault_(FaultKind::CountBelowZero,
                  std::string(who) + " would take the count of " + describe_(o) + " from " +
                      std::to_string(count) + " below zero",
                  {o});
  header_(o).count = count - 1;
  if (count - 1 > 0 || s->life == Life::Dying) return;

  // 1.
  s->life = Life::Dying;
  // 2. The hook and the destructor may release other objects, which adds to the map of
  // objects but never moves this one's state.
  if (s->onDestroy) {
    auto hook = std::move(s->onDestroy);
    s->onDestroy = nullptr;
    runHook_(hook, o);
  }
  if (s->cls->onDestroy) runHook_(s->cls->onDestroy, o);
  if (s->cls->record != nullptr && s->cls->record->destructor != 0) {
    const uint32_t instance[] = {wordOf(o)};
    PluginCall call(*this);
    invoke_(s->cls->record->destructor, instance);
  }
  // 3.
  if (header_(o).count != 0) {
    s->life = Life::Alive;
    return fault_(FaultKind::GainedReference,
                  describe_(o) + " gained " + std::to_string(header_(o).count) +
                      " reference(s) while it was being destroyed; it is left alive",
                  {o});
  }
  intact_(*s);
  std::memset(s->base, kPoisonByte, s->size);
  s->life = Life::Dead;
  s->reported = false;
  quarantine.push_back(s);
  ++destroyedCount;
  --liveObjects;
  if (quarantineBudget != 0) {
    quarantineBytes += quarantineCost_(*s);
    trimQuarantine_();
  }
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

bool HostState::intact_(ObjectState& s) {
  if (s.reported) return false;
  const ObjectHeader& h = header_(s.base);
  uint32_t dataStart = s.dataOffset;
  uint32_t dataEnd = dataStart + s.dataSize;
  bool headerIntact = h.magic == kObjectMagic && h.classRef == wordOf(s.cls) && h.serial == s.serial;
  if (headerIntact && allBytes(s.base + sizeof h, dataStart - sizeof h, kFillerByte) &&
      allBytes(s.base + dataEnd, s.size - dataEnd, kGuardByte))
    return true;
  std::string what;
  if (!headerIntact) {
    what = "its header (bytes 0 to 11)";
  } else if (size_t bad = firstDifferent(s.base + sizeof h, dataStart - sizeof h, kFillerByte);
             bad < dataStart - sizeof h) {
    what = "byte " + std::to_string(sizeof h + bad) + ", before its data";
  } else if (size_t past = firstDifferent(s.base + dataEnd, s.size - dataEnd, kGuardByte);
             past < s.size - dataEnd) {
    what = s.cls->record != nullptr
               ? "byte " + std::to_string(past) + " past the end of its " +
                     std::to_string(s.dataSize) + " bytes of data"
               : "byte " + std::to_string(dataEnd + past) + " of a plain object";
  }
  if (what.empty()) return true;
  s.reported = true;
  fault_(FaultKind::WriteOutside, "something wrote into " + describe_(s.base) + ": " + what,
         {s.base});
  return false;
}

void HostState::checkPoisonOf_(ObjectState& s) {
  if (s.reported || poisoned(s.base, s.size)) return;
  s.reported = true;
  size_t at = firstDifferent(s.base, s.size, kPoisonByte);
  std::ostringstream text;
  text << "something wrote into " << describe_(s.base) << " after its destruction: byte " << at;
  constexpr size_t countAt = offsetof(ObjectHeader, count);
  if (at >= countAt && at < countAt + sizeof(int32_t)) {
    int32_t count;
    std::memcpy(&count, s.base + countAt, sizeof count);
    text << " (its count word, now "
         << static_cast<int32_t>(static_cast<uint32_t>(count) - kPoisonWord)
         << " away from the poison: a lock or release on a dead object)";
  }
  fault_(FaultKind::WriteAfterDestruction, text.str(), {s.base});
}

void HostState::checkpoint_() {
  if (crossingsPerCheck > 1) {
    if (++crossingsUnchecked < crossingsPerCheck) return;
    crossingsUnchecked = 0;
  }
  size_t n = quarantine.size();
  if (n == 0) return;
  if (n <= checkAllBelow) {
    for (ObjectState* s : quarantine) checkPoisonOf_(*s);
    return;
  }
  for (size_t i = n - std::min(newestChecked, n); i < n; ++i) checkPoisonOf_(*quarantine[i]);
  for (size_t k = 0; k < std::min(windowChecked, n); ++k) {
    poisonCursor = (poisonCursor + 1) % n;
    checkPoisonOf_(*quarantine[poisonCursor]);
  }
}

void HostState::checkAll_() {
  for (ObjectState* s : quarantine) checkPoisonOf_(*s);
  objects.forEach([this](ObjectState& s) {
    if (s.life != Life::Dead) intact_(s);
  });
  checkStrings_();
}

void HostState::trimQuarantine_() {
  // The newest destroyed object always stays: its release may still be on the stack.
  while (quarantineBytes > quarantineBudget && quarantine.size() > 1) {
    ObjectState* oldest = quarantine.front();
    quarantine.pop_front();
    poisonCursor = poisonCursor == 0 ? 0 : poisonCursor - 1;
    quarantineBytes -= quarantineCost_(*oldest);
    freeDestroyed_(oldest);
  }
  while (quarantineBytes > quarantineBudget && !deadStrings.empty()) {
    StringState* oldest = deadStrings.front();
    deadStrings.pop_front();
    quarantineBytes -= quarantineCost_(*oldest);
    freeString_(oldest);
  }
}

void HostState::freeDestroyed_(ObjectState* s) {
  checkPoisonOf_(*s);
  uint8_t* base = s->base;
  uint32_t size = s->size;
  objects.erase(*s);
  objects.freeBlock(base, size);
}

void HostState::freeAll_() {
  objects.forEach([](ObjectState& s) { delete[] s.base; });
  objects.clear();
  quarantine.clear();
  for (auto& [address, s] : strings) delete[] s.base;
  strings.clear();
  deadStrings.clear();
}

}  // namespace host
