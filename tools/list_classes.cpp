// Prints the classes the plugin registers, as the host's class browser would show them:
// loads the plugin (the built one, or the file named as the only argument) into the
// substitute host, starts it, and prints the class listing. Exits 1 when the plugin
// cannot be loaded or its start-up fails; a fault the host detects aborts with a message.
#include <cstdio>
#include <exception>
#include <string>

#include "host/host.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [plugin.so]\n", argv[0]);
    return 2;
  }
  try {
    host::Host host(argc == 2 ? argv[1] : host::Host::defaultPluginPath());
    int32_t status = host.start();
    if (status != 0) {
      std::fprintf(stderr, "REALPluginMain answered %d\n", static_cast<int>(status));
      return 1;
    }
    std::fputs(host.classListing().c_str(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_classes: %s\n", e.what());
    return 1;
  }
  return 0;
}
