// Host strings (string_store.h).
#include <cstring>
#include <optional>

#include "host/string_store.h"

namespace host {
namespace {

// Keeps each string as one heap block plus a StringState found by the block's address, which is
// also the handle callers hold. The reference count lives in the block, while size, length and the
// dead and reported marks live in the map, out of reach of a stray write to the block. build
// creates both, unlock turns the block to poison but keeps the entry, and freeOldest or freeAll
// finally gives the memory back.
StringHeader& header_(void* s) { return *static_cast<StringHeader*>(s); }

}  // namespace

void* StringStore::build(const char* chars, uint32_t length) {
  // For a length of 5 this is 16 + 1 + 5 + 1 + 16 = 39 bytes: characters at offsets 17 to 21, the
  // closing zero at 22, the guard from 23 to 38.
  uint32_t size = sizeof(StringHeader) + 1 + length + 1 + kGuardSize;
  auto* base = new uint8_t[size];
  // These zeros supply the leading byte, the terminator and, when chars is null, the characters
  // themselves.
  std::memset(base, 0, size - kGuardSize);
  std::memset(base + size - kGuardSize, kGuardByte, kGuardSize);
  uint8_t* storage = base + sizeof(StringHeader);
  if (chars != nullptr && length != 0) std::memcpy(storage + 1, chars, length);
  header_(base) = {kStringMagic, wordOf(storage), 1, length};
  StringState state;
  state.base = base;
  state.size = size;
  state.length = length;
  strings.emplace(reinterpret_cast<uintptr_t>(base), state);
  ++liveCount;
  return base;
}

StringState* StringStore::find(const void* s) {
  auto it = strings.find(reinterpret_cast<uintptr_t>(s));
  return it == strings.end() ? nullptr : &it->second;
}

// Reads what the second word points at, one byte past the storage's start, as the
// plugin's own readers do; the length comes from the host's records, not the header.
std::optional<std::string> StringStore::text(const void* s) {
  const StringState* state = find(s);
  if (state == nullptr || state->dead) return std::nullopt;
  const auto* storage = pointerTo<const char>(static_cast<const StringHeader*>(s)->storage);
  return std::string(storage + 1, state->length);
}

bool StringStore::unlock(void* s, const char* who, const Faults& faults) {
  if (s == nullptr) return false;
  StringState* state = find(s);
  if (state == nullptr) {
    faults.report(FaultKind::StringFault,
                  std::string(who) + " on something that is not a host string");
    return false;
  }
  if (state->dead) {
    faults.report(FaultKind::StringFault, std::string(who) + " on a released host string");
    return false;
  }
  StringHeader& h = header_(s);
  if (h.count <= 0) {
    faults.report(FaultKind::StringFault,
                  std::string(who) + " would take a string's count below zero");
    return false;
  }
  if (--h.count > 0) return false;
  // This must come before the poison fill, which would wipe out a damaged header or guard. The
  // string is not yet marked dead, so it is still checked as a live one.
  if (checkAtRelease) checkAll(faults);
  std::memset(state->base, kPoisonByte, state->size);
  state->dead = true;
  --liveCount;
  if (countBytes) {
    // The queue can hold pointers into the map because an unordered_map's elements stay put when
    // it rehashes; only erasing the entry ends them.
    released.push_back(state);
    quarantineBytes += quarantineCost(*state);
  }
  return true;
}

bool StringStore::freeOldest(const Faults& faults) {
  if (released.empty()) return false;
  StringState* oldest = released.front();
  released.pop_front();
  quarantineBytes -= quarantineCost(*oldest);
  // A string checkAll has already reported is not reported a second time.
  if (!oldest->reported && !poisoned(oldest->base, oldest->size))
    faults.report(FaultKind::WriteAfterDestruction,
                  "something wrote into a released host string outside its characters");
  // The block's address is taken out first, since erasing the entry destroys the state that holds
  // it.
  uint8_t* base = oldest->base;
  strings.erase(reinterpret_cast<uintptr_t>(base));  // oldest dies here
  delete[] base;
  return true;
}

void StringStore::startCounting() {
  if (countBytes) return;
  countBytes = true;
  released.clear();
  quarantineBytes = 0;
  // Strings released before counting began were never queued, so they are gathered here and
  // charged to the quarantine.
  for (auto& [address, s] : strings)
    if (s.dead) released.push_back(&s), quarantineBytes += quarantineCost(s);
}

void StringStore::checkAll(const Faults& faults) {
  for (auto& [address, s] : strings) {
    if (s.reported) continue;
    bool broken;
    if (s.dead) {
      broken = !poisoned(s.base, s.size);
    } else {
      const StringHeader& h = *reinterpret_cast<const StringHeader*>(s.base);
      // The count is left out because it changes legitimately; the other header words must still
      // match what build wrote.
      broken = h.magic != kStringMagic || h.storage != wordOf(s.base + sizeof h) ||
               h.length != s.length || !allBytes(s.base + s.size - kGuardSize, kGuardSize, kGuardByte);
    }
    if (broken) {
      s.reported = true;
      faults.report(s.dead ? FaultKind::WriteAfterDestruction : FaultKind::WriteOutside,
                    std::string("something wrote into a ") + (s.dead ? "released" : "live") +
                        " host string outside its characters");
    }
  }
}

void StringStore::freeAll() {
  for (auto& [address, s] : strings) delete[] s.base;
  strings.clear();
  released.clear();
  quarantineBytes = 0;
}

}  // namespace host
