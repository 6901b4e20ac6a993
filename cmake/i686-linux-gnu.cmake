# Builds for 32-bit x86 Linux with the host's own GCC and its 32-bit
# libraries (package g++-12-multilib), for the host to run: the code of a 32-bit
# target, size_t of 32 bits and no vector search, tested on this machine.
#   cmake -S . -B build/m32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#     -DFRESHLIST_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# The kernel's <asm/...> headers serve both word sizes, but only
# gcc-multilib links them in where -m32 looks, and it conflicts with the
# ARM64 cross compiler. The same link, in the build tree.
set(freshlist_m32_include ${CMAKE_BINARY_DIR}/m32-include)
file(MAKE_DIRECTORY ${freshlist_m32_include})
if(NOT EXISTS ${freshlist_m32_include}/asm)
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${freshlist_m32_include}/asm SYMBOLIC)
endif()
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter ${freshlist_m32_include}")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter ${freshlist_m32_include}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
