// The plugin's entry point. The host calls it once at load with its resolver; start-up then
// runs in a fixed order, because each step uses only what the steps before it fetched:
//
//   1. keep the resolver (a second call, or a call without one, changes nothing);
//   2. announce the plugin version and keep the class-reference lookup (VuPrePluginEntry);
//   3. register the classes (PluginEntry), which needs only the lookup and
//      "PluginRegisterClass";
//   4. fetch the eager entries (VuCacheFuncs): instance creation, release and strings work
//      only from here on.
#include "bridge/abi.h"
#include "bridge/host_entries.h"
#include "bridge/registration.h"

extern "C" PLUGIN_EXPORT int32_t REALPluginMain(Resolver resolver) {
  if (pREAL_GetFunc != nullptr || resolver == nullptr) return 0;
  pREAL_GetFunc = resolver;
  VuPrePluginEntry();
  PluginEntry();
  VuCacheFuncs();
  return 0;
}

// Some hosts look the entry point up as `main`. The C++ rules for `main` forbid giving it C
// linkage directly, so the forwarder is named in assembly.
extern "C" PLUGIN_EXPORT int32_t mainForwarder_(Resolver resolver) __asm__("main");
extern "C" int32_t mainForwarder_(Resolver resolver) { return REALPluginMain(resolver); }
