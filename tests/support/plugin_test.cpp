// See plugin_test.h. The fixture's failure handler only counts and reports: the host
// returns from every fault to a safe state, so a test goes on and reports all it finds.
#include "tests/support/plugin_test.h"

#include <sstream>

#include "tests/support/failing_malloc.h"

namespace {

// Where the fixture's host puts the library's data in each class's instances. Classes that
// share functions (one getter, one destructor, one method table) share one offset, as
// they must; every group gets an offset of its own, none of them 12 (the count word), so
// a function of one group that reads another group's record finds the wrong bytes.
// Classes not named here (the probe's) take the host's own offset.
struct GroupOffset {
  const char* className;
  uint32_t dataOffset;
};

constexpr GroupOffset kGroupOffsets[] = {
    {"ObjectMap", 20},       {"SparseArray", 20},     {"ObjectNumbers", 20},
    {"ObjectMapReader", 28}, {"SparseReader", 28},    {"ObjectNumbersReader", 28},
    {"SetOfObjects", 36},    {"ObjectSetReader", 44}, {"NumberMap", 52},
    {"NumberMapReader", 60},
};

std::string name_(const host::Host& h, host::Obj o) {
  std::ostringstream text;
  text << h.classOf(o) << " at " << o;
  return text.str();
}

}  // namespace

PluginTest::PluginTest(const std::string& plugin) : host(plugin) {
  for (const GroupOffset& g : kGroupOffsets) host.setDataOffset(g.className, g.dataOffset);
  reportFaults_();
}

void PluginTest::reportFaults_() {
  host.setFailureHandler([this](const std::string& message) {
    ++faults_;
    ADD_FAILURE() << "substitute host: " << message;
  });
}

std::vector<std::string> PluginTest::collectFaults(const std::function<void()>& action) {
  std::vector<std::string> seen;
  host.setFailureHandler([&seen](const std::string& message) { seen.push_back(message); });
  struct Restore {
    PluginTest* test;
    ~Restore() { test->reportFaults_(); }
  } restore{this};
  action();
  return seen;
}

void PluginTest::SetUp() {
  ASSERT_EQ(host.start(), 0);
  recordBaseline();
}

void UnstartedPluginTest::SetUp() { recordBaseline(); }

void PluginTest::recordBaseline() {
  failing_malloc::reset();
  baselineObjects_.clear();
  for (Obj o : host.liveObjectList()) baselineObjects_[o] = host.refs(o);
  baselineStrings_ = host.liveStrings();
}

PluginTest::Obj PluginTest::held(Obj o) {
  held_.push_back(o);
  return o;
}

void PluginTest::TearDown() {
  for (Obj o : held_) {
    if (host.alive(o))
      host.release(o);
    else
      ADD_FAILURE() << o << " was destroyed while the test held a reference on it";
  }
  held_.clear();
  failing_malloc::reset();
  host.checkPoison();
  for (const std::string& leak : leaks()) ADD_FAILURE() << leak;
}

std::vector<std::string> PluginTest::leaks() const {
  std::vector<std::string> found;
  for (auto [o, refs] : baselineObjects_) {
    if (!host.alive(o))
      found.push_back(name_(host, o) + " was destroyed; it lived with " + std::to_string(refs) +
                      " reference(s) when the test began");
    else if (host.refs(o) != refs)
      found.push_back(name_(host, o) + " has " + std::to_string(host.refs(o)) +
                      " reference(s); it had " + std::to_string(refs) + " when the test began");
  }
  for (Obj o : host.liveObjectList())
    if (baselineObjects_.count(o) == 0)
      found.push_back(name_(host, o) + " leaked with " + std::to_string(host.refs(o)) +
                      " reference(s)");
  if (host.liveStrings() != baselineStrings_)
    found.push_back(std::to_string(host.liveStrings()) + " host string(s) alive; " +
                    std::to_string(baselineStrings_) + " when the test began");
  return found;
}

PluginTest::Obj PluginTest::make(const char* className) {
  Obj o = host.create(className);
  EXPECT_NE(o, nullptr) << className;
  return o;
}

PluginTest::Obj PluginTest::object(std::function<void(Obj)> onDestroy) {
  return host.newObject(std::move(onDestroy));
}

void PluginTest::expectRefs(Obj o, int32_t refs, std::source_location where) {
  if (!host.alive(o)) {
    ADD_FAILURE_AT(where.file_name(), where.line())
        << "expected " << refs << " reference(s) on " << o << ", which is destroyed";
    return;
  }
  if (host.refs(o) != refs)
    ADD_FAILURE_AT(where.file_name(), where.line())
        << name_(host, o) << " has " << host.refs(o) << " reference(s), expected " << refs;
}

void PluginTest::expectAlive(Obj o, std::source_location where) {
  if (!host.alive(o))
    ADD_FAILURE_AT(where.file_name(), where.line()) << o << " is destroyed, expected alive";
}

void PluginTest::expectDestroyed(Obj o, std::source_location where) {
  if (!host.destroyed(o))
    ADD_FAILURE_AT(where.file_name(), where.line())
        << o << " is " << (host.alive(o) ? "alive" : "unknown") << ", expected destroyed";
}
