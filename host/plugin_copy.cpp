// Loading and unloading a private copy of the plugin (plugin_copy.h).
#include "host/plugin_copy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace host {
namespace {

// Gives a Host its own image of the plugin: load writes the file out under a fresh name, maps it,
// removes the name and notes where the segments landed; unload closes the handle. The segment
// lookup and the count of loaded copies both recognise a copy by the name the loader keeps for it,
// which outlives the file's directory entry.
constexpr const char* kCopyPrefix = "substitute-host-";

std::string systemError_(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies the plugin to a new temporary file and returns the file's name.
std::string copyPlugin_(const std::string& path) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error(systemError_("cannot open the plugin " + path));
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir ? dir : "/tmp") + "/" + kCopyPrefix + "XXXXXX.so";
  // mkstemps replaces the six X's in place, so name becomes the real file name; 3 is the length of
  // ".so", which it leaves alone.
  int out = ::mkstemps(name.data(), 3);
  if (out < 0) {
    ::close(in);
    throw std::runtime_error(systemError_("cannot make a copy of the plugin in " + name));
  }
  char buffer[1 << 16];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(in, buffer, sizeof buffer)) > 0)
    ok = ok && ::write(out, buffer, static_cast<size_t>(n)) == n;
  // read ends with 0 at the end of the file and -1 on an error, so a copy cut off midway fails as
  // a short write does.
  ok = ok && n == 0;
  ::close(in);
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(name.c_str());
    throw std::runtime_error(systemError_("cannot copy the plugin " + path + " to " + name));
  }
  return name;
}

// Under the leak checker: what the copy's static initialisers allocate while dlopen runs
// them is not counted as leaked. The one such block is the emergency exception pool of the
// copy's own C++ runtime (linked in statically; 18,944 bytes here), which nothing frees: it
// is reachable while the copy is loaded and lost when it is unloaded, and its allocation
// stack, recorded through the runtime's frames, which keep no frame pointers, ends inside
// the unmapped copy and names nothing a suppression could match. Everything the plugin
// allocates after the load is counted. Elsewhere this does nothing.
struct InitialisersNotLeaks {
#if defined(__SANITIZE_ADDRESS__)
  InitialisersNotLeaks() { __lsan_disable(); }
  ~InitialisersNotLeaks() { __lsan_enable(); }
#endif
};

struct RangeSearch {
  const std::string* name;
  std::vector<std::pair<uintptr_t, uintptr_t>>* ranges;
};

int collectRanges_(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  if (info->dlpi_name == nullptr || *search->name != info->dlpi_name) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    // Segment addresses are relative to the load address: loaded at 0x70000000, a p_vaddr of
    // 0x2000 and p_memsz of 0x500 give 0x70002000 up to, not including, 0x70002500.
    if (ph.p_type == PT_LOAD)
      search->ranges->emplace_back(info->dlpi_addr + ph.p_vaddr,
                                   info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  return 1;
}

int countCopies_(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, kCopyPrefix) != nullptr)
    ++*static_cast<int*>(data);
  return 0;
}

}  // namespace

void PluginCopy::load(const std::string& pluginPath) {
  path = pluginPath;
  copyName = copyPlugin_(pluginPath);
  {
    [[maybe_unused]] InitialisersNotLeaks loading;
    handle = ::dlopen(copyName.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  std::string error = handle == nullptr ? ::dlerror() : "";
  ::unlink(copyName.c_str());
  if (handle == nullptr) {
    // The loader names the file it was given, the private copy, which means nothing to
    // whoever named the plugin: the message names the plugin once, by its own path.
    if (error.compare(0, copyName.size() + 2, copyName + ": ") == 0)
      error.erase(0, copyName.size() + 2);
    for (size_t at; (at = error.find(copyName)) != std::string::npos;)
      error.replace(at, copyName.size(), pluginPath);
    throw std::runtime_error("cannot load the plugin " + pluginPath + ": " + error);
  }
  RangeSearch search{&copyName, &codeRanges};
  ::dl_iterate_phdr(collectRanges_, &search);
}

void PluginCopy::unload() {
  if (handle != nullptr) ::dlclose(handle);
  handle = nullptr;
}

void* PluginCopy::symbol(const std::string& name) const { return ::dlsym(handle, name.c_str()); }

int PluginCopy::loadedCopies() {
  int count = 0;
  ::dl_iterate_phdr(countCopies_, &count);
  return count;
}

}  // namespace host
