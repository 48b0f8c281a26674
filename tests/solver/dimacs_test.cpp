// The DIMACS reader: what a well-formed file becomes, and a clear error naming the line for
// every kind of malformed input.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/solver/dimacs.h"
#include "engine/solver/relax_solver.h"
#include "lemon_peer.h"
#include "libfluvix/common/fluvix_exception.h"

namespace fm = Kwe::Fluvix::FluvixModel;

// One input exercises the lenient parts of the format together: a blank line, comments before and
// after data, tabs as separators and an explicit plus sign. Node 2 has no n line, so its supply is
// 0 and the vector reads 4, 0, -4.
TEST(DimacsReader, ReadsNodesAndArcsInFileOrder) {
  std::istringstream in(
      "c a comment\n"
      "p min 3 2\n"
      "\n"
      "n 1 4\n"
      "n 3 -4\n"
      "c comments may come anywhere\n"
      "a 1 2 1 7 -3\n"
      "a\t2 3 0 9 +5\n");
  const fm::DimacsNetwork net = fm::ReadDimacsNetwork(in, "x.min");
  EXPECT_EQ(net.nodeCount, 3);
  EXPECT_EQ(net.supply, (std::vector<std::int64_t>{4, 0, -4}));
  EXPECT_EQ(net.startNode, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(net.endNode, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(net.lower, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(net.upper, (std::vector<std::int64_t>{7, 9}));
  EXPECT_EQ(net.cost, (std::vector<std::int64_t>{-3, 5}));

  // A supply is a negative deficit: the solver must ship 4 from node 1 to node 3.
  fm::RelaxSolverBlocks blocks;
  // Takes the parsed network through to a solve, which would expose a supply loaded with the wrong
  // sign. Arcs are numbered from 1 in file order, so Flow(1) is 1 -> 2 and Flow(2) is 2 -> 3. Both
  // must carry 4, since there is no other route.
  fm::LoadDimacsNetwork(net, blocks);
  blocks.Solve();
  ASSERT_TRUE(blocks.Feasible());
  EXPECT_EQ(blocks.Flow(1), 4);
  EXPECT_EQ(blocks.Flow(2), 4);
}

struct BadInput {
  const char* name;
  const char* text;
  const char* message;
};

// Each BadInput becomes its own test, so one wrong message does not hide the rest.
class DimacsReaderError : public testing::TestWithParam<BadInput> {};

TEST_P(DimacsReaderError, NamesTheLine) {
  std::istringstream in(GetParam().text);
  // A plain try block is used so that the whole message can be compared, file name and line number
  // included. FAIL makes input that parses without an error count as a failure.
  try {
    fm::ReadDimacsNetwork(in, "bad.min");
    FAIL() << "no error for: " << GetParam().text;
  } catch (const fm::FluvixException& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DimacsReaderError,
    testing::Values(
        BadInput{"NoProblemLine", "c nothing here\n", "bad.min: no problem line 'p min NODES ARCS'"},
        BadInput{"ArcBeforeProblemLine", "a 1 2 0 5 1\np min 2 1\n",
                 "bad.min:1: 'a' line before the problem line"},
        BadInput{"NotAMinProblem", "p max 2 1\n", "bad.min:1: problem line must read 'p min NODES ARCS'"},
        BadInput{"SecondProblemLine", "p min 2 0\np min 2 0\n", "bad.min:2: second problem line"},
        BadInput{"NoNodes", "p min 0 0\n", "bad.min:1: node count must be at least 1"},
        BadInput{"UnknownLineType", "p min 2 0\nx 1 2\n", "bad.min:2: unknown line type 'x'"},
        BadInput{"NodeOutOfRange", "p min 2 1\nc\na 1 3 0 5 1\n", "bad.min:3: end node 3 is not in 1..2"},
        BadInput{"NotAnInteger", "p min 2 1\na 1 2 0 5 1.5\n", "bad.min:2: cost '1.5' is not an integer"},
        BadInput{"PlusThenMinus", "p min 2 0\nn 1 +-1\n", "bad.min:2: supply '+-1' is not an integer"},
        BadInput{"TwoPluses", "p min 2 1\na 1 2 0 ++5 1\n", "bad.min:2: capacity '++5' is not an integer"},
        BadInput{"MinusThenPlus", "p min 2 1\na 1 2 -+1 5 1\n", "bad.min:2: lower bound '-+1' is not an integer"},
        BadInput{"LonePlus", "p min 2 1\na 1 2 0 5 +\n", "bad.min:2: cost '+' is not an integer"},
        BadInput{"NodeAboveLimit", "p min 20000000 1\na 1 10000001 0 5 1\n",
                 "bad.min:2: end node 10000001 is above the node limit of 10000000"},
        BadInput{"MissingField", "p min 2 1\na 1 2 0 5\n", "bad.min:2: missing cost"},
        BadInput{"ExtraField", "p min 2 0\nn 1 5 7\n", "bad.min:2: unexpected '7' at end of line"},
        BadInput{"SecondSupply", "p min 2 0\nn 1 5\nn 1 -5\n", "bad.min:3: second supply for node 1"},
        BadInput{"LowerAboveCapacity", "p min 2 1\na 1 2 6 5 1\n",
                 "bad.min:2: lower bound 6 exceeds capacity 5"},
        BadInput{"ValueOutOfRange", "p min 2 1\na 1 2 0 99999999999999999999 1\n",
                 "bad.min:2: capacity '99999999999999999999' is out of range"},
        BadInput{"TooManyArcs", "p min 2 1\na 1 2 0 5 1\na 2 1 0 5 1\n",
                 "bad.min:3: more arcs than the 1 declared"},
        BadInput{"TooFewArcs", "p min 2 2\na 1 2 0 5 1\n",
                 "bad.min:1: problem line declares 2 arcs but the file has 1"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

TEST(DimacsReader, MissingFileIsAnError) {
  EXPECT_THROW(fm::ReadDimacsFile(testing::TempDir() + "/no-such-file.min"), fm::FluvixException);
}

TEST(DimacsReader, NodesFollowTheLinesNotTheProblemLine) {
  // The problem line may claim any number of nodes; only those up to the highest one named are
  // held, since the others are isolated and carry no supply.
  struct Case {
    const char* text;
    std::int64_t nodeCount;
    std::vector<std::int64_t> supply;
  };
  // With no node named the count is still 1, not 0. In the second case the n and a lines reach
  // node 3, giving -5, 0, 5; in the third an arc alone raises the count to 4. The claimed
  // 100000000 is above the default node limit yet is accepted, because the limit applies to nodes
  // that lines name.
  for (const Case& c : {Case{"p min 100000000 0\n", 1, {0}},
                        Case{"p min 100000000 1\nn 3 5\nn 1 -5\na 3 1 0 9 2\n", 3, {-5, 0, 5}},
                        Case{"p min 9 1\na 2 4 0 9 2\n", 4, {0, 0, 0, 0}}}) {
    std::istringstream in(c.text);
    const fm::DimacsNetwork net = fm::ReadDimacsNetwork(in, "x.min");
    EXPECT_EQ(net.nodeCount, c.nodeCount) << c.text;
    EXPECT_EQ(net.supply, c.supply) << c.text;
    EXPECT_EQ(net.SupplyTotal(), 0) << c.text;
  }
}

// The limit is inclusive: node 50 is refused at 49 and accepted at 50. The second field of
// DimacsLimits is added to the message after a semicolon, which lets a caller say how its own
// users can raise the limit.
TEST(DimacsReader, NodeLimitCanBeSetAndNamesHowToRaiseIt) {
  const std::string text = "p min 100 1\na 1 50 0 5 1\n";
  std::istringstream low(text);
  try {
    fm::ReadDimacsNetwork(low, "x.min", fm::DimacsLimits{49, "raise it"});
    FAIL() << "node 50 passed a limit of 49";
  } catch (const fm::FluvixException& e) {
    EXPECT_EQ(std::string(e.what()), "x.min:2: end node 50 is above the node limit of 49; raise it");
  }
  std::istringstream enough(text);
  EXPECT_EQ(fm::ReadDimacsNetwork(enough, "x.min", fm::DimacsLimits{50, ""}).nodeCount, 50);
}

// 7 - 3 - 1 = 3. The reader accepts supplies that do not balance, so a caller that needs a total
// of 0 has to check SupplyTotal itself.
TEST(DimacsReader, SupplyTotalSumsTheSupplies) {
  std::istringstream in("p min 3 0\nn 1 7\nn 2 -3\nn 3 -1\n");
  EXPECT_EQ(fm::ReadDimacsNetwork(in, "x.min").SupplyTotal(), 3);
}

// Read as a stream, /dev/null would look like an empty file and give the missing problem line
// error, so the exact message shows which check fired. The first list element spells out its pair
// type because the braced second one cannot be deduced without it.
TEST(DimacsReader, RefusesWhatIsNotARegularFile) {
  // A device or a folder is refused by name, before any read.
  for (const auto& [path, message] :
       {std::pair<std::string, std::string>{"/dev/null", "/dev/null: not a regular file"},
        {testing::TempDir(), testing::TempDir() + ": cannot open file: it is a directory"}}) {
    try {
      fm::ReadDimacsFile(path);
      FAIL() << "no error for " << path;
    } catch (const fm::FluvixException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// Malformed text throws out of this helper and fails the calling test.
fm::DimacsNetwork Parse(const std::string& text) {
  std::istringstream in(text);
  return fm::ReadDimacsNetwork(in, "x.min");
}

TEST(DimacsFeasibility, ShipsWhatTheBoundsAllow) {
  struct Case {
    const char* name;
    const char* text;
    std::int64_t shipped, needed;
  };
  // The expected values follow from first sending the lower bound along each arc, then shipping
  // what that leaves unbalanced. In NegativeBounds, -5 on 1 -> 2 and -2 on 2 -> 1 leave node 1
  // with 5 - 2 = 3 to send and node 2 short of 3; 1 -> 2 has room for 4 more, so 3 of 3 ship. A
  // self-loop's bound cancels at its own node, hence 0 of 0. In the last case the forced unit on 3
  // -> 1 raises the need to 11, and 1 + 4 = 5 get through.
  for (const Case& c : {
           Case{"Path", "p min 3 2\nn 1 4\nn 3 -4\na 1 2 0 4 1\na 2 3 0 9 1\n", 4, 4},
           Case{"NarrowPath", "p min 3 2\nn 1 4\nn 3 -4\na 1 2 0 4 1\na 2 3 0 3 1\n", 3, 4},
           Case{"ParallelArcs", "p min 2 2\nn 1 5\nn 2 -5\na 1 2 0 2 1\na 1 2 0 3 7\n", 5, 5},
           // A lower bound must go round: 2 -> 3 -> 2 carries 2 with no supply at all.
           Case{"ForcedCycle", "p min 3 2\na 2 3 2 2 5\na 3 2 0 9 1\n", 2, 2},
           Case{"ForcedIntoADeadEnd", "p min 2 1\na 1 2 3 5 1\n", 0, 3},
           Case{"NegativeBounds", "p min 2 2\na 1 2 -5 -1 1\na 2 1 -2 4 1\n", 3, 3},
           Case{"SelfLoopWithLowerBound", "p min 1 1\na 1 1 7 9 -1\n", 0, 0},
           // Node 2 has no way in, so node 4 gets at most the 4 that 3 -> 4 carries; the solver
           // never ended on this one.
           Case{"SolverNeverEnded",
                "p min 4 6\nn 1 10\nn 4 -10\na 1 3 0 4 2\na 1 3 0 8 3\na 3 1 1 4 1\n"
                "a 2 4 0 6 4\na 3 4 0 4 2\na 1 3 0 6 1\n",
                5, 11},
       }) {
    const fm::DimacsFeasibility f = fm::CheckDimacsFeasibility(Parse(c.text));
    EXPECT_EQ(f.shipped, c.shipped) << c.name;
    EXPECT_EQ(f.needed, c.needed) << c.name;
    EXPECT_EQ(f.Feasible(), c.shipped == c.needed) << c.name;
  }
}

TEST(DimacsFeasibility, AgreesWithNetworkSimplexOnRandomNetworks) {
  // Sparse random networks with balanced supplies, many of them infeasible.
  std::mt19937_64 rng(424242);
  // Both ends are inclusive. The generator is captured by reference so that each draw advances it;
  // a copy would repeat the same value.
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int feasible = 0;
  constexpr int kNetworks = 400;
  for (int v = 0; v < kNetworks; ++v) {
    fm::DimacsNetwork net;
    net.nodeCount = uniform(2, 9);
    net.supply.assign(static_cast<std::size_t>(net.nodeCount), 0);
    // Each round adds and subtracts the same amount, so the total stays 0. Both draws may pick the
    // same node, which then cancels out.
    for (int s = 0; s < 3; ++s) {
      const std::int64_t amount = uniform(0, 6);
      net.supply[static_cast<std::size_t>(uniform(0, net.nodeCount - 1))] += amount;
      net.supply[static_cast<std::size_t>(uniform(0, net.nodeCount - 1))] -= amount;
    }
    // The arc count is drawn once, from 0 to three times the node count. Self-loops and parallel
    // arcs can occur.
    for (std::int64_t k = uniform(0, 3 * net.nodeCount); k > 0; --k) {
      const std::int64_t low = uniform(-2, 2);
      net.startNode.push_back(uniform(1, net.nodeCount));
      net.endNode.push_back(uniform(1, net.nodeCount));
      net.lower.push_back(low);
      // Adding to the lower bound keeps the upper one from falling below it; adding 0 gives an arc
      // with a fixed flow.
      net.upper.push_back(low + uniform(0, 6));
      net.cost.push_back(uniform(-3, 5));
    }
    const bool ours = fm::CheckDimacsFeasibility(net).Feasible();
    const FluvixTestPeers::LemonPeer peer(
        {net.nodeCount, net.supply, net.startNode, net.endNode, net.lower, net.upper, net.cost});
    // Upper bounds are finite here, so the problem cannot be unbounded, and a result other than
    // optimal means infeasible. Costs therefore have no say in the comparison.
    EXPECT_EQ(ours, peer.NetworkSimplex().optimal) << "network " << v;
    feasible += ours ? 1 : 0;
  }
  // Both answers occur often enough to mean something.
  EXPECT_GT(feasible, kNetworks / 10);
  // With 400 networks, the feasible count must lie from 41 to 359.
  EXPECT_LT(feasible, kNetworks * 9 / 10);
}
