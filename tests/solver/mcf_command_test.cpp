// The mcf command end to end on small files: its report, its flows file and its exit codes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "cli/mcf_command.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

// The temporary stream closes at the end of its statement, so the text is on disk before the path
// is returned. Reusing a name overwrites the earlier file.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// A file that cannot be opened reads as an empty string, so a missing flows file shows up as a
// failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct McfRun {
  int exitCode;
  std::string out, err;
};

// The default limit is taken from DimacsLimits, so tests that pass none run with the reader's own
// default.
McfRun RunMcf(const std::string& file, const std::string& flows = "",
              std::int64_t maxNodes = fm::DimacsLimits{}.maxNodes) {
  std::ostringstream out, err;
  const int code = fm::RunMcfCommand(file, flows, out, err, maxNodes);
  return {code, out.str(), err.str()};
}

}  // namespace

// The optimum is unique. Arc 1 has room for all 4 units at 2 each, so the direct arc stays empty,
// and arc 2 carries those 4 plus the 2 going round the cycle, 6 in all.
TEST(McfCommand, SolvesAndWritesFlowsInArcOrder) {
  // 4 units from node 1 to node 3: the two-arc path costs 2 per unit, the direct arc 3, and the
  // forced arc 3 -> 2 carries its lower bound round the cycle 2 -> 3 -> 2.
  const std::string file = WriteFile("tiny.min",
                                     "c tiny\n"
                                     "p min 3 4\n"
                                     "n 1 4\n"
                                     "n 3 -4\n"
                                     "a 1 2 0 4 1\n"
                                     "a 2 3 0 9 1\n"
                                     "a 1 3 0 2 3\n"
                                     "a 3 2 2 2 5\n");
  const std::string flows = testing::TempDir() + "/tiny.flows";
  const McfRun run = RunMcf(file, flows);
  EXPECT_EQ(run.exitCode, fm::kMcfOptimal) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "status optimal");
  std::getline(lines, line);
  EXPECT_EQ(line, "objective 20");  // 4*1 + 6*1 + 0*3 + 2*5
  std::getline(lines, line);
  // rfind with position 0 tests for a prefix. The time differs from run to run, so the label alone
  // is checked; the counters below are treated the same way, which leaves the solver free to take
  // another path to the optimum.
  EXPECT_EQ(line.rfind("solve_seconds ", 0), 0u) << line;
  for (const char* counter : {"iterations ", "multinode_iterations ", "augmentations ", "ascents "}) {
    std::getline(lines, line);
    EXPECT_EQ(line.rfind(counter, 0), 0u) << line;
  }
  // One flow per line, in the order of the a lines, with zero flows written too so that line k
  // belongs to arc k.
  EXPECT_EQ(ReadFile(flows), "4\n6\n0\n2\n");
}

// Supplies sum to 0 in both files, so the arc bounds are what rules out a flow: the first must
// send 5 over an arc that holds 3. The status goes to the output stream and the reason to the
// error stream, with no objective or counters.
TEST(McfCommand, InfeasibleFileIsSaidInOneLineWithoutSolving) {
  // The second network passes the solver's capacity check, and the solver never ended on it.
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"short.min", "p min 2 1\nn 1 5\nn 2 -5\na 1 2 0 3 1\n"},
        {"endless-infeasible.min",
         "p min 4 6\nn 1 10\nn 4 -10\na 1 3 0 4 2\na 1 3 0 8 3\na 3 1 1 4 1\n"
         "a 2 4 0 6 4\na 3 4 0 4 2\na 1 3 0 6 1\n"}}) {
    const std::string file = WriteFile(name, text);
    const McfRun run = RunMcf(file);
    EXPECT_EQ(run.exitCode, fm::kMcfInfeasible) << name;
    EXPECT_EQ(run.out, "status infeasible\n") << name;
    EXPECT_EQ(run.err, file + ": no flow within the arc bounds balances every node, so the problem is infeasible\n");
  }
}

TEST(McfCommand, BadInputExitsWithTwoAndNamesTheLine) {
  const std::string file = WriteFile("bad.min", "p min 2 1\na 1 2 0 x 1\n");
  const McfRun run = RunMcf(file);
  EXPECT_EQ(run.exitCode, fm::kMcfBadInput);
  EXPECT_EQ(run.out, "");
  // A substring search is enough here, since the message carries the full path of the temporary
  // file before the line number.
  EXPECT_NE(run.err.find("bad.min:2: capacity 'x' is not an integer"), std::string::npos) << run.err;
  EXPECT_EQ(RunMcf(testing::TempDir() + "/missing.min").exitCode, fm::kMcfBadInput);
}

TEST(McfCommand, UnbalancedSuppliesAreSaidInOneLineWithoutSolving) {
  // The solver gave its internal exit lines on the first and never ended on the second.
  struct Case {
    const char* name;
    const char* text;
    const char* total;
  };
  // The totals are 5 - 3 = 2 and -5, so both signs are covered. The exit code is the same as for
  // bounds that allow no flow, and the error text tells the two apart.
  for (const Case& c : {Case{"surplus.min", "p min 2 1\nn 1 5\nn 2 -3\na 1 2 0 9 1\n", "2"},
                        Case{"endless.min", "p min 3 4\nn 2 -5\na 1 2 0 4 1\na 2 3 0 9 1\na 2 3 0 0 1\na 1 2 0 1 5\n", "-5"}}) {
    const std::string file = WriteFile(c.name, c.text);
    const McfRun run = RunMcf(file);
    EXPECT_EQ(run.exitCode, fm::kMcfInfeasible) << c.name;
    EXPECT_EQ(run.out, "status infeasible\n") << c.name;
    EXPECT_EQ(run.err, file + ": the supplies sum to " + c.total + ", not 0, so no flow can balance every node\n");
  }
}

TEST(McfCommand, NodeCountFollowsTheFileAndTheLimit) {
  // A problem line claiming a hundred million nodes solves at once when no line names them.
  const std::string claim = WriteFile("claim.min", "p min 100000000 1\nn 1 2\nn 2 -2\na 1 2 0 9 3\n");
  const McfRun run = RunMcf(claim);
  EXPECT_EQ(run.exitCode, fm::kMcfOptimal) << run.err;
  // 2 units at cost 3 make 6. The comparison stops after the objective because the lines that
  // follow vary.
  EXPECT_EQ(run.out.rfind("status optimal\nobjective 6\n", 0), 0u) << run.out;

  const std::string far = WriteFile("far.min", "p min 100000000 1\na 1 2000 0 9 3\n");
  // The limit is one below the highest node named, and the last check raises it to exactly 2000,
  // where the file must solve. That file has no supplies, so sending nothing is already optimal.
  // The refusal ends with the option that raises the limit, a hint suited to command line users.
  const McfRun refused = RunMcf(far, "", 1999);
  EXPECT_EQ(refused.exitCode, fm::kMcfBadInput);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: " + far + ":2: end node 2000 is above the node limit of 1999; --max-nodes raises it\n");
  EXPECT_EQ(RunMcf(far, "", 2000).exitCode, fm::kMcfOptimal);
}

// The reader's refusal reaches the user unchanged behind an error prefix, with the same exit code
// as a malformed file.
TEST(McfCommand, DeviceIsBadInput) {
  const McfRun run = RunMcf("/dev/null");
  EXPECT_EQ(run.exitCode, fm::kMcfBadInput);
  EXPECT_EQ(run.err, "error: /dev/null: not a regular file\n");
}
