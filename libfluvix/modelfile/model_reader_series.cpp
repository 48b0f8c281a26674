// Reading the model file's time series: inline rows and CSV files, checked and installed.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// Turns each time series of the model file into a SeriesTable and hands it to the TimeSeries it
// belongs to. ReadSeries takes a bare array of rows or an object; inline rows go through
// BuildInline at once, while a CSV is only queued in csvRequests_. LoadCsvSeries works that queue
// off later, grouped by file, so it has to run after the last ReadSeries call. Both routes end in
// InstallSeries, which compares the first date with the model's dataStartDate, so the time section
// must be read before either. Problems are collected through Err against a JSON pointer, and
// reading goes on to find more.
void Reader::ReadSeries(const json& v, const std::string& p, TimeSeries& ts, bool isFloat, const F::Range& range) {
  if (v.is_array()) {
    SeriesTable table(isFloat, 1);
    // The last argument points at the date cell of the first row, for example "/x/0/0" when p is
    // "/x". The two nullopt values leave the series' own flags as they are.
    if (BuildInline(v, p, isFloat, range, table)) InstallSeries(ts, table, isFloat, std::nullopt, std::nullopt, p, Child(Child(p, 0), 0));
    return;
  }
  if (!v.is_object()) {
    Err(p, Msg::WrongType("an array of dated rows or a series object", Describe(v)));
    return;
  }
  const json* rows = nullptr;
  const json* csv = nullptr;
  SeriesRequest req;
  // The request keeps bare pointers to ts and range and is used again in LoadCsvSeries, so both
  // must stay at the same address until then. Resizing a container that holds ts in the meantime
  // would leave the pointer dangling.
  req.series = &ts;
  req.isFloat = isFloat;
  req.range = &range;
  req.pointer = p;
  Handlers h;
  h["rows"] = [&rows](Reader& r, const json& x, const std::string& q) {
    if (r.IsArray(x, q)) rows = &x;
  };
  h["csv"] = [&csv](Reader& r, const json& x, const std::string& q) {
    if (r.String(x, q)) csv = &x;
  };
  h["columns"] = [&req](Reader& r, const json& x, const std::string& q) {
    // A lone string is shorthand for a list of one column.
    if (x.is_string()) {
      req.columns.push_back(x.get<std::string>());
      return;
    }
    if (!r.IsArray(x, q)) return;
    if (x.empty()) r.Err(q, "name at least one column");
    for (std::size_t i = 0; i < x.size(); ++i)
      if (auto s = r.String(x[i], Child(q, i))) req.columns.push_back(*s);
  };
  h["units"] = [&ts](Reader& r, const json& x, const std::string& q) {
    if (auto s = r.String(x, q)) ts.units = *s;
  };
  h["Interpolate"] = [&ts](Reader& r, const json& x, const std::string& q) { ts.Interpolate = r.Bool(x, q).value_or(false); };
  h["VariesByYear"] = [&req](Reader& r, const json& x, const std::string& q) { req.variesByYear = r.Bool(x, q); };
  h["MultiColumn"] = [&req](Reader& r, const json& x, const std::string& q) { req.multiColumn = r.Bool(x, q); };
  Dispatch(v, p, h);
  if (rows && csv) {
    Err(p, "give either \"rows\" or \"csv\", not both");
    return;
  }
  // This is reported without returning, so that errors in the rows are still found in the same
  // pass.
  if (!csv && !req.columns.empty()) Err(Child(p, "columns"), "\"columns\" selects columns of a \"csv\" file");
  if (rows) {
    SeriesTable table(isFloat, 1);
    if (BuildInline(*rows, Child(p, "rows"), isFloat, range, table))
      InstallSeries(ts, table, isFloat, req.variesByYear, req.multiColumn, p, Child(Child(Child(p, "rows"), 0), 0));
  } else if (csv) {
    req.csvName = csv->get<std::string>();
    std::filesystem::path path(req.csvName);
    // A model names its own data; reading elsewhere (a secret, a device) takes the user's consent.
    if (!options_.allowOutsidePaths) {
      // Normalizing first exposes a climb hidden in the middle: "data/../../x.csv" becomes
      // "../x.csv" and is refused, while "data/../x.csv" becomes "x.csv" and is accepted.
      const std::filesystem::path inside = path.lexically_normal();
      if (path.has_root_path() || (!inside.empty() && *inside.begin() == "..")) {
        Err(Child(p, "csv"), Msg::Quoted(req.csvName) +
                                 " is outside the model's folder; CSV paths are relative to it and stay in it "
                                 "(allow other paths with --allow-outside-paths)");
        return;
      }
    }
    if (path.is_relative() && !baseDir_.empty()) path = std::filesystem::path(baseDir_) / path;
    // The normalized path is the key LoadCsvSeries groups by, so "a/../b.csv" and "b.csv" lead to
    // one read of the file.
    req.csvPath = path.lexically_normal().string();
    csvRequests_.push_back(std::move(req));
  } else {
    // Neither source is usable: both were left out, or the one given had the wrong type. The
    // series gets an empty one-column table, and with no rows InstallSeries skips its date check.
    InstallSeries(ts, SeriesTable(isFloat, 1), isFloat, req.variesByYear, req.multiColumn, p, p);
  }
}

// Fills table from the rows and returns true only if no error was added on the way. The first row
// fixes the number of value columns: [date, 5, 7] makes two, and later rows must match. An empty
// array succeeds and leaves the table as the caller made it.
bool Reader::BuildInline(const json& rows, const std::string& p, bool isFloat, const F::Range& range, SeriesTable& table) {
  const std::size_t before = errors_.size();
  std::size_t states = 0;
  Date prev;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string q = Child(p, i);
    const json& row = rows[i];
    if (!row.is_array() || row.size() < 2) {
      Err(q, Msg::WrongType("a row [date, value, ...]", Describe(row)));
      continue;
    }
    if (i == 0) {
      states = row.size() - 1;
      table = SeriesTable(isFloat, static_cast<int>(states));
    } else if (row.size() - 1 != states) {
      Err(q, "row has " + std::to_string(row.size() - 1) + " values; the first row has " + std::to_string(states));
      continue;
    }
    auto d = DateValue(row[0], Child(q, 0));
    if (!d) continue;
    // Equal dates are refused too, so the accepted dates strictly increase.
    if (i > 0 && *d <= prev) {
      Err(Child(q, 0), Msg::DatesOutOfOrder("date", d->ToIsoString(), "row's " + prev.ToIsoString()));
      continue;
    }
    // Only an accepted date moves prev on. After 1 Jan and 1 Mar, both 1 Feb and 15 Feb are
    // reported against 1 Mar.
    prev = *d;
    const int r = table.AddRow(*d);
    for (std::size_t s = 0; s < states; ++s) {
      // Cell 0 is the date, so state s sits in cell s + 1.
      const json& cell = row[s + 1];
      if (isFloat) {
        if (auto x = Float(cell, Child(q, s + 1), range)) table.SetFloat(r, static_cast<int>(s), *x);
      } else if (auto x = Int32(cell, Child(q, s + 1), range)) {
        table.SetInt(r, static_cast<int>(s), *x);
      }
    }
  }
  // Counting errors also catches those reported inside DateValue, Float and Int32, which a local
  // flag would miss.
  return errors_.size() == before;
}

void Reader::InstallSeries(TimeSeries& ts, const SeriesTable& table, bool isFloat, std::optional<bool> vby,
                           std::optional<bool> multi, const std::string& p, const std::string& firstRowPointer) {
  const Date start = model_->TimeStepManager->dataStartDate;
  // A table whose first date is off is not installed. The message is held back when ReadTime
  // failed, since the start date is then unreliable and each series would repeat the same
  // complaint.
  if (table.RowCount() > 0 && table.GetDate(0) != start) {
    if (dataStartKnown_) Err(firstRowPointer, Msg::FirstRowNotDataStart(table.GetDate(0).ToIsoString(), start.ToIsoString()));
    return;
  }
  // An exception from the series becomes an ordinary error at p, so one bad series does not end
  // the reading.
  try {
    if (isFloat) ts.setDataF(table, start);
    else ts.setDataL(table, start);
  } catch (const FluvixException& e) {
    Err(p, e.what());
    return;
  }
  // An absent option leaves the flag alone; only a value given in the file replaces it.
  if (vby) ts.VariesByYear = *vby;
  if (multi) ts.MultiColumn = *multi;
}

void Reader::LoadCsvSeries() {
  // Each file is read once, keeping only the columns some series asks for.
  std::map<std::string, std::vector<const SeriesRequest*>> byFile;
  // The map points into csvRequests_, so nothing may be added to that vector while this method
  // runs.
  for (const auto& r : csvRequests_) byFile[r.csvPath].push_back(&r);
  for (const auto& [path, requests] : byFile) {
    bool all = false;
    std::set<std::string> wanted;
    for (const SeriesRequest* r : requests) {
      // One request without column names makes the whole file necessary. If one series wants
      // "inflow" and another names none, the reader gets a null filter instead of {"inflow"}.
      if (r->columns.empty()) all = true;
      wanted.insert(r->columns.begin(), r->columns.end());
    }
    const CsvSeriesFile f = ReadCsvSeriesFile(path, all ? nullptr : &wanted);
    if (!f.error.empty()) {
      for (const SeriesRequest* r : requests) Err(Child(r->pointer, "csv"), r->csvName + ": " + f.error);
      continue;
    }
    for (const SeriesRequest* r : requests) {
      std::vector<std::size_t> cols;
      if (r->columns.empty()) {
        for (std::size_t c = 0; c < f.valueColumns.size(); ++c) cols.push_back(c);
      } else {
        bool ok = true;
        // Every missing name is reported before the request is dropped. The positions follow the
        // order of the request, not of the file: asking for "b", "a" from a file with a, b gives
        // 1, 0.
        for (const auto& name : r->columns) {
          auto it = std::find(f.valueColumns.begin(), f.valueColumns.end(), name);
          if (it == f.valueColumns.end()) {
            const std::string like = suggester_.Closest(name, f.valueColumns);
            Err(Child(r->pointer, "columns"), r->csvName + " has no column " + Msg::Quoted(EchoCell(name)) +
                                                  (like.empty() ? "" : " (did you mean " + Msg::Quoted(EchoCell(like)) + "?)"));
            ok = false;
          } else {
            cols.push_back(static_cast<std::size_t>(it - f.valueColumns.begin()));
          }
        }
        if (!ok) continue;
      }
      // A header without rows is a mistake (a truncated export), not a series of zeros.
      if (f.dates.empty()) {
        std::string names;
        for (std::size_t c : cols) names += (names.empty() ? "" : ", ") + Msg::Quoted(EchoCell(f.valueColumns[c]));
        Err(Child(r->pointer, "csv"), r->csvName + ": column " + names + " has no rows");
        continue;
      }
      SeriesTable table(r->isFloat, static_cast<int>(cols.size()));
      bool ok = true;
      const F::Range& range = *r->range;
      // The first bad cell ends this series: fail clears ok, the break leaves the column loop, and
      // the row loop stops on ok. A wholly wrong column thus yields one message instead of one per
      // line.
      for (std::size_t row = 0; row < f.dates.size() && ok; ++row) {
        const int tr = table.AddRow(f.dates[row]);
        for (std::size_t s = 0; s < cols.size(); ++s) {
          const double v = f.values[cols[s]][row];
          auto fail = [&](const std::string& what) {
            Err(Child(r->pointer, "csv"), r->csvName + ": line " + std::to_string(f.lines[row]) + ": column " +
                                              Msg::Quoted(EchoCell(f.valueColumns[cols[s]])) + ": " + what);
            ok = false;
          };
          if (r->isFloat) {
            // Tested before the range because an unbounded range would let through a value too
            // large for the cast to float below.
            if (std::fabs(v) >= kFloatLimit) {
              fail(Msg::OutOfRange(FormatNumber(v), std::isinf(range.lo) && std::isinf(range.hi)
                                                        ? "a 32-bit float"
                                                        : RangeText(range.lo, range.hi)));
              break;
            }
            if (v < range.lo || v > range.hi) {
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(range.lo, range.hi)));
              break;
            }
            table.SetFloat(tr, static_cast<int>(s), static_cast<float>(v));
          } else {
            if (std::floor(v) != v) {
              fail(IsQuantity(range) ? Msg::NotWholeQuantity(FormatNumber(v), model_->accuracy != 0, InHundredths(v))
                                     : Msg::WrongType("an integer", FormatNumber(v)));
              break;
            }
            // This must come before the cast, since converting a double outside the int32 range is
            // undefined. The message shows the overlap of both limits: 3e9 against "at least 0" is
            // reported with 0 to 2147483647.
            if (v < INT32_MIN || v > INT32_MAX) {
              const double lo = std::max(range.lo, static_cast<double>(INT32_MIN));
              const double hi = std::min(range.hi, static_cast<double>(INT32_MAX));
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(lo, hi) +
                                                        (lo == INT32_MIN && hi == INT32_MAX ? ", a 32-bit integer" : "")));
              break;
            }
            if (v < range.lo || v > range.hi) {
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(range.lo, range.hi)));
              break;
            }
            table.SetInt(tr, static_cast<int>(s), static_cast<std::int32_t>(v));
          }
        }
      }
      if (!ok) continue;
      // A CSV has no JSON row to point at, so a wrong first date is reported at the "csv" member.
      InstallSeries(*r->series, table, r->isFloat, r->variesByYear, r->multiColumn, r->pointer, Child(r->pointer, "csv"));
      csvSources_.push_back({r->pointer, r->csvName, f.lines, r->series});
    }
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
