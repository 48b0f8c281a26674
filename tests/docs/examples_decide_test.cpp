// Every example basin either has priorities that decide its allocation, so that the three solvers
// write the same tables, or is the how-to that shows a tie on purpose, and the run says so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using DocsTest::Source;
using DocsTest::Text;
using ::testing::HasSubstr;

// Runs example models through RunModel under the exact, fast and warm solvers and compares the
// written tables as raw text. Models() collects the paths, RunWith makes one run in a folder of
// its own and reads its tables back, and the tests compare the Run values, with the exact run as
// reference. The model named here is the exception: its ties table must name City and Farm, and
// its links must differ between solvers.
const char* const kTieExample = "howto/priority-tie.json";

// The model files of examples/: the scenario files of ensembles (a "members" list) are not models.
std::vector<std::string> Models() {
  // The "members" test is a plain text search, not a JSON parse. Paths come out relative with
  // forward slashes, so they compare equal to kTieExample on any platform.
  std::vector<std::string> out;
  const fs::path root = Source("examples");
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".json") continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (Text(e.path()).find("\"members\"") == std::string::npos) out.push_back(rel);
  }
  // Directory iteration has no fixed order; sorting makes the order of runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

class ExamplesDecide : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("fluvix-examples-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Run {
    int status = -1;
    std::string summary, nodes, links, ties;
  };
  Run RunWith(const std::string& model, const std::string& solver) {
    RunOptions o;
    o.file = Source("examples/" + model).string();
    // The counter gives each run a new folder: 0-exact, then 1-fast.
    o.outDir = (dir_ / (std::to_string(runs_++) + "-" + solver)).string();
    o.solver = solver;
    o.quiet = true;
    o.progress = false;
    std::ostringstream out, err;
    Run r;
    r.status = RunModel(o, out, err);
    r.summary = out.str();
    // Tables are named after the model's stem: howto/priority-tie.json gives
    // priority-tie_nodes.csv.
    const std::string base = fs::path(model).stem().string();
    r.nodes = Text(fs::path(o.outDir) / (base + "_nodes.csv"));
    r.links = Text(fs::path(o.outDir) / (base + "_links.csv"));
    r.ties = Text(fs::path(o.outDir) / (base + "_ties.csv"));
    return r;
  }

  fs::path dir_;
  int runs_ = 0;
};

TEST_F(ExamplesDecide, EveryExampleGivesTheSameTablesUnderEverySolverOrReportsItsTie) {
  const std::string header = "date,step,objects,priority,amount\n";
  const std::vector<std::string> models = Models();
  ASSERT_GT(models.size(), 10u);
  for (const std::string& m : models) {
    SCOPED_TRACE(m);
    const Run exact = RunWith(m, "exact");
    ASSERT_EQ(exact.status, kRunCompleted);
    ASSERT_THAT(exact.ties, ::testing::StartsWith(header));
    if (m == kTieExample) {
      EXPECT_THAT(exact.ties, HasSubstr("City (demand); Farm (demand)"));
      EXPECT_THAT(exact.summary, HasSubstr("City and Farm draw on the same water at priority 10"));
      // The other solvers are not compared on this model, since they may split the tie
      // differently.
      continue;
    }
    // The header alone means no tie was reported.
    EXPECT_EQ(exact.ties, header) << "a tie the example does not mean";
    EXPECT_THAT(exact.summary, Not(HasSubstr("  ties:")));
    for (const char* solver : {"fast", "warm"}) {
      SCOPED_TRACE(solver);
      const Run other = RunWith(m, solver);
      ASSERT_EQ(other.status, kRunCompleted);
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole tables.
      EXPECT_TRUE(other.nodes == exact.nodes) << "the nodes tables differ";
      EXPECT_TRUE(other.links == exact.links) << "the links tables differ";
      EXPECT_EQ(other.ties, header);
    }
  }
}

// The tie the how-to shows is the one the solvers split differently.
TEST_F(ExamplesDecide, TheSolversSplitThePriorityTieDifferentlyAndEachRunNamesIt) {
  std::vector<std::string> links;
  for (const char* solver : {"exact", "fast", "warm"}) {
    const Run r = RunWith(kTieExample, solver);
    ASSERT_EQ(r.status, kRunCompleted);
    EXPECT_THAT(r.summary, HasSubstr("City and Farm draw on the same water at priority 10 in 4 of 6 steps")) << solver;
    links.push_back(r.links);
  }
  // One solver departing from the exact run is enough.
  EXPECT_TRUE(links[0] != links[1] || links[0] != links[2]);
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
