// Equal shares over whole runs: demands of one priority short of water get the same fraction of
// their demand under every solver, the priorities around them keep their order, the tie check
// no longer names them, and without the setting the allocation and the tie report are as before.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/solver/solver_interface.h"
#include "run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

constexpr const char* kLinks[] = {"toSenior", "toBig", "toSmall", "toJunior", "toSea"};

std::vector<std::vector<int>> LinkTable(const RunBasin& run) {
  std::vector<std::vector<int>> table;
  for (const char* l : kLinks) table.push_back(run.Flows(l));
  return table;
}

// Worked by hand: month 1 leaves 200 for Big (300) and Small (100), 50 % each: 150 and 50.
TEST(EqualShares, HandWorkedBasinGivesEveryDemandTheSameFractionUnderEverySolver) {
  const std::vector<std::vector<int>> expected = {
      {50, 50, 50, 50},   // Senior, priority 5, first
      {150, 300, 300, 0},  // Big
      {50, 100, 100, 0},   // Small
      {0, 40, 0, 0},       // Junior, priority 20, only once the others are full
      {0, 110, 0, 0},      // the sea
  };
  for (int solver : {0, 1, 2}) {
    SCOPED_TRACE("solver " + std::to_string(solver));
    RunBasin run("equal_shares.json");
    run.model->solver = solver;
    run.model->tieCheck = true;
    run.Run();
    EXPECT_TRUE(run.errors.empty());
    EXPECT_TRUE(run.balanceFaults.empty());
    ASSERT_EQ(run.results.size(), 4u);
    EXPECT_EQ(LinkTable(run), expected);
    EXPECT_TRUE(run.model->mInfo->ties.empty()) << run.model->mInfo->ties.size() << " ties";
  }
}

TEST(EqualShares, OffLeavesTheAllocationToTheSolverAndTheTieReported) {
  RunBasin run("equal_shares.json");
  run.model->equalShares = 0;
  run.model->tieCheck = true;
  // The solver gets the links as they are, one arc each.
  std::size_t arcs = 0, slices = 0;
  run.model->Converged.Add([&] {
    const std::vector<SolverArcLink> a = LastSolveArcLinks(run.model);
    arcs = a.size();
    slices += static_cast<std::size_t>(std::count_if(a.begin(), a.end(), [](const SolverArcLink& x) { return x.slice; }));
  });
  run.Run();
  ASSERT_EQ(run.results.size(), 4u);
  EXPECT_EQ(arcs, static_cast<std::size_t>(run.model->NextLinkNum));
  EXPECT_EQ(slices, 0u);
  EXPECT_EQ(run.results[0].flow.at("toBig") + run.results[0].flow.at("toSmall"), 200);
  const auto& ties = run.model->mInfo->ties;
  ASSERT_EQ(ties.size(), 1u);
  EXPECT_EQ(ties[0].step, 0);
  EXPECT_EQ(ties[0].priorities, std::vector<std::int32_t>{10});
}

// Only demands that share their priority with another are sliced, into at most one arc per unit.
TEST(EqualShares, OnlyDemandsOfASharedPriorityAreSliced) {
  RunBasin run("equal_shares.json");
  std::vector<std::vector<int>> slicesByLink;
  run.model->Converged.Add([&] {
    if (run.model->mInfo->CurrentModelTimeStepIndex != 0) return;
    std::map<int, int> arcs;
    for (const SolverArcLink& a : LastSolveArcLinks(run.model))
      if (a.slice) ++arcs[a.link];
    slicesByLink.clear();
    for (const char* name : {"Senior", "Big", "Small", "Junior"}) {
      const Link* d = run.N(name)->mnInfo->demLink;
      slicesByLink.push_back({arcs.count(d->number) ? arcs[d->number] : 0});
    }
  });
  run.model->equalShareSegments = 200;
  run.Run();
  // Big's 300 in 200 slices of 1 or 2; Small's 100 in 100 of 1 (the empty ones are left out).
  EXPECT_EQ(slicesByLink, (std::vector<std::vector<int>>{{0}, {200}, {100}, {0}}));
}

// A split that does not come out even: each delivery lies within one slice (D / segments,
// rounded up) of the common fraction, so to the unit once no demand is larger than the count;
// the odd units go by node order, so every solver gives the same tables and no tie is left.
TEST(EqualShares, SharesAgreeToOneSliceAndTheSolversAgree) {
  struct Case {
    int segments;
    int inflow;
  };
  for (const Case c : {Case{100, 251}, Case{100, 233}, Case{7, 233}, Case{2, 173}, Case{300, 199}, Case{1000, 347}}) {
    std::vector<std::vector<std::vector<int>>> tables;
    for (int solver : {0, 1, 2}) {
      SCOPED_TRACE("segments " + std::to_string(c.segments) + ", inflow " + std::to_string(c.inflow) + ", solver " +
                   std::to_string(solver));
      RunBasin run("equal_shares.json");
      run.model->solver = solver;
      run.model->equalShareSegments = c.segments;
      run.model->tieCheck = true;
      run.N("River")->m->adaInflowsM.setDataL(0, c.inflow);
      run.Run();
      ASSERT_EQ(run.results.size(), 4u);
      const int big = run.results[0].flow.at("toBig"), small = run.results[0].flow.at("toSmall");
      const int shared = c.inflow - 50;
      ASSERT_EQ(big + small, shared);
      const double fraction = shared / 400.0;
      EXPECT_LE(std::abs(big - fraction * 300), std::ceil(300.0 / c.segments));
      EXPECT_LE(std::abs(small - fraction * 100), std::ceil(100.0 / c.segments));
      EXPECT_TRUE(run.model->mInfo->ties.empty());
      tables.push_back(LinkTable(run));
    }
    EXPECT_EQ(tables[1], tables[0]) << "fast against exact";
    EXPECT_EQ(tables[2], tables[0]) << "warm against exact";
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
