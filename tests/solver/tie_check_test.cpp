// The tie check on solved networks: which arcs another optimal flow could change, from the prices
// of each solver. On random networks an oracle decides it independently: arc a's flow is fixed on
// the optimal face exactly when the least and the largest flow on a among the optima agree, which
// two solves with a's cost nudged below the cost scale find.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "engine/solver/tie_check.h"
#include "lemon_peer.h"
#include "random_networks.h"
#include "test_network.h"

namespace fm = Kwe::Fluvix::FluvixModel;
using FluvixSolverTest::Circulation;
using FluvixSolverTest::RandomNetwork;
using FluvixSolverTest::SolveFast;
using FluvixSolverTest::TestArc;
using FluvixSolverTest::TestNetwork;

namespace {

std::vector<fm::ResidualArc> RelaxResidual(const fm::RelaxSolverBlocks& b) {
  std::vector<fm::ResidualArc> out(static_cast<std::size_t>(b.ArcCount()) + 1);
  for (std::int64_t k = 1; k <= b.ArcCount(); ++k)
    out[static_cast<std::size_t>(k)] = {static_cast<std::int32_t>(b.StartNode(k)), static_cast<std::int32_t>(b.EndNode(k)),
                                        b.ReducedCost(k), b.ResidualCapacity(k), b.FlowAboveLower(k)};
  return out;
}

std::vector<std::int64_t> OpenArcs(const TestNetwork& net, const std::vector<fm::ResidualArc>& residual) {
  const fm::OpenFlows flows = fm::FindOpenFlows(static_cast<std::int32_t>(net.nodeCount), residual);
  std::vector<std::int64_t> open;
  for (std::size_t k = 1; k < flows.open.size(); ++k)
    if (flows.open[k]) open.push_back(static_cast<std::int64_t>(k));
  return open;
}

struct Solved {
  std::vector<std::int64_t> flow;  // by arc, index k - 1
  std::vector<fm::ResidualArc> residual;
};

Solved SolveExact(const TestNetwork& net) {
  fm::RelaxSolverBlocks blocks;
  net.LoadInto(blocks);
  blocks.Solve();
  Solved s;
  if (!blocks.Feasible()) return s;
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) s.flow.push_back(blocks.Flow(k));
  s.residual = RelaxResidual(blocks);
  return s;
}

// Empty residual when the fast solver's own potentials gave no prices.
Solved SolveWithFast(const TestNetwork& net) {
  fm::NetworkSimplexSolver fast;
  Solved s;
  s.flow = SolveFast(fast, net);
  if (!s.flow.empty() && !fast.Residuals(s.residual)) s.residual.clear();
  return s;
}

// Nodes: 1 river, 2 and 3 demands, 4 the demand sink, 5 the inflow source; arc 1 the forced inflow.
TestNetwork TwoDemands(std::int64_t inflow, std::int64_t costA, std::int64_t costB) {
  TestNetwork net;
  net.nodeCount = 5;
  net.arcs = {{5, 1, inflow, inflow, 0}, {1, 2, 0, 100, 0}, {1, 3, 0, 100, 0},
              {2, 4, 0, 4, costA}, {3, 4, 0, 4, costB}, {4, 5, 0, 100, 0}};
  return net;
}

TEST(TieCheck, OpenArcsOfSmallNetworks) {
  TestNetwork chain;  // one way only: flows between their bounds, but nothing to trade with
  chain.nodeCount = 3;
  chain.arcs = {{3, 1, 5, 5, 0}, {1, 2, 0, 10, 0}, {2, 3, 0, 10, -1}};
  TestNetwork parallel = chain;  // two links of one cost side by side
  parallel.arcs.insert(parallel.arcs.begin() + 1, TestArc{1, 2, 0, 10, 0});
  TestNetwork zeroLoop;  // a cycle of zero cost carrying nothing, beside a decided delivery
  zeroLoop.nodeCount = 4;
  zeroLoop.arcs = {{3, 1, 5, 5, 0}, {1, 2, 0, 10, 0}, {2, 3, 0, 10, -1}, {1, 4, 0, 10, 0}, {4, 1, 0, 10, 0}};
  struct Case {
    const char* name;
    TestNetwork net;
    std::vector<std::int64_t> open;
  };
  const std::vector<Case> cases{
      {"equal priorities, water short", TwoDemands(5, -100, -100), {2, 3, 4, 5}},
      {"different priorities", TwoDemands(5, -100, -90), {}},
      {"equal priorities, water enough", TwoDemands(8, -100, -100), {}},
      {"a chain", chain, {}},
      {"parallel links", parallel, {2, 3}},
      {"a zero-cost loop", zeroLoop, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Solved exact = SolveExact(c.net);
    ASSERT_FALSE(exact.flow.empty());
    EXPECT_EQ(OpenArcs(c.net, exact.residual), c.open) << "exact prices";
    const Solved fast = SolveWithFast(c.net);
    ASSERT_FALSE(fast.residual.empty());
    EXPECT_EQ(OpenArcs(c.net, fast.residual), c.open) << "fast prices";
  }
}

// The most that can move between the two demands is what one has and the other lacks.
TEST(TieCheck, LargestAmountIsWhatOneDemandCanGiveTheOther) {
  for (const TestNetwork& net : {TwoDemands(5, -100, -100), TwoDemands(7, -100, -100), TwoDemands(2, -100, -100)}) {
    for (const Solved& s : {SolveExact(net), SolveWithFast(net)}) {
      ASSERT_FALSE(s.residual.empty());
      const fm::OpenFlows flows = fm::FindOpenFlows(5, s.residual);
      std::vector<std::size_t> component;
      for (std::size_t k = 1; k < flows.open.size(); ++k)
        if (flows.open[k]) component.push_back(k);
      std::vector<unsigned char> marked(s.residual.size(), 0);
      marked[4] = marked[5] = 1;  // the two deliveries
      const std::int64_t a = s.flow[3], b = s.flow[4];
      const std::int64_t expected = std::max(std::min(a, 4 - b), std::min(b, 4 - a));
      EXPECT_EQ(fm::LargestOpenAmount(s.residual, component, marked), expected) << "deliveries " << a << ", " << b;
    }
  }
}

// Least (sign +1) or largest (sign -1) flow on arc k among the optima, from the peer's objective.
std::int64_t Extreme(const TestNetwork& net, std::size_t k, int sign, std::int64_t scale, long long optimum) {
  TestNetwork nudged = net;
  for (TestArc& a : nudged.arcs) a.cost *= scale;
  nudged.arcs[k].cost += sign;
  const FluvixTestPeers::LemonPeer peer(nudged.ToPeer());
  const FluvixTestPeers::PeerResult r = peer.NetworkSimplex();
  EXPECT_TRUE(r.optimal);
  return sign * (r.objective - scale * optimum);
}

TEST(TieCheck, FindsExactlyTheArcsTheOptimaDisagreeOn) {
  std::mt19937_64 rng(2027);
  int networks = 0, withTies = 0, fastPriced = 0;
  for (int trial = 0; trial < 150; ++trial) {
    TestNetwork net = RandomNetwork(rng, 9);
    constexpr std::int64_t kCap = 1000;
    for (TestArc& a : net.arcs) a.hi = std::min(a.hi, kCap);
    net = Circulation(net);
    const Solved exact = SolveExact(net);
    if (exact.flow.empty()) continue;
    ++networks;
    long long optimum = 0;
    for (std::size_t k = 0; k < net.arcs.size(); ++k) optimum += net.arcs[k].cost * exact.flow[k];
    // Any optimum's flow on an arc lies within kCap, so a nudge of 1 never outweighs a unit of cost.
    const std::int64_t scale = kCap + 1;
    std::vector<std::int64_t> expected;
    for (std::size_t k = 0; k < net.arcs.size(); ++k) {
      if (net.arcs[k].from == net.arcs[k].to) continue;  // a self-loop moves no water
      if (Extreme(net, k, +1, scale, optimum) != Extreme(net, k, -1, scale, optimum))
        expected.push_back(static_cast<std::int64_t>(k + 1));
    }
    withTies += !expected.empty();
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(OpenArcs(net, exact.residual), expected) << "exact prices";
    const Solved fast = SolveWithFast(net);
    ASSERT_FALSE(fast.flow.empty());
    if (!fast.residual.empty()) {
      ++fastPriced;
      EXPECT_EQ(OpenArcs(net, fast.residual), expected) << "fast prices";
    }
    // Two optima differ only where the check finds the flow open.
    for (std::size_t k = 0; k < net.arcs.size(); ++k) {
      if (fast.flow[k] != exact.flow[k] && net.arcs[k].from != net.arcs[k].to) {
        EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), static_cast<std::int64_t>(k + 1))) << "arc " << k + 1;
      }
    }
  }
  EXPECT_GT(networks, 100);
  EXPECT_GT(withTies, 20);
  EXPECT_GT(fastPriced, networks / 2);
}

}  // namespace
