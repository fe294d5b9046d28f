// The fixture of the SetOfObjects and ObjectSetReader tests: PluginTest with the calls a
// host program makes on a set and its readers, spelled as the program would write them.
//
// Every helper that returns an object hands the test the reference the plugin returned with
// it; the test gives it back with release() (or take(), which checks it first).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "tests/support/plugin_test.h"

class SetTest : public PluginTest {
 protected:
  Obj newSet() { return make("SetOfObjects"); }
  Obj newSetOf(const std::vector<Obj>& members) {
    Obj set = newSet();
    for (Obj m : members) add(set, m);
    return set;
  }

  // s.HasKey(key) = true / false, and the read s.HasKey(key).
  void add(Obj set, Obj key) { host.assign(set, "HasKey", {host::obj(key)}, host::boolean(true)); }
  void remove(Obj set, Obj key) { host.assign(set, "HasKey", {host::obj(key)}, host::boolean(false)); }
  void assignHasKey(Obj set, Obj key, uint32_t word) {
    host.assign(set, "HasKey", {host::obj(key)}, {host::Type::Boolean, word});
  }
  bool has(Obj set, Obj key) { return host.call(set, "HasKey", {host::obj(key)}).word == 1; }
  int32_t count(Obj set) { return static_cast<int32_t>(host.get(set, "Count").word); }

  // s.Key(jump), s.Key(), s.KeysAnd(other), s.Dispose(), s.ListAll(): new references.
  Obj key(Obj set, uint32_t jump) { return host.call(set, "Key", {host::u32(jump)}).object(); }
  Obj firstKey(Obj set) { return host.call(set, "Key").object(); }
  Obj keysAnd(Obj set, Obj other) { return host.call(set, "KeysAnd", {host::obj(other)}).object(); }
  void dispose(Obj set) { host.call(set, "Dispose"); }
  Obj listAll(Obj set) { return host.call(set, "ListAll").object(); }

  // r.MoveNext(), r.NextValue(), r.Key.
  bool moveNext(Obj reader) { return host.call(reader, "MoveNext").word == 1; }
  Obj nextValue(Obj reader) { return host.call(reader, "NextValue").object(); }
  Obj readerKey(Obj reader) { return host.get(reader, "Key").object(); }

  // The set's store word as the plugin keeps it in the instance: 0 while it has none.
  uint32_t storeWord(Obj set) {
    uint32_t word;
    std::memcpy(&word, host.dataOf(set), sizeof word);
    return word;
  }

  void release(Obj o) {
    if (o != nullptr) host.release(o);
  }
  void releaseAll(const std::vector<Obj>& objects) {
    for (Obj o : objects) release(o);
  }

  // Checks that result is expected and that it came with a reference of its own (expected
  // then has refsBefore + 1), and gives that reference back.
  void take(Obj result, Obj expected, int32_t refsBefore,
            std::source_location where = std::source_location::current()) {
    if (result != expected) {
      ADD_FAILURE_AT(where.file_name(), where.line()) << "got " << result << ", expected " << expected;
      release(result);
      return;
    }
    if (expected == nullptr) return;
    expectRefs(expected, refsBefore + 1, where);
    release(result);
  }

  // n new plain objects (one reference each, the test's), in ascending address order.
  std::vector<Obj> ascending(size_t n) {
    std::vector<Obj> objects;
    for (size_t i = 0; i < n; ++i) objects.push_back(object());
    std::sort(objects.begin(), objects.end(), [](Obj a, Obj b) { return wordOf(a) < wordOf(b); });
    return objects;
  }

  // The members met by a new reader's walk from MoveNext() to false, references given back.
  std::vector<Obj> walk(Obj set) {
    Obj reader = listAll(set);
    std::vector<Obj> seen;
    while (Obj member = nextValue(reader)) {
      seen.push_back(member);
      release(member);
      if (seen.size() > 1'000'000) break;
    }
    release(reader);
    return seen;
  }
};
