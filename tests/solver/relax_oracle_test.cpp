// RELAX-IV against LEMON's NetworkSimplex on fixed-seed random feasible networks: the optimal
// objective must agree, and each solution must carry its own certificates (bounds, conservation,
// complementary slackness of the final reduced costs, dual cost = primal cost).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "lemon_peer.h"
#include "random_networks.h"
#include "test_network.h"

namespace fm = Kwe::Fluvix::FluvixModel;
using FluvixSolverTest::TestArc;
using FluvixSolverTest::TestNetwork;
using FluvixSolverTest::BasinNetwork;
using FluvixSolverTest::CirculationFault;
using FluvixSolverTest::kUnbounded;
using FluvixSolverTest::RandomNetwork;
using FluvixSolverTest::SolveFast;
using FluvixSolverTest::Uniform;

namespace {

// Checks the solution in blocks against its certificates and the peer's objective; and, from a
// cold solve, the saved copy's (a warm one leaves no saved copy).
void ExpectOptimal(const TestNetwork& net, const fm::RelaxSolverBlocks& blocks, long long peerObjective,
                   const std::string& what, bool cold = true) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(blocks.Feasible());
  std::vector<fm::SolverWideInt> balance(static_cast<std::size_t>(net.nodeCount) + 1, 0);
  fm::SolverWideInt primal = 0;
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    const std::int64_t f = blocks.Flow(k);
    ASSERT_GE(f, a.lo) << "arc " << k;
    ASSERT_LE(f, a.hi) << "arc " << k;
    balance[static_cast<std::size_t>(a.to)] += f;
    balance[static_cast<std::size_t>(a.from)] -= f;
    primal += static_cast<fm::SolverWideInt>(a.cost) * f;
  }
  for (std::int64_t i = 1; i <= net.nodeCount; ++i) {
    const std::int64_t d = static_cast<std::size_t>(i) <= net.deficit.size() ? net.deficit[static_cast<std::size_t>(i - 1)] : 0;
    ASSERT_EQ(static_cast<long long>(balance[static_cast<std::size_t>(i)]), d) << "node " << i;
  }
  EXPECT_EQ(static_cast<long long>(primal), peerObjective);

  // Node prices consistent with the reduced costs (rc = cost - p(from) + p(to)), found by
  // walking the arcs from an arbitrary root in each component.
  std::vector<std::vector<std::pair<std::int64_t, bool>>> incident(static_cast<std::size_t>(net.nodeCount) + 1);
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    incident[static_cast<std::size_t>(a.from)].push_back({k, true});
    incident[static_cast<std::size_t>(a.to)].push_back({k, false});
  }
  std::vector<std::int64_t> price(static_cast<std::size_t>(net.nodeCount) + 1, 0);
  std::vector<bool> priced(static_cast<std::size_t>(net.nodeCount) + 1, false);
  for (std::int64_t root = 1; root <= net.nodeCount; ++root) {
    if (priced[static_cast<std::size_t>(root)]) continue;
    priced[static_cast<std::size_t>(root)] = true;
    std::vector<std::int64_t> stack{root};
    while (!stack.empty()) {
      const std::int64_t v = stack.back();
      stack.pop_back();
      for (const auto& [k, out] : incident[static_cast<std::size_t>(v)]) {
        const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
        const std::int64_t w = out ? a.to : a.from;
        const std::int64_t d = a.cost - blocks.ReducedCost(k);  // = p(from) - p(to)
        if (!priced[static_cast<std::size_t>(w)]) {
          priced[static_cast<std::size_t>(w)] = true;
          price[static_cast<std::size_t>(w)] = out ? price[static_cast<std::size_t>(v)] - d : price[static_cast<std::size_t>(v)] + d;
          stack.push_back(w);
        }
      }
    }
  }
  fm::SolverWideInt dual = 0;
  for (std::int64_t i = 1; i <= net.nodeCount; ++i) {
    const std::int64_t d = static_cast<std::size_t>(i) <= net.deficit.size() ? net.deficit[static_cast<std::size_t>(i - 1)] : 0;
    dual -= static_cast<fm::SolverWideInt>(price[static_cast<std::size_t>(i)]) * d;
  }
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    const std::int64_t rc = blocks.ReducedCost(k);
    ASSERT_EQ(rc, a.cost - price[static_cast<std::size_t>(a.from)] + price[static_cast<std::size_t>(a.to)])
        << "reduced cost of arc " << k << " fits no prices";
    const std::int64_t f = blocks.Flow(k);
    if (rc > 0) {
      ASSERT_EQ(f, a.lo) << "arc " << k << " has rc " << rc;
    } else if (rc < 0) {
      ASSERT_EQ(f, a.hi) << "arc " << k << " has rc " << rc;
    }
    // The dual function: each arc contributes its reduced cost at the bound it prefers.
    dual += static_cast<fm::SolverWideInt>(rc) * (rc > 0 ? a.lo : a.hi);
  }
  EXPECT_EQ(static_cast<long long>(dual), static_cast<long long>(primal));

  // The solver's own check and saved copy agree.
  EXPECT_TRUE(blocks.SolutionChecked());
  EXPECT_EQ(blocks.SavedArcCount(), cold ? net.ArcCount() : 0);
  EXPECT_EQ(blocks.SavedPrimalCost(), blocks.SavedDualCost());
}

void RunOracle(TestNetwork (*generate)(std::mt19937_64&), std::uint64_t seed, int count) {
  std::mt19937_64 rng(seed);
  fm::RelaxSolverBlocks reused;  // grows and shrinks across the networks
  std::ostringstream log;
  reused.SetLog(log);
  for (int n = 0; n < count; ++n) {
    const TestNetwork net = generate(rng);
    const FluvixTestPeers::PeerResult peer = FluvixTestPeers::LemonPeer(net.ToPeer()).NetworkSimplex();
    ASSERT_TRUE(peer.optimal) << "generator made an infeasible network, #" << n;
    net.LoadInto(reused);
    reused.Solve();
    ExpectOptimal(net, reused, peer.objective, "network #" + std::to_string(n));
    if (testing::Test::HasFatalFailure()) return;

    // Same numbering, fresh solver: the same flows, tie for tie.
    fm::RelaxSolverBlocks fresh;
    fresh.SetLog(log);
    net.LoadInto(fresh);
    fresh.Solve();
    for (std::int64_t k = 1; k <= net.ArcCount(); ++k)
      ASSERT_EQ(fresh.Flow(k), reused.Flow(k)) << "network #" << n << " arc " << k;
  }
  EXPECT_EQ(log.str(), "") << "the solver reported problems on feasible networks";
}

}  // namespace

// Self-loops change no deficit and no price difference. Taken into the price changes as ordinary
// arcs they offer a breakpoint at every step, and the initial passes never end on the first
// network; taken into the price derivation of the saved copy, the self-loops of node 2 would
// anchor it and leave the rest of the second network unpriced.
TEST(RelaxOracle, SelfLoopsNeitherStallNorUpsetThePriceChanges) {
  const std::vector<TestNetwork> networks{
      TestNetwork{5,
                  {{1, 5, 0, 23, 1000}, {3, 5, 8, kUnbounded, -2000}, {5, 5, 0, 19, 2001},
                   {4, 1, 13, 13, 1}, {4, 4, 0, 7, 4001}, {5, 5, 0, 7, 5},
                   {2, 1, 0, 10, -2}, {5, 5, 12, 12, 2}, {2, 1, 0, 4, 1},
                   {1, 4, 0, 17, 3000}, {2, 2, 0, 0, 2}, {3, 5, 0, 14, -2000},
                   {4, 3, 0, kUnbounded, 1}, {2, 2, 0, 14, 1}, {1, 5, 0, 9, 0},
                   {4, 4, 3, 16, 3001}, {3, 1, 0, kUnbounded, 4}, {3, 1, 0, 18, 0}},
                  {4, -14, -29, -10, 49}},
      TestNetwork{4, {{3, 4, 5, 18, 2}, {2, 2, 0, 16, 2}, {3, 4, 0, 15, 3000}, {2, 2, 0, 7, 1001}},
                  {0, 0, -20, 20}},
  };
  for (std::size_t n = 0; n < networks.size(); ++n) {
    const TestNetwork& net = networks[n];
    const FluvixTestPeers::PeerResult peer = FluvixTestPeers::LemonPeer(net.ToPeer()).NetworkSimplex();
    ASSERT_TRUE(peer.optimal);
    fm::RelaxSolverBlocks blocks;
    std::ostringstream log;
    blocks.SetLog(log);
    net.LoadInto(blocks);
    blocks.Solve();
    ExpectOptimal(net, blocks, peer.objective, "network #" + std::to_string(n));
    EXPECT_EQ(log.str(), "");
  }
}

TEST(RelaxOracle, SmallRandomNetworksMatchNetworkSimplex) {
  RunOracle([](std::mt19937_64& rng) { return RandomNetwork(rng); }, 20261222, 300);
}

TEST(RelaxOracle, BasinShapedNetworksMatchNetworkSimplex) {
  RunOracle([](std::mt19937_64& rng) { return BasinNetwork(rng); }, 1001, 150);
}

namespace {

fm::SolverWideInt Objective(const TestNetwork& net, const std::vector<std::int64_t>& flow) {
  fm::SolverWideInt sum = 0;
  for (std::size_t k = 0; k < net.arcs.size(); ++k) sum += static_cast<fm::SolverWideInt>(net.arcs[k].cost) * flow[k];
  return sum;
}

}  // namespace

// The fast backend on basin-shaped circulations: RELAX-IV's objective, flows within their bounds
// and conserved at every node; and, whether it rebuilds its graph (another shape came between) or
// keeps it (only bounds changed), the same network always gets the same flows.
TEST(NetworkSimplexSolver, ReachesTheExactObjectiveAndRepeatsItsChoice) {
  std::mt19937_64 rng(77);
  fm::NetworkSimplexSolver fast;
  fm::RelaxSolverBlocks exact;
  std::ostringstream log;
  exact.SetLog(log);
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE("network #" + std::to_string(n));
    TestNetwork net = BasinNetwork(rng);
    // Every other network is the previous shape with new forced inflows, so the graph is kept.
    for (int variant = 0; variant < 2; ++variant) {
      if (variant == 1) {
        std::int64_t total = 0;
        for (std::size_t k = 0; k + 1 < net.arcs.size(); ++k) {
          TestArc& a = net.arcs[k];
          if (a.lo == a.hi && a.lo > 0) total += (a.lo = a.hi = a.lo / 2 + 1);
        }
        net.arcs.back().lo = net.arcs.back().hi = total;  // the closure link carries them all
      }
      const std::vector<std::int64_t> flow = SolveFast(fast, net);
      ASSERT_EQ(CirculationFault(net, flow), "");
      net.LoadInto(exact);
      exact.Solve();
      ASSERT_TRUE(exact.Feasible());
      std::vector<std::int64_t> exactFlow;
      for (std::int64_t k = 1; k <= net.ArcCount(); ++k) exactFlow.push_back(exact.Flow(k));
      EXPECT_EQ(static_cast<long long>(Objective(net, flow)), static_cast<long long>(Objective(net, exactFlow)));

      fm::NetworkSimplexSolver fresh;
      EXPECT_EQ(SolveFast(fresh, net), flow) << "a fresh solver chose another optimum";
    }
  }
  EXPECT_EQ(log.str(), "");
}

namespace {

// A network of the same shape with new bounds and costs: capacities and lower bounds moved and
// costs scaled within a factor of 10 on some arcs; now and then also the forced flows and the
// deficits moved (which may make it infeasible) or one cost beyond a factor of 10 or across zero.
TestNetwork Perturbed(std::mt19937_64& rng, TestNetwork net) {
  for (TestArc& a : net.arcs) {
    if (a.lo != a.hi && Uniform(rng, 0, 5) == 0) {
      if (a.hi != kUnbounded) a.hi = std::max<std::int64_t>(0, a.hi + Uniform(rng, -10, 10));
      a.lo = std::clamp<std::int64_t>(a.lo + (Uniform(rng, 0, 3) == 0 ? Uniform(rng, -3, 3) : 0), 0, a.hi);
    }
    if (Uniform(rng, 0, 5) == 0) a.cost = a.cost * Uniform(rng, 2, 9) / Uniform(rng, 2, 9);
  }
  if (Uniform(rng, 0, 4) == 0) {
    for (TestArc& a : net.arcs)
      if (a.lo == a.hi && Uniform(rng, 0, 3) == 0) a.lo = a.hi = Uniform(rng, 0, 2 * a.hi + 5);
    for (std::int64_t& d : net.deficit)
      if (Uniform(rng, 0, 3) == 0) d += Uniform(rng, -5, 5);
  }
  if (Uniform(rng, 0, 4) == 0) {
    TestArc& a = net.arcs[static_cast<std::size_t>(Uniform(rng, 0, net.ArcCount() - 1))];
    a.cost = Uniform(rng, 0, 1) ? -a.cost : a.cost * 11;
  }
  return net;
}

struct WarmRun {
  int solves = 0;
  int warm = 0;       // answered from the warm start
  int infeasible = 0;
};

// Chains of perturbed networks, each solved warm from the one before: every feasible answer is
// optimal with its certificates; every answer that is not the warm one, infeasible ones included,
// is a cold solve's, line for line and flow for flow.
void RunWarmChains(TestNetwork (*generate)(std::mt19937_64&), std::uint64_t seed, int chains, WarmRun& run) {
  std::mt19937_64 rng(seed);
  fm::RelaxSolverBlocks warm;
  for (int c = 0; c < chains; ++c) {
    TestNetwork feasible = generate(rng);
    for (int link = 0; link < 6; ++link) {
      const std::string what = "chain #" + std::to_string(c) + " network #" + std::to_string(link);
      SCOPED_TRACE(what);
      // Each network changes the last feasible one.
      const TestNetwork net = link == 0 ? feasible : Perturbed(rng, feasible);
      std::ostringstream warmLog, coldLog;
      warm.SetLog(warmLog);
      net.LoadInto(warm);
      const bool fromWarm = warm.SolveWarm();
      ++run.solves;
      fm::RelaxSolverBlocks cold;
      cold.SetLog(coldLog);
      net.LoadInto(cold);
      cold.Solve();
      EXPECT_EQ(warm.Feasible(), cold.Feasible());
      if (!fromWarm) {
        EXPECT_EQ(warmLog.str(), coldLog.str());
        for (std::int64_t k = 1; k <= net.ArcCount(); ++k) ASSERT_EQ(warm.Flow(k), cold.Flow(k)) << "arc " << k;
      } else {
        ++run.warm;
        EXPECT_EQ(warmLog.str(), "");
      }
      if (!cold.Feasible()) {
        ++run.infeasible;
        EXPECT_FALSE(fromWarm);
        EXPECT_EQ(warm.SavedArcCount(), 0);
        continue;
      }
      const FluvixTestPeers::PeerResult peer = FluvixTestPeers::LemonPeer(net.ToPeer()).NetworkSimplex();
      ASSERT_TRUE(peer.optimal);
      ExpectOptimal(net, warm, peer.objective, what, !fromWarm);
      if (testing::Test::HasFatalFailure()) return;
      feasible = net;
    }
  }
}

}  // namespace

// Warm starts over bounds, costs and deficits that change from solve to solve, feasible or not.
// On both kinds of network a good part of the answers are warm ones, and the chains meet
// infeasible networks.
TEST(RelaxWarmStart, ChainsOfChangedNetworksStayOptimalOrFallBackToTheColdSolve) {
  WarmRun general, basins;
  RunWarmChains([](std::mt19937_64& rng) { return RandomNetwork(rng); }, 515, 150, general);
  RunWarmChains([](std::mt19937_64& rng) { return BasinNetwork(rng); }, 616, 60, basins);
  for (const WarmRun& r : {general, basins}) {
    EXPECT_GT(r.warm, r.solves / 4);
    EXPECT_GT(r.infeasible, 0);
  }
}

// What keeps the saved solution usable: the same arcs with the same ends, and each cost equal or
// within a factor of 10 of the saved one with the same sign. Otherwise the solve is cold, and an
// unchanged network starts solved: no iteration at all.
TEST(RelaxWarmStart, TheSavedSolutionIsUsedOnlyWhileTheNetworkMatchesIt) {
  const TestNetwork base{4,
                         {{1, 2, 0, 10, 4}, {2, 4, 0, 10, 3}, {1, 3, 0, 10, 5}, {3, 4, 0, 10, 1}, {4, 4, 0, 3, -1}},
                         {-8, 0, 0, 8}};
  struct Case {
    const char* name;
    void (*change)(TestNetwork&);
    bool warm;
  };
  const Case cases[] = {
      {"unchanged", [](TestNetwork&) {}, true},
      {"new bounds and deficits",
       [](TestNetwork& n) {
         n.arcs[0].hi = 3;
         n.arcs[3].lo = 2;
         n.deficit = {-9, 0, 0, 9};
       },
       true},
      {"cost ten times larger", [](TestNetwork& n) { n.arcs[2].cost = 50; }, true},
      {"costs smaller, within a factor of 10", [](TestNetwork& n) { n.arcs[0].cost = 1; n.arcs[2].cost = 1; }, true},
      {"cost more than ten times larger", [](TestNetwork& n) { n.arcs[3].cost = 11; }, false},
      {"cost across zero", [](TestNetwork& n) { n.arcs[4].cost = 2; }, false},
      {"cost to zero", [](TestNetwork& n) { n.arcs[1].cost = 0; }, false},
      {"an arc with another end", [](TestNetwork& n) { n.arcs[1].from = 3; }, false},
      {"one arc more", [](TestNetwork& n) { n.arcs.push_back({2, 3, 0, 5, 1}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fm::RelaxSolverBlocks warm, cold;
    std::ostringstream log;
    warm.SetLog(log);
    cold.SetLog(log);
    base.LoadInto(warm);
    EXPECT_FALSE(warm.SolveWarm()) << "nothing to start from";
    ASSERT_TRUE(warm.Feasible());
    TestNetwork next = base;
    c.change(next);
    next.LoadInto(warm);
    EXPECT_EQ(warm.SolveWarm(), c.warm);
    next.LoadInto(cold);
    cold.Solve();
    ASSERT_TRUE(warm.Feasible());
    const FluvixTestPeers::PeerResult peer = FluvixTestPeers::LemonPeer(next.ToPeer()).NetworkSimplex();
    ExpectOptimal(next, warm, peer.objective, c.name, !c.warm);
    if (!c.warm) {
      for (std::int64_t k = 1; k <= next.ArcCount(); ++k) EXPECT_EQ(warm.Flow(k), cold.Flow(k)) << "arc " << k;
      EXPECT_EQ(warm.Counters().iterations, cold.Counters().iterations);
    }
    if (std::string(c.name) == "unchanged") {
      EXPECT_EQ(warm.Counters().iterations, 0);
    }
    EXPECT_EQ(log.str(), "");
  }
}

// Reduced costs near LARGE would leave the price changes no room: such a start is not taken, and
// the network is solved cold, as exact mode solves it.
TEST(RelaxWarmStart, AStartWithHugeReducedCostsIsSolvedCold) {
  constexpr std::int64_t kHuge = fm::RelaxSolverBlocks::kLarge / 800;  // above the start's limit
  TestNetwork net{3, {{1, 2, 0, 10, 1}, {2, 3, 0, 10, 1}, {1, 3, 0, 10, kHuge / 2}}, {-5, 0, 5}};
  fm::RelaxSolverBlocks warm, cold;
  std::ostringstream log;
  warm.SetLog(log);
  cold.SetLog(log);
  net.LoadInto(warm);
  EXPECT_FALSE(warm.SolveWarm());
  ASSERT_TRUE(warm.Feasible());
  net.arcs[2].cost = kHuge;  // within a factor of 10, so the network still matches
  net.LoadInto(warm);
  EXPECT_FALSE(warm.SolveWarm());
  net.LoadInto(cold);
  cold.Solve();
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) EXPECT_EQ(warm.Flow(k), cold.Flow(k)) << "arc " << k;
  EXPECT_EQ(warm.SavedArcCount(), net.ArcCount());
  // A modest cost change on the same network starts warm again.
  net.arcs[0].cost = 2;
  net.LoadInto(warm);
  EXPECT_FALSE(warm.SolveWarm()) << "the huge reduced cost is still there";
  net.arcs[2].cost = 3;
  net.LoadInto(warm);
  EXPECT_FALSE(warm.SolveWarm()) << "a cost divided by more than 10";
  net.arcs[0].cost = 3;
  net.LoadInto(warm);
  EXPECT_TRUE(warm.SolveWarm());
  EXPECT_EQ(log.str(), "");
}
