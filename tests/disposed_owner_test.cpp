// Readers and accessors after Dispose() took their container's contents away: a reader
// standing on a member or a value reads nil without stepping, and a disposed NumberMap
// answers every overload as an empty map, with no reference touched.
#include <gtest/gtest.h>

#include "tests/support/plugin_test.h"

namespace {

using host::Obj;

class DisposedOwnerTest : public PluginTest {};

TEST_F(DisposedOwnerTest, SetReaderOnAMemberReadsNilOnceTheSetIsDisposed) {
  Obj set = make("SetOfObjects");
  Obj x = object();
  host.assign(set, "HasKey", {host::obj(x)}, host::boolean(true));
  Obj reader = host.call(set, "ListAll").object();
  ASSERT_EQ(host.call(reader, "MoveNext").word, 1u);
  host.call(set, "Dispose");
  EXPECT_TRUE(host.get(reader, "Key").isNil());
  expectRefs(x, 1);
  host.release(reader);
  host.release(set);
  host.release(x);
}

TEST_F(DisposedOwnerTest, DisposedNumberMapReadsEmptyThroughEveryOverload) {
  Obj map = make("NumberMap");
  host.call(map, "Constructor", {host::boolean(false), host::u32(0), host::i32(0), host::boolean(false)});
  Obj v = object();
  host.assign(map, "ObjectValue", {host::u32(7)}, host::obj(v));
  expectRefs(v, 2);
  host.call(map, "Dispose");
  expectRefs(v, 1);
  EXPECT_TRUE(host.call(map, "ObjectValue", {host::u32(7)}).isNil());
  EXPECT_TRUE(host.call(map, "ObjectValue", {host::obj(v)}).isNil());
  EXPECT_EQ(host.call(map, "Value", {host::u32(7)}).word, 0u);
  host.assign(map, "ObjectValue", {host::u32(7)}, host::obj(v));
  expectRefs(v, 1);
  host.release(map);
  host.release(v);
}

}  // namespace
