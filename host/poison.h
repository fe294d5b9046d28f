// The byte scans behind the host's integrity checks: whether a destroyed object or a
// released string still holds nothing but poison, and where a run of filler or guard
// bytes was first written to. Objects (objects.cpp) and strings (strings.cpp) share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Whether all n bytes at p are kPoisonByte.
bool poisoned(const uint8_t* p, size_t n);

// Whether all n bytes at p are value; a word at a time, for the guard checks made at every
// call.
bool allBytes(const uint8_t* p, size_t n, uint8_t value);

// The first byte in [p, p+n) that differs from value, as an offset; n when none does.
size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value);

}  // namespace host
