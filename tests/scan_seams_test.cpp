// The scan searches for the date stamp and Ctrl-Z and works out lines only
// around a hit, with the open line carried from one read to the next. These
// cases aim at the places where that can go wrong, and compare with the
// plain model of the rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_io.h"
#include "reference_model.h"
#include "scan_cases.h"
#include "upload/log_scan.h"

namespace freshlist {
namespace {

using testing::busy_log;
using testing::kDate;
using testing::kNever;
using testing::kToday;
using testing::MemorySink;
using testing::MemorySource;
using testing::seam_pieces;
using testing::upload_with_date_at;

std::string scan(const std::string& log, std::size_t read_size, bool settled = true) {
  MemorySource source(log, read_size);
  if (!settled) {
    source.unsettled();
  }
  MemorySink list;
  scan_log(source, list, DateStamp(kToday));
  return list.bytes();
}

void expect_model(const std::string& log, std::size_t read_size, const std::string& what,
                  bool settled = true) {
  ASSERT_EQ(scan(log, read_size, settled), testing::reference_list(log, kDate, settled))
      << what << ", read size " << read_size << (settled ? "" : ", unsettled");
}

TEST(ScanSeamsTest, RunsOnTheExpectedSearch) {
  using detail::Backend;
  EXPECT_TRUE(detail::search_available(Backend::portable));
  // No search of another processor's instruction set is offered.
#if defined(__aarch64__)
  EXPECT_TRUE(detail::search_available(Backend::neon));
  EXPECT_FALSE(detail::search_available(Backend::sse2));
  EXPECT_FALSE(detail::search_available(Backend::avx2));
  EXPECT_FALSE(detail::search_available(Backend::avx512));
#else
  EXPECT_FALSE(detail::search_available(Backend::neon));
#endif
#if !defined(_WIN32)
  EXPECT_TRUE(detail::search_available(Backend::libc));
#endif
#if defined(FRESHLIST_TEST_SEARCH)
  // AVX2's run, where the processor has AVX-512, which the program takes.
  // Where it has neither, that run is one more on the program's own search.
  if (!detail::search_available(Backend::FRESHLIST_TEST_SEARCH)) {
    GTEST_SKIP() << detail::search_name(Backend::FRESHLIST_TEST_SEARCH) << " is not here";
  }
  EXPECT_EQ(detail::scan_search(), Backend::FRESHLIST_TEST_SEARCH);
#else
  // The widest that the processor has; without a vector search, the one over
  // memchr (Windows, which has no such build, always has a vector search).
  Backend widest = Backend::libc;
#if defined(__x86_64__) || defined(_M_X64)
  widest = Backend::sse2;
#if !defined(_WIN32)
  if (__builtin_cpu_supports("avx2")) {
    widest = Backend::avx2;
  }
  // (GCC's and clang's look at XCR0 too, for the registers' state.)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    widest = Backend::avx512;
  }
#endif
#elif defined(__aarch64__)
  // NEON is part of every ARM64 processor.
  widest = Backend::neon;
#endif
  EXPECT_EQ(detail::scan_search(), widest) << detail::search_name(detail::scan_search());
#endif
}

// Every position of a log gets each of the bytes that end lines or the log,
// read whole and in small reads.
TEST(ScanSeamsTest, LineAndLogEndsAtEveryPosition) {
  const std::string base = busy_log();
  for (const std::string insert : {"\x1a", "\r", "\n", "\r\n"}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string log = base.substr(0, at) + insert + base.substr(at);
      for (const std::size_t read_size : {std::size_t{7}, std::size_t{64}, kNever}) {
        expect_model(log, read_size, "inserted at " + std::to_string(at));
      }
    }
  }
}

// A log that changed while it was read ends at every position: as a writer
// beside the run leaves it, part way through an entry, or as a log cut short
// leaves it. Whatever line is open there is not listed, in reads that end
// anywhere and at the log's end.
TEST(ScanSeamsTest, AnUnsettledLogEndingAtEveryPosition) {
  const std::string base = busy_log();
  for (std::size_t at = 0; at <= base.size(); ++at) {
    for (const std::size_t read_size : {std::size_t{7}, std::size_t{64}, kNever}) {
      expect_model(base.substr(0, at), read_size, "ending at " + std::to_string(at), false);
    }
  }
}

// Ctrl-Z at every offset of the search's blocks, seen from a line's start.
TEST(ScanSeamsTest, CtrlZAtEveryOffsetOfABlock) {
  const std::string first = upload_with_date_at(5, "FIRST") + "\r\n";
  for (std::size_t offset = 0; offset < 160; ++offset) {
    const std::string log = first + std::string(offset, '1') + "\x1a" + upload_with_date_at(5);
    EXPECT_EQ(scan(log, kNever), "FIRST,\r\n") << offset;
    // And in a line of the day, at every offset up to and past its name.
    const std::string line = upload_with_date_at(offset);
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
      expect_model(first + line.substr(0, cut) + "\x1a" + line.substr(cut), kNever,
                   "offset " + std::to_string(offset) + ", cut " + std::to_string(cut));
    }
  }
}

// Where the searches for a line's CR pass over bytes, Ctrl-Z is looked for
// some way ahead of them, a piece at a time: Ctrl-Z at every place of a long
// run of the day's lines, of many lengths, read whole and in reads that
// start the pieces anew.
TEST(ScanSeamsTest, CtrlZAtEveryPlaceOfARunOfTheDaysLines) {
  std::string run;
  for (std::size_t i = 0; run.size() < 2000; ++i) {
    run += upload_with_date_at(5 + i % 7, std::string(3 + i * 7 % 40, 'N')) +
           (i % 3 == 0 ? "\r" : "\r\n");
  }
  for (std::size_t at = 0; at <= run.size(); ++at) {
    const std::string log = run.substr(0, at) + "\x1a" + run.substr(at);
    for (const std::size_t read_size : {std::size_t{700}, kNever}) {
      expect_model(log, read_size, "Ctrl-Z at " + std::to_string(at));
    }
  }
}

// The scan's own read size: every one of the busy lines placed across the
// boundary between two reads of the program at every shift.
TEST(ScanSeamsTest, LinesAcrossTheProgramsReadBoundary) {
  const std::string tail =
      busy_log() + "\r\n" + std::string(300, 'x') + "\r" + upload_with_date_at(9);
  for (std::size_t before = kReadSize - tail.size() - 20; before <= kReadSize + 2; ++before) {
    // Filler lines up to `before` bytes, then the busy lines.
    std::string log;
    while (log.size() + 80 < before) {
      log += std::string(78, 'f') + "\r\n";
    }
    // The filler lines hold no entry, so the model's list is that of the
    // lines from the last of them on: the model, a byte at a time, need not
    // read the whole read's worth again at every shift.
    const std::size_t last_line = log.size();
    log += std::string(before - log.size(), 'g');
    log += "\r\n" + tail;
    ASSERT_EQ(scan(log, kNever), testing::reference_list(log.substr(last_line), kDate))
        << "busy lines from " << before;
  }
}

// A run of lines of the day is worked out from line-end and comma marks that
// move on 64 bytes at a time, over windows of 128 bytes from each line's
// start: lines and names of every length around those sizes, ended by CR
// and by CR LF, one run at every shift of the first line.
TEST(ScanSeamsTest, RunsOfTheDaysLinesOfEveryLength) {
  std::string run;
  for (std::size_t k = 0; k < 420; ++k) {
    const std::size_t name_size = (k * 7) % 150;
    const std::size_t date_at = 3 + (k * 13) % 60;
    std::string name(name_size, 'N');
    if (k % 11 == 0 && name_size > 70) {
      name[65] = ',';
    }
    std::string line = upload_with_date_at(date_at, name);
    if (k % 5 == 0) {
      line.resize(line.size() - 2);  // no comma closes the name
    } else if (k % 5 == 1) {
      line += ",2,3";
    }
    run += line + (k % 3 == 0 ? "\r" : "\r\n");
  }
  const std::string not_listed = " D,F," + kDate + ",14:03,DOWN,1\r\n";
  for (std::size_t shift = 0; shift < 70; ++shift) {
    std::string log(shift, 'x');
    log.append("\r\n").append(run).append(not_listed).append(run);
    for (const std::size_t read_size : {std::size_t{4093}, kNever}) {
      expect_model(log, read_size, "shift " + std::to_string(shift));
    }
  }
}

// Random logs of pieces that matter to the rules, in random order, must give
// the model's list, read whole, in reads of one size, and in reads whose
// sizes change from one read to the next. Two kinds of pieces: the short ones
// of the reader's and the selection's rules, many to a log (entries of
// another day, downloads, a lower-case u, a lone U), and those of the seams
// above (lines near the cap, several stamps in a line, near misses).
TEST(ScanSeamsTest, AgreesWithThePlainModelOnRandomLogs) {
  struct Kind {
    const char* what;
    std::vector<std::string> pieces;
    unsigned max_pieces;
    int rounds;
    int ctrl_z_every;  // rounds; in the others Ctrl-Z is taken out
  };
  const std::vector<std::string> rule_pieces = {
      "\r",
      "\n",
      "\r\n",
      ",",
      "U",
      " U,",
      " U,F,",
      kDate,
      ",14:03,",
      "JOE",
      "\x1a",
      std::string(100, 'x'),
      std::string(1, '\0'),
      "12-21-202",
      "u",
      "A,B",
      " U,NEWGAME.ZIP," + kDate + ",14:03,NAME,1048576,2400",
      " D,OLDGAME.ZIP," + kDate + ",14:05,NAME,524288,2400"};
  const Kind kinds[] = {{"the rules' pieces", rule_pieces, 40, 3000, 4},
                        {"the seams' pieces", seam_pieces(), 30, 4000, 5}};
  std::mt19937 random(20261221);
  for (const Kind& kind : kinds) {
    for (int round = 0; round < kind.rounds; ++round) {
      const std::string log =
          testing::random_log(kind.pieces, random, kind.max_pieces, round % kind.ctrl_z_every == 0);
      std::vector<std::size_t> read_sizes;
      if (round % 7 == 0) {
        read_sizes = {kNever};
      } else if (round % 7 == 6) {
        for (std::size_t reads = 2 + random() % 4; reads > 0; --reads) {
          read_sizes.push_back(1 + random() % 300);
        }
      } else {
        read_sizes = {1 + random() % (round % 2 == 0 ? 64 : 300)};
      }
      // Every third log ends unsettled: its open last line is not listed.
      const bool settled = round % 3 != 1;
      MemorySource source(log, read_sizes);
      if (!settled) {
        source.unsettled();
      }
      MemorySink list;
      scan_log(source, list, DateStamp(kToday));
      std::string sizes;
      for (const std::size_t size : read_sizes) {
        sizes.append(" ").append(size == kNever ? "whole" : std::to_string(size));
      }
      ASSERT_EQ(list.bytes(), testing::reference_list(log, kDate, settled))
          << kind.what << ", round " << round << ", read sizes" << sizes
          << (settled ? "" : ", unsettled");
    }
  }
}

}  // namespace
}  // namespace freshlist
