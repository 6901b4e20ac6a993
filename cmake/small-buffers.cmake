# The scan's buffer sizes for a target whose code, data, buffers and stack
# share one 64 KB segment (DOS's tiny model): a read buffer of 16 KiB and a
# list buffer of 4 KiB, some 21 KiB in all with the room around the read
# area. The 32-bit build that tools/test-m32 tests takes the same sizes.
# Either as an initial cache, or included by a toolchain file:
#   cmake -C cmake/small-buffers.cmake ...
#   include(${CMAKE_CURRENT_LIST_DIR}/small-buffers.cmake)
set(FRESHLIST_READ_SIZE 16384 CACHE STRING "Bytes the scan reads at a time")
set(FRESHLIST_LIST_BUFFER_SIZE 4096 CACHE STRING "Bytes of the list's buffer")
