// The scan alone on one search, for counting its instructions with callgrind
// (bench/count): the log read into memory first, then scanned in reads of the
// program's size, the list counted and dropped. No file, no start-up of the
// program's own, so that only the scan's work is counted.
//
//   freshlist_scan_count LOGFILE SEARCH MM-DD-YYYY
//
// Prints the list's lines and bytes. SEARCH is one of avx512, avx2, sse2, neon, libc,
// portable, as the build and the processor have them.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/log_scan.h"

namespace {

class WholeLog final : public freshlist::ByteSource {
 public:
  explicit WholeLog(std::string bytes) : bytes_(std::move(bytes)) {}
  Result read(std::span<char> into) override {
    const std::size_t size = std::min(into.size(), bytes_.size() - offset_);
    std::memcpy(into.data(), bytes_.data() + offset_, size);
    offset_ += size;
    return {size, false};
  }
  bool settled() override { return true; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

class CountedList final : public freshlist::ByteSink {
 public:
  Result write(std::span<const char> bytes) override {
    bytes_ += bytes.size();
    for (const char c : bytes) {
      lines_ += c == '\n' ? 1 : 0;
    }
    return {bytes.size(), false};
  }
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using freshlist::detail::Backend;
  if (argc != 4 || std::strlen(argv[3]) != 10) {
    (void)std::fputs("usage: freshlist_scan_count LOGFILE SEARCH MM-DD-YYYY\n", stderr);
    return 2;
  }
  const std::string_view wanted = argv[2];
  Backend search = Backend::portable;
  bool known = false;
  for (unsigned i = 0; i < freshlist::detail::kBackends; ++i) {
    const auto s = static_cast<Backend>(i);
    if (wanted == freshlist::detail::search_name(s) && freshlist::detail::search_available(s)) {
      search = s;
      known = true;
    }
  }
  if (!known) {
    (void)std::fprintf(stderr, "freshlist_scan_count: no search %s here\n", argv[2]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string bytes;
  char piece[65536];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
    bytes.append(piece, got);
  }
  (void)std::fclose(file);
  const int month = std::atoi(argv[3]);
  const int day = std::atoi(argv[3] + 3);
  const int year = std::atoi(argv[3] + 6);
  const freshlist::DateStamp stamp({year, month, day});
  WholeLog log(std::move(bytes));
  CountedList list;
  freshlist::detail::scan_log_with(search, log, list, stamp);
  std::printf("%zu %zu\n", list.lines_, list.bytes_);
  return 0;
}
