/*
 * Builds a date's text in a fixed buffer, each piece written by one digit routine that returns
 * where the next goes.
 */
#include "upload/date_stamp.h"

#include <algorithm>

namespace freshlist {

char* decimal_text(int value, char* out) {
  // Work on the magnitude as unsigned so that INT_MIN does not overflow.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0U - magnitude;
  }
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10U);
    magnitude /= 10U;
  } while (magnitude != 0U);
  // The remainders came lowest digit first: 2024 is held as 4, 2, 0, 2.
  std::reverse_copy(digits, digits + count, out);
  return out + count;
}

namespace {

char* two_digits(int value, char* out) {
  char text[11];
  char* const end = decimal_text(value, text);
  // Only a single character is padded: 7 gives 07, while 12 and -5 stay as they are.
  if (end - text == 1) {
    *out++ = '0';
  }
  return std::copy(text, end, out);
}

}  // namespace

DateStamp::DateStamp(const CalendarDate& date) {
  char* out = text_.data();
  out = two_digits(date.month, out);
  *out++ = '-';
  out = two_digits(date.day, out);
  *out++ = '-';
  out = decimal_text(date.year, out);
  size_ = static_cast<std::size_t>(out - text_.data());
}

}  // namespace freshlist
