// The warm-started network simplex against LEMON's (the fast backend before it, now its oracle):
// the same feasibility, objectives and flows on every network, and that optimum the one its order
// picks (checked without a simplex), solved cold and along sequences that change bounds, costs
// and forced flows between solves of one kept basis, infeasible steps among them.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/warm_simplex.h"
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
using FluvixSolverTest::Uniform;

namespace {

// Sum of cost x flow and of k x flow.
std::pair<long long, long long> Objectives(const TestNetwork& net, const std::vector<std::int64_t>& flow) {
  long long cost = 0, numbers = 0;
  for (std::size_t k = 0; k < flow.size(); ++k) {
    cost += net.arcs[k].cost * flow[k];
    numbers += static_cast<long long>(k + 1) * flow[k];
  }
  return {cost, numbers};
}

// Empty when infeasible.
std::vector<std::int64_t> SolveWarm(fm::WarmSimplexSolver& warm, const TestNetwork& net) {
  warm.BeginNetwork(net.nodeCount, net.ArcCount());
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    warm.SetArc(k, a.from, a.to, a.lo, a.hi, a.cost);
  }
  std::vector<std::int64_t> flow;
  if (!warm.Solve()) return flow;
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) flow.push_back(warm.Flow(k));
  return flow;
}

// What a time step changes: bounds, costs, forced flows (the closing arcs carry the supplies).
// Each step changes the network's first form anew; forced flows move freely, so some steps are
// infeasible.
void Change(std::mt19937_64& rng, TestNetwork& net) {
  const auto count = static_cast<std::int64_t>(net.arcs.size());
  const std::int64_t changes = Uniform(rng, 1, std::max<std::int64_t>(1, count / 4));
  for (std::int64_t c = 0; c < changes; ++c) {
    TestArc& a = net.arcs[static_cast<std::size_t>(Uniform(rng, 0, count - 1))];
    switch (Uniform(rng, 0, 9)) {
      case 0:
      case 4:
      case 5:
        a.cost = Uniform(rng, -3, 6) * (Uniform(rng, 0, 1) ? 1 : 100);
        break;
      case 1:
        a.lo = a.hi = Uniform(rng, 0, 60);
        break;
      case 2:
        a.hi = a.lo + Uniform(rng, 0, 60);
        break;
      case 3:
      case 6:
        a.lo = std::max<std::int64_t>(0, a.lo - Uniform(rng, 0, 20));
        break;
      default:
        a.hi = FluvixSolverTest::kUnbounded;
    }
  }
}

struct Case {
  const char* what;
  TestNetwork (*make)(std::mt19937_64&);
  int networks;
  int steps;  // solves of each network's changing sequence
};

}  // namespace

TEST(WarmSimplexSolver, MatchesLemonsOptimaColdAndAlongChangingSequences) {
  const Case cases[] = {
      {"general networks with many ties", [](std::mt19937_64& rng) { return RandomNetwork(rng); }, 150, 12},
      {"larger general networks", [](std::mt19937_64& rng) { return RandomNetwork(rng, 60); }, 30, 20},
      {"basin-shaped networks", [](std::mt19937_64& rng) { return BasinNetwork(rng, 60); }, 40, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(2718);
    fm::NetworkSimplexSolver lemon;
    int infeasible = 0, feasible = 0;
    std::int64_t warmSolves = 0;
    for (int n = 0; n < c.networks; ++n) {
      const TestNetwork first = Circulation(c.make(rng));
      TestNetwork net = first;
      fm::WarmSimplexSolver warm;
      for (int step = 0; step < c.steps; ++step) {
        SCOPED_TRACE("network #" + std::to_string(n) + " step " + std::to_string(step));
        const std::vector<std::int64_t> expected = SolveFast(lemon, net);
        const std::vector<std::int64_t> flow = SolveWarm(warm, net);
        ASSERT_EQ(flow.empty(), expected.empty()) << "feasible for one solver only";
        ASSERT_EQ(Objectives(net, flow), Objectives(net, expected));
        ASSERT_EQ(flow, expected);
        if (flow.empty()) {
          ++infeasible;
        } else {
          ++feasible;
          ASSERT_EQ(CirculationFault(net, flow), "");
          ASSERT_FALSE(HasImprovingCycle(net, flow));
        }
        net = first;
        Change(rng, net);
      }
      warmSolves += warm.Stats().warmSolves;
    }
    EXPECT_GT(infeasible, 0) << "no infeasible step among the sequences";
    EXPECT_GT(feasible, infeasible) << "too few feasible steps to compare flows on";
    EXPECT_EQ(warmSolves, static_cast<std::int64_t>(c.networks) * (c.steps - 1));
  }
}
