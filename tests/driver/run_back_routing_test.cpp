// Basins with routing links run with back-routing: the look-ahead network decides upstream
// releases knowing the demands they serve once the reach has delivered them.

#include <filesystem>
#include <numeric>
#include <set>

#include "engine/solver/solver_interface.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

void ExpectEveryStepBalanced(const RunBasin& b, std::size_t steps) {
  EXPECT_EQ(b.results.size(), steps);
  EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
}

int Sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }

// lagged_release.json by hand: the reach delivers two steps after the release, the farm wants
// 100 in April (step 3). The look-ahead of step 1 sees April's demand at its far end and sends
// 100 down the reach in February; it arrives in April and the farm is served, the reservoir
// keeping 200. Without the look-ahead nothing released in April can reach the farm before June.
TEST(RunBackRouting, ReservoirReleasesAheadOfTheDemandItServesDownstream) {
  struct Case {
    bool backRouting;
    std::vector<int> farmShortage;
  } cases[] = {
      {true, {0, 0, 0, 0, 0, 0}},
      {false, {0, 0, 0, 100, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backRouting ? "with back-routing" : "without back-routing");
    RunBasin b("lagged_release.json");
    std::vector<int> arriving;
    b.model->Converged.Add([&] { arriving.push_back(b.N("J")->mnInfo->iroutreturn); });
    b.Run(c.backRouting);
    ASSERT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, 6);
    EXPECT_EQ(b.model->backRouting, c.backRouting);
    // The time axis runs on past the end for the look-ahead; those steps are not the run's.
    std::vector<int> shortage = RunBasin::Shortages(b.N("Farm"));
    shortage.resize(c.farmShortage.size());
    EXPECT_THAT(shortage, ElementsAreArray(c.farmShortage));
    // Whatever entered the reach has come out at its return node; none of it took the same-step path.
    EXPECT_EQ(Sum(b.Flows("reach")), Sum(arriving));
    EXPECT_EQ(Sum(b.Flows("ZeroFlowLink1")), 0);
    if (c.backRouting) {
      EXPECT_THAT(b.Flows("reach"), ElementsAre(0, 100, 0, 0, 0, 0));
      EXPECT_THAT(arriving, ElementsAre(0, 0, 0, 100, 0, 0));
      EXPECT_THAT(b.Flows("canal"), ElementsAre(0, 0, 0, 100, 0, 0));
      EXPECT_THAT(b.Storages("R"), ElementsAre(300, 200, 200, 200, 200, 200));
      for (const std::string& m : b.messages) EXPECT_EQ(m.find("BackRouting ERROR"), std::string::npos) << m;
    }
  }
}

// routing_link.json sends half of each step's 100 on at once. With back-routing that half comes
// back at the return node in the step, and only the other half is scheduled for later steps:
// the town below sees what it sees without back-routing, and the 200 that entered all arrive.
TEST(RunBackRouting, SameStepShareIsReturnedOnceAndTheRestArrivesLater) {
  RunBasin b("routing_link.json");
  std::vector<int> arriving;
  b.model->Converged.Add([&] { arriving.push_back(b.N("Town")->mnInfo->iroutreturn); });
  b.Run(true);
  ASSERT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 5);
  EXPECT_THAT(b.Flows("slow"), ElementsAre(100, 100, 0, 0, 0));
  EXPECT_THAT(b.Flows("ZeroFlowLink1"), ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(arriving, ElementsAre(50, 80, 50, 20, 0));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(50, 80, 50, 20, 0));
}

// A loss coefficient of 1.5 routes a reach but does not put it in the routing list. Alone it
// starts no routing: the back-routing request is cleared and the reach has no routing structure.
// Beside a reach of exactly 1 it gets the structure and a region of its own, and is routed with it.
TEST(RunBackRouting, ALossCoefficientAboveOneRoutesButDoesNotStartBackRouting) {
  struct Case {
    const char* file;
    const char* reach;  // set to 1.5
    bool backRouting;   // after the run
    std::vector<std::string> routingList, zeroFlowLinks;
    std::vector<int> lower;
  } cases[] = {
      {"routing_link.json", "slow", false, {}, {}, {50, 80, 50, 20, 0}},
      {"two_routing_links.json", "slowB", true, {"slowA"}, {"ZeroFlowLink1", "ZeroFlowLink2"}, {80, 80, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    b.L(c.reach)->m->loss_coef = 1.5f;
    b.Run(true);
    ASSERT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, c.lower.size());
    EXPECT_EQ(b.model->backRouting, c.backRouting);
    std::vector<std::string> listed;
    for (const LinkList* l = b.model->routingLinks; l && l->link; l = l->next) listed.push_back(l->link->name);
    EXPECT_EQ(listed, c.routingList);
    for (const std::string& z : c.zeroFlowLinks) {
      ASSERT_NE(b.model->FindLink(z, true), nullptr) << z;
      EXPECT_EQ(Sum(b.Flows(z)), 0) << z;  // priced out: the routing outlets carry it all
    }
    if (c.zeroFlowLinks.empty()) {
      EXPECT_EQ(b.model->FindLink("ZeroFlowLink1", true), nullptr);
    }
    EXPECT_THAT(b.Flows("lower"), ElementsAreArray(c.lower));
  }
}

// The look-ahead solves are held in memory: the run's folder holds the main network's tables only.
TEST(RunBackRouting, OnlyTheMainTablesAreWrittenBesideTheModel) {
  RunBasin b("lagged_release.json");
  b.Run(true);
  ASSERT_TRUE(b.errors.empty()) << b.errors.front();
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(b.Folder())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"lagged_release_links.csv", "lagged_release_nodes.csv"}));
}


// The warm solver with back-routing: the main and the look-ahead network alternate, and each
// starts from its own last solution, so only the first solve of each is cold. Every warm solve is
// verified against the exact solver, and the allocation is the exact run's.
TEST(RunBackRouting, TheWarmSolverStartsEachNetworkFromItsOwnLastSolution) {
  RunBasin exact("lagged_release.json");
  exact.Run(true);
  ASSERT_TRUE(exact.errors.empty()) << exact.errors.front();
  RunBasin warm("lagged_release.json");
  warm.model->solver = static_cast<std::int32_t>(SolverChoice::Warm);
  warm.model->verifySolves = 1;
  const WarmSolveCounts before = WarmSolves();
  warm.Run(true);
  ASSERT_TRUE(warm.errors.empty()) << warm.errors.front();
  ExpectEveryStepBalanced(warm, 6);
  const WarmSolveCounts after = WarmSolves();
  EXPECT_EQ(after.cold - before.cold, 2);
  EXPECT_GT(after.warm - before.warm, 6);
  EXPECT_EQ(RunBasin::Shortages(warm.N("Farm")), RunBasin::Shortages(exact.N("Farm")));
  EXPECT_EQ(warm.Flows("reach"), exact.Flows("reach"));
  EXPECT_EQ(warm.Storages("R"), exact.Storages("R"));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
