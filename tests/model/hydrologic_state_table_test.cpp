/*
 * Checks how a date is mapped to a column of the hydrologic state table and which years count as
 * leap years. Each test builds a table that holds nothing but its period start dates and asks for
 * the column of a date in some other year. The starts act as a cycle that repeats yearly, so the
 * year of the date asked for does not matter, only its place within the cycle.
 */
#include <gtest/gtest.h>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/hydrologic_state_table.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

HydrologicStateTable WithDates(std::initializer_list<Date> dates) {
  HydrologicStateTable t;
  for (Date d : dates) t.hydDates.Add(d);
  return t;
}

TEST(HydTableDateIndex, CalendarAndWaterYearCyclesRepeatEveryYear) {
  // The cycle crosses one year boundary: October to March is column 0 and April to September is
  // column 1, so 30 September is the last day of column 1.
  const auto waterYear = WithDates({Date::FromYmd(1979, 10, 1), Date::FromYmd(1980, 4, 1)});
  const auto calendar = WithDates({Date::FromYmd(1981, 1, 1), Date::FromYmd(1981, 7, 1)});
  // The first year of this table has a 29 February, so that day keeps its own place, just before
  // the second period starts on 1 March.
  const auto leap = WithDates({Date::FromYmd(1980, 1, 1), Date::FromYmd(1980, 3, 1)});
  struct Case {
    const HydrologicStateTable* table;
    Date d;
    int column;
  };
  const Case cases[] = {
      {&waterYear, Date::FromYmd(1995, 12, 15), 0},
      {&waterYear, Date::FromYmd(1990, 5, 15), 1},
      {&waterYear, Date::FromYmd(1990, 10, 15), 0},
      {&waterYear, Date::FromYmd(1990, 9, 30), 1},
      {&calendar, Date::FromYmd(1984, 2, 29), 0},  // key 28 Feb 1981: 1981 has no 29 February
      {&calendar, Date::FromYmd(1999, 7, 1), 1},
      {&leap, Date::FromYmd(1984, 2, 29), 0},
      {&leap, Date::FromYmd(1984, 3, 1), 1},
  };
  for (const auto& k : cases) EXPECT_EQ(k.table->HydTableDateIndex(k.d), k.column) << k.d.ToShortString();
}

TEST(HydTableDateIndex, OneDateIsColumnZeroAndBadDatesFail) {
  // With a single start there is nothing to choose between, so even a January date before the June
  // start gives column 0.
  EXPECT_EQ(WithDates({Date::FromYmd(1980, 6, 1)}).HydTableDateIndex(Date::FromYmd(1990, 1, 1)), 0);
  try {
    WithDates({}).HydTableDateIndex(Date::FromYmd(1990, 1, 1));
    FAIL();
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "No Hydrologic State Table Dates defined");
  }
  // A cycle that starts in October must not span more than one year boundary.
  const auto bad = WithDates({Date::FromYmd(1979, 10, 1), Date::FromYmd(1982, 4, 1)});
  try {
    bad.HydTableDateIndex(Date::FromYmd(1990, 2, 1));
    FAIL();
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), " Problem with dates in Hydrologic State Table");
  }
}

TEST(HydTableDateIndex, DatesBeforeAMidYearStartUseTheLastPeriod) {
  // All dates in one year but not starting on 1 January: the cycle wraps to the last period.
  const auto t = WithDates({Date::FromYmd(1980, 4, 1), Date::FromYmd(1980, 9, 1)});
  EXPECT_EQ(t.HydTableDateIndex(Date::FromYmd(1990, 2, 1)), 1);
  EXPECT_EQ(t.HydTableDateIndex(Date::FromYmd(1990, 5, 1)), 0);
}

TEST(HydrologicStateTable, LeapYearsFollowTheGregorianRule) {
  EXPECT_TRUE(HydrologicStateTable::IsLeapYear(2000));
  // 1984 is divisible by 4, 1900 by 100 but not by 400, and 2000 by 400.
  EXPECT_TRUE(HydrologicStateTable::IsLeapYear(1984));
  EXPECT_FALSE(HydrologicStateTable::IsLeapYear(1900));
  EXPECT_FALSE(HydrologicStateTable::IsLeapYear(1981));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
