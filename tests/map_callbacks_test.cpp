// Host destructors that call back into the map that is releasing them. A release can be an
// object's last, and the host then runs its destructor, which may read the same map, walk
// it, store into it, remove from it or dispose of it. Every combination of what releases
// (a replacement, a removal, Dispose(), the map's own destruction) and what the destructor
// does is run for each map class where the class can release an object that way. What the
// destructor sees must be a consistent map, what it changes must hold afterwards, nothing
// may touch a destroyed object (the host faults), and no reference may be lost or leaked
// (the fixture's end-of-test check).
//
// While the map itself is being destroyed the host refuses calls on it, as a program has
// no reference left to call through; that case calls the functions named in the class
// records directly, as a destructor holding a plain pointer to the map would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tests/support/map_fixture.h"

namespace {

enum class Trigger { Replace, Remove, Dispose, Destroy };
enum class Action { Read, Walk, Store, Remove, Dispose };
enum class Victim { Value, Key };

const char* name(Trigger t) {
  const char* names[] = {"Replace", "Remove", "Dispose", "Destroy"};
  return names[static_cast<int>(t)];
}
const char* name(Action a) {
  const char* names[] = {"Read", "Walk", "Store", "Remove", "Dispose"};
  return names[static_cast<int>(a)];
}

struct CallbackCase {
  MapClass kind;
  Trigger trigger;
  Action action;
  Victim victim;
};

void PrintTo(const CallbackCase& c, std::ostream* out) {
  *out << c.kind.map << " " << name(c.trigger) << " " << name(c.action)
       << (c.victim == Victim::Key ? " key" : " value");
}

// Every case a class can meet: a replacement or removal releases a value the map alone
// holds (the key of a removal is the caller's and survives it); Dispose() and destruction
// release keys and values alike. A walk needs a reader, which cannot be made on a map
// being destroyed.
std::vector<CallbackCase> allCases() {
  std::vector<CallbackCase> cases;
  for (const MapClass& kind : kAllMapClasses)
    for (Trigger trigger : {Trigger::Replace, Trigger::Remove, Trigger::Dispose, Trigger::Destroy})
      for (Action action : {Action::Read, Action::Walk, Action::Store, Action::Remove, Action::Dispose})
        for (Victim victim : {Victim::Value, Victim::Key}) {
          bool releasesAll = trigger == Trigger::Dispose || trigger == Trigger::Destroy;
          if (victim == Victim::Value && !kind.objectValues) continue;
          if (victim == Victim::Key && (!kind.objectKeys || !releasesAll)) continue;
          if (trigger == Trigger::Destroy && action == Action::Walk) continue;
          cases.push_back({kind, trigger, action, victim});
        }
  return cases;
}

std::string caseName(const testing::TestParamInfo<CallbackCase>& info) {
  const CallbackCase& c = info.param;
  return std::string(c.kind.map) + name(c.trigger) + name(c.action) +
         (c.victim == Victim::Key ? "Key" : "Value");
}

class MapCallbackTest : public MapTest, public testing::WithParamInterface<CallbackCase> {
 protected:
  const MapClass& kind() const { return GetParam().kind; }

  // ---- the map's functions, called straight through the class records
  uint32_t function(const char* declaration, bool assignment) {
    const host::ClassInfo* cls = host.findClass(kind().map);
    for (const host::MethodInfo& m : cls->methods)
      if (m.declaration == declaration) return assignment ? m.setFunction : m.function;
    throw std::runtime_error(std::string("no ") + declaration);
  }
  const char* valueDeclaration() const {
    if (!kind().objectKeys) return "Value(Key as UInt32) as Object";
    return kind().objectValues ? "Value(Key as Object) as Object" : "Value(Key as Object) as UInt32";
  }
  template <class... Words> uint32_t direct(uint32_t f, Words... words) {
    return reinterpret_cast<uint32_t (*)(Words...)>(static_cast<uintptr_t>(f))(words...);
  }

  // ---- what a destructor does to the map, through the host or directly
  void storeInto(Obj map, uint32_t key, uint32_t value) {
    if (!directCalls_) return store(map, kind(), key, value);
    direct(function(valueDeclaration(), true), wordOf(map), key, value);
  }
  uint32_t lookupIn(Obj map, uint32_t key) {
    if (!directCalls_) return lookup(map, kind(), key);
    uint32_t word = direct(function(valueDeclaration(), false), wordOf(map), key);
    if (kind().objectValues && word != 0) host.release(objectAt(word));
    return word;
  }
  int32_t countOf(Obj map) {
    if (!directCalls_) return count(map);
    return static_cast<int32_t>(direct(host.findClass(kind().map)->properties[0].getter, wordOf(map), 0u));
  }
  void disposeOf(Obj map) {
    if (!directCalls_) return dispose(map);
    direct(function("Dispose()", false), wordOf(map));
  }

  bool directCalls_ = false;
};

TEST_P(MapCallbackTest, DestructorCallingBackFindsAConsistentMap) {
  const CallbackCase& c = GetParam();
  Obj map = make(kind().map);

  // Keys k0 to k3; the pairs k0, k1 and k2 are stored, and the victim (the value under
  // k1, or k1 itself) is held by the map alone and runs the action when it dies.
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 4; ++i)
    keys.push_back(kind().objectKeys ? wordOf(held(object())) : 10 * (i + 1));
  std::sort(keys.begin(), keys.end());
  auto keptValue = [&](uint32_t i) { return kind().objectValues ? wordOf(held(object())) : 100 + i; };
  std::vector<uint32_t> values = {keptValue(0), 0, keptValue(2), keptValue(3)};
  uint32_t replacement = keptValue(9);

  bool ran = false;
  // A dying key cannot be passed to the host as an argument, so Read leaves it out.
  std::vector<uint32_t> readKeys = {keys[0], keys[2]};
  if (c.victim == Victim::Value) readKeys.push_back(keys[1]);
  std::optional<int32_t> seenCount;
  MapModel seenReads;
  std::optional<MapModel> seenWalk;
  auto action = [&](Obj) {
    ran = true;
    switch (c.action) {
      case Action::Read:
        seenCount = countOf(map);
        for (uint32_t key : readKeys) seenReads[key] = lookupIn(map, key);
        break;
      case Action::Walk: seenWalk = walk(map, kind()); break;
      case Action::Store: storeInto(map, keys[3], values[3]); break;
      case Action::Remove: storeInto(map, keys[0], 0); break;
      case Action::Dispose: disposeOf(map); break;
    }
  };

  Obj victim = object(action);
  if (c.victim == Victim::Key) {
    keys[1] = wordOf(victim);              // wherever it falls in key order
    values[1] = keptValue(1);
  } else {
    values[1] = wordOf(victim);
  }
  for (uint32_t i = 0; i < 3; ++i) store(map, kind(), keys[i], values[i]);
  host.release(victim);                    // the map holds its only reference now
  expectRefs(victim, 1);

  // What the map holds once the trigger has changed it, before the release that runs
  // the destructor, and what it holds after the destructor's action.
  MapModel during = {{keys[0], values[0]}, {keys[1], values[1]}, {keys[2], values[2]}};
  switch (c.trigger) {
    case Trigger::Replace: during[keys[1]] = replacement; break;
    case Trigger::Remove: during.erase(keys[1]); break;
    case Trigger::Dispose:
    case Trigger::Destroy: during.clear(); break;
  }
  MapModel after = during;
  bool releasesAll = c.trigger == Trigger::Dispose || c.trigger == Trigger::Destroy;
  if (!releasesAll) {
    if (c.action == Action::Store) after[keys[3]] = values[3];
    if (c.action == Action::Remove) after.erase(keys[0]);
    if (c.action == Action::Dispose) after.clear();
  }

  switch (c.trigger) {
    case Trigger::Replace: store(map, kind(), keys[1], replacement); break;
    case Trigger::Remove: store(map, kind(), keys[1], 0); break;
    case Trigger::Dispose: dispose(map); break;
    case Trigger::Destroy:
      directCalls_ = true;
      host.release(map);
      break;
  }
  EXPECT_TRUE(ran) << "the victim's destructor did not run";
  expectDestroyed(victim);

  if (c.action == Action::Read) {
    EXPECT_EQ(seenCount, static_cast<int32_t>(during.size()));
    for (uint32_t key : readKeys)
      EXPECT_EQ(seenReads[key], during.count(key) ? during[key] : 0u) << "key " << key;
  }
  if (c.action == Action::Walk) {
    EXPECT_EQ(seenWalk, during);
  }

  if (c.trigger == Trigger::Destroy) {
    expectDestroyed(map);
    return;                                // the fixture proves every reference came back
  }
  EXPECT_EQ(count(map), static_cast<int32_t>(after.size()));
  EXPECT_EQ(walk(map, kind()), after);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapCallbackTest, testing::ValuesIn(allCases()), caseName);

}  // namespace
