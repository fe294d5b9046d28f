// Chains of containers, each holding the next, dropped from the head. The host destroys a
// chain one destructor inside the other, so without a bound on that nesting the stack
// runs out at a few ten thousand links. Every chain here is dropped on a thread whose
// stack is 256 KB, far less than a million nested destructions need, so a chain that comes
// apart proves the bound rather than the size of the machine's stack.
//
// Each link is a container of the library holding the next one as a key, a value or a
// member, or holding a reader over it. The chains are made of the library's containers
// only: a plain host object holds nothing, so nothing in the host's own release nests.
// Each test checks, besides the fixture's end-of-test counts, that every container of the
// chain was destroyed exactly once and nothing else was.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

using host::Obj;

constexpr size_t kSmallStackBytes = 256 * 1024;
constexpr uint32_t kMillion = 1000000;

// Runs body on a thread of its own with a 256 KB stack, and waits for it. A stack overflow
// there ends the whole test binary, which is how an unbounded nesting fails.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStackBytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// How a container holds the next link of a chain.
enum class Link {
  ObjectMapKeyAndValue,  // map.Value(next) = next: next is a key and a value
  SparseArrayValue,      // array.Value(7) = next
  SetMember,             // set.HasKey(next) = true
  ObjectNumbersKey,      // numbers.Value(next) = 1
  NumberMapValue,        // a NumberMap with UInt32 keys: map.ObjectValue(5) = next
  NumberMapKey,          // a NumberMap with object keys and numbers: map.Value(next) = 1
};

constexpr Link kAllLinks[] = {Link::ObjectMapKeyAndValue, Link::SparseArrayValue, Link::SetMember,
                              Link::ObjectNumbersKey,     Link::NumberMapValue,   Link::NumberMapKey};

const char* className(Link link) {
  switch (link) {
    case Link::ObjectMapKeyAndValue: return "ObjectMap";
    case Link::SparseArrayValue: return "SparseArray";
    case Link::SetMember: return "SetOfObjects";
    case Link::ObjectNumbersKey: return "ObjectNumbers";
    case Link::NumberMapValue:
    case Link::NumberMapKey: return "NumberMap";
  }
  return "";
}

const char* familyName(Link link) {
  const char* names[] = {"ObjectMap", "SparseArray", "SetOfObjects", "ObjectNumbers", "NumberMapValues",
                         "NumberMapKeys"};
  return names[static_cast<int>(link)];
}

std::string linkName(const testing::TestParamInfo<Link>& info) { return familyName(info.param); }
void PrintTo(Link link, std::ostream* os) { *os << familyName(link); }

// One chain: the link kinds it cycles through, and whether links go through readers in
// every other round of them (the container holds a reader over the next container, and
// only the reader holds that one).
struct ChainCase {
  std::string name;
  std::vector<Link> links;
  bool throughReaders;
  uint32_t length;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class DeepDestructionTest : public PluginTest {
 protected:
  // A million objects die in each chain: each crossing checks only the few destroyed last
  // for poison, and the end of the test checks all of them.
  DeepDestructionTest() { host.setCrossingPoisonCheck(16, 16); }

  // A new container that can hold a link of the given kind, with one reference, the test's.
  Obj newContainer(Link link) {
    Obj c = make(className(link));
    if (link == Link::NumberMapValue)
      host.call(c, "Constructor", {host::boolean(false), host::u32(0), host::i32(0), host::boolean(false)});
    else if (link == Link::NumberMapKey)
      host.call(c, "Constructor", {host::boolean(true), host::u32(0), host::i32(3), host::boolean(false)});
    return c;
  }

  // container comes to hold next (borrowed) as the link says.
  void hold(Obj container, Link link, Obj next) {
    switch (link) {
      case Link::ObjectMapKeyAndValue: host.assign(container, "Value", {host::obj(next)}, host::obj(next)); break;
      case Link::SparseArrayValue: host.assign(container, "Value", {host::u32(7)}, host::obj(next)); break;
      case Link::SetMember: host.assign(container, "HasKey", {host::obj(next)}, host::boolean(true)); break;
      case Link::ObjectNumbersKey: host.assign(container, "Value", {host::obj(next)}, host::u32(1)); break;
      case Link::NumberMapValue: host.assign(container, "ObjectValue", {host::u32(5)}, host::obj(next)); break;
      case Link::NumberMapKey: host.assign(container, "Value", {host::obj(next)}, host::u32(1)); break;
    }
  }

  // Builds the chain; returns its head, with the test's one reference, and fills `all`
  // with every object of the chain (containers and readers) and `expected` with the
  // references each must carry: one from its holder, two where it is a map's key and value.
  Obj build(const ChainCase& c, std::vector<Obj>& all, std::vector<int32_t>& expected) {
    const size_t size = c.throughReaders ? c.length / 2 * 3 + c.links.size() : c.length;
    all.reserve(size);
    expected.reserve(size);
    Obj head = newContainer(c.links[0]);
    all.push_back(head);
    expected.push_back(1);
    Obj last = head;
    for (uint32_t i = 1; i < c.length; ++i) {
      const Link link = c.links[(i - 1) % c.links.size()];
      const int32_t holderRefs = link == Link::ObjectMapKeyAndValue ? 2 : 1;
      Obj next = newContainer(c.links[i % c.links.size()]);
      // Readers in every other round of the families, so that each family's reader serves.
      // `all` lists the reader before the container it walks, which it holds.
      if (c.throughReaders && (i / c.links.size()) % 2 == 1) {
        Obj reader = host.call(next, "ListAll").object();
        all.push_back(reader);
        expected.push_back(holderRefs);
        all.push_back(next);
        expected.push_back(1);
        hold(last, link, reader);
        host.release(reader);
      } else {
        all.push_back(next);
        expected.push_back(holderRefs);
        hold(last, link, next);
      }
      host.release(next);
      last = next;
    }
    return head;
  }

  // Every object of the chain is destroyed, each once, and nothing else was destroyed.
  void expectAllDestroyedOnce(const std::vector<Obj>& all, size_t destroyedBefore) {
    size_t alive = 0;
    for (Obj o : all) alive += host.destroyed(o) ? 0 : 1;
    EXPECT_EQ(alive, 0u) << "links of the chain still alive";
    const std::vector<Obj> order = host.destructionOrder();
    ASSERT_EQ(order.size() - destroyedBefore, all.size());
    std::set<Obj> destroyed(order.begin() + destroyedBefore, order.end());
    EXPECT_EQ(destroyed.size(), all.size()) << "an object destroyed twice";
    EXPECT_EQ(destroyed, std::set<Obj>(all.begin(), all.end()));
  }
};

// ---- a million links --------------------------------------------------------------------

class MillionLinkChainTest : public DeepDestructionTest, public testing::WithParamInterface<ChainCase> {};

std::vector<ChainCase> millionLinkChains() {
  std::vector<ChainCase> cases;
  for (Link link : kAllLinks) cases.push_back({familyName(link), {link}, false, kMillion});
  cases.push_back({"AllFamilies", {std::begin(kAllLinks), std::end(kAllLinks)}, false, kMillion});
  cases.push_back({"AllFamiliesThroughReaders", {std::begin(kAllLinks), std::end(kAllLinks)}, true, kMillion});
  return cases;
}

TEST_P(MillionLinkChainTest, ComesApartOnASmallStackWithEveryLinkDestroyedOnce) {
  const ChainCase& c = GetParam();
  std::vector<Obj> all;
  std::vector<int32_t> expected;
  Obj head = build(c, all, expected);
  size_t wrong = 0;
  for (size_t i = 0; i < all.size(); ++i) wrong += host.refs(all[i]) == expected[i] ? 0 : 1;
  EXPECT_EQ(wrong, 0u) << "links with other than the expected reference count";

  const size_t destroyedBefore = host.destroyedObjects();
  onSmallStack([&] { host.release(head); });
  expectAllDestroyedOnce(all, destroyedBefore);
}

INSTANTIATE_TEST_SUITE_P(Chains, MillionLinkChainTest, testing::ValuesIn(millionLinkChains()),
                         [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// ---- what the bound must not change ------------------------------------------------------

// A chain shorter than the bound comes apart as it always did: one destructor inside the
// other, so each link dies after everything it holds: the last link first, the head last.
TEST_F(DeepDestructionTest, AChainShorterThanTheBoundIsDestroyedInnermostFirst) {
  const ChainCase c{"short", {std::begin(kAllLinks), std::end(kAllLinks)}, true, 30};  // 42 destructors
  std::vector<Obj> all;
  std::vector<int32_t> expected;
  Obj head = build(c, all, expected);
  const size_t destroyedBefore = host.destroyedObjects();
  host.release(head);
  const std::vector<Obj> order = host.destructionOrder();
  ASSERT_EQ(order.size() - destroyedBefore, all.size());
  EXPECT_TRUE(std::equal(all.rbegin(), all.rend(), order.begin() + destroyedBefore))
      << "the links did not die innermost first";
}

// The library's bound on nested destructions (kDestructionDepth in the library), which a
// test sees only through the order in which a chain dies: the head's destructor is the
// first, and the one nested kDestructionBound + 1 deep is the first to defer.
constexpr uint32_t kDestructionBound = 50;

// Chains of exactly the bound's length, and of one and two links more. A link deeper than
// the bound defers what it holds, which the head's destructor releases once its own work
// is done: up to the bound plus one every link dies innermost first, and in a chain of two
// more the last link dies after all of them but the head.
TEST_F(DeepDestructionTest, AChainAtTheBoundDefersFromTheLinkPastIt) {
  for (uint32_t length : {kDestructionBound, kDestructionBound + 1, kDestructionBound + 2}) {
    SCOPED_TRACE(length);
    const ChainCase c{"bound", {Link::SparseArrayValue}, false, length};
    std::vector<Obj> all;
    std::vector<int32_t> expected;
    Obj head = build(c, all, expected);
    std::vector<Obj> order(all.rbegin(), all.rend());  // innermost first
    if (length == kDestructionBound + 2) {
      // the last link, deferred by the one before it, goes after them, before the head
      order.erase(order.begin());
      order.insert(order.end() - 1, all.back());
    }
    const size_t destroyedBefore = host.destroyedObjects();
    host.release(head);
    const std::vector<Obj> destroyed = host.destructionOrder();
    ASSERT_EQ(destroyed.size() - destroyedBefore, all.size());
    EXPECT_TRUE(std::equal(order.begin(), order.end(), destroyed.begin() + destroyedBefore))
        << "the links died in another order";
  }
}

// Only the outermost destructor releases what was deferred, after its own container is
// done. A head holds a chain of 60 links (under key 1) and a marker (key 2): the links
// down to the bound die innermost first, then the head releases the marker, and only then
// the deferred rest of the chain comes apart, innermost first, before the head itself.
TEST_F(DeepDestructionTest, TheOutermostDestructorReleasesWhatWasDeferredWhenItsOwnWorkIsDone) {
  const ChainCase c{"sixty", {Link::SparseArrayValue}, false, 60};
  std::vector<Obj> chain;
  std::vector<int32_t> expected;
  Obj first = build(c, chain, expected);
  Obj head = make("SparseArray");
  Obj marker = object();
  host.assign(head, "Value", {host::u32(1)}, host::obj(first));
  host.assign(head, "Value", {host::u32(2)}, host::obj(marker));
  host.release(first);
  host.release(marker);

  // The head nests at depth 1 and chain[k] at k + 2: chain[49], past the bound, defers
  // chain[50] and with it the rest, and dies with the 49 before it.
  const size_t firstNesting = kDestructionBound;
  std::vector<Obj> order(chain.rend() - firstNesting, chain.rend());
  order.push_back(marker);
  order.insert(order.end(), chain.rbegin(), chain.rend() - firstNesting);
  order.push_back(head);

  const size_t destroyedBefore = host.destroyedObjects();
  host.release(head);
  const std::vector<Obj> all = host.destructionOrder();
  EXPECT_EQ(std::vector<Obj>(all.begin() + destroyedBefore, all.end()), order);
}

// A container deep in a chain, past the bound, releases what it holds later than it would
// at the top, but in its own order: pairs by ascending key with the key before the value,
// members by ascending address.
class DeferredOrderTest : public DeepDestructionTest, public testing::WithParamInterface<Link> {};

TEST_P(DeferredOrderTest, ADeferredContainerReleasesInItsOwnOrder) {
  const Link link = GetParam();
  const ChainCase c{"deep", {link}, false, 120};
  std::vector<Obj> all;
  std::vector<int32_t> expected;
  Obj head = build(c, all, expected);
  Obj tail = all.back();

  // Six plain objects (six pairs of them for ObjectMap), stored out of order. Each entry
  // is what the container orders by and what it releases for it, in that order.
  std::vector<std::pair<uint32_t, std::vector<Obj>>> entries;
  for (uint32_t n : {4u, 1u, 6u, 3u, 5u, 2u}) {
    Obj item = object();
    uint32_t orderedBy = wordOf(item);
    std::vector<Obj> released{item};
    switch (link) {
      case Link::ObjectMapKeyAndValue: {
        Obj key = object();
        host.assign(tail, "Value", {host::obj(key)}, host::obj(item));
        orderedBy = wordOf(key);
        released = {key, item};
        host.release(key);
        break;
      }
      case Link::SparseArrayValue:
        host.assign(tail, "Value", {host::u32(n)}, host::obj(item));
        orderedBy = n;
        break;
      case Link::SetMember: host.assign(tail, "HasKey", {host::obj(item)}, host::boolean(true)); break;
      case Link::ObjectNumbersKey:
      case Link::NumberMapKey: host.assign(tail, "Value", {host::obj(item)}, host::u32(n)); break;
      case Link::NumberMapValue:
        host.assign(tail, "ObjectValue", {host::u32(n)}, host::obj(item));
        orderedBy = n;
        break;
    }
    entries.push_back({orderedBy, released});
    host.release(item);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<Obj> order;
  for (const auto& entry : entries) order.insert(order.end(), entry.second.begin(), entry.second.end());

  host.release(head);
  std::vector<Obj> destroyed;
  const std::set<Obj> items(order.begin(), order.end());
  for (Obj o : host.destructionOrder())
    if (items.count(o) != 0) destroyed.push_back(o);
  EXPECT_EQ(destroyed, order);
  for (Obj o : all) EXPECT_TRUE(host.destroyed(o));
}

INSTANTIATE_TEST_SUITE_P(Families, DeferredOrderTest, testing::ValuesIn(kAllLinks), linkName);

// ---- destructors that call back into the chain -------------------------------------------

// Each link is a SparseArray holding, under key 1, a plain object whose destructor calls
// into the next link, and under key 2 the next link itself. Key 1 goes first, so the next
// link is alive (its holder still holds it) when the destructor runs; in turn it reads it,
// stores a new object into it, walks it with a reader, or disposes of it, which takes the
// rest of the chain apart from inside the destructor.
TEST_F(DeepDestructionTest, DestructorsThatCallBackIntoTheChainComeApartOnASmallStack) {
  constexpr uint32_t kLinks = 100000;
  std::vector<Obj> links(kLinks), all;
  all.reserve(kLinks * 3);
  for (Obj& link : links) {
    link = make("SparseArray");
    all.push_back(link);
  }
  for (uint32_t i = 0; i < kLinks; ++i) {
    Obj next = i + 1 < kLinks ? links[i + 1] : nullptr;
    Obj calling = object([this, i, next, &all](Obj) {
      if (next == nullptr) return;
      switch (i % 4) {
        case 0: {
          host::Value held = host.call(next, "Value", {host::u32(2)});
          if (!held.isNil()) host.release(held.object());
          EXPECT_GE(host.get(next, "Count").word, 1u);
          break;
        }
        case 1: {
          Obj added = object();
          all.push_back(added);
          host.assign(next, "Value", {host::u32(3)}, host::obj(added));
          host.release(added);
          break;
        }
        case 2: {
          Obj reader = host.call(next, "ListAll").object();
          all.push_back(reader);
          int steps = 0;
          while (host.call(reader, "MoveNext").word != 0) ++steps;
          EXPECT_GE(steps, 1);
          host.release(reader);
          break;
        }
        case 3: host.call(next, "Dispose"); break;
      }
    });
    all.push_back(calling);
    host.assign(links[i], "Value", {host::u32(1)}, host::obj(calling));
    host.release(calling);
    if (next != nullptr) host.assign(links[i], "Value", {host::u32(2)}, host::obj(next));
  }
  for (uint32_t i = 1; i < kLinks; ++i) host.release(links[i]);

  const size_t destroyedBefore = host.destroyedObjects();
  onSmallStack([&] { host.release(links[0]); });
  expectAllDestroyedOnce(all, destroyedBefore);
}

// Each link of this chain also holds side branches: small containers of every family,
// some holding a plain object, some empty, one a NumberMap of numbers (which holds no
// references). Past the bound, a link's release of its side branches defers each of them
// at once, so the deferred list holds many records at a time, and containers with nothing
// to release pass through the bound without a record.
TEST_F(DeepDestructionTest, SideBranchesPastTheBoundAreDeferredManyAtATime) {
  constexpr uint32_t kLinks = 400;
  std::vector<Obj> all;
  Obj head = make("ObjectMap");
  all.push_back(head);
  Obj last = head;
  auto side = [&](Obj container, Obj member) {
    all.push_back(container);
    host.assign(last, "Value", {host::obj(container)}, host::obj(container));
    if (member != nullptr) all.push_back(member);
    host.release(container);
    if (member != nullptr) host.release(member);
  };
  for (uint32_t i = 1; i < kLinks; ++i) {
    Obj map = make("ObjectMap"), item = object();
    host.assign(map, "Value", {host::obj(item)}, host::obj(item));
    side(map, item);
    side(make("SetOfObjects"), nullptr);
    Obj set = make("SetOfObjects"), member = object();
    host.assign(set, "HasKey", {host::obj(member)}, host::boolean(true));
    side(set, member);
    Obj numbers = newContainer(Link::NumberMapKey);
    Obj counted = make("NumberMap");
    host.call(counted, "Constructor", {host::boolean(false), host::u32(0), host::i32(3), host::boolean(true)});
    host.assign(counted, "Value", {host::u32(i)}, host::u32(i));
    side(counted, nullptr);
    Obj key = object();
    host.assign(numbers, "Value", {host::obj(key)}, host::u32(2));
    side(numbers, key);
    Obj next = make("ObjectMap");
    all.push_back(next);
    host.assign(last, "Value", {host::obj(next)}, host::obj(next));
    host.release(next);
    last = next;
  }
  const size_t destroyedBefore = host.destroyedObjects();
  onSmallStack([&] { host.release(head); });
  expectAllDestroyedOnce(all, destroyedBefore);
}

// ---- the head's Dispose(), and a record that cannot be had ------------------------------

// Dispose() on the head takes the chain apart just as the head's destruction does; the
// head itself stays, empty and usable.
TEST_F(DeepDestructionTest, DisposeOfTheHeadTakesADeepChainApart) {
  const ChainCase c{"disposed", {std::begin(kAllLinks), std::end(kAllLinks)}, true, 200000};
  std::vector<Obj> all;
  std::vector<int32_t> expected;
  Obj head = build(c, all, expected);
  const size_t destroyedBefore = host.destroyedObjects();
  onSmallStack([&] { host.call(head, "Dispose"); });
  const std::vector<Obj> rest(all.begin() + 1, all.end());
  expectAllDestroyedOnce(rest, destroyedBefore);
  expectRefs(head, 1);
  EXPECT_EQ(host.get(head, "Count").word, 0u);
  Obj again = object();
  host.assign(head, "Value", {host::obj(again)}, host::obj(again));
  EXPECT_EQ(host.get(head, "Count").word, 1u);
  host.release(again);
  host.release(head);
}

// A NumberMap past the bound records its tree in two pool nodes. When the pool has none
// free and the block for them is refused, the map is taken apart at once instead, one
// level deeper: nothing is lost, and the next map defers again.
TEST_F(DeepDestructionTest, ANumberMapWhoseRecordIsRefusedIsTakenApartAtOnce) {
  const ChainCase c{"refused", {Link::NumberMapValue}, false, 400};
  std::vector<Obj> all;
  std::vector<int32_t> expected;
  Obj head = build(c, all, expected);
  const size_t destroyedBefore = host.destroyedObjects();
  failing_malloc::refuse(0);  // the plugin's next request: the first record's block
  onSmallStack([&] { host.release(head); });
  EXPECT_EQ(failing_malloc::refused(), 1u);
  expectAllDestroyedOnce(all, destroyedBefore);
}

}  // namespace
