// The named key generators of the random tests: each draws UInt32 keys of one shape, the
// shapes a radix tree and an ordered store handle differently (keys packed together, keys
// far apart, keys that share a long prefix, keys that differ only in the top two bits or
// only in the lowest one, and keys with no shape at all). A test prints the generator's
// name with its seed, so a failure names the shape that found it. Free of gtest.
#pragma once

#include <cstdint>
#include <random>

struct KeyGenerator {
  const char* name;
  uint32_t (*next)(std::mt19937& random);
};

inline const KeyGenerator kKeyGenerators[] = {
    {"dense", [](std::mt19937& r) { return uint32_t(r() % 4096); }},
    {"sparse", [](std::mt19937& r) { return uint32_t(r() % 512) * 8388593u; }},
    {"sharedPrefix", [](std::mt19937& r) { return 0x5a5a0000u | (r() & 0xffffu); }},
    {"topTwoBits", [](std::mt19937& r) { return (uint32_t(r() & 3) << 30) | (uint32_t(r() % 8) << 3) | 0x12345u; }},
    {"lowestBit", [](std::mt19937& r) { return (uint32_t(r() % 64) * 0x10001u << 1) | (r() & 1); }},
    {"random", [](std::mt19937& r) { return uint32_t(r()); }},
};
