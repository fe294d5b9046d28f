// Fuzzer of NumberMap of every kind (object or UInt32 keys, counting or not, object, bit,
// byte or number values), key shift, and of NumberMapReader, against the model below, whose
// cells are the tests' NumberMapModel (tests/support/number_map_model.h). An input makes the
// plain objects (some with a step for their destruction hook) and two maps of the kinds it
// names, then runs its steps. Object keys and values are any entity.
//
// The model says what the design says. A cell is the word under a tree key (the key, less
// its bit or byte position, shifted right by the key shift); a key's stored part is the
// word, byte or bit of its cell. The map holds one reference on a stored object, and one
// on an object key while its part is not zero; the count follows non-zero parts where the
// map counts. A new object value is referenced before the old one is released, and an
// object key last. Overloads of the wrong key sort never take a number for an object.
// Dispose() marks the map disposed first (from then on it reads as empty and ignores every
// store, its Count stays), then releases in ascending key order, each value before its
// key. A store that needs a pool block that cannot be had leaves the map as it was and
// raises the out-of-memory exception.
//
// A reader walks the non-zero parts in ascending key order. While the map is changed under
// a reader standing on a value, what it reports is not settled: such a reader is only held
// to handing out an object the map still holds there, until its walk ends.
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "tests/support/number_map_model.h"

namespace fuzz {
namespace {

constexpr uint32_t kKeys[] = {0,    1,     2,          3,          31,         32,        33,         63,        64,
                              255,  256,   0x10000,    0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0x5a5a1234, 0xc0000000};
constexpr uint32_t kStoredNumbers[] = {0, 0, 1, 2, 3, 255, 256, 257, 0xffffffff, 0x80000000};
constexpr uint32_t kShifts[] = {0, 0, 0, 1, 3, 4, 31, 32, 33};

// A map in the model: its cells (number_map_model.h), which Dispose() leaves in place for
// the releases, and whether it was disposed of (from then on it reads as empty and ignores
// every store; its Count stays).
struct MapState {
  NumberMapModel truth;
  bool disposed = false;

  const NumberMapKind& kind() const { return truth.kind(); }
  uint32_t value(uint32_t key) const { return disposed ? 0 : truth.value(key); }
};

// What each world knows of a reader: whether it stands on a value and whether its map
// changed under it since.
struct Track {
  bool on = false, tainted = false;
};

struct ReaderModel {
  int owner = -1;  // none: made on a disposed map
  uint32_t key = 0, value = 0;
};

class NumberMapWorld : public World {
 protected:
  void setUp(Input& in) override {
    int plains = 3 + in.byte() % 6;
    for (int i = 0; i < plains; ++i) addPlain(in);
    for (int i = 0; i < 2; ++i) {
      uint8_t k = in.byte();
      NumberMapKind kind{(k & 8) != 0, (k & 4) != 0, ValueType(k & 3), kShifts[in.byte() % std::size(kShifts)]};
      Obj map = host.create("NumberMap");
      host.call(map, "Constructor", {host::boolean(kind.objectKeys), host::u32(kind.keyShift), host::i32(kind.values),
                                     host::boolean(kind.counting)});
      int id = addEntity(map, Sort::Container);
      maps_[id].truth = NumberMapModel(kind);
      disposed_[id][kReal] = disposed_[id][kModel] = false;
    }
  }

  std::string describe(int) const override {
    std::ostringstream text;
    text << "NumberMap model:";
    for (auto& [id, m] : maps_) {
      const NumberMapKind& kind = m.kind();
      text << "\n  map " << id << " keys " << (kind.objectKeys ? "object" : "uint32") << " values " << kind.values
           << (kind.counting ? " counting" : "") << " shift " << kind.keyShift << (m.disposed ? " disposed" : "")
           << " count " << m.truth.count() << ":" << std::hex;
      for (auto [k, v] : m.truth.cells()) text << ' ' << k << '=' << v;
      text << std::dec;
    }
    for (auto& [id, r] : readers_) text << "\n  reader " << id << " on " << r.owner << std::hex << " at " << r.key << std::dec;
    return text.str();
  }

  // A key for the map's own overload: an entity (or nil) for object keys, else a number.
  uint32_t keyOf(int w, const NumberMapKind& kind, uint8_t byte, int* id) const {
    *id = -1;
    if (kind.objectKeys) return word(*id = pick(w, byte, true, Sort::Plain));
    return byte >= 216 ? (uint32_t(byte) << 24) | (uint32_t(byte) << 5) | (byte & 31) : kKeys[byte % std::size(kKeys)];
  }

  // ---- the model's plugin -----------------------------------------------------------------
  // Value(key) = value through the entries that take a number (objects' addresses too, on
  // a number map).
  void modelSetNumber(MapState& m, uint32_t key, uint32_t value, bool noMemory) {
    const NumberMapKind& k = m.kind();
    if (m.disposed || k.values == kObjects) return;
    if (k.objectKeys && key == 0) return;
    if (noMemory) return modelRaised();
    const uint32_t before = m.truth.value(key);
    m.truth.store(key, value, false);
    const uint32_t after = m.truth.value(key);
    if (!k.objectKeys) return;  // an object key is held while its part is not zero
    if (before == 0 && after != 0)
      lock(kModel, idOf(key));
    else if (before != 0 && after == 0)
      release(kModel, idOf(key));
  }
  void modelSetObject(MapState& m, uint32_t key, uint32_t value, bool noMemory) {
    const NumberMapKind& k = m.kind();
    if (k.values != kObjects) return modelSetNumber(m, key, value, noMemory);
    if (m.disposed || key == 0) return;
    if (noMemory) return modelRaised();
    const uint32_t old = m.truth.value(key);
    m.truth.store(key, value, true);
    if (old == 0 && value == 0) return;
    // The new value first, the key of a new cell next; the old value, and the key of a
    // cell emptied, last.
    if (value != 0) lock(kModel, idOf(value));
    if (old == 0 && k.objectKeys) lock(kModel, idOf(key));
    if (old != 0) release(kModel, idOf(old));
    if (old != 0 && value == 0 && k.objectKeys) release(kModel, idOf(key));
  }
  void disposeInModel(int id) override {
    MapState& m = maps_[id];
    if (m.disposed) return;
    m.disposed = true;
    for (auto [key, value] : m.truth.entries()) {
      if (m.kind().values == kObjects) release(kModel, idOf(value));
      if (m.kind().objectKeys) release(kModel, idOf(key));
    }
  }

  int forgetReader(int id) override { return forgetReaderIn(readers_, id); }
  void disposing(int w, int id) override { disposed_[id][w] = true; }

  // A setter reached map: readers standing on one of its values no longer know where.
  void taint(int w, int map) {
    for (auto& [reader, tracks] : tracks_)
      if (owners_[reader] == map && tracks[w].on) tracks[w].tainted = true;
  }

  void runStep(int w, const Step& s, bool nested, Fault fault) override {
    const int op = s.op % 16;
    note(w, op);
    const bool noMemory = !nested && refusedInStep();
    const bool noInstance = !nested && fault == Fault::NoInstance;
    const int map = containerOf(w, s.c);
    MapState& m = maps_[map];
    const NumberMapKind& kind = m.kind();
    Obj real = entities[map].real;
    int keyId, valueId;
    switch (op) {
      case 0:     // Value(key) = number, through the overload of the map's keys
      case 1:     // ObjectValue(key) = object
      case 14: {  // Value(key) = number through the other overload
        const bool other = op == 14;
        uint32_t key;
        if (other) {
          keyId = kind.objectKeys ? -1 : pick(w, s.a, false, Sort::Plain);
          key = kind.objectKeys ? kKeys[s.a % std::size(kKeys)] : word(keyId);
          if (!kind.objectKeys && keyId < 0) return note(w, kSkipped);
        } else {
          key = keyOf(w, kind, s.a, &keyId);
        }
        const bool object = op == 1;
        valueId = object ? pick(w, s.b, true, Sort::Plain) : -1;
        uint32_t value = object ? word(valueId) : kStoredNumbers[s.b % std::size(kStoredNumbers)];
        if (!hold(w, {map, keyId, valueId})) return;
        taint(w, map);
        const bool asObject = kind.objectKeys != other;
        host::Value keyArg = asObject ? host::obj(objectAt(key)) : host::u32(key);
        if (w == kReal) {
          host.assign(real, object ? "ObjectValue" : "Value", {keyArg}, object ? host::obj(objectAt(value)) : host::u32(value));
        } else if (other && kind.objectKeys) {
          // A number is never taken for an object key.
        } else if (object) {
          modelSetObject(m, key, value, noMemory);
        } else {
          modelSetNumber(m, key, value, noMemory);
        }
        unhold(w, {map, keyId, valueId});
        return;
      }
      case 2:    // Value(key)
      case 3:    // ObjectValue(key)
      case 4: {  // HasKey(key)
        uint32_t key = keyOf(w, kind, s.a, &keyId);
        if (!hold(w, {map, keyId})) return;
        host::Value keyArg = kind.objectKeys ? host::obj(objectAt(key)) : host::u32(key);
        const char* method = op == 2 ? "Value" : op == 3 ? "ObjectValue" : "HasKey";
        if (w == kReal)
          note(w, handBack(host.call(real, method, {keyArg})));
        else if (op == 2)
          note(w, m.value(key));
        else if (op == 3)
          note(w, kind.values == kObjects ? m.value(key) : 0);
        else
          note(w, m.value(key) != 0 ? 1 : 0);
        unhold(w, {map, keyId});
        return;
      }
      case 5: {  // Count, KeyShift, RAMUsed()
        if (!hold(w, {map})) return;
        if (w == kReal) {
          note(w, host.get(real, "Count").word);
          note(w, host.get(real, "KeyShift").word);
          uint32_t ram = host.call(real, "RAMUsed").word;
          note(w, disposed_[map][w] ? ram : ram >= 44 && (ram - 44) % 16 == 0);
        } else {
          note(w, m.truth.count());
          note(w, kind.effectiveShift());
          note(w, m.disposed ? 44 : 1);
        }
        unhold(w, {map});
        return;
      }
      case 6:  // Dispose()
        disposeInWorld(w, map);
        return;
      case 7: {  // ListAll()
        if (!hold(w, {map})) return;
        if (int reader = listAll(w, map, noInstance); reader >= 0) {
          tracks_[reader][w] = {};
          if (w == kReal) {
            owners_[reader] = disposed_[map][w] ? -1 : map;
          } else {
            readers_[reader] = {m.disposed ? -1 : map, 0, 0};
            if (!m.disposed) lock(kModel, map);
          }
        }
        unhold(w, {map});
        return;
      }
      case 8:     // MoveNext()
      case 9:     // Key, Value
      case 10: {  // ObjectKey, ObjectValue
        int reader = pick(w, s.a, false, Sort::Reader);
        if (reader < 0) return note(w, kSkipped);
        if (!hold(w, {reader})) return;
        readerStep(w, op, reader);
        unhold(w, {reader});
        return;
      }
      case 11:  // the fuzzer drops a reference it holds on a reader
      case 12:  // ... or on anything
        return dropReference(w, s.a, op == 12, Sort::Reader);
      case 13:  // ... or takes one more
        return takeReference(w, s.a);
      case 15:  // DovelMapFreeRAM(): frees the pool's blocks when no map is live
        if (w == kReal) host.symbolAs<void()>("DovelMapFreeRAM")();
        return;
    }
  }

  void readerStep(int w, int op, int reader) {
    Track& t = tracks_[reader][w];
    const int owner = owners_[reader];
    const bool ownerDisposed = owner >= 0 && disposed_[owner][w];
    if (w == kReal) {
      Obj r = entities[reader].real;
      if (op == 8) {
        uint32_t moved = host.call(r, "MoveNext").word;
        t.tainted ? unsettled_.push_back(moved) : note(w, moved);
        if (owner >= 0 && !ownerDisposed) t = moved ? Track{true, t.tainted} : Track{};
      } else if (op == 9) {
        uint32_t key = host.get(r, "Key").word, value = host.get(r, "Value").word;
        if (t.tainted) {
          unsettled_.push_back(key);
        } else {
          note(w, key);
          note(w, value);
        }
      } else {
        uint32_t key = host.get(r, "Key").word;
        uint32_t objectKey = handBack(host.get(r, "ObjectKey")), objectValue = handBack(host.get(r, "ObjectValue"));
        if (t.tainted) {
          unsettled_.insert(unsettled_.end(), {key, objectKey, objectValue});
        } else {
          note(w, objectKey);
          note(w, objectValue);
        }
      }
      return;
    }
    ReaderModel& r = readers_[reader];
    auto unsettled = [&] {
      if (unsettled_.empty()) fail("the model lost track of a reader whose map changed under it");
      uint32_t v = unsettled_.front();
      unsettled_.pop_front();
      return v;
    };
    const MapState* m = owner >= 0 ? &maps_[owner] : nullptr;
    if (op == 8) {
      uint32_t moved;
      if (m == nullptr || m->disposed) {
        moved = 0;
        if (t.tainted) unsettled();
      } else if (t.tainted) {
        moved = unsettled();
        r.key = r.value = 0;  // unknown until the walk ends
      } else {
        auto entries = m->truth.entries();
        auto next = entries.begin();
        if (t.on)
          while (next != entries.end() && next->first <= r.key) ++next;
        if (next == entries.end()) {
          moved = 0;
          r.key = r.value = 0;
        } else {
          moved = 1;
          r.key = next->first;
          r.value = next->second;
        }
      }
      if (!t.tainted) note(w, moved);
      if (m != nullptr && !m->disposed) t = moved ? Track{true, t.tainted} : Track{};
      return;
    }
    const bool on = m != nullptr && t.on;
    if (op == 9) {
      if (t.tainted) {
        unsettled();
      } else {
        note(w, on ? r.key : 0);
        note(w, on ? r.value : 0);
      }
      return;
    }
    const bool live = on && !m->disposed;
    if (t.tainted) {
      uint32_t key = unsettled(), objectKey = unsettled(), objectValue = unsettled();
      // Not settled where it stands; but what it hands out the map must hold there.
      if (objectKey != 0 && (!live || !m->kind().objectKeys || objectKey != key || m->value(key) == 0))
        fail("a reader handed out a key object its map does not hold");
      if (objectValue != 0 && (!live || m->kind().values != kObjects || m->value(key) != objectValue))
        fail("a reader handed out a value object its map does not hold there");
      return;
    }
    note(w, live && m->kind().objectKeys && m->value(r.key) != 0 ? r.key : 0);
    note(w, live && m->kind().values == kObjects && m->value(r.key) == r.value ? r.value : 0);
  }

 private:
  std::map<int, MapState> maps_;
  std::map<int, ReaderModel> readers_;
  std::map<int, bool[2]> disposed_;      // per map, as each world saw Dispose() called
  std::map<int, int> owners_;            // per reader: its map, -1 for none
  std::map<int, Track[2]> tracks_;       // per reader, per world
  std::deque<uint32_t> unsettled_;       // what the real world saw of readers not settled
};

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  fuzz::NumberMapWorld world;
  world.run(in);
  return 0;
}
