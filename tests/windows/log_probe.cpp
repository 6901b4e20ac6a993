// A tool of the Wine tests: opens a log as the program does, has another
// writer append TEXT to it, as the host does during a run, and then reads it
// to its end as the scan would, in small reads. Writes what it read to
// standard output, byte for byte. Ends with status 0 when the log's end was
// settled, 6 when it was not (the log grew: TEXT was appended). With
// "rewrite", the other writer instead empties the log just after the first
// read and writes TEXT in its place, as a host that writes its log anew.
//
//   log_probe LOG [TEXT [rewrite]]
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "run/files.h"

namespace {

// Appends `text` to `path` as another writer would, or with `anew` empties
// the file first.
bool append(const char* path, const char* text, bool anew = false) {
  HANDLE const other =
      ::CreateFileA(path, anew ? GENERIC_WRITE : FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    anew ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const auto size = static_cast<DWORD>(std::strlen(text));
  DWORD put = 0;
  return other != INVALID_HANDLE_VALUE && ::WriteFile(other, text, size, &put, nullptr) != FALSE &&
         put == size && ::CloseHandle(other) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rewrite = argc == 4 && std::strcmp(argv[3], "rewrite") == 0;
  if (argc != 2 && argc != 3 && !rewrite) {
    return 2;
  }
  freshlist::LogFile log;
  if (!log.open(argv[1])) {
    return 3;
  }
  if (argc == 3 && !append(argv[1], argv[2])) {
    return 4;
  }
  static_cast<void>(::_setmode(::_fileno(stdout), _O_BINARY));
  char buffer[7];
  for (bool first = true;; first = false) {
    const freshlist::ByteSource::Result got = log.read(buffer);
    if (got.failed) {
      return 5;
    }
    if (got.size == 0) {
      return log.settled() ? 0 : 6;
    }
    static_cast<void>(std::fwrite(buffer, 1, got.size, stdout));
    if (rewrite && first && !append(argv[1], argv[2], true)) {
      return 4;
    }
  }
}
