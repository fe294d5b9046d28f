// plugin-host: the substitute host as a command-line tool. It loads a plugin (unless another
// is named, the libcontainers.so of its build, or the one installed beside it: see
// plugin_location.h), starts it as the host does, and then
//
//   plugin-host classes [PLUGIN]            prints the registered classes as the host's
//                                           class browser shows them
//   plugin-host run [--check] [--plugin-memory N] FILE [PLUGIN]
//                                           runs a program in the host language (FILE -
//                                           reads it from standard input); with
//                                           --plugin-memory, the plugin's first request
//                                           for memory after N (counted from the
//                                           program's start) is refused, and the plugin
//                                           raises OutOfMemoryException, which the
//                                           program may catch
//   plugin-host selfcheck [PLUGIN]          calls the plugin's self-check routines
//   plugin-host --version                   prints the version of libcontainers it ships with
//
// Exit status: 0 on success; 1 when the plugin cannot be loaded or started, the program
// fails or its check finds something, or a self-check routine fails or is missing; 2 for a
// command line it does not understand. A fault the host detects in the plugin is reported
// and makes the run fail; the tool never aborts on one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "interpreter/run_program.h"
#include "tests/support/failing_malloc.h"
#include "tools/plugin_location.h"

namespace {

// The self-check routines, in the order they run: the maps, the sparse array, the set,
// NumberMap. Each takes nothing and returns its number of failures.
constexpr const char* kSelfChecks[] = {"DM_Ma_SelfCheck", "DM_Sp_SelfCheck", "DM_OS_SelfCheck",
                                       "DM_SelfCheck"};

// How much memory destroyed objects may keep in quarantine while a program runs.
constexpr size_t kQuarantineBudget = size_t{16} << 20;

// Larger programs than this are refused rather than read whole.
constexpr size_t kMaxProgramSize = size_t{16} << 20;

int usage_() {
  std::fputs(
      "usage: plugin-host classes [PLUGIN]\n"
      "       plugin-host run [--check] [--plugin-memory N] FILE [PLUGIN]   (FILE - reads standard input)\n"
      "       plugin-host selfcheck [PLUGIN]\n"
      "       plugin-host --version\n",
      stderr);
  return 2;
}

// A started host; null after printing why it could not be had. Faults the host finds are
// printed and counted in `faults`.
std::unique_ptr<host::Host> started_(const std::string& plugin, int& faults) {
  std::unique_ptr<host::Host> h;
  try {
    h = std::make_unique<host::Host>(plugin);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plugin-host: %s\n", e.what());
    return nullptr;
  }
  h->setFailureHandler([&faults](const std::string& message) {
    ++faults;
    std::fprintf(stderr, "plugin-host: fault in the plugin: %s\n", message.c_str());
  });
  int32_t status = h->start();
  if (status != 0 || faults != 0) {
    std::fprintf(stderr, "plugin-host: the plugin's start-up failed (REALPluginMain answered %d)\n",
                 static_cast<int>(status));
    return nullptr;
  }
  return h;
}

int classes_(const std::string& plugin) {
  int faults = 0;
  std::unique_ptr<host::Host> h = started_(plugin, faults);
  if (!h) return 1;
  std::fputs(h->classListing().c_str(), stdout);
  return faults == 0 ? 0 : 1;
}

// The whole file, or false with errno set.
bool readAll_(std::FILE* f, std::string& text) {
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    if (text.size() > kMaxProgramSize) {
      errno = EFBIG;
      return false;
    }
  }
  return !std::ferror(f);
}

int run_(const std::string& file, const std::string& plugin, bool check, long memoryRequests) {
  std::string source;
  std::string name = file == "-" ? "<stdin>" : file;
  bool ok;
  if (file == "-") {
    ok = readAll_(stdin, source);
  } else {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ok = f != nullptr && readAll_(f, source);
    int error = errno;
    if (f != nullptr) std::fclose(f);
    errno = error;
  }
  if (!ok) {
    std::fprintf(stderr, "%s: error: cannot read the program: %s\n", name.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (memoryRequests >= 0) failing_malloc::setActive(true);
  int faults = 0;
  std::unique_ptr<host::Host> h = started_(plugin, faults);
  if (!h) return 1;
  // A tool's strictness: destroyed objects stay in quarantine within a budget, crossings
  // check a sample of them; the poison check at the end still covers all that are kept.
  h->useToolStrictness(kQuarantineBudget);
  interpreter::RunOptions options;
  options.check = check;
  if (memoryRequests >= 0) {
    options.beforeRunning = [memoryRequests] {
      failing_malloc::reset();
      failing_malloc::refuse(0, static_cast<int>(memoryRequests));
    };
  }
  int status = interpreter::runProgram(*h, source, name, options, std::cout, std::cerr);
  failing_malloc::reset();
  std::cout.flush();
  // What the host still finds (a write into a destroyed object) fails the run as well.
  h->setFailureHandler([&faults](const std::string& message) {
    ++faults;
    std::fprintf(stderr, "plugin-host: fault in the plugin: %s\n", message.c_str());
  });
  h->checkPoison();
  return faults == 0 ? status : 1;
}

int selfcheck_(const std::string& plugin) {
  int faults = 0;
  std::unique_ptr<host::Host> h = started_(plugin, faults);
  if (!h) return 1;
  bool failed = false;
  for (const char* name : kSelfChecks) {
    auto* routine = h->symbolAs<int32_t()>(name);
    if (routine == nullptr) {
      std::fprintf(stderr, "plugin-host: the plugin has no self-check routine %s\n", name);
      failed = true;
      continue;
    }
    std::fflush(stdout);
    int32_t failures = routine();
    std::fflush(stdout);
    if (failures != 0) {
      std::fprintf(stderr, "plugin-host: %s reported %d failure(s)\n", name,
                   static_cast<int>(failures));
      failed = true;
    }
  }
  return failed || faults != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The failure-injecting allocator serves --plugin-memory alone (run_ turns it on for it):
  // without it no request, the interpreter's least of all, pays for its tests.
  failing_malloc::setActive(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_();
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--version") {
    if (!args.empty()) return usage_();
    std::printf("plugin-host (libcontainers) %s\n", CONTAINERS_VERSION);
    return 0;
  }
  std::string plugin = plugin_location::defaultPlugin();
  if (command == "classes" || command == "selfcheck") {
    if (args.size() > 1) return usage_();
    if (args.size() == 1) plugin = args[0];
    return command == "classes" ? classes_(plugin) : selfcheck_(plugin);
  }
  if (command == "run") {
    bool check = false;
    long memoryRequests = -1;
    while (!args.empty() && args[0].size() > 2 && args[0].compare(0, 2, "--") == 0) {
      if (args[0] == "--check") {
        check = true;
        args.erase(args.begin());
      } else if (args[0] == "--plugin-memory" && args.size() > 1) {
        char* end = nullptr;
        errno = 0;
        memoryRequests = std::strtol(args[1].c_str(), &end, 10);
        if (errno != 0 || end == args[1].c_str() || *end != '\0' || memoryRequests < 0 ||
            memoryRequests > 1000000000)
          return usage_();
        args.erase(args.begin(), args.begin() + 2);
      } else {
        return usage_();
      }
    }
    if (args.empty() || args.size() > 2) return usage_();
    if (args.size() == 2) plugin = args[1];
    return run_(args[0], plugin, check, memoryRequests);
  }
  return usage_();
}
