// Linked into the plugin in a sanitizer build only (CONTAINERS_SANITIZE, with
// -Wl,--wrap=__cxa_throw): every exception the plugin throws first tells AddressSanitizer
// that the stack is about to unwind.
//
// The plugin carries its own static C++ runtime, which the sanitizer does not intercept. A
// std::bad_alloc thrown by that runtime's operator new unwinds through the plugin's
// instrumented frames without the sanitizer knowing, and their red zones stay poisoned on
// the stack below the handler; the next calls that reuse that stack then trip over poison
// that belongs to no live frame. The wrapper gives the sanitizer the notice that its own
// interception of __cxa_throw gives everywhere else.
#include <sanitizer/asan_interface.h>

extern "C" {
[[noreturn]] void __real___cxa_throw(void* exception, void* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* exception, void* type, void (*destroy)(void*)) {
  __asan_handle_no_return();
  __real___cxa_throw(exception, type, destroy);
}
}
