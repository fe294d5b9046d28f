// Host::recycleDestroyed, which lets one Host run an unbounded series of independent
// sequences (the fuzzers): it gives back destroyed objects' memory after a last poison
// check, clears the logs and the destruction order, and leaves every live object, its
// count and its class as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace {

using host::Obj;

class HostRecycleTest : public PluginTest {};

TEST_F(HostRecycleTest, ForgetsTheDeadAndKeepsTheLiving) {
  Obj map = make("ObjectMap");
  Obj kept = object(), gone = object();
  host.assign(map, "Value", {host::obj(kept)}, host::obj(gone));
  host.release(gone);
  host.assign(map, "Value", {host::obj(kept)}, host::obj(nullptr));
  ASSERT_TRUE(host.destroyed(gone));
  const size_t live = host.liveObjects();
  host.recycleDestroyed();
  EXPECT_FALSE(host.destroyed(gone));   // no longer known at all
  EXPECT_EQ(host.destroyedObjects(), 0u);
  EXPECT_EQ(host.calls("REALUnlockObject"), 0);
  EXPECT_EQ(host.liveObjects(), live);
  expectRefs(kept, 1);
  expectRefs(map, 1);
  EXPECT_EQ(host.classOf(map), "ObjectMap");
  // The map still works, and what dies from now on is counted afresh.
  Obj v = object();
  host.assign(map, "Value", {host::obj(kept)}, host::obj(v));
  host.release(v);
  host.call(map, "Dispose");
  EXPECT_EQ(host.destructionOrder(), std::vector<Obj>{v});
  host.release(map);
  host.release(kept);
}

TEST_F(HostRecycleTest, ReportsAWriteIntoADestroyedObjectBeforeForgettingIt) {
  auto vuLock = host.symbolAs<Obj(Obj)>("VuLock");
  Obj o = object();
  host.release(o);
  vuLock(o);  // a lock in place on a stale pointer, not yet seen by any crossing
  auto faults = collectFaults([&] { host.recycleDestroyed(); });
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("after its destruction"), std::string::npos) << faults[0];
}

}  // namespace
