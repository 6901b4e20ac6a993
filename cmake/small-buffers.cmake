# The scan's buffer sizes for a target whose code, data, buffers and stack
# share one 64 KB segment (DOS's tiny model): a read buffer of 32 KiB and a
# list buffer of 4 KiB, some 37 KiB in all with the room around the read
# area. The read takes what the segment leaves beside some 20 KB of code and
# data and 4 KiB of stack, in whole 4 KiB, which keeps every read on whole
# sectors and clusters; a few KiB stay free for the code to grow
# (FRESHLST.COM's build prints how much). The 32-bit build that
# tools/test-m32 tests takes the same sizes.
# Either as an initial cache, or included by a toolchain file:
#   cmake -C cmake/small-buffers.cmake ...
#   include(${CMAKE_CURRENT_LIST_DIR}/small-buffers.cmake)
set(FRESHLIST_READ_SIZE 32768 CACHE STRING "Bytes the scan reads at a time")
set(FRESHLIST_LIST_BUFFER_SIZE 4096 CACHE STRING "Bytes of the list's buffer")
