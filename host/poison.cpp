// The poison and guard scans. Blocks are small (64 bytes for most objects) and these run
// at every destruction and at sampled crossings, so they compare 16 bytes a step with
// SSE2 where the processor has it (every x86 since 2003, but the 32-bit build may not
// assume it), else a word at a time; the first differing byte is only looked for once a
// block is known to be broken.
#include "host/poison.h"

#include <emmintrin.h>

#include <cstring>


namespace host {

bool allBytesByWord_(const uint8_t* p, size_t n, uint8_t value) {
  const uint32_t word = 0x01010101u * value;
  uint32_t differ = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, sizeof w);
    differ |= w ^ word;
  }
  for (; i < n; ++i) differ |= p[i] ^ value;
  return differ == 0;
}

__attribute__((target("sse2"))) bool allBytesSse2_(const uint8_t* p, size_t n, uint8_t value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
    __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(q), v), _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), v)),
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), v), _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), v)));
    if (_mm_movemask_epi8(same) != 0xffff) return false;
  }
  for (; i + 16 <= n; i += 16)
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v)) != 0xffff)
      return false;
  return i == n || allBytesByWord_(p + i, n - i, value);
}

// Asked once, at load; the processor's features must be read in before the first question.
// Until then (a scan from another file's static initialiser) the word-wise scan serves.
extern const bool kHaveSse2_ = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") != 0;
}();

size_t firstDifferent(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return i;
  return n;
}

}  // namespace host
