/*
 * Checks the calendar rules of Date through its public calls, from construction and day or month
 * arithmetic to the text forms and back. The helper D builds the dates through FromYmd, which
 * throws on an impossible day, so a mistyped date ends a test instead of shifting it. Since both
 * sides of many comparisons come from FromYmd, the literal serials, fields and strings tie the
 * results to the real calendar. The tests share no state.
 */
#include "libfluvix/common/date.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "tests/common/date_printer.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

TEST(Date, DefaultIsTheMinimumDate) {
  EXPECT_EQ(Date(), Date::MinValue());
  EXPECT_TRUE(Date().IsMin());
  EXPECT_EQ(Date().Year(), 1);
  EXPECT_EQ(Date().ToShortString(), "1/1/1");
  EXPECT_EQ(Date::MaxValue(), D(9999, 12, 31));
  EXPECT_FALSE(D(1980, 1, 1).IsMin());
  EXPECT_LT(Date::MinValue(), D(1980, 1, 1));
  EXPECT_LT(D(1980, 1, 1), Date::MaxValue());
  EXPECT_EQ(Date::FromSerial(0), D(1970, 1, 1));
  // The serial counts days from 1970-01-01: ten years of 365 days, the leap days of 1972 and 1976,
  // and the 60 days of January and February 1980 make 3712.
  EXPECT_EQ(D(1980, 3, 1).Serial(), 3712);
}

TEST(Date, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  };
  // A year divisible by 100 is a leap year only if 400 divides it too, hence 1900 and 2100 against
  // 2000.
  for (const auto& c : std::vector<Case>{{1980, true}, {1981, false}, {1900, false}, {2000, true}, {2100, false}, {2024, true}}) {
    EXPECT_EQ(Date::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(Date::DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(Date::DaysInMonth(1981, m), days[m - 1]) << m;
}

TEST(Date, InvalidDaysFailWithTheirText) {
  for (auto [y, m, d, text] : std::vector<std::tuple<int, int, int, std::string>>{
           {1981, 2, 29, "Invalid date 2/29/1981"}, {1980, 4, 31, "Invalid date 4/31/1980"},
           {1980, 13, 1, "Invalid date 13/1/1980"}, {1980, 1, 0, "Invalid date 1/0/1980"}, {0, 1, 1, "Invalid date 1/1/0"}}) {
    try {
      (void)Date::FromYmd(y, m, d);
      // Reached only when FromYmd returns; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const FluvixException& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  EXPECT_EQ(D(1980, 2, 29).Day(), 29);
}

TEST(Date, DayArithmeticCrossesMonthsYearsAndLeapDays) {
  EXPECT_EQ(D(1980, 2, 28).AddDays(1), D(1980, 2, 29));
  EXPECT_EQ(D(1981, 2, 28).AddDays(1), D(1981, 3, 1));
  EXPECT_EQ(D(1980, 12, 31).AddDays(1), D(1981, 1, 1));
  EXPECT_EQ(D(1980, 3, 1).AddDays(-1), D(1980, 2, 29));
  EXPECT_EQ(D(1980, 1, 1).DaysUntil(D(1981, 1, 1)), 366);
  EXPECT_EQ(D(1981, 1, 1).DaysUntil(D(1982, 1, 1)), 365);
  EXPECT_EQ(D(1981, 1, 1).DaysUntil(D(1980, 12, 1)), -31);
}

// The day is kept if the target month has it and otherwise becomes that month's last. January 31
// plus two months is March 31, so the clip applies to the final month and not to February on the
// way.
TEST(Date, MonthArithmeticClipsToShorterMonths) {
  struct Case {
    Date from;
    int months;
    Date to;
  };
  const std::vector<Case> cases = {
      {D(1980, 1, 31), 1, D(1980, 2, 29)},  {D(1981, 1, 31), 1, D(1981, 2, 28)}, {D(1980, 3, 31), 1, D(1980, 4, 30)},
      {D(1980, 1, 31), 2, D(1980, 3, 31)},  {D(1980, 11, 15), 3, D(1981, 2, 15)}, {D(1980, 3, 31), -1, D(1980, 2, 29)},
      {D(1980, 1, 15), -1, D(1979, 12, 15)}, {D(1980, 1, 15), -13, D(1978, 12, 15)}, {D(1980, 6, 30), 0, D(1980, 6, 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.from.AddMonths(c.months), c.to) << c.from.ToShortString() << " + " << c.months;
  }
  EXPECT_EQ(D(1980, 2, 29).AddYears(1), D(1981, 2, 28));
  EXPECT_EQ(D(1980, 2, 29).AddYears(4), D(1984, 2, 29));
}

TEST(Date, FieldsAndTextForms) {
  const Date d = D(1984, 7, 4);
  EXPECT_EQ(d.Year(), 1984);
  EXPECT_EQ(d.Month(), 7);
  EXPECT_EQ(d.Day(), 4);
  EXPECT_EQ(d.ToShortString(), "7/4/1984");
  EXPECT_EQ(d.ToGeneralString(), "7/4/1984 12:00:00 AM");
  EXPECT_EQ(d.ToIsoString(), "1984-07-04");
  EXPECT_EQ(D(1980, 12, 31).ToShortString(), "12/31/1980");
}

TEST(Date, TextRoundTrips) {
  for (Date d : {D(1980, 1, 1), D(1980, 2, 29), D(1999, 12, 31), D(1, 1, 1), D(9999, 12, 31)}) {
    SCOPED_TRACE(d.ToIsoString());
    EXPECT_EQ(Date::ParseUs(d.ToShortString()), d);
    EXPECT_EQ(Date::ParseUs(d.ToGeneralString()), d);
    EXPECT_EQ(Date::ParseIso(d.ToIsoString()), d);
  }
  EXPECT_EQ(Date::ParseUs("01/02/1980"), D(1980, 1, 2));
  // The time of day is dropped, not rounded up to March 2.
  EXPECT_EQ(Date::ParseUs("3/1/1980 11:59:59 PM"), D(1980, 3, 1));
}

// Bad text gives an empty optional, where FromYmd throws for a bad day.
TEST(Date, MalformedOrImpossibleTextIsRejected) {
  for (const char* t : {"", "1980", "2/29/1981", "13/1/1980", "1/32/1980", "1/1/", "a/1/1980", "1/1/1980x", "1-1-1980", "0/1/1980"}) {
    EXPECT_FALSE(Date::ParseUs(t).has_value()) << t;
  }
  for (const char* t : {"", "1980-1-1", "1981-02-29", "1980-13-01", "1980/01/01", "19800101xx", "1980-01-0a"}) {
    EXPECT_FALSE(Date::ParseIso(t).has_value()) << t;
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
