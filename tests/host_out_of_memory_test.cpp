// The host when memory really runs out (a limit on the address space, set in a forked
// child): the host's own tables refuse a new object by throwing std::bad_alloc to the
// program's side and stay whole, and the entries the plugin calls meanwhile (locks,
// releases that bury objects in quarantine, raises) never throw into the plugin's frames.
// After the shortage every count is exact and everything made can be released.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "tests/support/plugin_test.h"

namespace {

// The address space the process uses now, in bytes.
size_t addressSpace_() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

class HostOutOfMemoryTest : public PluginTest {};

// Runs body in a child whose address space may grow by `room` bytes; the child's status.
template <class F>
int inShortChild_(size_t room, F body) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = addressSpace_() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(HostOutOfMemoryTest, ASetFilledUntilMemoryRunsOutStaysExact) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small address space";
#endif
  host.useToolStrictness(1u << 20);  // releases bury and trim the quarantine
  Obj set = make("SetOfObjects");
  size_t before = host.liveObjects();
  int status = inShortChild_(size_t{96} << 20, [&]() -> int {
    size_t added = 0;
    size_t raised = host.raisedExceptionCount();
    bool refused = false;
    for (;;) {
      Obj o;
      try {
        o = host.newObject();
      } catch (const std::bad_alloc&) {
        refused = true;  // the host's own table: the program's side gets bad_alloc
        break;
      }
      host.assign(set, "HasKey", {host::obj(o)}, host::boolean(true));
      bool in = host.raisedExceptionCount() == raised;
      host.release(o);  // the set's reference keeps it, or o dies here, buried
      if (!in) break;  // the plugin's refusal: OutOfMemoryException through the host
      ++added;
    }
    if (!refused && host.raisedExceptionCount() != raised + 1) return 1;
    if (added < 1000) return 2;
    if (host.get(set, "Count").word != added) return 3;
    if (host.liveObjects() != before + added) return 4;
    host.call(set, "Dispose");  // a million releases inside the plugin, still short of memory
    if (host.get(set, "Count").word != 0) return 5;
    if (host.liveObjects() != before) return 6;
    Obj again = host.newObject();
    host.assign(set, "HasKey", {host::obj(again)}, host::boolean(true));
    host.release(again);
    if (host.refs(again) != 1 || host.get(set, "Count").word != 1) return 7;
    host.call(set, "Dispose");
    return host.liveObjects() == before ? 0 : 8;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  host.release(set);
}

}  // namespace
