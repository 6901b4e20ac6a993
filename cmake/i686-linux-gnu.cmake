# Builds for 32-bit x86 Linux with the host's own GCC and its 32-bit
# libraries (package g++-multilib), for the host to run: the code of a 32-bit
# target, size_t of 32 bits and no vector search, tested on this machine.
#   cmake -S . -B build/m32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#     -DFRESHLIST_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
