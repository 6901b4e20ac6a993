// A deliberately plain model of the log reader and the selection rule, for
// comparing the real scan against: one character at a time, no buffers, no
// searching, written straight from the rules as a reader of the log would
// state them. It lives in the tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace freshlist::testing {

// The list that `log` gives on the day whose stamp is `stamp`. A log that is
// not `settled` changed while it was read: its last line, when it ends with
// the bytes rather than at a line end or a Ctrl-Z, is not listed.
inline std::string reference_list(std::string_view log, std::string_view stamp,
                                  bool settled = true) {
  std::string list;
  std::size_t next = 0;  // the next character to read

  // At the end when no character is left or the next one is Ctrl-Z.
  auto at_end = [&] { return next >= log.size() || log[next] == '\x1a'; };

  // The line just read ended with the bytes, at no CR and no Ctrl-Z.
  bool open_at_end = false;
  // Reads one line: up to a CR (with an LF right after it), up to a Ctrl-Z
  // (left unread), or to the log's end. Keeps the first 255 characters.
  auto read_line = [&] {
    std::string line;
    open_at_end = false;
    while (!at_end()) {
      const char c = log[next++];
      if (c == '\r') {
        if (next < log.size() && log[next] == '\n') {
          ++next;
        }
        return line;
      }
      if (line.size() < 255) {
        line += c;
      }
    }
    open_at_end = next >= log.size();
    return line;
  };

  do {
    const std::string line = read_line();
    if (!settled && open_at_end) {
      continue;
    }
    // Positions below are counted from 1, as the log's layout is written.
    auto at = [&](std::size_t position) { return line[position - 1]; };
    if (line.size() < 2 || at(2) != 'U') {
      continue;
    }
    std::size_t commas = 0;
    std::size_t c = 0;
    for (std::size_t p = 1; p <= line.size(); ++p) {
      if (at(p) == ',' && ++commas == 2) {
        c = p;
        break;
      }
    }
    if (c == 0 || line.size() < c + 10) {
      continue;
    }
    bool same = stamp.size() == 10;
    for (std::size_t i = 0; same && i < 10; ++i) {
      same = at(c + 1 + i) == stamp[i];
    }
    if (!same || line.size() < c + 18) {
      continue;
    }
    std::string name;
    for (std::size_t p = c + 18; p <= line.size(); ++p) {
      name += at(p);
      if (at(p) == ',') {
        break;
      }
    }
    list += name;
    list += "\r\n";
  } while (!at_end());
  return list;
}

}  // namespace freshlist::testing
