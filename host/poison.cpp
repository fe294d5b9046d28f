// The poison and guard scans. Blocks are small (64 bytes for most objects) and these run
// at every destruction and at sampled crossings, so they compare a word at a time inline,
// with no call and no pattern block to set up; the first differing byte is only looked
// for once a block is known to be broken.
#include "host/poison.h"

#include <cstring>


namespace host {

bool poisoned(const uint8_t* p, size_t n) { return allBytes(p, n, kPoisonByte); }

bool allBytes(const uint8_t* p, size_t n, uint8_t value) {
  const uint32_t word = 0x01010101u * value;
  uint32_t differ = 0;
  size_t i = 0;
  // Four words a step, and a test only after each step: a broken block is the rare case.
  for (; i + 16 <= n; i += 16) {
    uint32_t w[4];
    std::memcpy(w, p + i, sizeof w);
    differ |= (w[0] ^ word) | (w[1] ^ word) | (w[2] ^ word) | (w[3] ^ word);
    if (differ != 0) return false;
  }
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, sizeof w);
    differ |= w ^ word;
  }
  for (; i < n; ++i) differ |= p[i] ^ value;
  return differ == 0;
}

size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return i;
  return n;
}

}  // namespace host
