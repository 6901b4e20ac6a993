// The plain way to make the list, as a baseline for bench/run: the log read
// in blocks of the program's size, each line found by memchr for its CR, and
// the rules applied to each line with memchr for its commas. Same rules, same
// list, none of the program's search for the day's stamp.
//
//   freshlist_memchr_list LOGFILE LISTFILE
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr std::size_t kRead = std::size_t{256} * 1024;
constexpr std::size_t kKept = 255;
constexpr std::size_t kNameOffset = 18;

char block[kRead];
char list[std::size_t{1024} * 1024];
std::size_t list_used = 0;
int list_file = -1;
char stamp[11];

bool flush() {
  for (std::size_t done = 0; done < list_used;) {
    const ssize_t put = write(list_file, list + done, list_used - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  list_used = 0;
  return true;
}

const char* find(const char* from, const char* end, char c) {
  return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// The rules, on a line's kept characters.
void select(const char* line, std::size_t size) {
  const char* const end = line + size;
  if (size < 2 || line[1] != 'U') {
    return;
  }
  const char* const first = find(line, end, ',');
  const char* const second = first != nullptr ? find(first + 1, end, ',') : nullptr;
  if (second == nullptr || end - second - 1 < static_cast<std::ptrdiff_t>(kNameOffset) ||
      std::memcmp(second + 1, stamp, 10) != 0) {
    return;
  }
  const char* const name = second + kNameOffset;
  const char* const comma = find(name, end, ',');
  const char* const name_end = comma != nullptr ? comma + 1 : end;
  const auto length = static_cast<std::size_t>(name_end - name);
  if (sizeof list - list_used < length + 2 && !flush()) {
    return;
  }
  std::memcpy(list + list_used, name, length);
  list[list_used + length] = '\r';
  list[list_used + length + 1] = '\n';
  list_used += length + 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fputs("usage: freshlist_memchr_list LOGFILE LISTFILE\n", stderr);
    return 2;
  }
  const std::time_t now = std::time(nullptr);
  (void)std::strftime(stamp, sizeof stamp, "%m-%d-%Y", std::localtime(&now));
  list_file = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int log = open(argv[1], O_RDONLY);
  if (list_file < 0 || log < 0) {
    std::perror("freshlist_memchr_list");
    return 1;
  }
  // The open line's kept characters when it runs over from one block to the
  // next.
  char open_line[kKept];
  std::size_t open_size = 0;
  bool pending_lf = false;
  bool ended = false;
  while (!ended) {
    const ssize_t got = read(log, block, sizeof block);
    if (got <= 0) {
      break;
    }
    const char* pos = block;
    const char* end = block + got;
    if (const char* const ctrl_z = find(block, end, '\x1a'); ctrl_z != nullptr) {
      end = ctrl_z;
      ended = true;
    }
    if (pending_lf && pos != end && *pos == '\n') {
      ++pos;
    }
    pending_lf = false;
    for (;;) {
      const char* const cr = find(pos, end, '\r');
      const char* const line_end = cr != nullptr ? cr : end;
      const auto size = static_cast<std::size_t>(line_end - pos);
      if (open_size > 0 || cr == nullptr) {
        const std::size_t take = std::min(size, kKept - open_size);
        std::memcpy(open_line + open_size, pos, take);
        open_size += take;
        if (cr == nullptr) {
          break;
        }
        select(open_line, open_size);
        open_size = 0;
      } else {
        select(pos, std::min(size, kKept));
      }
      pos = cr + 1;
      if (pos == end) {
        pending_lf = true;
        break;
      }
      if (*pos == '\n') {
        ++pos;
      }
    }
  }
  if (open_size > 0) {
    select(open_line, open_size);
  }
  const bool written = flush();
  return (close(log) == 0 && close(list_file) == 0 && written) ? 0 : 1;
}
