#pragma once
// Series values from CSV: a header row, a date column first (ISO dates), then one numeric
// column per series or per hydrologic state.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {

struct CsvSeriesFile {
  std::vector<std::string> valueColumns;  // header names after the date column, in file order
  std::vector<Date> dates;
  // Values of the columns that were asked for, by position in valueColumns; others stay empty.
  std::vector<std::vector<double>> values;
  std::string error;  // "" when the file was read; else "line N: problem" or the I/O problem
};

// Reads the file; `wanted` names the value columns to keep (null keeps all). Rows must be in
// strictly ascending date order and every kept cell must hold a number.
CsvSeriesFile ReadCsvSeriesFile(const std::string& path, const std::set<std::string>* wanted);
CsvSeriesFile ParseCsvSeries(const std::string& text, const std::set<std::string>* wanted);

// The whole file in one read; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text);

}  // namespace Kwe::Fluvix::FluvixModel
