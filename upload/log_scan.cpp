#include "upload/log_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "upload/list_writer.h"

namespace freshlist {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kDateLength = 10;
// From the second comma to the first character of the name text.
constexpr std::size_t kNameOffset = 18;

// Large reads keep the number of system calls per gigabyte low; 256 KiB still
// sits in a typical L2 cache, so each byte comes from memory only once.
constexpr std::size_t kReadSize = std::size_t{256} * 1024;

// Applies the selection rule to one line's kept characters.
void select_line(const char* line, std::size_t size, std::string_view stamp, ListWriter& list) {
  if (size < 2 || line[1] != 'U') {
    return;
  }
  const char* const end = line + size;
  const auto* first = static_cast<const char*>(std::memchr(line, ',', size));
  if (first == nullptr) {
    return;
  }
  const auto* second = static_cast<const char*>(
      std::memchr(first + 1, ',', static_cast<std::size_t>(end - first - 1)));
  if (second == nullptr) {
    return;
  }
  const auto after = static_cast<std::size_t>(end - second - 1);
  // A date cut short by the line's end is no date.
  if (after < kDateLength || stamp.size() != kDateLength ||
      std::memcmp(second + 1, stamp.data(), kDateLength) != 0) {
    return;
  }
  if (after < kNameOffset) {
    return;
  }
  const char* const name = second + kNameOffset;
  const auto* comma =
      static_cast<const char*>(std::memchr(name, ',', static_cast<std::size_t>(end - name)));
  const char* const name_end = comma != nullptr ? comma + 1 : end;
  list.write_line({name, static_cast<std::size_t>(name_end - name)});
}

// The part of a line that began in an earlier read: its first characters, up
// to the cap.
class Carry {
 public:
  void append(const char* bytes, std::size_t size) {
    const std::size_t take = std::min(size, kMaxLineLength - size_);
    std::memcpy(text_ + size_, bytes, take);
    size_ += take;
  }
  void clear() {
    size_ = 0;
    open_ = false;
  }
  void open() { open_ = true; }
  [[nodiscard]] bool is_open() const { return open_; }
  [[nodiscard]] const char* data() const { return text_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  char text_[kMaxLineLength] = {};
  std::size_t size_ = 0;
  bool open_ = false;
};

}  // namespace

ScanResult scan_log(ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  ListWriter writer(list);
  const std::unique_ptr<char[]> buffer(new char[kReadSize]);
  const std::string_view date = stamp.text();
  Carry carry;
  // The last read ended with a CR whose LF, if any, opens this read.
  bool skip_lf = false;
  ScanResult result;

  for (;;) {
    const ByteSource::Result got = log.read({buffer.get(), kReadSize});
    if (got.failed) {
      // The line read so far is dropped: nothing more is written after a
      // failed read.
      result.end = ScanResult::End::read_failed;
      carry.clear();
      break;
    }
    if (got.size == 0) {
      break;
    }
    const char* pos = buffer.get();
    const char* end = pos + got.size;
    const auto* ctrl_z = static_cast<const char*>(std::memchr(pos, kCtrlZ, got.size));
    if (ctrl_z != nullptr) {
      end = ctrl_z;
    }
    if (skip_lf && pos != end && *pos == kLf) {
      ++pos;
    }
    skip_lf = false;

    while (pos != end) {
      const auto* cr =
          static_cast<const char*>(std::memchr(pos, kCr, static_cast<std::size_t>(end - pos)));
      if (cr == nullptr) {
        // The line goes on in the next read (or is the log's last).
        carry.append(pos, static_cast<std::size_t>(end - pos));
        carry.open();
        break;
      }
      const auto length = static_cast<std::size_t>(cr - pos);
      if (carry.is_open()) {
        carry.append(pos, length);
        select_line(carry.data(), carry.size(), date, writer);
        carry.clear();
      } else {
        select_line(pos, std::min(length, kMaxLineLength), date, writer);
      }
      pos = cr + 1;
      if (pos == end) {
        skip_lf = true;
      } else if (*pos == kLf) {
        ++pos;
      }
    }

    if (ctrl_z != nullptr || writer.failed()) {
      break;
    }
  }

  if (carry.is_open() && !writer.failed()) {
    select_line(carry.data(), carry.size(), date, writer);
  }
  // flush() also reports a write that failed earlier in the scan.
  if (!writer.flush() && result.end == ScanResult::End::end_of_log) {
    result.end = ScanResult::End::write_failed;
  }
  result.list_bytes = writer.whole_line_bytes();
  return result;
}

}  // namespace freshlist
