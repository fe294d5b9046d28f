// The substitute host names each fault it finds by its kind, in one message, at the moment
// it happens: a fault reported late, or as another kind (a lock let through on a dead
// object shows up only later as poison written), points a reader at the wrong code. Each
// case provokes one fault and asserts the whole report: kind, message and objects, with
// the objects named by serial so that the messages are exact.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/plugin_test.h"

namespace {

using host::FaultKind;
using host::Obj;

class HostFaultKindsTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    host.setObjectNamer([this](Obj o) { return "Thing" + std::to_string(host.serialOf(o)); });
  }
  void TearDown() override {
    host.setObjectNamer(nullptr);
    PluginTest::TearDown();
  }

  std::string name(Obj o) { return "Thing" + std::to_string(host.serialOf(o)); }

  // The faults of action, whole.
  std::vector<host::Fault> faultsOf(const std::function<void()>& action) {
    std::vector<host::Fault> seen;
    // collectFaults gives the fixture its failure handler back at the end.
    collectFaults([&] {
      host.setFaultHandler([&](const host::Fault& f) { seen.push_back(f); });
      action();
    });
    return seen;
  }

  // Exactly one fault, of this kind and message, naming o.
  void expectOneFault(const std::vector<host::Fault>& faults, FaultKind kind,
                      const std::string& message, Obj o) {
    ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "no fault" : faults[0].message);
    EXPECT_EQ(faults[0].kind, kind) << faults[0].message;
    EXPECT_EQ(faults[0].message, message);
    EXPECT_EQ(faults[0].objects, std::vector<Obj>{o});
  }
};

// A write past an object's data, never followed by a call on it, is found at its last
// release, before its memory is poisoned and the write with it lost.
TEST_F(HostFaultKindsTest, AWriteOutsideTheDataIsReportedAtTheLastRelease) {
  struct Case {
    const char* what;
    bool plain;
    int offset;  // from the start of the data
    const char* where;
  };
  const Case cases[] = {
      {"past an ObjectMap's data", false, 4, "byte 0 past the end of its 4 bytes of data"},
      {"into a plain object's guard", true, 3, "byte 19 of a plain object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Obj o = c.plain ? object() : make("ObjectMap");
    uint8_t* data = c.plain ? static_cast<uint8_t*>(o) + 16 : host.dataOf(o);
    data[c.offset] ^= 1;
    expectOneFault(faultsOf([&] { host.release(o); }), FaultKind::WriteOutside,
                   "something wrote into dying " + name(o) + ": " + c.where, o);
    expectDestroyed(o);
  }
}

// A destroyed object passed as an argument, by name or resolved on the general path: the
// host refuses it before the plugin could lock or read it.
TEST_F(HostFaultKindsTest, ADestroyedArgumentIsRefusedOnTheGeneralPath) {
  Obj map = make("ObjectMap");
  Obj value = object();
  Obj dead = object();
  host.release(dead);
  const std::string refused = ": the argument is destroyed " + name(dead);
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  };
  const Case cases[] = {
      {"a call by name", [&] { EXPECT_TRUE(host.call(map, "Value", {host::obj(dead)}).isNil()); },
       "ObjectMap.Value(Key as Object) as Object" + refused},
      {"an assignment by name", [&] { host.assign(map, "Value", {host::obj(dead)}, host::obj(value)); },
       "ObjectMap.Value(Key as Object) as Object (assigned)" + refused},
      {"the assigned value", [&] { host.assign(map, "Value", {host::obj(value)}, host::obj(dead)); },
       "ObjectMap.Value(Key as Object) as Object (assigned)" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectOneFault(faultsOf(c.action), FaultKind::UseOfDestroyed, c.message, dead);
    EXPECT_EQ(host.get(map, "Count").word, 0u);
    expectRefs(value, 1);
  }
  EXPECT_TRUE(faultsOf([&] { host.checkPoison(); }).empty()) << "the plugin touched the dead object";
  host.release(value);
  host.release(map);
}

// A resolved call or assignment with one argument more than its record has slots for is
// the program's mistake: the plugin is not called.
TEST_F(HostFaultKindsTest, OneArgumentTooManyForAResolvedRecordIsRefused) {
  Obj map = make("ObjectMap");
  Obj key = object();
  host.assign(map, "Value", {host::obj(key)}, host::obj(key));
  const host::ClassInfo& cls = *host.findClass("ObjectMap");
  const host::MethodInfo& dispose = host::chooseOverload(cls, "Dispose", {});
  const host::MethodInfo& value = host::chooseOverload(cls, "Value", {host::Type::Object});
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {"a call", [&] { host.callResolved(map, dispose, std::vector<host::Value>{host::i32(1)}); },
       "ObjectMap.Dispose() takes no arguments, not 1"},
      {"an assignment",
       [&] {
         host.assignResolved(map, value, std::vector<host::Value>{host::obj(key), host::i32(1)}, host::obj(nullptr));
       },
       "ObjectMap.Value(Key as Object) as Object takes 1 argument, not 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.action();
      ADD_FAILURE() << "no ProgramError";
    } catch (const host::ProgramError& e) {
      EXPECT_EQ(e.kind(), host::ProgramErrorKind::WrongArgumentCount) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(host.get(map, "Count").word, 1u);
    expectRefs(key, 3);
  }
  host.call(map, "Dispose");
  host.release(key);
  host.release(map);
}

// A destructor (here a hook) that takes a reference on its own object: the host leaves
// the object alive with that reference rather than burying an object someone holds.
TEST_F(HostFaultKindsTest, AnObjectThatGainsAReferenceWhileDyingIsLeftAlive) {
  int destructions = 0;
  Obj o = object([&](Obj self) {  // an object's own hook runs at its first destruction only
    ++destructions;
    host.lock(self);
  });
  expectOneFault(faultsOf([&] { host.release(o); }), FaultKind::GainedReference,
                 name(o) + " gained 1 reference(s) while it was being destroyed; it is left alive", o);
  expectRefs(o, 1);
  EXPECT_TRUE(faultsOf([&] { host.release(o); }).empty());
  EXPECT_EQ(destructions, 1);
  expectDestroyed(o);
}

// The plugin's lock of a destroyed object is refused as it is made, and leaves the dead
// object's memory as it was.
TEST_F(HostFaultKindsTest, ThePluginsLockOfADestroyedObjectIsRefused) {
  auto pluginLock = *host.symbolAs<void (*)(Obj)>("VuLockReal");
  Obj dead = object();
  host.release(dead);
  expectOneFault(faultsOf([&] { pluginLock(dead); }), FaultKind::UseOfDestroyed,
                 "\"REALLockObject\" on destroyed " + name(dead), dead);
  EXPECT_TRUE(faultsOf([&] { host.checkPoison(); }).empty()) << "the lock wrote into the dead object";
}

}  // namespace
