// NumberMap builds side by side: several builds of the plugin loaded into one process, each
// in a substitute host of its own, and every workload run on each of them and on its peer
// (JudyL for words, Judy1 and CRoaring for bits), all repetitions interleaved at random. So
// an older build and this one meet the same drift of a shared machine, turn by turn, and
// their ratios to the same peer runs can be set side by side. bench/number_map_ab.py builds
// the older commits, runs this binary and prints the table of docs/performance.md.
//
//   number_map_ab_bench --plugin=LABEL=PATH ... [Google Benchmark options]
//
// With no --plugin, the plugin of this build alone, labelled "this". Benchmark names are
// workload/keys/size/peer, the peer being JudyL, Judy1, CRoaring or a plugin's label:
//   hits        every key read back in a random order (a shuffle of the keys)
//   misses      as many absent keys (uniform 32-bit words the map does not hold), in a
//               random order
//   insert      a new container takes every key in insertion order (value key | 1)
//   ascending   every key read back in ascending order
//   walk        one ascending pass; NumberMap: MoveNext + Key + Value, each a call
//   bitinsert   a bit container takes every key (bit value 1)
//   bitwalk     one ascending pass over the bits; NumberMap: MoveNext + Key
//   floor       (keys and size "-") the reader's Key getter, the reader standing still
// Keys as in number_map_bench: sequential 0, 1, 2, ...; clustered runs of 64 from random
// starts, the runs in random order; random uniform 32-bit words, distinct.
//
// Each NumberMap is built from fresh pool blocks of its own plugin copy (see
// number_map_bench.cpp), outside the timed part, anew for each run of a benchmark; CPU
// time per key is reported (items per second).
#include <benchmark/benchmark.h>

#include <Judy.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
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
constexpr Word kBitValues = 1;
constexpr Word kNumberValues = 3;

// ---- the plugins: one host each, the NumberMap records' functions ---------------------------

struct Plugin {
  std::string label;
  std::unique_ptr<host::TestHost> host;
  Word (*constructor)(void*, Word, Word, Word, Word) = nullptr;
  void (*setValue)(void*, Word, Word) = nullptr;
  Word (*value)(void*, Word) = nullptr;
  void* (*listAll)(void*) = nullptr;
  Word (*moveNext)(void*) = nullptr;
  Word (*key)(void*, Word) = nullptr;
  Word (*readerValue)(void*, Word) = nullptr;
  void (*freeRAM)() = nullptr;
};

template <class F> void functionAt(F*& into, uint32_t address) {
  into = reinterpret_cast<F*>(static_cast<uintptr_t>(address));
}

std::unique_ptr<Plugin> loadPlugin(const std::string& label, const std::string& path) {
  auto p = std::make_unique<Plugin>();
  p->label = label;
  p->host = std::make_unique<host::TestHost>(path);
  p->host->start();
  for (const host::MethodInfo& m : p->host->findClass("NumberMap")->methods) {
    const std::string& d = m.declaration;
    if (d.rfind("Constructor", 0) == 0) functionAt(p->constructor, m.function);
    if (d == "Value(Key as UInt32, assigns Value as UInt32)") functionAt(p->setValue, m.setFunction ? m.setFunction : m.function);
    if (d == "Value(Key as Uint32) as UInt32") functionAt(p->value, m.function);
    if (d.rfind("ListAll", 0) == 0) functionAt(p->listAll, m.function);
  }
  const host::ClassInfo* reader = p->host->findClass("NumberMapReader");
  for (const host::MethodInfo& m : reader->methods)
    if (m.name == "MoveNext") functionAt(p->moveNext, m.function);
  for (const host::PropertyInfo& property : reader->properties) {
    if (property.name == "Key") functionAt(p->key, property.getter);
    if (property.name == "Value") functionAt(p->readerValue, property.getter);
  }
  p->freeRAM = p->host->symbolAs<void()>("DovelMapFreeRAM");
  return p;
}

// A NumberMap of the plugin holding keys (value key | 1, or bit 1), built from fresh pool
// blocks; released when it goes.
struct FilledNumberMap {
  const Plugin& plugin;
  host::Obj map;
  FilledNumberMap(const Plugin& p, const std::vector<Word>& keys, Word valueType) : plugin(p) {
    plugin.freeRAM();
    map = plugin.host->create("NumberMap");
    plugin.constructor(map, 0, 0, valueType, 0);
    for (Word k : keys) plugin.setValue(map, k, valueType == kBitValues ? 1 : k | 1);
  }
  ~FilledNumberMap() { plugin.host->release(map); }
};

// ---- keys ----------------------------------------------------------------------------------

// The key sets of one shape and size, in each order a workload reads them.
struct KeySet {
  std::vector<Word> inserted;   // insertion order
  std::vector<Word> ascending;
  std::vector<Word> shuffled;   // the random order of the hits
  std::vector<Word> absent;     // as many words not in the set, in random order
};

KeySet makeKeySet(Keys shape, size_t count) {
  KeySet set;
  std::mt19937 random(20261225 + unsigned(count));
  switch (shape) {
    case Keys::Sequential:
      for (size_t i = 0; i < count; ++i) set.inserted.push_back(Word(i));
      break;
    case Keys::Clustered:
      for (Word start : distinctWords(count / kRun, ~Word(kRun - 1), random))
        for (Word i = 0; i < kRun; ++i) set.inserted.push_back(start + i);
      break;
    case Keys::Random:
      set.inserted = distinctWords(count, ~Word(0), random);
      break;
  }
  set.ascending = set.inserted;
  std::sort(set.ascending.begin(), set.ascending.end());
  set.shuffled = set.inserted;
  std::shuffle(set.shuffled.begin(), set.shuffled.end(), random);
  while (set.absent.size() < count) {
    const Word k = Word(random());
    if (!std::binary_search(set.ascending.begin(), set.ascending.end(), k)) set.absent.push_back(k);
  }
  return set;
}

const KeySet& keySet(Keys shape, size_t count) {
  static std::map<std::pair<Keys, size_t>, KeySet> made;
  auto found = made.find({shape, count});
  if (found == made.end()) found = made.emplace(std::make_pair(shape, count), makeKeySet(shape, count)).first;
  return found->second;
}

// Which of a key set's orders a lookup workload reads.
enum class Reads { Shuffled, Absent, Ascending };

const std::vector<Word>& readsOf(const KeySet& set, Reads reads) {
  switch (reads) {
    case Reads::Shuffled: return set.shuffled;
    case Reads::Absent: return set.absent;
    default: return set.ascending;
  }
}

void perKey(benchmark::State& state, size_t keys) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys));
}

// ---- words ---------------------------------------------------------------------------------

void lookupNumberMap(benchmark::State& state, const Plugin& p, Keys shape, size_t count, Reads reads) {
  const KeySet& set = keySet(shape, count);
  FilledNumberMap filled(p, set.inserted, kNumberValues);
  const std::vector<Word>& keys = readsOf(set, reads);
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : keys) sum += p.value(filled.map, k);
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, keys.size());
}

void lookupJudyL(benchmark::State& state, Keys shape, size_t count, Reads reads) {
  const KeySet& set = keySet(shape, count);
  Pvoid_t array = nullptr;
  for (Word k : set.inserted) *reinterpret_cast<Word*>(JudyLIns(&array, k, PJE0)) = k | 1;
  const std::vector<Word>& keys = readsOf(set, reads);
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : keys) {
      const Word* cell = reinterpret_cast<const Word*>(JudyLGet(array, k, PJE0));
      sum += cell != nullptr ? *cell : 0;  // as NumberMap's Value, which reads 0 for a miss
    }
    benchmark::DoNotOptimize(sum);
  }
  JudyLFreeArray(&array, PJE0);
  perKey(state, keys.size());
}

void insertNumberMap(benchmark::State& state, const Plugin& p, Keys shape, size_t count, Word valueType) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  for (auto _ : state) {
    state.PauseTiming();
    p.freeRAM();
    host::Obj map = p.host->create("NumberMap");
    p.constructor(map, 0, 0, valueType, 0);
    state.ResumeTiming();
    for (Word k : keys) p.setValue(map, k, valueType == kBitValues ? 1 : k | 1);
    state.PauseTiming();
    p.host->release(map);
    state.ResumeTiming();
  }
  perKey(state, keys.size());
}

// A peer's insert: a new container, make(), takes every key through add(container, key);
// drop(container) frees it outside the timed part.
template <class Make, class Add, class Drop>
void insertPeer(benchmark::State& state, Keys shape, size_t count, Make make, Add add, Drop drop) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  for (auto _ : state) {
    auto container = make();
    for (Word k : keys) add(container, k);
    state.PauseTiming();
    drop(container);
    state.ResumeTiming();
  }
  perKey(state, keys.size());
}

void insertJudyL(benchmark::State& state, Keys shape, size_t count) {
  insertPeer(
      state, shape, count, [] { return Pvoid_t(nullptr); },
      [](Pvoid_t& a, Word k) { *reinterpret_cast<Word*>(JudyLIns(&a, k, PJE0)) = k | 1; },
      [](Pvoid_t& a) { JudyLFreeArray(&a, PJE0); });
}

// words: MoveNext + Key + Value; bits: MoveNext + Key.
void walkNumberMap(benchmark::State& state, const Plugin& p, Keys shape, size_t count, Word valueType) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  FilledNumberMap filled(p, keys, valueType);
  for (auto _ : state) {
    state.PauseTiming();
    void* reader = p.listAll(filled.map);
    state.ResumeTiming();
    Word sum = 0;
    if (valueType == kBitValues) {
      while (p.moveNext(reader)) sum += p.key(reader, 0);
    } else {
      while (p.moveNext(reader)) sum += p.key(reader, 0) ^ p.readerValue(reader, 0);
    }
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    p.host->release(reader);
    state.ResumeTiming();
  }
  perKey(state, keys.size());
}

void walkJudyL(benchmark::State& state, Keys shape, size_t count) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  Pvoid_t array = nullptr;
  for (Word k : keys) *reinterpret_cast<Word*>(JudyLIns(&array, k, PJE0)) = k | 1;
  for (auto _ : state) {
    Word sum = 0;
    Word_t index = 0;
    for (PWord_t value = reinterpret_cast<PWord_t>(JudyLFirst(array, &index, PJE0)); value != nullptr;
         value = reinterpret_cast<PWord_t>(JudyLNext(array, &index, PJE0)))
      sum += Word(index) ^ Word(*value);
    benchmark::DoNotOptimize(sum);
  }
  JudyLFreeArray(&array, PJE0);
  perKey(state, keys.size());
}

// ---- bits ----------------------------------------------------------------------------------

void insertJudy1(benchmark::State& state, Keys shape, size_t count) {
  insertPeer(
      state, shape, count, [] { return Pvoid_t(nullptr); }, [](Pvoid_t& a, Word k) { Judy1Set(&a, k, PJE0); },
      [](Pvoid_t& a) { Judy1FreeArray(&a, PJE0); });
}

void insertRoaring(benchmark::State& state, Keys shape, size_t count) {
  insertPeer(
      state, shape, count, [] { return roaring_bitmap_create(); },
      [](roaring_bitmap_t*& b, Word k) { roaring_bitmap_add(b, k); }, [](roaring_bitmap_t*& b) { roaring_bitmap_free(b); });
}

void walkJudy1(benchmark::State& state, Keys shape, size_t count) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  Pvoid_t array = nullptr;
  for (Word k : keys) Judy1Set(&array, k, PJE0);
  for (auto _ : state) {
    Word sum = 0;
    Word_t index = 0;
    for (int found = Judy1First(array, &index, PJE0); found; found = Judy1Next(array, &index, PJE0))
      sum += Word(index);
    benchmark::DoNotOptimize(sum);
  }
  Judy1FreeArray(&array, PJE0);
  perKey(state, keys.size());
}

void walkRoaring(benchmark::State& state, Keys shape, size_t count) {
  const std::vector<Word>& keys = keySet(shape, count).inserted;
  roaring_bitmap_t* bitmap = roaring_bitmap_create();
  for (Word k : keys) roaring_bitmap_add(bitmap, k);
  for (auto _ : state) {
    Word sum = 0;
    roaring_uint32_iterator_t it;
    roaring_init_iterator(bitmap, &it);
    for (; it.has_value; roaring_advance_uint32_iterator(&it)) sum += it.current_value;
    benchmark::DoNotOptimize(sum);
  }
  roaring_bitmap_free(bitmap);
  perKey(state, keys.size());
}

// ---- the call floor ------------------------------------------------------------------------

void callFloor(benchmark::State& state, const Plugin& p) {
  FilledNumberMap filled(p, keySet(Keys::Sequential, 100000).inserted, kNumberValues);
  void* reader = p.listAll(filled.map);
  p.moveNext(reader);
  constexpr size_t kCalls = 1000;
  for (auto _ : state) {
    Word sum = 0;
    for (size_t i = 0; i < kCalls; ++i) sum += p.key(reader, 0);
    benchmark::DoNotOptimize(sum);
  }
  perKey(state, kCalls);
  p.host->release(reader);
}

// ---- registration --------------------------------------------------------------------------

constexpr size_t kSmall = 100000;
constexpr size_t kLarge = 1000000;
constexpr Keys kShapes[] = {Keys::Sequential, Keys::Clustered, Keys::Random};
constexpr Keys kOrdered[] = {Keys::Sequential, Keys::Clustered};

std::string nameOf(const char* workload, Keys shape, size_t count, const std::string& peer) {
  return std::string(workload) + "/" + nameOf(shape) + "/" + std::to_string(count) + "/" + peer;
}

template <class F> void add(const std::string& name, F function) {
  benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
}

void registerAll(const std::vector<std::unique_ptr<Plugin>>& plugins) {
  struct Lookup {
    const char* name;
    Reads reads;
  };
  for (size_t count : {kSmall, kLarge}) {
    for (Keys shape : kShapes) {
      for (Lookup l : {Lookup{"hits", Reads::Shuffled}, Lookup{"misses", Reads::Absent}}) {
        for (const auto& p : plugins)
          add(nameOf(l.name, shape, count, p->label),
              [&plugin = *p, shape, count, l](benchmark::State& s) { lookupNumberMap(s, plugin, shape, count, l.reads); });
        add(nameOf(l.name, shape, count, "JudyL"),
            [shape, count, l](benchmark::State& s) { lookupJudyL(s, shape, count, l.reads); });
      }
    }
  }
  for (Keys shape : kOrdered) {
    const size_t count = kLarge;
    for (const auto& p : plugins) {
      const Plugin& plugin = *p;
      add(nameOf("insert", shape, count, p->label),
          [&plugin, shape](benchmark::State& s) { insertNumberMap(s, plugin, shape, kLarge, kNumberValues); });
      add(nameOf("ascending", shape, count, p->label),
          [&plugin, shape](benchmark::State& s) { lookupNumberMap(s, plugin, shape, kLarge, Reads::Ascending); });
      add(nameOf("walk", shape, count, p->label),
          [&plugin, shape](benchmark::State& s) { walkNumberMap(s, plugin, shape, kLarge, kNumberValues); });
      add(nameOf("bitinsert", shape, count, p->label),
          [&plugin, shape](benchmark::State& s) { insertNumberMap(s, plugin, shape, kLarge, kBitValues); });
      add(nameOf("bitwalk", shape, count, p->label),
          [&plugin, shape](benchmark::State& s) { walkNumberMap(s, plugin, shape, kLarge, kBitValues); });
    }
    add(nameOf("insert", shape, count, "JudyL"), [shape](benchmark::State& s) { insertJudyL(s, shape, kLarge); });
    add(nameOf("ascending", shape, count, "JudyL"),
        [shape](benchmark::State& s) { lookupJudyL(s, shape, kLarge, Reads::Ascending); });
    add(nameOf("walk", shape, count, "JudyL"), [shape](benchmark::State& s) { walkJudyL(s, shape, kLarge); });
    add(nameOf("bitinsert", shape, count, "Judy1"), [shape](benchmark::State& s) { insertJudy1(s, shape, kLarge); });
    add(nameOf("bitinsert", shape, count, "CRoaring"), [shape](benchmark::State& s) { insertRoaring(s, shape, kLarge); });
    add(nameOf("bitwalk", shape, count, "Judy1"), [shape](benchmark::State& s) { walkJudy1(s, shape, kLarge); });
    add(nameOf("bitwalk", shape, count, "CRoaring"), [shape](benchmark::State& s) { walkRoaring(s, shape, kLarge); });
  }
  // Random keys read in ascending order: consecutive keys share about 20 top bits at a
  // million keys, on the edge of what the remembered path serves.
  for (const auto& p : plugins)
    add(nameOf("ascending", Keys::Random, kLarge, p->label), [&plugin = *p](benchmark::State& s) {
      lookupNumberMap(s, plugin, Keys::Random, kLarge, Reads::Ascending);
    });
  add(nameOf("ascending", Keys::Random, kLarge, "JudyL"),
      [](benchmark::State& s) { lookupJudyL(s, Keys::Random, kLarge, Reads::Ascending); });
  for (const auto& p : plugins)
    benchmark::RegisterBenchmark(("floor/-/-/" + p->label).c_str(), [&plugin = *p](benchmark::State& s) {
      callFloor(s, plugin);
    })->Unit(benchmark::kNanosecond);
}

}  // namespace

// Runs every benchmark interleaved at random, unless the command line says otherwise.
int main(int argc, char** argv) {
  const bench::Display display = bench::displayOf(argc, argv);
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<char*> args;
  bool interleaving = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
      const std::string given = argv[i] + 9;
      const size_t equals = given.find('=');
      if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "--plugin=LABEL=PATH expected, got %s\n", argv[i]);
        return 2;
      }
      plugins.push_back(loadPlugin(given.substr(0, equals), given.substr(equals + 1)));
      continue;
    }
    interleaving |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    args.push_back(argv[i]);
  }
  if (plugins.empty()) plugins.push_back(loadPlugin("this", host::Host::defaultPluginPath()));
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving) args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll(plugins);
  bench::runBenchmarks(display);
  benchmark::Shutdown();
  return 0;
}
