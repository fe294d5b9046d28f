// The sanitizers' settings for the test binary, read by their runtimes at start-up in a
// build with CONTAINERS_SANITIZE (in any other build nothing calls these). The environment's
// ASAN_OPTIONS and UBSAN_OPTIONS still come on top.
//
// The leak checker runs, as in every run of the sanitizer build: the one block a plugin copy
// leaves behind when it is unloaded, its C++ runtime's emergency exception pool, is not
// counted (host/plugin_copy.cpp says how). Lost references the fixture finds itself.
//
// Use-after-return detection stays off: it makes the self-check routines ten times slower.
// (Exceptions unwinding through the plugin need it no more: cmake/sanitizer_throw.cpp.)
// ASAN_OPTIONS=detect_stack_use_after_return=1 turns it on for a run.
extern "C" {
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
