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

// Whether all n bytes at p are kPoisonByte.
bool poisoned(const uint8_t* p, size_t n);

// Whether all n bytes at p are value; a word at a time, for the guard checks made at every
// call.
bool allBytes(const uint8_t* p, size_t n, uint8_t value);

// The first byte in [p, p+n) that differs from value, as an offset; n when none does.
size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value);

}  // namespace host
