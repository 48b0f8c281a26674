#pragma once
// The model's time axis: the kind of step, the run and data dates, and one table row per step
// mapping dates to step indexes and back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {

enum class FluvixRunTimeStep : std::int32_t {
  Monthly = 0,
  Weekly = 1,
  Daily = 2,
  // 3 is not a step kind; it is rejected with "No Time Step defined".
  TenDays = 4,
  FiveDays = 5,
};

// The member name of a step kind ("Monthly", ...); null for a value that is no step kind.
const char* TimeStepName(FluvixRunTimeStep t);

// Any value other than ModelIndex is treated as DataIndex.
enum class TypeIndexes : std::int32_t { ModelIndex = 1, DataIndex = 2 };

// One row of the time-step table. MidDate and Duration are empty in back-routing extension rows.
struct TimeStepRow {
  Date IniDate;  // first day of the step
  Date EndDate;  // first day of the next step (exclusive)
  std::int32_t ModelTSIndex = 0;
  std::int32_t DataTSIndex = 0;
  std::int32_t YearIndex = 1;   // output-year number, from 1
  std::int32_t MonthIndex = 0;  // position in the output year, from 0
  std::optional<Date> MidDate;  // IniDate + half the step, to the day
  std::optional<float> Duration;  // seconds
};

class TimeManager {
 public:
  TimeManager() = default;

  Date dataStartDate = Date::FromYmd(1980, 1, 1);
  Date dataEndDate = Date::FromYmd(1981, 1, 1);
  Date startingDate = Date::FromYmd(1980, 1, 1);
  Date endingDate = Date::FromYmd(1981, 1, 1);

  // Stores the step kind and rebuilds the table; the host calls it after setting the four dates.
  void UpdateTimeStepsInfo(FluvixRunTimeStep timeStep);
  // Rebuilds the table of steps from dataStartDate to dataEndDate (extended to endingDate) for the
  //   stored step kind; throws without one.
  void CreateTimeStepTable();
  // Start of the step after the one starting on d.
  Date IncrementIniDate(Date d) const;
  // Appends look-ahead rows for back-routing.
  void ExtendTSTable(FluvixRunTimeStep timeStep, int maxLags);

  int Date2Index(Date d, TypeIndexes kind) const;     // -1 when no row starts on d
  int EndDate2Index(Date d, TypeIndexes kind) const;  // fails when no row ends on d
  Date Index2Date(int index, TypeIndexes kind) const;     // 1/1/0001 when absent
  Date Index2EndDate(int index, TypeIndexes kind) const;  // 1/1/0001 when absent
  Date GetNextIniDate(Date d) const;                      // dataEndDate when none
  // The month (position in its output year) and year index of the step starting on d, or of the
  //   step with this index; -1 when there is none.
  int GetMonthIndex(Date d) const;
  int GetYearIndex(Date d) const;
  int GetMonthIndex(int index, TypeIndexes kind) const;
  int GetYearIndex(int index, TypeIndexes kind) const;

  // Steps from startingDate to endingDate, steps of the data, and look-ahead steps appended for
  //   back-routing; the step kind of the table.
  int noModelTimeSteps() const { return m_noModelTimeSteps; }
  int noDataTimeSteps() const { return m_noDataTimeSteps; }
  int noBackRAdditionalTSteps() const { return m_noBackRAdditionalTSteps; }
  FluvixRunTimeStep TimeStep() const { return m_TimeStep; }

  // The table; empty until UpdateTimeStepsInfo runs.
  const std::vector<TimeStepRow>& timeStepsList() const { return m_rows; }
  bool HasTable() const { return m_hasTable; }

 private:
  // The row with this index, or starting on d; null when none (or, by date, more than one).
  const TimeStepRow* FindByIndex(int index, TypeIndexes kind) const;
  const TimeStepRow* FindByIniDate(Date d) const;
  // Rows whose IniDate (or EndDate) is d, as [first, last) positions.
  std::pair<std::size_t, std::size_t> RowsOn(Date d, bool endDate) const;
  // Notes whether the rows are in date order, so lookups can bisect.
  void RefreshOrder();

  FluvixRunTimeStep m_TimeStep = FluvixRunTimeStep::Monthly;
  std::vector<TimeStepRow> m_rows;
  bool m_hasTable = false;
  // Whether IniDate / EndDate are non-decreasing, so date lookups can bisect.
  bool m_iniSorted = true;
  bool m_endSorted = true;
  std::int32_t m_noModelTimeSteps = 0;
  std::int32_t m_noDataTimeSteps = 0;
  std::int32_t m_noBackRAdditionalTSteps = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
