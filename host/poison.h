// The byte scans behind the host's integrity checks: whether a destroyed object or a
// released string still holds nothing but poison, and where a run of filler or guard
// bytes was first written to. Objects (objects.cpp) and strings (strings.cpp) share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The bytes a live block's filler and guard hold and a dead block is filled with, and the
// guard every block ends with.
constexpr uint8_t kFillerByte = 0xc5;
constexpr uint8_t kGuardByte = 0xa7;
constexpr uint8_t kPoisonByte = 0xdd;
constexpr uint32_t kGuardSize = 16;

// Whether all n bytes at p are value, 16 bytes a step with SSE2, else a word at a time;
// for the guard and poison checks made at every destruction and sampled crossings.
bool allBytesSse2_(const uint8_t* p, size_t n, uint8_t value);
bool allBytesByWord_(const uint8_t* p, size_t n, uint8_t value);
extern const bool kHaveSse2_;

// The same for a length known here, a word at a time and inline: the guard and the whole
// block of a tool's plain object (16 and 32 bytes), which every destruction checks, cost
// less so than a call.
template <size_t kLength>
inline bool allBytesKnown_(const uint8_t* p, uint8_t value) {
  static_assert(kLength % 4 == 0);
  const uint32_t word = 0x01010101u * value;
  uint32_t differ = 0;
#pragma GCC unroll 16
  for (size_t i = 0; i < kLength; i += 4) {
    uint32_t w;
    __builtin_memcpy(&w, p + i, sizeof w);
    differ |= w ^ word;
  }
  return differ == 0;
}

inline bool allBytes(const uint8_t* p, size_t n, uint8_t value) {
  if (n == 16) return allBytesKnown_<16>(p, value);
  if (n == 32) return allBytesKnown_<32>(p, value);
  return kHaveSse2_ ? allBytesSse2_(p, n, value) : allBytesByWord_(p, n, value);
}

// Whether all n bytes at p are kPoisonByte.
inline bool poisoned(const uint8_t* p, size_t n) { return allBytes(p, n, kPoisonByte); }

// The first byte in [p, p+n) that differs from value, as an offset; n when none does.
size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value);

}  // namespace host
