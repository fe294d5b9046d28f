// The three key shapes the NumberMap benchmarks measure, shared by number_map_bench (the
// library beside its peers) and number_map_ab_bench (builds of the library side by side),
// so that both draw the same kinds of key set:
//   sequential  0, 1, 2, ...
//   clustered   runs of kRun consecutive keys, each run at a random run-aligned start
//   random      distinct words drawn uniformly from all 2^32
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_keys {

using Word = uint32_t;

enum class Keys { Sequential, Clustered, Random };
constexpr size_t kRun = 64;

inline const char* nameOf(Keys shape) {
  switch (shape) {
    case Keys::Sequential: return "sequential";
    case Keys::Clustered: return "clustered";
    default: return "random";
  }
}

// count distinct random words with only the bits of mask, in random order.
inline std::vector<Word> distinctWords(size_t count, Word mask, std::mt19937& random) {
  std::vector<Word> words;
  while (words.size() < count) {
    while (words.size() < count) words.push_back(random() & mask);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
  }
  std::shuffle(words.begin(), words.end(), random);
  return words;
}

}  // namespace bench_keys
