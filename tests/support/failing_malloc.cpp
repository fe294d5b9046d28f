// The process-wide allocator of the test binary and the fuzzers: glibc's, through its __libc_
// entry points (or the sanitizer's, in a sanitizer build), with the plugin's requests
// counted and, when armed, refused. A sanitizer build compiles this file, and the host's
// plugin_code.cpp it asks, without instrumentation: they run before the sanitizer is ready.
//
// Everything here runs inside malloc, so it allocates nothing and uses plain static data.
// Requests are counted per size in a small open-addressed table; sizes that find it full
// are still counted in the total and refused as usual.
#include "tests/support/failing_malloc.h"

#include <cerrno>
#include <cstdint>

#include "host/host.h"

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_realloc(void* block, size_t size);
void* __libc_calloc(size_t count, size_t size);
// In a binary built with AddressSanitizer (FAILING_MALLOC_UNDER_ASAN) the blocks must come
// from the sanitizer's own allocator, which offers it under these names beside the malloc
// this file replaces.
void* __interceptor_malloc(size_t size);
void __interceptor_free(void* block);
void* __interceptor_realloc(void* block, size_t size);
void* __interceptor_calloc(size_t count, size_t size);
}

namespace {

constexpr size_t kSizeSlots = 4096;

struct SizeCount {
  size_t size;
  size_t count;
  bool used;
};

SizeCount sizeCounts[kSizeSlots];
size_t totalRequests = 0;
size_t totalFrees = 0;
size_t totalRefused = 0;
size_t totalOtherRequests = 0;
// Off, every request goes straight to the C library's allocator, neither counted nor
// tested for where it came from: plugin-host's state unless --plugin-memory is given.
bool active = true;
bool armed = false;
bool armedPersistent = false;
size_t armedSize = 0;
int armedSkip = 0;

#ifdef FAILING_MALLOC_UNDER_ASAN
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

void* underlyingMalloc_(size_t size) {
  if constexpr (kUnderAsan) return __interceptor_malloc(size);
  return __libc_malloc(size);
}
void underlyingFree_(void* block) {
  if constexpr (kUnderAsan) return __interceptor_free(block);
  __libc_free(block);
}
void* underlyingRealloc_(void* block, size_t size) {
  if constexpr (kUnderAsan) return __interceptor_realloc(block, size);
  return __libc_realloc(block, size);
}
void* underlyingCalloc_(size_t count, size_t size) {
  if constexpr (kUnderAsan) return __interceptor_calloc(count, size);
  return __libc_calloc(count, size);
}

SizeCount* slotFor_(size_t size, bool add) {
  size_t start = (size * 2654435761u) % kSizeSlots;
  for (size_t i = 0; i < kSizeSlots; ++i) {
    SizeCount& slot = sizeCounts[(start + i) % kSizeSlots];
    if (slot.used && slot.size == size) return &slot;
    if (!slot.used) {
      if (!add) return nullptr;
      slot = {size, 0, true};
      return &slot;
    }
  }
  return nullptr;
}

// Counts the request when it is the plugin's, and answers whether to refuse it.
bool refuse_(size_t size, const void* caller) {
  if (!host::pluginAllocation(caller)) {
    ++totalOtherRequests;
    return false;
  }
  ++totalRequests;
  if (SizeCount* slot = slotFor_(size, true)) ++slot->count;
  if (!armed || (armedSize != 0 && armedSize != size)) return false;
  if (armedSkip > 0) {
    --armedSkip;
    return false;
  }
  armed = armedPersistent;
  ++totalRefused;
  errno = ENOMEM;
  return true;
}

void countFree_(const void* block, const void* caller) {
  if (block != nullptr && host::pluginAllocation(caller)) ++totalFrees;
}

}  // namespace

namespace failing_malloc {

void setActive(bool on) { active = on; }

void refuse(size_t size, int skip) {
  armedSize = size;
  armedSkip = skip;
  armedPersistent = false;
  armed = true;
}

void refuseFrom(size_t size, int skip) {
  refuse(size, skip);
  armedPersistent = true;
}

void reset() {
  armed = false;
  armedPersistent = false;
  for (SizeCount& slot : sizeCounts) slot = {};
  totalRequests = totalFrees = totalRefused = totalOtherRequests = 0;
}

size_t refused() { return totalRefused; }

size_t requests(size_t size) {
  if (size == 0) return totalRequests;
  const SizeCount* slot = slotFor_(size, false);
  return slot != nullptr ? slot->count : 0;
}

size_t frees() { return totalFrees; }

size_t otherRequests() { return totalOtherRequests; }

}  // namespace failing_malloc

extern "C" {

void* malloc(size_t size) noexcept {
  if (!active) return underlyingMalloc_(size);
  return refuse_(size, __builtin_return_address(0)) ? nullptr : underlyingMalloc_(size);
}

void free(void* block) noexcept {
  if (!active) return underlyingFree_(block);
  countFree_(block, __builtin_return_address(0));
  underlyingFree_(block);
}

void* realloc(void* block, size_t size) noexcept {
  if (!active) return underlyingRealloc_(block, size);
  const void* caller = __builtin_return_address(0);
  if (block != nullptr && size == 0) {
    countFree_(block, caller);
    return underlyingRealloc_(block, 0);
  }
  return refuse_(size, caller) ? nullptr : underlyingRealloc_(block, size);
}

void* calloc(size_t count, size_t size) noexcept {
  if (!active) return underlyingCalloc_(count, size);
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) bytes = SIZE_MAX;
  return refuse_(bytes, __builtin_return_address(0)) ? nullptr : underlyingCalloc_(count, size);
}
}
