// Host strings, as "REALBuildString" makes them and "REALUnlockString" releases them. A
// string is built with one reference for the caller; the last release poisons it and,
// like an object, its memory is kept until the Host goes, so a late write shows.
#include <cstring>
#include <optional>

#include "host/host_state.h"
#include "host/poison.h"

namespace host {
namespace {

StringHeader& header_(void* s) { return *static_cast<StringHeader*>(s); }

}  // namespace

// Returns a new host string with one reference, owned by the caller; its storage holds
// the length's worth of chars (zeros when chars is null) one byte after its start.
void* HostState::buildString_(const char* chars, uint32_t length) {
  uint32_t size = sizeof(StringHeader) + 1 + length + 1 + kGuardSize;
  auto* base = new uint8_t[size];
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
  ++liveStrings;
  return base;
}

StringState* HostState::findString_(const void* s) {
  auto it = strings.find(reinterpret_cast<uintptr_t>(s));
  return it == strings.end() ? nullptr : &it->second;
}

// Reads what the second word points at, one byte past the storage's start, as the
// plugin's own readers do; the length comes from the host's records, not the header.
std::optional<std::string> HostState::stringText_(const void* s) {
  const StringState* state = findString_(s);
  if (state == nullptr || state->dead) return std::nullopt;
  const auto* storage = pointerTo<const char>(static_cast<const StringHeader*>(s)->storage);
  return std::string(storage + 1, state->length);
}

// Releases one reference to s; poisons it at the last one.
void HostState::unlockString_(void* s, const char* who) {
  if (s == nullptr) return;
  StringState* state = findString_(s);
  if (state == nullptr)
    return fault_(FaultKind::StringFault, std::string(who) + " on something that is not a host string");
  if (state->dead) return fault_(FaultKind::StringFault, std::string(who) + " on a released host string");
  StringHeader& h = header_(s);
  if (h.count <= 0)
    return fault_(FaultKind::StringFault, std::string(who) + " would take a string's count below zero");
  if (--h.count > 0) return;
  if (checkStringsAtRelease) checkStrings_();
  std::memset(state->base, kPoisonByte, state->size);
  state->dead = true;
  --liveStrings;
  if (quarantineBudget != 0) {
    deadStrings.push_back(state);
    quarantineBytes += quarantineCost_(*state);
    trimQuarantine_();
  }
}

void HostState::freeString_(StringState* state) {
  if (!state->reported && !poisoned(state->base, state->size))
    fault_(FaultKind::WriteAfterDestruction,
           "something wrote into a released host string outside its characters");
  uint8_t* base = state->base;
  strings.erase(reinterpret_cast<uintptr_t>(base));  // state dies here
  delete[] base;
}

void HostState::checkStrings_() {
  for (auto& [address, s] : strings) {
    if (s.reported) continue;
    bool broken;
    if (s.dead) {
      broken = !poisoned(s.base, s.size);
    } else {
      const StringHeader& h = *reinterpret_cast<const StringHeader*>(s.base);
      broken = h.magic != kStringMagic || h.storage != wordOf(s.base + sizeof h) ||
               h.length != s.length ||
               firstDifferent(s.base + s.size - kGuardSize, kGuardSize, kGuardByte) != kGuardSize;
    }
    if (broken) {
      s.reported = true;
      fault_(s.dead ? FaultKind::WriteAfterDestruction : FaultKind::WriteOutside,
             std::string("something wrote into a ") + (s.dead ? "released" : "live") +
                 " host string outside its characters");
    }
  }
}

}  // namespace host
