// Preloaded into the program by a test (LD_PRELOAD): every allocation of the
// C library fails, as under an address-space limit too tight for it. The
// program allocates nothing itself; the C library does, to load the time
// zone.
#include <cerrno>
#include <cstddef>

extern "C" {

void* malloc(std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

void* calloc(std::size_t /*count*/, std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

void* realloc(void* /*block*/, std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

void free(void* /*block*/) {}

}  // extern "C"
