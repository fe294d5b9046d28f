// Fuzzer of the three object-keyed maps (ObjectMap, SparseArray, ObjectNumbers) and their
// readers, against the model below. The first byte of an input picks the class; then come
// the plain objects (some with a step for their destruction hook), two maps, and the steps.
//
// Keys and values on the object sides are any entity: plain objects, the maps themselves,
// readers; so a map may hold itself or a reader over itself, and a destruction hook may
// store into, remove from, read, walk or dispose of a map that is releasing it.
//
// The model says what the design says: a store of a new pair takes a reference on the key
// and the value; a replacement takes one on the new value before releasing the old; a
// removal takes the pair out, then releases the key, then the value; Dispose() detaches
// the pairs and releases them in ascending key order, key before value, and goes round
// again while releases put new pairs in; a new pair that cannot have memory leaves the map
// as it was and raises the out-of-memory exception. A reader walks in ascending key order
// and, after a change, goes on at the first key above the one it stood on.
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>

#include "fuzz/fuzz_world.h"
#include "tests/support/map_model.h"

namespace fuzz {
namespace {

constexpr uint32_t kKeys[] = {0, 1, 2, 3, 4, 100, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff, 0x12345678};
constexpr uint32_t kNumbers[] = {0, 1, 2, 7, 0x80000000, 0xffffffff};

// A map in the model: its pairs (map_model.h), and whether it has a store, which a walk
// or a disposal going round needs to know.
struct MapState {
  MapModel pairs;
  bool hasStore = false;
};

struct ReaderModel {
  int owner = -1;
  bool onPair = false;
  uint32_t key = 0, value = 0;
};

class MapsWorld : public World {
 public:
  explicit MapsWorld(const MapClass& cls) : cls_(cls) {}

 protected:
  void setUp(Input& in) override {
    int plains = 3 + in.byte() % 6;
    for (int i = 0; i < plains; ++i) addPlain(in);
    for (int i = 0; i < 2; ++i) maps_[addEntity(host.create(cls_.map), Sort::Container)] = {};
  }

  std::string describe(int) const override {
    std::ostringstream text;
    text << cls_.map << " model:";
    for (auto& [id, m] : maps_) {
      text << "\n  map " << id << (m.hasStore ? "" : " (no store)") << ":";
      for (auto [k, v] : m.pairs) text << ' ' << std::hex << k << "=" << v << std::dec;
    }
    for (auto& [id, r] : readers_)
      text << "\n  reader " << id << " on " << r.owner << (r.onPair ? " at " : " idle ") << std::hex << r.key;
    return text.str();
  }

  // ---- operands ---------------------------------------------------------------------------
  // The key word and the entity it is (-1: a number, or nil).
  uint32_t keyOf(int w, uint8_t byte, int* id) const {
    *id = -1;
    if (!cls_.objectKeys) return kKeys[byte % std::size(kKeys)];
    *id = pick(w, byte, true, Sort::Plain);
    return word(*id);
  }
  uint32_t valueOf(int w, uint8_t byte, int* id) const {
    *id = -1;
    if (!cls_.objectValues) return kNumbers[byte % std::size(kNumbers)];
    *id = pick(w, byte, true, Sort::Plain);
    return word(*id);
  }
  host::Value keyArg(uint32_t key) const { return cls_.objectKeys ? host::obj(objectAt(key)) : host::u32(key); }
  host::Value valueArg(uint32_t v) const { return cls_.objectValues ? host::obj(objectAt(v)) : host::u32(v); }

  // ---- the model's plugin -----------------------------------------------------------------
  void releaseWord(uint32_t word) {
    int id = idOf(word);
    if (id < 0) fail("the model holds a word that is no entity");
    release(kModel, id);
  }
  void modelSet(int map, uint32_t key, uint32_t value, bool noMemory) {
    MapState& m = maps_[map];
    if (cls_.objectKeys && key == 0) return;
    auto at = m.pairs.find(key);
    if (value != 0) {
      if (at == m.pairs.end()) {
        if (noMemory) return modelRaised();
        m.hasStore = true;
        m.pairs[key] = value;
        if (cls_.objectKeys) lock(kModel, idOf(key));
        if (cls_.objectValues) lock(kModel, idOf(value));
        return;
      }
      uint32_t old = at->second;
      if (!cls_.objectValues) {
        at->second = value;
        return;
      }
      lock(kModel, idOf(value));
      at->second = value;
      releaseWord(old);
      return;
    }
    if (at == m.pairs.end()) return;
    uint32_t old = at->second;
    m.pairs.erase(at);
    if (cls_.objectKeys) releaseWord(key);
    if (cls_.objectValues) releaseWord(old);
  }
  void disposeInModel(int map) override {
    MapState& m = maps_[map];
    while (m.hasStore) {
      auto pairs = m.pairs;
      m.pairs.clear();
      m.hasStore = false;
      for (auto [k, v] : pairs) {
        if (cls_.objectKeys) releaseWord(k);
        if (cls_.objectValues) releaseWord(v);
      }
    }
  }
  uint32_t modelMoveNext(ReaderModel& r) {
    const MapState& m = maps_[r.owner];
    auto next = !m.hasStore ? m.pairs.end() : r.onPair ? m.pairs.upper_bound(r.key) : m.pairs.begin();
    if (next == m.pairs.end()) {
      r = {r.owner, false, 0, 0};
      return 0;
    }
    r = {r.owner, true, next->first, next->second};
    return 1;
  }
  bool modelHeld(const ReaderModel& r) const {
    const MapState& m = maps_.at(r.owner);
    return r.onPair && m.hasStore && m.pairs.count(r.key) != 0;
  }
  uint32_t modelReaderKey(const ReaderModel& r) const {
    if (!cls_.objectKeys) return r.key;
    return modelHeld(r) ? r.key : 0;
  }
  uint32_t modelReaderValue(const ReaderModel& r) const {
    if (!cls_.objectValues) return r.value;
    return modelHeld(r) && maps_.at(r.owner).pairs.at(r.key) == r.value ? r.value : 0;
  }

  int forgetReader(int id) override { return forgetReaderIn(readers_, id); }

  // ---- steps ------------------------------------------------------------------------------
  void runStep(int w, const Step& s, bool nested, Fault fault) override {
    const int op = s.op % 13;
    note(w, op);
    const bool noMemory = !nested && refusedInStep();
    const bool noInstance = !nested && fault == Fault::NoInstance;
    const int map = containerOf(w, s.c);
    int keyId, valueId, otherId;
    switch (op) {
      case 0:    // Value(key) = value, which may be nil or 0
      case 1: {  // Value(key) = nil or 0
        uint32_t key = keyOf(w, s.a, &keyId);
        uint32_t value = op == 1 ? 0 : valueOf(w, s.b, &valueId);
        if (op == 1) valueId = -1;
        if (!hold(w, {map, keyId, valueId})) return;
        if (w == kReal)
          host.assign(entities[map].real, "Value", {keyArg(key)}, valueArg(value));
        else
          modelSet(map, key, value, noMemory);
        unhold(w, {map, keyId, valueId});
        return;
      }
      case 2: {  // Value(key), and Value(key, default) of ObjectMap
        uint32_t key = keyOf(w, s.a, &keyId);
        const bool withDefault = cls_.objectKeys && cls_.objectValues && (s.b & 1);
        uint32_t fallback = withDefault ? valueOf(w, s.b >> 1, &otherId) : 0;
        if (!withDefault) otherId = -1;
        if (!hold(w, {map, keyId, otherId})) return;
        if (w == kReal) {
          std::vector<host::Value> args{keyArg(key)};
          if (withDefault) args.push_back(host::obj(objectAt(fallback)));
          took(host.call(entities[map].real, "Value", args));
        } else {
          const MapState& m = maps_[map];
          auto at = m.pairs.find(key);
          note(w, at != m.pairs.end() ? at->second : fallback);
        }
        unhold(w, {map, keyId, otherId});
        return;
      }
      case 3:  // Count
        if (!hold(w, {map})) return;
        note(w, w == kReal ? host.get(entities[map].real, "Count").word : maps_[map].pairs.size());
        unhold(w, {map});
        return;
      case 4:  // Dispose()
        disposeInWorld(w, map);
        return;
      case 5: {  // ListAll()
        if (!hold(w, {map})) return;
        if (int reader = listAll(w, map, noInstance); w == kModel && reader >= 0) {
          readers_[reader] = {map, false, 0, 0};
          lock(kModel, map);
        }
        unhold(w, {map});
        return;
      }
      case 6:    // MoveNext()
      case 7:    // NextValue(), where the reader has it
      case 8:    // Key
      case 9: {  // Value
        int reader = pick(w, s.a, false, Sort::Reader);
        if (reader < 0 || !hold(w, {reader})) {
          if (reader < 0) note(w, kSkipped);
          return;
        }
        if (w == kReal) {
          Obj r = entities[reader].real;
          if (op == 6 || (op == 7 && !cls_.objectValues))
            note(w, host.call(r, "MoveNext").word);
          else if (op == 7)
            took(host.call(r, "NextValue"));
          else
            took(host.get(r, op == 8 ? "Key" : "Value"));
        } else {
          ReaderModel& r = readers_[reader];
          if (op == 6 || (op == 7 && !cls_.objectValues))
            note(w, modelMoveNext(r));
          else if (op == 7)
            note(w, modelMoveNext(r) ? r.value : 0);
          else
            note(w, op == 8 ? modelReaderKey(r) : modelReaderValue(r));
        }
        unhold(w, {reader});
        return;
      }
      case 10:  // the fuzzer drops a reference it holds on a reader
      case 11:  // ... or on anything
        return dropReference(w, s.a, op == 11, Sort::Reader);
      case 12:  // ... or takes one more
        return takeReference(w, s.a);
    }
  }

 private:
  const MapClass& cls_;
  std::map<int, MapState> maps_;
  std::map<int, ReaderModel> readers_;
};

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::Input in(data + 1, size - 1);
  fuzz::MapsWorld world(kAllMapClasses[data[0] % std::size(kAllMapClasses)]);
  world.run(in);
  return 0;
}
