// The fluvix command as a user meets it: exit statuses, messages and output files of `fluvix run`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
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
    RunOptions o;
    o.file = file.string();
    o.allowOutsidePaths = allowOutsidePaths;
    o.outDir = (dir_ / "out").string();
    o.quiet = quiet;
    o.progress = false;
    out_.str("");
    err_.str("");
    return RunModel(o, out_, err_);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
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
  EXPECT_THAT(err_.str(), HasSubstr("infeasible"));
  for (const auto& name : OutputNames()) EXPECT_THAT(name, ::testing::EndsWith(".partial"));
  EXPECT_THAT(out_.str(), HasSubstr("incomplete output files"));
}

TEST_F(RunCommand, ResultFilesThatCannotBeWrittenFailTheRun) {
  // A folder where the nodes table must go: the file cannot be opened, whoever runs the test.
  fs::create_directories(dir_ / "out" / "tutorial_nodes.csv.partial");
  EXPECT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("error: Couldn't write the output file "));
  EXPECT_THAT(err_.str(), HasSubstr("could not all be written"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "tutorial_links.csv"));  // renamed .partial: not a whole run's result
}

TEST_F(RunCommand, AnEngineFailureIsOneClearLineAndStatusOne) {
  const int rc = Run(Source("tests/driver/basins/channel_loss.json"));
  EXPECT_EQ(rc, kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("fluvix: error: "));
  EXPECT_THAT(err_.str(), HasSubstr("the run failed"));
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
