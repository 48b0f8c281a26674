/*
 * Builds the table of time steps from the run dates and answers lookups between dates, step
 * indexes and output-year positions. UpdateTimeStepsInfo stores the step kind and has
 * CreateTimeStepTable fill the rows; ExtendTSTable may then append look-ahead rows. Whichever
 * changes the rows finishes with RefreshOrder, because RowsOn and GetNextIniDate choose between
 * bisection and a full scan by the flags it sets.
 */
#include "libfluvix/time/time_manager.h"

#include <algorithm>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

const char* TimeStepName(FluvixRunTimeStep t) {
  switch (t) {
    case FluvixRunTimeStep::Monthly: return "Monthly";
    case FluvixRunTimeStep::Weekly: return "Weekly";
    case FluvixRunTimeStep::Daily: return "Daily";
    case FluvixRunTimeStep::TenDays: return "TenDays";
    case FluvixRunTimeStep::FiveDays: return "FiveDays";
  }
  return nullptr;
}

namespace {

constexpr const char* kNoTimeStep = "No Time Step defined";
constexpr float kSecondsPerDay = 86400.0f;

// An enum class variable can hold a number without a named member, such as 3, so the kind is
// checked before use. A new kind must be added here and in the switches that advance dates.
bool IsStepKind(FluvixRunTimeStep k) {
  switch (k) {
    case FluvixRunTimeStep::Monthly:
    case FluvixRunTimeStep::Weekly:
    case FluvixRunTimeStep::Daily:
    case FluvixRunTimeStep::TenDays:
    case FluvixRunTimeStep::FiveDays:
      return true;
  }
  return false;
}

// Steps per output year: a daily run groups its steps by week.
int StepsPerYear(FluvixRunTimeStep k) { return k == FluvixRunTimeStep::Daily ? 7 : 12; }

// The back-routing look-ahead advances by fixed lengths, without month-end alignment.
Date PlainStep(Date d, FluvixRunTimeStep k) {
  // From 21 January, TenDays gives 31 January here, while IncrementIniDate gives 1 February.
  switch (k) {
    case FluvixRunTimeStep::Monthly:
      return d.AddMonths(1);
    case FluvixRunTimeStep::Weekly:
      return d.AddDays(7);
    case FluvixRunTimeStep::Daily:
      return d.AddDays(1);
    case FluvixRunTimeStep::TenDays:
      return d.AddDays(10);
    case FluvixRunTimeStep::FiveDays:
      return d.AddDays(5);
  }
  throw FluvixException(kNoTimeStep);
}

// CreateTimeStepTable gives both indexes the same value and ExtendTSTable advances them together,
// so the two kinds agree in the rows built here.
int IndexOf(const TimeStepRow& r, TypeIndexes kind) {
  return kind == TypeIndexes::ModelIndex ? r.ModelTSIndex : r.DataTSIndex;
}

}  // namespace

void TimeManager::UpdateTimeStepsInfo(FluvixRunTimeStep timeStep) {
  // Every text form of dates and numbers is formatted by hand, so there is no locale to switch.
  // Reject before touching anything, so a bad kind leaves the previous table in place.
  if (!IsStepKind(timeStep)) throw FluvixException(kNoTimeStep);
  m_TimeStep = timeStep;
  CreateTimeStepTable();
  m_noDataTimeSteps = static_cast<std::int32_t>(m_rows.size());
  m_noBackRAdditionalTSteps = 0;
}

Date TimeManager::IncrementIniDate(Date d) const {
  switch (m_TimeStep) {
    case FluvixRunTimeStep::Monthly:
      return d.AddMonths(1);
    case FluvixRunTimeStep::Weekly:
      return d.AddDays(7);
    case FluvixRunTimeStep::Daily:
      return d.AddDays(1);
    case FluvixRunTimeStep::TenDays:
      // From the 1st, steps begin on days 1, 11 and 21, and the third takes the rest of the month:
      // 11 days in January.
      return d.Day() >= 21 ? Date::FromYmd(d.Year(), d.Month(), 1).AddMonths(1) : d.AddDays(10);
    case FluvixRunTimeStep::FiveDays:
      return d.Day() >= 26 ? Date::FromYmd(d.Year(), d.Month(), 1).AddMonths(1) : d.AddDays(5);
  }
  throw FluvixException(kNoTimeStep);
}

void TimeManager::CreateTimeStepTable() {
  if (!IsStepKind(m_TimeStep)) throw FluvixException(kNoTimeStep);
  // Rows are built aside and moved in at the end, so an exception while stepping leaves the old
  // rows in place.
  std::vector<TimeStepRow> rows;
  if (endingDate > dataEndDate) dataEndDate = endingDate;

  const int perYear = StepsPerYear(m_TimeStep);
  std::int32_t index = 0;
  std::int32_t month = 0;
  std::int32_t year = 1;
  if (startingDate < endingDate) {
    Date d = startingDate;
    for (;;) {
      const Date e = IncrementIniDate(d);
      // With perYear 12, row 11 gets month 11 of year 1 and row 12 gets month 0 of year 2.
      if (month == perYear) {
        month = 0;
        ++year;
      }
      const int days = d.DaysUntil(e);
      TimeStepRow r;
      r.IniDate = d;
      r.EndDate = e;
      r.ModelTSIndex = index;
      r.DataTSIndex = index;
      r.MonthIndex = month;
      r.YearIndex = year;
      // Whole-day division rounds down: a 31-day January adds 15 days, giving 16 January.
      r.MidDate = d.AddDays(days / 2);
      r.Duration = static_cast<float>(days) * kSecondsPerDay;
      rows.push_back(r);
      ++index;
      ++month;
      // The test follows the append, so the last step stays whole even when it passes endingDate:
      // weekly steps from 1 January 1980 to 1 January 1981 make 53 rows, the last ending on 6
      // January 1981.
      if (!(e < endingDate)) break;
      d = e;
    }
  }
  m_rows = std::move(rows);
  m_hasTable = true;
  m_noModelTimeSteps = static_cast<std::int32_t>(m_rows.size());
  RefreshOrder();
}

// Steps a copy of endingDate forward maxLags times and adds rows only if that passes dataEndDate.
// For a monthly 1980 run with both end dates at 1 January 1981 and maxLags 3, the target is 1
// April 1981, and three rows get indexes 12 to 14, months 0 to 2 of year 2. The model and data
// step counts do not change.
void TimeManager::ExtendTSTable(FluvixRunTimeStep timeStep, int maxLags) {
  if (!IsStepKind(timeStep)) throw FluvixException(kNoTimeStep);
  m_noBackRAdditionalTSteps = 0;
  Date extendedEnd = endingDate;
  for (int i = 0; i < maxLags; ++i) extendedEnd = PlainStep(extendedEnd, timeStep);

  if (extendedEnd > dataEndDate) {
    // An empty table continues from "before row 0", so the first appended row gets index 0.
    std::int32_t month = -1, year = 1, model = -1, data = -1;
    if (!m_rows.empty()) {
      const TimeStepRow& last = m_rows.back();
      month = last.MonthIndex;
      year = last.YearIndex;
      model = last.ModelTSIndex;
      data = last.DataTSIndex;
    }
    const int perYear = StepsPerYear(timeStep);
    for (Date d = dataEndDate; d < extendedEnd;) {
      ++month;
      ++model;
      ++data;
      TimeStepRow r;
      r.IniDate = d;
      d = PlainStep(d, timeStep);
      r.EndDate = d;
      if (month == perYear) {
        month = 0;
        ++year;
      }
      r.MonthIndex = month;
      r.YearIndex = year;
      r.ModelTSIndex = model;
      r.DataTSIndex = data;
      m_rows.push_back(r);
    }
    m_hasTable = true;
    RefreshOrder();
  }
  // This is the number of lags asked for, not of rows appended, which can be fewer when
  // dataEndDate lies past endingDate.
  m_noBackRAdditionalTSteps = maxLags > 0 ? maxLags : 0;
}

// Must run after a change to m_rows: a stale flag would let lookups bisect rows that are out of
// order.
void TimeManager::RefreshOrder() {
  const auto byIni = [](const TimeStepRow& a, const TimeStepRow& b) { return a.IniDate < b.IniDate; };
  const auto byEnd = [](const TimeStepRow& a, const TimeStepRow& b) { return a.EndDate < b.EndDate; };
  m_iniSorted = std::is_sorted(m_rows.begin(), m_rows.end(), byIni);
  m_endSorted = std::is_sorted(m_rows.begin(), m_rows.end(), byEnd);
}

// Rows whose IniDate (or EndDate) is d, as [first, last) positions.
std::pair<std::size_t, std::size_t> TimeManager::RowsOn(Date d, bool endDate) const {
  const bool sorted = endDate ? m_endSorted : m_iniSorted;
  const auto key = [endDate](const TimeStepRow& r) { return endDate ? r.EndDate : r.IniDate; };
  if (sorted) {
    // Bisects to the first row not before d, then onward to the first row after d; without a match
    // both stop at the same place, giving an empty range.
    const auto lo = std::partition_point(m_rows.begin(), m_rows.end(), [&](const TimeStepRow& r) { return key(r) < d; });
    const auto hi = std::partition_point(lo, m_rows.end(), [&](const TimeStepRow& r) { return !(d < key(r)); });
    return {static_cast<std::size_t>(lo - m_rows.begin()), static_cast<std::size_t>(hi - m_rows.begin())};
  }
  // Unordered only after repeated extension: count by scan; a non-single match is reported as
  // first == last or last - first > 1, which is all the callers need.
  std::size_t first = m_rows.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (key(m_rows[i]) == d) {
      if (count == 0) first = i;
      ++count;
    }
  }
  if (count == 0) return {0, 0};
  return {first, first + count};
}

// Null both when no row starts on d and when several do. The pointer refers into m_rows, so it
// must not be kept across a rebuild or extension.
const TimeStepRow* TimeManager::FindByIniDate(Date d) const {
  const auto [first, last] = RowsOn(d, false);
  return last - first == 1 ? &m_rows[first] : nullptr;
}

const TimeStepRow* TimeManager::FindByIndex(int index, TypeIndexes kind) const {
  // Indexes are positions in every table this class builds; the scan only guards that.
  if (index >= 0 && static_cast<std::size_t>(index) < m_rows.size()) {
    const TimeStepRow& r = m_rows[static_cast<std::size_t>(index)];
    if (IndexOf(r, kind) == index) return &r;
  }
  const TimeStepRow* found = nullptr;
  for (const TimeStepRow& r : m_rows) {
    if (IndexOf(r, kind) != index) continue;
    // Two rows with the same index are ambiguous and count as not found.
    if (found) return nullptr;
    found = &r;
  }
  return found;
}

int TimeManager::Date2Index(Date d, TypeIndexes kind) const {
  const auto [first, last] = RowsOn(d, false);
  // Unlike FindByIniDate, this accepts several matches and uses the first.
  return first == last ? -1 : IndexOf(m_rows[first], kind);
}

// One matching row gives its index, several give 0, and none throws, where Date2Index would return
// -1.
int TimeManager::EndDate2Index(Date d, TypeIndexes kind) const {
  const auto [first, last] = RowsOn(d, true);
  if (first == last) throw FluvixException("Current date not found in the time steps table");
  return last - first == 1 ? IndexOf(m_rows[first], kind) : 0;
}

Date TimeManager::Index2Date(int index, TypeIndexes kind) const {
  const TimeStepRow* r = FindByIndex(index, kind);
  return r ? r->IniDate : Date::MinValue();
}

Date TimeManager::Index2EndDate(int index, TypeIndexes kind) const {
  const TimeStepRow* r = FindByIndex(index, kind);
  return r ? r->EndDate : Date::MinValue();
}

// Looks for the earliest start strictly after d, which need not be a step start itself: in a
// monthly 1980 table both 1 and 15 January give 1 February.
Date TimeManager::GetNextIniDate(Date d) const {
  if (m_iniSorted) {
    const auto it = std::partition_point(m_rows.begin(), m_rows.end(), [d](const TimeStepRow& r) { return !(d < r.IniDate); });
    return it == m_rows.end() ? dataEndDate : it->IniDate;
  }
  const TimeStepRow* best = nullptr;
  for (const TimeStepRow& r : m_rows) {
    if (d < r.IniDate && (!best || r.IniDate < best->IniDate)) best = &r;
  }
  return best ? best->IniDate : dataEndDate;
}

// Needs the exact start date: in a monthly table beginning on 1 January, 15 January gives -1.
int TimeManager::GetMonthIndex(Date d) const {
  const TimeStepRow* r = FindByIniDate(d);
  return r ? r->MonthIndex : -1;
}

int TimeManager::GetYearIndex(Date d) const {
  const TimeStepRow* r = FindByIniDate(d);
  return r ? r->YearIndex : -1;
}

int TimeManager::GetMonthIndex(int index, TypeIndexes kind) const {
  const TimeStepRow* r = FindByIndex(index, kind);
  return r ? r->MonthIndex : -1;
}

int TimeManager::GetYearIndex(int index, TypeIndexes kind) const {
  const TimeStepRow* r = FindByIndex(index, kind);
  return r ? r->YearIndex : -1;
}

}  // namespace Kwe::Fluvix::FluvixModel
