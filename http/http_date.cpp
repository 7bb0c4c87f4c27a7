#include "http/http_date.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace http {

namespace {

constexpr std::array<std::string_view, 7> shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back: plain
// arithmetic on 400-year eras, so no time zone or C library table takes part.
std::int64_t daysFromCivil(CivilDate date) {
  const std::int64_t y = date.year - (date.month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const int shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysInMonth(std::int64_t year, int month) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// `value` in exactly `width` decimal digits, zero-padded, at `out`.
char* putDigits(char* out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

char* putText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// ---- parsing -----------------------------------------------------------------

// A cursor over the text: each step takes an exact piece or fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool literal(std::string_view piece) {
    if (!rest_.starts_with(piece)) return false;
    rest_.remove_prefix(piece.size());
    return true;
  }

  template <std::size_t N>
  std::optional<int> oneOf(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
      if (literal(names[i])) return static_cast<int>(i);
    return std::nullopt;
  }

  std::optional<int> number(std::size_t digits) {
    if (rest_.size() < digits) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      if (rest_[i] < '0' || rest_[i] > '9') return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(digits);
    return value;
  }

  // asctime's day: two digits, or a space and one digit
  std::optional<int> paddedDay() {
    if (literal(" ")) return number(1);
    return number(2);
  }

  bool atEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

struct Fields {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool readTime(Reader& r, Fields& f) {
  auto hour = r.number(2);
  if (!hour || !r.literal(":")) return false;
  auto minute = r.number(2);
  if (!minute || !r.literal(":")) return false;
  auto second = r.number(2);
  if (!second) return false;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Fields> readImfFixdate(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!r.oneOf(shortDays) || !r.literal(", ")) return std::nullopt;
  auto day = r.number(2);
  if (!day || !r.literal(" ")) return std::nullopt;
  auto month = r.oneOf(months);
  if (!month || !r.literal(" ")) return std::nullopt;
  auto year = r.number(4);
  if (!year || !r.literal(" ") || !readTime(r, f) || !r.literal(" GMT") || !r.atEnd()) return std::nullopt;
  f.year = *year;
  f.month = *month + 1;
  f.day = *day;
  return f;
}

// A two-digit year that would lie more than 50 years ahead is of the past century.
std::int64_t widenYear(int twoDigits) {
  const std::int64_t thisYear = civilFromDays(floorDiv(std::time(nullptr), 86400)).year;
  std::int64_t year = thisYear - thisYear % 100 + twoDigits;
  if (year > thisYear + 50) year -= 100;
  return year;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Fields> readRfc850(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!r.oneOf(longDays) || !r.literal(", ")) return std::nullopt;
  auto day = r.number(2);
  if (!day || !r.literal("-")) return std::nullopt;
  auto month = r.oneOf(months);
  if (!month || !r.literal("-")) return std::nullopt;
  auto year = r.number(2);
  if (!year || !r.literal(" ") || !readTime(r, f) || !r.literal(" GMT") || !r.atEnd()) return std::nullopt;
  f.year = widenYear(*year);
  f.month = *month + 1;
  f.day = *day;
  return f;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Fields> readAsctime(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!r.oneOf(shortDays) || !r.literal(" ")) return std::nullopt;
  auto month = r.oneOf(months);
  if (!month || !r.literal(" ")) return std::nullopt;
  auto day = r.paddedDay();
  if (!day || !r.literal(" ") || !readTime(r, f) || !r.literal(" ")) return std::nullopt;
  auto year = r.number(4);
  if (!year || !r.atEnd()) return std::nullopt;
  f.year = *year;
  f.month = *month + 1;
  f.day = *day;
  return f;
}

std::optional<std::time_t> toTime(const Fields& f) {
  // 60 is a leap second; it counts as the first second of the next minute.
  if (f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;
  const std::int64_t days = daysFromCivil({f.year, f.month, f.day});
  return static_cast<std::time_t>(days * 86400 + f.hour * 3600 + f.minute * 60 + f.second);
}

}  // namespace

HttpDateText httpDateText(std::time_t t) {
  // The form has room for four-digit years only.
  static const std::int64_t earliest = daysFromCivil({0, 1, 1}) * 86400;
  static const std::int64_t latest = daysFromCivil({10000, 1, 1}) * 86400 - 1;
  const std::int64_t seconds = std::clamp<std::int64_t>(t, earliest, latest);
  const std::int64_t days = floorDiv(seconds, 86400);
  const std::int64_t secondsOfDay = seconds - days * 86400;
  const CivilDate date = civilFromDays(days);
  const std::int64_t weekday = ((days % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  HttpDateText text;
  char* out = putText(text.bytes.data(), shortDays[weekday]);
  out = putText(out, ", ");
  out = putDigits(out, date.day, 2);
  out = putText(out, " ");
  out = putText(out, months[date.month - 1]);
  out = putText(out, " ");
  out = putDigits(out, date.year, 4);
  out = putText(out, " ");
  out = putDigits(out, secondsOfDay / 3600, 2);
  out = putText(out, ":");
  out = putDigits(out, secondsOfDay / 60 % 60, 2);
  out = putText(out, ":");
  out = putDigits(out, secondsOfDay % 60, 2);
  putText(out, " GMT");
  return text;
}

std::string formatHttpDate(std::time_t t) { return std::string(httpDateText(t).view()); }

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  std::optional<Fields> fields = readImfFixdate(text);
  if (!fields) fields = readRfc850(text);
  if (!fields) fields = readAsctime(text);
  if (!fields) return std::nullopt;
  return toTime(*fields);
}

std::string_view currentHttpDate() {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond || cachedText.empty()) {
    cachedText = formatHttpDate(now);
    cachedSecond = now;
  }
  return cachedText;
}

}  // namespace http
