# The allocator that refuses the plugin's requests on demand (tests/support/failing_malloc.cpp)
# defines malloc, free, realloc and calloc for the whole process. The test binary and the
# fuzzers, in every build, take it the one way this file gives:
#
#   containers_use_failing_malloc(TARGET)
#
# links the allocator into the executable TARGET and exports the four functions from it, so
# that the plugin, loaded later with dlopen, binds its references to them rather than to
# the C library's.
#
# The allocator runs inside malloc from the process's first allocation on, before any
# sanitizer is ready: in a build with sanitizers (CONTAINERS_SANITIZE, or the fuzz build
# CONTAINERS_FUZZ) it is compiled without instrumentation and hands out the sanitizer's
# blocks (FAILING_MALLOC_UNDER_ASAN). It is compiled once, as an object library, so that
# every executable gets all of it whatever it calls.
add_library(failing_malloc OBJECT ${CMAKE_SOURCE_DIR}/tests/support/failing_malloc.cpp)
target_include_directories(failing_malloc PRIVATE ${CMAKE_SOURCE_DIR})
if(CONTAINERS_SANITIZE OR CONTAINERS_FUZZ)
  target_compile_options(failing_malloc PRIVATE -fno-sanitize=all)
  target_compile_definitions(failing_malloc PRIVATE FAILING_MALLOC_UNDER_ASAN)
endif()

function(containers_use_failing_malloc target)
  target_link_libraries(${target} PRIVATE failing_malloc)
  target_link_options(${target} PRIVATE
    -Wl,--export-dynamic-symbol=malloc -Wl,--export-dynamic-symbol=free
    -Wl,--export-dynamic-symbol=realloc -Wl,--export-dynamic-symbol=calloc)
endfunction()
