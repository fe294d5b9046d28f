// The self-check routines with memory refused all along their run: for each routine, its
// plugin memory requests are counted in a plain run, then one request at each of four
// places spread over that count is refused, once, and then persistently from there on.
// Each run must report failures (never success), print its heading and its result line,
// return, and give back every object it made, the container under test included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

const char* const kRoutines[] = {"DM_Ma_SelfCheck", "DM_Sp_SelfCheck", "DM_OS_SelfCheck", "DM_SelfCheck"};

class SelfCheckFaultInjectionTest : public PluginTest, public testing::WithParamInterface<const char*> {
 protected:
  // Nine runs of 100,000 objects each: each crossing checks a small part of the dead for
  // poison, and the fixture's final check still covers every one.
  SelfCheckFaultInjectionTest() { host.setCrossingPoisonCheck(16, 16); }
  int32_t run(std::string* printed) {
    auto* check = host.symbolAs<int32_t()>(GetParam());
    testing::internal::CaptureStdout();
    int32_t failures = check();
    *printed = testing::internal::GetCapturedStdout();
    return failures;
  }
};

TEST_P(SelfCheckFaultInjectionTest, ReportsARefusalWhereverItFalls) {
  std::string printed;
  failing_malloc::reset();
  ASSERT_EQ(run(&printed), 0) << printed;
  const size_t requests = failing_malloc::requests();
  ASSERT_GT(requests, 8u);
  const std::string heading = std::string(GetParam()) + ": ";
  for (size_t k = 0; k < 4; ++k) {
    for (bool persistent : {false, true}) {
      const int skip = static_cast<int>(requests * (2 * k + 1) / 8);
      SCOPED_TRACE(testing::Message() << "request " << skip + 1 << " of " << requests << (persistent ? " and on" : ""));
      failing_malloc::reset();
      if (persistent)
        failing_malloc::refuseFrom(0, skip);
      else
        failing_malloc::refuse(0, skip);
      int32_t failures = run(&printed);
      const size_t refused = failing_malloc::refused();
      failing_malloc::reset();
      if (refused == 0) continue;  // this run asked for less
      EXPECT_GE(failures, 1) << printed;
      EXPECT_TRUE(printed.starts_with(heading)) << printed;
      EXPECT_NE(printed.find(heading + "FAILED, "), std::string::npos) << printed;
      EXPECT_TRUE(leaks().empty()) << "objects left behind";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, SelfCheckFaultInjectionTest, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
