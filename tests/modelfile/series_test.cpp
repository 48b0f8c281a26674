// Series in the model file: inline rows and CSV columns give the same series, value kinds are
// kept, and VariesByYear / MultiColumn follow from the rows unless the file says otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libfluvix/modelfile/csv_series.h"
#include "libfluvix/modelfile/model_file.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Loads small models whose single reservoir N carries the series under test and reads the result
// from its record. OneNode wraps the fields of a test in a complete model with data from 2000 to
// 2003, and Record fetches the node again. CSV files are tested through such models, while the
// exact error messages are tested on ParseCsvSeries directly.
std::string Joined(const std::vector<ModelFileError>& v) {
  std::string s;
  for (const auto& e : v) s += e.ToString() + "\n";
  return s;
}

// The fragment goes inside the node object after max_volume, so it has to begin with a comma.
std::string OneNode(const std::string& fields) {
  return R"({"formatVersion": 1,
    "time": {"dataStartDate": "2000-01-01", "dataEndDate": "2003-01-01", "startingDate": "2000-01-01", "endingDate": "2003-01-01"},
    "nodes": [{"name": "N", "type": "Reservoir", "max_volume": 1000)" +
         fields + "}]}";
}

// The reference points into the model that r holds, so r must outlive it, and the load must have
// succeeded.
const Mnode& Record(const ModelFileResult& r) { return *r.model->FindNode("N", true)->m; }

TEST(ModelFileSeries, InlineAndCsvFormsGiveTheSameSeries) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "series");
  // Packs the accepted variations into one file: a byte order mark, spaces around values, quoted
  // fields, mixed line ends, a blank last line and a column nobody picks. The mark is a separate
  // literal because the letters D and a are hex digits and would be read as part of the last
  // escape.
  dir.Write("series/targets.csv",
            "\xEF\xBB\xBF" "Date,Low,High,Unused\n2000-01-01, 10, 20, x\n\"2000-04-01\",30,\"40\",x\r\n2000-09-01,50,60,x\n\n");
  const std::string inlineFile = dir.Write("inline.json", OneNode(R"(,
      "adaTargetsM": [["2000-01-01", 10, 20], ["2000-04-01", 30, 40], ["2000-09-01", 50, 60]])"));
  // The CSV path is relative to the directory of the model file.
  const std::string csvFile = dir.Write("csv.json", OneNode(R"(,
      "adaTargetsM": {"csv": "series/targets.csv", "columns": ["Low", "High"]})"));
  ModelFileResult a = LoadModelFile(inlineFile);
  ModelFileResult b = LoadModelFile(csvFile);
  ASSERT_TRUE(a.ok()) << Joined(a.errors);
  ASSERT_TRUE(b.ok()) << Joined(b.errors);
  const TimeSeries& ta = Record(a).adaTargetsM;
  const TimeSeries& tb = Record(b).adaTargetsM;
  EXPECT_EQ(ta.GetDataTable(), tb.GetDataTable());
  // Fixed values as well, because two empty tables would also compare equal.
  EXPECT_EQ(tb.getSize(), 3);
  // Row 1, column 1 is the High value of 2000-04-01, which is quoted in the CSV file.
  EXPECT_EQ(tb.getDataL(1, 1), 40);
  EXPECT_EQ(tb.getDate(2), Date::FromYmd(2000, 9, 1));
  EXPECT_TRUE(tb.MultiColumn);
  // The last row is eight months after the data start, so the series stays within one year.
  EXPECT_FALSE(tb.VariesByYear);
}

TEST(ModelFileSeries, ACsvFileIsSharedBySeriesThatPickColumns) {
  TempDir dir;
  dir.Write("flows.csv", "Date,N,Other\n2000-01-01,5,7\n2001-06-01,6,8\n");
  dir.Write("rates.csv", "Date,Only\n2000-01-01,0.25\n");
  // Shows the three ways to pick columns: one name, a list of names, or none at all when the file
  // has a single value column.
  const std::string file = dir.Write("m.json", OneNode(R"(,
      "adaInflowsM": {"csv": "flows.csv", "columns": "N"},
      "adaForcastsM": {"csv": "flows.csv", "columns": ["Other"], "units": "AF"},
      "adaEvaporationsM": {"csv": "rates.csv"})"));
  ModelFileResult r = LoadModelFile(file);
  ASSERT_TRUE(r.ok()) << Joined(r.errors);
  const Mnode& m = Record(r);
  EXPECT_EQ(m.adaInflowsM.getDataL(1, 0), 6);
  EXPECT_EQ(m.adaForcastsM.getDataL(1, 0), 8);
  EXPECT_EQ(m.adaForcastsM.units, "AF");
  EXPECT_TRUE(m.adaInflowsM.VariesByYear);  // rows run past a year from the data start
  EXPECT_FALSE(m.adaInflowsM.MultiColumn);
  EXPECT_TRUE(m.adaEvaporationsM.IsFloatType);
  EXPECT_FLOAT_EQ(m.adaEvaporationsM.getDataF(0, 0), 0.25f);
  // The files the model reads, each once, as they were opened.
  std::vector<std::string> inputs = r.inputFiles;
  // Sorted because the order in which the files were opened is not part of the test. Two series
  // use flows.csv, but it must be listed once.
  std::sort(inputs.begin(), inputs.end());
  EXPECT_EQ(inputs, (std::vector<std::string>{(dir.path() / "flows.csv").lexically_normal().string(),
                                                    (dir.path() / "rates.csv").lexically_normal().string()}));
}

TEST(ModelFileSeries, FlagsFollowTheRowsUnlessTheFileSetsThem) {
  // The data starts on 2000-01-01, so a last row on 2000-12-01 stays within a year and one on
  // 2001-01-02 does not. The next two series contradict their own rows, so the flags in the file
  // have to win; MultiColumn is not given for adaForcastsM and still follows from its two columns.
  ModelFileResult r = LoadModelString(OneNode(R"(,
      "adaInflowsM": [["2000-01-01", 1], ["2000-12-01", 2]],
      "adaDemandsM": [["2000-01-01", 1], ["2001-01-02", 2]],
      "adaTargetsM": {"VariesByYear": true, "MultiColumn": true, "Interpolate": true, "rows": [["2000-01-01", 1]]},
      "adaForcastsM": {"VariesByYear": false, "rows": [["2000-01-01", 1, 2], ["2002-01-01", 3, 4]]},
      "adaGeneratingHrsM": [["2000-01-01", 300.0], ["2000-02-01", 12]])"));
  ASSERT_TRUE(r.ok()) << Joined(r.errors);
  const Mnode& m = Record(r);
  EXPECT_FALSE(m.adaInflowsM.VariesByYear);
  EXPECT_TRUE(m.adaDemandsM.VariesByYear);
  EXPECT_TRUE(m.adaTargetsM.VariesByYear);
  EXPECT_TRUE(m.adaTargetsM.MultiColumn);
  EXPECT_TRUE(m.adaTargetsM.Interpolate);
  EXPECT_FALSE(m.adaForcastsM.VariesByYear);
  EXPECT_TRUE(m.adaForcastsM.MultiColumn);
  EXPECT_FLOAT_EQ(m.adaGeneratingHrsM.getDataF(1, 0), 12.0f);
  // Whole numbers written as 100.0 by scripts are accepted for integer fields.
  ModelFileResult whole = LoadModelString(OneNode(R"(, "starting_volume": 100.0)"));
  ASSERT_TRUE(whole.ok()) << Joined(whole.errors);
  EXPECT_EQ(Record(whole).starting_volume, 100);
}

TEST(ModelFileSeries, SeriesAreNotCheckedAgainstABrokenTimeAxis) {
  // With the data start itself in error, a first-row error would only be noise.
  ModelFileResult r = LoadModelString(R"({"formatVersion": 1, "time": {"dataStartDate": "2000-13-01"},
      "nodes": [{"name": "N", "type": "NonStorage", "adaInflowsM": [["1999-01-01", 1]]}]})");
  // The row of 1999 does not match the default data start of 1980-01-01 either, so checking it
  // against that date would add a second error.
  ASSERT_EQ(r.errors.size(), 1u) << Joined(r.errors);
  EXPECT_EQ(r.errors[0].pointer, "/time/dataStartDate");
}

TEST(ModelFileSeries, CsvReaderRejectsWhatWouldSilentlyShiftData) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "the file is empty"},
      {"Date\n", "line 1: the header needs a date column and at least one value column"},
      {"Date,A,A\n", "line 1: column 'A' appears twice"},
      {"Date,A\n2000-01-01,1,2\n", "line 2: expected 2 fields, found 3"},
      {"Date,A\n01/02/2000,1\n", "line 2: '01/02/2000' is not a date (YYYY-MM-DD)"},
      {"Date,A\n2000-01-01,1\n2000-01-01,2\n", "line 3: date 2000-01-01 is not after the previous row's 2000-01-01"},
      {"Date,A\n2000-01-01,\n", "line 2: column 'A': '' is not a number"},
      {"Date,A\n2000-01-01,1e999\n", "line 2: column 'A': '1e999' is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCsvSeries(c.text, nullptr).error, c.error) << c.text;
  // Columns nobody asked for are not parsed, so their content does not matter.
  const std::set<std::string> wanted = {"B"};
  // A skipped column keeps its place: A stays in values[0] as an empty list, and B is in values[1]
  // as in the file.
  const CsvSeriesFile f = ParseCsvSeries("Date,A,B\n2000-01-01,junk,3\n", &wanted);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.values[1], std::vector<double>{3});
  EXPECT_TRUE(f.values[0].empty());
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
