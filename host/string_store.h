// Host strings, as "REALBuildString" makes them and "REALUnlockString" releases them: their
// blocks, their counts and their checks. A string is built with one reference for the
// caller; the last release poisons it and, like an object, its memory is kept (within the
// Host's quarantine budget, if it has one) so that a late write shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/faults.h"
#include "host/object_store.h"
#include "host/poison.h"
#include "host/records.h"

namespace host {

// A host string, as "REALBuildString" makes it:
//
//   word  0        1          2        3
//        [magic ][storage  ][count  ][length ]
//
// followed in the same block by its storage: one leading byte, the characters, a zero
// byte and kGuardSize guard bytes. The plugin relies on the second word only.
struct StringHeader {
  uint32_t magic;
  uint32_t storage;
  int32_t count;
  uint32_t length;
};
static_assert(sizeof(StringHeader) == 16);
static_assert(offsetof(StringHeader, magic) == 0);
static_assert(offsetof(StringHeader, storage) == 4);
static_assert(offsetof(StringHeader, count) == 8);
static_assert(offsetof(StringHeader, length) == 12);

constexpr uint32_t kStringMagic = 0x52545348;  // "HSTR"

struct StringState {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t length = 0;
  bool dead = false;
  bool reported = false;
};

struct StringStore {
  // Returns a new host string with one reference, owned by the caller; its storage holds
  // the length's worth of chars (zeros when chars is null) one byte after its start.
  void* build(const char* chars, uint32_t length);
  StringState* find(const void* s);
  // The characters of a live host string; nothing for a released or unknown one.
  std::optional<std::string> text(const void* s);
  // Releases one reference to s; poisons it at the last one, and answers whether it did.
  bool unlock(void* s, const char* who, const Faults& faults);
  // Every string's header and guard, or poison once released.
  void checkAll(const Faults& faults);
  // Under a budget (countBytes): the oldest released string goes, after a last check;
  // false when none is left.
  bool freeOldest(const Faults& faults);
  // From now on released strings are counted and may be freed.
  void startCounting();
  void freeAll();
  static size_t quarantineCost(const StringState& s) {
    return s.size + sizeof(std::pair<const uintptr_t, StringState>) + kRecordOverhead;
  }

  std::unordered_map<uintptr_t, StringState> strings;
  std::deque<StringState*> released;  // under a budget, in order of release
  size_t liveCount = 0;
  int failBuild = 0;                  // failNextBuildString()
  bool checkAtRelease = true;         // every string's bytes at each last release
  bool countBytes = false;
  size_t quarantineBytes = 0;
};

}  // namespace host
