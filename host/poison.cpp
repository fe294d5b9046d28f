// The poison and guard scans. They compare against a block of the byte with memcmp, the
// fastest comparison at hand: they run for many objects at every crossing.
#include "host/poison.h"

#include <algorithm>
#include <cstring>


namespace host {
namespace {

constexpr size_t kPoisonBlockSize = 1024;

// A block of one byte value throughout, to compare against.
struct Pattern {
  explicit Pattern(uint8_t value) { std::memset(bytes, value, sizeof bytes); }
  uint8_t bytes[kPoisonBlockSize];
};

bool same_(const uint8_t* p, size_t n, const Pattern& pattern) {
  for (size_t done = 0; done < n; done += kPoisonBlockSize)
    if (std::memcmp(p + done, pattern.bytes, std::min(kPoisonBlockSize, n - done)) != 0)
      return false;
  return true;
}

}  // namespace

bool poisoned(const uint8_t* p, size_t n) { return allBytes(p, n, kPoisonByte); }

bool allBytes(const uint8_t* p, size_t n, uint8_t value) {
  static const Pattern poison(kPoisonByte), filler(kFillerByte), guard(kGuardByte);
  if (value == kPoisonByte) return same_(p, n, poison);
  if (value == kFillerByte) return same_(p, n, filler);
  if (value == kGuardByte) return same_(p, n, guard);
  return firstDifferent(p, n, value) == n;
}

size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return i;
  return n;
}

}  // namespace host
