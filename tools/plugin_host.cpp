// plugin-host: the substitute host as a command-line tool. It loads a plugin (unless another
// is named, the libcontainers.so of its build, or the one installed for it: see
// plugin_location.h), starts it as the host does, and then lists its classes, runs a
// host-language program against it, or runs its self-check routines. kUsage, below, is the
// whole command line, as --help prints it.
//
// The command line follows the usual conventions (getopt_long): options anywhere among the
// arguments, --opt=value or --opt value, -- ending the options; an unknown command or
// option, or a bad value, is one line on standard error naming it, and status 2. A
// program's first line may carry options of run too (programHeaderOptions_), so that an
// example that needs them runs as written.
//
// A fault the host detects in the plugin is reported and makes the run fail; the tool
// never aborts on one.
#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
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

constexpr const char* kUsage =
    "usage: plugin-host COMMAND [OPTION]... [ARGUMENT]...\n"
    "\n"
    "Loads a plugin into the substitute host, starts it as the host does, and then:\n"
    "  run FILE [PLUGIN]     runs the program in FILE, in the host's language,\n"
    "                        against the plugin (FILE - reads standard input)\n"
    "  classes [PLUGIN]      lists the registered classes, as the host's class\n"
    "                        browser shows them\n"
    "  selfcheck [PLUGIN]    runs the plugin's self-check routines\n"
    "  help                  prints this text\n"
    "PLUGIN is the plugin file to load; without one, the libcontainers.so of the\n"
    "build plugin-host belongs to, or for an installed copy the one installed\n"
    "with it.\n"
    "\n"
    "Options of run (also read from a first line such as ' plugin-host: --check):\n"
    "  --check               releases everything at the end and reports each object\n"
    "                        still alive and each the plugin destroyed while the\n"
    "                        program held it\n"
    "  --plugin-memory N     refuses the plugin's first request for memory after N\n"
    "                        requests, so the plugin raises OutOfMemoryException\n"
    "  --max-loop-passes N   ends the program, naming its line, at loop pass N + 1\n"
    "  --max-seconds N       ends the program, naming its line, at the first loop\n"
    "                        pass after it has run N seconds (N may have a fraction)\n"
    "Other options:\n"
    "  -h, --help            prints this text\n"
    "  --version             prints the version of libcontainers that plugin-host\n"
    "                        ships with\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the plugin cannot be loaded or started; the program has errors, fails or\n"
    "     stops at a bound, or its check finds something; a self-check routine\n"
    "     fails or is missing; a fault of the plugin\n"
    "  2  a command line plugin-host does not understand\n";

// A mistake in the command line: its one line on standard error, and status 2.
int commandLineError_(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s (see plugin-host --help)\n", message.c_str());
  return 2;
}

// The options of run. Each is unset until the command line or the program's first line
// gives it; the command line's value wins.
struct RunSettings {
  bool check = false;
  std::optional<long> memoryRequests;  // --plugin-memory
  std::optional<uint64_t> maxLoopPasses;
  std::optional<double> maxSeconds;
};

enum OptionId : int {
  kHelp = 'h',
  kVersion = 256,
  kCheck,
  kPluginMemory,
  kMaxLoopPasses,
  kMaxSeconds,
};

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"check", no_argument, nullptr, kCheck},
    {"plugin-memory", required_argument, nullptr, kPluginMemory},
    {"max-loop-passes", required_argument, nullptr, kMaxLoopPasses},
    {"max-seconds", required_argument, nullptr, kMaxSeconds},
    {nullptr, 0, nullptr, 0},
};

const char* optionName_(int id) {
  for (const option& o : kOptions)
    if (o.name != nullptr && o.val == id) return o.name;
  return "?";
}

// One parse of a command line (or of a program's plugin-host line): the options, and the
// command with its arguments in order. `error` says what was not understood.
struct ParsedLine {
  bool help = false;
  bool version = false;
  RunSettings run;
  std::vector<std::string> runOptions;  // as written, for the check that the command is run
  std::vector<std::string> operands;
  std::string error;
};

// A whole number from low to high, or nothing.
std::optional<unsigned long long> wholeNumber_(const char* text, unsigned long long low,
                                               unsigned long long high) {
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < low || n > high) return std::nullopt;
  return n;
}

ParsedLine parseLine_(const std::vector<std::string>& words) {
  ParsedLine line;
  std::vector<std::string> storage{"plugin-host"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  // optind 0 starts glibc's getopt afresh, as a second parse needs; opterr 0 and the
  // leading ':' leave every message to this function.
  optind = 0;
  opterr = 0;
  int id;
  while ((id = getopt_long(argc, argv.data(), ":h", kOptions, nullptr)) != -1) {
    std::string written = argv[optind - 1];
    written = written.substr(0, written.find('='));
    switch (id) {
      case kHelp:
        line.help = true;
        break;
      case kVersion:
        line.version = true;
        break;
      case kCheck:
        line.run.check = true;
        line.runOptions.push_back(written);
        break;
      case kPluginMemory:
        if (auto n = wholeNumber_(optarg, 0, 1000000000))
          line.run.memoryRequests = static_cast<long>(*n);
        else
          line.error = "--plugin-memory wants a whole number from 0 to 1000000000, not \"" +
                       std::string(optarg) + "\"";
        line.runOptions.push_back(written);
        break;
      case kMaxLoopPasses:
        if (auto n = wholeNumber_(optarg, 1, UINT64_MAX - 1))
          line.run.maxLoopPasses = *n;
        else
          line.error = "--max-loop-passes wants a whole number of at least 1, not \"" +
                       std::string(optarg) + "\"";
        line.runOptions.push_back(written);
        break;
      case kMaxSeconds: {
        char* end = nullptr;
        errno = 0;
        double seconds = std::strtod(optarg, &end);
        if (end != optarg && *end == '\0' && errno == 0 && seconds > 0 && seconds <= 1e9)
          line.run.maxSeconds = seconds;
        else
          line.error = "--max-seconds wants a number of seconds above 0, not \"" +
                       std::string(optarg) + "\"";
        line.runOptions.push_back(written);
        break;
      }
      case ':':
        line.error = "--" + std::string(optionName_(optopt)) + " needs a value";
        break;
      default:  // '?'
        if (optopt != 0 && optopt != '?' && std::strcmp(optionName_(optopt), "?") != 0)
          line.error = "--" + std::string(optionName_(optopt)) + " takes no value";
        else if (optopt != 0)
          line.error = std::string("unknown option -") + static_cast<char>(optopt);
        else
          line.error = "unknown option " + written;
        break;
    }
    if (!line.error.empty()) return line;
  }
  for (int i = optind; i < argc; ++i) line.operands.push_back(argv[i]);
  return line;
}

// The options a program's first line gives run, as in
//   ' plugin-host: --plugin-memory 100
// (a comment, ', // or Rem, whose text starts with "plugin-host:", then options of run
// separated by spaces). Returns false, with the message in `error`, for a line that says
// something else after "plugin-host:".
bool programHeaderOptions_(const std::string& source, RunSettings& settings, std::string& error) {
  std::string first = source.substr(0, source.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  size_t at = first.find_first_not_of(" \t");
  if (at == std::string::npos) return true;
  if (first.compare(at, 1, "'") == 0)
    at += 1;
  else if (first.compare(at, 2, "//") == 0)
    at += 2;
  else if (first.size() > at + 3 && strncasecmp(first.c_str() + at, "rem", 3) == 0 &&
           (first[at + 3] == ' ' || first[at + 3] == '\t'))
    at += 3;
  else
    return true;
  at = first.find_first_not_of(" \t", at);
  constexpr const char* kMark = "plugin-host:";
  if (at == std::string::npos || first.compare(at, std::strlen(kMark), kMark) != 0) return true;
  std::istringstream words(first.substr(at + std::strlen(kMark)));
  std::vector<std::string> options;
  for (std::string w; words >> w;) options.push_back(w);
  ParsedLine line = parseLine_(options);
  if (line.error.empty() && (line.help || line.version))
    line.error = std::string("--") + (line.help ? "help" : "version") + " is no option of run";
  if (line.error.empty() && !line.operands.empty())
    line.error = "\"" + line.operands[0] + "\" is no option of run";
  if (!line.error.empty()) {
    error = "the plugin-host line: " + line.error;
    return false;
  }
  settings = line.run;
  return true;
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

int run_(const std::string& file, const std::string& plugin, RunSettings settings) {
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
  RunSettings fromProgram;
  std::string error;
  if (!programHeaderOptions_(source, fromProgram, error)) {
    std::fprintf(stderr, "%s:1: error: %s\n", name.c_str(), error.c_str());
    return 1;
  }
  settings.check = settings.check || fromProgram.check;
  if (!settings.memoryRequests) settings.memoryRequests = fromProgram.memoryRequests;
  if (!settings.maxLoopPasses) settings.maxLoopPasses = fromProgram.maxLoopPasses;
  if (!settings.maxSeconds) settings.maxSeconds = fromProgram.maxSeconds;
  if (settings.memoryRequests) failing_malloc::setActive(true);

  int faults = 0;
  std::unique_ptr<host::Host> h = started_(plugin, faults);
  if (!h) return 1;
  // A tool's strictness: destroyed objects stay in quarantine within a budget, crossings
  // check a sample of them; the poison check at the end still covers all that are kept.
  h->useToolStrictness(kQuarantineBudget);
  interpreter::RunOptions options;
  options.check = settings.check;
  options.maxLoopPasses = settings.maxLoopPasses.value_or(0);
  options.maxSeconds = settings.maxSeconds.value_or(0);
  if (settings.memoryRequests) {
    options.beforeRunning = [memoryRequests = *settings.memoryRequests] {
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
  // ~Host checks every destroyed object kept and every live one a last time: the check at
  // the end, made once.
  h.reset();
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
  // The failure-injecting allocator serves --plugin-memory alone (run_ turns it on when the
  // command line or the program asks for it): otherwise no request, the interpreter's least
  // of all, pays for its tests.
  failing_malloc::setActive(false);
  ParsedLine line = parseLine_(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) return commandLineError_(line.error);
  if (line.help || (!line.operands.empty() && line.operands[0] == "help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("plugin-host (libcontainers) %s\n", CONTAINERS_VERSION);
    return 0;
  }
  if (line.operands.empty()) return commandLineError_("no command given");
  std::string command = line.operands[0];
  std::vector<std::string> args(line.operands.begin() + 1, line.operands.end());
  if (command != "run" && command != "classes" && command != "selfcheck")
    return commandLineError_("unknown command \"" + command + "\"");
  if (command != "run" && !line.runOptions.empty())
    return commandLineError_(line.runOptions[0] + " is an option of run, not of " + command);
  std::string plugin = plugin_location::defaultPlugin();
  if (command == "run") {
    if (args.empty()) return commandLineError_("run needs the program's FILE");
    if (args.size() > 2)
      return commandLineError_("run takes FILE [PLUGIN], not " + std::to_string(args.size()) +
                               " arguments (\"" + args[2] + "\" is one too many)");
    if (args.size() == 2) plugin = args[1];
    return run_(args[0], plugin, line.run);
  }
  if (args.size() > 1)
    return commandLineError_(command + " takes [PLUGIN], not " + std::to_string(args.size()) +
                             " arguments (\"" + args[1] + "\" is one too many)");
  if (args.size() == 1) plugin = args[0];
  return command == "classes" ? classes_(plugin) : selfcheck_(plugin);
}
