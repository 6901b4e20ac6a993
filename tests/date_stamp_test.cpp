/*
 * Checks the text made from a calendar date, month first with month and day padded to two digits,
 * and the plain decimal text of an int up to both its limits.
 */
#include "upload/date_stamp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace freshlist {
namespace {

struct StampCase {
  CalendarDate date;
  const char* expected;
};

class DateStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(DateStampTest, WritesMonthDayYear) {
  const StampCase& c = GetParam();
  EXPECT_EQ(DateStamp(c.date).text(), c.expected);
}

// The braces hold year, month, day, while the text puts the year last: {2027, 1, 5} gives
// 01-05-2027.
INSTANTIATE_TEST_SUITE_P(Dates, DateStampTest,
                         ::testing::Values(StampCase{{2027, 1, 5}, "01-05-2027"},
                                           StampCase{{2026, 12, 31}, "12-31-2026"},
                                           StampCase{{2026, 10, 10}, "10-10-2026"},
                                           StampCase{{2000, 2, 29}, "02-29-2000"},
                                           StampCase{{1999, 9, 1}, "09-01-1999"},
                                           // The year is never padded or cut.
                                           StampCase{{987, 3, 4}, "03-04-987"},
                                           StampCase{{12345, 11, 30}, "11-30-12345"}));

TEST(DecimalTextTest, WritesEveryInt) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {10, "10"},
               {2026, "2026"},
               {-42, "-42"},
               {INT_MAX, "2147483647"},
               {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    // The longest text, that of INT_MIN, takes 11 characters: a sign and ten digits.
    char out[12] = {};
    char* const end = decimal_text(c.value, out);
    // The text runs from out up to the returned end, so its length comes from that pointer, not
    // from a NUL; the streamed value tells which case failed.
    EXPECT_EQ(std::string(out, end), c.text) << c.value;
  }
}

}  // namespace
}  // namespace freshlist
