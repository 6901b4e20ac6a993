// Differential fuzz target: feeds arbitrary bytes to the scan and compares its
// list, byte for byte, with the plain model of the rules in
// tests/reference_model.h, which shares no code with the scan.
//
// The input's first bytes steer the run, the rest is the log:
//   byte 0  bits 0-4: how the source cuts the log into reads (kReadPatterns);
//           bit 5, with bit 6 of byte 1: where the scan judges lines over
//           the index of their line ends (0 and 3 by density, as the
//           program does; 1 in every read; 2 in none);
//           bit 6: the date stamp (a ten-character one or a shorter one);
//           bit 7, with bit 7 of byte 1: the log is the rest repeated past
//           the scan's read size, so that lines also cross the seams of
//           full buffers (a quarter of the inputs: they are slow to check);
//   byte 1  bit 0: a read fails, at the byte given by bytes 2-3;
//           bit 1: the list holds only the bytes given by bytes 4-5 (with
//           bit 0 too, both fail, in whichever order the scan meets them);
//           bits 2-4: the search the scan runs on (0 portable, 1 SSE2,
//           2 AVX2, 3 NEON, 4 memchr, 5 AVX-512; 6 and up the program's
//           own), where
//           the build and processor have it, else the program's own;
//           bit 5: the log's end is not settled (it changed while read);
//   bytes 2-3 and 4-5: a position, in 65535ths of the log or the list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reference_list.h"
#include "memory_io.h"
#include "upload/date_stamp.h"
#include "upload/log_scan.h"
#include "whole_lines.h"

namespace {

using freshlist::ScanResult;
using freshlist::testing::kNever;

constexpr std::size_t kHeader = 6;
constexpr std::size_t kBuffer = freshlist::kReadSize;

const std::vector<std::vector<std::size_t>> kReadPatterns = {
    {1},
    {2},
    {3},
    {5},
    {7},
    {13},
    {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47},
    {},  // sizes taken from the log's own bytes
    {251},
    {254, 255, 256},
    {255},
    {256},
    {257},
    {997, 1, 509, 2},
    {4093},
    // Patterns from here on are large enough for stretched logs.
    {65521},
    {kBuffer},
    {kBuffer - 1, 1},
    {kBuffer + 1},
    {1, kBuffer},
    {kNever},
};

constexpr std::size_t kFirstLargePattern = 15;

[[noreturn]] void differ(const char* what, const std::string& got, const std::string& want) {
  static_cast<void>(
      std::fprintf(stderr, "scan and model differ: %s\n  scan:  %zu bytes\n  model: %zu bytes\n",
                   what, got.size(), want.size()));
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    ++at;
  }
  static_cast<void>(std::fprintf(stderr, "  first difference at byte %zu\n", at));
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "scan result wrong: %s\n", what));
    std::abort();
  }
}

std::size_t scaled(std::size_t whole, const std::uint8_t* two_bytes) {
  const std::size_t fraction = (std::size_t{two_bytes[0]} << 8) | two_bytes[1];
  return whole * fraction / 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) {
    return 0;
  }
  const std::uint8_t* const head = data;
  const std::string_view body(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

  std::string log(body);
  if ((head[0] & head[1] & 0x80) != 0 && !body.empty()) {
    while (log.size() <= kBuffer + body.size()) {
      log += body;
    }
  }
  const freshlist::DateStamp stamp =
      freshlist::DateStamp((head[0] & 0x40) != 0 ? freshlist::CalendarDate{987, 3, 4}
                                                 : freshlist::CalendarDate{2026, 12, 21});

  // A stretched log is about the seams of full buffers; reads of a few bytes
  // over it would only slow the fuzzer down.
  const bool stretched = log.size() > body.size();
  const std::size_t first_pattern = stretched ? kFirstLargePattern : 0;
  std::vector<std::size_t> reads =
      kReadPatterns[first_pattern + (head[0] & 0x1f) % (kReadPatterns.size() - first_pattern)];
  if (reads.empty()) {
    for (const char c : body.substr(0, 64)) {
      reads.push_back(1 + static_cast<unsigned char>(c));
    }
    if (reads.empty()) {
      reads.push_back(1);
    }
  }

  // What the model says: the whole list, or, after a read failure, the list
  // of the lines that ended before it. The scan stops at a Ctrl-Z and never
  // reaches a failure after it.
  const bool read_fails = (head[1] & 1) != 0;
  const bool settled = (head[1] & 0x20) == 0;
  std::size_t fail_at = kNever;
  std::string want;
  if (read_fails) {
    fail_at = scaled(log.size(), head + 2);
    const std::string_view before = std::string_view(log).substr(0, fail_at);
    if (fail_at >= log.size() || before.find('\x1a') != std::string_view::npos) {
      fail_at = kNever;
      want = freshlist::testing::fuzz_reference_list(log, stamp.text(), settled);
    } else {
      // The line the failure cuts short is not listed.
      const std::size_t cr = before.rfind('\r');
      want = cr == std::string_view::npos ? std::string()
                                          : freshlist::testing::fuzz_reference_list(
                                                before.substr(0, cr + 1), stamp.text(), true);
    }
  } else {
    want = freshlist::testing::fuzz_reference_list(log, stamp.text(), settled);
  }
  const bool capped = (head[1] & 2) != 0;
  const std::size_t capacity = capped ? scaled(want.size() + 8, head + 4) : kNever;

  freshlist::testing::MemorySource source(log, reads, fail_at);
  if (!settled) {
    source.unsettled();
  }
  freshlist::testing::MemorySink sink(capacity);
  // Values past the last search are not in the enumeration: they are never
  // cast to it.
  using freshlist::detail::Backend;
  static_assert(freshlist::detail::kBackends <= 8, "three bits pick the search");
  const unsigned picked = (head[1] >> 2) & 7U;
  Backend search = freshlist::detail::scan_search();
  if (picked < freshlist::detail::kBackends &&
      freshlist::detail::search_available(static_cast<Backend>(picked))) {
    search = static_cast<Backend>(picked);
  }
  using freshlist::detail::LineIndexUse;
  constexpr LineIndexUse kIndexUses[] = {LineIndexUse::by_density, LineIndexUse::always,
                                         LineIndexUse::never, LineIndexUse::by_density};
  freshlist::detail::use_line_index(kIndexUses[((head[0] >> 5) & 1U) | ((head[1] >> 5) & 2U)]);
  const ScanResult result = freshlist::detail::scan_log_with(search, source, sink, stamp);
  expect(source.settled_asked() <= 1, "the end's settling asked once at most");

  if (capacity < want.size()) {
    // The list holds what the sink accepted, and the scan counts the whole
    // lines among it. Whether the write or the read failed first depends on
    // how the scan buffers its writes.
    const std::string accepted = want.substr(0, capacity);
    if (sink.bytes() != accepted) {
      differ("list cut short by a full sink", sink.bytes(), accepted);
    }
    expect(result.list_bytes == freshlist::testing::whole_line_bytes(want, capacity),
           "whole-line bytes after write failure");
    expect(result.end == ScanResult::End::write_failed ||
               (fail_at != kNever && result.end == ScanResult::End::read_failed),
           "end after a write failure");
    // Whichever came first, the failed write is known: the list is cut back
    // by it.
    expect(result.list_failed, "a write failure after a read failure");
    return 0;
  }
  if (sink.bytes() != want) {
    differ(fail_at != kNever ? "list before a read failure" : "list", sink.bytes(), want);
  }
  expect(result.list_bytes == want.size(), "whole-line bytes");
  expect(!result.list_failed, "a write failure where none was");
  expect(result.end ==
             (fail_at != kNever ? ScanResult::End::read_failed : ScanResult::End::end_of_log),
         "end of the scan");
  return 0;
}
