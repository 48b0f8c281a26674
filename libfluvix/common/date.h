#pragma once
// Calendar day (proleptic Gregorian). Time steps start at midnight, so a day is the unit of every
// comparison; the text forms are the US-English ones the outputs and messages use, never the locale's.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kwe::Fluvix::FluvixModel {

class Date {
 public:
  // The default is the minimum date, 1/1/0001.
  constexpr Date() = default;

  // Throws FluvixException for a day that does not exist.
  static Date FromYmd(int year, int month, int day);
  static Date FromSysDays(std::chrono::sys_days d) { return Date(d.time_since_epoch().count()); }
  static Date FromSerial(std::int32_t daysSince1970) { return Date(daysSince1970); }
  static constexpr Date MinValue() { return Date(); }
  static constexpr Date MaxValue() { return Date(kMaxSerial); }
  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);
  // Today in local time (for the run timer's reports only).
  static Date Today();

  // The date's calendar parts, its days since 1970-01-01 (Serial, SysDays), and whether it is the
  //   minimum date that stands for "none".
  int Year() const;
  int Month() const;  // 1..12
  int Day() const;    // 1..31
  std::chrono::year_month_day Ymd() const;
  std::chrono::sys_days SysDays() const { return std::chrono::sys_days(std::chrono::days(serial_)); }
  std::int32_t Serial() const { return serial_; }
  bool IsMin() const { return serial_ == kMinSerial; }

  // The date days later (earlier when negative).
  Date AddDays(int days) const { return Date(serial_ + days); }
  // Same day n months later, clipped to the end of a shorter month.
  Date AddMonths(int months) const;
  Date AddYears(int years) const { return AddMonths(12 * years); }
  // Whole days from this date to other (other - this).
  int DaysUntil(Date other) const { return other.serial_ - serial_; }

  // "1/1/1980"
  std::string ToShortString() const;
  // "1/1/1980 12:00:00 AM", the general form used in messages.
  std::string ToGeneralString() const;
  // "1980-01-01"
  std::string ToIsoString() const;

  // "YYYY-MM-DD"; nullopt when malformed or not a real day.
  static std::optional<Date> ParseIso(std::string_view text);
  // "M/D/YYYY", optionally followed by a time of day that is ignored.
  static std::optional<Date> ParseUs(std::string_view text);

  friend constexpr auto operator<=>(Date a, Date b) = default;

 private:
  static constexpr std::int32_t kMinSerial = -719162;  // 0001-01-01
  static constexpr std::int32_t kMaxSerial = 2932896;  // 9999-12-31
  // The date serial days after 1970-01-01.
  constexpr explicit Date(std::int32_t serial) : serial_(serial) {}
  std::int32_t serial_ = kMinSerial;
};

}  // namespace Kwe::Fluvix::FluvixModel
