# Builds for 32-bit x86 Linux with the host's own GCC and its 32-bit
# libraries (package g++-12-multilib), for the host to run: the code of a
# 32-bit target, size_t of 32 bits and no vector search, tested on this
# machine. The "m32" preset uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# The kernel's <asm/...> headers serve both word sizes, but only
# gcc-multilib (which conflicts with the ARM64 cross compiler) links them in
# where -m32 looks. The 64-bit folder that holds them, searched last: the
# 32-bit C library's headers come first.
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
