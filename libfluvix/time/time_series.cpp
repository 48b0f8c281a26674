/*
 * Holds the value table of an input series and finds the row that applies on a given date. Host or
 * loader data enters whole through setDataL, setDataF or SetTable, or cell by cell through writes
 * that grow the table first; reads outside the table give 0. SeriesTable keeps every value in
 * 32-bit cells and converts on access by its own type flag, so callers may ask for either type.
 * GetTsIndex remembers its last answer in prevIndex_ and prevDate_, which must be reset whenever
 * the table is replaced and are checked against the table before use.
 */
#include "libfluvix/time/time_series.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/reports.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Nearest integer, halves to even, clamped to the 32-bit range; NaN reads as 0.
std::int32_t ToInt32(float v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(static_cast<double>(v));
  // Compared in double because the largest 32-bit integer has no exact float; casting an
  // out-of-range value would be undefined behaviour.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

void CheckPosition(int row, int state) {
  if (row < 0 || state < 0) throw std::out_of_range("TimeSeries: negative row or state");
}

}  // namespace

// ---- SeriesTable ----

SeriesTable::SeriesTable(bool isFloat, int valueColumns) : isFloat_(isFloat) {
  for (int i = 0; i < valueColumns; ++i) AddValueColumn();
}

std::string SeriesTable::ColumnName(int column) const {
  return column == 0 ? std::string("Date") : "HS" + std::to_string(column - 1);
}

SeriesTable& SeriesTable::operator=(const SeriesTable& o) {
  if (this == &o) return *this;
  isFloat_ = o.isFloat_;
  columns_ = o.columns_;
  // The rows are owned through a unique_ptr, so a copy needs its own Rows; a table without rows
  // stays unallocated.
  rows_ = o.rows_ ? std::make_unique<Rows>(*o.rows_) : nullptr;
  return *this;
}

int SeriesTable::AddRow(Date d) {
  if (!rows_) rows_ = std::make_unique<Rows>();
  rows_->dates.push_back(d);
  rows_->cells.resize(rows_->cells.size() + static_cast<std::size_t>(columns_), 0);  // the bits of 0 and of 0.0f
  return RowCount() - 1;
}

// Cells lie row after row, so a wider row moves every later one: two rows with cells a, b become
// a, 0, b, 0. columns_ grows only at the end because Cell still needs the old width to find the
// source values.
void SeriesTable::AddValueColumn() {
  const int rows = RowCount();
  if (rows > 0) {
    std::vector<std::int32_t> wider(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_ + 1), 0);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns_; ++c)
        wider[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_ + 1) + static_cast<std::size_t>(c)] =
            rows_->cells[Cell(r, c)];
    rows_->cells = std::move(wider);
  }
  ++columns_;
}

void SeriesTable::Clear() { rows_.reset(); }

// A float cell is rounded on the way out, so 2.5 reads as 2 and 3.5 as 4.
std::int32_t SeriesTable::GetInt(int row, int state) const {
  const std::int32_t v = rows_->cells[Cell(row, state)];
  return isFloat_ ? ToInt32(std::bit_cast<float>(v)) : v;
}

float SeriesTable::GetFloat(int row, int state) const {
  const std::int32_t v = rows_->cells[Cell(row, state)];
  return isFloat_ ? std::bit_cast<float>(v) : static_cast<float>(v);
}

// In a float table, integers beyond 24 significant bits lose precision: 16777217 reads back as
// 16777216.
void SeriesTable::SetInt(int row, int state, std::int32_t v) {
  rows_->cells[Cell(row, state)] = isFloat_ ? std::bit_cast<std::int32_t>(static_cast<float>(v)) : v;
}

void SeriesTable::SetFloat(int row, int state, float v) {
  rows_->cells[Cell(row, state)] = isFloat_ ? std::bit_cast<std::int32_t>(v) : ToInt32(v);
}

bool SeriesTable::operator==(const SeriesTable& o) const {
  if (isFloat_ != o.isFloat_ || columns_ != o.columns_ || RowCount() != o.RowCount()) return false;
  // With no rows rows_ may be null, so this must return before it is dereferenced.
  if (RowCount() == 0) return true;
  if (rows_->dates != o.rows_->dates) return false;
  const std::vector<std::int32_t>& a = rows_->cells;
  const std::vector<std::int32_t>& b = o.rows_->cells;
  if (!isFloat_) return a == b;
  // Comparing bits would tell 0.0 from -0.0 and find equal NaNs equal; as floats the zeros match
  // and a NaN makes the tables differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](std::int32_t x, std::int32_t y) {
    return std::bit_cast<float>(x) == std::bit_cast<float>(y);
  });
}

// ---- TimeSeries ----

TimeSeries::TimeSeries() { SetupTable(false); }

TimeSeries::TimeSeries(bool IsFloat) { SetupTable(IsFloat); }

void TimeSeries::SetupTable(bool IsFloat) {
  prevIndex_ = 0;
  // A date no real row is expected to carry, so the first lookup finds the cache stale and
  // searches from row 0.
  prevDate_ = Date::MaxValue();
  IsFloatType = IsFloat;
  Interpolate = false;
  VariesByYear = false;
  MultiColumn = false;
  table_ = SeriesTable(IsFloat, 1);
}

void TimeSeries::SetTable(const SeriesTable& table) {
  table_ = table;
  prevIndex_ = 0;
  prevDate_ = Date::MaxValue();
}

// The lookup cache is not copied; the clone starts with a fresh one.
TimeSeries TimeSeries::Clone() const {
  TimeSeries c(IsFloatType);
  c.table_ = table_;
  c.VariesByYear = VariesByYear;
  c.Interpolate = Interpolate;
  c.MultiColumn = MultiColumn;
  c.units = units;
  return c;
}

void TimeSeries::setDataL(const SeriesTable& dt, Date dataStartDate) {
  if (IsFloatType) throw FluvixException("You are trying to put long data into a float timeseries");
  LoadTable(dt, dataStartDate);
}

void TimeSeries::setDataF(const SeriesTable& dt, Date dataStartDate) {
  if (!IsFloatType) throw FluvixException("You are trying to put float data into a long timeseries");
  LoadTable(dt, dataStartDate);
}

void TimeSeries::LoadTable(const SeriesTable& dt, Date dataStartDate) {
  if (dt.RowCount() > 0) {
    if (dt.GetDate(0) != dataStartDate) {
      throw FluvixException("The first row MUST have the model TimeManager::dataStartDate");
    }
    if (dt.ColumnCount() > 2) {
      MultiColumn = true;
      ReportError("TimeSeries MultiColumn set to true");
    }
    // Exactly one year still counts as repeating: from 1/1/1980, a last row on 1/1/1981 leaves the
    // flag alone and one on 1/2/1981 sets it.
    if (dt.GetDate(dt.RowCount() - 1) > dataStartDate.AddYears(1)) {
      VariesByYear = true;
      ReportError("TimeSeries VariesByYear set to true");
    }
  }
  SetTable(dt);
}

// Writing row 3 of an empty table also creates rows 0 to 2, filled with zeros.
void TimeSeries::EnsureCell(int row, int state) {
  CheckPosition(row, state);
  while (table_.RowCount() <= row) AddEmptyRow();
  while (table_.ValueColumnCount() <= state) AddEmptyColumn();
}

void TimeSeries::setDataL(int row, int state, std::int32_t value) {
  EnsureCell(row, state);
  table_.SetInt(row, state, value);
}

void TimeSeries::setDataF(int row, int state, float value) {
  EnsureCell(row, state);
  table_.SetFloat(row, state, value);
}

void TimeSeries::setDataL(int row, std::int32_t value) {
  CheckPosition(row, 0);
  while (table_.RowCount() <= row) AddEmptyRow();
  for (int c = 0; c < table_.ValueColumnCount(); ++c) table_.SetInt(row, c, value);
}

void TimeSeries::setDataF(int row, float value) {
  CheckPosition(row, 0);
  while (table_.RowCount() <= row) AddEmptyRow();
  for (int c = 0; c < table_.ValueColumnCount(); ++c) table_.SetFloat(row, c, value);
}

void TimeSeries::setDate(int row, Date d) {
  CheckPosition(row, 0);
  while (table_.RowCount() <= row) AddEmptyRow();
  table_.SetDate(row, d);
}

// The minimum date is a placeholder until setDate gives the row its own.
void TimeSeries::AddEmptyRow() { table_.AddRow(Date::MinValue()); }

// A table holds one value type, which is the series' unless SetTable put in another.
void TimeSeries::AddEmptyColumn() { table_.AddValueColumn(); }

std::int32_t TimeSeries::getDataL(int row, int state) const {
  if (row < 0 || state < 0 || row >= table_.RowCount() || state >= table_.ValueColumnCount()) return 0;
  return table_.GetInt(row, state);
}

float TimeSeries::getDataF(int row, int state) const {
  if (row < 0 || state < 0 || row >= table_.RowCount() || state >= table_.ValueColumnCount()) return 0.0f;
  return table_.GetFloat(row, state);
}

Date TimeSeries::getDate(int row) const {
  if (row < 0 || row >= table_.RowCount()) return Date::MinValue();
  return table_.GetDate(row);
}

bool TimeSeries::HasNegativeValues() const {
  for (int c = 0; c < table_.ValueColumnCount(); ++c) {
    for (int r = 0; r < table_.RowCount(); ++r) {
      // Asks the table for its type, since SetTable may have installed the other one; read as an
      // integer, -0.4 would round to 0 and be missed.
      if (table_.IsFloat() ? table_.GetFloat(r, c) < 0.0f : table_.GetInt(r, c) < 0) return true;
    }
  }
  return false;
}

int TimeSeries::GetTsIndex(Date t) {
  const int n = table_.RowCount();
  // An empty table also answers 0, which the getters then read as 0.
  if (n <= 1) return 0;

  // The host may have edited the table through GetTable; trust the cache only while it still
  // points at a row with the cached date.
  const bool cacheValid = prevIndex_ >= 0 && prevIndex_ < n && table_.GetDate(prevIndex_) == prevDate_;
  int start = (!cacheValid || t < prevDate_) ? 0 : prevIndex_;

  const Date first = table_.GetDate(0);
  if (t < first) {
    const std::string msg = "The date" + t.ToGeneralString() + " is  before the earliest date " + first.ToGeneralString();
    ReportError(msg);
    throw FluvixException(msg);
  }

  Date key = t;
  // Dates up to the last row are looked up as they are, and a series that varies by year keeps its
  // last row afterwards.
  if (!VariesByYear && t > table_.GetDate(n - 1)) {
    // A repeating series: its first year runs from the first row to the day before its anniversary.
    const int y = first.Year();
    const int fm = first.Month();
    const int fd = first.Day();
    const int m = t.Month();
    const int d = t.Day();
    int keyYear = y;
    // With a first row on October 15, October 3 falls at the very end of the repeating year, where
    // the last row applies.
    if (m == fm && d < fd) return n - 1;
    // Months before the first row's belong to the next calendar year: with a first row on
    // 10/1/1980, March 15, 1985 becomes 3/15/1981 and November 2, 1985 becomes 11/2/1980.
    if (m < fm) keyYear = y + 1;
    // February 29 is cut to 28 when the mapped year is not a leap year.
    key = Date::FromYmd(keyYear, m, std::min(d, Date::DaysInMonth(keyYear, m)));
    if (cacheValid) {
      // Mapping can move the key back before the cached row, so the search resumes there only if
      // the key has reached the following row; otherwise it restarts at 0.
      const Date bound = prevIndex_ + 1 < n ? table_.GetDate(prevIndex_ + 1) : prevDate_;
      if (key < bound) start = 0;
    } else {
      start = 0;
    }
  }

  // Stands when no row is dated on or after the key. The scan relies on rows in ascending date
  // order.
  int answer = n - 1;
  for (int i = start; i < n; ++i) {
    const Date di = table_.GetDate(i);
    if (di == key) {
      answer = i;
      break;
    }
    if (di > key) {
      answer = i > 0 ? i - 1 : 0;
      break;
    }
  }
  prevIndex_ = answer;
  prevDate_ = table_.GetDate(answer);
  return answer;
}

}  // namespace Kwe::Fluvix::FluvixModel
