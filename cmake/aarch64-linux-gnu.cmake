# Cross-builds for 64-bit ARM Linux with Debian's cross compiler (package
# g++-aarch64-linux-gnu) and runs what it built under qemu-user (package
# qemu-user), which ctest and GoogleTest's test discovery both use. The
# "arm64" preset uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(FRESHLIST_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${FRESHLIST_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FRESHLIST_CROSS_TRIPLET}-g++)

# The target's C library and loader, which qemu finds under -L.
set(CMAKE_FIND_ROOT_PATH /usr/${FRESHLIST_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${FRESHLIST_CROSS_TRIPLET})
