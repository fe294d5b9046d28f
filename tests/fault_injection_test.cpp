// Memory that cannot be had, at every allocation of every operation that allocates. Each
// row of the table builds a fresh state, and its operation is first run as it is, to count
// the plugin's memory requests; then, for n = 1, 2, ... up to that count, on a fresh state
// again, the n-th request is refused, once, and then persistently from the n-th on. Each
// time: no crash, no reference gained or lost anywhere, the container exactly as before,
// one out-of-memory exception raised (and a nil result where the operation has one); then,
// with memory back, the same operation succeeds and leaves what the unrefused run left.
// Operations that must not allocate at all (replacements, removals, reads, walks, making a
// reader) are rows whose count must be 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

using host::Obj;

// What a row's operation works on, made afresh for every run.
struct Scene {
  std::function<host::Value()> operation;
  std::function<std::string()> state;    // everything observable about the containers
  std::vector<Obj> objects;              // whose counts must not change
  std::function<void()> cleanUp = [] {};
};

class FaultInjectionTest : public PluginTest {
 protected:
  // Lays out a map, a set or a NumberMap's contents through its reader and Count.
  std::string walk(Obj container, const char* count = "Count") {
    std::ostringstream out;
    out << "count " << host.get(container, count).word << ":";
    Obj reader = host.call(container, "ListAll").object();
    const host::ClassInfo* cls = host.findClass(host.classOf(reader));
    bool hasValue = false;
    for (const auto& p : cls->properties) hasValue = hasValue || p.name == "Value";
    while (host.call(reader, "MoveNext").word == 1) {
      out << ' ' << hand(host.get(reader, "Key"));
      if (hasValue) out << '=' << hand(host.get(reader, "Value"));
    }
    host.release(reader);
    return out.str();
  }
  uint32_t hand(host::Value v) {
    if (v.type == host::Type::Object && !v.isNil()) host.release(v.object());
    return v.word;
  }
  Obj newMap(const char* cls, int n, bool objectKeys, bool objectValues, std::vector<Obj>& objects) {
    Obj map = held(make(cls));
    for (int i = 1; i <= n; ++i) {
      Obj k = held(object()), v = held(object());
      objects.insert(objects.end(), {k, v});
      host.assign(map, "Value", {objectKeys ? host::obj(k) : host::u32(i)},
                  objectValues ? host::obj(v) : host::u32(100 + i));
    }
    objects.push_back(map);
    return map;
  }
  Obj newSet(int n, std::vector<Obj>& objects, std::vector<Obj> shared = {}) {
    Obj set = held(make("SetOfObjects"));
    for (int i = 0; i < n; ++i) shared.push_back(held(object()));
    for (Obj o : shared) host.assign(set, "HasKey", {host::obj(o)}, host::boolean(true));
    objects.insert(objects.end(), shared.begin(), shared.end());
    objects.push_back(set);
    return set;
  }
  Obj newNumberMap(bool objectKeys, int values, bool counting) {
    Obj map = held(make("NumberMap"));
    host.call(map, "Constructor", {host::boolean(objectKeys), host::u32(0), host::i32(values), host::boolean(counting)});
    return map;
  }
  // A NumberMap scene gives its nodes back at the end, so that the next run's store needs
  // a new pool block again.
  std::function<void()> freeingPool(Obj map) {
    return [this, map] {
      host.call(map, "Dispose");
      host.symbolAs<void()>("DovelMapFreeRAM")();
    };
  }

  // A scene's state with its objects named by their place in the scene, and its words
  // sorted, so that the states of two scenes compare (their objects' addresses, and so
  // their order in a walk, differ).
  static std::string named(const Scene& s, std::string state) {
    for (size_t i = 0; i < s.objects.size(); ++i) {
      const std::string word = std::to_string(wordOf(s.objects[i]));
      for (size_t at = state.find(word); at != std::string::npos; at = state.find(word, at))
        state.replace(at, word.size(), "#" + std::to_string(i));
    }
    std::istringstream in(state);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    std::sort(words.begin(), words.end());
    std::string out;
    for (const std::string& w : words) out += w + ' ';
    return out;
  }

  std::vector<std::pair<std::string, std::function<Scene()>>> rows();
};

std::vector<std::pair<std::string, std::function<Scene()>>> FaultInjectionTest::rows() {
  std::vector<std::pair<std::string, std::function<Scene()>>> table;
  struct MapRow {
    const char* cls;
    bool objectKeys, objectValues;
  };
  for (MapRow m : {MapRow{"ObjectMap", true, true}, MapRow{"SparseArray", false, true}, MapRow{"ObjectNumbers", true, false}}) {
    for (int filled : {0, 3}) {
      // A new pair: into a map without a store (store and pair), or into a filled one.
      table.push_back({std::string(m.cls) + " new pair, " + std::to_string(filled) + " before", [=, this] {
                         Scene s;
                         Obj map = newMap(m.cls, filled, m.objectKeys, m.objectValues, s.objects);
                         Obj k = held(object()), v = held(object());
                         s.objects.insert(s.objects.end(), {k, v});
                         s.operation = [=, this] {
                           host.assign(map, "Value", {m.objectKeys ? host::obj(k) : host::u32(77)},
                                       m.objectValues ? host::obj(v) : host::u32(7));
                           return host::Value{};
                         };
                         s.state = [=, this] { return walk(map); };
                         return s;
                       }});
    }
    // Replacing, removing, reading and making a reader allocate nothing.
    table.push_back({std::string(m.cls) + " replace, remove, read, walk", [=, this] {
                       Scene s;
                       Obj map = newMap(m.cls, 3, m.objectKeys, m.objectValues, s.objects);
                       Obj v = held(object());
                       s.objects.push_back(v);
                       s.operation = [=, this] {
                         Obj reader = host.call(map, "ListAll").object();
                         host.call(reader, "MoveNext");
                         host::Value key = host.get(reader, "Key");
                         host.assign(map, "Value", {key}, m.objectValues ? host::obj(v) : host::u32(9));
                         hand(host.call(map, "Value", {key}));
                         host.assign(map, "Value", {key}, m.objectValues ? host::obj(nullptr) : host::u32(0));
                         hand(key);
                         host.release(reader);
                         return host::Value{};
                       };
                       s.state = [=, this] { return walk(map); };
                       return s;
                     }});
  }
  for (int filled : {0, 3}) {
    table.push_back({"SetOfObjects new member, " + std::to_string(filled) + " before", [=, this] {
                       Scene s;
                       Obj set = newSet(filled, s.objects);
                       Obj x = held(object());
                       s.objects.push_back(x);
                       s.operation = [=, this] {
                         host.assign(set, "HasKey", {host::obj(x)}, host::boolean(true));
                         return host::Value{};
                       };
                       s.state = [=, this] { return walk(set); };
                       return s;
                     }});
  }
  // KeysAnd: operands without a store, operands sharing members, a set with itself.
  for (int shape = 0; shape < 3; ++shape) {
    table.push_back({"SetOfObjects KeysAnd, shape " + std::to_string(shape), [=, this] {
                       Scene s;
                       std::vector<Obj> common;
                       for (int i = 0; i < 3; ++i) common.push_back(held(object()));
                       Obj a = shape == 0 ? newSet(0, s.objects) : newSet(2, s.objects, common);
                       Obj b = shape == 2 ? a : shape == 0 ? newSet(0, s.objects) : newSet(1, s.objects, common);
                       s.operation = [=, this] { return host.call(a, "KeysAnd", {host::obj(b)}); };
                       s.state = [=, this] { return walk(a) + " / " + walk(b); };
                       return s;
                     }});
  }
  table.push_back({"SetOfObjects remove, Key, walk", [=, this] {
                     Scene s;
                     Obj set = newSet(4, s.objects);
                     s.operation = [=, this] {
                       Obj first = host.call(set, "Key", {host::u32(2)}).object();
                       host.assign(set, "HasKey", {host::obj(first)}, host::boolean(false));
                       host.release(first);
                       Obj reader = host.call(set, "ListAll").object();
                       while (host.call(reader, "MoveNext").word == 1) {}
                       host.release(reader);
                       return host::Value{};
                     };
                     s.state = [=, this] { return walk(set); };
                     return s;
                   }});
  // NumberMap: a store that needs nodes from a pool without a block, for every value type
  // and key sort.
  for (int kind = 0; kind < 16; ++kind) {
    const bool objectKeys = kind & 8, counting = kind & 4;
    const int values = kind & 3;
    table.push_back({"NumberMap kind " + std::to_string(kind) + " store needing a block", [=, this] {
                       Scene s;
                       Obj map = newNumberMap(objectKeys, values, counting);
                       Obj k1 = held(object()), k2 = held(object()), v1 = held(object()), v2 = held(object());
                       s.objects = {map, k1, k2, v1, v2};
                       auto store = [=, this](Obj key, uint32_t number, Obj value) {
                         host::Value keyArg = objectKeys ? host::obj(key) : host::u32(number);
                         if (values == 0)
                           host.assign(map, "ObjectValue", {keyArg}, host::obj(value));
                         else
                           host.assign(map, "Value", {keyArg}, host::u32(0xff));
                       };
                       store(k1, 0x10, v1);  // the root holds it: no node yet
                       s.operation = [=] {
                         store(k2, 0xc0000000u, v2);
                         return host::Value{};
                       };
                       s.state = [=, this] { return walk(map); };
                       s.cleanUp = freeingPool(map);
                       return s;
                     }});
  }
  return table;
}

TEST_F(FaultInjectionTest, EveryAllocationOfEveryOperationMayFail) {
  // The plugin's C++ runtime keeps a block for good after the first exception the process
  // throws; one refused request beforehand keeps it out of the counts below.
  {
    Obj map = held(make("ObjectMap"));
    Obj k = held(object());
    failing_malloc::refuse(0);
    host.assign(map, "Value", {host::obj(k)}, host::obj(k));
    failing_malloc::reset();
  }
  size_t raisedBefore = host.raisedExceptions().size();
  for (auto& [name, makeScene] : rows()) {
    SCOPED_TRACE(name);
    // The operation as it is: how many requests, and what it leaves.
    Scene plain = makeScene();
    failing_malloc::reset();
    host::Value plainResult = plain.operation();
    const size_t requests = failing_malloc::requests();
    const std::string plainAfter = named(plain, plain.state());
    hand(plainResult);
    plain.cleanUp();
    ASSERT_EQ(host.raisedExceptions().size(), raisedBefore);
    // KeysAnd of two sets without a store (shape 0) gives a new, empty set and makes no store.
    const bool allocates = name.find("new") != std::string::npos ||
                           (name.find("KeysAnd") != std::string::npos && name.find("shape 0") == std::string::npos) ||
                           name.find("block") != std::string::npos;
    if (!allocates) {
      EXPECT_EQ(requests, 0u) << "an operation that must not allocate did";
      continue;
    }
    ASSERT_GT(requests, 0u);
    for (size_t n = 1; n <= requests; ++n) {
      for (bool persistent : {false, true}) {
        SCOPED_TRACE(testing::Message() << "request " << n << " of " << requests << (persistent ? ", and on" : ""));
        Scene s = makeScene();
        const std::string before = s.state();
        std::vector<int32_t> counts;
        for (Obj o : s.objects) counts.push_back(host.refs(o));
        failing_malloc::reset();
        if (persistent)
          failing_malloc::refuseFrom(0, static_cast<int>(n - 1));
        else
          failing_malloc::refuse(0, static_cast<int>(n - 1));
        host::Value result = s.operation();
        const size_t refused = failing_malloc::refused();
        failing_malloc::reset();
        EXPECT_GE(refused, 1u);
        EXPECT_TRUE(result.isNil()) << "a result although memory ran out";
        hand(result);
        EXPECT_EQ(host.raisedExceptions().size(), raisedBefore + 1) << "one out-of-memory exception";
        raisedBefore = host.raisedExceptions().size();
        EXPECT_EQ(s.state(), before) << "the container changed";
        for (size_t i = 0; i < s.objects.size(); ++i)
          EXPECT_EQ(host.refs(s.objects[i]), counts[i]) << "object " << i << " of the scene";
        // Nothing is left half made: with memory back the operation does what it did.
        hand(s.operation());
        EXPECT_EQ(named(s, s.state()), plainAfter);
        s.cleanUp();
      }
    }
  }
}

}  // namespace
