// The engine's RELAX-IV against the frozen copy of its first complete version: every speed-up
// must keep the answers bit for bit, ties included. Both solvers are reused across all networks
// of a test, as the engine reuses its one instance, so stale state left by a solve shows too.
//
// Self-loops are left out: the first version let them into the price changes, where they could
// stall the initial passes and take the first price anchor; the solver has kept them out since,
// which changes prices (not flows) where they occur. The LEMON oracle tests cover them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/solver/dimacs.h"
#include "libfluvix/common/fluvix_exception.h"
#include "engine/solver/relax_solver.h"
#include "random_networks.h"
#include "relax_reference.h"
#include "test_network.h"

namespace fm = Kwe::Fluvix::FluvixModel;
namespace ref = FluvixSolverReference;
using FluvixSolverTest::TestArc;
using FluvixSolverTest::TestNetwork;
using FluvixSolverTest::Uniform;

namespace {

TestNetwork WithoutSelfLoops(TestNetwork net) {
  std::vector<TestArc> kept;
  for (const TestArc& a : net.arcs)
    if (a.from != a.to) kept.push_back(a);
  net.arcs = std::move(kept);
  return net;
}

template <class Solver>
void Load(const TestNetwork& net, Solver& solver) {
  solver.BeginNetwork(net.nodeCount, net.ArcCount());
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    solver.SetArc(k, a.from, a.to, a.lo, a.hi, a.cost);
  }
  for (std::int64_t i = 1; i <= net.nodeCount; ++i)
    if (static_cast<std::size_t>(i) <= net.deficit.size())
      solver.SetNodeDeficit(i, net.deficit[static_cast<std::size_t>(i - 1)]);
}

// Puts a demand above the whole network's capacity on one node, balanced by a supply as large on
// another: the capacity check must refuse it (a network infeasible in subtler ways may keep the
// relaxation method going for ever, so it is not generated).
TestNetwork Overloaded(TestNetwork net, std::mt19937_64& rng) {
  std::int64_t capacity = 1;
  for (const TestArc& a : net.arcs) capacity += a.hi - a.lo;
  net.deficit.resize(static_cast<std::size_t>(net.nodeCount), 0);
  const std::int64_t sink = Uniform(rng, 1, net.nodeCount);
  std::int64_t source = Uniform(rng, 1, net.nodeCount - 1);
  if (source >= sink) ++source;
  net.deficit[static_cast<std::size_t>(sink - 1)] += capacity;
  net.deficit[static_cast<std::size_t>(source - 1)] -= capacity;
  return net;
}

class SameAsReference : public ::testing::Test {
 protected:
  // Solves net with both and compares everything a caller can read. Returns the reference's
  // feasibility so that a case can check it got the kind of network it meant to build.
  bool Compare(const TestNetwork& withLoops, const std::string& what) {
    SCOPED_TRACE(what);
    const TestNetwork net = WithoutSelfLoops(withLoops);
    std::ostringstream currentLog, referenceLog;
    current_.SetLog(currentLog);
    reference_.SetLog(referenceLog);
    Load(net, current_);
    Load(net, reference_);
    current_.Solve();
    reference_.Solve();

    EXPECT_EQ(currentLog.str(), referenceLog.str());
    EXPECT_EQ(current_.Feasible(), reference_.Feasible());
    EXPECT_EQ(current_.SolutionChecked(), reference_.SolutionChecked());
    const fm::RelaxCounters& c = current_.Counters();
    const ref::ReferenceCounters& r = reference_.Counters();
    EXPECT_EQ(c.iterations, r.iterations);
    EXPECT_EQ(c.multinodeIterations, r.multinodeIterations);
    EXPECT_EQ(c.augmentations, r.augmentations);
    EXPECT_EQ(c.ascents, r.ascents);
    int differences = 0;
    for (std::int64_t k = 1; k <= net.ArcCount() && differences < 5; ++k) {
      const bool same = current_.Flow(k) == reference_.Flow(k) &&
                        current_.ReducedCost(k) == reference_.ReducedCost(k) &&
                        current_.ResidualCapacity(k) == reference_.ResidualCapacity(k);
      EXPECT_TRUE(same) << "arc " << k << ": flow " << current_.Flow(k) << " vs "
                        << reference_.Flow(k) << ", reduced cost " << current_.ReducedCost(k)
                        << " vs " << reference_.ReducedCost(k) << ", residual "
                        << current_.ResidualCapacity(k) << " vs " << reference_.ResidualCapacity(k);
      differences += same ? 0 : 1;
    }
    for (std::int64_t i = 1; i <= net.nodeCount && differences < 5; ++i) {
      const bool same = current_.RemainingDeficit(i) == reference_.RemainingDeficit(i);
      EXPECT_TRUE(same) << "remaining deficit of node " << i;
      differences += same ? 0 : 1;
    }
    EXPECT_EQ(current_.SavedArcCount(), reference_.SavedArcCount());
    if (current_.SavedArcCount() == reference_.SavedArcCount() && current_.SavedArcCount() > 0) {
      EXPECT_TRUE(current_.SavedPrimalCost() == reference_.SavedPrimalCost());
      EXPECT_TRUE(current_.SavedDualCost() == reference_.SavedDualCost());
      for (std::int64_t k = 1; k <= net.ArcCount() && differences < 5; ++k) {
        const bool same = current_.SavedFlow(k) == reference_.SavedFlow(k);
        EXPECT_TRUE(same) << "saved flow of arc " << k;
        differences += same ? 0 : 1;
      }
      for (std::int64_t i = 1; i <= net.nodeCount && differences < 5; ++i) {
        const bool same = current_.SavedPrice(i) == reference_.SavedPrice(i);
        EXPECT_TRUE(same) << "saved price of node " << i;
        differences += same ? 0 : 1;
      }
    }
    return reference_.Feasible();
  }

  fm::RelaxSolverBlocks current_;
  ref::ReferenceRelaxSolver reference_;
};

struct RandomCase {
  const char* name;
  bool basin;
  std::int64_t maxSize;  // nodes of a general network, river reaches of a basin
  bool overloaded;
  std::uint64_t seed;
  int count;
};

TEST_F(SameAsReference, RandomNetworks) {
  const RandomCase cases[] = {
      {"small general", false, 14, false, 7, 300},
      {"larger general", false, 300, false, 8, 40},
      {"small general, overloaded", false, 14, true, 9, 60},
      {"basin", true, 120, false, 10, 60},
      {"larger basin", true, 1500, false, 11, 6},
      {"basin, overloaded", true, 120, true, 12, 30},
  };
  for (const RandomCase& c : cases) {
    std::mt19937_64 rng(c.seed);
    for (int n = 0; n < c.count; ++n) {
      TestNetwork net = c.basin ? FluvixSolverTest::BasinNetwork(rng, c.maxSize)
                                : FluvixSolverTest::RandomNetwork(rng, c.maxSize);
      if (c.overloaded) net = Overloaded(std::move(net), rng);
      const std::string what = std::string(c.name) + " #" + std::to_string(n);
      const bool feasible = Compare(net, what);
      EXPECT_EQ(feasible, !c.overloaded) << what;
      if (HasFailure()) return;  // one network's differences are enough to read
    }
  }
}

// The engine re-solves one network with new bounds and costs, and the solver keeps its adjacency
// while no arc changes its ends: each network is followed by versions that keep every arc but
// change bounds, costs and deficits (kept feasible: capacities only grow, lower bounds only
// drop, a forced flow stays forced), and by one with the same counts whose arcs are reordered.
TEST_F(SameAsReference, ReSolvesOfTheSameArcs) {
  std::mt19937_64 rng(13);
  for (int n = 0; n < 80; ++n) {
    TestNetwork net = WithoutSelfLoops(n % 2 == 0 ? FluvixSolverTest::BasinNetwork(rng, 60)
                                                  : FluvixSolverTest::RandomNetwork(rng, 40));
    ASSERT_TRUE(Compare(net, "network #" + std::to_string(n)));
    for (int again = 0; again < 3; ++again) {
      for (TestArc& a : net.arcs) {
        a.cost += Uniform(rng, -2, 2) * 10;
        if (a.lo == a.hi) continue;
        if (Uniform(rng, 0, 2) == 0) a.lo = Uniform(rng, 0, a.lo);
        if (Uniform(rng, 0, 2) == 0 && a.hi < FluvixSolverTest::kUnbounded) a.hi += Uniform(rng, 0, 40);
      }
      ASSERT_TRUE(Compare(net, "network #" + std::to_string(n) + ", new bounds " + std::to_string(again)));
    }
    std::shuffle(net.arcs.begin(), net.arcs.end(), rng);
    ASSERT_TRUE(Compare(net, "network #" + std::to_string(n) + ", arcs reordered"));
  }
}

// Prices are derived from one anchor, the first arc of the first node that has one. Networks
// where that anchor is not node 1's, where node order is far from the order along the arcs, and
// where a second component can never be priced (its price errors are printed and the saved copy
// is dropped) must print and save the same.
TEST_F(SameAsReference, PricesFromTheFirstAnchor) {
  struct PriceCase {
    const char* name;
    TestNetwork net;
    bool unpriced;  // the reference prints a price error
  };
  const PriceCase cases[] = {
      {"node 1 without arcs", {4, {{2, 3, 0, 9, 4}, {3, 4, 0, 9, 2}, {4, 2, 0, 9, 1}}, {0, -5, 0, 5}}, false},
      {"node 1 with in-arcs only", {3, {{2, 1, 0, 9, 4}, {3, 2, 0, 9, -2}}, {3, 0, -3}}, false},
      {"path against node order",
       {6, {{6, 5, 1, 9, 3}, {5, 4, 0, 9, 1}, {4, 3, 0, 3, 5}, {3, 2, 0, 9, 2}, {2, 1, 0, 9, 7}, {6, 1, 0, 1, 40}},
        {4, 0, 0, 0, 0, -4}},
       false},
      {"two components", {4, {{1, 2, 0, 10, 3}, {3, 4, 0, 10, 5}, {4, 3, 0, 10, 1}}, {-4, 4, -6, 6}}, true},
  };
  for (const PriceCase& c : cases) {
    ASSERT_TRUE(Compare(c.net, c.name)) << c.name;
    std::ostringstream log;
    reference_.SetLog(log);
    Load(c.net, reference_);
    reference_.Solve();
    EXPECT_EQ(log.str().find("NOT ASSIGNED") != std::string::npos, c.unpriced) << c.name << ": " << log.str();
  }
}

// The DIMACS files kept with the tests (the fuzzer's seeds), where they have a flow: the others
// may keep the relaxation method going for ever, which the mcf command refuses up front.
TEST_F(SameAsReference, DimacsFilesOfTheTests) {
  const std::filesystem::path dir = std::filesystem::path(FLUVIX_SOURCE_DIR) / "tests/fuzz/corpus/dimacs";
  int solved = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    fm::DimacsNetwork file;
    try {
      file = fm::ReadDimacsFile(entry.path().string());
    } catch (const fm::FluvixException&) {
      continue;  // a seed for the reader's refusals
    }
    if (file.SupplyTotal() != 0 || !fm::CheckDimacsFeasibility(file).Feasible()) continue;
    TestNetwork net;
    net.nodeCount = file.nodeCount;
    for (std::int64_t k = 0; k < file.ArcCount(); ++k) {
      const auto j = static_cast<std::size_t>(k);
      net.arcs.push_back({file.startNode[j], file.endNode[j], file.lower[j], file.upper[j], file.cost[j]});
    }
    for (const std::int64_t s : file.supply) net.deficit.push_back(-s);
    EXPECT_TRUE(Compare(net, entry.path().filename().string()));
    ++solved;
  }
  EXPECT_GT(solved, 0) << "no DIMACS file with a flow under " << dir;
}

}  // namespace
