// Scratch files read into an existing network: a directory with one file of each kind gives the
// values a hand reading of the files gives, and the rules of the series files hold case by case.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/import/scratch_support.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// With accuracy on, quantities are held in hundredths: each scaled kind multiplies by 100.
TEST(ScratchImport, ADirectoryImportsToItsHandReading) {
  ScratchBasin b(1);
  TempDir d;
  // A count and a star repeat a value, so this line gives four monthly positions, 10, 10, 10 and
  // 5. Times 100 they are 1000, 1000, 1000 and 500, and the position after the last value gets a 0
  // that ends the series.
  d.Write("Creek.inf", "3*10 5\n");
  d.Write("Town.dem", "2*7.5\n-3 4\n");
  d.Write("Lake.evp", "0.5 -0.25\n");
  d.Write("Lake.gen", "100\n");
  // A repeat count of zero still takes one position and leaves 0 there, so the 300 lands in the
  // third month: 40000, 0, 30000, then the closing 0.
  d.Write("Lake.trg", "400 0*9 300\n");
  d.Write("Lake.pri", "40\n");
  d.Write("Town.pri", "20\n");
  d.Write("Lake.vol", "0 500 1000\n");
  d.Write("Lake.srf", "0 12.5 20\n");
  d.Write("Lake.elv", "100 110.5 120\n");
  d.Write("Lake.mvl", "1000\n");
  d.Write("Lake.ivl", "500.25\n");
  d.Write("Town.pcp", "25\n");
  d.Write("Town.prt", "3 -2.4\n");
  d.Write("Town.ifl", "anything\n");
  d.Write("Town.dst", "anything\n");
  // The lag factors and the place they go to are two files, and both feed one record: plg with plc
  // makes the first pump record, ilg with ilc the first inflow record.
  d.Write("Town.plg", "0.5 0.25\n");
  d.Write("Town.plc", "Creek\n");
  d.Write("Town.ilg", "1\n");
  d.Write("Town.ilc", "End\n");
  d.Write("Town-End.min", "5\n");
  d.Write("Lake-Town.max", "150\n");
  d.Write("Lake-Town.cst", "-10\n");
  d.Write("pform.dat", "from:\tTown\nto:\tLake\nfactor:\t0.5\nlags:\t0.2\t0.8\n");
  // Not read by the directory import: the forecast kind, and a file of an object that is not there.
  d.Write("Lake.for", "9\n");
  d.Write("Nobody.inf", "1\n");

  ScratchImportLog log;
  // The last part of the path names nothing in the directory, so only the directory part decides
  // which files are read.
  ASSERT_TRUE(ImportADA(&b.model, d.File("any-name"), &log));
  EXPECT_FALSE(log.HasErrors()) << ProblemsText(log);

  const TimeSeries& inflow = b.creek->m->adaInflowsM;
  EXPECT_THAT(IntRows(inflow), ElementsAre(1000, 1000, 1000, 500, 0));
  EXPECT_TRUE(inflow.VariesByYear);
  EXPECT_EQ(inflow.getDate(0), Date::FromYmd(1980, 1, 1));
  // Row 4 is the closing 0. Rows are dated by the monthly step from the data start, so four months
  // after January 1980 is May.
  EXPECT_EQ(inflow.getDate(4), Date::FromYmd(1980, 5, 1));
  // A plain negative flow is one hundredth.
  EXPECT_THAT(IntRows(b.town->m->adaDemandsM), ElementsAre(750, 750, 1, 400, 0));
  EXPECT_THAT(IntRows(b.lake->m->adaTargetsM), ElementsAre(40000, 0, 30000, 0));
  const TimeSeries& evp = b.lake->m->adaEvaporationsM;
  // Real series are not cut where the file ends, as the integer inflow, demand and target series
  // are here. They run over all the positions, with 0 after the last value.
  ASSERT_EQ(evp.getSize(), kScratchSeriesPositions);
  EXPECT_THAT(FloatRows(evp, 3), ElementsAre(0.5f, -0.25f, 0.0f));
  EXPECT_EQ(evp.getDataF(kScratchSeriesPositions - 1), 0.0f);
  EXPECT_EQ(evp.getDate(kScratchSeriesPositions - 1), Date::FromYmd(1980, 1, 1).AddMonths(kScratchSeriesPositions - 1));
  EXPECT_EQ(b.lake->m->adaGeneratingHrsM.getDataF(0), 100.0f);
  // Lake.for was written above, so an empty series here shows that the directory import passes the
  // forecast kind by.
  EXPECT_EQ(b.lake->m->adaForcastsM.getSize(), 0);
  EXPECT_THAT(b.lake->m->priority, ElementsAre(40));
  // One priority file fills two tables, priority and demr, and priorities are not multiplied by
  // 100.
  EXPECT_THAT(b.lake->m->demr, ElementsAre(40));
  EXPECT_THAT(b.town->m->demr, ElementsAre(20));
  // The three curves share their row order but not their scale: volumes and areas are held in
  // hundredths (12.5 becomes 1250), while elevations keep the numbers of the file.
  EXPECT_THAT(b.lake->m->cpoints, ElementsAre(0, 50000, 100000));
  EXPECT_THAT(b.lake->m->apoints, ElementsAre(0.0f, 1250.0f, 2000.0f));
  EXPECT_THAT(b.lake->m->epoints, ElementsAre(100.0f, 110.5f, 120.0f));
  EXPECT_EQ(b.lake->m->max_volume, 100000);
  EXPECT_EQ(b.lake->m->starting_volume, 50025);
  EXPECT_EQ(b.town->m->pcap, 2500);
  ASSERT_TRUE(b.town->m->PartialFlows);
  // Partial flows keep their sign: -2.4 becomes -240, where a plain negative in an inflow or
  // demand file would be stored as 1.
  EXPECT_THAT(*b.town->m->PartialFlows, ElementsAre(300, -240));

  // The node's own lag files make its first record; the lag file appends to the chain.
  const LagInfo* pump = b.town->m->pumpLagi;
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->location, b.creek);
  // The node's own files carry no factor, so the record gets 1. In the lag file the factor line
  // sets it, 0.5 for the next record.
  EXPECT_EQ(pump->percent, 1.0f);
  // The count is the full length of a record, not the number of values in the file; the factors
  // after the two given are 0.
  EXPECT_EQ(pump->numLags, 1200);
  ASSERT_EQ(pump->lagInfoData.size(), 1200u);
  EXPECT_EQ(pump->lagInfoData[0], 0.5f);
  EXPECT_EQ(pump->lagInfoData[1], 0.25f);
  EXPECT_EQ(pump->lagInfoData[2], 0.0f);
  const LagInfo* fromFile = pump->next;
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(fromFile->location, b.lake);
  EXPECT_EQ(fromFile->percent, 0.5f);
  EXPECT_EQ(fromFile->numLags, 1200);
  ASSERT_EQ(fromFile->lagInfoData.size(), 1200u);
  EXPECT_EQ(fromFile->lagInfoData[0], 0.2f);
  EXPECT_EQ(fromFile->lagInfoData[1], 0.8f);
  // The chain ends here, so the two sources gave exactly two records and neither was added twice.
  EXPECT_EQ(fromFile->next, nullptr);
  ASSERT_NE(b.town->m->infLagi, nullptr);
  EXPECT_EQ(b.town->m->infLagi->location, b.end);
  EXPECT_EQ(b.town->m->infLagi->lagInfoData[0], 1.0f);

  // Link bounds are scaled like flows, 5 to 500 and 150 to 15000, but a cost is a plain number and
  // stays -10.
  EXPECT_EQ(b.townEnd->m->min, 500);
  EXPECT_EQ(b.lakeTown->m->maxConstant, 15000);
  // The network builder reads capacities from the capacity series: a constant one is one row.
  ASSERT_EQ(b.lakeTown->m->maxVariable.getSize(), 1);
  EXPECT_EQ(b.lakeTown->m->maxVariable.getDataL(0), 15000);
  EXPECT_EQ(b.lakeTown->m->maxVariable.getDate(0), b.model.TimeStepManager->dataStartDate);
  EXPECT_EQ(b.lakeTown->m->cost, -10);
  // No capacity file names this link, so its series stays empty and gets no default row.
  EXPECT_EQ(b.creekLake->m->maxVariable.getSize(), 0);

  // Every file read is in the log and announced.
  std::vector<std::string> read;
  // Only the file names are compared, since the directory differs from run to run. The order of
  // reading is left open, but a file read twice or left out fails the match.
  for (const auto& f : log.filesRead) read.push_back(std::filesystem::path(f.file).filename().string());
  EXPECT_THAT(read, ::testing::UnorderedElementsAre(
                        "Creek.inf", "Town.dem", "Lake.evp", "Lake.gen", "Lake.trg", "Lake.pri", "Town.pri", "Lake.vol",
                        "Lake.srf", "Lake.elv", "Lake.mvl", "Lake.ivl", "Town.pcp", "Town.prt", "Town.ifl", "Town.dst",
                        "Town.plg", "Town.plc", "Town.ilg", "Town.ilc", "Town-End.min", "Lake-Town.max",
                        "Lake-Town.cst", "pform.dat"));
  EXPECT_THAT(b.messages, ::testing::Contains("Reading :" + d.File("Creek.inf")));
}

// One row of the table below: a file text, the model settings it is read under, and the integer
// rows it must give.
struct SeriesCase {
  // This becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits.
  const char* what;
  int kind;
  FluvixRunTimeStep step;
  // Passed to ScratchBasin: 0 holds whole units, 1 holds hundredths.
  int accuracy;
  const char* text;
  // The expected rows include the 0 after the last value. For a forecast, which fills all
  // positions, they are only the leading rows.
  std::vector<std::int32_t> rows;
};

// The fixture holds no state; each case builds its own basin and directory in the test body, so
// cases cannot affect one another.
class IntegerSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(IntegerSeries, StoresThePositionsTheFileGives) {
  const SeriesCase& c = GetParam();
  ScratchBasin b(c.accuracy);
  b.model.timeStep = c.step;
  TempDir d;
  // The kind must be inside the table, because ScratchExtension returns null for others and a null
  // pointer cannot be appended to a string.
  d.Write(std::string("Creek.") + ScratchExtension(c.kind), c.text);
  ScratchImportLog log;
  // The extension given here is not the one on disk: the reader puts the kind's own extension in
  // its place, so Creek.x leads to Creek.inf for an inflow.
  ASSERT_TRUE(ReadScratchFile(&b.model, d.File("Creek.x"), b.creek, c.kind, &log));
  EXPECT_FALSE(log.HasErrors()) << ProblemsText(log);
  // Any kind not named here falls through to the inflow series, so a case of a new kind needs its
  // own branch or it checks the wrong series.
  const TimeSeries& ts = c.kind == kScratchDemand   ? b.creek->m->adaDemandsM
                         : c.kind == kScratchTarget ? b.creek->m->adaTargetsM
                         : c.kind == kScratchForecast ? b.creek->m->adaForcastsM
                                                      : b.creek->m->adaInflowsM;
  std::vector<std::int32_t> rows = IntRows(ts);
  // The length is checked before the cut, since resize would otherwise hide a series that is too
  // short or too long.
  if (c.kind == kScratchForecast) {
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kScratchSeriesPositions));
    rows.resize(c.rows.size());
  }
  EXPECT_EQ(rows, c.rows);
}

// Positions go in groups of twelve, of which a daily file fills the first seven. Values 1 to 7
// take positions 0 to 6, 7 to 11 are skipped, 8 to 14 take 12 to 18, 19 to 23 are skipped, and the
// closing 0 is at 24.
const std::vector<std::int32_t> kDailyFourteen = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 8, 9, 10, 11, 12, 13, 14,
                                                  0, 0, 0, 0, 0, 0};

// Scaling comes before rounding: with hundredths, 1.234 becomes 123.4 and is stored as 123. The
// plain negative rule gives 1 with either accuracy, but a negative inside a repeat keeps its
// value, and so does one in a forecast, where -1.6 is rounded to -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerSeries,
    ::testing::Values(
        SeriesCase{"RepeatThenValue", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "3*10 5", {10, 10, 10, 5, 0}},
        SeriesCase{"ZeroRepeatTakesOnePosition", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "0*7 4", {0, 4, 0}},
        SeriesCase{"NegativeRepeatTakesOnePosition", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "-2*7 4",
                   {0, 4, 0}},
        SeriesCase{"PlainNegativeIsOneUnit", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "-5", {1, 0}},
        SeriesCase{"PlainNegativeIsOneHundredth", kScratchInflow, FluvixRunTimeStep::Monthly, 1, "-5", {1, 0}},
        SeriesCase{"NegativeInARepeatStays", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "2*-5", {-5, -5, 0}},
        SeriesCase{"HalvesRoundUp", kScratchDemand, FluvixRunTimeStep::Monthly, 0, "2.5 2.49 +3", {3, 2, 3, 0}},
        SeriesCase{"HundredthsRound", kScratchTarget, FluvixRunTimeStep::Monthly, 1, "1.234 2*0.5", {123, 50, 50, 0}},
        SeriesCase{"EmptyFileIsOneZero", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "", {0}},
        SeriesCase{"LinesAndTabsSeparateAlike", kScratchInflow, FluvixRunTimeStep::Monthly, 0, "1\t2\r\n3\n\n4",
                   {1, 2, 3, 4, 0}},
        SeriesCase{"DailySkipsEveryTwelfthsLastFive", kScratchDemand, FluvixRunTimeStep::Daily, 0,
                   "1 2 3 4 5 6 7 8 9 10 11 12 13 14", kDailyFourteen},
        SeriesCase{"ForecastIsRoundedNotScaled", kScratchForecast, FluvixRunTimeStep::Monthly, 1, "2.6 -1.6 7",
                   {3, -2, 7, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

// Positions a file does not write keep the value the series had at their step, whatever form
// the series had, in every state; where the series had nothing they are 0 as before.
TEST(ScratchImport, PositionsTheFileDoesNotWriteKeepWhatTheSeriesHad) {
  struct Case {
    const char* what;
    FluvixRunTimeStep step;
    std::vector<std::pair<Date, std::int32_t>> had;  // rows of the series before the import
    // When false, the rows describe one year that holds for every year, so a kept position takes
    // the value of the same time of year.
    bool variesByYear;
    const char* text;
    std::vector<std::int32_t> rows;  // the first rows after it
  };
  // Each month holds its own number, so an expected row shows at once which month it was kept
  // from.
  std::vector<std::pair<Date, std::int32_t>> year;
  for (int m = 1; m <= 12; ++m) year.emplace_back(Date::FromYmd(1980, m, 1), m);
  // In the repeating year, 3*50 fills January to March, the closing 0 takes April, and May 1980
  // keeps 5. January 1981, at position 12, then starts again from 1. In the daily case the one old
  // row of 9 holds for every day, so skipped days read 9 and the closing 0 stands at position 24.
  const std::vector<Case> cases = {
      {"rows over years", FluvixRunTimeStep::Monthly, {{Date::FromYmd(1980, 1, 1), 99}, {Date::FromYmd(1980, 6, 1), 98}}, true,
       "1 2", {1, 2, 0, 99, 99, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98}},
      {"a year that repeats", FluvixRunTimeStep::Monthly, year, false, "3*50",
       {50, 50, 50, 0, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"days skipped in a daily model", FluvixRunTimeStep::Daily, {{Date::FromYmd(1980, 1, 1), 9}}, false,
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14", {1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 9, 9, 8, 9, 10, 11, 12, 13, 14, 9, 9, 9, 9, 9, 0, 9}},
  };
  for (const Case& c : cases) {
    ScratchBasin b;
    b.model.timeStep = c.step;
    // The data now covers 1980 and 1981, with the end date itself left out. That is 24 months, or
    // 731 days because 1980 is a leap year, and it lets the repeating case reach a second year.
    b.model.TimeStepManager->dataEndDate = Date::FromYmd(1982, 1, 1);
    b.model.TimeStepManager->endingDate = Date::FromYmd(1982, 1, 1);
    b.model.TimeStepManager->UpdateTimeStepsInfo(c.step);
    TimeSeries& ts = b.creek->m->adaInflowsM;
    for (std::size_t r = 0; r < c.had.size(); ++r) {
      const int row = static_cast<int>(r);
      ts.setDataL(row, 0, c.had[r].second);
      // The offset of 1000 tells the states apart: a kept 99 reads 1099 in this state, while a
      // written 1 reads 1 in both.
      ts.setDataL(row, 1, c.had[r].second + 1000);  // a second state
      ts.setDate(row, c.had[r].first);
    }
    ts.VariesByYear = c.variesByYear;
    TempDir d;
    d.Write("Creek.inf", c.text);
    ScratchImportLog log;
    ASSERT_TRUE(ReadScratchFile(&b.model, d.File("Creek"), b.creek, kScratchInflow, &log));
    EXPECT_FALSE(log.HasErrors()) << ProblemsText(log);
    // True even for the series that repeated one year: after the import its rows are written out
    // for each year, so they no longer stand for every year.
    EXPECT_TRUE(ts.VariesByYear) << c.what;
    std::vector<std::int32_t> rows = IntRows(ts);
    // Rows run to the last step of the data: two years of months, or of days.
    EXPECT_EQ(rows.size(), c.step == FluvixRunTimeStep::Daily ? 731u : 24u) << c.what;
    EXPECT_EQ(ts.getDate(static_cast<int>(rows.size()) - 1) < Date::FromYmd(1982, 1, 1), true) << c.what;
    // The daily case lists only its first 26 rows; the full length was checked above, before this
    // cut.
    rows.resize(c.rows.size());
    EXPECT_EQ(rows, c.rows) << c.what;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      const std::int32_t second = ts.getDataL(static_cast<int>(r), 1);
      // Written positions fill every state; kept ones keep each state's own value.
      EXPECT_TRUE(second == c.rows[r] || second == c.rows[r] + 1000) << c.what << " row " << r;
    }
  }
}

// The five values fall in positions 0 to 4, ahead of the first skipped daily position, so both
// steps must give the same leading rows and differ only in length and dates.
TEST(ScratchImport, ARealSeriesWritesEveryPositionAndSkipsDailyOnes) {
  for (const auto step : {FluvixRunTimeStep::Monthly, FluvixRunTimeStep::Daily}) {
    ScratchBasin b;
    b.model.timeStep = step;
    TempDir d;
    d.Write("Lake.evp", "1 2 3 4 5\n");
    ASSERT_TRUE(ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchEvaporation));
    // The last group of twelve starts at 35988, which is 12 times 2999. Its seven written
    // positions end at 35994, which makes 35995 rows in a daily model.
    const TimeSeries& evp = b.lake->m->adaEvaporationsM;
    // The last daily position written is 35994: 35995 to 35999 are among the skipped ones.
    ASSERT_EQ(evp.getSize(), step == FluvixRunTimeStep::Daily ? 35995 : kScratchSeriesPositions);
    EXPECT_THAT(FloatRows(evp, 6), ElementsAre(1, 2, 3, 4, 5, 0));
    // Counting over the whole series shows that the last value is not carried on and that skipped
    // positions hold nothing but 0.
    int nonZero = 0;
    for (int p = 0; p < evp.getSize(); ++p) nonZero += evp.getDataF(p) != 0.0f;
    EXPECT_EQ(nonZero, 5);
    // Rows are dated by the model's steps from the data start.
    const Date second = step == FluvixRunTimeStep::Daily ? Date::FromYmd(1980, 1, 2) : Date::FromYmd(1980, 2, 1);
    EXPECT_EQ(evp.getDate(1), second);
  }
}

TEST(ScratchImport, FileNamesComeFromTheObjectsName) {
  ScratchBasin b;
  // The part from the last dot on is dropped for a node's files, so this node reads Lake.inf.
  b.lake->name = "Lake.2";
  b.creek->name = "North/Fork";
  TempDir d;
  d.Write("Lake.inf", "7\n");
  d.Write("North_Fork.inf", "8\n");
  std::filesystem::create_directories(d.path() / "North");
  // A decoy: if the slash in the node's name were taken as a path, the inflow would read 9 and not
  // 8.
  d.Write("North/Fork.inf", "9\n");
  ScratchImportLog log;
  ImportADA(&b.model, d.File(""), &log);
  EXPECT_THAT(IntRows(b.lake->m->adaInflowsM), ElementsAre(7, 0));
  // A name holding a path separator reads the file of its safe form, never one in another folder.
  EXPECT_THAT(IntRows(b.creek->m->adaInflowsM), ElementsAre(8, 0));
  // Only the name with a separator is reported; dropping the ".2" of the lake does not count as
  // renaming.
  ASSERT_EQ(log.renamed.size(), 1u);
  EXPECT_EQ(log.renamed[0].object, "North/Fork");
  EXPECT_EQ(log.renamed[0].fileStem, "North_Fork");
  // Both kinds of separator turn into underscores and dots stay, so a name that begins with two
  // dots gives a single file name and not a path to the parent folder.
  EXPECT_EQ(ScratchFileStem("../up"), ".._up");
  EXPECT_EQ(ScratchFileStem("a\\b"), "a_b");
  // A node's own extension is what follows the last dot of the name's last part.
  EXPECT_EQ(ScratchNodeFileStem("Lake.2"), "Lake");
  EXPECT_EQ(ScratchNodeFileStem("North/Fork"), "North_Fork");
  // The extension has to be cut before the separators are replaced. The last part here is "c",
  // which has no dot, so nothing is cut; in the other order "a.b_c" would lose ".b_c" and become
  // "a".
  EXPECT_EQ(ScratchNodeFileStem("a.b/c"), "a.b_c");
  EXPECT_EQ(ScratchNodeFileStem("x\\Lake.2"), "x_Lake");
}

// What the import says it reads is what it reads: a node whose name has a dot before a separator
// reads the file the message names.
TEST(ScratchImport, ARenamedNodeReadsTheFilesItsMessageNames) {
  ScratchBasin b;
  b.creek->name = "a.b/c";
  TempDir d;
  d.Write("a.b_c.inf", "5\n");
  // The file that would be read if the extension were cut after the renaming; a 6 in the inflow
  // would show it.
  d.Write("a.inf", "6\n");
  ScratchImportLog log;
  ImportADA(&b.model, d.File(""), &log);
  EXPECT_THAT(IntRows(b.creek->m->adaInflowsM), ElementsAre(5, 0));
  ASSERT_EQ(log.renamed.size(), 1u);
  EXPECT_EQ(log.renamed[0].fileStem, "a.b_c");
  EXPECT_THAT(b.messages, ::testing::Contains("'a.b/c' is no file name; its scratch files are read as 'a.b_c'.*"));
  ASSERT_EQ(log.filesRead.size(), 1u);
  EXPECT_EQ(log.filesRead[0].file, d.File("a.b_c.inf"));
}

// Two objects whose files would have one name would both take the same data: the files are
// reported naming both, and neither reads them; their other objects read as usual.
TEST(ScratchImport, ObjectsWhoseFilesShareANameReadNoneOfThem) {
  // Three pairs clash in three ways: a slash against an underscore in nodes, two extensions on one
  // stem, and a slash against an underscore in links.
  ScratchBasin b;
  b.creek->name = "North/Fork";
  Node* fork = b.AddNode("North_Fork", NodeTypes::NonStorage);
  b.lake->name = "Lake.2";
  Node* lake3 = b.AddNode("Lake.3", NodeTypes::Reservoir);
  b.lakeTown->name = "a/b";
  Link* ab = b.AddLink("a_b", b.lake, b.end);
  TempDir d;
  // Any value that reached a node would show, since the checks below expect series of length 0 and
  // volumes of 0.
  d.Write("North_Fork.inf", "12*77\n");
  d.Write("Lake.mvl", "40\n");
  d.Write("a_b.max", "9\n");
  d.Write("Town.dem", "3\n");
  ScratchImportLog log;
  ImportADA(&b.model, d.File(""), &log);
  std::vector<std::string> problems;
  for (const auto& p : log.problems) problems.push_back(p.ToString());
  EXPECT_THAT(problems,
              ::testing::UnorderedElementsAre(
                  d.File("North_Fork.inf") + ": node 'North_Fork' and node 'North/Fork' both have this file; none of "
                                             "them reads it (rename them so that their files differ)",
                  d.File("Lake.mvl") + ": node 'Lake.3' and node 'Lake.2' both have this file; none of them reads it "
                                       "(rename them so that their files differ)",
                  d.File("a_b.max") + ": link 'a/b' and link 'a_b' both have this file; none of them reads it (rename "
                                      "them so that their files differ)"));
  EXPECT_EQ(b.creek->m->adaInflowsM.getSize(), 0);
  EXPECT_EQ(fork->m->adaInflowsM.getSize(), 0);
  EXPECT_EQ(b.lake->m->max_volume, 0);
  EXPECT_EQ(lake3->m->max_volume, 0);
  EXPECT_EQ(b.lakeTown->m->maxConstant, 0);
  EXPECT_EQ(ab->m->maxConstant, 0);
  // Town shares its file name with no other node, so the clashes must not stop it from being read.
  EXPECT_THAT(IntRows(b.town->m->adaDemandsM), ElementsAre(3, 0));
}

TEST(ScratchImport, AnImportOverwritesWhatItReadsAndKeepsTheRest) {
  ScratchBasin b;
  TimeSeries& inflow = b.creek->m->adaInflowsM;
  // Two dated rows, 99 from January and 98 from June. Each holds until the next, so April and May
  // still read 99 after the import.
  inflow.setDataL(0, 99);
  inflow.setDate(0, Date::FromYmd(1980, 1, 1));
  inflow.setDataL(1, 98);
  inflow.setDate(1, Date::FromYmd(1980, 6, 1));
  inflow.VariesByYear = true;
  b.lake->m->max_volume = 700;
  b.lakeTown->m->cost = 33;
  TempDir d;
  d.Write("Creek.inf", "1 2\n");
  d.Write("Lake.mvl", "\n");  // empty: nothing changes
  ScratchImportLog log;
  ImportADA(&b.model, d.File("x"), &log);
  // The file's two positions, 0 where it ends, then what the series had, to the end of the data.
  EXPECT_THAT(IntRows(inflow), ElementsAre(1, 2, 0, 99, 99, 98, 98, 98, 98, 98, 98, 98));
  EXPECT_EQ(b.lake->m->max_volume, 700);
  EXPECT_EQ(b.lakeTown->m->cost, 33);
  ASSERT_EQ(log.problems.size(), 1u);
  // A file without values is only a warning, so it does not turn up as an error and the old volume
  // of 700 stays.
  EXPECT_FALSE(log.problems[0].error);
  EXPECT_THAT(log.problems[0].ToString(), HasSubstr("Lake.mvl:1: warning: the file holds no value"));
}

TEST(ScratchImport, PartialFlowsFillAnExistingTableAndPrintWhatTheyStore) {
  ScratchBasin b;
  // A table longer than the file: the two values replace the first two entries, and the other two
  // keep their 7.
  b.town->m->PartialFlows = std::make_shared<std::vector<std::int32_t>>(4, 7);
  TempDir d;
  d.Write("Town.prt", "1.5 -1.5\n");
  // Made before the read, so that the lines printed during it are caught.
  const Testing::DebugLines debugLines;
  ReadScratchFile(&b.model, d.File("Town"), b.town, kScratchPartialFlows);
  const std::string out = debugLines.Text();
  // Halves round away from zero on both sides, 1.5 to 2 and -1.5 to -2.
  EXPECT_THAT(*b.town->m->PartialFlows, ElementsAre(2, -2, 7, 7));
  // The number printed is the count of values in the file, not the four entries of the table.
  EXPECT_EQ(out, "Number of partials is 2\nPartial [0] = 2\nPartial [1] = -2\n");
}

TEST(ScratchImport, PrioritiesFillEveryStateTheTableHolds) {
  ScratchBasin b;
  b.lake->m->priority = {1, 1, 1};
  b.lake->m->demr = {1, 1, 1};
  TempDir d;
  d.Write("Lake.pri", "10 20.6\n");
  ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchPriority);
  // The table's size is kept: the file gives two of the three states, with 20.6 rounded to 21, and
  // the third keeps its 1.
  EXPECT_THAT(b.lake->m->priority, ElementsAre(10, 21, 1));
  EXPECT_THAT(b.lake->m->demr, ElementsAre(10, 21, 1));
}

TEST(ScratchImport, PrioritiesPastTheTableAreAWarningNotData) {
  ScratchBasin b;
  TempDir d;
  // The table has one state and the first line fills it. Both values of the second line are too
  // many, but they give one warning, placed at the line where the surplus starts.
  d.Write("Lake.pri", "10\n20 30\n");
  ScratchImportLog log;
  ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchPriority, &log);
  EXPECT_THAT(b.lake->m->priority, ElementsAre(10));
  EXPECT_THAT(b.lake->m->demr, ElementsAre(10));
  ASSERT_EQ(log.problems.size(), 1u);
  EXPECT_EQ(log.problems[0].ToString(),
            d.File("Lake.pri") + ":2: warning: the node's priority table holds 1 state; values from here on are not read");
  EXPECT_FALSE(log.HasErrors());
}

// A path without a directory part names files of the current directory, not of the root.
TEST(ScratchImport, APathWithoutADirectoryReadsTheCurrentOne) {
  ScratchBasin b;
  TempDir d;
  d.Write("Creek.inf", "6\n");
  const auto old = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is put back before the check and
  // before the temporary directory's object goes out of scope.
  std::filesystem::current_path(d.path());
  ImportADA(&b.model, "basin.json");
  std::filesystem::current_path(old);
  EXPECT_THAT(IntRows(b.creek->m->adaInflowsM), ElementsAre(6, 0));
}

TEST(ScratchImport, SingleFilesAreNotImported) {
  ScratchBasin b;
  // Both calls leave an error message; the results differ in that a name without an extension
  // gives true and one with an extension gives false.
  EXPECT_TRUE(ImportADAFile(&b.model, "Lake"));
  EXPECT_FALSE(ImportADAFile(&b.model, "Lake.inf"));
  EXPECT_THAT(b.errors, ElementsAre("bad file: Lake", "don't know this file type: Lake.inf"));
}

TEST(ScratchImport, MissingFilesAndKindsOutsideTheTables) {
  ScratchBasin b;
  TempDir d;
  ScratchImportLog log;
  // Every scratch file is optional: a missing one counts as success and leaves no trace in the log
  // or the errors.
  EXPECT_TRUE(ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchMaxVolume, &log));
  EXPECT_TRUE(ReadScratchFileLink(&b.model, d.File("Lake-Town"), b.lakeTown, kScratchLinkMax, &log));
  EXPECT_TRUE(ReadGWScratch(&b.model, d.File("pform.dat"), true, &log));
  EXPECT_TRUE(log.filesRead.empty());
  EXPECT_TRUE(log.problems.empty());
  EXPECT_TRUE(b.errors.empty());
  // The kinds run from 0 to one below this constant, so it is the first number outside the table;
  // -1 tests the other end.
  EXPECT_FALSE(ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchNodeKinds));
  EXPECT_FALSE(ReadScratchFile(&b.model, d.File("Lake"), b.lake, -1));
  EXPECT_FALSE(ReadScratchFileLink(&b.model, d.File("Lake-Town"), b.lakeTown, kScratchLinkKinds));
  EXPECT_EQ(ScratchExtension(kScratchNodeKinds), nullptr);
  EXPECT_STREQ(ScratchExtension(kScratchForecast), "for");
}

TEST(ScratchImport, TheTokenizerSplitsAtTabsAndChopDropsTheLastCharacter) {
  // A writable array and not a literal, because the tokenizer takes a pointer to a char pointer
  // and moves it along the text.
  char text[] = "from:\tTown\t\tend";
  char* pos = text;
  std::vector<std::string> fields;
  while (const char* f = GetNextData(&pos)) fields.emplace_back(f);
  // Two tabs in a row give an empty field, so later fields keep their place in the line.
  EXPECT_THAT(fields, ElementsAre("from:", "Town", "", "end"));
  char empty[] = "";
  pos = empty;
  // Text that is empty from the start gives null at once, not one empty field, so a loop like the
  // one above ends without a turn.
  EXPECT_EQ(GetNextData(&pos), nullptr);
  char line[] = "abc\n";
  chop(line);
  EXPECT_STREQ(line, "abc");
  char none[] = "";
  // With no last character to drop, the text has to stay as it is; writing one place before its
  // start would be outside the array.
  chop(none);
  EXPECT_STREQ(none, "");
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
