// `fluvix import` and `fluvix export` as a user meets them: a scratch directory becomes a model
// file that checks and runs like the same basin written by hand; lag files go out and come back;
// the input is never written over and a bad directory writes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli/check_command.h"
#include "cli/run_command.h"
#include "cli/scratch_command.h"
#include "libfluvix/modelfile/model_file.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
namespace fm = Kwe::Fluvix::FluvixModel;
using fm::Testing::ReadText;
using fm::Testing::TempDir;
using ::testing::HasSubstr;

// Calls the import and export commands inside the test process and judges them by exit code,
// message and the files they leave. The fixture ImportCommand keeps a temporary folder with this
// network and a scratch folder beside it; a test adds scratch files, calls the command, and loads
// the written model again or checks and runs it. Several tests edit this text by searching for
// exact pieces of it, so a change of spacing or node order here reaches them. The three zeros in
// each of Lake's tables are the room that the vol, srf and elv files fill.
const char* kNetwork = R"({
  "formatVersion": 1,
  "name": "Scratch basin",
  "settings": {"timeStep": "Monthly"},
  "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1981-01-01", "startingDate": "1980-01-01", "endingDate": "1981-01-01"},
  "nodes": [
    {"name": "Creek", "type": "NonStorage"},
    {"name": "Lake", "type": "Reservoir", "apoints": [0, 0, 0], "cpoints": [0, 0, 0], "epoints": [0, 0, 0]},
    {"name": "Town", "type": "Demand"},
    {"name": "End", "type": "Sink"}
  ],
  "links": [
    {"name": "Creek-Lake", "from": "Creek", "to": "Lake"},
    {"name": "Lake-Town", "from": "Lake", "to": "Town"},
    {"name": "Town-End", "from": "Town", "to": "End"},
    {"name": "Lake-End", "from": "Lake", "to": "End"}
  ]
})";

// The basin the scratch directory of ScratchDirectory() describes, written by hand.
const char* kByHand = R"({
  "formatVersion": 1,
  "name": "Scratch basin",
  "settings": {"timeStep": "Monthly"},
  "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1981-01-01", "startingDate": "1980-01-01", "endingDate": "1981-01-01"},
  "nodes": [
    {"name": "Creek", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 100], ["1980-02-01", 100], ["1980-03-01", 100],
      ["1980-04-01", 50], ["1980-05-01", 40], ["1980-06-01", 40], ["1980-07-01", 40], ["1980-08-01", 40],
      ["1980-09-01", 40], ["1980-10-01", 40], ["1980-11-01", 40], ["1980-12-01", 40]]},
    {"name": "Lake", "type": "Reservoir", "max_volume": 1000, "starting_volume": 500, "apoints": [0, 10, 20],
     "cpoints": [0, 500, 1000], "epoints": [100, 110, 120], "priority": [40], "demr": [40],
     "adaEvaporationsM": [["1980-01-01", 0.1], ["1980-02-01", 0.2], ["1980-03-01", 0.3], ["1980-04-01", 0.2],
      ["1980-05-01", 0.1], ["1980-06-01", 0]]},
    {"name": "Town", "type": "Demand", "priority": [20], "demr": [20], "adaDemandsM": [["1980-01-01", 60]]},
    {"name": "End", "type": "Sink"}
  ],
  "links": [
    {"name": "Creek-Lake", "from": "Creek", "to": "Lake"},
    {"name": "Lake-Town", "from": "Lake", "to": "Town", "maxConstant": 50},
    {"name": "Town-End", "from": "Town", "to": "End"},
    {"name": "Lake-End", "from": "Lake", "to": "End", "min": 5, "cost": 10}
  ]
})";

// State shared by the helpers and tests: the folder d, the path net of the network written into
// it, and the streams out and err that receive the commands' text. Tests that call a command
// without Import() have to clear the streams themselves if earlier text would disturb them.
class ImportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    net = d.Write("net.json", kNetwork);
    // Made even for tests that write no scratch file, because one of them puts a pipe straight
    // into it and others import from it after a first export.
    fs::create_directories(d.path() / "scratch");
  }
  std::string Scratch(const std::string& name, const std::string& text) { return d.Write("scratch/" + name, text); }
  // Thirteen files that together describe the same basin as kByHand. The two must be changed
  // together, and the summary test counts the files, so one more here changes its expected number
  // too.
  void ScratchDirectory() {
    // Line ends and blanks separate values alike. This gives 3 + 1 + 12 = 16 monthly values: 100
    // three times, 50 in April, then 40. The data cover twelve months, so kByHand needs 40 only
    // from May to December.
    Scratch("Creek.inf", "3*100 50\n12*40\n");
    Scratch("Town.dem", "12*60\n");
    // Five values for twelve months; the positions after the end count as zero, which kByHand
    // writes as its row for June.
    Scratch("Lake.evp", "0.1 0.2 0.3 0.2 0.1\n");
    Scratch("Lake.vol", "0 500 1000\n");
    Scratch("Lake.srf", "0 10 20\n");
    Scratch("Lake.elv", "100 110 120\n");
    Scratch("Lake.mvl", "1000\n");
    Scratch("Lake.ivl", "500\n");
    Scratch("Lake.pri", "40\n");
    Scratch("Town.pri", "20\n");
    Scratch("Lake-Town.max", "50\n");
    Scratch("Lake-End.min", "5\n");
    Scratch("Lake-End.cst", "10\n");
  }
  // Imports from the scratch folder and returns the exit code. The streams are emptied first, so
  // after a call they hold the text of that call alone, which the loops over several targets
  // depend on.
  int Import(const std::string& model, const std::string& outFile) {
    ImportOptions o;
    o.model = model;
    o.scratchDir = d.File("scratch");
    o.out = outFile;
    out.str("");
    err.str("");
    return ImportScratch(o, out, err);
  }
  // Uses streams of its own, so the import's text in out and err survives a run. A run that does
  // not complete marks the test as failed and shows the error text, but the caller goes on.
  int Run(const std::string& model, const std::string& outDir) {
    RunOptions o;
    o.file = model;
    o.outDir = outDir;
    o.quiet = true;
    o.progress = false;
    std::ostringstream o1, e1;
    const int rc = RunModel(o, o1, e1);
    EXPECT_EQ(rc, kRunCompleted) << e1.str();
    return rc;
  }
  // The result tables of a run, by their part after the model's name.
  std::map<std::string, std::string> Tables(const std::string& outDir, const std::string& base) {
    // Maps the rest of each file name to the file's text. Dropping the leading model name is what
    // makes two runs comparable: the tables of filled.json and hand.json then have equal keys.
    // Files that do not start with the base name are passed over.
    std::map<std::string, std::string> t;
    for (const auto& e : fs::directory_iterator(outDir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(base, 0) == 0) t[name.substr(base.size())] = ReadText(e.path().string());
    }
    return t;
  }

  TempDir d;
  std::string net;
  std::ostringstream out, err;
};

// The check and the run are the real proof of an import: the filled file has to be valid and give
// the same results, text for text, as the basin typed in by hand.
TEST_F(ImportCommand, AFilledModelChecksAndRunsAsTheSameBasinWrittenByHand) {
  ScratchDirectory();
  const std::string filled = d.File("filled.json");
  ASSERT_EQ(Import(net, filled), kScratchDone) << err.str();
  std::ostringstream co, ce;
  ASSERT_EQ(CheckModelFile(filled, co, ce), kCheckValid) << ce.str();
  const std::string hand = d.Write("hand.json", kByHand);
  Run(filled, d.File("run-filled"));
  Run(hand, d.File("run-hand"));
  const auto a = Tables(d.File("run-filled"), "filled");
  const auto b = Tables(d.File("run-hand"), "hand");
  // Two empty maps would be equal as well, so the comparison below means something only if the run
  // wrote tables.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST_F(ImportCommand, TheSummaryNamesWhatWasReadAndWhatMatchedNothing) {
  ScratchDirectory();
  // Stray.inf has an ending the import knows but no object of that name; notes.txt has neither.
  // Both are listed as unmatched and neither is counted among the 13 files read.
  Scratch("Stray.inf", "1\n");
  Scratch("notes.txt", "kept by hand\n");
  ASSERT_EQ(Import(net, d.File("filled.json")), kScratchDone) << err.str();
  const std::string s = out.str();
  EXPECT_THAT(s, HasSubstr("Read 13 files from " + d.File("scratch") + ":\n"));
  // The endings are listed in an order of the import's own, not in that of ScratchDirectory() or
  // the alphabet, and the line is matched as it stands.
  EXPECT_THAT(s, HasSubstr("  node 'Lake': evp pri vol srf elv mvl ivl\n"));
  EXPECT_THAT(s, HasSubstr("  node 'Town': dem pri\n"));
  EXPECT_THAT(s, HasSubstr("  link 'Lake-End': min cst\n"));
  EXPECT_THAT(s, HasSubstr("Nodes without scratch files: 1 ('End')\n"));
  EXPECT_THAT(s, HasSubstr("Files that matched no object: 2\n  Stray.inf\n  notes.txt\n"));
  EXPECT_THAT(s, HasSubstr("Wrote " + d.File("filled.json") + " (4 nodes, 4 links)\n"));
}

TEST_F(ImportCommand, NeverWritesOverItsInput) {
  ScratchDirectory();
  fs::create_symlink(net, d.File("alias.json"));
  const std::string before = ReadText(net);
  // Three ways to name one file: its own path, a detour through the scratch folder and a symbolic
  // link. Comparing the paths as text would catch the first and let the other two overwrite the
  // network.
  for (const std::string& target : {net, d.File("scratch/../net.json"), d.File("alias.json")}) {
    EXPECT_EQ(Import(net, target), kScratchFailed) << target;
    EXPECT_THAT(err.str(), HasSubstr("is the input model file; the import never writes over its input")) << target;
  }
  EXPECT_EQ(ReadText(net), before);
}

// A named pipe, a device (the null device's numbers) or a folder at p; false when this user may
// not make it (a device needs the right to).
bool MakeSpecial(const fs::path& p, mode_t type) {
  if (type == S_IFDIR) return fs::create_directory(p);
  // The device number has a meaning for a character device only; a pipe is made with 0.
  return ::mknod(p.c_str(), type | 0644, type == S_IFCHR ? makedev(1, 3) : 0) == 0;
}
mode_t TypeOf(const fs::path& p) {
  struct stat st {};
  // lstat does not follow a link, so a link put in the place of the pipe or device would show as a
  // different type. Nothing at the path gives 0.
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Each case puts something at the target path, imports onto it and checks that the refusal is a
// single line and that the thing is still there, with its type or its text unchanged.
TEST_F(ImportCommand, RefusesAnOutThatIsNotARegularFileOrAFileItReads) {
  struct Case {
    const char* what;
    const char* out;    // relative to the test folder
    mode_t special;     // made there; 0: a file of the import's
    const char* reads;  // the file it is (a hard link to it when out differs), relative to the test folder
    const char* said;
  };
  // A case with a type has it made at the target; a case with 0 aims at a file the import reads,
  // either by its own name or, in the last one, by a hard link under another name. There the
  // message names the scratch file behind the link, since the target's own name would not explain
  // the refusal.
  const Case cases[] = {
      {"a named pipe", "pipe", S_IFIFO, nullptr, "is a named pipe (FIFO), not a regular file"},
      {"a device", "null", S_IFCHR, nullptr, "is a device, not a regular file"},
      {"a folder", "folder", S_IFDIR, nullptr, "is a folder, not a regular file"},
      {"a scratch file it reads", "scratch/Creek.inf", 0, "scratch/Creek.inf",
       "scratch/Creek.inf is a file the import reads; the import never writes over its input"},
      {"a link's scratch file", "scratch/Lake-End.cst", 0, "scratch/Lake-End.cst", "a file the import reads"},
      {"the lag file it reads", "scratch/pform.dat", 0, "scratch/pform.dat", "a file the import reads"},
      {"a hard link to a scratch file", "other.inf", 0, "scratch/Town.dem",
       "scratch/Town.dem, which the import reads; the import never writes over its input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew in every round, because the clean-up at the end of a round may have removed one
    // of these very files.
    ScratchDirectory();
    Scratch("pform.dat", "from:\tTown\nto:\tEnd\nfactor:\t0.5\nlags:\t0.5\t0.5\n");
    const fs::path at = d.path() / c.out;
    std::error_code ec;
    // Clears the place for what is about to be made. Where the target is the scratch file itself
    // it has to stay, as it is the subject of the case.
    if (!c.reads || std::string(c.out) != c.reads) fs::remove_all(at, ec);
    std::string before;
    if (c.special) {
      // Making a device usually needs a privileged user. Without the right the case is noted in
      // the output and skipped, so the test passes for ordinary users too.
      if (!MakeSpecial(at, c.special)) {
        std::cout << "not made (no permission): " << c.what << "\n";
        continue;
      }
    } else {
      if (std::string(c.out) != c.reads) fs::create_hard_link(d.path() / c.reads, at);
      // For the hard link this is the text of Town.dem, as both names lead to one file; writing
      // through the target would change the input.
      before = ReadText(at.string());
    }
    EXPECT_EQ(Import(net, at.string()), kScratchFailed);
    const std::string said = err.str();
    EXPECT_THAT(said, HasSubstr(c.said));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // For a pipe or device the type is compared and not the text: opening a pipe to read could
    // wait for a writer that never comes.
    if (c.special) {
      EXPECT_EQ(TypeOf(at), c.special);
    } else {
      EXPECT_EQ(ReadText(at.string()), before);
    }
    fs::remove_all(at, ec);
  }
}

TEST_F(ImportCommand, ExportRefusesALagFileNameThatIsNotARegularFile) {
  // The pipe takes the place of the second of the two files an export writes.
  ASSERT_TRUE(MakeSpecial(d.path() / "scratch" / "iform.dat", S_IFIFO));
  ExportOptions e;
  e.model = net;
  e.dir = d.File("scratch");
  EXPECT_EQ(ExportLagFiles(e, out, err), kScratchFailed);
  EXPECT_EQ(err.str(), "fluvix: error: " + d.File("scratch/iform.dat") +
                           " is a named pipe (FIFO), not a regular file; export into another folder, or remove it\n");
  EXPECT_EQ(TypeOf(d.path() / "scratch" / "iform.dat"), static_cast<mode_t>(S_IFIFO));
  // The pumping file is the first to be written in a normal export. Its absence shows that both
  // names are examined before anything is written.
  EXPECT_FALSE(fs::exists(d.path() / "scratch" / "pform.dat"));
}

TEST_F(ImportCommand, ABadScratchFileWritesNothingAndNamesTheFileAndLine) {
  ScratchDirectory();
  Scratch("Town.dem", "60\n60 sixty\n");
  const std::string filled = d.File("filled.json");
  EXPECT_EQ(Import(net, filled), kScratchFailed);
  EXPECT_THAT(err.str(), HasSubstr(d.File("scratch/Town.dem") + ":2: 'sixty' is not a number\n"));
  EXPECT_THAT(err.str(), HasSubstr("1 problem in the scratch files; " + filled + " is not written"));
  EXPECT_FALSE(fs::exists(filled));
}

// Names whose files coincide write nothing: the one file would fill both objects.
TEST_F(ImportCommand, TwoNodesWithOneFileNameWriteNothingAndAreBothNamed) {
  std::string text = kNetwork;
  // A replacement of length 0 inserts the two nodes in front of Creek. The slash cannot stand in a
  // file name and becomes an underscore, so both names lead to North_Fork.inf.
  text.replace(text.find(R"({"name": "Creek",)"), 0, R"({"name": "North/Fork"}, {"name": "North_Fork"}, )");
  const std::string model = d.Write("forks.json", text);
  Scratch("North_Fork.inf", "12*77\n");
  const std::string filled = d.File("filled.json");
  EXPECT_EQ(Import(model, filled), kScratchFailed);
  EXPECT_THAT(err.str(), HasSubstr(d.File("scratch/North_Fork.inf") + ": node 'North_Fork' and node 'North/Fork' both "
                                   "have this file; none of them reads it"));
  EXPECT_FALSE(fs::exists(filled));
}

// The location file a message points to is the one the node reads: "Lake.2" reads Lake.plc.
TEST_F(ImportCommand, LagFactorsOfADottedNameNameTheFilesItReads) {
  std::string text = kNetwork;
  text.replace(text.find(R"({"name": "Creek",)"), 0, R"({"name": "Well.2", "type": "Demand"}, )");
  const std::string model = d.Write("well.json", text);
  // The file name stops at the dot in "Well.2". No Well.plc is written, so the factors have no
  // node to arrive at, and the message has to ask for that file and not for one named after the
  // full node name.
  Scratch("Well.plg", "0.5 0.5\n");
  EXPECT_EQ(Import(model, d.File("filled.json")), kScratchFailed);
  EXPECT_THAT(err.str(), HasSubstr(d.File("scratch/Well") + ".plg: the lag factors of node 'Well.2' arrive nowhere: " +
                                   d.File("scratch/Well") + ".plc names the node they reach\n"));
}

// The rest of the scratch folder is good here, which shows that one set of factors without a
// destination is enough to keep the whole model file from being written.
TEST_F(ImportCommand, LagFactorsWithoutTheirLocationWriteNothing) {
  ScratchDirectory();
  Scratch("Town.plg", "0.5 0.5\n");
  const std::string filled = d.File("filled.json");
  EXPECT_EQ(Import(net, filled), kScratchFailed);
  EXPECT_THAT(err.str(), HasSubstr(d.File("scratch/Town") + ".plg: the lag factors of node 'Town' arrive nowhere: " +
                                   d.File("scratch/Town") + ".plc names the node they reach\n"));
  EXPECT_FALSE(fs::exists(filled));
}

TEST_F(ImportCommand, SeriesKeepTheRowsWhereTheirValueChangesAndTheLastOfTheData) {
  ScratchDirectory();
  const std::string filled = d.File("filled.json");
  ASSERT_EQ(Import(net, filled), kScratchDone) << err.str();
  auto r = fm::LoadModelFile(filled);
  ASSERT_TRUE(r.ok());
  // Turns a series into date and value pairs, so that a failed comparison covers both which rows
  // were kept and what they hold.
  auto rows = [](const fm::TimeSeries& ts) {
    std::vector<std::pair<fm::Date, float>> v;
    for (int k = 0; k < ts.getSize(); ++k) v.emplace_back(ts.getDate(k), ts.getDataF(k));
    return v;
  };
  using fm::Date;
  // 0.1 0.2 0.3 0.2 0.1, then zeros up to the 36000th position; the data end on 1 January 1981.
  const fm::TimeSeries& evp = r.model->FindNode("Lake")->m->adaEvaporationsM;
  EXPECT_TRUE(evp.VariesByYear);
  // The five values give five rows and the zeros after them one, dated June. July to November
  // repeat that zero and are left out, while 1 December stays as the last monthly position before
  // the data end.
  EXPECT_EQ(rows(evp), (std::vector<std::pair<Date, float>>{{Date::FromYmd(1980, 1, 1), 0.1f},
                                                            {Date::FromYmd(1980, 2, 1), 0.2f},
                                                            {Date::FromYmd(1980, 3, 1), 0.3f},
                                                            {Date::FromYmd(1980, 4, 1), 0.2f},
                                                            {Date::FromYmd(1980, 5, 1), 0.1f},
                                                            {Date::FromYmd(1980, 6, 1), 0.0f},
                                                            {Date::FromYmd(1980, 12, 1), 0.0f}}));
  // 12*60, then the zero written where the file ends.
  EXPECT_EQ(rows(r.model->FindNode("Town")->m->adaDemandsM),
            (std::vector<std::pair<Date, float>>{
                {Date::FromYmd(1980, 1, 1), 60}, {Date::FromYmd(1980, 12, 1), 60}, {Date::FromYmd(1981, 1, 1), 0}}));
}

// A file shorter than the data fills its positions; the network's own values after it stay.
TEST_F(ImportCommand, ASeriesKeepsTheNetworksValuesAfterTheEndOfItsFile) {
  std::string text = kNetwork;
  // The 39 is the length of the piece searched for, so the whole Creek entry is exchanged. Its new
  // series has 30 from January and 45 from July.
  text.replace(text.find(R"({"name": "Creek", "type": "NonStorage"})"), 39,
               R"({"name": "Creek", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 30], ["1980-07-01", 45]]})");
  const std::string model = d.Write("creek.json", text);
  Scratch("Creek.inf", "3*100\n");
  const std::string filled = d.File("filled.json");
  ASSERT_EQ(Import(model, filled), kScratchDone) << err.str();
  auto r = fm::LoadModelFile(filled);
  ASSERT_TRUE(r.ok());
  const fm::TimeSeries& inflow = r.model->FindNode("Creek")->m->adaInflowsM;
  std::vector<std::pair<fm::Date, std::int32_t>> rows;
  for (int k = 0; k < inflow.getSize(); ++k) rows.emplace_back(inflow.getDate(k), inflow.getDataL(k));
  using fm::Date;
  // The file sets January to March to 100 and its end puts a zero in April. From May the network's
  // value in force is used again, first 30, then 45 from July; December repeats 45 as the last
  // position of the data.
  EXPECT_EQ(rows, (std::vector<std::pair<Date, std::int32_t>>{{Date::FromYmd(1980, 1, 1), 100},
                                                              {Date::FromYmd(1980, 4, 1), 0},
                                                              {Date::FromYmd(1980, 5, 1), 30},
                                                              {Date::FromYmd(1980, 7, 1), 45},
                                                              {Date::FromYmd(1980, 12, 1), 45}}));
}

TEST_F(ImportCommand, AnEarlierFileIsReplacedWholeWithNothingLeftBeside) {
  ScratchDirectory();
  // Text that is no model at all, so a successful load afterwards shows that none of it was kept.
  const std::string filled = d.Write("filled.json", "old text");
  ASSERT_EQ(Import(net, filled), kScratchDone) << err.str();
  EXPECT_TRUE(fm::LoadModelFile(filled).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  // A folder is listed in no fixed order. The comparison of the whole list would reveal a
  // temporary file left beside the result.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filled.json", "net.json", "scratch"}));
}

TEST_F(ImportCommand, AMissingDirectoryOrModelIsOneClearLine) {
  ImportOptions o;
  o.model = net;
  o.scratchDir = d.File("nowhere");
  o.out = d.File("filled.json");
  // Called directly, since Import() always uses the existing scratch folder.
  EXPECT_EQ(ImportScratch(o, out, err), kScratchFailed);
  EXPECT_EQ(err.str(), "fluvix: error: " + d.File("nowhere") + ": no such directory\n");
  err.str("");
  o.scratchDir = d.File("scratch");
  o.model = d.File("missing.json");
  // A model that cannot be loaded has an exit code of its own, different from that of a missing
  // folder.
  EXPECT_EQ(ImportScratch(o, out, err), kScratchBadModel);
  EXPECT_THAT(err.str(), HasSubstr("missing.json"));
}

// A record as long as a record may be, read from a node's factor file, goes out as a lag file
// and comes back whole; the filled file holds it and checks.
TEST_F(ImportCommand, TheLongestLagRecordGoesOutAndComesBack) {
  std::string factors;
  // The factors run from 0.001 to 0.009 and start again, ten to a line. The last one, for k =
  // 1199, is 1199 % 9 + 1 = 3 thousandths and so not zero, which the check for a cut record below
  // needs.
  for (int k = 0; k < 1200; ++k) factors += std::to_string((k % 9 + 1) / 1000.0) + (k % 10 == 9 ? "\n" : " ");
  Scratch("Town.plg", factors);
  Scratch("Town.plc", "Lake\n");
  const std::string filled = d.File("filled.json");
  ASSERT_EQ(Import(net, filled), kScratchDone) << err.str();
  std::ostringstream checkOut, checkErr;
  EXPECT_EQ(CheckModelFile(filled, checkOut, checkErr), kCheckValid) << checkErr.str();

  ExportOptions e;
  e.model = filled;
  e.dir = d.File("lagfiles");
  // An exported factor has six decimals and takes nine characters with its tab. Even with all 1200
  // on one line that is 5 + 10800 = 10805 characters, under the 14000 a lag file line may have.
  ASSERT_EQ(ExportLagFiles(e, out, err), kScratchDone) << err.str();
  // Without the node's own files the second import can get the record from pform.dat only.
  fs::remove(d.File("scratch/Town.plg"));
  fs::remove(d.File("scratch/Town.plc"));
  fs::copy_file(d.File("lagfiles/pform.dat"), d.File("scratch/pform.dat"));
  const std::string again = d.File("again.json");
  ASSERT_EQ(Import(net, again), kScratchDone) << err.str();
  auto a = fm::LoadModelFile(filled);
  auto b = fm::LoadModelFile(again);
  ASSERT_TRUE(a.ok() && b.ok());
  const fm::LagInfo* x = a.model->FindNode("Town")->m->pumpLagi;
  const fm::LagInfo* y = b.model->FindNode("Town")->m->pumpLagi;
  ASSERT_TRUE(x && y);
  EXPECT_EQ(y->location->name, "Lake");
  EXPECT_EQ(x->numLags, 1200);
  EXPECT_EQ(y->numLags, 1200);
  EXPECT_EQ(y->lagInfoData, x->lagInfoData);
  // A trailing zero could not be told from a factor that was lost, so the full length is proven by
  // a last factor that is not zero.
  EXPECT_NE(x->lagInfoData.back(), 0.0f);
  // The 1200 factors must come back as one record and not as several in a row.
  EXPECT_EQ(y->next, nullptr);
}

TEST_F(ImportCommand, LagFilesGoOutAndComeBack) {
  std::string lagged = kNetwork;
  // The 34 is the length of the Town entry being replaced. The factors are halves, quarters and
  // eighths, which a float holds exactly and six decimals print in full, so the values can be
  // compared for equality after the trip through text.
  lagged.replace(lagged.find(R"({"name": "Town", "type": "Demand"})"), 34,
                 R"({"name": "Town", "type": "Demand",
      "pumpLagi": [{"location": "Lake", "percent": 0.25, "numLags": 3, "lagInfoData": [0.5, 0.25, 0.25]},
                   {"location": "Creek", "numLags": 2, "lagInfoData": [0.75, 0.125]}],
      "infLagi": [{"location": "End", "percent": 0.5, "numLags": 2, "lagInfoData": [0.875, 0.125]}]})");
  const std::string model = d.Write("lagged.json", lagged);
  ExportOptions e;
  e.model = model;
  e.dir = d.File("scratch");
  ASSERT_EQ(ExportLagFiles(e, out, err), kScratchDone) << err.str();
  EXPECT_EQ(out.str(), "Wrote " + d.File("scratch/pform.dat") + " (2 pumping lag records)\nWrote " +
                           d.File("scratch/iform.dat") + " (1 infiltration lag record)\n");
  EXPECT_EQ(ReadText(d.File("scratch/iform.dat")), "from:\tTown\nto:\tEnd\nfactor:\t0.500000\nlags:\t0.875000\t0.125000\n");

  const std::string filled = d.File("filled.json");
  // Imports into the plain network, which has no lag records, so those found afterwards come from
  // the two files.
  ASSERT_EQ(Import(net, filled), kScratchDone) << err.str();
  auto original = fm::LoadModelFile(model);
  auto back = fm::LoadModelFile(filled);
  ASSERT_TRUE(original.ok() && back.ok());
  for (const bool pump : {true, false}) {
    const fm::LagInfo* a = pump ? original.model->FindNode("Town")->m->pumpLagi : original.model->FindNode("Town")->m->infLagi;
    const fm::LagInfo* b = pump ? back.model->FindNode("Town")->m->pumpLagi : back.model->FindNode("Town")->m->infLagi;
    // Walks both lists in step and stops at the end of the shorter one. The two checks after the
    // loop then require both to have ended, that is, the same number of records.
    for (; a && b; a = a->next, b = b->next) {
      EXPECT_EQ(a->location->name, b->location->name);
      EXPECT_EQ(a->percent, b->percent);
      // A record read from a lag file keeps 1200 factors: the file's, then zeros.
      EXPECT_EQ(b->numLags, 1200);
      ASSERT_EQ(b->lagInfoData.size(), 1200u);
      for (std::size_t k = 0; k < b->lagInfoData.size(); ++k)
        EXPECT_EQ(b->lagInfoData[k], k < a->lagInfoData.size() ? a->lagInfoData[k] : 0.0f) << k;
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
  }
  // A second trip changes nothing more.
  e.model = filled;
  // Exports the filled model, imports those files into the plain network and exports once more.
  // The records now have 1200 factors instead of 3 or 2, so this export is compared with the next
  // one and not with the first.
  e.dir = d.File("again");
  ASSERT_EQ(ExportLagFiles(e, out, err), kScratchDone) << err.str();
  const std::string first = ReadText(d.File("again/pform.dat"));
  fs::copy_file(d.File("again/pform.dat"), d.File("scratch/pform.dat"), fs::copy_options::overwrite_existing);
  fs::copy_file(d.File("again/iform.dat"), d.File("scratch/iform.dat"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(Import(net, d.File("filled2.json")), kScratchDone) << err.str();
  e.model = d.File("filled2.json");
  e.dir = d.File("third");
  ASSERT_EQ(ExportLagFiles(e, out, err), kScratchDone) << err.str();
  EXPECT_EQ(ReadText(d.File("third/pform.dat")), first);
}

// A name a lag file cannot hold is named, and nothing is made: no folder, no file. The model file
// refuses such names, so the message is the reader's.
TEST_F(ImportCommand, AnExportThatCannotWriteANameSaysWhichAndLeavesNothing) {
  struct Case {
    const char* what;
    const char* town;      // Town's name in the file
    const char* location;  // where its pumping depletes
    const char* shown;     // the name in the message
  };
  const Case cases[] = {
      {"a line break in the node of the record", "To\\nwn", "Lake", "'To\\u000awn'"},
      {"a tab in the record's location", "Town", "La\\tke", "'La\\u0009ke'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = kNetwork;
    // Renames at every place, so the links still refer to existing nodes and the name itself
    // remains the only thing to complain about. Each search starts behind the text just put in,
    // which therefore is not searched again.
    auto swap = [&](const std::string& from, const std::string& to) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    };
    swap("\"Town\"", std::string("\"") + c.town + "\"");
    if (std::string(c.location) != "Lake") swap("\"Lake\"", std::string("\"") + c.location + "\"");
    const std::string demand = "\"type\": \"Demand\"}";
    // Town is the only demand in the network, so the first match is the right place. The closing
    // brace belongs to the pattern and is put back after the added record.
    text.replace(text.find(demand), demand.size(),
                 std::string("\"type\": \"Demand\", \"pumpLagi\": [{\"location\": \"") + c.location +
                     "\", \"numLags\": 1, \"lagInfoData\": [1]}]}");
    ExportOptions e;
    e.model = d.Write("named.json", text);
    e.dir = d.File("lagout");
    // The cases share the fixture's streams; without this the second one would count the first
    // one's line as well.
    out.str("");
    err.str("");
    EXPECT_NE(ExportLagFiles(e, out, err), kScratchDone);
    EXPECT_FALSE(fs::exists(e.dir));
    EXPECT_EQ(out.str(), "");
    // Located, and on one line: the name is not written raw.
    EXPECT_THAT(err.str(), HasSubstr("/nodes/"));
    EXPECT_THAT(err.str(), HasSubstr(c.shown));
    const std::string said = err.str();
    // The one line break ends the message. A name printed raw would add a second.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// Past a file-size limit the export says why, and leaves neither file nor the folder it made.
TEST_F(ImportCommand, AnExportPastAFileSizeLimitGivesTheReason) {
  std::string lagged = kNetwork;
  lagged.replace(lagged.find(R"({"name": "Town", "type": "Demand"})"), 34,
                 R"({"name": "Town", "type": "Demand", "pumpLagi": [{"location": "Lake", "numLags": 2, "lagInfoData": [0.5, 0.5]}]})");
  ExportOptions e;
  e.model = d.Write("lagged.json", lagged);
  // A folder that does not exist yet, so the export has to make it and, when it fails, remove it
  // again. The model file is written before the limit is set, as it could not be written
  // afterwards.
  e.dir = d.File("limited");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
  // privileges. It is therefore set in a child, which sends its error text back through the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    // Going past the limit raises this signal, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG, the reason the message has to give.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::ostringstream o, x;
    const int rc = ExportLagFiles(e, o, x);
    const std::string text = x.str();
    // The file-size limit does not apply to a pipe, so the text gets through. The child leaves by
    // _exit, which runs no destructors and no more tests; a normal end could remove the temporary
    // folder the parent still looks at.
    if (::write(pipeEnds[1], text.data(), text.size()) < 0) ::_exit(99);
    ::_exit(rc == kScratchDone ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buf[512];
  // Reads until the child's end is closed by its exit. The parent has closed its own writing end
  // before; if that were open, the loop would wait for ever.
  for (ssize_t n; (n = ::read(pipeEnds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if a signal ended the child, which is what would happen if SIGXFSZ were not ignored.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "fluvix: error: cannot write " + d.File("limited/pform.dat") + ": " + std::strerror(EFBIG) + "\n");
  EXPECT_FALSE(fs::exists(e.dir));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
