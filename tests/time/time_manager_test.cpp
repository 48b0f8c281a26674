/*
 * Builds step tables with TimeManager from a start date, an end date and a step kind, then checks
 * the rows and the lookups that read them. The dates must be set before UpdateTimeStepsInfo, which
 * lays out contiguous rows and numbers them. ExtendTSTable may then append look-ahead rows
 * beginning at dataEndDate, and the date and index lookups see those rows too. The later tests
 * cover the cases where the two kinds of row differ: month-end alignment, missing mid dates and
 * durations, overlaps and duplicate starts.
 */
#include "libfluvix/time/time_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "tests/common/date_printer.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// The data range is set equal to the run range, so tests that need the two to differ change
// dataEndDate on the result. UpdateTimeStepsInfo has to come last because it lays out the rows
// from the dates assigned above it.
TimeManager Build(FluvixRunTimeStep kind, Date start, Date end) {
  TimeManager tm;
  tm.dataStartDate = start;
  tm.dataEndDate = end;
  tm.startingDate = start;
  tm.endingDate = end;
  tm.UpdateTimeStepsInfo(kind);
  return tm;
}

// Pulls one column out of the table so a test can compare the whole sequence with a literal list.
// An extra, absent or reordered row then fails the comparison as well as a wrong date.
std::vector<Date> IniDates(const TimeManager& tm) {
  std::vector<Date> out;
  for (const auto& r : tm.timeStepsList()) out.push_back(r.IniDate);
  return out;
}

std::vector<int> MonthIndexes(const TimeManager& tm) {
  std::vector<int> out;
  for (const auto& r : tm.timeStepsList()) out.push_back(r.MonthIndex);
  return out;
}

std::vector<int> YearIndexes(const TimeManager& tm) {
  std::vector<int> out;
  for (const auto& r : tm.timeStepsList()) out.push_back(r.YearIndex);
  return out;
}

// Passes only when f throws a FluvixException whose message equals text exactly. A normal return
// is recorded as a non-fatal failure, and another exception type leaves this helper and fails the
// test in the framework.
void ExpectFailure(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "expected failure: " << text;
  } catch (const FluvixException& e) {
    EXPECT_EQ(e.what(), text);
  }
}

// The starts list holds the expected IniDate of each row, so its length is also the expected row
// count. The end date bounds the run and does not appear as a start.
struct KindCase {
  const char* name;
  FluvixRunTimeStep kind;
  Date start, end;
  std::vector<Date> starts;
};

TEST(TimeManagerTable, StepStartsForEveryKind) {
  // Each step is computed from the previous start, not from the run start. From 31 January one
  // month clips to 29 February, the next gives 29 March and then 29 April, so the 31st never comes
  // back.
  const std::vector<KindCase> cases = {
      {"monthly from the 31st clips then keeps the clipped day", FluvixRunTimeStep::Monthly, D(1980, 1, 31),
       D(1980, 5, 1), {D(1980, 1, 31), D(1980, 2, 29), D(1980, 3, 29), D(1980, 4, 29)}},
      {"weekly", FluvixRunTimeStep::Weekly, D(1980, 1, 1), D(1980, 1, 29),
       {D(1980, 1, 1), D(1980, 1, 8), D(1980, 1, 15), D(1980, 1, 22)}},
      {"ten-day aligns the third step to month end", FluvixRunTimeStep::TenDays, D(1980, 1, 1), D(1980, 3, 11),
       {D(1980, 1, 1), D(1980, 1, 11), D(1980, 1, 21), D(1980, 2, 1), D(1980, 2, 11), D(1980, 2, 21), D(1980, 3, 1)}},
      {"five-day aligns the sixth step to month end", FluvixRunTimeStep::FiveDays, D(1980, 1, 1), D(1980, 2, 6),
       {D(1980, 1, 1), D(1980, 1, 6), D(1980, 1, 11), D(1980, 1, 16), D(1980, 1, 21), D(1980, 1, 26), D(1980, 2, 1)}},
      {"daily", FluvixRunTimeStep::Daily, D(1980, 2, 27), D(1980, 3, 2),
       {D(1980, 2, 27), D(1980, 2, 28), D(1980, 2, 29), D(1980, 3, 1)}},
      {"an end inside a step still takes that step", FluvixRunTimeStep::Monthly, D(1980, 11, 1), D(1981, 1, 15),
       {D(1980, 11, 1), D(1980, 12, 1), D(1981, 1, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeManager tm = Build(c.kind, c.start, c.end);
    EXPECT_EQ(IniDates(tm), c.starts);
    const auto& rows = tm.timeStepsList();
    // Fatal on purpose: the loop below indexes starts and rows together, and rows.back() needs at
    // least one row.
    ASSERT_EQ(rows.size(), c.starts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i + 1 < rows.size()) {
        // Steps leave no gap and no overlap, since the end of a row is the start of the next.
        // EndDate is therefore exclusive.
        EXPECT_EQ(rows[i].EndDate, rows[i + 1].IniDate) << "row " << i;
      }
      EXPECT_EQ(rows[i].ModelTSIndex, static_cast<int>(i));
      EXPECT_EQ(rows[i].DataTSIndex, static_cast<int>(i));
    }
    // The last step may run past the requested end but must not stop short of it. A monthly run
    // ending 15 January 1981 has a last row that starts on 1 January and is kept whole.
    EXPECT_FALSE(rows.back().EndDate < c.end);
    EXPECT_EQ(tm.noModelTimeSteps(), static_cast<int>(c.starts.size()));
    EXPECT_EQ(tm.noDataTimeSteps(), static_cast<int>(c.starts.size()));
    EXPECT_EQ(tm.noBackRAdditionalTSteps(), 0);
  }
}

TEST(TimeManagerTable, MonthEndStepsOfTenAndFiveDayTablesRunToTheNextMonth) {
  const TimeManager ten = Build(FluvixRunTimeStep::TenDays, D(1980, 1, 1), D(1981, 1, 1));
  // Three steps a month over twelve months give 36 rows, whatever the month lengths, because the
  // third step absorbs the remainder.
  ASSERT_EQ(ten.noModelTimeSteps(), 36);
  const auto& r = ten.timeStepsList();
  EXPECT_EQ(r[2].EndDate, D(1980, 2, 1));
  EXPECT_EQ(r[5].IniDate, D(1980, 2, 21));
  EXPECT_EQ(r[5].EndDate, D(1980, 3, 1));
  EXPECT_EQ(*r[5].Duration, 9.0f * 86400.0f);  // 21..29 February 1980
  // The step from 21 January to 1 February has 11 days, where a plain ten-day step would stop on
  // 31 January.
  EXPECT_EQ(*r[2].Duration, 11.0f * 86400.0f);
  // Twelve steps per output year: the year index moves every four months.
  EXPECT_EQ(r[12].IniDate, D(1980, 5, 1));
  EXPECT_EQ(r[12].MonthIndex, 0);
  EXPECT_EQ(r[12].YearIndex, 2);
  // Row 35 lies in the third block of twelve: 35 / 12 is 2, and year indexes start at 1, which
  // gives 3.
  EXPECT_EQ(r[35].YearIndex, 3);

  const TimeManager five = Build(FluvixRunTimeStep::FiveDays, D(1981, 2, 1), D(1981, 3, 1));
  // February 1981 has 28 days. Five steps of five days cover the 1st to the 25th, and the sixth
  // takes the 3 days that remain, 26 to 28.
  ASSERT_EQ(five.noModelTimeSteps(), 6);
  EXPECT_EQ(five.timeStepsList()[5].IniDate, D(1981, 2, 26));
  EXPECT_EQ(*five.timeStepsList()[5].Duration, 3.0f * 86400.0f);
}

TEST(TimeManagerTable, MonthAndYearIndexesWrapAtTheOutputYear) {
  // For daily steps the output year is seven steps long. Row 6 is still month index 6 of year 1,
  // and row 7 restarts at month index 0 in year 2.
  const TimeManager daily = Build(FluvixRunTimeStep::Daily, D(1980, 1, 1), D(1980, 1, 11));
  EXPECT_EQ(MonthIndexes(daily), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2}));
  EXPECT_EQ(YearIndexes(daily), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 2, 2}));

  const TimeManager monthly = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1981, 2, 1));
  // The end date is exclusive, so January 1980 up to 1 February 1981 is 13 rows. Row 12 is the
  // first one past a full output year of twelve and shows the wrap.
  ASSERT_EQ(monthly.noModelTimeSteps(), 13);
  EXPECT_EQ(monthly.timeStepsList()[11].MonthIndex, 11);
  EXPECT_EQ(monthly.timeStepsList()[11].YearIndex, 1);
  EXPECT_EQ(monthly.timeStepsList()[12].MonthIndex, 0);
  EXPECT_EQ(monthly.timeStepsList()[12].YearIndex, 2);

  // The index counts steps from the run start, not calendar months.
  const TimeManager waterYear = Build(FluvixRunTimeStep::Monthly, D(1979, 10, 1), D(1980, 10, 1));
  EXPECT_EQ(waterYear.GetMonthIndex(D(1979, 10, 1)), 0);
  EXPECT_EQ(waterYear.GetMonthIndex(D(1980, 1, 1)), 3);
  // September 1980 is row 11 of this run, so it stays in year 1 although the calendar year changed
  // at row 3.
  EXPECT_EQ(waterYear.GetYearIndex(D(1980, 9, 1)), 1);
}

TEST(TimeManagerTable, MidDateAndDurationHalveTheStep) {
  const TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1980, 3, 1));
  const auto& r = tm.timeStepsList();
  EXPECT_EQ(*r[0].MidDate, D(1980, 1, 16));  // 31 days: half is 15.5, kept to the day
  // Durations are seconds held in a float. 31 * 86400 is 2,678,400, below 2^24, so the value is
  // exact and can be compared with plain equality.
  EXPECT_EQ(*r[0].Duration, 31.0f * 86400.0f);
  // Half of 29 days is 14.5, cut to 14 whole days after 1 February, hence the 15th.
  EXPECT_EQ(*r[1].MidDate, D(1980, 2, 15));
  EXPECT_EQ(*r[1].Duration, 29.0f * 86400.0f);
}

TEST(TimeManagerTable, EndingDateRaisesDataEndDateButNeverLowersIt) {
  TimeManager tm;
  tm.startingDate = D(1980, 1, 1);
  tm.endingDate = D(1982, 1, 1);
  // Starts one year short of endingDate, so the rebuild has to lift it to 1982. The 24 monthly
  // rows show that the table follows endingDate and not the shorter data range.
  tm.dataEndDate = D(1981, 1, 1);
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  EXPECT_EQ(tm.dataEndDate, D(1982, 1, 1));
  EXPECT_EQ(tm.noModelTimeSteps(), 24);

  tm.dataEndDate = D(1990, 1, 1);
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  EXPECT_EQ(tm.dataEndDate, D(1990, 1, 1));
}

// HasTable tells a table that was never built from one that was built and came out empty. With
// equal start and end dates the rebuild succeeds with zero rows, so callers must not take front()
// or back() on the strength of HasTable alone.
TEST(TimeManagerTable, NoRowsWhenTheRunIsEmpty) {
  TimeManager tm;
  EXPECT_FALSE(tm.HasTable());
  tm.startingDate = D(1981, 1, 1);
  tm.endingDate = D(1981, 1, 1);
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Daily);
  EXPECT_TRUE(tm.HasTable());
  EXPECT_TRUE(tm.timeStepsList().empty());
  EXPECT_EQ(tm.noModelTimeSteps(), 0);
  EXPECT_EQ(tm.noDataTimeSteps(), 0);
}

// No dates are assigned here, so the defaults of a new TimeManager must already span 1 January
// 1980 to 1 January 1981.
TEST(TimeManagerTable, DefaultDatesGiveTheDefaultMonthlyYear) {
  TimeManager tm;
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  EXPECT_EQ(tm.noModelTimeSteps(), 12);
  EXPECT_EQ(tm.timeStepsList().front().IniDate, D(1980, 1, 1));
  EXPECT_EQ(tm.timeStepsList().back().EndDate, D(1981, 1, 1));
}

TEST(TimeManagerTable, UndefinedStepKindsFailAndKeepTheTable) {
  TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1981, 1, 1));
  // These values name no step kind, hence the casts. The same tm goes through all six failing
  // calls, so a partial change made by one of them would show in the checks after the loop.
  for (int k : {3, 6, -1}) {
    SCOPED_TRACE(k);
    ExpectFailure([&] { tm.UpdateTimeStepsInfo(static_cast<FluvixRunTimeStep>(k)); }, "No Time Step defined");
    ExpectFailure([&] { tm.ExtendTSTable(static_cast<FluvixRunTimeStep>(k), 2); }, "No Time Step defined");
  }
  // The kind is checked before anything is modified: a rejected call leaves the step kind, the
  // counts and the rows as they were.
  EXPECT_EQ(tm.TimeStep(), FluvixRunTimeStep::Monthly);
  EXPECT_EQ(tm.noModelTimeSteps(), 12);
  EXPECT_EQ(tm.timeStepsList().size(), 12u);
}

TEST(TimeManagerIncrement, FollowsTheStepKind) {
  struct Case {
    FluvixRunTimeStep kind;
    Date from, next;
  };
  // Ten-day steps from 20 January add ten days and reach the 30th, while 21 December jumps to 1
  // January. Five-day steps from 25 February 1981 add five days and reach 2 March, while the 26th
  // jumps to 1 March. From 29 January the jump gives 1 February, not 3 February.
  const std::vector<Case> cases = {
      {FluvixRunTimeStep::Monthly, D(1981, 1, 31), D(1981, 2, 28)},
      {FluvixRunTimeStep::Monthly, D(1980, 12, 15), D(1981, 1, 15)},
      {FluvixRunTimeStep::Weekly, D(1980, 12, 28), D(1981, 1, 4)},
      {FluvixRunTimeStep::Daily, D(1980, 2, 28), D(1980, 2, 29)},
      {FluvixRunTimeStep::TenDays, D(1980, 1, 20), D(1980, 1, 30)},
      {FluvixRunTimeStep::TenDays, D(1980, 12, 21), D(1981, 1, 1)},
      {FluvixRunTimeStep::FiveDays, D(1981, 2, 25), D(1981, 3, 2)},
      {FluvixRunTimeStep::FiveDays, D(1981, 2, 26), D(1981, 3, 1)},
      {FluvixRunTimeStep::FiveDays, D(1980, 1, 29), D(1980, 2, 1)},
  };
  for (const auto& c : cases) {
    // The table covers January 1980 in each case while several dates lie in 1981, so the increment
    // depends on the step kind and not on finding the date in a row.
    TimeManager tm = Build(c.kind, D(1980, 1, 1), D(1980, 2, 1));
    EXPECT_EQ(tm.IncrementIniDate(c.from), c.next) << c.from.ToShortString();
  }
}

// The framework constructs a new fixture for each test, so a test may extend tm or move
// dataEndDate without affecting the others. Row i starts on the first day of month i + 1 of 1980.
class MonthlyYear : public ::testing::Test {
 protected:
  TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1981, 1, 1));
};

TEST_F(MonthlyYear, LookupsByDate) {
  EXPECT_EQ(tm.Date2Index(D(1980, 1, 1), TypeIndexes::ModelIndex), 0);
  EXPECT_EQ(tm.Date2Index(D(1980, 6, 1), TypeIndexes::DataIndex), 5);
  // Date2Index matches step starts exactly. 2 June lies inside row 5 but starts no row, and 1
  // January 1981 is the end of the last row, so both answer -1.
  EXPECT_EQ(tm.Date2Index(D(1980, 6, 2), TypeIndexes::ModelIndex), -1);
  EXPECT_EQ(tm.Date2Index(D(1981, 1, 1), TypeIndexes::ModelIndex), -1);
  EXPECT_EQ(tm.GetMonthIndex(D(1980, 12, 1)), 11);
  EXPECT_EQ(tm.GetYearIndex(D(1980, 12, 1)), 1);
  EXPECT_EQ(tm.GetMonthIndex(D(1980, 12, 2)), -1);
  EXPECT_EQ(tm.GetYearIndex(D(1979, 12, 1)), -1);

  EXPECT_EQ(tm.EndDate2Index(D(1980, 2, 1), TypeIndexes::ModelIndex), 0);
  EXPECT_EQ(tm.EndDate2Index(D(1981, 1, 1), TypeIndexes::DataIndex), 11);
  // Unlike the start date lookups, which answer -1, the end date lookup throws when no row ends on
  // the date. 1 January 1980 is a start and never an end in this table.
  ExpectFailure([&] { tm.EndDate2Index(D(1980, 1, 1), TypeIndexes::ModelIndex); },
                "Current date not found in the time steps table");
  ExpectFailure([&] { tm.EndDate2Index(D(1980, 2, 2), TypeIndexes::ModelIndex); },
                "Current date not found in the time steps table");
}

TEST_F(MonthlyYear, LookupsByIndexAnswerTheSentinelOutsideTheTable) {
  EXPECT_EQ(tm.Index2Date(0, TypeIndexes::ModelIndex), D(1980, 1, 1));
  EXPECT_EQ(tm.Index2Date(11, TypeIndexes::DataIndex), D(1980, 12, 1));
  EXPECT_EQ(tm.Index2EndDate(11, TypeIndexes::ModelIndex), D(1981, 1, 1));
  // Any kind other than ModelIndex reads the data index.
  EXPECT_EQ(tm.Index2Date(3, static_cast<TypeIndexes>(7)), D(1980, 4, 1));
  // 12 is the first index past the last row and -1 lies just below the first, so both edges are
  // covered along with a distant value.
  for (int i : {12, 500, -1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tm.Index2Date(i, TypeIndexes::ModelIndex), Date::MinValue());
    EXPECT_EQ(tm.Index2EndDate(i, TypeIndexes::DataIndex), Date::MinValue());
    EXPECT_EQ(tm.GetMonthIndex(i, TypeIndexes::ModelIndex), -1);
    EXPECT_EQ(tm.GetYearIndex(i, TypeIndexes::DataIndex), -1);
  }
  EXPECT_TRUE(tm.Index2Date(500, TypeIndexes::ModelIndex).IsMin());
  EXPECT_EQ(tm.GetMonthIndex(4, TypeIndexes::ModelIndex), 4);
  EXPECT_EQ(tm.GetYearIndex(4, TypeIndexes::DataIndex), 1);
}

TEST_F(MonthlyYear, NextIniDate) {
  // The answer is the earliest start strictly after the date. A date before the table gives the
  // first start, while 1 January, itself a start, moves on to 1 February.
  EXPECT_EQ(tm.GetNextIniDate(D(1979, 6, 1)), D(1980, 1, 1));
  EXPECT_EQ(tm.GetNextIniDate(D(1980, 1, 1)), D(1980, 2, 1));
  EXPECT_EQ(tm.GetNextIniDate(D(1980, 1, 15)), D(1980, 2, 1));
  // The last row still ends on 1 January 1981. Moving dataEndDate shows that the fallback is read
  // from this field at call time and not from the last row.
  tm.dataEndDate = D(1985, 1, 1);
  EXPECT_EQ(tm.GetNextIniDate(D(1980, 12, 1)), D(1985, 1, 1));
}

TEST_F(MonthlyYear, ExtensionAppendsLookAheadRows) {
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 3);
  const auto& rows = tm.timeStepsList();
  ASSERT_EQ(rows.size(), 15u);
  // The look-ahead begins at dataEndDate, 1 January 1981, which is also where the last built row
  // ends, so the numbering and the dates both carry on without a break.
  const Date starts[] = {D(1981, 1, 1), D(1981, 2, 1), D(1981, 3, 1)};
  for (int i = 0; i < 3; ++i) {
    const auto& r = rows[static_cast<std::size_t>(12 + i)];
    EXPECT_EQ(r.IniDate, starts[i]);
    EXPECT_EQ(r.EndDate, D(1981, 2 + i, 1));
    EXPECT_EQ(r.ModelTSIndex, 12 + i);
    EXPECT_EQ(r.DataTSIndex, 12 + i);
    EXPECT_EQ(r.MonthIndex, i);
    EXPECT_EQ(r.YearIndex, 2);
    // Look-ahead rows leave MidDate and Duration unset, so code that walks the whole table must
    // test them before dereferencing.
    EXPECT_FALSE(r.MidDate.has_value());
    EXPECT_FALSE(r.Duration.has_value());
  }
  EXPECT_EQ(tm.noBackRAdditionalTSteps(), 3);
  // The step counts keep describing the run itself. Look-ahead rows are counted apart, here 12 run
  // steps plus 3 in a list of 15.
  EXPECT_EQ(tm.noModelTimeSteps(), 12);
  EXPECT_EQ(tm.noDataTimeSteps(), 12);
  EXPECT_EQ(tm.Index2Date(14, TypeIndexes::ModelIndex), D(1981, 3, 1));
  EXPECT_EQ(tm.Date2Index(D(1981, 2, 1), TypeIndexes::DataIndex), 13);
  EXPECT_EQ(tm.EndDate2Index(D(1981, 4, 1), TypeIndexes::ModelIndex), 14);

  // Rebuilding drops the extension.
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  EXPECT_EQ(tm.timeStepsList().size(), 12u);
  EXPECT_EQ(tm.noBackRAdditionalTSteps(), 0);
}

TEST_F(MonthlyYear, ExtensionWithoutLagsAddsNothing) {
  // Zero and negative lags are accepted without an error, and the additional step count stays at 0
  // instead of going negative.
  for (int lags : {0, -2}) {
    tm.ExtendTSTable(FluvixRunTimeStep::Monthly, lags);
    EXPECT_EQ(tm.timeStepsList().size(), 12u);
    EXPECT_EQ(tm.noBackRAdditionalTSteps(), 0);
  }
}

TEST_F(MonthlyYear, ExtensionInsideTheDataRangeCountsLagsButAddsNoRows) {
  tm.dataEndDate = D(1982, 1, 1);
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 3);
  EXPECT_EQ(tm.timeStepsList().size(), 12u);
  // The lag count is recorded although no row was added, so it is no measure of table size. Here
  // 12 + 3 gives 15 while the list holds 12 rows.
  EXPECT_EQ(tm.noBackRAdditionalTSteps(), 3);
}

TEST(TimeManagerExtension, TenDayLookAheadHasNoMonthEndAlignment) {
  TimeManager tm = Build(FluvixRunTimeStep::TenDays, D(1980, 1, 1), D(1980, 2, 1));
  // The built rows jump from 21 January to 1 February, but the added rows are ten days each: 21
  // February plus ten days is 2 March, where a rebuilt table would have 1 March.
  tm.ExtendTSTable(FluvixRunTimeStep::TenDays, 4);
  EXPECT_EQ(IniDates(tm), (std::vector<Date>{D(1980, 1, 1), D(1980, 1, 11), D(1980, 1, 21), D(1980, 2, 1),
                                             D(1980, 2, 11), D(1980, 2, 21), D(1980, 3, 2)}));
  EXPECT_EQ(tm.timeStepsList().back().EndDate, D(1980, 3, 12));
  EXPECT_EQ(MonthIndexes(tm), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(TimeManagerExtension, DailyLookAheadWrapsTheOutputYearAtSeven) {
  TimeManager tm = Build(FluvixRunTimeStep::Daily, D(1980, 1, 1), D(1980, 1, 11));
  tm.ExtendTSTable(FluvixRunTimeStep::Daily, 5);
  // Ten built rows stop at month index 2 of year 2 and the added rows continue from 3. Row 14
  // wraps again: 14 % 7 is 0 and 14 / 7 + 1 is year 3.
  EXPECT_EQ(MonthIndexes(tm), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(YearIndexes(tm), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(tm.Index2Date(14, TypeIndexes::ModelIndex), D(1980, 1, 15));
}

TEST(TimeManagerExtension, FiveDayAndWeeklyLookAheadUsePlainLengths) {
  TimeManager five = Build(FluvixRunTimeStep::FiveDays, D(1980, 1, 1), D(1980, 2, 1));
  five.ExtendTSTable(FluvixRunTimeStep::FiveDays, 2);
  // The built table ends on 1 February, so the two added rows start on 1 and 6 February and the
  // second ends on the 11th.
  EXPECT_EQ(five.timeStepsList().back().IniDate, D(1980, 2, 6));
  EXPECT_EQ(five.timeStepsList().back().EndDate, D(1980, 2, 11));

  TimeManager weekly = Build(FluvixRunTimeStep::Weekly, D(1980, 1, 1), D(1980, 1, 29));
  weekly.ExtendTSTable(FluvixRunTimeStep::Weekly, 1);
  EXPECT_EQ(weekly.timeStepsList().back().IniDate, D(1980, 1, 29));
  EXPECT_EQ(weekly.timeStepsList().back().ModelTSIndex, 4);
}

TEST(TimeManagerExtension, StartsAtDataEndDate) {
  // A run ending inside a step: the look-ahead starts at dataEndDate, not at the last step's end.
  TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1980, 2, 15));
  ASSERT_EQ(tm.noModelTimeSteps(), 2);
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 1);
  ASSERT_EQ(tm.timeStepsList().size(), 3u);
  // Row 1 runs from 1 February to 1 March, so this added row overlaps it. Code that reads the
  // extended table cannot rely on one row's end being the next row's start.
  EXPECT_EQ(tm.timeStepsList()[2].IniDate, D(1980, 2, 15));
  EXPECT_EQ(tm.timeStepsList()[2].EndDate, D(1980, 3, 15));
  EXPECT_EQ(tm.GetNextIniDate(D(1980, 2, 1)), D(1980, 2, 15));
}

TEST(TimeManagerExtension, SharedEndDateAnswersZero) {
  // 30 Jan and 31 Jan both step to 29 Feb in a leap year.
  TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 30), D(1980, 2, 29));
  // Set after the build, since a rebuild would raise it to endingDate again. The extension now
  // starts on 31 January, inside the existing row, and one lag adds two rows.
  tm.dataEndDate = D(1980, 1, 31);
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 1);
  ASSERT_EQ(IniDates(tm), (std::vector<Date>{D(1980, 1, 30), D(1980, 1, 31), D(1980, 2, 29)}));
  // Rows 0 and 1 both end on 29 February, and an ambiguous end date answers 0 instead of throwing.
  // The 29 March end belongs to one row and gives its real index, 2.
  EXPECT_EQ(tm.EndDate2Index(D(1980, 2, 29), TypeIndexes::ModelIndex), 0);
  EXPECT_EQ(tm.EndDate2Index(D(1980, 3, 29), TypeIndexes::ModelIndex), 2);
}

TEST(TimeManagerExtension, RepeatedExtensionDuplicatesStartsWhichNoLongerLookUpAsSingle) {
  TimeManager tm = Build(FluvixRunTimeStep::Monthly, D(1980, 1, 1), D(1981, 1, 1));
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 2);
  // The second call starts from dataEndDate again and not from the end of the table, so rows 14
  // and 15 repeat the dates of rows 12 and 13.
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 2);
  ASSERT_EQ(tm.timeStepsList().size(), 16u);
  EXPECT_EQ(tm.Index2Date(15, TypeIndexes::ModelIndex), D(1981, 2, 1));
  // Date2Index answers the first of the matching rows, 13 and 15, while GetMonthIndex and
  // GetYearIndex treat a repeated start as not found.
  EXPECT_EQ(tm.Date2Index(D(1981, 2, 1), TypeIndexes::ModelIndex), 13);
  EXPECT_EQ(tm.GetMonthIndex(D(1981, 2, 1)), -1);
  EXPECT_EQ(tm.GetYearIndex(D(1981, 2, 1)), -1);
  EXPECT_EQ(tm.GetMonthIndex(D(1980, 6, 1)), 5);
  // Rows 13 and 15 share this end date and the answer is still 0, a row that ends on 1 February
  // 1980. So 0 can mean ambiguous as well as the first row.
  EXPECT_EQ(tm.EndDate2Index(D(1981, 3, 1), TypeIndexes::ModelIndex), 0);
  EXPECT_EQ(tm.GetNextIniDate(D(1981, 1, 15)), D(1981, 2, 1));
  // Nothing starts after the latest start, so the answer is dataEndDate even though it is earlier.
  EXPECT_EQ(tm.GetNextIniDate(D(1981, 2, 1)), D(1981, 1, 1));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
