#pragma once
// One input series of a node or link: dated rows, one value per hydrologic state, either all
// 32-bit integers or all 32-bit floats. Looked up only before the run, by the array loader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {

// The value table of a series: column 0 "Date", then value columns "HS0", "HS1", ... of one type.
class SeriesTable {
 public:
  // An empty table of integer or float values with this many value columns.
  explicit SeriesTable(bool isFloat = false, int valueColumns = 1);
  SeriesTable(const SeriesTable& o) { *this = o; }
  SeriesTable& operator=(const SeriesTable& o);
  SeriesTable(SeriesTable&&) noexcept = default;
  SeriesTable& operator=(SeriesTable&&) noexcept = default;

  // Its value type, and its number of rows.
  bool IsFloat() const { return isFloat_; }
  int RowCount() const { return rows_ ? static_cast<int>(rows_->dates.size()) : 0; }
  // Columns including "Date".
  int ColumnCount() const { return 1 + ValueColumnCount(); }
  int ValueColumnCount() const { return columns_; }
  std::string ColumnName(int column) const;  // "Date", "HS0", ...

  // Appends a row dated d with 0 in every value column; returns its position.
  int AddRow(Date d);
  void AddValueColumn();
  void Clear();  // no rows; the columns stay

  // The date of a row (unchecked).
  Date GetDate(int row) const { return rows_->dates[static_cast<std::size_t>(row)]; }
  void SetDate(int row, Date d) { rows_->dates[static_cast<std::size_t>(row)] = d; }
  // Cell values converted to the requested type; the caller keeps row and state in range.
  std::int32_t GetInt(int row, int state) const;
  float GetFloat(int row, int state) const;
  void SetInt(int row, int state, std::int32_t v);
  void SetFloat(int row, int state, float v);

  // Same type, dates and values (floats compared as floats).
  bool operator==(const SeriesTable& o) const;

 private:
  // Cell of a row and value column in the cells, which hold the rows one after another; float
  // values are kept by their bits, so one table costs one array whatever its type.
  std::size_t Cell(int row, int state) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(state);
  }
  // The rows, made with the first one: most series of a model stay empty.
  struct Rows {
    std::vector<Date> dates;
    std::vector<std::int32_t> cells;
  };

  bool isFloat_;
  std::int32_t columns_ = 0;  // value columns
  std::unique_ptr<Rows> rows_;
};

class TimeSeries {
 public:
  TimeSeries();                      // integer series
  explicit TimeSeries(bool IsFloat);  // float or integer

  bool IsFloatType = false;
  bool VariesByYear = false;  // rows span more than a year; later dates take the last row
  bool Interpolate = false;   // kept with the series; lookups never interpolate
  bool MultiColumn = false;
  std::string units;

  // Empties the series (one value column of this type), its flags cleared.
  void SetupTable(bool IsFloat);
  // Replaces the values with a copy of table; the table itself (GetTable lets a host edit it).
  void SetTable(const SeriesTable& table);
  const SeriesTable& GetDataTable() const { return table_; }
  SeriesTable& GetTable() { return table_; }
  // An independent copy: values, flags and units.
  TimeSeries Clone() const;

  // Whole-table loading; the first row must be the model's data start date.
  void setDataL(const SeriesTable& dt, Date dataStartDate);
  void setDataF(const SeriesTable& dt, Date dataStartDate);

  // Cell writes grow the table as needed.
  void setDataL(int row, int state, std::int32_t value);
  void setDataF(int row, int state, float value);
  void setDataL(int row, std::int32_t value);  // every value column
  void setDataF(int row, float value);
  void setDate(int row, Date d);
  void AddEmptyRow();
  void AddEmptyColumn();

  // 0 outside the table.
  std::int32_t getDataL(int row, int state) const;
  float getDataF(int row, int state) const;
  std::int32_t getDataL(int row) const { return getDataL(row, 0); }
  float getDataF(int row) const { return getDataF(row, 0); }
  // The date of a row, the number of rows and of columns (with "Date"), and whether any value is
  //   negative.
  Date getDate(int row) const;
  int getSize() const { return table_.RowCount(); }
  int getNumCol() const { return table_.ColumnCount(); }
  bool HasNegativeValues() const;

  // The row in force at t: the last row dated on or before t (after mapping into the first year
  // for a repeating series). Lookups in ascending date order cost one step each.
  int GetTsIndex(Date t);

 private:
  // setDataL/setDataF: checks the first date, reports and sets MultiColumn and VariesByYear, installs.
  void LoadTable(const SeriesTable& dt, Date dataStartDate);
  // Grows the table until the cell exists; throws on a negative position.
  void EnsureCell(int row, int state);

  SeriesTable table_;
  int prevIndex_ = 0;
  Date prevDate_ = Date::MaxValue();
};

}  // namespace Kwe::Fluvix::FluvixModel
