// Reading the log and writing the list in threads of their own, beside the
// scan on the main thread: a reader that fills a small ring of read blocks
// ahead of the scan, and a writer that writes the list's buffers behind it,
// in order, one write in flight. Both stand behind the files' ByteSource and
// ByteSink (files_posix.cpp, files_windows.cpp), over the same read and
// write calls as the run in one thread, so that neither the scan nor the
// list's life changes. Written once, over a few steps of each system
// (run/posix/thread_steps.h, run/windows/thread_steps.h).
//
// On POSIX the ending signals (all but the program's own faults) reach the
// process only between two writes of the list: the reader blocks them
// always, the main thread from the writer's start, and the writer while it
// writes. A write that fails leaves them blocked until the list is cut
// back. On Windows the list's writes hold off the console's Ctrl-C and
// close themselves, in whichever thread they are made.
//
// One log and one list a run, so one of each, static.
#pragma once

#include <cstdint>
#include <span>

#if defined(_WIN32)
#include "run/windows/thread_steps.h"
#else
#include "run/posix/thread_steps.h"
#endif
#include "upload/bytes.h"

namespace freshlist {

class LogFile;

// How many threads pay beside the scan, once the list's first write, of
// `written` bytes in `listed` lines, comes after `read` bytes of the log,
// with `unread` left: where the scan is slow beside the reads and more than
// a few reads are left, the writer where the system gives the run two
// processors, the reader and the writer where it gives more; none
// elsewhere. The scan is slow where the list is a large share of the log,
// or its lines come often, whatever their length: the scan's work is mostly
// that of each listed line. Elsewhere the scan is faster than the bytes
// move from one processor's cache to another's, and a small log, the usual
// day's, is read before a thread would have paid for its start. On two
// processors a reader beside the writer and the scan waits for a processor
// more than it saves.
unsigned threads_that_pay(std::uint64_t read, std::uint64_t unread, std::size_t written,
                          std::size_t listed);

// The lines of a write of the list: each ends in the one CR of its CR LF,
// which no name holds.
std::size_t lines_in(std::span<const char> list_bytes);

class ReadAhead {
 public:
  using Read = ByteSource::Result (*)(void* file, std::span<char> into);

  // Starts the reader, which calls `read(file, ...)` block after block until
  // the end or a failure. False when no thread could be started: the reads
  // are then the caller's, as in one thread.
  bool start(Read read, void* file);

  [[nodiscard]] bool running() const { return started_; }

  // Whether a read of `file` is the scan's, to be served from the ring:
  // the reader is running for it, and this is not the reader's thread.
  [[nodiscard]] bool serves(const void* file) const;

  // The next bytes read, copied into `into`, in the order read: as
  // ByteSource::read.
  ByteSource::Result next(std::span<char> into);

  // Stops the reader and waits for it; after that, `file` is the caller's
  // again. Nothing when it is not running.
  void stop();

 private:
  static void main(void* self);
  void read_ahead();

  bool started_ = false;
  Thread thread_{};
};

class WriteBehind {
 public:
  using Write = ByteSink::Result (*)(void* file, std::span<const char> bytes);

  // Starts the writer, which writes what it is given by `write(file, ...)`,
  // with the signals of `between` blocked between writes (the mask before
  // the main thread held them) and every ending signal during a write. The
  // caller holds the ending signals from before the start on. False when no
  // thread could be started.
  bool start(Write write, void* file, const EndingMask& between);

  [[nodiscard]] bool running() const { return started_; }

  // Waits for the write in flight, then hands `bytes` to the writer: as
  // ByteSink::write, but a failure is told one call later, with the bytes
  // it takes back.
  ByteSink::Result write(std::span<const char> bytes);

  // Waits for the last write, and stops the writer: as ByteSink::finish.
  // Nothing when it is not running.
  ByteSink::Result finish();

 private:
  static void main(void* self);
  void write_behind();

  bool started_ = false;
  Thread thread_{};
};

// The threads as a run's files take them (files_posix.cpp,
// files_windows.cpp): considered once a list, at its first write, from how
// much of the log came before it and how much is left; the writer started
// there, and the reader at the scan's next read of the log.
class RunThreads {
 public:
  ReadAhead reader;
  WriteBehind writer;

  // From the log's open to its close: `*unread` bytes of it left, of `size`
  // (UINT64_MAX for a log of no known size, which is read in one thread).
  void log_opened(const std::uint64_t* unread, std::uint64_t size) {
    unread_ = unread;
    size_ = size;
    reader_wanted_ = false;
  }
  void log_closed() {
    reader.stop();
    log_opened(nullptr, UINT64_MAX);
  }

  // The threads are considered anew for each list.
  void list_ready() { considered_ = false; }

  // At each write of the list, `bytes`: at its first, how many threads pay
  // (threads_that_pay), where the list's writes may be made in a thread
  // (`may`: a file, its writes held from the end); 0 at every other.
  unsigned to_start(bool may, std::span<const char> bytes);

  // The writer was started for `threads` or could not be: the reader, where
  // it pays, at the scan's next read.
  void writer_started(bool started, unsigned threads) { reader_wanted_ = started && threads > 1; }

  // At each of the scan's reads of `log`: starts the reader there where it
  // is wanted, over the log's own reads, true when it did start now.
  bool start_reader(LogFile* log);

  // Whether this read of `log` is served from the reader's ring, and then
  // what it gave, in `got`.
  bool served(void* log, std::span<char> into, ByteSource::Result& got) {
    if (!reader.serves(log)) {
      return false;
    }
    got = reader.next(into);
    return true;
  }

 private:
  bool considered_ = false;
  bool reader_wanted_ = false;
  const std::uint64_t* unread_ = nullptr;
  std::uint64_t size_ = UINT64_MAX;
};

}  // namespace freshlist
