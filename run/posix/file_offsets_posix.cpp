// The log is read past 4 GiB, also by a build for a 32-bit processor, whose
// off_t is 32 bits unless the build asks for 64 (CMakeLists.txt does, for
// every POSIX file). Here the build stops when it does not: files_posix.cpp,
// built with the same definitions, would open no log over 2 GiB. Likewise
// for time_t, which in 32 bits would take a wrong day after 2038-01-19.
#include <sys/types.h>

#include <ctime>

static_assert(sizeof(off_t) >= 8, "build POSIX files with _FILE_OFFSET_BITS=64");
static_assert(sizeof(std::time_t) >= 8, "build POSIX files with _TIME_BITS=64");
