// The LEMON backend's choice among optima: of all optimal circulations, the one with the least
// sum of k x flow over arcs k, and among those the least sum of TieWeight(k) x flow. Checked
// independently of the solver: a flow is that choice exactly when its residual network has no
// cycle that is negative in the order (cost, sum of arc numbers, sum of tie weights), which
// Bellman-Ford finds with triples for lengths.

#include <gtest/gtest.h>

#include <compare>
#include <random>
#include <string>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/tie_weight.h"
#include "random_networks.h"
#include "test_network.h"

namespace fm = Kwe::Fluvix::FluvixModel;
using FluvixSolverTest::BasinNetwork;
using FluvixSolverTest::Circulation;
using FluvixSolverTest::CirculationFault;
using FluvixSolverTest::HasImprovingCycle;
using FluvixSolverTest::RandomNetwork;
using FluvixSolverTest::SolveFast;
using FluvixSolverTest::TestArc;
using FluvixSolverTest::TestNetwork;

namespace {

struct Case {
  const char* what;
  TestNetwork (*make)(std::mt19937_64&);
  int networks;
};

// Costs of 2^44 and more take the solver past its 64-bit costs.
TestNetwork HugeCosts(std::mt19937_64& rng) {
  TestNetwork net = RandomNetwork(rng, 10);
  for (TestArc& a : net.arcs) a.cost *= std::int64_t{1} << 44;
  return net;
}

// Demands of one priority drawing on one river, their diversions numbered upwards and their
// deliveries downwards, as the engine numbers them: every way through a demand has the same sum
// of arc numbers, so only the tie weights choose, and too little water comes in for all.
TestNetwork MirroredDemands(std::mt19937_64& rng) {
  TestNetwork net;
  const std::int64_t demands = FluvixSolverTest::Uniform(rng, 2, 6);
  const std::int64_t river = 1, sink = demands + 2;
  net.nodeCount = sink;
  std::int64_t wanted = 0;
  std::vector<std::int64_t> capacity;
  for (std::int64_t d = 0; d < demands; ++d) {
    capacity.push_back(FluvixSolverTest::Uniform(rng, 1, 40));
    wanted += capacity.back();
    net.arcs.push_back({river, 2 + d, 0, FluvixSolverTest::kUnbounded, 0});
  }
  for (std::int64_t d = demands - 1; d >= 0; --d)
    net.arcs.push_back({2 + d, sink, 0, capacity[static_cast<std::size_t>(d)], -49900});
  const std::int64_t inflow = FluvixSolverTest::Uniform(rng, 1, wanted - 1 > 0 ? wanted - 1 : 1);
  net.arcs.push_back({river, sink, 0, FluvixSolverTest::kUnbounded, 0});  // spill
  net.arcs.push_back({sink, river, inflow, inflow, 0});
  net.deficit.assign(static_cast<std::size_t>(net.nodeCount), 0);
  return net;
}

}  // namespace

TEST(NetworkSimplexSolver, ChoosesTheOptimumWithTheLeastFlowOnHighNumberedArcs) {
  const Case cases[] = {
      {"general networks with many ties", [](std::mt19937_64& rng) { return RandomNetwork(rng); }, 200},
      {"basin-shaped networks", [](std::mt19937_64& rng) { return BasinNetwork(rng, 40); }, 60},
      {"huge costs", HugeCosts, 100},
      {"demands numbered in opposite orders", MirroredDemands, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(4242);
    fm::NetworkSimplexSolver fast;
    int tiedArcs = 0;
    for (int n = 0; n < c.networks; ++n) {
      SCOPED_TRACE("network #" + std::to_string(n));
      const TestNetwork net = Circulation(c.make(rng));
      const std::vector<std::int64_t> flow = SolveFast(fast, net);
      ASSERT_EQ(flow.size(), net.arcs.size()) << "no optimum found";
      ASSERT_EQ(CirculationFault(net, flow), "");
      for (const TestArc& a : net.arcs) tiedArcs += a.lo < a.hi && a.cost == 0;
      EXPECT_FALSE(HasImprovingCycle(net, flow));
    }
    EXPECT_GT(tiedArcs, 0) << "the networks offer no equal-cost alternatives to choose among";
  }
}
