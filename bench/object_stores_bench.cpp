// The object stores (ObjectMap, SparseArray, ObjectNumbers, SetOfObjects) against the raw
// container doing the same work: a std::map<uint32_t, uint32_t> or std::set<uint32_t>
// with the standard allocator, making the same reference-count changes in place on the
// same host objects. Plugin functions are called straight through the addresses in their
// class records, as the host calls them.
//
// Workloads, over 1,000,000 pairs (members; `--keys N` for another count, as
// bench/growth_plots.py runs it at every power of ten):
//   Store    fill an empty container in ascending key order; also the heap it grew by,
//            per pair
//   Lookup   read every key, in a shuffled order; an object result's reference is handed
//            back at once
//   Dispose  release everything and free the store
//   Walk     a reader over the unchanging container: MoveNext() and the getters (Key, and
//            Value for the maps), each object's reference handed back; the raw loop
//            steps an iterator and makes the same reference changes
//   Small    one pair stored into each of 100,000 new containers: the heap the plugin
//            takes per container, and what it still holds once every one is disposed
//            (run with --plugin=PATH against an older build for its figures)
//   Call     a bare call through a function pointer to a function of the bench that
//            returns a word
//   CallFloor  a call through a record to a plugin getter that does almost nothing: what a
//            walk pays per getter and a raw loop does not
//
// After the rows it prints the tables of docs/performance.md in their layout: the ratios
// lib / raw, walks net of their getter calls at the call floor and, stricter, net of every
// call (MoveNext() included) at a bare call; the heap per pair; the one-pair containers.
//
// Run: build/bench/object_stores_bench            (--plugin=PATH loads another build)
// Each row runs five times, interleaved at random with the others; the table takes the
// medians.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/console_reporter.h"
#include "host/host.h"

namespace {

using Word = uint32_t;
using host::Obj;

// Set once by --keys before anything is registered, and constant from then on.
size_t kPairs = 1'000'000;
constexpr size_t kMostPairs = 100'000'000;
constexpr size_t kSmallContainers = 100'000;
constexpr int kCountOffset = 12;  // where the host keeps an object's reference count

std::string pluginPath = host::Host::defaultPluginPath();

host::Host& theHost() {
  static host::Host* h = [] {
    auto* made = new host::Host(pluginPath);
    made->start();
    return made;
  }();
  return *h;
}

Word wordOf(Obj o) { return static_cast<Word>(reinterpret_cast<uintptr_t>(o)); }
Obj objectAt(Word w) { return reinterpret_cast<Obj>(static_cast<uintptr_t>(w)); }

// The raw side's reference changes, as the library makes them: in place on the count word.
// volatile keeps the compiler from folding a lock and the unlock after it into nothing;
// the library's own come from another object file and cannot be folded either. No count
// here ever reaches its last reference: the bench holds one on every object.
void lockInPlace(Word o) {
  volatile int32_t* count = reinterpret_cast<int32_t*>(objectAt(o + kCountOffset));
  *count = *count + 1;
}
void unlockInPlace(Word o) {
  volatile int32_t* count = reinterpret_cast<int32_t*>(objectAt(o + kCountOffset));
  *count = *count - 1;
}

size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Before each fill, lib or raw: gives malloc's cached small chunks back to its free space,
// so that neither side's nodes come scattered from what an earlier row freed, and both
// start from the heap a fresh program would have.
void settleHeap() { malloc_trim(0); }

// ---- the four classes ------------------------------------------------------------------

struct StoreClass {
  const char* name;
  const char* readerName;
  bool objectKeys;
  bool objectValues;  // for the set: its members are the keys, and there are no values
  bool isSet;
};

constexpr StoreClass kObjectMap{"ObjectMap", "ObjectMapReader", true, true, false};
constexpr StoreClass kSparseArray{"SparseArray", "SparseReader", false, true, false};
constexpr StoreClass kObjectNumbers{"ObjectNumbers", "ObjectNumbersReader", true, false, false};
constexpr StoreClass kSetOfObjects{"SetOfObjects", "ObjectSetReader", true, false, true};

using Setter = void(Obj, Word, Word);
using Getter = Word(Obj, Word);
using Method = Word(Obj);
using PropertyGetter = Word(Obj, Word);

// The record words of one class and its reader.
struct Functions {
  Setter* set = nullptr;          // Value(k) = v, or HasKey(k) = true
  Getter* get = nullptr;          // Value(k), or HasKey(k)
  Method* dispose = nullptr;
  Method* listAll = nullptr;
  Method* moveNext = nullptr;
  PropertyGetter* key = nullptr;
  PropertyGetter* value = nullptr;  // null for the set reader
};

template <class F> F* asFunction(uint32_t word) { return reinterpret_cast<F*>(static_cast<uintptr_t>(word)); }

const host::MethodInfo& methodOf(const char* className, const std::string& prefix) {
  for (const host::MethodInfo& m : theHost().findClass(className)->methods)
    if (m.declaration.rfind(prefix, 0) == 0) return m;
  std::fprintf(stderr, "no method %s in %s\n", prefix.c_str(), className);
  std::abort();
}

uint32_t getterOf(const char* className, const char* property) {
  for (const host::PropertyInfo& p : theHost().findClass(className)->properties)
    if (p.name == property) return p.getter;
  return 0;
}

Functions functionsOf(const StoreClass& c) {
  Functions f;
  const char* accessor = c.isSet ? "HasKey(" : (c.objectKeys ? "Value(Key as Object) as" : "Value(Key as UInt32)");
  const host::MethodInfo& access = methodOf(c.name, accessor);
  f.set = asFunction<Setter>(access.setFunction);
  f.get = asFunction<Getter>(access.function);
  f.dispose = asFunction<Method>(methodOf(c.name, "Dispose").function);
  f.listAll = asFunction<Method>(methodOf(c.name, "ListAll").function);
  f.moveNext = asFunction<Method>(methodOf(c.readerName, "MoveNext").function);
  f.key = asFunction<PropertyGetter>(getterOf(c.readerName, "Key"));
  if (!c.isSet) f.value = asFunction<PropertyGetter>(getterOf(c.readerName, "Value"));
  return f;
}

// ---- the pairs -------------------------------------------------------------------------

// Objects made once for the whole run; the bench holds one reference on each.
const std::vector<Word>& objects(size_t which) {
  static std::vector<Word> made[2];
  if (made[which].empty()) {
    made[which].reserve(kPairs);
    for (size_t i = 0; i < kPairs; ++i) made[which].push_back(wordOf(theHost().newObject()));
  }
  return made[which];
}

// The pairs of a class. They are stored in ascending key order, as a host program that
// makes objects and stores them at once does (objects made one after the other lie at
// ascending addresses), and looked up in a shuffled order. Number keys are distinct and
// random, number values 1 and up.
struct Pairs {
  std::vector<Word> keys;        // in the order stored
  std::vector<Word> values;      // values[i] goes with keys[i]
  std::vector<Word> lookups;     // the keys, shuffled
};

const Pairs& pairsOf(const StoreClass& c) {
  static std::map<const StoreClass*, Pairs> cache;
  auto found = cache.find(&c);
  if (found != cache.end()) return found->second;
  Pairs p;
  std::mt19937 random(20261224);
  if (c.objectKeys) {
    p.keys = objects(0);
  } else {
    std::set<Word> distinct;
    while (distinct.size() < kPairs) distinct.insert(random());
    p.keys.assign(distinct.begin(), distinct.end());
  }
  std::sort(p.keys.begin(), p.keys.end());
  if (c.objectValues) {
    p.values = objects(1);
  } else {
    p.values.resize(kPairs);
    for (size_t i = 0; i < kPairs; ++i) p.values[i] = static_cast<Word>(i + 1);
  }
  p.lookups = p.keys;
  std::shuffle(p.lookups.begin(), p.lookups.end(), random);
  return cache.emplace(&c, std::move(p)).first->second;
}

void perPair(benchmark::State& state, size_t n) {
  state.counters["per_op"] = benchmark::Counter(static_cast<double>(n),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- the library's side ----------------------------------------------------------------

void fill(const StoreClass& c, const Functions& f, Obj container) {
  const Pairs& p = pairsOf(c);
  for (size_t i = 0; i < kPairs; ++i) f.set(container, p.keys[i], c.isSet ? 1 : p.values[i]);
}

void LibStore(benchmark::State& state, const StoreClass* c) {
  Functions f = functionsOf(*c);
  host::Host& h = theHost();
  pairsOf(*c);
  double heapPerPair = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Obj container = h.create(c->name);
    settleHeap();
    size_t before = heapInUse();
    state.ResumeTiming();
    fill(*c, f, container);
    state.PauseTiming();
    heapPerPair = static_cast<double>(heapInUse() - before) / kPairs;
    f.dispose(container);
    h.release(container);
    state.ResumeTiming();
  }
  perPair(state, kPairs);
  state.counters["heap_per_pair"] = heapPerPair;
}

void LibLookup(benchmark::State& state, const StoreClass* c) {
  Functions f = functionsOf(*c);
  host::Host& h = theHost();
  const Pairs& p = pairsOf(*c);
  Obj container = h.create(c->name);
  settleHeap();
  fill(*c, f, container);
  bool objectResult = c->objectValues;
  for (auto _ : state) {
    Word sum = 0;
    for (Word k : p.lookups) {
      Word v = f.get(container, k);
      if (objectResult) unlockInPlace(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  f.dispose(container);
  h.release(container);
  perPair(state, kPairs);
}

void LibDispose(benchmark::State& state, const StoreClass* c) {
  Functions f = functionsOf(*c);
  host::Host& h = theHost();
  pairsOf(*c);
  for (auto _ : state) {
    state.PauseTiming();
    Obj container = h.create(c->name);
    settleHeap();
    fill(*c, f, container);
    state.ResumeTiming();
    f.dispose(container);
    state.PauseTiming();
    h.release(container);
    state.ResumeTiming();
  }
  perPair(state, kPairs);
}

void LibWalk(benchmark::State& state, const StoreClass* c) {
  Functions f = functionsOf(*c);
  host::Host& h = theHost();
  pairsOf(*c);
  Obj container = h.create(c->name);
  settleHeap();
  fill(*c, f, container);
  Obj reader = objectAt(f.listAll(container));
  bool objectKeys = c->objectKeys, objectValues = c->objectValues;
  for (auto _ : state) {
    Word sum = 0;
    while (f.moveNext(reader) != 0) {
      Word k = f.key(reader, 0);
      if (objectKeys) unlockInPlace(k);
      sum += k;
      if (f.value != nullptr) {
        Word v = f.value(reader, 0);
        if (objectValues) unlockInPlace(v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  h.release(reader);
  f.dispose(container);
  h.release(container);
  perPair(state, kPairs);
}

// The host's instances are made once, before anything is measured, and used again by
// every iteration (a disposed container is empty and usable; the substitute host never
// reuses the memory of an object it destroyed): what is measured is the heap the plugin
// takes for one pair in each, and what it still holds once each is disposed.
void LibSmall(benchmark::State& state, const StoreClass* c) {
  Functions f = functionsOf(*c);
  host::Host& h = theHost();
  const Pairs& p = pairsOf(*c);
  double perContainer = 0, leftOver = 0;
  // Never more containers than there are pairs (a small --keys).
  std::vector<Obj> containers(std::min(kSmallContainers, p.keys.size()));
  for (Obj& container : containers) container = h.create(c->name);
  for (auto _ : state) {
    state.PauseTiming();
    settleHeap();
    size_t before = heapInUse();
    state.ResumeTiming();
    for (size_t i = 0; i < containers.size(); ++i) f.set(containers[i], p.keys[i], c->isSet ? 1 : p.values[i]);
    state.PauseTiming();
    size_t filled = heapInUse();
    for (Obj container : containers) f.dispose(container);
    perContainer = static_cast<double>(filled - before) / static_cast<double>(containers.size());
    leftOver = static_cast<double>(static_cast<int64_t>(heapInUse()) - static_cast<int64_t>(before));
    state.ResumeTiming();
  }
  for (Obj container : containers) h.release(container);
  perPair(state, containers.size());
  state.counters["heap_per_container"] = perContainer;
  state.counters["heap_left"] = leftOver;
}

// ---- the raw side ----------------------------------------------------------------------

using RawMap = std::map<Word, Word>;
using RawSet = std::set<Word>;

// Stores the pair, with the references the class's store would take: on the key when keys
// are objects, on the value when values are objects.
void rawStore(const StoreClass& c, RawMap& map, Word k, Word v) {
  auto [at, inserted] = map.try_emplace(k, v);
  if (!inserted) return;
  if (c.objectKeys) lockInPlace(k);
  if (c.objectValues) lockInPlace(v);
}

void rawFill(const StoreClass& c, RawMap& map) {
  const Pairs& p = pairsOf(c);
  for (size_t i = 0; i < kPairs; ++i) rawStore(c, map, p.keys[i], p.values[i]);
}

void rawFill(RawSet& set, const StoreClass& c) {
  for (Word k : pairsOf(c).keys)
    if (set.insert(k).second) lockInPlace(k);
}

void rawDispose(const StoreClass& c, RawMap& map) {
  for (const auto& [k, v] : map) {
    if (c.objectKeys) unlockInPlace(k);
    if (c.objectValues) unlockInPlace(v);
  }
  map.clear();
}

void rawDispose(RawSet& set) {
  for (Word k : set) unlockInPlace(k);
  set.clear();
}

void RawStore(benchmark::State& state, const StoreClass* c) {
  pairsOf(*c);
  double heapPerPair = 0;
  for (auto _ : state) {
    state.PauseTiming();
    settleHeap();
    size_t before = heapInUse();
    state.ResumeTiming();
    if (c->isSet) {
      auto set = std::make_unique<RawSet>();
      rawFill(*set, *c);
      state.PauseTiming();
      heapPerPair = static_cast<double>(heapInUse() - before) / kPairs;
      rawDispose(*set);
    } else {
      auto map = std::make_unique<RawMap>();
      rawFill(*c, *map);
      state.PauseTiming();
      heapPerPair = static_cast<double>(heapInUse() - before) / kPairs;
      rawDispose(*c, *map);
    }
    state.ResumeTiming();
  }
  perPair(state, kPairs);
  state.counters["heap_per_pair"] = heapPerPair;
}

void RawLookup(benchmark::State& state, const StoreClass* c) {
  const Pairs& p = pairsOf(*c);
  RawMap map;
  RawSet set;
  settleHeap();
  if (c->isSet)
    rawFill(set, *c);
  else
    rawFill(*c, map);
  bool objectResult = c->objectValues;
  for (auto _ : state) {
    Word sum = 0;
    if (c->isSet) {
      for (Word k : p.lookups) sum += set.contains(k) ? 1 : 0;
    } else {
      for (Word k : p.lookups) {
        auto found = map.find(k);
        Word v = found != map.end() ? found->second : 0;
        if (objectResult && v != 0) {
          lockInPlace(v);
          unlockInPlace(v);
        }
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  if (c->isSet) rawDispose(set); else rawDispose(*c, map);
  perPair(state, kPairs);
}

void RawDispose(benchmark::State& state, const StoreClass* c) {
  pairsOf(*c);
  for (auto _ : state) {
    state.PauseTiming();
    auto map = std::make_unique<RawMap>();
    auto set = std::make_unique<RawSet>();
    settleHeap();
    if (c->isSet) rawFill(*set, *c); else rawFill(*c, *map);
    state.ResumeTiming();
    if (c->isSet) rawDispose(*set); else rawDispose(*c, *map);
    map.reset();
    set.reset();
  }
  perPair(state, kPairs);
}

void RawWalk(benchmark::State& state, const StoreClass* c) {
  RawMap map;
  RawSet set;
  settleHeap();
  if (c->isSet) rawFill(set, *c); else rawFill(*c, map);
  bool objectKeys = c->objectKeys, objectValues = c->objectValues;
  for (auto _ : state) {
    Word sum = 0;
    if (c->isSet) {
      for (Word k : set) {
        lockInPlace(k);
        unlockInPlace(k);
        sum += k;
      }
    } else {
      for (const auto& [k, v] : map) {
        if (objectKeys) {
          lockInPlace(k);
          unlockInPlace(k);
        }
        if (objectValues) {
          lockInPlace(v);
          unlockInPlace(v);
        }
        sum += k + v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  if (c->isSet) rawDispose(set); else rawDispose(*c, map);
  perPair(state, kPairs);
}

// ---- the cost of a call ----------------------------------------------------------------

// What a call through a record costs by itself: the walk makes one per getter (and one
// per MoveNext()) where the raw loop makes none.
__attribute__((noinline)) Word answerWord(Obj, Word w) {
  asm volatile("");
  return w;
}
PropertyGetter* volatile callTarget = answerWord;

// The call floor: one call through a record to a plugin getter that does almost nothing,
// a SparseReader's UInt32 Key with the reader standing still. What a plugin function costs
// to enter and leave on this target (its position-independent prologue included) beside
// the bare call above.
void CallFloor(benchmark::State& state) {
  Functions f = functionsOf(kSparseArray);
  host::Host& h = theHost();
  Obj array = h.create(kSparseArray.name);
  f.set(array, 7, objects(1)[0]);
  Obj reader = objectAt(f.listAll(array));
  f.moveNext(reader);
  for (auto _ : state) {
    Word sum = 0;
    for (Word i = 0; i < kPairs; ++i) sum += f.key(reader, 0);
    benchmark::DoNotOptimize(sum);
  }
  h.release(reader);
  f.dispose(array);
  h.release(array);
  perPair(state, kPairs);
}

void Call(benchmark::State& state) {
  PropertyGetter* target = callTarget;
  Obj self = objectAt(objects(0)[0]);
  for (auto _ : state) {
    Word sum = 0;
    for (Word i = 0; i < kPairs; ++i) sum += target(self, i);
    benchmark::DoNotOptimize(sum);
  }
  perPair(state, kPairs);
}

// ---- rows and ratios -------------------------------------------------------------------

const StoreClass* const kClasses[] = {&kObjectMap, &kSparseArray, &kObjectNumbers, &kSetOfObjects};

using Workload = void(benchmark::State&, const StoreClass*);
struct WorkloadRow {
  const char* name;
  Workload* lib;
  Workload* raw;  // null: no raw row
};
const WorkloadRow kWorkloads[] = {
    {"Store", LibStore, RawStore},
    {"Lookup", LibLookup, RawLookup},
    {"Dispose", LibDispose, RawDispose},
    {"Walk", LibWalk, RawWalk},
    {"Small", LibSmall, nullptr},
};

// Prints the rows as bench::Console does and keeps each row's time per operation, then the
// tables of docs/performance.md in its layout (so the doc takes them as printed): the run
// line, the ratios lib / raw with walks net of their getter calls at the call floor and,
// stricter, net of every call (MoveNext() included) at a bare call, the heap per pair, and
// the one-pair containers.
class RatioReporter : public bench::Console {
 public:
  // The commit is asked for as the run starts: the tree the binary was built from, as near as
  // the bench can tell.
  RatioReporter(OutputOptions options, std::string command)
      : Console(options), command_(std::move(command)), commit_(commitOfTree_()) {}

  bool ReportContext(const Context& context) override {
    const benchmark::CPUInfo& cpu = context.cpu_info;
    cpus_ = cpu.num_cpus;
    mhz_ = cpu.cycles_per_second / 1e6;
    for (const auto& cache : cpu.caches)
      if (cache.level >= lastLevel_ && cache.type != "Instruction") {
        lastLevel_ = cache.level;
        lastLevelBytes_ = cache.size;
      }
    return Console::ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    Console::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median of each row; otherwise the row itself.
      bool wanted = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
      if (!wanted) continue;
      const std::string& name = run.run_name.function_name;
      auto found = run.counters.find("per_op");
      if (found != run.counters.end()) perOp_[name] = found->second.value * 1e9;
      for (const char* counter : {"heap_per_pair", "heap_per_container", "heap_left"}) {
        auto c = run.counters.find(counter);
        if (c != run.counters.end()) heap_[name + "/" + counter] = c->second.value;
      }
    }
  }

  void Finalize() override {
    Console::Finalize();
    double call = at("Call"), floor = at("CallFloor");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = 0;
    std::printf("\nRun: `%s` (commit %s); %s, %d CPUs at %.0f MHz, L%d %d MiB; load average %.1f %.1f %.1f; "
                "call floor %.2f ns, bare call %.2f ns.\n\n",
                command_.c_str(), commit_.c_str(), cpuModel_().c_str(), cpus_, mhz_, lastLevel_,
                lastLevelBytes_ / (1024 * 1024), load[0], load[1], load[2], floor, call);
    std::printf("| class | store lib / raw | lookup lib / raw | dispose lib / raw | walk lib / raw "
                "| walk, net of the getter calls | walk, net of every call | heap per pair lib (raw) |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const StoreClass* c : kClasses) {
      std::string n = c->name;
      auto ratio = [&](const char* w) {
        char text[64];
        double lib = at(n + "/" + w + "/lib"), raw = at(n + "/" + w + "/raw");
        std::snprintf(text, sizeof text, "%.1f / %.1f = %.2fx", lib, raw, lib / raw);
        return std::string(text);
      };
      int getters = c->isSet ? 1 : 2;
      double walkLib = at(n + "/Walk/lib"), walkRaw = at(n + "/Walk/raw");
      std::printf("| %s | %s | %s | %s | %.1f / %.1f | %.2fx | %.2fx | %.2f B (%.2f B) |\n", c->name,
                  ratio("Store").c_str(), ratio("Lookup").c_str(), ratio("Dispose").c_str(), walkLib, walkRaw,
                  (walkLib - getters * floor) / walkRaw, (walkLib - (getters + 1) * call) / walkRaw,
                  heap(n + "/Store/lib/heap_per_pair"), heap(n + "/Store/raw/heap_per_pair"));
    }
    std::printf("\n| %s containers of one pair each | heap per container | heap left after all are disposed |\n",
                withCommas_(std::min(kSmallContainers, kPairs)).c_str());
    std::printf("|---|--:|--:|\n");
    for (const StoreClass* c : kClasses) {
      std::string n = c->name;
      std::printf("| %s | %.1f B | %.0f B |\n", c->name, heap(n + "/Small/lib/heap_per_container"),
                  heap(n + "/Small/lib/heap_left"));
    }
    std::fflush(stdout);
  }

 private:
  double at(const std::string& name) const {
    auto found = perOp_.find(name);
    return found != perOp_.end() ? found->second : 0;
  }
  double heap(const std::string& name) const {
    auto found = heap_.find(name);
    return found != heap_.end() ? found->second : 0;
  }
  // The short hash of the source tree's commit, "+changes" when tracked files other than the
  // documentation differ from it.
  static std::string commitOfTree_() {
    auto ask = [](const std::string& command) {
      std::string out;
      if (FILE* p = popen(command.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, p)) out += line;
        if (pclose(p) != 0) return std::string("?");
      }
      while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
      return out;
    };
    std::string git = std::string("git -C '") + CONTAINERS_SOURCE_DIR + "' ";
    std::string rev = ask(git + "rev-parse --short HEAD 2>/dev/null");
    if (rev.empty() || rev == "?") return "?";
    return rev + (ask(git + "diff --quiet HEAD -- . ':!docs' 2>/dev/null || echo changed") == "changed" ? "+changes" : "");
  }
  static std::string cpuModel_() {
    std::string model = "unknown CPU";
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "model name", 10) == 0) {
          const char* colon = std::strchr(line, ':');
          if (colon != nullptr) model = colon + 2;
          while (!model.empty() && model.back() == '\n') model.pop_back();
          break;
        }
      std::fclose(f);
    }
    return model;
  }
  static std::string withCommas_(size_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  }
  std::string command_;
  std::string commit_;
  int cpus_ = 0, lastLevel_ = 0, lastLevelBytes_ = 0;
  double mhz_ = 0;
  std::map<std::string, double> perOp_;
  std::map<std::string, double> heap_;
};

// The count of --keys N or --keys=N: from 1 to kMostPairs, or 0 for a bad one.
size_t pairCount(const char* text) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  return *text != 0 && *end == 0 && n >= 1 && n <= kMostPairs ? static_cast<size_t>(n) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The command as given, for the run line of the table; and the console's options, read
  // before benchmark::Initialize takes its flags out of argv.
  std::string command = argv[0];
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  auto options = bench::consoleOptions(argc, argv);
  // --keys N: so many pairs (members) in place of 1,000,000.
  // --plugin=PATH: measure another build of the plugin (an older one, say) in the same way.
  // Unless told otherwise, every row runs five times, the rows' repetitions interleaved in
  // a random order so that the lib and raw rows share whatever else the machine is doing,
  // and the ratios are taken from the medians.
  std::vector<char*> rest;
  bool repetitionsGiven = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
      pluginPath = argv[i] + 9;
      continue;
    }
    bool separate = std::strcmp(argv[i], "--keys") == 0;
    if (separate || std::strncmp(argv[i], "--keys=", 7) == 0) {
      const char* count = separate ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 7;
      kPairs = pairCount(count);
      if (kPairs == 0) {
        std::fprintf(stderr, "%s: --keys takes a count from 1 to %zu\n", argv[0], kMostPairs);
        return 1;
      }
      continue;
    }
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
    rest.push_back(argv[i]);
  }
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  if (!repetitionsGiven) rest.insert(rest.end(), {repetitions, interleave, aggregatesOnly});
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RegisterBenchmark("Call", Call);
  benchmark::RegisterBenchmark("CallFloor", CallFloor);
  for (const StoreClass* c : kClasses)
    for (const WorkloadRow& w : kWorkloads) {
      std::string base = std::string(c->name) + "/" + w.name;
      benchmark::RegisterBenchmark((base + "/lib").c_str(), w.lib, c)->Unit(benchmark::kMillisecond);
      if (w.raw != nullptr)
        benchmark::RegisterBenchmark((base + "/raw").c_str(), w.raw, c)->Unit(benchmark::kMillisecond);
    }
  RatioReporter reporter(options, command);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
