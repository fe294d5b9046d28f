// See run_program.h. The program runs on a thread of its own with a large stack, so that
// calls nested to the runtime's bound (a StackOverflowException) never reach the end of it.
#include "interpreter/run_program.h"

#include <pthread.h>

#include <exception>
#include <new>

#include "interpreter/checker.h"
#include "interpreter/leak_holders.h"
#include "interpreter/parser.h"
#include "interpreter/runtime.h"

namespace interpreter {
namespace {

// 256 << 20 is 268,435,456 bytes, about 26 KB for each of 10000 nested calls.
constexpr size_t kStackSize = size_t{256} << 20;
constexpr size_t kMaxErrors = 20;
constexpr size_t kMaxLeaksListed = 20;

// The stack of the thread calling: its lowest address and its size, or false.
bool threadStack_(const char** lowest, size_t* size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* address = nullptr;
  bool ok = pthread_attr_getstack(&attr, &address, size) == 0;
  pthread_attr_destroy(&attr);
  *lowest = static_cast<const char*>(address);
  return ok && address != nullptr;
}

std::string where_(const std::string& file, Position at) {
  return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The errors of a program that cannot run, then how many more there were past them.
void reportErrors_(std::ostream& err, const std::string& fileName, const std::vector<ProgramFault>& errors,
                   size_t more) {
  for (const ProgramFault& f : errors) err << where_(fileName, f.position) << ": error: " << f.what() << '\n';
  if (more > 0) err << fileName << ": error: and " << more << " more error" << (more == 1 ? "" : "s") << '\n';
}

// Runs f on a thread with a stack of kStackSize, or here when no such thread can be had.
template <class F>
void onLargeStack_(F& f) {
  pthread_attr_t attr;
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so f
  // travels through the void* argument.
  auto body = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  // The tests short-circuit, and a started thread is joined before the return: f outlives its use
  // there, and the call below runs only if no thread began, so f never runs twice.
  if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kStackSize) == 0 &&
      pthread_create(&thread, &attr, body, &f) == 0) {
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return;
  }
  f();
}

}  // namespace

int runProgram(host::Host& host, const std::string& source, const std::string& fileName,
               const RunOptions& options, std::ostream& out, std::ostream& err) {
  ParseResult parsed;
  try {
    parsed = parseProgram(source, kMaxErrors);
  } catch (const std::bad_alloc&) {
    err << fileName << ": error: the program is too large to read\n";
    return 1;
  }
  if (!parsed.errors.empty()) {
    reportErrors_(err, fileName, parsed.errors, parsed.moreErrors);
    return 1;
  }

  int status = 0;
  auto work = [&] {
    std::vector<host::LiveObject> before = host.liveObjectReport(host.liveObjects());
    uint32_t lastSerial = 0;
    for (const host::LiveObject& o : before) lastSerial = std::max(lastSerial, o.serial);
    TypeTable types;
    CompiledProgram compiled;
    Runtime runtime(host, out);
    runtime.fileName = fileName;
    runtime.maxDepth = options.ownThread ? 10000 : 1000;
    const char* lowest = nullptr;
    size_t size = 0;
    if (threadStack_(&lowest, &size)) runtime.setStack(lowest, size);
    std::vector<ProgramFault> errors;
    size_t moreErrors = 0;
    try {
      errors = checkProgram(parsed.program, host, runtime, types, compiled, kMaxErrors, &moreErrors);
    } catch (const std::bad_alloc&) {
      err << fileName << ": error: the program is too large to check\n";
      status = 1;
      return;
    }
    if (!errors.empty()) {
      reportErrors_(err, fileName, errors, moreErrors);
      status = 1;
      return;
    }
    runtime.defineClasses(compiled);
    // With check: what the release found, and every object still alive, whether the
    // program ran to its end or stopped at an error.
    auto report = [&](const std::vector<std::string>& findings) {
      runtime.setBirthMark(0);
      if (!options.check) return;
      for (const std::string& f : findings) err << fileName << ": check: " << f << '\n';
      size_t leaks = 0;
      std::vector<host::LiveObject> listed;  // with their counts before the walk below
      for (const host::LiveObject& o : host.liveObjectReport(before.size() + kMaxLeaksListed))
        if (o.serial > lastSerial) listed.push_back(o);
      size_t all = host.liveObjects() - before.size();
      std::vector<host::Obj> left;
      if (!listed.empty())
        for (const host::LiveObject& o : host.liveObjectReport(host.liveObjects()))
          if (o.serial > lastSerial) left.push_back(o.object);
      LeakHolders holders(host, runtime, left);
      for (const host::LiveObject& o : listed) {
        ++leaks;
        err << fileName << (o.birthMark ? ":" + std::to_string(o.birthMark) : "") << ": check: " << runtime.label(o.object)
            << " is still alive, with " << o.refs << (o.refs == 1 ? " reference" : " references") << '\n';
        std::string held = holders.explain(o.object);
        if (!held.empty()) err << "  " << held << '\n';
      }
      if (all > leaks)
        err << fileName << ": check: and " << all - leaks << " more object" << (all - leaks == 1 ? " is" : "s are")
            << " still alive\n";
      if (!findings.empty() || all > 0) status = 1;
    };
    // Standard output is flushed before any message of an error.
    auto failed = [&](const std::string& where, const std::string& message) {
      std::vector<std::string> findings = runtime.releaseAll();
      out.flush();
      err << where << ": error: " << message << '\n';
      status = 1;
      report(findings);
    };
    auto stopped = [&](Position at, const std::string& message) { failed(where_(fileName, at), message); };
    if (options.beforeRunning) options.beforeRunning();
    runtime.boundPasses(options.maxLoopPasses, options.maxSeconds);
    try {
      runtime.run(compiled);
    } catch (const ProgramFault& f) {
      return stopped(f.position, f.what());
    } catch (Thrown& t) {
      std::string message = runtime.uncaughtText(t);
      t.exception = Cell();
      return stopped(t.position, message);
    } catch (const std::bad_alloc&) {
      return failed(fileName, "the interpreter ran out of memory");
    } catch (const std::exception& e) {
      // The host refusing something the checker should have caught first: still one
      // message and a failed run, never an abort.
      return failed(fileName, e.what());
    }
    std::vector<std::string> findings = runtime.releaseAll();
    out.flush();
    // A destructor's trouble while the end released the globals: nothing is left to run.
    if (std::optional<ProgramFault> f = runtime.takePending()) {
      err << where_(fileName, f->position) << ": error: " << f->what() << '\n';
      status = 1;
    }
    report(findings);
  };
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      out.flush();
      err << fileName << ": error: the interpreter failed unexpectedly\n";
      status = 1;
    }
  };
  if (options.ownThread) onLargeStack_(guarded);
  else guarded();
  return status;
}

}  // namespace interpreter
