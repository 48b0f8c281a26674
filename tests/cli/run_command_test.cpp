// The fluvix command as a user meets it: exit statuses, messages and output files of `fluvix run`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/check_command.h"
#include "cli/run_command.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("fluvix-run-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const fs::path& file, bool quiet = false, bool allowOutsidePaths = false) {
    return RunInto(file, dir_ / "out", quiet, allowOutsidePaths);
  }
  // outDir "": beside the model file.
  int RunInto(const fs::path& file, const fs::path& outDir, bool quiet = false, bool allowOutsidePaths = false) {
    RunOptions o;
    o.file = file.string();
    o.allowOutsidePaths = allowOutsidePaths;
    o.outDir = outDir.string();
    o.quiet = quiet;
    o.progress = false;
    out_.str("");
    err_.str("");
    return RunModel(o, out_, err_);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  static std::string Text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static fs::path Source(const std::string& rel) { return fs::path(FLUVIX_SOURCE_DIR) / rel; }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(RunCommand, TheTutorialRunsToCompletionAndListsItsResults) {
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("tutorial_links.csv", "tutorial_nodes.csv"));
  const std::string summary = out_.str();
  EXPECT_THAT(summary, HasSubstr("steps completed      120 of 120"));
  EXPECT_THAT(summary, HasSubstr("solves               840"));
  EXPECT_THAT(summary, HasSubstr("    City  0\n"));
  EXPECT_THAT(summary, HasSubstr("end storage by reservoir"));
  EXPECT_THAT(err_.str(), HasSubstr("Successful completion of program FLUVIX."));
  EXPECT_THAT(err_.str(), Not(HasSubstr("error:")));

  std::ifstream nodes(dir_ / "out" / "tutorial_nodes.csv");
  std::string header;
  std::getline(nodes, header);
  EXPECT_THAT(header, HasSubstr("date,step,node,name"));
  int rows = 0;
  for (std::string line; std::getline(nodes, line);) ++rows;
  EXPECT_EQ(rows, 120 * 9);  // every step of every host node, and nothing artificial
}

TEST_F(RunCommand, QuietKeepsOnlyErrors) {
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json"), true), kRunCompleted);
  EXPECT_EQ(err_.str(), "");
  EXPECT_THAT(out_.str(), HasSubstr("Run summary"));
}

TEST_F(RunCommand, ABadModelFileListsItsErrorsAndRunsNothing) {
  const auto file = Write("bad.json", R"({"formatVersion": 1, "nodes": [{"name": "A", "type": "Lake"}]})");
  EXPECT_EQ(Run(file), kRunBadModel);
  EXPECT_THAT(err_.str(), HasSubstr("bad.json:/nodes/0/type"));
  EXPECT_THAT(err_.str(), HasSubstr("nothing was run"));
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(!fs::exists(dir_ / "out") || fs::is_empty(dir_ / "out"));
}

TEST_F(RunCommand, AnInfeasibleStepStopsWithStatusThreeAndNoCompleteLookingOutput) {
  ASSERT_EQ(Run(Source("tests/driver/basins/dead_end.json")), kRunInfeasible) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error:"));
  // February, the second step: its number is the one of the tables' step column.
  EXPECT_THAT(err_.str(), HasSubstr("infeasible time step: step 1 (1980-02-01), counted from 0 as in the tables' step column"));
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("dead_end_links.csv.partial", "dead_end_nodes.csv.partial"));
  EXPECT_THAT(out_.str(), HasSubstr("incomplete output files"));
  EXPECT_THAT(out_.str(), HasSubstr("steps completed      1 of 3"));
  // The steps before the infeasible one, and not that one.
  std::ifstream nodes(dir_ / "out" / "dead_end_nodes.csv.partial");
  std::string line;
  std::getline(nodes, line);
  int rows = 0;
  for (; std::getline(nodes, line); ++rows) EXPECT_THAT(line, ::testing::StartsWith("1980-01-01,0,"));
  EXPECT_EQ(rows, 1);
}

const char* const kRiverToSea = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"},
  "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1985-03-01", INFLOW]]}, {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "river", "from": "J", "to": "Sea"}]})";
const char* const kDeadEnd = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"},
  "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1985-03-01", 0], ["1985-04-01", 5]]}]})";

std::string RiverToSea(int inflow) {
  std::string s = kRiverToSea;
  s.replace(s.find("INFLOW"), 6, std::to_string(inflow));
  return s;
}

TEST_F(RunCommand, ARerunKeepsTheEarlierResultsUntilItsOwnAreComplete) {
  ASSERT_EQ(Run(Write("a/basin.json", RiverToSea(10))), kRunCompleted) << err_.str();
  const std::string nodes = Text(dir_ / "out" / "basin_nodes.csv"), links = Text(dir_ / "out" / "basin_links.csv");
  ASSERT_THAT(nodes, HasSubstr("date,step"));

  // A run of the same name into the same folder that stops at an infeasible step.
  ASSERT_EQ(Run(Write("b/basin.json", kDeadEnd)), kRunInfeasible) << err_.str();
  EXPECT_EQ(Text(dir_ / "out" / "basin_nodes.csv"), nodes);
  EXPECT_EQ(Text(dir_ / "out" / "basin_links.csv"), links);
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_links.csv", "basin_links.csv.partial", "basin_nodes.csv",
                                                    "basin_nodes.csv.partial"));
  EXPECT_THAT(out_.str(), HasSubstr("incomplete output files (steps before the failure)\n    " +
                                    (dir_ / "out" / "basin_nodes.csv.partial").string()));
  EXPECT_THAT(out_.str(), HasSubstr("results of an earlier run, left as they were\n    " +
                                    (dir_ / "out" / "basin_nodes.csv").string()));

  // A run that fails before writing anything does not claim the earlier trace as its own.
  fs::create_directories(dir_ / "c");
  fs::copy_file(Source("tests/driver/basins/channel_loss.json"), dir_ / "c" / "basin.json");
  ASSERT_EQ(Run(dir_ / "c" / "basin.json"), kRunFailed) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("incomplete output files")));
  EXPECT_THAT(out_.str(), HasSubstr("results of an earlier run"));

  // A complete run replaces the tables and clears the trace of the failed one.
  ASSERT_EQ(Run(Write("a/basin.json", RiverToSea(20))), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_links.csv", "basin_nodes.csv"));
  EXPECT_NE(Text(dir_ / "out" / "basin_nodes.csv"), nodes);
  EXPECT_THAT(Text(dir_ / "out" / "basin_links.csv"), HasSubstr(",20,"));
}

TEST_F(RunCommand, ARunRefusesToWriteOverAFileTheModelReads) {
  struct Case {
    const char* what;
    const char* csv;     // the series file, in the model's folder m/
    const char* outDir;  // relative to the test folder; "" = beside the model
    const char* link;    // a link made at this name (relative to the test folder) to the series file, if any
    bool symbolic;
  };
  const Case cases[] = {
      {"named like the nodes table, beside the model", "basin_nodes.csv", "", nullptr, false},
      {"named like the unfinished links table", "basin_links.csv.partial", "", nullptr, false},
      {"named like the run's lock", "basin_tables.lock", "", nullptr, false},
      {"the model's folder reached through another name", "basin_nodes.csv", "alias", "alias", true},
      {"a hard link to the input at the table's name", "flows.csv", "out", "out/basin_links.csv", false},
      {"a symbolic link to the input at the table's name", "flows.csv", "out", "out/basin_nodes.csv", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    const std::string series = "Date,J\n1985-03-01,10\n";
    const fs::path input = Write(std::string("m/") + c.csv, series);
    std::string model = RiverToSea(0);
    model.replace(model.find("[[\"1985-03-01\", 0]]"), 19, std::string(R"({"csv": ")") + c.csv + R"(", "columns": "J"})");
    const fs::path file = Write("m/basin.json", model);
    if (c.link) {
      const fs::path at = dir_ / c.link;
      if (std::string(c.link) == "alias") fs::create_directory_symlink(dir_ / "m", at);
      else if (c.symbolic) fs::create_symlink(input, at);
      else fs::create_hard_link(input, at);
    }
    EXPECT_EQ(RunInto(file, *c.outDir ? dir_ / c.outDir : fs::path()), kRunFailed) << err_.str();
    EXPECT_THAT(err_.str(), HasSubstr("which is the model's input"));
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Text(input), series);
    EXPECT_EQ(out_.str(), "");
  }
}

// Holds the tables' lock of a model in a folder, as a live run does.
struct HeldLock {
  explicit HeldLock(const fs::path& file, const std::string& note) {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::write(fd, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  }
  ~HeldLock() { ::close(fd); }
  int fd = -1;
};

TEST_F(RunCommand, OnlyOneLiveRunWritesAModelsTablesInAFolder) {
  const auto file = Write("basin.json", RiverToSea(10));
  fs::create_directories(dir_ / "out");
  {
    HeldLock other(dir_ / "out" / "basin_tables.lock", "4242\n");
    EXPECT_EQ(Run(file), kRunFailed);
    EXPECT_EQ(err_.str(), "fluvix: error: another run (process 4242) is writing the result tables of basin.json in " +
                              (dir_ / "out").string() + " (lock basin_tables.lock); wait for it to end, or use --out\n");
    EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_tables.lock"));
    // Another model's tables in the same folder are not held.
    EXPECT_EQ(Run(Write("other.json", RiverToSea(10))), kRunCompleted) << err_.str();
  }
  // A lock file left by a run that died holds nothing: the next run takes it over, and removes it.
  ASSERT_TRUE(fs::exists(dir_ / "out" / "basin_tables.lock"));
  EXPECT_EQ(Run(file), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_links.csv", "basin_nodes.csv", "other_links.csv",
                                                    "other_nodes.csv"));
}

TEST_F(RunCommand, ResultFilesThatCannotBeWrittenFailTheRun) {
  // A folder where the nodes table must go: the table cannot take its name, whoever runs the test.
  fs::create_directories(dir_ / "out" / "tutorial_nodes.csv");
  EXPECT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("error: Couldn't rename the output file "));
  EXPECT_THAT(err_.str(), HasSubstr("could not all be written"));
  // Neither table looks like a whole run's result.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "tutorial_links.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "tutorial_links.csv.partial"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "tutorial_nodes.csv.partial"));
}

TEST_F(RunCommand, AnEngineFailureIsOneClearLineAndStatusOne) {
  const int rc = Run(Source("tests/driver/basins/channel_loss.json"));
  EXPECT_EQ(rc, kRunFailed);
  const std::string e = err_.str();
  const auto first = e.find("fluvix: error: ");
  ASSERT_NE(first, std::string::npos) << e;
  EXPECT_EQ(e.find("fluvix: ", first + 1), std::string::npos) << "a second fluvix line after the reason:\n" << e;
}

// A basin whose run goes a year past its data: the inflow over two years and the canal's capacity
// keep their last rows for the whole last year; the one-row demand and the repeating pattern of
// the sink hold for every date by design.
std::string PastTheData() {
  return R"({"formatVersion": 1,
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1992-01-01", "startingDate": "1990-01-01", "endingDate": "1993-01-01"},
  "nodes": [
    {"name": "Spring", "type": "NonStorage",
     "adaInflowsM": [["1990-01-01", 100], ["1990-07-01", 80], ["1991-01-01", 90], ["1991-07-01", 70]]},
    {"name": "Farm", "type": "Demand", "adaDemandsM": [["1990-01-01", 20]]},
    {"name": "Town", "type": "Demand", "adaDemandsM": [["1990-01-01", 5], ["1990-06-01", 8]]},
    {"name": "Sea", "type": "Sink"}],
  "links": [
    {"name": "Canal", "from": "Spring", "to": "Farm",
     "maxVariable": [["1990-01-01", 50], ["1991-01-01", 40], ["1991-12-01", 30]]},
    {"name": "Pipe", "from": "Spring", "to": "Town"},
    {"name": "River", "from": "Spring", "to": "Sea"}]
})";
}

TEST_F(RunCommand, CheckAndTheRunSummaryWarnForEverySeriesReadPastItsData) {
  const fs::path model = Write("past.json", PastTheData());
  const std::string spring =
      "node 'Spring' adaInflowsM: the run reads past its data (last row 1991-07-01): 12 steps from 1992-01-01 take "
      "that row's values";
  const std::string canal =
      "link 'Canal' maxVariable: the run reads past its data (last row 1991-12-01): 12 steps from 1992-01-01 take "
      "that row's values";

  std::ostringstream out, err;
  ASSERT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  // The data period is the file's, not the run's.
  EXPECT_THAT(out.str(), HasSubstr("1990-01-01 to 1993-01-01, 36 steps; data from 1990-01-01 to 1992-01-01 (the run ends after the data)"));
  EXPECT_EQ(err.str(), model.string() + ": warning: " + spring + "\n" + model.string() + ": warning: " + canal + "\n");

  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("  series read past their data (warnings)\n    " + spring + "\n    " + canal + "\n"));
  EXPECT_THAT(out_.str(), Not(HasSubstr("'Farm'")));
  EXPECT_THAT(out_.str(), Not(HasSubstr("'Town'")));
}

TEST_F(RunCommand, ARunWithinItsDataHasNoSuchWarning) {
  std::string text = PastTheData();
  text.replace(text.find(R"("endingDate": "1993-01-01")"), 26, R"("endingDate": "1992-01-01")");
  const fs::path model = Write("within.json", text);
  std::ostringstream out, err;
  ASSERT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_THAT(out.str(), HasSubstr("data from 1990-01-01 to 1992-01-01\n"));
  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("read past")));
}

TEST_F(RunCommand, ANegativeInputValueIsReportedWithItsNodeAndSeries) {
  std::string text = PastTheData();
  text.replace(text.find(R"(["1990-07-01", 80])"), 18, R"(["1990-07-01", -80])");
  ASSERT_EQ(Run(Write("negative.json", text)), kRunCompleted) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error:  Array element is negative, setting to zero (node 'Spring' adaInflowsM)\n"));
}

TEST_F(RunCommand, SeriesFilesOutsideTheModelsFolderNeedTheUsersConsent) {
  std::ofstream(dir_ / "inflows.csv") << "Date,Spring\n1990-01-01,100\n";
  fs::create_directories(dir_ / "model");
  std::string text = PastTheData();
  const std::string rows = R"([["1990-01-01", 100], ["1990-07-01", 80], ["1991-01-01", 90], ["1991-07-01", 70]])";
  text.replace(text.find(rows), rows.size(), R"({"csv": "../inflows.csv"})");
  std::ofstream(dir_ / "model" / "m.json") << text;
  const fs::path model = dir_ / "model" / "m.json";

  EXPECT_EQ(Run(model), kRunBadModel);
  EXPECT_THAT(err_.str(), HasSubstr("'../inflows.csv' is outside the model's folder"));
  std::ostringstream out, err;
  EXPECT_EQ(CheckModelFile(model.string(), out, err), kCheckInvalid);
  EXPECT_THAT(err.str(), HasSubstr("--allow-outside-paths"));

  EXPECT_EQ(Run(model, false, true), kRunCompleted) << err_.str();
  FluvixModel::ModelLoadOptions allow;
  allow.allowOutsidePaths = true;
  out.str("");
  err.str("");
  EXPECT_EQ(CheckModelFile(model.string(), out, err, allow), kCheckValid) << err.str();
}

// The installed command itself: usage, version and exit statuses.
int Shell(const std::string& args, std::string* output = nullptr) {
  const std::string cmd = std::string("\"") + FLUVIX_EXE + "\" " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  const int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FluvixCommand, HelpVersionAndUsageErrors) {
  std::string text;
  EXPECT_EQ(Shell("--help", &text), 0);
  EXPECT_THAT(text, HasSubstr("run"));
  EXPECT_THAT(text, HasSubstr("check"));
  EXPECT_EQ(Shell("--version", &text), 0);
  EXPECT_THAT(text, HasSubstr("fluvix "));
  EXPECT_EQ(Shell("", &text), 2);
  EXPECT_EQ(Shell("run", &text), 2);
  EXPECT_EQ(Shell("run /no/such/model.json", &text), 2);
  EXPECT_EQ(Shell("frobnicate", &text), 2);
}

TEST(FluvixCommand, AnUnknownCommandIsNamedAndTheCommandsListed) {
  for (const char* args : {"frobnicate", "chek model.json", "runn --quiet model.json"}) {
    std::string text;
    EXPECT_EQ(Shell(args, &text), 2) << args;
    const std::string given = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_EQ(text, "fluvix: unknown command '" + given + "'; the commands are run, check, mcf (fluvix --help describes them)\n");
  }
}

TEST(FluvixCommand, CheckAndRunWordAMissingFileAlike) {
  std::random_device rd;
  const std::string missing = (fs::temp_directory_path() / ("fluvix-absent-" + std::to_string(rd())) / "basin.json").string();
  const std::string line = missing + ": cannot open the file: No such file or directory\n";
  std::string check, run;
  EXPECT_EQ(Shell("check " + missing, &check), 1);
  EXPECT_EQ(Shell("run --no-progress " + missing, &run), kRunBadModel);
  EXPECT_EQ(check.rfind(line, 0), 0u) << check;
  EXPECT_EQ(run.rfind(line, 0), 0u) << run;
}

TEST(FluvixCommand, RunsStartedTogetherIntoOneFolderLeaveWholeTables) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("fluvix-runs-" + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string model = (fs::path(FLUVIX_SOURCE_DIR) / "examples/tutorial/tutorial.json").string();
  std::string cmd;
  for (int k = 0; k < 4; ++k)
    cmd += "(\"" + std::string(FLUVIX_EXE) + "\" run --quiet --out \"" + dir.string() + "\" \"" + model +
           "\" >/dev/null 2>&1; echo $? >\"" + (dir / ("status" + std::to_string(k))).string() + "\") & ";
  cmd += "wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int completed = 0;
  for (int k = 0; k < 4; ++k) {
    std::ifstream in(dir / ("status" + std::to_string(k)));
    int status = -1;
    in >> status;
    EXPECT_TRUE(status == kRunCompleted || status == kRunFailed) << status;  // refused while another wrote
    completed += status == kRunCompleted;
  }
  EXPECT_GE(completed, 1);
  std::ifstream nodes(dir / "tutorial_nodes.csv");
  std::string line;
  std::getline(nodes, line);
  EXPECT_THAT(line, HasSubstr("date,step,node,name"));
  int rows = 0;
  while (std::getline(nodes, line)) {
    EXPECT_THAT(line, Not(HasSubstr("date,step")));
    ++rows;
  }
  EXPECT_EQ(rows, 120 * 9);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_THAT(e.path().filename().string(), ::testing::AnyOf(::testing::StartsWith("status"),
                                                               ::testing::EndsWith("_nodes.csv"),
                                                               ::testing::EndsWith("_links.csv")));
  fs::remove_all(dir);
}

TEST(FluvixCommand, DevicesAreRefusedNotReadForever) {
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    std::string text;
    EXPECT_EQ(Shell(std::string("check ") + device, &text), 1) << device;
    EXPECT_THAT(text, HasSubstr(std::string(device) + ": cannot open the file: it is not a regular file"));
    EXPECT_EQ(Shell(std::string("run --no-progress ") + device, &text), 2) << device;
    EXPECT_THAT(text, HasSubstr("it is not a regular file"));
  }
  std::string help;
  EXPECT_EQ(Shell("check --help", &help), 0);
  EXPECT_THAT(help, HasSubstr("--allow-outside-paths"));
  EXPECT_EQ(Shell("run --help", &help), 0);
  EXPECT_THAT(help, HasSubstr("--allow-outside-paths"));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
