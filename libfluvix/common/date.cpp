/*
 * Converts between a day count and calendar fields or text. The serial is the sole state, so year,
 * month and day are worked out again from it on each call. Fields become a date through FromYmd,
 * which throws on a bad day, while the two parsers go through Make and return nullopt instead.
 */
#include "libfluvix/common/date.h"

#include <charconv>
#include <ctime>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

using namespace std::chrono;

Date Date::FromYmd(int y, int m, int d) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // The year bounds are tested separately because ok() also accepts years outside 1 to 9999.
  if (!ymd.ok() || y < 1 || y > 9999) {
    throw FluvixException("Invalid date " + std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y));
  }
  return FromSysDays(sys_days(ymd));
}

bool Date::IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int Date::DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && IsLeapYear(y)) return 29;
  return kDays[(m - 1) % 12];
}

Date Date::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

year_month_day Date::Ymd() const { return year_month_day(SysDays()); }
int Date::Year() const { return static_cast<int>(Ymd().year()); }
int Date::Month() const { return static_cast<int>(static_cast<unsigned>(Ymd().month())); }
int Date::Day() const { return static_cast<int>(static_cast<unsigned>(Ymd().day())); }

// Counts months from year 0 with January as 0, so division and remainder give back year and month.
// One month after 1/31/2024: 24288 + 1 = 24289, hence year 2024, month 2, and day 31 is cut to 29.
Date Date::AddMonths(int n) const {
  const auto ymd = Ymd();
  int total = static_cast<int>(ymd.year()) * 12 + (static_cast<int>(static_cast<unsigned>(ymd.month())) - 1) + n;
  const int y = total / 12;
  const int m = total % 12 + 1;
  const int d = std::min(static_cast<int>(static_cast<unsigned>(ymd.day())), DaysInMonth(y, m));
  return FromYmd(y, m, d);
}

std::string Date::ToShortString() const {
  return std::to_string(Month()) + "/" + std::to_string(Day()) + "/" + std::to_string(Year());
}

std::string Date::ToGeneralString() const { return ToShortString() + " 12:00:00 AM"; }

std::string Date::ToIsoString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Year(), Month(), Day());
  return buf;
}

namespace {
bool ParseInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  // Requiring p == end rejects trailing characters, so "12x" fails rather than reading as 12.
  return ec == std::errc() && p == end;
}
std::optional<Date> Make(int y, int m, int d) {
  // The month test must precede DaysInMonth, whose table index relies on it.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > Date::DaysInMonth(y, m)) return std::nullopt;
  return Date::FromYmd(y, m, d);
}
}  // namespace

std::optional<Date> Date::ParseIso(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (!ParseInt(t.substr(0, 4), y) || !ParseInt(t.substr(5, 2), m) || !ParseInt(t.substr(8, 2), d)) return std::nullopt;
  return Make(y, m, d);
}

// Fields need no zero padding, and a year is taken literally: "1/1/80" is year 80. Text after the
// first space is dropped unchecked.
std::optional<Date> Date::ParseUs(std::string_view t) {
  const auto space = t.find(' ');
  if (space != std::string_view::npos) t = t.substr(0, space);
  const auto s1 = t.find('/');
  if (s1 == std::string_view::npos) return std::nullopt;
  const auto s2 = t.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (!ParseInt(t.substr(0, s1), m) || !ParseInt(t.substr(s1 + 1, s2 - s1 - 1), d) || !ParseInt(t.substr(s2 + 1), y))
    return std::nullopt;
  return Make(y, m, d);
}

}  // namespace Kwe::Fluvix::FluvixModel
