// The substitute host as the tests drive it: a Host (host.h) with the controls and logs
// that only tests use (the test suite, the benchmarks and the fuzzers). A test makes the
// plugin's host entries go missing or fail, changes what "pluginObjectType" knows, reads
// which entries the plugin asked for and called with what, and starts the plugin with
// another resolver or through its exported main. A program runner (the interpreter,
// plugin-host) includes host.h alone: none of this can change what a program sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

class TestHost : public Host {
 public:
  using Host::Host;

  // ---- start-up -------------------------------------------------------------------------
  int32_t startWith(void* resolver);                // REALPluginMain(any resolver, e.g. null)
  int32_t callMain();                               // the exported `main` with the resolver
  void* resolverFunction() const;                   // the resolver this host hands out
  // The data offset this host gives the class of that name when it registers; every
  // class has the same one unless set here, before start(). At least 16 (past the count
  // word) and word-aligned.
  void setDataOffset(const std::string& className, uint32_t offset);

  // ---- host entries -----------------------------------------------------------------------
  void setMissing(const std::string& entry, bool missing = true);  // resolver answers 0
  void failNextCreateInstance(int times = 1);       // the next n "CreateInstance" answer 0
  void failNextBuildString(int times = 1);          // the next n "REALBuildString" answer 0
  // What "pluginObjectType" knows. Knowing a name the host has no class for makes a plain
  // host class of that name; not knowing a plugin class's name before start() makes the
  // lookup at its registration answer 0.
  void knowClass(const std::string& className, bool known);
  // The answer of an entry that only logs (the wrappers' entries, "RegisterPluginVersion",
  // "PluginRegisterClass", the memory block entries); 0 until set.
  void setEntryResult(const std::string& entry, uint32_t result);
  const std::vector<std::string>& resolverLog() const;  // names asked for, in order
  int calls(const std::string& entry) const;        // how often the plugin called it
  std::vector<std::vector<uint32_t>> callArgs(const std::string& entry) const;
  void clearLogs();
  std::vector<std::string> messages() const;        // texts shown by "RuntimeMsgBox"
};

}  // namespace host
