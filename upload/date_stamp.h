// The text that an upload entry's date must equal to be listed: the run day
// written as the transfer log writes it, MM-DD-YYYY.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace freshlist {

// A local calendar date: month 1 to 12, day 1 to 31.
struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

class DateStamp {
 public:
  // Room for three ints of up to 11 characters each and two hyphens; a date
  // from the clock always gives ten.
  static constexpr std::size_t kCapacity = 3 * 11 + 2;

  // Month and day are padded to two digits; the year is written as it is.
  explicit DateStamp(const CalendarDate& date);

  [[nodiscard]] std::string_view text() const { return {text_.data(), size_}; }

 private:
  std::array<char, kCapacity> text_{};
  std::size_t size_ = 0;
};

// Appends the decimal digits of `value` (with a leading '-' when negative) at
// `out` and returns the end of what was written. `out` needs 11 characters.
char* decimal_text(int value, char* out);

}  // namespace freshlist
