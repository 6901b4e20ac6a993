# The toolchain of FRESHLST.COM, the DOS program: Debian's own GCC and
# binutils (g++-12-multilib for the 32-bit headers). The project builds for
# DOS on a Generic system (FRESHLIST_DOS); the "dos" preset uses this file.
# GCC's -m16 makes real-mode code for a 386 or later: 32-bit code with
# operand-size and address-size prefixes, whose pointers are 16-bit offsets in
# the one segment of a .COM program. Nothing of the compiler's or the C
# library's runtime is linked; dos/ holds what the program needs of one.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
# The compiler is checked without linking: a DOS program links only with the
# start-up code of dos/.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -fbuiltin: the hot paths' fixed-size memcpy and memcmp stay inline, which
# -ffreestanding would make calls. No thread-safe statics (no threads, and
# no __cxa_guard_*), no stack protector, no unwind tables, and 4-byte stack
# alignment, which is all the 386 wants. Each function and object in a section
# of its own, so that the link drops those the program never calls (the
# tests' choice of search, for one).
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fbuiltin -fno-exceptions -fno-rtti -fno-pie \
-fno-threadsafe-statics -fno-stack-protector -fno-asynchronous-unwind-tables \
-fno-unwind-tables -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -no-pie -static -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
