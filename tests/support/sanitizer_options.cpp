// The sanitizers' settings for the test binary, read by their runtimes at start-up in a
// build with CONTAINERS_SANITIZE (in any other build nothing calls these). The environment's
// ASAN_OPTIONS and UBSAN_OPTIONS still come on top.
//
// detect_stack_use_after_return: the plugin carries its own static C++ runtime, which the
// sanitizer does not see. A std::bad_alloc thrown and caught inside the plugin unwinds
// frames the sanitizer has poisoned, and only with frames kept on the sanitizer's own
// stack (which this setting makes) is no stale poison left on the thread's stack for the
// next call to trip over.
//
// detect_leaks=0: every plugin copy the tests unload leaves its C++ runtime's emergency
// exception pool behind (18,944 bytes, see tools/valgrind.supp), and once the copy is gone
// the leak checker can no longer tell whose block it was. Leaks are valgrind's to find
// (tools/valgrind.sh); lost references the fixture finds itself.
extern "C" {
const char* __asan_default_options() { return "detect_stack_use_after_return=1:detect_leaks=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
