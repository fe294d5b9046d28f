// Where the plugin's code lies and whether it is running, for telling the plugin's memory
// requests from everyone else's. The allocation-failure injection of the tests defines
// malloc for the whole process; it must refuse only what the plugin asks for, never the
// host's, gtest's or the test's own requests.
//
// Both facts live in plain static storage so that they can be read from inside malloc at
// any time: before the first Host, during a dlopen, after the last Host.
#pragma once

#include <cstdint>

namespace host {

// Records the address range of one loaded plugin copy's segments, and forgets it again.
void addPluginCode_(uintptr_t begin, uintptr_t end);
void removePluginCode_(uintptr_t begin, uintptr_t end);

// Whether code of a loaded plugin copy lies at address.
bool inPluginCode_(uintptr_t address);

// The running flag: true while the host has called into the plugin and the plugin has not
// called back into a host entry. Swapped by the scopes in host_state.h, at every crossing:
// inline, and constant-initialised so that malloc may read it before any constructor ran.
inline bool pluginRunning_ = false;
inline bool swapPluginRunning_(bool now) {
  bool before = pluginRunning_;
  pluginRunning_ = now;
  return before;
}

}  // namespace host
