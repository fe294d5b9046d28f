// Speed and memory of the plugin's containers against the libraries a host program might
// otherwise reach for: NumberMap against a Judy array and std::map for UInt32 keys and
// values, and SetOfObjects against a CRoaring bitmap and std::set for membership of object
// addresses. Plugin functions are called straight through the addresses in their method
// records, as the host calls them, so the figures carry no substitute-host dispatch.
//
// Memory is reported as counters: NumberMap's own RAMUsed() beside Judy's JudyLMemUsed()
// and CRoaring's serialized size.
#include <benchmark/benchmark.h>

#include <Judy.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/console_reporter.h"
#include "host/host.h"

namespace {

using Word = uint32_t;

// Built on first use and never deleted, so no destructor runs at exit, and function addresses and
// objects taken from the host stay usable for the whole run.
host::Host& theHost() {
  static host::Host* h = [] {
    auto* made = new host::Host();
    made->start();
    return made;
  }();
  return *h;
}

// The function of the first method of className whose declaration starts with prefix.
template <class F> F* method(const char* className, const std::string& prefix) {
  // The rfind at position 0 is a case-sensitive starts-with test. F is not checked against the
  // record, so the caller must name the exact signature.
  for (const host::MethodInfo& m : theHost().findClass(className)->methods)
    if (m.declaration.rfind(prefix, 0) == 0) return reinterpret_cast<F*>(static_cast<uintptr_t>(m.function));
  return nullptr;
}
// Same search as method(), but it prefers the record's setFunction and falls back to function when
// that is 0, for assignments declared as methods of their own.
template <class F> F* assigner(const char* className, const std::string& prefix) {
  for (const host::MethodInfo& m : theHost().findClass(className)->methods)
    if (m.declaration.rfind(prefix, 0) == 0)
      return reinterpret_cast<F*>(static_cast<uintptr_t>(m.setFunction != 0 ? m.setFunction : m.function));
  return nullptr;
}

// The fixed seed repeats the same keys in every run. Duplicates are kept: 100000 draws from 2^32
// give about one equal pair on average, so a container may hold slightly fewer than n entries.
std::vector<Word> randomKeys(size_t n, Word seed) {
  std::mt19937 random(seed);
  std::vector<Word> keys(n);
  for (Word& k : keys) k = random();
  return keys;
}

std::vector<Word> denseKeys(size_t n) {
  std::vector<Word> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = static_cast<Word>(i);
  return keys;
}

// The library calls a benchmark function several times while it settles the iteration count; the
// cache makes each key set once and gives every container the same keys. References stay valid
// because std::map does not move its elements when others are added.
const std::vector<Word>& keysFor(const benchmark::State& state) {
  static std::map<std::pair<int64_t, int64_t>, std::vector<Word>> cache;
  auto id = std::make_pair(state.range(0), state.range(1));
  auto found = cache.find(id);
  if (found == cache.end()) {
    size_t n = static_cast<size_t>(state.range(0));
    found = cache.emplace(id, state.range(1) ? randomKeys(n, 20261223) : denseKeys(n)).first;
  }
  return found->second;
}

// ---- UInt32 keys to UInt32 values ----------------------------------------------------------

void NumberMapStoreAndRead(benchmark::State& state) {
  host::Host& h = theHost();
  auto set = assigner<void(void*, Word, Word)>("NumberMap", "Value(Key as UInt32, assigns");
  // The getter's prefix spells Uint32 where the setter's has UInt32; the match is case-sensitive,
  // so the two spellings must stay as they are.
  auto get = method<Word(void*, Word)>("NumberMap", "Value(Key as Uint32)");
  auto ramUsed = method<Word(void*)>("NumberMap", "RAMUsed");
  const std::vector<Word>& keys = keysFor(state);
  Word ram = 0;
  for (auto _ : state) {
    // Creation, construction and release are inside the timed loop, so their cost is spread over
    // the keys: a larger share at 1000 keys than at 100000.
    host::Obj map = h.create("NumberMap");
    h.call(map, "Constructor", {host::boolean(false), host::u32(0), host::i32(3), host::boolean(false)});
    // The value depends on the key alone (0 gives 1, 6 gives 7), so storing a duplicate key again
    // changes nothing.
    for (Word k : keys) set(map, k, k | 1);
    Word sum = 0;
    for (Word k : keys) sum += get(map, k);
    benchmark::DoNotOptimize(sum);
    // Must be read before the release below; the last iteration's figure becomes the counter.
    ram = ramUsed(map);
    h.release(map);
  }
  state.counters["bytes"] = ram;
  // An item is one key, stored and read back: 10 iterations over 1000 keys count as 10000 items,
  // though 20000 calls were made.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void JudyStoreAndRead(benchmark::State& state) {
  const std::vector<Word>& keys = keysFor(state);
  Word ram = 0;
  for (auto _ : state) {
    Pvoid_t array = nullptr;
    // JudyLIns returns the address of the key's value cell, which is good only until the array is
    // next modified, so it is written at once.
    for (Word k : keys) *reinterpret_cast<Word*>(JudyLIns(&array, k, PJE0)) = k | 1;
    Word sum = 0;
    // JudyLGet gives null for an absent key; every key was inserted above, so the result can be
    // dereferenced directly.
    for (Word k : keys) sum += *reinterpret_cast<Word*>(JudyLGet(array, k, PJE0));
    benchmark::DoNotOptimize(sum);
    // Measured before JudyLFreeArray, which empties the array and sets the pointer to null.
    ram = static_cast<Word>(JudyLMemUsed(array));
    JudyLFreeArray(&array, PJE0);
  }
  state.counters["bytes"] = ram;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void StdMapStoreAndRead(benchmark::State& state) {
  const std::vector<Word>& keys = keysFor(state);
  for (auto _ : state) {
    // Declared inside the loop, so freeing the nodes is timed, as the release and free calls are
    // for the other two.
    std::map<Word, Word> map;
    for (Word k : keys) map[k] = k | 1;
    Word sum = 0;
    for (Word k : keys) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// ---- membership of object addresses -----------------------------------------------------

const std::vector<host::Obj>& members(size_t n) {
  static std::map<size_t, std::vector<host::Obj>> cache;
  auto found = cache.find(n);
  if (found == cache.end()) {
    std::vector<host::Obj> objects(n);
    // Holding every object keeps its address from being reused, so the n addresses are distinct.
    for (host::Obj& o : objects) o = theHost().newObject();  // kept for the whole run
    // Shuffled so that the sets do not receive the addresses in allocation order; the fixed seed
    // repeats the same permutation for a given n.
    std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
    found = cache.emplace(n, std::move(objects)).first;
  }
  return found->second;
}

void SetOfObjectsAddAndTest(benchmark::State& state) {
  host::Host& h = theHost();
  // Both lookups use the same prefix and so find the same record; they yield different functions
  // only when that record has a nonzero setFunction.
  auto hasKeySet = assigner<void(void*, void*, Word)>("SetOfObjects", "HasKey");
  auto hasKey = method<Word(void*, void*)>("SetOfObjects", "HasKey");
  const std::vector<host::Obj>& objects = members(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    host::Obj set = h.create("SetOfObjects");
    for (host::Obj o : objects) hasKeySet(set, o, 1);
    Word found = 0;
    for (host::Obj o : objects) found += hasKey(set, o);
    benchmark::DoNotOptimize(found);
    h.release(set);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}

void RoaringAddAndTest(benchmark::State& state) {
  const std::vector<host::Obj>& objects = members(static_cast<size_t>(state.range(0)));
  Word bytes = 0;
  for (auto _ : state) {
    roaring_bitmap_t* bitmap = roaring_bitmap_create();
    // A roaring bitmap holds 32-bit values, so the address is narrowed; two addresses equal in
    // their low 32 bits would count as one member. The test below must narrow in the same way.
    for (host::Obj o : objects) roaring_bitmap_add(bitmap, static_cast<Word>(reinterpret_cast<uintptr_t>(o)));
    Word found = 0;
    for (host::Obj o : objects) found += roaring_bitmap_contains(bitmap, static_cast<Word>(reinterpret_cast<uintptr_t>(o)));
    benchmark::DoNotOptimize(found);
    bytes = static_cast<Word>(roaring_bitmap_size_in_bytes(bitmap));
    roaring_bitmap_free(bitmap);
  }
  state.counters["bytes"] = bytes;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}

void StdSetAddAndTest(benchmark::State& state) {
  const std::vector<host::Obj>& objects = members(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::set<host::Obj> set;
    for (host::Obj o : objects) set.insert(o);
    Word found = 0;
    // count is 0 or 1 in a std::set, so found ends equal to the number of objects.
    for (host::Obj o : objects) found += static_cast<Word>(set.count(o));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}

// Keys: {count, 0 dense / 1 random}.
void keyShapes(benchmark::internal::Benchmark* b) {
  // Gives four rows per container: 1000 dense, 1000 random, 100000 dense, 100000 random. keysFor
  // reads the pair back as range(0) and range(1), so the order of the two matters.
  for (int64_t n : {1000, 100000})
    for (int64_t random : {0, 1}) b->Args({n, random});
}

BENCHMARK(NumberMapStoreAndRead)->Apply(keyShapes);
BENCHMARK(JudyStoreAndRead)->Apply(keyShapes);
BENCHMARK(StdMapStoreAndRead)->Apply(keyShapes);
// The single argument is the object count passed to members(); the three set benchmarks need the
// same sizes to share the same objects.
BENCHMARK(SetOfObjectsAddAndTest)->Arg(1000)->Arg(20000);
BENCHMARK(RoaringAddAndTest)->Arg(1000)->Arg(20000);
BENCHMARK(StdSetAddAndTest)->Arg(1000)->Arg(20000);

}  // namespace

int main(int argc, char** argv) {
  // Taken first because flagValue falls back to its default for a flag that is gone: after
  // Initialize, a json run would be taken for a console one.
  const bench::Display display = bench::displayOf(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::runBenchmarks(display);
  benchmark::Shutdown();
  return 0;
}
