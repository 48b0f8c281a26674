#pragma once
// Series values from CSV: a header row, a date column first (ISO dates), then one numeric
// column per series or per hydrologic state.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {

struct CsvSeriesFile {
  std::vector<std::string> valueColumns;  // header names after the date column, in file order
  std::vector<Date> dates;
  std::vector<std::size_t> lines;  // the file line of each row, for messages
  // Values of the columns that were asked for, by position in valueColumns; others stay empty.
  std::vector<std::vector<double>> values;
  std::string error;  // "" when the file was read; else "line N: problem" or the I/O problem
};

// Reads the file; `wanted` names the value columns to keep (null keeps all). Rows must be in
// strictly ascending date order and every kept cell must hold a number.
CsvSeriesFile ReadCsvSeriesFile(const std::string& path, const std::set<std::string>* wanted);
CsvSeriesFile ParseCsvSeries(const std::string& text, const std::set<std::string>* wanted);

// The whole of a regular file in one read, sized from the file. Returns "" when it was read, else
// the reason ("cannot open the file: Permission denied", "... it is not a regular file").
std::string ReadWholeFile(const std::string& path, std::string& text);

// A cell's text as echoed in messages: cut to a short prefix, so that a file read by mistake does
// not end up on the terminal.
std::string EchoCell(std::string_view cell);

}  // namespace Kwe::Fluvix::FluvixModel
