// Allocation-failure injection for the test binary. The binary defines malloc, free,
// realloc and calloc itself, forwarding to the C library's allocator; the plugin's own
// references to them (its operator new included, since it carries libstdc++ inside)
// resolve to these definitions. Only the plugin's requests are counted and refused, as
// host::pluginAllocation() tells them: the host, gtest and the test allocate as usual.
#pragma once

#include <cstddef>

namespace failing_malloc {

// Whether requests pass through here at all (from the start: yes). Off, every request
// goes straight to the C library's allocator, uncounted and never refused, so a program
// that does not ask for refusals pays nothing for them: plugin-host turns it off unless
// --plugin-memory is given. Turned on again, the counts go on from where they were.
void setActive(bool on);

// Refuses the plugin's next request of exactly `size` bytes (0: of any size) after letting
// `skip` such requests through. One refusal per call; a new call replaces an armed one.
// A request is a malloc, a calloc (of count times size) or a realloc to the new size.
void refuse(size_t size, int skip = 0);

// The same, but persistent: once the skipped requests have gone through, every further
// request of that size (0: of any size) is refused until reset().
void refuseFrom(size_t size, int skip = 0);

// Disarms a pending refusal and sets every count back to 0.
void reset();

size_t refused();                  // requests refused since the last reset
size_t requests(size_t size = 0);  // the plugin's requests of exactly size bytes (0: all)
size_t frees();                    // the plugin's frees of a block, realloc to 0 included
// Everyone else's requests (the host's, the test's), counted but never refused; 0 always
// in a sanitizer build, whose allocator serves operator new without passing here.
size_t otherRequests();

}  // namespace failing_malloc
