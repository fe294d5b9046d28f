// The sanitizers' settings for the test binary, read by their runtimes at start-up in a
// build with CONTAINERS_SANITIZE (in any other build nothing calls these). The environment's
// ASAN_OPTIONS and UBSAN_OPTIONS still come on top.
//
// detect_leaks=0: every plugin copy the tests unload leaves its C++ runtime's emergency
// exception pool behind (18,944 bytes, see tools/valgrind.supp), and once the copy is gone
// the leak checker can no longer tell whose block it was. Leaks are valgrind's to find
// (tools/valgrind.sh); lost references the fixture finds itself.
//
// Use-after-return detection stays off: it makes the self-check routines ten times slower.
// (Exceptions unwinding through the plugin need it no more: cmake/sanitizer_throw.cpp.)
// ASAN_OPTIONS=detect_stack_use_after_return=1 turns it on for a run.
extern "C" {
const char* __asan_default_options() { return "detect_leaks=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
