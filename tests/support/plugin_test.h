// The fixture of every behaviour test: a fresh substitute host with its own copy of the
// plugin, started in SetUp, and checked in TearDown for everything a test must not leave
// behind: a leaked or lost reference (the live objects and their counts differ from those
// at SetUp), a leaked host string, a write into a destroyed object, and any fault the host
// reported along the way. Faults become gtest failures of the running test, and the host
// goes on past them by skipping the faulty operation. The fixture's host gives each group
// of the library's classes a data offset of its own (plugin_test.cpp).
//
// UnstartedPluginTest is the same without start(), for tests of start-up itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "tests/support/object_words.h"

class PluginTest : public ::testing::Test {
 protected:
  using Obj = host::Obj;

  // The plugin is the built one unless a fixture names another.
  explicit PluginTest(const std::string& plugin = host::Host::defaultPluginPath());
  void SetUp() override;
  void TearDown() override;

  // A new instance of a registered class, with one reference owned by the test.
  Obj make(const char* className);
  // A new plain object, with one reference owned by the test.
  Obj object(std::function<void(Obj)> onDestroy = nullptr);
  // Hands the test's reference on o to the fixture, which releases it at TearDown; o
  // destroyed before then means the plugin released a reference it did not own.
  Obj held(Obj o);

  void expectRefs(Obj o, int32_t refs,
                  std::source_location where = std::source_location::current());
  void expectAlive(Obj o, std::source_location where = std::source_location::current());
  void expectDestroyed(Obj o, std::source_location where = std::source_location::current());

  // What differs from the state recorded at SetUp, one line per difference: objects left
  // alive, objects destroyed or counts changed, host strings left alive. TearDown fails
  // the test on each; a test may ask earlier.
  std::vector<std::string> leaks() const;
  // The faults the host has reported during this test.
  int faults() const { return faults_; }
  // Runs action with the host's faults collected instead of failing the test, and returns
  // them; for tests that provoke a fault on purpose.
  std::vector<std::string> collectFaults(const std::function<void()>& action);

  // ::handBack on this test's host (object_words.h): releases the result's reference. A
  // getter that adds no reference, or two, then shows up in the checks at TearDown.
  uint32_t handBack(const host::Value& v) { return ::handBack(host, v); }

  // Records the live objects, their counts and the live strings as the state to return to.
  void recordBaseline();

  int faults_ = 0;  // before host: ~Host may still report into it
  host::TestHost host;

 private:
  void reportFaults_();

  std::map<Obj, int32_t> baselineObjects_;
  std::vector<Obj> held_;
  size_t baselineStrings_ = 0;
};

class UnstartedPluginTest : public PluginTest {
 protected:
  void SetUp() override;
};
