/*
 * Exercises a date-indexed table of values and the series wrapped around it: whole-table loads,
 * cell reads and writes that grow the table, deep copies, and finding the row in force on a date.
 * Small helpers build tables whose cell values encode their own position, so a misplaced value
 * shows up at once. The fixture subscribes to the reference model's error event, which lets tests
 * tell failures that are thrown from messages that are reported. Lookup tests ask both a new clone
 * and a reused series, because a lookup leaves a position behind that later lookups start from.
 */
#include "libfluvix/time/time_series.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/model.h"
#include "tests/common/date_printer.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// Rows dated `dates`, row i holding i * 10 + state in each of `states` columns.
SeriesTable Table(const std::vector<Date>& dates, bool isFloat = false, int states = 1) {
  SeriesTable t(isFloat, states);
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const int r = t.AddRow(dates[i]);
    // Values are whole numbers even in a float table, so one SetInt call serves both types. Row 1,
    // state 2 holds 12; with fewer than ten states no two cells share a value.
    for (int s = 0; s < states; ++s) t.SetInt(r, s, static_cast<int>(i) * 10 + s);
  }
  return t;
}

TimeSeries Series(const std::vector<Date>& dates, bool variesByYear = false) {
  TimeSeries ts;
  // SetTable takes the rows without a data start date, and the flag is then assigned by hand.
  // Tests can therefore pair any set of dates with either lookup mode.
  ts.SetTable(Table(dates));
  ts.VariesByYear = variesByYear;
  return ts;
}

std::vector<Date> MonthStarts(int year, int month, int count) {
  std::vector<Date> out;
  // Each date is counted from the first month rather than from the previous entry. Since the day
  // is always 1, month lengths play no part: (1979, 10, 12) ends at 1 September 1980.
  for (int i = 0; i < count; ++i) out.push_back(D(year, month, 1).AddMonths(i));
  return out;
}

// Passes when f throws a FluvixException whose message equals text character for character. If f
// returns normally, ADD_FAILURE records a failure without throwing, so the handler below does not
// swallow it. Another exception type is not caught here and fails the test in the framework.
void ExpectFailure(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "expected failure: " << text;
  } catch (const FluvixException& e) {
    EXPECT_EQ(e.what(), text);
  }
}

// Collects what reaches the reference model's error event.
class TimeSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without a
    // reference model.
    ASSERT_NE(Model::RefModel(), nullptr);
    handle_ = Model::RefModel()->OnFluvixError.Add([this](const std::string& m) { reports.push_back(m); });
  }
  // The handler captures this and appends to reports, so it has to be detached before the fixture
  // is destroyed; a later message would otherwise write into a dead vector.
  void TearDown() override { Model::RefModel()->OnFluvixError.Remove(handle_); }

  // No test uses this by name. It is constructed before SetUp asks for the reference model and
  // lives as long as the test.
  Model model;
  std::vector<std::string> reports;

 private:
  Event<const std::string&>::Handle handle_ = 0;
};

TEST_F(TimeSeriesTest, NewSeriesHaveOneValueColumnOfTheirType) {
  TimeSeries i;
  TimeSeries f(true);
  for (const TimeSeries* ts : {&i, &f}) {
    // The column count includes the date column, so one value column gives 2.
    EXPECT_EQ(ts->getNumCol(), 2);
    EXPECT_EQ(ts->getSize(), 0);
    EXPECT_FALSE(ts->VariesByYear);
    EXPECT_FALSE(ts->MultiColumn);
    EXPECT_FALSE(ts->Interpolate);
    EXPECT_EQ(ts->GetDataTable().ColumnName(0), "Date");
    EXPECT_EQ(ts->GetDataTable().ColumnName(1), "HS0");
  }
  EXPECT_FALSE(i.IsFloatType);
  EXPECT_FALSE(i.GetDataTable().IsFloat());
  EXPECT_TRUE(f.IsFloatType);
  EXPECT_TRUE(f.GetDataTable().IsFloat());
}

TEST_F(TimeSeriesTest, WholeTableLoadRejectsTheOtherTypeAndLeavesTheSeries) {
  TimeSeries f(true);
  f.setDataF(Table({D(1980, 1, 1)}, true), D(1980, 1, 1));
  // The rejected table starts on the right date, leaving the type as the one reason to refuse it.
  // It has two rows against the one already held, so the size check below reveals a partial load.
  ExpectFailure([&] { f.setDataL(Table({D(1980, 1, 1), D(1980, 2, 1)}), D(1980, 1, 1)); },
                "You are trying to put long data into a float timeseries");
  EXPECT_EQ(f.getSize(), 1);

  TimeSeries l;
  ExpectFailure([&] { l.setDataF(Table({D(1980, 1, 1)}, true), D(1980, 1, 1)); },
                "You are trying to put float data into a long timeseries");
  EXPECT_EQ(l.getSize(), 0);
  // Type mismatches are thrown to the caller but do not reach the error event.
  EXPECT_TRUE(reports.empty());
}

TEST_F(TimeSeriesTest, WholeTableLoadRequiresTheDataStartDateFirst) {
  TimeSeries ts;
  ts.setDataL(Table({D(1980, 1, 1), D(1980, 2, 1)}), D(1980, 1, 1));
  // The offered table has three rows and the held one two, with different dates in row 1, so both
  // checks below would notice if the refused rows had been stored.
  ExpectFailure([&] { ts.setDataL(Table({D(1980, 2, 1), D(1980, 3, 1), D(1980, 4, 1)}), D(1980, 1, 1)); },
                "The first row MUST have the model TimeManager::dataStartDate");
  EXPECT_EQ(ts.getSize(), 2);
  EXPECT_EQ(ts.getDate(1), D(1980, 2, 1));

  // An empty table is taken whatever the start date.
  ts.setDataL(SeriesTable(false, 1), D(1990, 1, 1));
  EXPECT_EQ(ts.getSize(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TimeSeriesTest, WholeTableLoadFlagsAndReportsMultiColumnAndVariesByYear) {
  TimeSeries ts;
  // Three states raise the multi-column flag, and 2 January 1981 lies one day past the first
  // anniversary, which raises the yearly flag. The messages are expected in that order.
  ts.setDataL(Table({D(1980, 1, 1), D(1981, 1, 2)}, false, 3), D(1980, 1, 1));
  EXPECT_TRUE(ts.MultiColumn);
  EXPECT_TRUE(ts.VariesByYear);
  EXPECT_EQ(reports, (std::vector<std::string>{"TimeSeries MultiColumn set to true", "TimeSeries VariesByYear set to true"}));
  EXPECT_EQ(ts.getNumCol(), 4);
  EXPECT_EQ(ts.getDataL(1, 2), 12);
}

TEST_F(TimeSeriesTest, OneYearOfOneStateSetsNoFlag) {
  TimeSeries ts(true);
  // The anniversary itself is still within the first year.
  ts.setDataF(Table(MonthStarts(1980, 1, 13), true), D(1980, 1, 1));
  EXPECT_FALSE(ts.MultiColumn);
  EXPECT_FALSE(ts.VariesByYear);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(ts.getSize(), 13);
}

TEST_F(TimeSeriesTest, CellWritesGrowTheTable) {
  TimeSeries ts;
  // Writing row 5, state 2 into an empty series creates rows 0 to 5 and value columns 0 to 2. The
  // filler rows get the minimum date and zero values.
  ts.setDataL(5, 2, 7);
  ASSERT_EQ(ts.getSize(), 6);
  EXPECT_EQ(ts.getNumCol(), 4);
  EXPECT_EQ(ts.GetDataTable().ColumnName(3), "HS2");
  for (int r = 0; r < 6; ++r) EXPECT_EQ(ts.getDate(r), Date::MinValue());
  EXPECT_EQ(ts.getDataL(5, 2), 7);
  EXPECT_EQ(ts.getDataL(5, 1), 0);
  EXPECT_EQ(ts.getDataL(4, 2), 0);

  ts.setDataL(7, -3);  // every value column of a new row
  EXPECT_EQ(ts.getSize(), 8);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(ts.getDataL(7, s), -3);
  // Row 6 was created just to reach row 7, so the fill must not touch it.
  EXPECT_EQ(ts.getDataL(6, 0), 0);

  ts.setDate(9, D(1980, 3, 1));
  EXPECT_EQ(ts.getSize(), 10);
  EXPECT_EQ(ts.getDate(9), D(1980, 3, 1));
  EXPECT_EQ(ts.getDataL(9, 2), 0);
}

TEST_F(TimeSeriesTest, ColumnsAddedAfterRowsKeepEveryValueInItsCell) {
  for (bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat ? "float" : "integer");
    // Every cell starts with a distinct value, such as 21 in row 2, state 1, so any shift caused
    // by widening the rows is visible.
    SeriesTable t = Table({D(2000, 1, 1), D(2000, 2, 1), D(2000, 3, 1)}, isFloat, 2);
    t.AddValueColumn();
    // Written between the two column additions, so the second one must also preserve a value in a
    // column that was itself added late.
    t.SetInt(1, 2, -5);
    t.AddValueColumn();
    ASSERT_EQ(t.ValueColumnCount(), 4);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(t.GetInt(r, 0), r * 10);
      EXPECT_EQ(t.GetInt(r, 1), r * 10 + 1);
      EXPECT_EQ(t.GetInt(r, 2), r == 1 ? -5 : 0);
      EXPECT_EQ(t.GetInt(r, 3), 0);
    }
    // A row added after the widening must have all four value columns, each zero.
    t.AddRow(D(2000, 4, 1));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(t.GetInt(3, s), 0);
  }
}

TEST_F(TimeSeriesTest, TablesCompareByTypeDatesAndValues) {
  SeriesTable a(true), b(true);
  a.AddRow(D(2000, 1, 1));
  b.AddRow(D(2000, 1, 1));
  a.SetFloat(0, 0, 0.0f);
  // Negative zero has a different bit pattern from zero yet compares equal, so comparing raw bytes
  // would fail here.
  b.SetFloat(0, 0, -0.0f);
  EXPECT_TRUE(a == b);  // floats compare as floats
  b.SetFloat(0, 0, 0.5f);
  EXPECT_FALSE(a == b);
  SeriesTable i(false);
  i.AddRow(D(2000, 1, 1));
  EXPECT_FALSE(a == i);  // an integer table never equals a float one
  SeriesTable wide(true, 2);
  wide.AddRow(D(2000, 1, 1));
  EXPECT_FALSE(a == wide);
  // Restores the equal value first, so the date set next is the sole difference.
  b.SetFloat(0, 0, 0.0f);
  b.SetDate(0, D(2000, 2, 1));
  EXPECT_FALSE(a == b);
}

TEST_F(TimeSeriesTest, CellReadsOutsideTheTableAnswerZero) {
  TimeSeries ts;
  ts.setDataL(0, 0, 4);
  EXPECT_EQ(ts.getDataL(0, 3), 0);
  EXPECT_EQ(ts.getDataL(1, 0), 0);
  EXPECT_EQ(ts.getDataL(-1, 0), 0);
  EXPECT_EQ(ts.getDataF(0, -1), 0.0f);
  EXPECT_EQ(ts.getDataL(0), 4);
  EXPECT_EQ(ts.getDate(3), Date::MinValue());
}

TEST_F(TimeSeriesTest, FloatSeriesKeepFractionsInAddedColumns) {
  TimeSeries ts(true);
  // The row exists before the column is added, so the new column must reach back into it.
  ts.AddEmptyRow();
  ts.AddEmptyColumn();
  EXPECT_EQ(ts.getNumCol(), 3);
  EXPECT_EQ(ts.GetDataTable().ColumnName(2), "HS1");
  EXPECT_TRUE(ts.GetDataTable().IsFloat());
  ts.setDataF(0, 1, 1.25f);
  EXPECT_EQ(ts.getDataF(0, 1), 1.25f);
  EXPECT_EQ(ts.getDataL(0, 1), 1);
  // 7.75 tells rounding from truncation, which 1.25 above cannot: both would give 1 there.
  ts.setDataF(0, 1, 7.75f);
  EXPECT_EQ(ts.getDataL(0, 1), 8);  // read as the nearest integer
  // Row 1 does not exist yet. The form without a state creates it and fills both value columns.
  ts.setDataF(1, 2.5f);
  EXPECT_EQ(ts.getDataF(1, 0), 2.5f);
  EXPECT_EQ(ts.getDataF(1, 1), 2.5f);
}

TEST_F(TimeSeriesTest, IntegerSeriesReadAsFloat) {
  TimeSeries ts;
  // 123456 is below 2^24, so a float holds it exactly and the equality check needs no tolerance.
  ts.setDataL(0, 0, 123456);
  EXPECT_EQ(ts.getDataF(0, 0), 123456.0f);
}

TEST_F(TimeSeriesTest, HasNegativeValuesLooksAtEveryValueColumn) {
  for (bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat);
    TimeSeries ts(isFloat);
    // Setting a date in row 2 creates three rows of zeros, which must not count as negative.
    ts.setDate(2, D(1980, 1, 1));
    EXPECT_FALSE(ts.HasNegativeValues());
    if (isFloat) {
      // The negative value sits in the second value column, so checking the first alone would miss
      // it. A test on integers truncated from floats would miss it too, since -0.5 becomes 0.
      ts.setDataF(2, 1, -0.5f);
    } else {
      ts.setDataL(2, 1, -1);
    }
    EXPECT_TRUE(ts.HasNegativeValues());
  }
}

TEST_F(TimeSeriesTest, CloneIsADeepCopy) {
  TimeSeries ts(true);
  ts.setDataF(Table(MonthStarts(1980, 1, 3), true), D(1980, 1, 1));
  ts.VariesByYear = true;
  ts.Interpolate = true;
  ts.MultiColumn = true;
  ts.units = "cfs";
  TimeSeries c = ts.Clone();
  EXPECT_TRUE(c.IsFloatType);
  EXPECT_TRUE(c.VariesByYear);
  EXPECT_TRUE(c.Interpolate);
  EXPECT_TRUE(c.MultiColumn);
  EXPECT_EQ(c.units, "cfs");
  EXPECT_TRUE(c.GetDataTable() == ts.GetDataTable());
  // Changes one cell of the copy and grows it to six rows. The source must keep its 0 and its
  // three rows, which shared storage would not allow.
  c.setDataF(0, 0, 99.0f);
  c.setDate(5, D(1980, 6, 1));
  EXPECT_EQ(ts.getDataF(0, 0), 0.0f);
  EXPECT_EQ(ts.getSize(), 3);
}

TEST_F(TimeSeriesTest, OneRowAndEmptySeriesAnswerRowZero) {
  TimeSeries one = Series({D(1980, 6, 1)});
  // With a single row even a date before it answers 0, whereas a longer series fails for such a
  // date.
  for (Date t : {D(1980, 6, 1), D(2050, 1, 1), D(1970, 1, 1)}) EXPECT_EQ(one.GetTsIndex(t), 0);
  TimeSeries empty;
  EXPECT_EQ(empty.GetTsIndex(D(1980, 1, 1)), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TimeSeriesTest, LookupBeforeTheFirstRowIsReportedAndFails) {
  TimeSeries ts = Series(MonthStarts(1980, 1, 12));
  // The comparison is exact, spacing included. The same text is expected twice: in the thrown
  // exception and on the error event.
  const std::string text = "The date12/31/1979 12:00:00 AM is  before the earliest date 1/1/1980 12:00:00 AM";
  ExpectFailure([&] { ts.GetTsIndex(D(1979, 12, 31)); }, text);
  EXPECT_EQ(reports, std::vector<std::string>{text});
}

struct Lookup {
  Date t;
  int row;
};

// Each date is put to a new clone and to one series that carries its position from case to case.
// The order of the cases therefore matters: a later case with an earlier row checks that the
// search can go back.
void ExpectLookups(TimeSeries ts, const std::vector<Lookup>& cases) {
  for (const auto& c : cases) {
    TimeSeries fresh = ts.Clone();
    EXPECT_EQ(fresh.GetTsIndex(c.t), c.row) << c.t.ToShortString();
    EXPECT_EQ(ts.GetTsIndex(c.t), c.row) << c.t.ToShortString() << " after earlier lookups";
  }
}

// The final case lies beyond the last row. As the series repeats, 15 March 1985 is looked up as 15
// March 1980, giving row 2.
TEST_F(TimeSeriesTest, RowInForceIsTheLastOneOnOrBeforeTheDate) {
  ExpectLookups(Series(MonthStarts(1980, 1, 12)), {
                                                      {D(1980, 1, 1), 0},
                                                      {D(1980, 3, 1), 2},
                                                      {D(1980, 3, 31), 2},
                                                      {D(1980, 12, 31), 11},
                                                      {D(1985, 3, 15), 2},
                                                  });
}

// Past the last row, a repeating series maps the date into its first year: 15 May 1990 becomes 15
// May 1980, row 1. A series that varies by year keeps its last row in force, so the same date
// gives row 2.
TEST_F(TimeSeriesTest, RepeatingAndYearlySeriesDifferAfterTheLastRow) {
  const std::vector<Date> rows = {D(1980, 1, 1), D(1980, 4, 1), D(1980, 7, 1)};
  ExpectLookups(Series(rows), {
                                  {D(1980, 3, 31), 0},
                                  {D(1980, 7, 1), 2},
                                  {D(1990, 5, 15), 1},
                                  {D(1991, 1, 1), 0},
                                  {D(1991, 12, 31), 2},
                                  {D(1992, 3, 31), 0},
                              });
  ExpectLookups(Series(rows, true), {
                                        {D(1980, 5, 15), 1},
                                        {D(1980, 7, 2), 2},
                                        {D(1990, 5, 15), 2},
                                        {D(1991, 1, 1), 2},
                                    });
}

// The mapped year depends on the month: October to December fall in 1979, January to September in
// 1980. So 31 December 1985 gives row 2 and the next day gives row 3.
TEST_F(TimeSeriesTest, WaterYearSeriesMapsIntoItsOwnFirstYear) {
  // October 1979 .. September 1980.
  ExpectLookups(Series(MonthStarts(1979, 10, 12)), {
                                                       {D(1985, 9, 15), 11},
                                                       {D(1985, 10, 15), 0},
                                                       {D(1985, 3, 15), 5},
                                                       {D(1985, 12, 31), 2},
                                                       {D(1986, 1, 1), 3},
                                                   });
}

// The cycle begins on 10 October, so 5 October belongs to its end and takes row 2, although its
// month matches the first row. On 10 October the cycle restarts at row 0.
TEST_F(TimeSeriesTest, DaysBeforeTheStartDayInTheStartMonthTakeTheLastRow) {
  ExpectLookups(Series({D(1979, 10, 10), D(1980, 1, 10), D(1980, 5, 10)}), {
                                                                              {D(1985, 10, 5), 2},
                                                                              {D(1985, 10, 10), 0},
                                                                              {D(1985, 11, 5), 0},
                                                                              {D(1986, 1, 9), 0},
                                                                              {D(1986, 1, 10), 1},
                                                                          });
}

// Rows sit on both sides of the leap day, so an error of one day changes the answer. In the last
// series 28 February 1985 maps to 28 February 1980, one day before row 1, and gives row 0.
TEST_F(TimeSeriesTest, LeapDayMapsToTheEndOfFebruaryOfTheKeyYear) {
  // Key year 1979: 29 February becomes 28 February, not 1 March.
  ExpectLookups(Series({D(1979, 1, 1), D(1979, 2, 28), D(1979, 3, 1), D(1979, 12, 1)}), {
                                                                                           {D(1984, 2, 29), 1},
                                                                                           {D(1984, 3, 1), 2},
                                                                                       });
  // Starting in March, February belongs to the following year: key 28 February 1981.
  ExpectLookups(Series({D(1980, 3, 1), D(1980, 6, 1), D(1981, 2, 28)}), {
                                                                           {D(1984, 2, 29), 2},
                                                                           {D(1984, 2, 27), 1},
                                                                           {D(1984, 3, 1), 0},
                                                                       });
  // A leap start year keeps 29 February.
  ExpectLookups(Series({D(1980, 1, 1), D(1980, 2, 29), D(1980, 3, 1), D(1980, 12, 1)}), {
                                                                                           {D(1984, 2, 29), 1},
                                                                                           {D(1985, 2, 28), 0},
                                                                                       });
}

// The cache must never change an answer: sweep days forwards and back against fresh lookups.
TEST_F(TimeSeriesTest, CachedLookupsMatchFreshOnesInAnyOrder) {
  std::vector<Date> monthly = MonthStarts(1979, 10, 12);
  // Forty months end at 1 April 1983, so the sweep also covers more than a year beyond the last
  // row.
  std::vector<Date> yearly = MonthStarts(1980, 1, 40);
  for (TimeSeries ts : {Series(monthly), Series(yearly, true), Series({D(1979, 10, 10), D(1980, 1, 10)})}) {
    std::vector<Date> days;
    // Starts at the first row because an earlier date would throw.
    for (Date d = ts.getDate(0); d < D(1984, 6, 1); d = d.AddDays(3)) days.push_back(d);
    std::vector<Date> sweep = days;
    // Appending the days in reverse makes the second half step back in time, when the remembered
    // position is at or past the wanted row.
    sweep.insert(sweep.end(), days.rbegin(), days.rend());
    // Mismatches are counted and checked once, so a broken lookup yields one failure per series
    // instead of one per day.
    int mismatches = 0;
    for (Date d : sweep) {
      TimeSeries fresh = ts.Clone();
      if (ts.GetTsIndex(d) != fresh.GetTsIndex(d)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(TimeSeriesTest, LookupAfterTheHostReplacesTheRows) {
  TimeSeries ts = Series(MonthStarts(1980, 1, 24), true);
  EXPECT_EQ(ts.GetTsIndex(D(1980, 4, 15)), 3);
  // The cached position now holds a later date than the key: the scan must not start there.
  SeriesTable& t = ts.GetTable();
  t.Clear();
  for (Date d : {D(1980, 1, 1), D(1980, 6, 1), D(1980, 7, 1), D(1980, 8, 1), D(1980, 9, 1)}) t.AddRow(d);
  // Row 3 is now 1 August 1980. A forward scan from there could not find row 0, the right answer
  // for 1 May.
  EXPECT_EQ(ts.GetTsIndex(D(1980, 5, 1)), 0);
  EXPECT_EQ(ts.GetTsIndex(D(1980, 8, 15)), 3);
  // Fewer rows than the cached position.
  t.Clear();
  t.AddRow(D(1980, 1, 1));
  t.AddRow(D(1980, 2, 1));
  // Two rows remain, so the earlier position 3 lies outside the table. The date is past both rows
  // and the last one answers.
  EXPECT_EQ(ts.GetTsIndex(D(1980, 9, 1)), 1);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
