// The poison and guard scans. poisoned() compares against a block of poison with memcmp,
// the fastest comparison at hand: it runs for many objects at every crossing.
#include "host/poison.h"

#include <algorithm>
#include <cstring>

#include "host/host_state.h"

namespace host {
namespace {

constexpr size_t kPoisonBlockSize = 1024;

}  // namespace

bool poisoned(const uint8_t* p, size_t n) {
  static const auto* block = [] {
    static uint8_t bytes[kPoisonBlockSize];
    std::memset(bytes, kPoisonByte, sizeof bytes);
    return bytes;
  }();
  for (size_t done = 0; done < n; done += kPoisonBlockSize)
    if (std::memcmp(p + done, block, std::min(kPoisonBlockSize, n - done)) != 0) return false;
  return true;
}

size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return i;
  return n;
}

}  // namespace host
