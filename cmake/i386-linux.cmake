# The toolchain of the whole build: the machine's C++ compiler made to produce 32-bit x86
# Linux code, which is what the host loads. CMakeLists.txt picks this file when no other
# toolchain is given, so a plain `cmake -S . -B build` uses it too.
#
# -m32 goes in as a mandatory argument of the compiler itself, not as a flag: it then takes
# part in every compile, link and compiler check, and CMAKE_CXX_FLAGS or CXXFLAGS given by
# a user (for a sanitizer, coverage, another optimisation level) cannot drop it.
#
# The compiler is the one named by -DCMAKE_CXX_COMPILER or the CXX environment variable
# (clang++ for the fuzzers), g++ otherwise.
if(CMAKE_CXX_COMPILER)
  list(GET CMAKE_CXX_COMPILER 0 containers_compiler)
elseif(DEFINED ENV{CXX})
  set(containers_compiler "$ENV{CXX}")
else()
  set(containers_compiler g++)
endif()
set(CMAKE_CXX_COMPILER "${containers_compiler}" -m32)

# Libraries and package files (GoogleTest, Google Benchmark, Judy, CRoaring) come from
# Debian's i386 multiarch folders.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
