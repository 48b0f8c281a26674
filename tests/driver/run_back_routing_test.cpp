// Basins with routing links run with back-routing: the look-ahead network decides upstream
// releases knowing the demands they serve once the reach has delivered them.

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>

#include "engine/driver/operate_init.h"
#include "engine/hydrology/returns.h"
#include "engine/solver/solver_interface.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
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

// account_lagged_release.json by hand: the same reach below a reservoir whose 300 are all the
// farm's account, the farm taking its water through the owner link below the reach. Only a
// release in February reaches it in April, and the account pays for it: 200 are left. Without
// the look-ahead the farm is short its 100 and the account keeps its 300.
TEST(RunBackRouting, AnAccountReleasesAheadOfItsOwnersDemandDownstream) {
  struct Case {
    bool backRouting;
    std::vector<int> farmShortage, reach, own, storage;
    int balance;
  } cases[] = {
      {true, {0, 0, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}, {0, 0, 0, 100, 0, 0}, {300, 200, 200, 200, 200, 200}, 200},
      {false, {0, 0, 0, 100, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {300, 300, 300, 300, 300, 300}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backRouting ? "with back-routing" : "without back-routing");
    RunBasin b("account_lagged_release.json");
    b.Run(c.backRouting);
    ASSERT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, 6);
    std::vector<int> shortage = RunBasin::Shortages(b.N("Farm"));
    shortage.resize(c.farmShortage.size());
    EXPECT_THAT(shortage, ElementsAreArray(c.farmShortage));
    EXPECT_THAT(b.Flows("reach"), ElementsAreArray(c.reach));
    EXPECT_THAT(b.Flows("own"), ElementsAreArray(c.own));
    EXPECT_THAT(b.Storages("R"), ElementsAreArray(c.storage));
    EXPECT_EQ(b.L("own")->mrlInfo->stglft, c.balance);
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

// With back-routing the same-step share is taken from the last solve's flow and the release that
// answers it moves it back, so rounding can swing it by a unit or two for good. Only the routed
// amount decides whether the routing has settled, and it has once it moved by a unit (rounding) or
// by no more than gw_cp (0.05) of itself, as channel losses settle; the share itself still follows
// the last flow.
TEST(RunBackRouting, ASwingingSameStepShareAloneDoesNotKeepTheRoutingOpen) {
  struct Case {
    const char* what;
    float sameStepFactor;
    int first, second;  // the reach's flow in two solves in a row
    bool settled;
  } cases[] = {
      {"flow unchanged", 0.6f, 969, 969, true},
      {"share 581 to 583, routed 388 both times", 0.6f, 969, 971, true},
      {"routed 388 to 389, a unit", 0.6f, 969, 972, true},
      {"routed 388 to 404, 4 % of it", 0.6f, 969, 1010, true},
      {"routed 388 to 440, 12 % of it", 0.6f, 969, 1100, false},
      {"routed 440 to 388, 12 % of it", 0.6f, 1100, 969, false},
      {"routed 50 to 51", 0.5f, 100, 102, true},
      {"routed 50 to 53, 6 % of it", 0.5f, 100, 106, false},
  };
  RunBasin b("routing_link.json");
  b.Run(true);
  ASSERT_TRUE(b.errors.empty()) << b.errors.front();
  Link* reach = b.L("slow");
  Link* outlet = b.N("EndRouting1")->mnInfo->routingLink;
  MnInfo& town = *b.N("Town")->mnInfo;
  ASSERT_NE(outlet, nullptr);
  outlet->mlInfo->flow = 5000;  // the outlet took all that entered: the share is not capped
  b.model->mInfo->Iteration = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reach->m->lagfactors[0] = c.sameStepFactor;
    OperateInit::ZeroCloss(b.model);  // each case starts a step
    std::int32_t maxd2 = 0;
    reach->mlInfo->flow = c.first;
    rout(b.model, maxd2);
    reach->mlInfo->flow = c.second;
    EXPECT_EQ(rout(b.model, maxd2), c.settled);
    const int share = static_cast<int>(static_cast<double>(c.second) * c.sameStepFactor + 0.4999999);
    EXPECT_EQ(town.iroutreturn, reach->mrlInfo->linkPrevflow[0] + share);
  }
}

// With back-routing a reach's flow that turns back goes half way to the new one before its routed
// amount (0.4 of it) and its same-step share (0.6) are taken; a flow that keeps its direction is
// taken whole, and a new step starts from the flow as it is.
TEST(RunBackRouting, AFlowThatTurnsBackIsRoutedHalfWay) {
  struct Solve {
    int flow, routed, share;
  };
  struct Case {
    const char* what;
    std::vector<Solve> solves;
  } cases[] = {
      {"rising, then turning back twice", {{1000, 400, 600}, {1200, 480, 720}, {900, 420, 630}, {1100, 430, 645}}},
      {"falling, then rising on", {{1000, 400, 600}, {800, 320, 480}, {1000, 360, 540}, {1200, 480, 720}}},
      {"a unit back is no change", {{1000, 400, 600}, {1001, 400, 601}, {1000, 400, 601}}},
  };
  RunBasin b("routing_link.json");
  b.Run(true);
  ASSERT_TRUE(b.errors.empty()) << b.errors.front();
  Link* reach = b.L("slow");
  Link* outlet = b.N("EndRouting1")->mnInfo->routingLink;
  MnInfo& town = *b.N("Town")->mnInfo;
  ASSERT_NE(outlet, nullptr);
  outlet->mlInfo->flow = 5000;
  b.model->mInfo->Iteration = 1;
  reach->m->lagfactors[0] = 0.6f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperateInit::ZeroCloss(b.model);
    for (std::size_t k = 0; k < c.solves.size(); ++k) {
      SCOPED_TRACE(k);
      std::int32_t maxd2 = 0;
      reach->mlInfo->flow = c.solves[k].flow;
      rout(b.model, maxd2);
      EXPECT_EQ(outlet->mlInfo->hi, c.solves[k].routed);
      EXPECT_EQ(reach->mrlInfo->closs, c.solves[k].routed);
      EXPECT_EQ(town.iroutreturn, reach->mrlInfo->linkPrevflow[0] + c.solves[k].share);
    }
  }
}

// side_demand.json by hand: of 100 a step the farm takes 40 and the reach 60, which returns 36 in
// the step and 24 one step later. In the look-ahead the farm belongs to the river's region: it
// wants 0.6 x 40 of the 0.6 x 100 that region shows in the bottom frame, leaving 36 for the reach,
// which carried back is the 60 the main network sends. A farm left outside every region would take
// its whole 40 there, and the main network's reach would spill 27 onto the same-step path.
TEST(RunBackRouting, ADemandBesideTheRiverIsRoutedWithIt) {
  RunBasin b("side_demand.json");
  std::vector<int> arriving;
  b.model->Converged.Add([&] { arriving.push_back(b.N("Town")->mnInfo->iroutreturn); });
  b.Run(true);
  ASSERT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 4);
  EXPECT_EQ(b.N("Farm")->backRRegionID, b.N("U")->backRRegionID);
  EXPECT_THAT(b.Flows("canal"), ElementsAre(40, 40, 40, 40));
  EXPECT_THAT(b.Flows("reach"), ElementsAre(60, 60, 60, 60));
  EXPECT_THAT(b.Flows("ZeroFlowLink3"), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(arriving, ElementsAre(36, 60, 60, 60));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(36, 60, 60, 60));
  for (const std::string& m : b.messages) EXPECT_EQ(m.find("BackRouting ERROR"), std::string::npos) << m;
}

// routed_channel_loss.json by hand: the farm takes 90 in January and February through a canal
// that loses 10 more; those losses come back at Mill, 6 in February, 4 + 6 in March, 4 in April.
// Mill sends 100, 106, 210 and 204 down the reach, which delivers half at once and half a step
// later: 50, 103, 158, 207 at Town, and 102 still on its way. The look-ahead sees the canal's loss
// returns come due, so the reach's outlet has room for all of it, with back-routing as without.
TEST(RunBackRouting, ChannelLossReturnsReachTheLookAhead) {
  for (bool backRouting : {false, true}) {
    SCOPED_TRACE(backRouting ? "with back-routing" : "without back-routing");
    RunBasin b("routed_channel_loss.json");
    // Reaching Town: the routed return, and without back-routing the same-step share, which
    // then takes the same-step path.
    std::vector<int> arriving;
    b.model->Converged.Add([&] {
      arriving.push_back(b.N("Town")->mnInfo->iroutreturn + b.L("ZeroFlowLink3")->mlInfo->flow);
    });
    b.Run(backRouting);
    ASSERT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, 4);
    EXPECT_EQ(b.model->backRouting, backRouting);
    EXPECT_THAT(b.Flows("canal"), ElementsAre(90, 90, 0, 0));
    EXPECT_THAT(b.Flows("reach"), ElementsAre(100, 106, 210, 204));
    EXPECT_THAT(arriving, ElementsAre(50, 103, 158, 207));
    EXPECT_THAT(b.Flows("lower"), ElementsAre(50, 103, 158, 207));
    if (backRouting) {
      EXPECT_EQ(Sum(b.Flows("ZeroFlowLink3")), 0);
      for (const std::string& m : b.messages) EXPECT_EQ(m.find("BackRouting ERROR"), std::string::npos) << m;
    }
  }
}

// routed_flow_through.json by hand: the plant takes 60 and hands 30 back at M, below the first
// reach; J sends the other 40 down it, 24 reaching M at once and 16 a step later. M sends 54 and
// then 70 a step down the second reach, which delivers 27, 62, 70, 70 at Town. In the look-ahead
// the plant's 60 appears in its own region's frame and its return must be carried into M's (the
// ratio of their first shares, 0.5 / 0.3): at the plant's share the second reach's outlet would
// be short by 12 and that much would spill onto the same-step path.
//
// loss_across_regions.json the same way with a lossy canal: the farm's 90 cost 100 at U, and the
// 10 lost come back at M in the step; J sends 100 down the first reach, so M sends 70 and then
// 110 a step down the second, and Town sees 35, 90, 110, 110. In the look-ahead the loss is taken
// in the canal's frame and comes back in M's.
TEST(RunBackRouting, SameStepReturnsCrossRoutingRegions) {
  struct Case {
    const char* file;
    int diverted, firstReach;
    std::vector<int> secondReach, town;
  } cases[] = {
      {"routed_flow_through.json", 60, 40, {54, 70, 70, 70}, {27, 62, 70, 70}},
      {"loss_across_regions.json", 90, 100, {70, 110, 110, 110}, {35, 90, 110, 110}},
  };
  for (const Case& c : cases) {
    for (bool backRouting : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (backRouting ? " with back-routing" : " without back-routing"));
      RunBasin b(c.file);
      std::vector<int> arriving;
      b.model->Converged.Add([&] {
        arriving.push_back(b.N("Town")->mnInfo->iroutreturn + b.L("ZeroFlowLink4")->mlInfo->flow);
      });
      b.Run(backRouting);
      ASSERT_TRUE(b.errors.empty()) << b.errors.front();
      ExpectEveryStepBalanced(b, 4);
      EXPECT_EQ(b.model->backRouting, backRouting);
      EXPECT_THAT(b.Flows("canal"), Each(c.diverted));
      EXPECT_THAT(b.Flows("reach1"), Each(c.firstReach));
      EXPECT_THAT(b.Flows("reach2"), ElementsAreArray(c.secondReach));
      EXPECT_THAT(arriving, ElementsAreArray(c.town));
      EXPECT_THAT(b.Flows("lower"), ElementsAreArray(c.town));
      if (backRouting) {
        EXPECT_EQ(Sum(b.Flows("ZeroFlowLink3")), 0);
        EXPECT_EQ(Sum(b.Flows("ZeroFlowLink4")), 0);
        for (const std::string& m : b.messages) EXPECT_EQ(m.find("BackRouting ERROR"), std::string::npos) << m;
      }
    }
  }
}

// routing_link.json with the reach's outlet held low in the main network, as a look-ahead that saw
// less water would hold it. At 70, of each step's 100, 30 take the same-step path and 50 come back
// at once as the same-step share, so only the 20 the outlet took beyond that are still on their
// way (12 and 8 over the next two steps): Town sees 80, 92, 20, 8. At 40 the outlet takes less
// than the same-step share: those 40 come back at once with the 60 of the same-step path, and
// nothing is left on its way. Either way Town sees the 200 that entered, no more.
TEST(RunBackRouting, WaterLeftOnTheSameStepPathIsNotDeliveredTwice) {
  struct Case {
    std::int32_t outlet;
    std::vector<int> sameStepPath, town;
    std::string report;
  } cases[] = {
      {70, {30, 30, 0, 0, 0}, {80, 92, 20, 8, 0}, "BackRouting ERROR - in link 1 = 30"},
      {40, {60, 60, 0, 0, 0}, {100, 100, 0, 0, 0}, "BackRouting ERROR - in link 1 = 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outlet);
    RunBasin b("routing_link.json");
    b.model->IterBottom.Add([&] {
      if (Node* end = b.N("EndRouting1"); end && end->mnInfo && end->mnInfo->routingLink)
        end->mnInfo->routingLink->mlInfo->hi = c.outlet;
    });
    std::vector<int> arriving;
    b.model->Converged.Add([&] {
      arriving.push_back(b.N("Town")->mnInfo->iroutreturn + b.L("ZeroFlowLink1")->mlInfo->flow);
    });
    b.Run(true);
    ASSERT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, 5);
    EXPECT_THAT(b.Flows("slow"), ElementsAre(100, 100, 0, 0, 0));
    EXPECT_THAT(b.Flows("ZeroFlowLink1"), ElementsAreArray(c.sameStepPath));
    EXPECT_THAT(arriving, ElementsAreArray(c.town));
    EXPECT_THAT(b.Flows("lower"), ElementsAreArray(c.town));
    EXPECT_EQ(std::count(b.messages.begin(), b.messages.end(), c.report), 2);
  }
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
