// Fixed-size static tables: nothing here may allocate, since malloc itself asks.
#include "host/plugin_code.h"

#include "host/host.h"

namespace host {
namespace {

struct CodeRange {
  uintptr_t begin;
  uintptr_t end;
};

// Each loaded copy has a handful of segments; 256 covers dozens of nested Hosts.
constexpr int kMaxRanges = 256;
CodeRange ranges[kMaxRanges];
int rangeCount = 0;

}  // namespace

void addPluginCode_(uintptr_t begin, uintptr_t end) {
  if (rangeCount < kMaxRanges) ranges[rangeCount++] = {begin, end};
}

void removePluginCode_(uintptr_t begin, uintptr_t end) {
  for (int i = 0; i < rangeCount; ++i) {
    if (ranges[i].begin == begin && ranges[i].end == end) {
      ranges[i] = ranges[--rangeCount];
      return;
    }
  }
}

bool inPluginCode_(uintptr_t address) {
  for (int i = 0; i < rangeCount; ++i)
    if (address >= ranges[i].begin && address < ranges[i].end) return true;
  return false;
}

bool pluginAllocation(const void* returnAddress) {
  return pluginRunning_ || inPluginCode_(reinterpret_cast<uintptr_t>(returnAddress));
}

}  // namespace host
