// NumberMap on its home ground, beside the containers a host program would otherwise use:
// a Judy array (JudyL for words, Judy1 for bits), a CRoaring bitmap (bits) and std::map
// (words), over 1,000,000 keys (`--keys N` for another count: bench/growth_plots.py runs it
// at every power of ten). A binary of its own (number_map_bench), so that its run is the one
// docs/performance.md reports; bench/number_map_table.py runs it and prints that table.
//
// Workloads, each for every peer (the name is workload/peer):
//   keys        sequential: 0, 1, 2, ...; clustered: runs of 64 consecutive keys from
//               random starts, the runs in random order; random: uniform 32-bit keys.
//   insert      a new container gets every key in that order (words: value key | 1; bits: 1)
//   lookup      every key read back in ascending order (`For i ...: x = m.Value(k(i))`)
//   lookupRandom (words) every key read back in a random order: random keys in their
//               insertion order, sequential and clustered keys shuffled
//   walk        one ascending pass; NumberMap: MoveNext + Key (+ Value for words)
//   floor       one call through a record that does almost nothing: the reader's Key
//               getter, the reader standing still on a value
//
// NumberMap is driven straight through the function addresses in its class records, as
// the host calls them, so its figures carry no substitute-host dispatch. Every benchmark
// reports CPU time per key (items per second); the container under test is built outside
// the timed part, anew for each run of a benchmark. The benchmarks of all workloads run interleaved at random (each
// repetition of each one at its own turn), so drift of the shared machine hits all alike.
#include <benchmark/benchmark.h>

#include <Judy.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "bench/console_reporter.h"
#include "bench/key_shapes.h"

namespace {

using bench_keys::distinctWords;
using bench_keys::Keys;
using bench_keys::kRun;
using bench_keys::nameOf;

using Word = uint32_t;
// Set once by --keys before anything is registered, and constant from then on.
size_t kKeys = 1000000;
constexpr size_t kMostKeys = 100000000;

host::TestHost& theHost() {
  static host::TestHost* made = [] {
    auto* h = new host::TestHost();
    h->start();
    return h;
  }();
  return *made;
}

// ---- NumberMap through its records ---------------------------------------------------------

struct Records {
  Word (*constructor)(void*, Word, Word, Word, Word) = nullptr;
  void (*setValue)(void*, Word, Word) = nullptr;
  Word (*value)(void*, Word) = nullptr;
  Word (*ramUsed)(void*) = nullptr;
  void* (*listAll)(void*) = nullptr;
  Word (*moveNext)(void*) = nullptr;
  Word (*key)(void*, Word) = nullptr;
  Word (*readerValue)(void*, Word) = nullptr;
};

template <class F> void recordFunction(F*& into, uint32_t address) {
  into = reinterpret_cast<F*>(static_cast<uintptr_t>(address));
}

const Records& records() {
  static const Records found = [] {
    Records r;
    for (const host::MethodInfo& m : theHost().findClass("NumberMap")->methods) {
      const std::string& d = m.declaration;
      if (d.rfind("Constructor", 0) == 0) recordFunction(r.constructor, m.function);
      if (d == "Value(Key as UInt32, assigns Value as UInt32)") recordFunction(r.setValue, m.setFunction ? m.setFunction : m.function);
      if (d == "Value(Key as Uint32) as UInt32") recordFunction(r.value, m.function);
      if (d.rfind("RAMUsed", 0) == 0) recordFunction(r.ramUsed, m.function);
      if (d.rfind("ListAll", 0) == 0) recordFunction(r.listAll, m.function);
    }
    const host::ClassInfo* reader = theHost().findClass("NumberMapReader");
    for (const host::MethodInfo& m : reader->methods)
      if (m.name == "MoveNext") recordFunction(r.moveNext, m.function);
    for (const host::PropertyInfo& p : reader->properties) {
      if (p.name == "Key") recordFunction(r.key, p.getter);
      if (p.name == "Value") recordFunction(r.readerValue, p.getter);
    }
    return r;
  }();
  return found;
}

constexpr Word kBitValues = 1;
constexpr Word kNumberValues = 3;

// What every benchmark stores under k: a set bit, or the word k | 1 (never 0, so present).
constexpr Word storedValue(Word valueType, Word k) { return valueType == kBitValues ? 1 : k | 1; }

// Gives the node pool's blocks back to malloc; only done while no NumberMap is alive. The
// pool's free list is last in, first out, so a map built from nodes another map gave back
// gets them in that map's order; every NumberMap benchmark builds from fresh blocks
// instead, as a program's first map does, so that no benchmark inherits another's order.
void freshPool() {
  static auto freeRAM = theHost().symbolAs<void()>("DovelMapFreeRAM");
  freeRAM();
}

host::Obj newNumberMap(Word valueType) {
  host::Obj map = theHost().create("NumberMap");
  records().constructor(map, 0, 0, valueType, 0);
  return map;
}

// ---- keys ----------------------------------------------------------------------------------

std::vector<Word> makeKeys(Keys shape) {
  std::vector<Word> keys;
  keys.reserve(kKeys);
  std::mt19937 random(20261224);
  switch (shape) {
    case Keys::Sequential:
      for (size_t i = 0; i < kKeys; ++i) keys.push_back(Word(i));
      break;
    case Keys::Clustered: {
      // The last run is cut short where kKeys is no multiple of kRun.
      std::vector<Word> starts = distinctWords((kKeys + kRun - 1) / kRun, ~Word(kRun - 1), random);
      for (Word start : starts)
        for (Word i = 0; i < kRun; ++i) keys.push_back(start + i);
      keys.resize(kKeys);
      break;
    }
    case Keys::Random:
      keys = distinctWords(kKeys, ~Word(0), random);
      break;
  }
  return keys;
}

// The keys in insertion order, and ascending.
const std::vector<Word>& keysOf(Keys shape, bool ascending) {
  static std::map<std::pair<Keys, bool>, std::vector<Word>> cache;
  auto found = cache.find({shape, ascending});
  if (found == cache.end()) {
    std::vector<Word> keys = makeKeys(shape);
    if (ascending) std::sort(keys.begin(), keys.end());
    found = cache.emplace(std::make_pair(shape, ascending), std::move(keys)).first;
  }
  return found->second;
}

// The order a lookup reads the keys in: ascending, or random (random keys in their
// insertion order, which is random already; the ordered shapes shuffled once).
const std::vector<Word>& lookupOrder(Keys shape, bool ascending) {
  if (ascending || shape == Keys::Random) return keysOf(shape, ascending);
  static std::map<Keys, std::vector<Word>> shuffled;
  auto found = shuffled.find(shape);
  if (found == shuffled.end()) {
    std::vector<Word> keys = keysOf(shape, false);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(20261225));
    found = shuffled.emplace(shape, std::move(keys)).first;
  }
  return found->second;
}

void perKey(benchmark::State& state, size_t keys) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys));
}

// ---- words: inserts ------------------------------------------------------------------------

// Words or bits (kValueType); the value is a constant of the instantiation, so each loop
// stores as though written for its kind alone.
template <Word kValueType>
void insertNumberMap(benchmark::State& state, Keys shape) {
  const Records& r = records();
  const std::vector<Word>& keys = keysOf(shape, false);
  Word bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshPool();
    host::Obj map = newNumberMap(kValueType);
    state.ResumeTiming();
    for (Word k : keys) r.setValue(map, k, storedValue(kValueType, k));
    state.PauseTiming();
    bytes = r.ramUsed(map);
    theHost().release(map);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes;
  perKey(state, keys.size());
}

void insertJudyL(benchmark::State& state, Keys shape) {
  const std::vector<Word>& keys = keysOf(shape, false);
  Word bytes = 0;
  for (auto _ : state) {
    Pvoid_t array = nullptr;
    for (Word k : keys) *reinterpret_cast<Word*>(JudyLIns(&array, k, PJE0)) = k | 1;
    state.PauseTiming();
    bytes = Word(JudyLMemUsed(array));
    JudyLFreeArray(&array, PJE0);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes;
  perKey(state, keys.size());
}

void insertStdMap(benchmark::State& state, Keys shape) {
  const std::vector<Word>& keys = keysOf(shape, false);
  for (auto _ : state) {
    auto* map = new std::map<Word, Word>;
    for (Word k : keys) (*map)[k] = k | 1;
    state.PauseTiming();
    delete map;
    state.ResumeTiming();
  }
  perKey(state, keys.size());
}

// ---- words: filled containers, built for each run of a benchmark and freed after it --------

// A NumberMap holding every key of shape, built from fresh pool blocks; released with the
// object when it goes.
struct FilledNumberMap {
  host::Obj map;
  FilledNumberMap(Keys shape, Word valueType) {
    freshPool();
    map = newNumberMap(valueType);
    for (Word k : keysOf(shape, false)) records().setValue(map, k, storedValue(valueType, k));
  }
  ~FilledNumberMap() { theHost().release(map); }
};

struct FilledJudyL {
  Pvoid_t array = nullptr;
  explicit FilledJudyL(Keys shape) {
    for (Word k : keysOf(shape, false)) *reinterpret_cast<Word*>(JudyLIns(&array, k, PJE0)) = k | 1;
  }
  ~FilledJudyL() { JudyLFreeArray(&array, PJE0); }
};

std::map<Word, Word> filledStdMap(Keys shape) {
  std::map<Word, Word> map;
  for (Word k : keysOf(shape, false)) map[k] = k | 1;
  return map;
}

// ---- words: lookups ------------------------------------------------------------------------

template <bool kAscending>
void lookupNumberMap(benchmark::State& state, Keys shape) {
  const Records& r = records();
  FilledNumberMap filled(shape, kNumberValues);
  host::Obj map = filled.map;
  const std::vector<Word>& keys = lookupOrder(shape, kAscending);
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : keys) sum += r.value(map, k);
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, keys.size());
}

template <bool kAscending>
void lookupJudyL(benchmark::State& state, Keys shape) {
  FilledJudyL filled(shape);
  Pvoid_t array = filled.array;
  const std::vector<Word>& keys = lookupOrder(shape, kAscending);
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : keys) sum += *reinterpret_cast<Word*>(JudyLGet(array, k, PJE0));
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, keys.size());
}

template <bool kAscending>
void lookupStdMap(benchmark::State& state, Keys shape) {
  const std::map<Word, Word> map = filledStdMap(shape);
  const std::vector<Word>& keys = lookupOrder(shape, kAscending);
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : keys) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, keys.size());
}

// ---- words: walks --------------------------------------------------------------------------

// Words: Key and Value at each step; bits: Key alone (a bit's Value is always 1).
template <Word kValueType>
void walkNumberMap(benchmark::State& state, Keys shape) {
  const Records& r = records();
  FilledNumberMap filled(shape, kValueType);
  host::Obj map = filled.map;
  for (auto _ : state) {
    state.PauseTiming();
    void* reader = r.listAll(map);
    state.ResumeTiming();
    Word sum = 0;
    if constexpr (kValueType == kBitValues)
      while (r.moveNext(reader)) sum += r.key(reader, 0);
    else
      while (r.moveNext(reader)) sum += r.key(reader, 0) ^ r.readerValue(reader, 0);
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    theHost().release(reader);
    state.ResumeTiming();
  }
  perKey(state, kKeys);
}

void walkJudyL(benchmark::State& state, Keys shape) {
  FilledJudyL filled(shape);
  Pvoid_t array = filled.array;
  for (auto _ : state) {
    Word sum = 0;
    Word_t index = 0;
    for (PWord_t value = reinterpret_cast<PWord_t>(JudyLFirst(array, &index, PJE0)); value != nullptr;
         value = reinterpret_cast<PWord_t>(JudyLNext(array, &index, PJE0)))
      sum += Word(index) ^ Word(*value);
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, kKeys);
}

void walkStdMap(benchmark::State& state, Keys shape) {
  const std::map<Word, Word> map = filledStdMap(shape);
  for (auto _ : state) {
    Word sum = 0;
    for (const auto& [k, v] : map) sum += k ^ v;
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, kKeys);
}

// ---- bits ----------------------------------------------------------------------------------

void insertJudy1(benchmark::State& state, Keys shape) {
  const std::vector<Word>& keys = keysOf(shape, false);
  Word bytes = 0;
  for (auto _ : state) {
    Pvoid_t array = nullptr;
    for (Word k : keys) Judy1Set(&array, k, PJE0);
    state.PauseTiming();
    bytes = Word(Judy1MemUsed(array));
    Judy1FreeArray(&array, PJE0);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes;
  perKey(state, keys.size());
}

void insertRoaring(benchmark::State& state, Keys shape) {
  const std::vector<Word>& keys = keysOf(shape, false);
  Word bytes = 0;
  for (auto _ : state) {
    roaring_bitmap_t* bitmap = roaring_bitmap_create();
    for (Word k : keys) roaring_bitmap_add(bitmap, k);
    state.PauseTiming();
    bytes = Word(roaring_bitmap_size_in_bytes(bitmap));
    roaring_bitmap_free(bitmap);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes;
  perKey(state, keys.size());
}

void walkJudy1(benchmark::State& state, Keys shape) {
  Pvoid_t array = nullptr;
  for (Word k : keysOf(shape, false)) Judy1Set(&array, k, PJE0);
  for (auto _ : state) {
    Word sum = 0;
    Word_t index = 0;
    for (int found = Judy1First(array, &index, PJE0); found; found = Judy1Next(array, &index, PJE0))
      sum += Word(index);
    benchmark::DoNotOptimize(sum);
  }
  Judy1FreeArray(&array, PJE0);
  perKey(state, kKeys);
}

void walkRoaring(benchmark::State& state, Keys shape) {
  roaring_bitmap_t* bitmap = roaring_bitmap_create();
  for (Word k : keysOf(shape, false)) roaring_bitmap_add(bitmap, k);
  for (auto _ : state) {
    Word sum = 0;
    roaring_uint32_iterator_t it;
    roaring_init_iterator(bitmap, &it);
    for (; it.has_value; roaring_advance_uint32_iterator(&it)) sum += it.current_value;
    benchmark::DoNotOptimize(sum);
  }
  roaring_bitmap_free(bitmap);
  perKey(state, kKeys);
}

// ---- the call floor ------------------------------------------------------------------------

void callFloor(benchmark::State& state) {
  const Records& r = records();
  FilledNumberMap filled(Keys::Sequential, kNumberValues);
  void* reader = r.listAll(filled.map);
  r.moveNext(reader);
  constexpr size_t kCalls = 1000;
  for (auto _ : state) {
    Word sum = 0;
    for (size_t i = 0; i < kCalls; ++i) sum += r.key(reader, 0);
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, kCalls);
  theHost().release(reader);
}

// ---- registration --------------------------------------------------------------------------

// Every benchmark but the floor, by workload/peer, run for each key shape of its table.
using Workload = void (*)(benchmark::State&, Keys);
struct Benchmark {
  const char* name;
  Workload run;
};

// words/SHAPE/..., for every shape.
const Benchmark kWords[] = {
    {"insert/NumberMap", insertNumberMap<kNumberValues>},
    {"insert/JudyL", insertJudyL},
    {"insert/std::map", insertStdMap},
    {"lookup/NumberMap", lookupNumberMap<true>},
    {"lookup/JudyL", lookupJudyL<true>},
    {"lookup/std::map", lookupStdMap<true>},
    {"walk/NumberMap", walkNumberMap<kNumberValues>},
    {"walk/JudyL", walkJudyL},
    {"walk/std::map", walkStdMap},
};
// words/SHAPE/lookupRandom/..., for every shape.
const Benchmark kRandomLookups[] = {
    {"lookupRandom/NumberMap", lookupNumberMap<false>},
    {"lookupRandom/JudyL", lookupJudyL<false>},
    {"lookupRandom/std::map", lookupStdMap<false>},
};
// bits/SHAPE/..., for sequential and clustered keys.
const Benchmark kBits[] = {
    {"insert/NumberMap", insertNumberMap<kBitValues>},
    {"insert/Judy1", insertJudy1},
    {"insert/CRoaring", insertRoaring},
    {"walk/NumberMap", walkNumberMap<kBitValues>},
    {"walk/Judy1", walkJudy1},
    {"walk/CRoaring", walkRoaring},
};

template <size_t n>
void registerEach(const char* family, std::initializer_list<Keys> shapes, const Benchmark (&table)[n]) {
  for (Keys shape : shapes)
    for (const Benchmark& b : table) {
      const std::string name = std::string(family) + "/" + nameOf(shape) + "/" + b.name;
      Workload run = b.run;
      benchmark::RegisterBenchmark(name.c_str(), [run, shape](benchmark::State& s) { run(s, shape); })
          ->Unit(benchmark::kMillisecond);
    }
}

void registerAll() {
  const auto all = {Keys::Sequential, Keys::Clustered, Keys::Random};
  registerEach("words", all, kWords);
  registerEach("words", all, kRandomLookups);
  registerEach("bits", {Keys::Sequential, Keys::Clustered}, kBits);
  benchmark::RegisterBenchmark("floor/Key getter/NumberMap", callFloor)->Unit(benchmark::kNanosecond);
}

// Takes --keys N (or --keys=N) off the command line into kKeys: from 1 to 10^8 (past that
// the key lists alone would not fit a 32-bit address space). False for a bad count.
bool takeKeyCount(std::vector<char*>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg != "--keys" && arg.rfind("--keys=", 0) != 0) continue;
    bool separate = arg == "--keys";
    if (separate && i + 1 == args.size()) return false;
    std::string count = separate ? args[i + 1] : arg.substr(7);
    char* end = nullptr;
    unsigned long long n = std::strtoull(count.c_str(), &end, 10);
    if (count.empty() || *end != 0 || n < 1 || n > kMostKeys) return false;
    kKeys = size_t(n);
    args.erase(args.begin() + long(i), args.begin() + long(i) + (separate ? 2 : 1));
    --i;
  }
  return true;
}

}  // namespace

// Runs every benchmark interleaved at random, unless the command line says otherwise.
int main(int argc, char** argv) {
  const bench::Display display = bench::displayOf(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  if (!takeKeyCount(args)) {
    std::fprintf(stderr, "%s: --keys takes a count from 1 to %zu\n", argv[0], kMostKeys);
    return 1;
  }
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool asked = false;
  for (size_t i = 1; i < args.size(); ++i) asked |= std::strncmp(args[i], "--benchmark_enable_random_interleaving", 38) == 0;
  if (!asked) args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll();
  bench::runBenchmarks(display);
  benchmark::Shutdown();
  return 0;
}
