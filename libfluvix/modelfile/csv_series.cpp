/*
 * Turns CSV text into dated rows of numbers held column by column, with a failure reported as text
 * in the result instead of thrown. The file is first loaded whole into a string and then walked
 * line by line through views into that string, so the string must outlive the parse. The first
 * non-blank line fixes the column names and which columns are kept, and every later row is checked
 * against it. Parsing stops at the first problem and leaves the rows gathered so far in place, so
 * callers must look at error before using the data.
 */
#include "libfluvix/modelfile/csv_series.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Carriage return is cut only at the back, which lets files with CRLF line ends parse like those
// with LF.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits one line on commas; a field in double quotes may hold commas and "" for a quote.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote must be tested before a closing one. For example, "a,""b""",c gives the
        // two fields a,"b" and c.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cur += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back(TrimSpaces(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no comma after it, so it is added here. A trailing comma therefore yields
  // one more, empty field.
  out.emplace_back(TrimSpaces(cur));
  return out;
}

// Spreadsheets may quote any cell.
std::string_view Cell(std::string_view s) {
  s = TrimSpaces(s);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

bool ParseNumber(std::string_view s, double& v) {
  s = Cell(s);
  // from_chars does not accept a leading plus sign, so it is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses leftovers: 1.5m parses as 1.5 but stops at the m. from_chars also accepts
  // inf and nan, which isfinite turns away. v may have been changed even when the result is false.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

std::string LineError(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

std::string EchoCell(std::string_view cell) {
  constexpr std::size_t kShown = 20;
  std::string out;
  for (std::size_t i = 0; i < cell.size() && i < kShown; ++i) {
    // The unsigned type makes bytes from 0x80 up compare as large values, so each byte of a
    // multi-byte character is shown as its own question mark.
    const unsigned char c = static_cast<unsigned char>(cell[i]);
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (cell.size() > kShown) out += "...";
  return out;
}

CsvSeriesFile ParseCsvSeries(const std::string& text, const std::set<std::string>* wanted) {
  CsvSeriesFile f;
  std::string_view rest(text);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // spreadsheet byte-order mark

  std::size_t lineNo = 0;
  bool haveHeader = false;
  std::vector<int> keep;  // value-column positions that are kept
  std::vector<std::string_view> cells;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Blank lines are counted before they are skipped, so reported numbers match what an editor
    // shows.
    ++lineNo;
    if (TrimSpaces(line).empty()) continue;

    if (!haveHeader) {
      const auto names = SplitFields(line);
      if (names.size() < 2) {
        f.error = LineError(lineNo, "the header needs a date column and at least one value column");
        return f;
      }
      f.valueColumns.assign(names.begin() + 1, names.end());
      std::set<std::string> seen;
      for (std::size_t i = 0; i < f.valueColumns.size(); ++i) {
        if (!seen.insert(f.valueColumns[i]).second) {
          f.error = LineError(lineNo, "column '" + EchoCell(f.valueColumns[i]) + "' appears twice");
          return f;
        }
        // Positions count from the first value column, so the matching cell in a data row is one
        // further on. A wanted name that the header lacks is not reported here.
        if (!wanted || wanted->count(f.valueColumns[i])) keep.push_back(static_cast<int>(i));
      }
      // Kept or not, each value column gets a slot, so a position in valueColumns also indexes
      // values.
      f.values.resize(f.valueColumns.size());
      // One allocation per kept column instead of repeated growth.
      const std::size_t rowsAhead = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
      // The extra one covers a last row without a newline; blank lines merely reserve a little too
      // much.
      f.dates.reserve(rowsAhead);
      f.lines.reserve(rowsAhead);
      for (int c : keep) f.values[static_cast<std::size_t>(c)].reserve(rowsAhead);
      haveHeader = true;
      continue;
    }

    // Data rows hold no quotes, so a plain split keeps the common case fast.
    cells.clear();
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
      cells.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // With the header date,A,B a row must have 3 cells, so 2020-01-01,5 is refused with 2. Columns
    // that are not kept count here too, though their text is never parsed.
    if (cells.size() != f.valueColumns.size() + 1) {
      f.error = LineError(lineNo, "expected " + std::to_string(f.valueColumns.size() + 1) + " fields, found " +
                                      std::to_string(cells.size()));
      return f;
    }
    const std::string_view dateText = Cell(cells[0]);
    const auto d = Date::ParseIso(dateText);
    if (!d) {
      f.error = LineError(lineNo, "'" + EchoCell(dateText) + "' is not a date (YYYY-MM-DD)");
      return f;
    }
    // Equal dates are refused as well as earlier ones, while gaps between dates pass.
    if (!f.dates.empty() && *d <= f.dates.back()) {
      f.error = LineError(lineNo, "date " + d->ToIsoString() + " is not after the previous row's " +
                                      f.dates.back().ToIsoString());
      return f;
    }
    // The date goes in before the values are parsed, so after a bad number dates can be one longer
    // than a kept column.
    f.dates.push_back(*d);
    f.lines.push_back(lineNo);
    for (int c : keep) {
      double v = 0;
      const std::string_view cell = cells[static_cast<std::size_t>(c) + 1];
      if (!ParseNumber(cell, v)) {
        f.error = LineError(lineNo, "column '" + EchoCell(f.valueColumns[static_cast<std::size_t>(c)]) + "': '" +
                                        EchoCell(Cell(cell)) + "' is not a number");
        return f;
      }
      f.values[static_cast<std::size_t>(c)].push_back(v);
    }
  }
  // Text with only blank lines also ends here, whereas a header without rows is accepted and gives
  // no dates.
  if (!haveHeader) f.error = "the file is empty";
  return f;
}

std::string ReadWholeFile(const std::string& path, std::string& text) {
  text.clear();
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec) return "cannot open the file: " + ec.message();
  if (std::filesystem::is_directory(st)) return "cannot open the file: it is a directory";
  // Devices and pipes may never end (/dev/zero, /dev/urandom); a file has a size to read.
  if (!std::filesystem::is_regular_file(st)) return "cannot open the file: it is not a regular file";
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "cannot open the file: " + ec.message();
  // Cleared so that a code left by an earlier call is not reported as the reason for this failure.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open the file: " + std::string(errno != 0 ? std::strerror(errno) : "unknown reason");
  // Read what the file held when it was opened; a file growing meanwhile cannot make this endless.
  text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank after it was measured gives fewer bytes, and the string is cut to those.
  // Such a short read sets eof and fail but not bad, so it still counts as success.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return "cannot read the file";
  return "";
}

CsvSeriesFile ReadCsvSeriesFile(const std::string& path, const std::set<std::string>* wanted) {
  std::string text;
  // An empty reason means success. The text can be local because the parsed result copies names
  // and numbers out of it.
  if (std::string why = ReadWholeFile(path, text); !why.empty()) {
    CsvSeriesFile f;
    f.error = std::move(why);
    return f;
  }
  return ParseCsvSeries(text, wanted);
}

}  // namespace Kwe::Fluvix::FluvixModel
