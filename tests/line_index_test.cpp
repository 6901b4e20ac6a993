// The scan judges the lines of an output-heavy read over an index of their
// line ends, and the others by its search for the stamp, and picks one for
// each read by how many lines the read before listed. Both ways, and the
// switch between them from read to read, must give the plain model's list:
// here on logs of the day's lines of every shape that the index's judging
// tells apart (the second comma and the name's end in the first 64 bytes or
// past them, names with commas or none, lines cut before the name, past the
// cap, ended by CR or CR LF, lone LFs, Ctrl-Z), in reads of many sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "memory_io.h"
#include "reference_model.h"
#include "scan_cases.h"
#include "upload/log_scan.h"

namespace freshlist {
namespace {

using detail::LineIndexUse;
using testing::kDate;
using testing::kNever;
using testing::kToday;
using testing::MemorySink;
using testing::MemorySource;

// A line of the day (mostly), of random field lengths around the places
// where the index's judging changes its way.
std::string random_line(std::mt19937& random) {
  const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  std::string line(1, "  *0AU"[below(6)]);
  line += below(10) == 0 ? 'u' : 'U';
  line += ',';
  const unsigned field = below(4) == 0 ? below(240) : below(40);
  line += std::string(field, 'F');
  if (field > 0 && below(6) == 0) {
    line[line.size() - 1 - below(field)] = ',';
  }
  line += ',';
  line += below(12) == 0 ? "12-21-2025" : kDate;
  line += ",14:03,";
  const unsigned name = below(5) == 0 ? below(120) : 3 + below(40);
  line += std::string(name, 'N');
  if (name > 4 && below(8) == 0) {
    line[line.size() - name / 2] = ',';
  }
  if (below(4) != 0) {
    line += ',';
    line += std::string(below(60), 'r');
  }
  if (below(5) == 0) {
    line.resize(below(static_cast<unsigned>(line.size()) + 1));
  }
  if (below(40) == 0 && !line.empty()) {
    line[below(static_cast<unsigned>(line.size()))] = below(2) == 0 ? '\n' : '\x1a';
  }
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\r\n\n", "\n"};
  return line + ends[below(6)];
}

class LineIndexTest : public ::testing::TestWithParam<LineIndexUse> {
 protected:
  void SetUp() override { detail::use_line_index(GetParam()); }
  void TearDown() override { detail::use_line_index(LineIndexUse::by_density); }
};

TEST_P(LineIndexTest, AgreesWithThePlainModel) {
  const DateStamp stamp(kToday);
  std::mt19937 random(20261225);
  for (int round = 0; round < 600; ++round) {
    // Runs of the day's lines between stretches of other lines, so that the
    // choice of the way changes from read to read.
    std::string log;
    for (unsigned i = 0, lines = random() % 200; i < lines; ++i) {
      log += random() % 3 == 0 ? std::string(random() % 90, 'x') + "\r\n" : random_line(random);
    }
    const std::size_t sizes[] = {1 + random() % 64, 1 + random() % 700, 4093, kNever};
    const std::size_t read_size = sizes[round % 4];
    const bool settled = round % 5 != 4;
    MemorySource source(log, read_size);
    if (!settled) {
      source.unsettled();
    }
    MemorySink list;
    scan_log(source, list, stamp);
    ASSERT_EQ(list.bytes(), testing::reference_list(log, stamp.text(), settled))
        << "round " << round << ", read size " << read_size << (settled ? "" : ", unsettled");
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, LineIndexTest,
                         ::testing::Values(LineIndexUse::always, LineIndexUse::never,
                                           LineIndexUse::by_density),
                         [](const ::testing::TestParamInfo<LineIndexUse>& info) {
                           return info.param == LineIndexUse::always  ? "InEveryRead"
                                  : info.param == LineIndexUse::never ? "InNoRead"
                                                                      : "ByDensity";
                         });

}  // namespace
}  // namespace freshlist
