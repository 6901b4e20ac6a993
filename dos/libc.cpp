// The C library functions that the compiler and the core call. Built with
// -fno-tree-loop-distribute-patterns, so that the compiler does not turn these
// loops back into calls of themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t size);
void* memmove(void* to, const void* from, std::size_t size);
void* memset(void* to, int value, std::size_t size);
int memcmp(const void* left, const void* right, std::size_t size);
void* memchr(const void* bytes, int value, std::size_t size);
std::size_t strlen(const char* text);

}  // extern "C"

namespace {

using Word = std::uint32_t;

Word load(const unsigned char* at) {
  Word word = 0;
  __builtin_memcpy(&word, at, sizeof word);
  return word;
}

void store(unsigned char* at, Word word) {
  __builtin_memcpy(at, &word, sizeof word);
}

// Copies upwards, a word at a time while whole words are left.
void copy_up(unsigned char* to, const unsigned char* from, std::size_t size) {
  for (; size >= sizeof(Word); size -= sizeof(Word)) {
    store(to, load(from));
    to += sizeof(Word);
    from += sizeof(Word);
  }
  for (; size > 0; --size) {
    *to++ = *from++;
  }
}

// Copies downwards from the end, for a target above an overlapping source.
void copy_down(unsigned char* to, const unsigned char* from, std::size_t size) {
  to += size;
  from += size;
  for (; size >= sizeof(Word); size -= sizeof(Word)) {
    to -= sizeof(Word);
    from -= sizeof(Word);
    store(to, load(from));
  }
  for (; size > 0; --size) {
    *--to = *--from;
  }
}

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, std::size_t size) {
  copy_up(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), size);
  return to;
}

void* memmove(void* to, const void* from, std::size_t size) {
  auto* const t = static_cast<unsigned char*>(to);
  const auto* const f = static_cast<const unsigned char*>(from);
  if (t <= f || t >= f + size) {
    copy_up(t, f, size);
  } else {
    copy_down(t, f, size);
  }
  return to;
}

void* memset(void* to, int value, std::size_t size) {
  auto* t = static_cast<unsigned char*>(to);
  const auto byte = static_cast<unsigned char>(value);
  const Word word = Word{byte} * 0x01010101U;
  for (; size >= sizeof(Word); size -= sizeof(Word)) {
    store(t, word);
    t += sizeof(Word);
  }
  for (; size > 0; --size) {
    *t++ = byte;
  }
  return to;
}

int memcmp(const void* left, const void* right, std::size_t size) {
  const auto* l = static_cast<const unsigned char*>(left);
  const auto* r = static_cast<const unsigned char*>(right);
  for (; size > 0; --size, ++l, ++r) {
    if (*l != *r) {
      return *l < *r ? -1 : 1;
    }
  }
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  const auto byte = static_cast<unsigned char>(value);
  for (; size > 0; --size, ++b) {
    if (*b == byte) {
      return const_cast<unsigned char*>(b);
    }
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  const char* end = text;
  while (*end != '\0') {
    ++end;
  }
  return static_cast<std::size_t>(end - text);
}

}  // extern "C"
