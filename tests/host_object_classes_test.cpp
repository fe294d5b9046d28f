// What the substitute host offers a program runner beyond the plugin's own classes:
// classes of the program's own whose destroy hook may call back into the container that
// is releasing the object, client data and birth marks, a bounded quarantine, faults that
// name their objects, a structured overload failure, and calls by a resolved record that
// allocate nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

using host::Obj;
using host::Type;
using host::Value;
using Kind = host::ProgramError::Kind;

void expectFault(const std::vector<std::string>& faults, const std::string& part) {
  bool any = false;
  for (const std::string& f : faults) any = any || f.find(part) != std::string::npos;
  EXPECT_TRUE(any) << "no fault mentions " << part;
}

class HostObjectClassesTest : public PluginTest {
 protected:
  const host::MethodInfo& record(const char* cls, const char* name, std::vector<Type> args,
                                 host::CallForm form = host::CallForm::Call,
                                 Type assigned = Type::Nothing) {
    return host::chooseOverload(*host.findClass(cls), name, args, form, assigned);
  }
};

TEST_F(HostObjectClassesTest, ProgramClassesMakePlainObjectsAndRefuseTakenNames) {
  std::vector<Obj> ended;
  const host::ObjectClass* job = host.defineObjectClass("Job", [&](Obj o) {
    // Still this host's, with no reference left, while the hook runs.
    EXPECT_EQ(host.refs(o), 0);
    EXPECT_TRUE(host.alive(o));
    ended.push_back(o);
  });
  Obj a = host.newObject(job);
  EXPECT_EQ(host.classOf(a), "Job");
  EXPECT_EQ(host.classOfObject(a), job);
  EXPECT_EQ(host.className(job), "Job");
  EXPECT_EQ(host.objectClass("Job"), job);
  EXPECT_EQ(host.classInfo(job), nullptr);
  expectRefs(a, 1);
  host.lock(a);
  host.release(a);
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(host.releaseIfAlive(a));
  EXPECT_EQ(ended, std::vector<Obj>{a});
  expectDestroyed(a);
  EXPECT_FALSE(host.releaseIfAlive(a));  // destroyed: nothing, and no fault
  int local = 0;
  EXPECT_FALSE(host.releaseIfAlive(&local));
  EXPECT_FALSE(host.releaseIfAlive(nullptr));

  for (const char* taken : {"job", "OBJECTMAP", "Object", "SparseArray"}) {
    SCOPED_TRACE(taken);
    try {
      host.defineObjectClass(taken);
      ADD_FAILURE() << "defined";
    } catch (const host::ProgramError& e) {
      EXPECT_EQ(e.kind(), Kind::ClassNameTaken);
    }
  }
  // A plugin class has its handle too, and makes instances through it.
  const host::ClassInfo* mapInfo = host.findClass("ObjectMap");
  const host::ObjectClass* map = host.objectClass(*mapInfo);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host.classInfo(map), mapInfo);
  Obj m = host.newObject(map);
  EXPECT_EQ(host.classOf(m), "ObjectMap");
  host.release(m);
  m = host.create(*mapInfo);
  EXPECT_EQ(host.get(m, "Count").word, 0u);
  host.release(m);
}

// The situation the library is built to survive: the container's release of its last
// reference to an object runs the object's class hook, which reads from and writes into
// that same container, from inside the plugin call that released it.
TEST_F(HostObjectClassesTest, DestroyHookReentersTheContainerReleasingIt) {
  Obj map = make("ObjectMap");
  Obj keyA = object(), keyB = object(), keyC = object();
  int32_t countSeen = -1;
  Obj stored = nullptr;
  const host::ObjectClass* job = nullptr;
  const host::ObjectClass* note = host.defineObjectClass("Note");
  job = host.defineObjectClass("Job", [&](Obj) {
    countSeen = static_cast<int32_t>(host.get(map, "Count").word);
    if (stored == nullptr) {
      stored = host.newObject(note);  // a fresh object, handed to the map
      host.assign(map, "Value", {host::obj(keyC)}, host::obj(stored));
      host.release(stored);
    }
    host.assign(map, "Value", {host::obj(keyB)}, host::obj(nullptr));
  });
  Obj a = host.newObject(job);
  Obj b = host.newObject(job);
  host.assign(map, "Value", {host::obj(keyA)}, host::obj(a));
  host.assign(map, "Value", {host::obj(keyB)}, host::obj(b));
  host.release(a);
  host.release(b);
  // Replacing a's entry releases a inside the call; a's hook empties keyB's entry, which
  // destroys b, whose hook runs in turn, still inside the outer call.
  host.assign(map, "Value", {host::obj(keyA)}, host::obj(nullptr));
  expectDestroyed(a);
  expectDestroyed(b);
  ASSERT_NE(stored, nullptr);
  expectRefs(stored, 1);
  Value v = host.call(map, "Value", {host::obj(keyC)});
  EXPECT_EQ(v.object(), stored);
  host.release(v.object());
  EXPECT_GE(countSeen, 1);
  host.call(map, "Dispose");
  host.release(map);
  for (Obj k : {keyA, keyB, keyC}) host.release(k);
}

// A dying object may be lent to the plugin by its own hook: read, looked up, added and
// removed again, with the count back at 0 when the hook returns. One the plugin keeps is
// the GainedReference fault, and the object is left alive with the set's reference.
TEST_F(HostObjectClassesTest, ADyingObjectIsLentToThePluginByItsHook) {
  Obj set = make("SetOfObjects");
  Obj map = make("ObjectMap");
  Obj other = object();
  bool keep = false;
  std::vector<int32_t> seen;
  const host::ObjectClass* job = host.defineObjectClass("Job", [&](Obj o) {
    seen.push_back(static_cast<int32_t>(host.call(set, "HasKey", {host::obj(o)}).word));
    Value v = host.call(map, "Value", {host::obj(o)});
    seen.push_back(v.isNil() ? 0 : 1);
    host.assign(set, "HasKey", {host::obj(o)}, host::boolean(true));
    seen.push_back(host.refs(o));
    if (!keep) host.assign(set, "HasKey", {host::obj(o)}, host::boolean(false));
    seen.push_back(host.refs(o));
    seen.push_back(static_cast<int32_t>(host.get(set, "Count").word));
  });
  Obj lent = host.newObject(job);
  host.release(lent);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 0, 0}));
  expectDestroyed(lent);

  keep = true;
  seen.clear();
  Obj kept = host.newObject(job);
  std::vector<std::string> faults = collectFaults([&] { host.release(kept); });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 1}));
  ASSERT_EQ(faults.size(), 1u);
  expectFault(faults, "gained 1 reference(s) while it was being destroyed; it is left alive");
  expectRefs(kept, 1);
  keep = false;
  seen.clear();
  host.call(set, "Dispose");  // the last reference: destroyed now, its hook run again
  expectDestroyed(kept);
  EXPECT_EQ(seen.size(), 5u);
  host.release(set);
  host.release(map);
  host.release(other);
}

TEST_F(HostObjectClassesTest, ClientDataAndBirthMarksFollowEachObject) {
  int word = 0;
  host.setBirthMark(7);
  Obj a = object();
  host.setClientData(a, &word);
  Obj set = make("SetOfObjects");
  host.setBirthMark(9);
  host.assign(set, "HasKey", {host::obj(a)}, host::boolean(true));
  Value reader = host.call(set, "ListAll");  // made by the plugin, through "CreateInstance"
  EXPECT_EQ(host.clientData(a), &word);
  EXPECT_EQ(host.clientData(set), nullptr);
  EXPECT_EQ(host.birthMark(a), 7u);
  EXPECT_EQ(host.birthMark(set), 7u);
  EXPECT_EQ(host.birthMark(reader.object()), 9u);
  EXPECT_LT(host.serialOf(a), host.serialOf(set));

  std::vector<host::LiveObject> first = host.liveObjectReport(2);
  ASSERT_EQ(first.size(), 2u);
  std::vector<Obj> all = host.liveObjectList();
  EXPECT_EQ(first[0].object, all[0]);
  EXPECT_EQ(first[1].object, all[1]);
  std::vector<host::LiveObject> every = host.liveObjectReport(1000);
  ASSERT_EQ(every.size(), host.liveObjects());
  const host::LiveObject& last = every.back();
  EXPECT_EQ(last.object, reader.object());
  EXPECT_EQ(last.birthMark, 9u);
  EXPECT_EQ(last.refs, 1);
  EXPECT_EQ(host.className(last.cls), "ObjectSetReader");

  host.release(reader.object());
  host.call(set, "Dispose");
  host.release(set);
  // Readable while the object is in quarantine, for the messages that name it.
  host.release(a);
  EXPECT_EQ(host.clientData(a), &word);
}

TEST_F(HostObjectClassesTest, FaultsNameTheirObjectsThroughTheNamer) {
  Obj o = object();
  host.setObjectNamer([&](Obj x) { return "Thing" + std::to_string(host.serialOf(x)); });
  std::vector<host::Fault> seen;
  // collectFaults gives the fixture its failure handler back at the end.
  collectFaults([&] {
    host.setFaultHandler([&](const host::Fault& f) { seen.push_back(f); });
    host.release(o);
    host.release(o);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, host::FaultKind::UseOfDestroyed);
  EXPECT_EQ(seen[0].objects, std::vector<Obj>{o});
  EXPECT_EQ(seen[0].message,
            "the host's release on destroyed Thing" + std::to_string(host.serialOf(o)));

  // A ProgramError names its objects the same way.
  Obj set = make("SetOfObjects");
  Obj map = make("ObjectMap");
  try {
    host.call(set, "KeysAnd", {host::obj(map)});
    ADD_FAILURE() << "called";
  } catch (const host::ProgramError& e) {
    EXPECT_EQ(e.kind(), Kind::WrongArgumentType);
    EXPECT_EQ(e.objects(), std::vector<Obj>{map});
    ASSERT_NE(e.overloadFailure(), nullptr);
    EXPECT_EQ(e.overloadFailure()->argument, 0);
    EXPECT_EQ(e.overloadFailure()->wantedTypeName, "SetOfObjects");
    EXPECT_NE(std::string(e.what()).find("Thing" + std::to_string(host.serialOf(map))),
              std::string::npos)
        << e.what();
  }
  host.setObjectNamer(nullptr);
  host.release(set);
  host.release(map);
}

TEST_F(HostObjectClassesTest, OverloadFailuresSayWhatDidNotFit) {
  using host::CallForm;
  const auto O = Type::Object, I = Type::Integer, B = Type::Boolean;
  struct Case {
    const char* cls;
    const char* name;
    std::vector<Type> args;
    CallForm form;
    Type assigned;
    Kind kind;
    size_t candidates;
    int argument;
    Type wanted;
    const char* wantedTypeName;
  };
  const Case cases[] = {
      {"ObjectMap", "Count", {}, CallForm::Call, Type::Nothing, Kind::UnknownMethod, 0, -1,
       Type::Nothing, ""},
      {"SetOfObjects", "Dispose", {}, CallForm::Assignment, O, Kind::NotAssignable, 1, -1,
       Type::Nothing, ""},
      {"ObjectMap", "value", {O, O, O}, CallForm::Call, Type::Nothing, Kind::WrongArgumentCount,
       2, -1, Type::Nothing, ""},
      {"ObjectMap", "Value", {I}, CallForm::Call, Type::Nothing, Kind::WrongArgumentType, 1, 0,
       O, "Object"},
      {"SetOfObjects", "HasKey", {O}, CallForm::Assignment, I, Kind::WrongArgumentType, 1, 1, B,
       "Boolean"},
      {"NumberMap", "Value", {B}, CallForm::Call, Type::Nothing, Kind::NoMatchingOverload, 2, -1,
       Type::Nothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.name);
    const host::ClassInfo& cls = *host.findClass(c.cls);
    host::OverloadFailure failure;
    EXPECT_EQ(host::findOverload(cls, c.name, c.args, c.form, c.assigned, &failure), nullptr);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.candidates.size(), c.candidates);
    EXPECT_EQ(failure.argument, c.argument);
    EXPECT_EQ(failure.wanted, c.wanted);
    EXPECT_EQ(failure.wantedTypeName, c.wantedTypeName);
    try {
      host::chooseOverload(cls, c.name, c.args, c.form, c.assigned);
      ADD_FAILURE() << "chosen";
    } catch (const host::ProgramError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      ASSERT_NE(e.overloadFailure(), nullptr);
      EXPECT_EQ(e.overloadFailure()->candidates, failure.candidates);
      EXPECT_EQ(e.what(),
                host::overloadMessage(cls, c.name, c.args, c.form, c.assigned, failure));
    }
  }
  const host::MethodInfo& key = record("SetOfObjects", "Key", {});
  EXPECT_EQ(host::requiredArguments(key, CallForm::Call), 0u);
  EXPECT_EQ(host::argumentSlots(key, CallForm::Call), 1u);
  const host::MethodInfo& put = record("NumberMap", "Value", {O}, CallForm::Assignment, I);
  EXPECT_EQ(host::requiredArguments(put, CallForm::Assignment), 1u);
  EXPECT_EQ(host::assignedType(put), Type::UInt32);
  EXPECT_EQ(host::argumentScore(Type::UInt32, I), 1);
  EXPECT_EQ(host::argumentScore(B, I), -1);
}

// The path a program runner takes once it has resolved its records: nothing allocated on
// the host's side (the plugin's own requests are its own), and the same reference effects.
TEST_F(HostObjectClassesTest, ResolvedCallsAllocateNothingOnTheHostsSide) {
  host.setEntryArgumentLog(false);
  Obj array = make("SparseArray");
  const host::ClassInfo& cls = *host.findClass("SparseArray");
  const host::MethodInfo& put = record("SparseArray", "Value", {Type::UInt32},
                                       host::CallForm::Assignment, Type::Object);
  const host::MethodInfo& read = record("SparseArray", "Value", {Type::UInt32});
  const host::PropertyInfo& count = cls.properties.front();
  ASSERT_EQ(count.name, "Count");
  std::vector<Obj> objects;
  for (int i = 0; i < 64; ++i) objects.push_back(object());
  // Warm up: the first crossings may grow the host's bookkeeping once.
  Value key = host::u32(0);
  host.assignResolved(array, put, {&key, 1}, host::obj(objects[0]));

  failing_malloc::reset();
  for (uint32_t i = 0; i < 64; ++i) {
    key = host::u32(i % 8);
    host.assignResolved(array, put, {&key, 1}, host::obj(objects[i]));
    Value v = host.callResolved(array, read, {&key, 1});
    EXPECT_EQ(v.object(), objects[i]);
    host.release(v.object());
    EXPECT_EQ(host.getResolved(array, count).word, i < 8 ? i + 1 : 8);
  }
  EXPECT_EQ(failing_malloc::otherRequests(), 0u);
  host.call(array, "Dispose");
  host.release(array);
  for (Obj o : objects) host.release(o);
  host.setEntryArgumentLog(true);

  // A record of another class, or a property of another, is refused before any call, and
  // so is a record whose last parameter assigns, used as a call.
  Obj map = make("ObjectMap");
  EXPECT_THROW(host.callResolved(map, read, {&key, 1}), host::ProgramError);
  EXPECT_THROW(host.getResolved(map, count), host::ProgramError);
  host.release(map);
  Obj numbers = make("NumberMap");
  const host::MethodInfo& store =
      record("NumberMap", "Value", {Type::Object}, host::CallForm::Assignment, Type::UInt32);
  ASSERT_TRUE(host::assignsLast(store));
  Value both[] = {host::obj(numbers), host::u32(1)};
  try {
    host.callResolved(numbers, store, both);
    ADD_FAILURE() << "called";
  } catch (const host::ProgramError& e) {
    EXPECT_EQ(e.kind(), Kind::NotAssignable);
  }
  EXPECT_EQ(host.get(numbers, "Count").word, 0u);
  host.release(numbers);
}

// What a program runner hands over with a resolved call comes back however the call
// ends: after a store that keeps it, after a lookup that keeps nothing, and as a
// ProgramError leaves, in the order the runner's scopes would release it.
TEST_F(HostObjectClassesTest, HandedOverReferencesAreGivenBackHoweverTheCallEnds) {
  using Handover = host::Host::Handover;
  Obj map = make("ObjectMap");
  const host::MethodInfo& put =
      record("ObjectMap", "Value", {Type::Object}, host::CallForm::Assignment, Type::Object);
  const host::MethodInfo& lookup = record("ObjectMap", "Value", {Type::Object, Type::Object});
  const host::MethodInfo& read = record("ObjectMap", "Value", {Type::Object});

  // The map keeps key and value: theirs are its references now; the hold on the map is
  // given back.
  Obj key = object();
  Obj value = object();
  Value keyWord = host::obj(key);
  host.assignResolved(map, put, {&keyWord, 1}, host::obj(value), Handover{true, true, 1});
  expectRefs(map, 1);
  expectRefs(key, 1);
  expectRefs(value, 1);
  Value found = host.callResolved(map, read, {&keyWord, 1}, Handover{true, false, 0});
  EXPECT_EQ(found.object(), value);
  expectRefs(value, 2);
  host.release(value);

  // A lookup of a key it does not hold answers the default with a reference of its own;
  // the given key dies as it comes back, and a nil argument given is no reference.
  Obj absent = object();
  Obj fallback = object();
  Value both[] = {host::obj(absent), host::obj(fallback)};
  found = host.callResolved(map, lookup, both, Handover{false, false, 3});
  EXPECT_EQ(found.object(), fallback);
  expectDestroyed(absent);
  expectRefs(fallback, 1);
  host.release(fallback);
  Value nils[] = {host::obj(nullptr), host::obj(nullptr)};
  EXPECT_EQ(host.callResolved(map, lookup, nils, Handover{true, false, 3}).object(), nullptr);

  // A record of another class is refused after the instance is held: the assigned value
  // goes back first, then the arguments from the last, then the hold.
  std::vector<Obj> order;
  auto noted = [&] { return object([&](Obj o) { order.push_back(o); }); };
  Obj first = noted();
  Obj second = noted();
  Obj assigned = noted();
  host::MethodInfo foreign = lookup;
  Value pair[] = {host::obj(first), host::obj(second)};
  EXPECT_THROW(
      host.assignResolved(map, foreign, pair, host::obj(assigned), Handover{true, true, 3}),
      host::ProgramError);
  EXPECT_EQ(order, (std::vector<Obj>{assigned, second, first}));
  expectRefs(map, 1);
  // So is what goes with a call on nil, before any instance is held; an argument not
  // given stays the caller's.
  Obj given = object();
  Obj kept = object();
  Value two[] = {host::obj(kept), host::obj(given)};
  EXPECT_THROW(host.callResolved(nullptr, lookup, two, Handover{true, false, 2}),
               host::ProgramError);
  expectDestroyed(given);
  expectRefs(kept, 1);
  host.release(kept);

  host.call(map, "Dispose");
  expectDestroyed(key);
  host.release(map);
}

// Under a budget, a million-object churn keeps only the newest destroyed objects: the
// oldest leave after a last poison check, and a use of one still kept is still caught.
// The resolved forms take a common way decided from what was worked out as each record was
// read; what that way cannot take must go the general way, with its checks: a missing
// argument takes its default, an object for a parameter that names a class is checked
// against it, a destroyed argument or assigned value is refused before any call.
TEST_F(HostObjectClassesTest, ResolvedCallsCheckWhatTheCommonWayCannotTake) {
  using Type = host::Type;
  using host::CallForm;
  Obj set = make("SetOfObjects");
  Obj member = object();
  const host::MethodInfo& hasKey =
      record("SetOfObjects", "HasKey", {Type::Object}, CallForm::Assignment, Type::Boolean);
  Value memberWord = host::obj(member);
  host.assignResolved(set, hasKey, {&memberWord, 1}, host::boolean(true));
  expectRefs(member, 2);

  // Key() without its argument: the default position 1.
  const host::MethodInfo& key = record("SetOfObjects", "Key", {});
  Value first = host.callResolved(set, key, {});
  EXPECT_EQ(first.object(), member);
  host.release(first.object());

  // KeysAnd(Other as SetOfObjects) given an ObjectMap.
  Obj map = make("ObjectMap");
  const host::MethodInfo& keysAnd = record("SetOfObjects", "KeysAnd", {Type::Object});
  Value mapWord = host::obj(map);
  try {
    host.callResolved(set, keysAnd, {&mapWord, 1});
    ADD_FAILURE() << "called";
  } catch (const host::ProgramError& e) {
    EXPECT_EQ(e.kind(), Kind::WrongArgumentType);
  }
  expectRefs(map, 1);
  expectRefs(set, 1);
  Value setWord = host::obj(set);
  Value both = host.callResolved(set, keysAnd, {&setWord, 1});
  EXPECT_EQ(host.getResolved(both.object(), host.findClass("SetOfObjects")->properties.front())
                .word,
            1u);
  host.release(both.object());
  host.release(map);

  // A destroyed argument, and a destroyed assigned value.
  Obj gone = object();
  host.release(gone);
  Value goneWord = host::obj(gone);
  expectFault(collectFaults([&] {
                host.assignResolved(set, hasKey, {&goneWord, 1}, host::boolean(true));
              }),
              "the argument is destroyed");
  Obj array = make("SparseArray");
  const host::MethodInfo& put =
      record("SparseArray", "Value", {Type::UInt32}, CallForm::Assignment, Type::Object);
  Value one = host::u32(1);
  expectFault(collectFaults([&] { host.assignResolved(array, put, {&one, 1}, goneWord); }),
              "the argument is destroyed");
  EXPECT_EQ(host.getResolved(array, host.findClass("SparseArray")->properties.front()).word, 0u);
  host.release(array);

  host.call(set, "Dispose");
  expectRefs(member, 1);
  host.release(set);
  host.release(member);
}

TEST_F(HostObjectClassesTest, QuarantineBudgetKeepsTheNewestDestroyedObjects) {
  constexpr size_t kBudget = 64 * 1024;
  host.useToolStrictness(kBudget);
  Obj array = make("SparseArray");
  const host::MethodInfo& put = record("SparseArray", "Value", {Type::UInt32},
                                       host::CallForm::Assignment, Type::Object);
  const size_t before = host.destroyedObjects();
  Value key = host::u32(1);
  for (int i = 0; i < 20000; ++i) {
    Obj o = host.newObject();
    host.assignResolved(array, put, {&key, 1}, host::obj(o));
    host.release(o);
  }
  host.assignResolved(array, put, {&key, 1}, host::obj(nullptr));
  EXPECT_EQ(host.destroyedObjects() - before, 20000u);
  std::vector<Obj> kept = host.destructionOrder();
  EXPECT_LT(kept.size(), kBudget / 64);
  EXPECT_GT(kept.size(), 100u);
  EXPECT_TRUE(host.destroyed(kept.back()));

  // A lock the plugin makes in place on the newest destroyed object shows within the
  // crossings a tool lets go unchecked, and one on an object about to leave shows at its
  // last check.
  auto vuLock = host.symbolAs<Obj(Obj)>("VuLock");
  vuLock(kept.back());
  expectFault(collectFaults([&] {
                for (int i = 0; i < 16; ++i) host.get(array, "Count");
              }),
              "after its destruction");
  vuLock(kept.front());
  expectFault(collectFaults([&] {
                for (int i = 0; i < 2000; ++i) host.release(host.newObject());
              }),
              "after its destruction");
  host.call(array, "Dispose");
  host.release(array);
}

}  // namespace
