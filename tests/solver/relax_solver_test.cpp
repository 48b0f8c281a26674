// Known-answer cases of the RELAX-IV solver: tie-breaking by arc and node numbers, the lower-bound
// shift, every infeasibility exit with its lines, and reuse of one solver across networks.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"
#include "test_network.h"

namespace fm = Kwe::Fluvix::FluvixModel;
using FluvixSolverTest::TestNetwork;

namespace {

struct Solved {
  bool feasible;
  std::vector<std::int64_t> flows;
  std::string log;
};

Solved Solve(fm::RelaxSolverBlocks& blocks, const TestNetwork& net) {
  std::ostringstream log;
  blocks.SetLog(log);
  net.LoadInto(blocks);
  blocks.Solve();
  Solved out{blocks.Feasible(), {}, log.str()};
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) out.flows.push_back(blocks.Flow(k));
  return out;
}

Solved Solve(const TestNetwork& net) {
  fm::RelaxSolverBlocks blocks;
  return Solve(blocks, net);
}

constexpr std::int64_t kUnbounded = 299999999;

}  // namespace

struct KnownAnswer {
  const char* name;
  TestNetwork network;
  std::vector<std::int64_t> flows;
};

class RelaxKnownAnswer : public testing::TestWithParam<KnownAnswer> {};

TEST_P(RelaxKnownAnswer, GivesTheFlowsTheTieRulesFix) {
  const KnownAnswer& c = GetParam();
  fm::RelaxSolverBlocks blocks;
  const Solved s = Solve(blocks, c.network);
  ASSERT_TRUE(s.feasible) << s.log;
  EXPECT_EQ(s.flows, c.flows);
  EXPECT_EQ(s.log, "");
  EXPECT_TRUE(blocks.SolutionChecked());
  EXPECT_EQ(blocks.SavedArcCount(), c.network.ArcCount());
  EXPECT_EQ(blocks.SavedPrimalCost(), blocks.SavedDualCost());
  for (std::int64_t i = 1; i <= c.network.nodeCount; ++i) EXPECT_EQ(blocks.RemainingDeficit(i), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelaxKnownAnswer,
    testing::Values(
        // Balanced lists start in decreasing arc order, so of two equal-cost parallel arcs the
        // higher-numbered one is tried first and carries the flow.
        KnownAnswer{"ParallelEqualCostArcsFavourTheLaterArc",
                    TestNetwork{2, {{1, 2, 0, 10, 0}, {1, 2, 0, 10, 0}}, {-5, 5}},
                    {0, 5}},
        KnownAnswer{"ParallelEqualNegativeCostArcsBothSaturate",
                    TestNetwork{2, {{1, 2, 0, 3, -7}, {1, 2, 0, 4, -7}, {2, 1, 0, kUnbounded, 0}}, {}},
                    {3, 4, 7}},
        // A forced link 3 -> 7 (lo = hi = 500) is carried by the deficits of its ends and comes
        // back with its full flow; the return path takes the same 500.
        KnownAnswer{"ForcedFlowIsCarriedByTheDeficits",
                    TestNetwork{7, {{3, 7, 500, 500, 0}, {7, 3, 0, 1000, 1}}, {}},
                    {500, 500}},
        KnownAnswer{"ZeroCapacityArcGetsNoFlow",
                    TestNetwork{2, {{1, 2, 0, 0, -5}, {1, 2, 0, 9, 1}}, {-4, 4}},
                    {0, 4}},
        KnownAnswer{"NoDeficitsAndNonNegativeCostsGiveZeroFlow",
                    TestNetwork{3, {{1, 2, 0, 9, 0}, {2, 3, 0, 9, 4}, {3, 1, 0, 9, 1}}, {}},
                    {0, 0, 0}},
        KnownAnswer{"SingleNode", TestNetwork{1, {}, {}}, {}},
        // Priority costs: the demand of lower priority number (more negative cost) is served
        // first; the remainder spills.
        KnownAnswer{"PriorityCostsServeTheSeniorDemand",
                    TestNetwork{5,
                                {{1, 2, 0, 60, 10 * 3 - 50000},
                                 {1, 3, 0, 60, 10 * 1 - 50000},
                                 {1, 4, 0, kUnbounded, 0},
                                 {2, 5, 0, kUnbounded, 0},
                                 {3, 5, 0, kUnbounded, 0},
                                 {4, 5, 0, kUnbounded, 0},
                                 {5, 1, 100, 100, 0}},
                                {}},
                    {40, 60, 0, 40, 60, 0, 100}}),
    [](const testing::TestParamInfo<KnownAnswer>& info) { return info.param.name; });

TEST(RelaxSolver, CountersReportTheWorkOfTheLastSolve) {
  fm::RelaxSolverBlocks blocks;
  Solve(blocks, TestNetwork{4, {{1, 2, 0, 9, 1}, {2, 3, 0, 9, 1}, {3, 4, 0, 9, 1}}, {-5, 0, 0, 5}});
  EXPECT_GT(blocks.Counters().iterations, 0);
  // Nothing to balance: the queue empties without an iteration, and nothing is left over.
  Solve(blocks, TestNetwork{3, {{1, 2, 0, 9, 0}, {2, 3, 0, 9, 4}}, {}});
  EXPECT_EQ(blocks.Counters().iterations, 0);
  EXPECT_EQ(blocks.Counters().multinodeIterations, 0);
  EXPECT_EQ(blocks.Counters().augmentations, 0);
  EXPECT_EQ(blocks.Counters().ascents, 0);
}

struct InfeasibleCase {
  const char* name;
  TestNetwork network;
  const char* lines;
};

class RelaxInfeasible : public testing::TestWithParam<InfeasibleCase> {};

TEST_P(RelaxInfeasible, WritesItsLinesAndLeavesNoSavedSolution) {
  const InfeasibleCase& c = GetParam();
  fm::RelaxSolverBlocks blocks;
  // A feasible solve first, so that a saved solution exists to be cleared.
  ASSERT_TRUE(Solve(blocks, TestNetwork{2, {{1, 2, 0, 5, 1}}, {-2, 2}}).feasible);
  ASSERT_EQ(blocks.SavedArcCount(), 1);
  const Solved s = Solve(blocks, c.network);
  EXPECT_FALSE(s.feasible);
  EXPECT_EQ(s.log, c.lines);
  EXPECT_EQ(blocks.SavedArcCount(), 0);
  EXPECT_EQ(blocks.SavedPrimalCost(), 0);
}

constexpr std::int64_t kHuge = 1'500'000'000'000'000'000;  // makes a capacity sum pass infinity
constexpr std::int64_t kBig = 1'000'000'000'000'000'000;

INSTANTIATE_TEST_SUITE_P(
    Exits, RelaxInfeasible,
    testing::Values(
        InfeasibleCase{"SurplusAboveOutgoingCapacity",
                       TestNetwork{2, {{1, 2, 0, 3, 1}}, {-5, 5}},
                       "EXOGENOUS FLOW INTO NODE 1.\nEXIT DURING CAPACITY ADJUSTMENT.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"},
        // Forced inflows (lo = hi) into node 2 exceed what can leave it.
        InfeasibleCase{"ForcedInflowAboveOutgoingCapacity",
                       TestNetwork{3, {{1, 2, 40, 40, 0}, {1, 2, 30, 30, 0}, {2, 3, 0, 50, 0}, {3, 1, 0, 100, 0}}, {}},
                       "EXOGENOUS FLOW INTO NODE 2.\nEXIT DURING CAPACITY ADJUSTMENT.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"},
        InfeasibleCase{"DemandAboveIncomingCapacity",
                       TestNetwork{3, {{1, 2, 0, 5, 0}, {1, 3, 0, 15, 0}}, {-10, 10, 0}},
                       "EXOGENOUS FLOW OUT OF NODE 2.\nEXIT DURING CAPACITY ADJUSTMENT.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"},
        // Capacities whose sums pass infinity are not checked up front; the initial relaxation
        // passes then find no breakpoint.
        InfeasibleCase{"NoBreakpointInTheInitialPasses",
                       TestNetwork{3, {{1, 2, 0, kHuge, -2}, {2, 3, 0, kHuge, 0}, {1, 3, 0, kBig, 2}}, {1, -3, 2}},
                       "NO BREAKPOINT IS LEFT AND DUAL ASCENT IS STILL POSSIBLE.\n"
                       "EXIT DURING PERFORMING SINGLE NODE RELAXATION ITERATIONS.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"},
        InfeasibleCase{"UnboundedDualInASingleNodeIteration",
                       TestNetwork{4, {{4, 1, 0, kBig, 2}, {3, 2, 0, kHuge, 0}, {2, 3, 0, 0, 2}, {3, 4, 0, kHuge, -1}}, {3, 1, 1, -5}},
                       "THE DUAL COST CAN BE DECREASED WITHOUT BOUND.\n"
                       "EXIT DURING A SINGLE NODE ITERATION AT NODE 3.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"},
        // Every node passes the local check; only a cut of several nodes shows the shortage.
        InfeasibleCase{"ShortageAcrossACut",
                       TestNetwork{4, {{1, 3, 0, 0, 2}, {3, 4, 0, 4, -2}, {2, 1, 0, 2, 0}, {1, 2, 0, 0, -1}, {4, 1, 0, 4, -1}}, {0, -1, -3, 4}},
                       "EXIT DURING TRYING MULTI-NODE PRICE CHANGE.\n"
                       "PROBLEM IS FOUND TO BE INFEASIBLE.\n"}),
    [](const testing::TestParamInfo<InfeasibleCase>& info) { return info.param.name; });

TEST(RelaxSolver, UnbalancedSuppliesAreInfeasible) {
  // Total supply 5, total demand 3, every node within its own capacity.
  const Solved s = Solve(TestNetwork{3, {{1, 2, 0, 9, 1}, {2, 3, 0, 9, 1}, {1, 3, 0, 9, 5}}, {-5, 0, 3}});
  EXPECT_FALSE(s.feasible);
  EXPECT_NE(s.log.find("PROBLEM IS FOUND TO BE INFEASIBLE."), std::string::npos);
}

TEST(RelaxSolver, ReusedSolverGivesTheSameFlowsAsAFreshOne) {
  // A larger network grows the arrays; the smaller one after it must not see its leftovers, and
  // the larger one again must not see the smaller one's.
  TestNetwork big{6, {}, {-7, 0, 0, 0, 0, 7}};
  for (std::int64_t i = 1; i < 6; ++i)
    for (std::int64_t j = i + 1; j <= 6; ++j) big.arcs.push_back({i, j, 0, 3, (i * 7 + j * 3) % 5});
  const TestNetwork small{3, {{1, 2, 0, 4, 1}, {1, 3, 0, 4, 1}, {2, 3, 0, 4, 0}}, {-4, 0, 4}};

  fm::RelaxSolverBlocks reused;
  const Solved big1 = Solve(reused, big);
  const Solved small1 = Solve(reused, small);
  const Solved big2 = Solve(reused, big);
  EXPECT_EQ(small1.flows, Solve(small).flows);
  EXPECT_EQ(big1.flows, Solve(big).flows);
  EXPECT_EQ(big2.flows, big1.flows);
}

// The saved copy covers the last solve's nodes and arcs; what a larger network saved before lies
// past them and must not survive.
TEST(RelaxSolver, SavedCopyOfASmallerNetworkKeepsNothingOfTheLarger) {
  TestNetwork big{6, {}, {-7, 0, 0, 0, 0, 7}};
  for (std::int64_t i = 1; i < 6; ++i)
    for (std::int64_t j = i + 1; j <= 6; ++j) big.arcs.push_back({i, j, 0, 3, (i * 7 + j * 3) % 5 + 1});
  const TestNetwork small{3, {{1, 2, 0, 4, 1}, {1, 3, 0, 4, 1}, {2, 3, 0, 4, 0}}, {-4, 0, 4}};

  fm::RelaxSolverBlocks blocks;
  ASSERT_TRUE(Solve(blocks, big).feasible);
  ASSERT_EQ(blocks.SavedArcCount(), big.ArcCount());
  bool bigSavedSomething = false;
  for (std::int64_t k = small.ArcCount() + 1; k <= big.ArcCount(); ++k)
    bigSavedSomething = bigSavedSomething || blocks.SavedFlow(k) != 0;
  for (std::int64_t i = small.nodeCount + 1; i <= big.nodeCount; ++i)
    bigSavedSomething = bigSavedSomething || blocks.SavedPrice(i) != 0;
  ASSERT_TRUE(bigSavedSomething) << "the larger network should leave flows or prices past the smaller's";

  ASSERT_TRUE(Solve(blocks, small).feasible);
  ASSERT_EQ(blocks.SavedArcCount(), small.ArcCount());
  for (std::int64_t k = small.ArcCount() + 1; k <= big.ArcCount(); ++k)
    EXPECT_EQ(blocks.SavedFlow(k), 0) << "arc " << k;
  for (std::int64_t i = small.nodeCount + 1; i <= big.nodeCount; ++i)
    EXPECT_EQ(blocks.SavedPrice(i), 0) << "node " << i;
}

TEST(RelaxSolver, UnallocatableNetworkIsAnErrorBeforeTheSolve) {
  fm::RelaxSolverBlocks blocks;
  EXPECT_THROW(blocks.BeginNetwork(0, 0), fm::FluvixException);
  EXPECT_THROW(blocks.BeginNetwork(3, -1), fm::FluvixException);
  EXPECT_THROW(blocks.BeginNetwork(std::int64_t{1} << 60, 1), fm::FluvixException);
  EXPECT_THROW(blocks.BeginNetwork(std::int64_t{1} << 40, std::int64_t{1} << 41), fm::FluvixException);
  // The solver stays usable after the refusal.
  EXPECT_TRUE(Solve(blocks, TestNetwork{2, {{1, 2, 0, 5, 1}}, {-2, 2}}).feasible);
}
