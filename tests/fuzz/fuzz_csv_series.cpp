// libFuzzer target: the CSV series reader. Whatever it accepts has ascending dates and one
// finite value per date in every kept column; keeping fewer columns never turns a good file bad
// or changes what is read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "libfluvix/modelfile/csv_series.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz_csv_series: %s\n", what);
  std::abort();
}

void CheckShape(const fm::CsvSeriesFile& f, const std::set<std::string>* wanted) {
  if (!f.error.empty()) return;
  if (f.values.size() != f.valueColumns.size()) Finding("one value list per column expected");
  for (std::size_t i = 1; i < f.dates.size(); ++i)
    if (!(f.dates[i - 1] < f.dates[i])) Finding("dates not ascending");
  for (std::size_t c = 0; c < f.valueColumns.size(); ++c) {
    const bool kept = !wanted || wanted->count(f.valueColumns[c]);
    if (f.values[c].size() != (kept ? f.dates.size() : 0)) Finding("column length differs from the dates");
    for (const double v : f.values[c])
      if (!std::isfinite(v)) Finding("value not finite");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const fm::CsvSeriesFile all = fm::ParseCsvSeries(text, nullptr);
  if (all.error.empty() == false && all.error.rfind("line ", 0) != 0 && all.error != "the file is empty")
    Finding("error neither names a line nor says the file is empty");
  CheckShape(all, nullptr);

  // Keep every other column, and one name the file does not have.
  std::set<std::string> some{"\x01not a column"};
  for (std::size_t c = 0; c < all.valueColumns.size(); c += 2) some.insert(all.valueColumns[c]);
  const fm::CsvSeriesFile part = fm::ParseCsvSeries(text, &some);
  CheckShape(part, &some);
  if (all.error.empty()) {
    if (!part.error.empty()) Finding("keeping fewer columns made a good file bad");
    if (part.dates != all.dates || part.valueColumns != all.valueColumns) Finding("dates or columns differ");
    for (std::size_t c = 0; c < all.valueColumns.size(); c += 2)
      if (part.values[c] != all.values[c]) Finding("kept column differs");
  }
  return 0;
}
