// Scratch files are outside input: every damaged or oversized file is reported with its name and
// line, the rest of that file is not read, and nothing past a table is written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/import/scratch_support.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::HasSubstr;

// Puts damaged scratch files into a temporary folder, imports them into a small basin and compares
// the log, the model's error event and the filled tables with what is expected. The BadFile table
// drives one parameterised test, in which a row gives the file, its text and the place and wording
// of the first error. The tests after it cover what a row cannot hold: two files side by side,
// folders and links under an object's name, and the lag file readers called directly. Where
// printed text matters, a DebugLines object is created before the import and asked for its text
// afterwards.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct BadFile {
  // Becomes the test's name through the lambda at the end of the table, so it may hold only
  // letters, digits and underscores and must differ from row to row.
  const char* what;
  const char* file;  // the object's file; "pform.dat" for the pumping lag file
  std::string text;
  // Passed to the basin's constructor; it decides how a flow is scaled before its range is
  // checked. With 1, the inflow 20000000 is reported as 2000000000 hundredths and refused,
  // although the number as written lies below the 999999999 allowed with 0.
  int accuracy;
  int line;
  // Matched as a part of the message, so a row can pin the limit or the quoted word and leave the
  // rest of the wording free.
  const char* message;
};

class BadScratchFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadScratchFile, IsReportedWithItsFileAndLine) {
  const BadFile& c = GetParam();
  ScratchBasin b(c.accuracy);
  TempDir d;
  d.Write(c.file, c.text);
  ScratchImportLog log;
  const Testing::DebugLines debugLines;
  // The test writes no file named x; the damaged file lies beside that path. The import returns
  // true even when a file is bad, so errors have to be looked for in the log.
  ASSERT_TRUE(ImportADA(&b.model, d.File("x"), &log));
  ASSERT_TRUE(log.HasErrors()) << c.what;
  const ScratchProblem* err = nullptr;
  // The log also holds problems that are not errors, and one file may lead to several entries. The
  // row describes the first real error, so later ones must not replace it.
  for (const auto& p : log.problems)
    if (p.error && !err) err = &p;
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->file, d.File(c.file));
  EXPECT_EQ(err->line, c.line) << err->ToString();
  EXPECT_THAT(err->message, HasSubstr(c.message));
  const std::string located = d.File(c.file) + (c.line > 0 ? ":" + std::to_string(c.line) : std::string()) + ": ";
  EXPECT_THAT(err->ToString(), ::testing::StartsWith(located));
  // The same text reaches the host through the model's error event.
  EXPECT_THAT(b.errors, ::testing::Contains(err->ToString()));
  // Nothing lands past the tables the files fill.
  EXPECT_EQ(b.lake->m->cpoints.size(), 3u);
  // Also checked after the row with eight priorities: the limit in that message is 7, yet the Lake
  // of this basin must end with a single entry.
  EXPECT_EQ(b.lake->m->priority.size(), 1u);
  // The table may not exist at all, since most rows never touch the partial flows; the size can be
  // asked only when it does.
  if (b.town->m->PartialFlows) {
    EXPECT_LE(b.town->m->PartialFlows->size(), 1200u);
  }
  EXPECT_LE(b.creek->m->adaInflowsM.getSize(), kScratchSeriesPositions);
}

const std::string kLagHead = "from:\tTown\nto:\tLake\nfactor:\t0.5\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScratchFile,
    ::testing::Values(
        BadFile{"WordInASeries", "Creek.inf", "10 20\n30 abc\n", 0, 2, "'abc' is not a number"},
        BadFile{"CutRepeat", "Creek.inf", "10\n\n3*\n", 0, 3, "'3*' is neither a number nor a repeat COUNT*VALUE"},
        BadFile{"NumberWithTail", "Town.dem", "12abc\n", 0, 1, "'12abc' is not a number"},
        BadFile{"NotFinite", "Town.dem", "nan\n", 0, 1, "'nan' is not a number"},
        BadFile{"BeyondAFloat", "Town.dem", "1e39\n", 0, 1, "is not a number"},
        BadFile{"FlowOutOfRange", "Creek.inf", "5\n1e10\n", 0, 2, "out of range (-999999999 to 999999999) for adaInflowsM"},
        BadFile{"HundredthsOutOfRange", "Creek.inf", "20000000\n", 1, 1, "(2000000000 hundredths) is out of range"},
        BadFile{"RepeatOutOfRange", "Creek.inf", "2*3e9\n", 0, 1, "out of range"},
        BadFile{"SeriesTooLong", "Creek.inf", Repeat("1\n", 36001), 0, 36001, "more values than the 36000 positions"},
        BadFile{"RepeatPastTheEnd", "Creek.inf", "10 36000*1\n", 0, 1, "more values than the 36000 positions"},
        BadFile{"HugeRepeatCount", "Creek.inf", "99999999999999999999*1\n", 0, 1, "neither a number nor a repeat"},
        BadFile{"RealSeriesTooLong", "Lake.evp", Repeat("0.1 ", 36001), 0, 1, "more values than the 36000 positions"},
        BadFile{"EvaporationOutOfRange", "Lake.evp", "0.1\n150\n", 0, 2, "out of range (-100 to 100) for adaEvaporationsM"},
        BadFile{"HoursOutOfRange", "Lake.gen", "800\n", 0, 1, "out of range (0 to 744)"},
        BadFile{"TokenTooLong", "Lake.trg", std::string(300, '7'), 0, 1, "longer than 256 characters"},
        BadFile{"CapacityTableTooLong", "Lake.vol", "0 1\n2\n3\n", 0, 3, "more values than the 3 entries of cpoints"},
        BadFile{"AreaOutOfRange", "Lake.srf", "0 2e7\n", 0, 1, "out of range (0 to 10000000) for apoints"},
        BadFile{"ElevationWord", "Lake.elv", "1 x\n", 0, 1, "'x' is not a number"},
        BadFile{"OneValueFileWithTwo", "Lake.mvl", "1000\n2000\n", 0, 2, "more values than the one value"},
        BadFile{"NegativeVolume", "Lake.ivl", "-5\n", 0, 1, "out of range (0 to 999999999) for starting_volume"},
        BadFile{"PumpCapacityWord", "Town.pcp", "lots\n", 0, 1, "'lots' is not a number"},
        BadFile{"EightPriorities", "Lake.pri", "1 2 3 4 5 6 7 8\n", 0, 1, "more values than the 7 priorities"},
        BadFile{"PriorityOutOfRange", "Lake.pri", "100000\n", 0, 1, "out of range (-99999 to 99999) for priority"},
        BadFile{"TooManyPartials", "Town.prt", Repeat("1\n", 1201), 0, 1201, "the 1200 partial flows"},
        BadFile{"PartialOutOfRange", "Town.prt", "1 -2e9\n", 0, 1, "out of range"},
        BadFile{"TooManyLagFactors", "Town.plg", Repeat("0.001 ", 1200) + "\n0.001", 0, 2, "the 1200 lag factors of a lag record"},
        BadFile{"LagFactorOutOfRange", "Town.ilg", "0.5\n2\n", 0, 2, "out of range (0 to 1)"},
        BadFile{"UnknownLocation", "Town.plc", "Nowhere\n", 0, 1, "unknown node 'Nowhere'"},
        BadFile{"EmptyLocation", "Town.ilc", "\n", 0, 1, "no node name"},
        BadFile{"LocationLineTooLong", "Town.plc", std::string(1025, 'a'), 0, 1, "longer than 1024 characters"},
        BadFile{"LinkMinWord", "Town-End.min", "five\n", 0, 1, "'five' is not a number"},
        BadFile{"LinkCapacityOutOfRange", "Lake-Town.max", "1e12\n", 0, 1, "out of range (0 to 999999999) for maxConstant"},
        BadFile{"LinkCostOutOfRange", "Lake-Town.cst", "\n\n2000000\n", 0, 3, "out of range (-999999 to 999999) for cost"},
        BadFile{"LagFileStartsWithTo", "pform.dat", "to:\tLake\n", 0, 1, "to: unexpected"},
        BadFile{"LagFileFromNotADemand", "pform.dat", "from:\tCreek\n", 0, 1, "Node is not a demand"},
        BadFile{"LagFileFromUnknown", "pform.dat", "from:\tNobody\n", 0, 1, "Could not find node"},
        BadFile{"LagFileToUnknown", "pform.dat", "from:\tTown\nto:\n", 0, 2, "Could not find node"},
        BadFile{"LagFileLagsBeforeFactor", "pform.dat", "from:\tTown\nto:\tLake\nlags:\t1\n", 0, 3, "lags: unexpected"},
        BadFile{"LagFileFactorTwice", "pform.dat", kLagHead + "factor:\t0.5\n", 0, 4, "factor: unexpected"},
        BadFile{"LagFileFromInsideARecord", "pform.dat", kLagHead + "from:\tTown\n", 0, 4, "from: unexpected"},
        BadFile{"LagFileUnknownCommand", "pform.dat", "\n\nbogus\tx\n", 0, 3, "Unknown command"},
        BadFile{"LagFileFactorWord", "pform.dat", "from:\tTown\nto:\tLake\nfactor:\thalf\n", 0, 3, "'half' is not a number"},
        BadFile{"LagFileFactorAboveOne", "pform.dat", "from:\tTown\nto:\tLake\nfactor:\t2\n", 0, 3, "out of range (0 to 1)"},
        BadFile{"LagFileLagWord", "pform.dat", kLagHead + "lags:\t0.5\tx\n", 0, 4, "'x' is not a number"},
        BadFile{"LagFileEmptyLagField", "pform.dat", kLagHead + "lags:\t0.5\t\t0.5\n", 0, 4, "'' is not a number"},
        BadFile{"LagFileTooManyLags", "pform.dat", kLagHead + "lags:" + Repeat("\t0", 700) + "\nlags:" + Repeat("\t0", 500) + "\t0\t0.5\n",
                0, 5, "more than 1200 lags in one record"},
        // Zeros count as well: one limit, whatever the factors hold.
        BadFile{"LagFileTooManyZeroLags", "pform.dat", kLagHead + "lags:" + Repeat("\t0.1", 1200) + "\nlags:\t0\n", 0, 5,
                "more than 1200 lags in one record"},
        BadFile{"LagFileLineTooLong", "pform.dat", kLagHead + "lags:" + Repeat("\t0.000001", 2000) + "\n", 0, 4,
                "longer than 14000 characters"},
        BadFile{"LagFileCutInsideARecord", "pform.dat", "from:\tTown\nto:\tLake\n", 0, 2, "the file ends inside a record"}),
    [](const auto& info) { return std::string(info.param.what); });

// The values before the bad word stay in the series and the 4 after it is not read. Both series
// end in a zero row, the mark of where the values stop, whether the file ended or broke off there.
TEST(ScratchImport, AnErrorStopsOnlyItsOwnFile) {
  ScratchBasin b;
  TempDir d;
  d.Write("Creek.inf", "1 2 x 4\n");
  d.Write("Town.dem", "5\n");
  ScratchImportLog log;
  ImportADA(&b.model, d.File("x"), &log);
  EXPECT_THAT(IntRows(b.creek->m->adaInflowsM), ::testing::ElementsAre(1, 2, 0));
  EXPECT_THAT(IntRows(b.town->m->adaDemandsM), ::testing::ElementsAre(5, 0));
}

TEST(ScratchImport, AFileThatIsNoRegularFileIsRefused) {
  ScratchBasin b;
  TempDir d;
  // A folder under the inflow file's name: the name is found, but there is no text to read.
  std::filesystem::create_directories(d.path() / "Creek.inf");
  ScratchImportLog log;
  ImportADA(&b.model, d.File("x"), &log);
  // Exactly one problem also means that the scratch files that are simply absent are not reported.
  ASSERT_EQ(log.problems.size(), 1u);
  EXPECT_EQ(log.problems[0].ToString(), d.File("Creek.inf") + ": is not a regular file");
  EXPECT_EQ(b.creek->m->adaInflowsM.getSize(), 0);
}

// A link under an object's name is followed within the folder only: one leading out of it could
// make a message show a line of another file.
TEST(ScratchImport, ALinkIsFollowedOnlyWithinItsFolder) {
  namespace fs = std::filesystem;
  TempDir outside;
  // The text is no number on purpose. If the file were read as a series, the message would quote
  // the word, as it does for 'abc' in the table above, and the checks below would find it.
  const std::string secret = outside.Write("secret.txt", "hunter2-token\n");
  ScratchBasin b;
  TempDir d;
  fs::create_directories(d.path() / "sub");
  d.Write("sub/demand.txt", "7\n");
  fs::create_symlink(secret, d.path() / "Creek.inf");
  // A relative target, which leaves the folder through its parent. It reaches the other file only
  // while both temporary folders have the same parent; otherwise the link would dangle and give
  // the other message.
  fs::create_symlink(fs::path("..") / outside.path().filename() / "secret.txt", d.path() / "Lake.mvl");
  fs::create_symlink(secret, d.path() / "pform.dat");
  // Points into the folder but to nothing, so it is told apart from the links that lead out.
  fs::create_symlink(d.path() / "nowhere", d.path() / "Lake.ivl");
  // Resolved from the folder that holds the link, so it ends inside it, one level down.
  fs::create_symlink("sub/demand.txt", d.path() / "Town.dem");
  ScratchImportLog log;
  const Testing::DebugLines debugLines;
  ImportADA(&b.model, d.File("x"), &log);
  const std::string printed = debugLines.Text();
  std::vector<std::string> problems;
  for (const auto& p : log.problems) problems.push_back(p.ToString());
  // The order of reading is left open, but the list must match in full: a fifth problem, such as
  // one for Town.dem, would fail here.
  EXPECT_THAT(problems, ::testing::UnorderedElementsAre(d.File("Creek.inf") + ": is a link that leads out of its folder; it is not read",
                                                        d.File("Lake.mvl") + ": is a link that leads out of its folder; it is not read",
                                                        d.File("pform.dat") + ": is a link that leads out of its folder; it is not read",
                                                        d.File("Lake.ivl") + ": is a link that leads to no file"));
  // A message leaves the import by the model's error event as well as by the printed lines, so
  // both are searched.
  for (const std::string& text : b.errors) EXPECT_THAT(text, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_THAT(printed, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_EQ(b.creek->m->adaInflowsM.getSize(), 0);
  EXPECT_EQ(b.lake->m->max_volume, 0);
  EXPECT_EQ(b.town->m->pumpLagi, nullptr);
  // A link to a file within the folder is read as that file.
  EXPECT_THAT(IntRows(b.town->m->adaDemandsM), ::testing::ElementsAre(7, 0));
}

// A negative factor or lag does not fail the file, unlike a factor above one, which the table
// expects as an error. The value becomes 0, the rest of the record is kept and the reader returns
// true.
TEST(ScratchImport, NegativeLagFileValuesAreReportedAndTakenAsZero) {
  ScratchBasin b;
  TempDir d;
  const std::string file = d.Write("pform.dat", "from:\tTown\nto:\tLake\nfactor:\t-0.5\nlags:\t0.5\t-1\n");
  ScratchImportLog log;
  const Testing::DebugLines debugLines;
  EXPECT_TRUE(ReadGWScratch(&b.model, file, true, &log));
  const std::string out = debugLines.Text();
  EXPECT_EQ(out, "Error: factor cannot be negative, file " + file + " line 3\nError: lag cannot be negative, file " +
                     file + " line 4\n");
  // The printed lines begin with "Error:", yet the log has no error; a caller that asks the log
  // goes on with the zeros.
  EXPECT_FALSE(log.HasErrors());
  ASSERT_NE(b.town->m->pumpLagi, nullptr);
  EXPECT_EQ(b.town->m->pumpLagi->percent, 0.0f);
  EXPECT_EQ(b.town->m->pumpLagi->lagInfoData[0], 0.5f);
  EXPECT_EQ(b.town->m->pumpLagi->lagInfoData[1], 0.0f);
}

// This reader is given the folder and finds iform.dat in it by itself. No log is passed, so the
// failure shows in the return value and the printed line, and no record is attached to the node.
TEST(ScratchImport, AFormatErrorInALagFileIsPrintedAndFailsTheFile) {
  ScratchBasin b;
  TempDir d;
  const std::string file = d.Write("iform.dat", "to:\tLake\n");
  const Testing::DebugLines debugLines;
  EXPECT_FALSE(ReadInfilScratch(&b.model, d.File("")));
  EXPECT_EQ(debugLines.Text(), "Error: to: unexpected, file " + file + " line 1\n");
  EXPECT_EQ(b.town->m->infLagi, nullptr);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
