// What the three fuzzers share: the one substitute host of the process, the decoding of a
// fuzz input into steps, and the frame of a model-based run.
//
// A run keeps two worlds side by side. The real world is the plugin, driven through the
// host; the model world is a few lines per operation that say what the plugin must do,
// with a reference ledger that plays the host's part (counts, destruction at the last
// release, the destruction hook). Every entity (a plain object, a container, a reader)
// exists in both. A plain object may carry a step of its own, run by its destruction hook
// in each world: that is how destructors call back into containers. A step first runs in
// the real world, then in the model; each world writes what it saw (results, and where it
// skipped something) into its own log, and after every step the two logs, every entity's
// life and exact reference count, the order of destruction and the count of out-of-memory
// exceptions must agree. At the end of an input every container is disposed of, every
// reference the fuzzer holds is dropped, and every entity must be gone in both worlds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "tests/support/object_words.h"

namespace fuzz {

using host::Obj;

// The host of the process, started on first use. A failure it detects aborts the run.
host::TestHost& theHost();

// Stops the run with a message: libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

// The input as a stream of bytes; reads past its end give 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// One operation with its operands, as bytes whose meaning each fuzzer gives.
struct Step {
  uint8_t op = 0, a = 0, b = 0, c = 0, d = 0;
};
Step readStep(Input& in);

enum WorldId { kReal = 0, kModel = 1 };
enum class Sort { Plain, Container, Reader };
// How a step may fail on purpose: none, the plugin's 1st or 2nd memory request refused,
// the host refusing to create an instance.
enum class Fault { None, NoMemory, NoMemoryAfterOne, NoInstance };

struct Entity {
  Obj real = nullptr;
  Sort sort = Sort::Plain;
  int32_t refs = 1;          // the model's count
  bool dead = false;         // in the model
  int own[2] = {1, 1};       // references the fuzzer holds, per world
  bool hasStep = false;      // run by the destruction hook
  Step step;
  // Made in each world yet: an instance the plugin makes appears in the real world first
  // and in the model when the model's step reaches the same point (claim()).
  bool born[2] = {true, true};
};

// Noted in a world's log where a step's operand was not alive (or named no such entity).
constexpr uint32_t kSkipped = 0xdead0001;

class World {
 public:
  World();
  virtual ~World() = default;

  // Runs one input: the entities first (see the fuzzer), then steps until the input ends.
  void run(Input& in);

 protected:
  // ---- for the fuzzers ------------------------------------------------------------------
  virtual void setUp(Input& in) = 0;
  // Runs step in world w; nested: from a destruction hook (no fault injected).
  virtual void runStep(int w, const Step& step, bool nested, Fault fault) = 0;
  // The model's Dispose() of container id: from a step, from the disposal at the end, and
  // as its class destructor at its last release.
  virtual void disposeInModel(int id) = 0;
  // The model's class destructor of reader id: the fuzzer forgets it and says which
  // container it holds a reference on (-1: none), which the world then releases.
  virtual int forgetReader(int id) = 0;
  // Called in world w as Dispose() of container id is about to run, for a fuzzer that
  // keeps what each world saw of it.
  virtual void disposing(int /*w*/, int /*id*/) {}
  virtual std::string describe(int w) const = 0;

  // Dispose() of container id in world w, the container held for the length of the call as
  // a host program's variable holds it; kSkipped noted when it is not alive.
  void disposeInWorld(int w, int id);

  // In the real world: an instance the plugin made, now held by the fuzzer. In the model:
  // the entity the real world made at this point, in the same order.
  int made(Obj real, Sort sort);
  int claim(Sort sort);
  // ListAll() of a container the caller holds, in world w: the reader the plugin made, or
  // in the model the one it must make unless the host makes no instance; its id, -1 for nil
  // (1 or 0 noted). What the model's reader holds stays with the fuzzer.
  int listAll(int w, int container, bool noInstance);
  // A plain object with, when the input asks, a step for its destruction hook.
  int addPlain(Input& in);
  // An entity made by the plugin or the fuzzer, with one reference held by the fuzzer.
  int addEntity(Obj real, Sort sort);
  // Entity i is alive in world w (and may be passed to the plugin).
  bool alive(int w, int i) const;
  // The entity an operand byte names among those of the sort wanted (any, when
  // anySort), or -1 for nil: one value in (count + 1) is nil.
  int pick(int w, uint8_t byte, bool anySort, Sort sort) const;
  int idOf(uint32_t word) const;  // the entity at an address, -1 if none
  uint32_t word(int id) const { return id < 0 ? 0 : wordOf(entities[id].real); }  // nil: 0
  // The container an operand byte names among those born in world w (there is always one).
  int containerOf(int w, uint8_t byte) const;
  // A reference taken or released by the fuzzer or the model's plugin, in world w.
  void lock(int w, int i);
  void release(int w, int i);
  void note(int w, uint32_t word) { log_[w].push_back(word); }
  // What a getter returned in the real world: its word, the reference it carries handed
  // back (releases the result's reference); took() notes the word first.
  uint32_t handBack(const host::Value& v) { return ::handBack(host, v); }
  void took(const host::Value& v) {
    note(kReal, v.word);
    handBack(v);
  }
  // Holds a reference on each live id (nil, -1, is passed over) for the length of a call, as
  // a host program's variables do; false, and kSkipped noted, when one of them is not alive.
  bool hold(int w, std::initializer_list<int> ids);
  void unhold(int w, std::initializer_list<int> ids);
  // The fuzzer drops a reference it holds on the entity an operand names (of the sort
  // wanted, or any when anySort), or takes one more on a live one of any sort.
  void dropReference(int w, uint8_t operand, bool anySort, Sort sort);
  void takeReference(int w, uint8_t operand);
  // In the real world: the fault of this step is spent (destruction hooks run disarmed).
  void disarm();
  // Whether the plugin refused a memory request during the real step.
  bool refusedInStep() const { return refusedInStep_; }
  // The model raised the host's out-of-memory exception.
  void modelRaised() { ++modelRaises_; }

  std::vector<Entity> entities;
  host::TestHost& host;

 private:
  // The model's class destructor of a container or reader at its last release.
  void destroyInModel(int id);
  void runTopLevel(const Step& step, Fault fault);
  void compare(const char* when);
  void finish();

  std::vector<uint32_t> log_[2];
  std::vector<int> modelOrder_;     // the model's destructions, in order
  std::vector<int> pending_;        // made in the real world, not yet claimed by the model
  size_t refusedCarried_ = 0;
  bool refusedInStep_ = false;
  size_t modelRaises_ = 0;
  size_t realRaisesAtStart_ = 0;
  size_t liveAtStart_ = 0;
  int steps_ = 0;
};

// forgetReader() of a fuzzer whose reader models (each with the owner it holds a
// reference on) are kept by entity id.
template <class ReaderModels>
int forgetReaderIn(ReaderModels& readers, int id) {
  auto at = readers.find(id);
  if (at == readers.end()) return -1;
  const int owner = at->second.owner;
  readers.erase(at);
  return owner;
}

}  // namespace fuzz
