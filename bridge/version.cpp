// The library's version, kept in the binary as a read-only string that a tool finds without
// loading the plugin: `strings libcontainers.so | grep 'libcontainers version'`. The text
// has no external name and nothing refers to it, so the exports and everything the host
// sees stay as they are; `used` keeps the compiler from dropping it. CONTAINERS_VERSION is
// the project's version, written once in CMakeLists.txt.
namespace {

[[gnu::used]] const char kVersionText[] = "libcontainers version " CONTAINERS_VERSION;

}  // namespace
