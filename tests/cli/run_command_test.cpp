// The fluvix command as a user meets it: exit statuses, messages and output files of `fluvix run`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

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

  int Run(const fs::path& file, bool quiet = false) {
    RunOptions o;
    o.file = file.string();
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

TEST(FluvixCommand, McfNodeLimitIsAnOption) {
  const std::string file = testing::TempDir() + "/node-twenty.min";
  std::ofstream(file) << "p min 100000000 1\na 1 20 0 5 1\n";
  std::string text;
  EXPECT_EQ(Shell("mcf " + file, &text), 0) << text;
  EXPECT_EQ(Shell("mcf --max-nodes 20 " + file, &text), 0) << text;
  EXPECT_EQ(Shell("mcf --max-nodes 19 " + file, &text), 2);
  EXPECT_THAT(text, HasSubstr(":2: end node 20 is above the node limit of 19; --max-nodes raises it"));
  EXPECT_EQ(Shell("mcf --max-nodes 0 " + file, &text), 2);
  EXPECT_THAT(text, HasSubstr("--max-nodes"));
  fs::remove(file);
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
