#include "run/run.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "run/clock.h"
#include "run/files.h"
#include "run/messages.h"
#include "run/screen.h"
#include "upload/date_stamp.h"
#include "upload/log_scan.h"

namespace freshlist {

namespace {

constexpr unsigned kFailurePauseMs = 2000;

// Shows the pieces as one text, in one write. Joined in a fixed buffer: the
// program allocates no memory.
void show_joined(std::initializer_list<std::string_view> pieces) {
  char text[160];
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    const std::size_t take = std::min(piece.size(), sizeof text - size);
    std::memcpy(text + size, piece.data(), take);
    size += take;
  }
  show_on_screen({text, size});
}

void show_banner() {
  const std::string_view nl = screen_line_break();
  show_joined({kBell, nl, kTitle, nl, nl, kStandAlone, nl});
}

// Shown the same way for every failure: the message on a line of its own, the
// bell, and a pause so that it can be read before the host repaints.
void report_failure(std::string_view message) {
  const std::string_view nl = screen_line_break();
  show_joined({nl, message, nl, kBell});
  pause_ms(kFailurePauseMs);
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc != 3) {
    show_banner();
    return 0;
  }
  const char* const log_path = argv[1];
  const char* const list_path = argv[2];

  CalendarDate today;
  const bool dated = local_date(today);
  const DateStamp stamp(today);

  // Neither file is touched while either path is a pattern: the log's might
  // name the list, and the list's the log.
  if (!names_one_file(list_path)) {
    report_failure(kCantOpenOutput);
    return 0;
  }
  if (!names_one_file(log_path)) {
    report_failure(kCantOpenInput);
    return 0;
  }

  ListFile list;
  if (!list.create(list_path, log_path)) {
    report_failure(kCantOpenOutput);
    return 0;
  }
  // A run that cannot know the day lists nothing, rather than another day's
  // entries. Its list is emptied all the same, so that nothing takes the
  // last run's list for today's; the log is not read, and the report is the
  // one of a read that failed before anything was read.
  if (!dated) {
    list.close();
    report_failure(kCantReadInput);
    return 0;
  }
  LogFile log;
  // With both paths the same and no such file before, the log opens as the
  // list just made: the log is missing all the same. That file is then left
  // as it is, since another process may have made and written it meanwhile;
  // otherwise the list stays behind empty, as the host's script may look for
  // it. Both are closed before the pause, which frees the list for the next
  // run.
  if (!log.open(log_path) || list.same_file_as(log)) {
    log.close();
    list.close();
    report_failure(kCantOpenInput);
    return 0;
  }

  const ScanResult scan = scan_log(log, list, stamp);

  // After a write that failed part way, the list ends after its last whole
  // line: whatever reads it next must not take the start of a line for a
  // name. So also when a failed read came first.
  const bool list_ended = !scan.list_failed || list.end_at(scan.list_bytes);

  // A log opened for reading only has nothing to lose at its close.
  log.close();
  const bool list_closed = list.close();

  // Only the first failure of the run is reported.
  if (scan.end == ScanResult::End::read_failed) {
    report_failure(kCantReadInput);
  } else if (scan.end == ScanResult::End::write_failed || !list_ended || !list_closed) {
    report_failure(kCantWriteOutput);
  }
  return 0;
}

}  // namespace freshlist
