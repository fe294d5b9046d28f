// The default plugin of plugin-host, from where its own executable is (/proc/self/exe):
// the executable the build made (PLUGIN_HOST_BUILT_PATH) uses the build's plugin,
// host::Host::defaultPluginPath(); any other copy of it is taken to be installed, and uses
// the plugin at the install layout's path from the executable's folder
// (PLUGIN_HOST_PLUGIN_FROM_BIN, "../lib/libcontainers/libcontainers.so" in the usual
// layout). Both paths come from tools/CMakeLists.txt.
#include "tools/plugin_location.h"

#include <filesystem>
#include <system_error>

#include "host/host.h"

namespace plugin_location {

std::string defaultPlugin() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Without /proc the tool cannot tell where it is: the build's plugin is the one it knows.
  if (error) return host::Host::defaultPluginPath();
  // equivalent() is false, with an error, when the build's executable is gone (a build tree
  // moved or removed): the copy running is then an installed one.
  if (fs::equivalent(self, PLUGIN_HOST_BUILT_PATH, error)) return host::Host::defaultPluginPath();
  return (self.parent_path() / PLUGIN_HOST_PLUGIN_FROM_BIN).lexically_normal().string();
}

}  // namespace plugin_location
