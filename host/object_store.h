// The memory of a Host's objects: their blocks and records, the quarantine of destroyed
// ones and the two integrity checks, guard bytes on live objects and poison on destroyed
// ones. What happens at a release (hooks, the plugin's destructor) is the Host's
// (objects.cpp); this part only makes, checks, buries and frees.
//
// Poison is checked at crossings between host and plugin (checkpoint()). A write into a
// dead object (a lock or release the plugin made in place on a stale pointer) shows up at
// a later crossing, in full while the quarantine holds at most checkAllBelow objects;
// beyond that each crossing checks the newest objects and a rolling window of the rest,
// and checkAll() (run at the end of every test and by ~Host) checks them all. A tool may
// check only every nth crossing.
//
// Under a quarantine budget (counted in quarantineBytes), the Host has the oldest
// destroyed objects freed: a last poison check, then the block and the record go.
#pragma once

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/faults.h"
#include "host/fifo.h"
#include "host/host.h"
#include "host/object_table.h"
#include "host/poison.h"
#include "host/records.h"

namespace host {

struct ObjectClass;

// Every host object, plain or an instance of a plugin class, is one block:
//
//   byte  0        4          8         12        16 ...... dataOffset ......... +dataSize ...... size
//        [magic ][classRef ][serial  ][count   ][ filler   ][ plugin data      ][ guard         ]
//
// The count word sits at 12, where the plugin adds and removes references in place. A plain
// "Object" has no data and no filler: bytes 16 to 63 are guard. Every block is at least 64 bytes (the
// plugin's probe of the count's position reads that far) and ends with at least kGuardSize
// guard bytes. A tool, which never probes, makes blocks of at least 32 (kToolMinimumObjectSize):
// a plain object is then its header and 16 bytes of guard, half the memory a program that makes
// millions of them touches. Header, filler and guard never change while the object lives; a changed byte
// is a write by the plugin outside its data. A destroyed object is filled with kPoisonByte
// throughout and stays in quarantine, its memory not reused while it is there.
struct ObjectHeader {
  uint32_t magic;
  uint32_t classRef;
  uint32_t serial;
  int32_t count;
};
static_assert(sizeof(ObjectHeader) == 16);
static_assert(offsetof(ObjectHeader, magic) == 0);
static_assert(offsetof(ObjectHeader, classRef) == 4);
static_assert(offsetof(ObjectHeader, serial) == 8);
static_assert(offsetof(ObjectHeader, count) == 12);

constexpr uint32_t kObjectMagic = 0x4a424f48;  // "HOBJ"
constexpr uint32_t kMinimumObjectSize = 64;
constexpr uint32_t kToolMinimumObjectSize = sizeof(ObjectHeader) + kGuardSize;
static_assert(kToolMinimumObjectSize >= ObjectTable::kSmallestBlock);
// A word of a destroyed object, all poison: what its count word reads until written.
constexpr uint32_t kPoisonWord = 0x01010101u * kPoisonByte;

inline ObjectHeader& headerOf(Obj o) { return *static_cast<ObjectHeader*>(o); }

// What one destroyed object or released string takes while it is in quarantine: its
// block, its record and the allocator's words for both.
constexpr size_t kRecordOverhead = 4 * sizeof(void*) + 16;

struct ObjectStore {
  ObjectState* find(const void* o) const { return table.find(o); }
  // A new live object of cls with one reference; dataOffset is 16 and dataSize 0 for a
  // class of the host's own.
  ObjectState& make(ObjectClass& cls, uint32_t dataOffset, uint32_t dataSize);
  // "destroyed Job #3 at 0x...", or through the namer of faults.
  std::string describe(const void* o, const Faults& faults) const;

  // Header, filler and guard as written; a fault (once per object) when not. Inline, as the
  // poison check is: every destruction makes both.
  bool intact(ObjectState& state, const Faults& faults) {
    return (!state.reported && looksIntact_(state)) || reportIfBroken_(state, faults);
  }
  void checkPoisonOf(ObjectState& state, const Faults& faults) {
    if (!state.reported && !poisoned(state.base, state.size)) reportPoison_(state, faults);
  }
  static bool looksIntact_(const ObjectState& s) {
    const ObjectHeader& h = headerOf(s.base);
    uint32_t end = s.dataOffset + s.dataSize;
    return h.magic == kObjectMagic && h.classRef == wordOf(s.cls) && h.serial == s.serial &&
           (s.dataOffset == sizeof h ||
            allBytes(s.base + sizeof h, s.dataOffset - sizeof h, kFillerByte)) &&
           allBytes(s.base + end, s.size - end, kGuardByte);
  }
  bool reportIfBroken_(ObjectState& state, const Faults& faults);
  void reportPoison_(ObjectState& state, const Faults& faults);
  // The check made at a crossing; inline, since a tool's crossings mostly skip it.
  // A countdown rather than a count up to a bound: a crossing that skips the check costs
  // one decrement and a branch, and there are several in every call.
  void checkpoint(const Faults& faults) {
    if (--crossingsUntilCheck != 0) [[likely]]
      return;
    crossingsUntilCheck = crossingsPerCheck;
    if (!quarantine.empty()) checkQuarantine_(faults);
  }
  void checkQuarantine_(const Faults& faults);
  // Whether a call checks its instance's guard afterwards: every call, unless a tool
  // checks every nth (the guard is checked again when the object is destroyed).
  bool guardCheckDue() {
    if (--callsUntilCheck != 0) [[likely]]
      return false;
    callsUntilCheck = crossingsPerCheck;
    return true;
  }
  // Only every nth crossing checks the poison, and only every nth call its instance's
  // guard, the first n - 1 from now skipping it; 1: every one checks.
  // n of 0 means every crossing, as 1 does: the countdowns must never start at 0.
  void checkEveryNthCrossing(uint32_t n) {
    n = std::max<uint32_t>(n, 1);
    crossingsPerCheck = n;
    crossingsUntilCheck = n;
    callsUntilCheck = n;
  }
  void checkAll(const Faults& faults);    // every destroyed object's poison, every live guard

  // Poisons a destroyed object and puts it in quarantine. Inline while the quarantine has
  // room: every destruction buries.
  [[gnu::always_inline]] void bury(ObjectState& s) {
    fill(s.base, kPoisonByte, s.size);
    s.life = Life::Dead;
    s.reported = false;
    ++destroyedCount;
    --liveCount;
    if (!quarantine.hasRoom()) [[unlikely]]
      return buryGrowing_(s);
    quarantine.push_back(&s);
    if (countBytes) quarantineBytes += quarantineCost(s);
  }
  void buryGrowing_(ObjectState& s);
  // memset, with the sizes of a plain object (all of it, at burial, and its guard, when it
  // is made; a test's and a tool's) written out as stores of a known length rather than a
  // call: most objects a program churns are plain ones.
  static void fill(uint8_t* p, uint8_t value, size_t n) {
    constexpr size_t kHeader = sizeof(ObjectHeader);
    fillKnown_<kToolMinimumObjectSize, kToolMinimumObjectSize - kHeader, kMinimumObjectSize,
               kMinimumObjectSize - kHeader>(p, value, n);
  }
  template <size_t... kSizes>
  static void fillKnown_(uint8_t* p, uint8_t value, size_t n) {
    if (!((n == kSizes && (__builtin_memset(p, value, kSizes), true)) || ...))
      __builtin_memset(p, value, n);
  }
  // Frees the oldest destroyed object after a last check; false when only the newest is
  // left (its release may still be on the stack). Inline: under a budget, nearly every
  // destruction frees one.
  bool freeOldest(const Faults& faults) {
    if (quarantine.size() <= 1) return false;
    ObjectState* oldest = quarantine.front();
    quarantine.pop_front();
    poisonCursor = poisonCursor == 0 ? 0 : poisonCursor - 1;
    if (countBytes) quarantineBytes -= quarantineCost(*oldest);
    checkPoisonOf(*oldest, faults);
    forget_(*oldest);
    return true;
  }
  // Frees every destroyed object after a last check (Host::recycleDestroyed).
  void freeQuarantine(const Faults& faults);
  // Frees every block, at the end of the Host: the records are not to be used again.
  void freeAll();
  // Its record and block go.
  void forget_(ObjectState& s) {
    uint8_t* base = s.base;
    uint32_t size = s.size;
    bool arena = s.arenaBlock;
    table.erase(s);
    table.freeBlock(base, size, arena);
  }
  static size_t quarantineCost(const ObjectState& state) {
    return state.size + sizeof(ObjectState) + kRecordOverhead;
  }

  ObjectTable table;                  // by address; records never move
  Fifo<ObjectState*> quarantine;      // in order of destruction
  size_t destroyedCount = 0;          // since the start or the last recycleDestroyed()
  size_t liveCount = 0;
  uint32_t nextSerial = 1;
  uint32_t minimumSize = kMinimumObjectSize;  // of a block; a tool's is smaller
  uint32_t birthMark = 0;             // what the next object made carries
  bool countBytes = false;            // under a budget: quarantineBytes is kept
  size_t quarantineBytes = 0;
  // What checkpoint() covers:
  size_t poisonCursor = 0;            //   where the rolling window goes on
  size_t newestChecked = 64;          //   the newest dead objects and a rolling window
  size_t windowChecked = 256;
  size_t checkAllBelow = 512;         //   once the quarantine holds more than this
  uint32_t crossingsPerCheck = 1;     //   a tool's: only every nth crossing checks
  uint32_t crossingsUntilCheck = 1;   //   those left until the next that checks, this one included
  uint32_t callsUntilCheck = 1;       //   and the same for the instance's guard after a call
};

}  // namespace host
