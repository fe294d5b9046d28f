// An object as the 32-bit word the plugin stores for it (its address), and back, and a
// result as its word: how the tests and the fuzzers compare keys, values and members with
// what the plugin keeps. The build is 32-bit, so the word is the whole address. Free of
// gtest, for the fuzzers too.
#pragma once

#include <cstdint>

#include "host/host.h"

// Any pointer the tests hand the plugin (an object, a record, an event) as the word it sees.
inline uint32_t wordOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline host::Obj objectAt(uint32_t w) { return reinterpret_cast<host::Obj>(static_cast<uintptr_t>(w)); }

// Drops the reference an object result carries and returns its word (0 for nil): releases
// the result's reference. Only for objects someone else holds: the word of one that this
// destroys must not be used as an object again.
inline uint32_t handBack(host::Host& host, const host::Value& v) {
  if (v.type == host::Type::Object && !v.isNil()) host.release(v.object());
  return v.word;
}
