// A host tool of the DOS tests: writes into DIR the logs, dated 12-21-2026,
// that the DOS build is run on beside the Linux build and the plain model,
// with 8.3 names. A log NAME.LOG may come with NAME.OLD, a longer list of an
// earlier run that is to be in place as the list when the program starts.
// READ_SIZE, the size of the program's reads, adds a log whose lines cross
// the seams between them.
//
//   freshlist_make_cases DIR [READ_SIZE]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scan_cases.h"

namespace {

using freshlist::testing::busy_log;
using freshlist::testing::kDate;
using freshlist::testing::upload_with_date_at;

std::string dir;
int failures = 0;

void put(const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    ++failures;
  }
}

std::string numbered(const char* stem, unsigned n) {
  char name[16];
  (void)std::snprintf(name, sizeof name, "%s%03u", stem, n);
  return name;
}

// The busy lines and a line over the cap, across the seams between reads:
// copy k (from 1) straddles offset k * stride of the log, starting
// shift(k, span) bytes before it, where span is one more than the copy's
// length. Filler lines lie between the copies.
template <typename Shift>
std::string seams_log(std::size_t stride, std::size_t copies, Shift shift) {
  const std::string tail =
      busy_log() + "\r\n" + std::string(300, 'x') + "\r" + upload_with_date_at(9) + "\r\n";
  std::string log;
  for (std::size_t k = 1; k <= copies; ++k) {
    const std::size_t start = k * stride - shift(k, tail.size() + 1);
    while (log.size() + 80 < start) {
      log += std::string(78, 'f') + "\r\n";
    }
    log += std::string(start - log.size(), 'g') + "\r\n" + tail;
  }
  return log;
}

// Lines over 255 characters: the date, the name or its comma at and past
// the cap, and lines longer than any buffer of a 64 KiB segment.
std::string long_lines_log() {
  std::string log;
  for (std::size_t date_at = 225; date_at <= 250; ++date_at) {
    log += upload_with_date_at(date_at, std::to_string(date_at)) + "\r\n";
  }
  for (const std::size_t name_size : {200, 230, 240, 250, 300}) {
    log += upload_with_date_at(5, std::string(name_size, 'M')) + "\r\n";
  }
  log += upload_with_date_at(5, "BIG" + std::string(70000, 'b')) + "\r\n";
  log += std::string(70000, 'z') + upload_with_date_at(5, "AFTER") + "\r\n";
  log += std::string(130000, 'y') + "\r\n" + upload_with_date_at(5, "NEXT") + "\r\n";
  // LF alone does not end a line: the rest is one long line.
  log += upload_with_date_at(5, "LF") + "\n" + upload_with_date_at(5, "HIDDEN") + "\n";
  return log;
}

// NUL and bytes 128 to 255, in names and everywhere else.
std::string bytes_log() {
  std::string log;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == '\r' || c == '\x1a') {
      continue;
    }
    std::string name = "B";
    name.append(4, c);
    log += upload_with_date_at(5, name) + "\r\n";
    // And in the places the rules look at.
    std::string line(1, c);
    line.append("U").append(1, c).append(",").append(1, c).append(",").append(kDate);
    line.append(",14:03,").append(1, c).append(",\r\n");
    log += line;
  }
  return log;
}

// A longer list than the new one: the program must leave only the new list.
std::string old_list() {
  std::string list;
  for (int i = 0; i < 400; ++i) {
    list += "AN OLD LIST LINE " + std::to_string(i) + ",\r\n";
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    (void)std::fputs("usage: freshlist_make_cases DIR [READ_SIZE]\n", stderr);
    return 2;
  }
  dir = argv[1];
  const std::size_t read_size = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
  if (argc == 3 && read_size < 4096) {
    (void)std::fputs("freshlist_make_cases: a read size of 4096 or more\n", stderr);
    return 2;
  }

  put("EMPTY.LOG", "");
  put("ONLYZ.LOG", "\x1a" + upload_with_date_at(5) + "\r\n");
  // One copy across each 4 KiB, at shifts that step through the copy in
  // steps of 97, so that reads of any size of 4 KiB and more cut the lines
  // at many places.
  const std::string seams =
      seams_log(4096, 640, [](std::size_t k, std::size_t span) { return k * 97 % span; });
  put("SEAMS.LOG", seams);
  // With the program's read size: one copy across each seam between its
  // reads, at shifts spread evenly over the copy.
  if (read_size != 0) {
    constexpr std::size_t kCopies = 240;
    put("READSEAM.LOG", seams_log(read_size, kCopies, [](std::size_t k, std::size_t span) {
          return (k - 1) * span / kCopies;
        }));
  }
  // Ctrl-Z well into the log, many reads after its start.
  constexpr std::size_t kLateCtrlZ = 200 * 1024 + 37;
  put("LATEZ.LOG", seams.substr(0, kLateCtrlZ) + "\x1a" + seams.substr(kLateCtrlZ));
  put("LONG.LOG", long_lines_log());
  put("BYTES.LOG", bytes_log());
  put("BYTES.OLD", old_list());

  // Ctrl-Z at every position, by steps, of lines of the day and the busy
  // lines.
  std::string busy;
  for (int i = 0; i < 8; ++i) {
    std::string name = "Z";
    name += std::to_string(i);
    busy += upload_with_date_at(4 + 3 * i, name) + (i % 2 == 0 ? "\r\n" : "\r");
  }
  busy += busy_log() + "\r\n" + upload_with_date_at(5, "END");
  for (std::size_t at = 0, n = 0; at <= busy.size(); at += 9, ++n) {
    put(numbered("CTRLZ", n) + ".LOG", busy.substr(0, at) + "\x1a" + busy.substr(at));
  }

  // Random logs of the pieces; some keep their Ctrl-Z.
  const std::vector<std::string> pieces = freshlist::testing::seam_pieces();
  std::mt19937 random(1222);
  for (unsigned n = 0; n < 40; ++n) {
    const std::string name = numbered("RAND", n);
    put(name + ".LOG", freshlist::testing::random_log(pieces, random, 60, n % 4 == 0));
    if (n % 3 == 0) {
      put(name + ".OLD", old_list());
    }
  }
  return failures == 0 ? 0 : 1;
}
