// Object memory (object_store.h): making blocks, the guard and poison checks, the
// quarantine.
#include "host/object_store.h"

#include <algorithm>
#include <new>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/class_registry.h"

namespace host {
namespace {

// Builds the block behind each host object, detects writes outside an object's data or after its
// destruction, and frees the blocks in the end. make() lays out the bytes and enters a record in
// the table; while the object lives, the integrity check compares header, filler and guard with
// that record. bury() then overwrites the block with poison and queues the record, and the
// quarantine checks look for bytes changed since. Both checks share the record's reported flag, so
// the integrity check has to run before bury(), which wipes the evidence and resets the flag.
uint32_t roundUp_(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

std::string hex_(uintptr_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(n));
  return text;
}

}  // namespace

ObjectState& ObjectStore::make(ObjectClass& cls, uint32_t dataOffset, uint32_t dataSize) {
  uint32_t end = dataOffset + dataSize;
  uint32_t size = roundUp_(std::max(minimumSize, end + kGuardSize), 8);
  bool arena;
  uint8_t* base = table.newBlock(size, arena);
  // Each byte written once: the header below, then filler, data and guard (a plain object
  // has only guard).
  if (dataOffset != sizeof(ObjectHeader))
    std::memset(base + sizeof(ObjectHeader), kFillerByte, dataOffset - sizeof(ObjectHeader));
  if (dataSize != 0) std::memset(base + dataOffset, 0, dataSize);
  fill(base + end, kGuardByte, size - end);

  ObjectState& state = table.add(base);
  state.size = size;
  state.cls = &cls;
  state.serial = nextSerial++;
  state.dataOffset = dataOffset;
  state.dataSize = dataSize;
  state.birthMark = birthMark;
  state.arenaBlock = arena;
  headerOf(base) = {kObjectMagic, wordOf(&cls), state.serial, 1};
  ++liveCount;
  return state;
}

std::string ObjectStore::describe(const void* o, const Faults& faults) const {
  const ObjectState* s = find(o);
  if (s == nullptr) return "unknown object " + hex_(reinterpret_cast<uintptr_t>(o));
  std::string life = s->life == Life::Dead ? "destroyed " : s->life == Life::Dying ? "dying " : "";
  if (faults.namer) return life + faults.namer(const_cast<void*>(o));
  return life + s->cls->name + " #" + std::to_string(s->serial) + " at " +
         hex_(reinterpret_cast<uintptr_t>(o));
}

// The slow half of intact(): which byte is wrong, reported once.
bool ObjectStore::reportIfBroken_(ObjectState& s, const Faults& faults) {
  // A block already reported still counts as broken, but is not reported again.
  if (s.reported) return false;
  const ObjectHeader& h = headerOf(s.base);
  uint32_t dataStart = s.dataOffset;
  uint32_t dataEnd = dataStart + s.dataSize;
  // The count is left out of the comparison because the plugin changes it in place.
  bool headerIntact = h.magic == kObjectMagic && h.classRef == wordOf(s.cls) && h.serial == s.serial;
  if (headerIntact &&
      (dataStart == sizeof h || allBytes(s.base + sizeof h, dataStart - sizeof h, kFillerByte)) &&
      allBytes(s.base + dataEnd, s.size - dataEnd, kGuardByte))
    return true;
  std::string what;
  if (!headerIntact) {
    what = "its header (bytes 0 to 11)";
  } else if (size_t bad = firstDifferent(s.base + sizeof h, dataStart - sizeof h, kFillerByte);
             bad < dataStart - sizeof h) {
    // bad counts from the end of the header: with data at 24, a bad of 3 is byte 19 of the block.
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
  faults.report(FaultKind::WriteOutside,
                "something wrote into " + describe(s.base, faults) + ": " + what, {s.base});
  return false;
}

// The slow half of checkPoisonOf(): where the poison was written to, reported once.
void ObjectStore::reportPoison_(ObjectState& s, const Faults& faults) {
  s.reported = true;
  size_t at = firstDifferent(s.base, s.size, kPoisonByte);
  std::ostringstream text;
  text << "something wrote into " << describe(s.base, faults) << " after its destruction: byte "
       << at;
  constexpr size_t countAt = offsetof(ObjectHeader, count);
  // Only the first changed byte decides this, so a write that also hit bytes 0 to 11 gets no count
  // note. A release in place lowers the poison word by one and is reported as -1.
  if (at >= countAt && at < countAt + sizeof(int32_t)) {
    int32_t count;
    std::memcpy(&count, s.base + countAt, sizeof count);
    // The subtraction is unsigned because it may wrap, where a signed one could overflow.
    text << " (its count word, now "
         << static_cast<int32_t>(static_cast<uint32_t>(count) - kPoisonWord)
         << " away from the poison: a lock or release on a dead object)";
  }
  faults.report(FaultKind::WriteAfterDestruction, text.str(), {s.base});
}

void ObjectStore::checkQuarantine_(const Faults& faults) {
  size_t n = quarantine.size();
  if (n <= checkAllBelow) {
    for (ObjectState* s : quarantine) checkPoisonOf(*s, faults);
    return;
  }
  for (size_t i = n - std::min(newestChecked, n); i < n; ++i) checkPoisonOf(*quarantine[i], faults);
  for (size_t k = 0; k < std::min(windowChecked, n); ++k) {
    // The cursor holds the index checked last, and the modulo keeps it in range as n changes. With
    // n at 600 and the cursor at 500, this covers 501 to 599, then 0 to 156.
    poisonCursor = (poisonCursor + 1) % n;
    checkPoisonOf(*quarantine[poisonCursor], faults);
  }
}

void ObjectStore::checkAll(const Faults& faults) {
  quarantine.forEach([&](ObjectState* s) { checkPoisonOf(*s, faults); });
  // The walk of every record is for the live objects' guards: at the end of a program
  // there are often none left.
  if (liveCount == 0) return;
  table.forEach([&](ObjectState& s) {
    if (s.life != Life::Dead) intact(s, faults);
  });
}

void ObjectStore::buryGrowing_(ObjectState& s) {
  // Burying runs at a release inside the plugin's calls and must not throw: an object the
  // quarantine has no room for stays poisoned and dead, outside it (its block is not reused).
  try {
    quarantine.push_back(&s);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (countBytes) quarantineBytes += quarantineCost(s);
}

void ObjectStore::freeQuarantine(const Faults& faults) {
  for (ObjectState* s : quarantine) checkPoisonOf(*s, faults);
  // Forgetting comes after the checks, since a report finds the object through its record, which
  // forget_ resets.
  for (ObjectState* s : quarantine) forget_(*s);
  quarantine.clear();
  destroyedCount = 0;
  poisonCursor = 0;
  quarantineBytes = 0;
}

void ObjectStore::freeAll() {
  table.forEach([](ObjectState& s) {
    if (!s.arenaBlock) delete[] s.base;
  });
  // The records go with the table, all at once: none is kept for reuse.
  table.dropHooks();
  quarantine.clear();
  quarantineBytes = 0;
}

}  // namespace host
