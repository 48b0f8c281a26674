// Return flows, routing links and groundwater on small basins worked by hand.

#include <cstdlib>

#include "engine/driver/preflight.h"
#include "engine/hydrology/groundwater.h"
#include "engine/hydrology/lag_factors.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;

void ExpectEveryStepBalanced(const RunBasin& b, std::size_t steps) {
  EXPECT_EQ(b.results.size(), steps);
  EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
}


TEST(RunHydrology, DemandReturnsItsInfiltrationOverThreeLaterSteps) {
  RunBasin b("return_flow.json");
  std::vector<int> returned, infiltrated;
  b.model->Converged.Add([&] {
    returned.push_back(b.N("Mill")->mnInfo->gwrtnLink->mlInfo->flow);
    infiltrated.push_back(b.N("Farm")->mnInfo->gwoutLink->mlInfo->flow);
  });
  b.Run();

  // 40 % of the 50 delivered infiltrates (20); 30 is consumed. Demand stops after March.
  EXPECT_THAT(b.Flows("canal"), ElementsAre(50, 50, 50, 0, 0, 0));
  EXPECT_THAT(infiltrated, ElementsAre(20, 20, 20, 0, 0, 0));
  // Each 20 comes back as 10, 6 and 4 one, two and three steps later.
  EXPECT_THAT(returned, ElementsAre(0, 10, 16, 20, 10, 4));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(50, 60, 66, 120, 110, 104));
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 6);
}

TEST(RunHydrology, RoutingLinkDeliversItsLaggedShareInTheStepsAfter) {
  RunBasin b("routing_link.json");
  std::vector<int> taken, arriving;
  b.model->Converged.Add([&] {
    taken.push_back(b.N("EndRouting1")->mnInfo->routingLink->mlInfo->flow);
    arriving.push_back(b.N("Town")->mnInfo->iroutreturn);
  });
  b.Run();

  // Half of the 100 goes on in the step through the zero-flow link; 30 and 20 arrive later.
  EXPECT_THAT(b.Flows("slow"), ElementsAre(100, 100, 0, 0, 0));
  EXPECT_THAT(b.Flows("ZeroFlowLink1"), ElementsAre(50, 50, 0, 0, 0));
  EXPECT_THAT(taken, ElementsAre(50, 50, 0, 0, 0));
  EXPECT_THAT(arriving, ElementsAre(0, 30, 50, 20, 0));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(50, 80, 50, 20, 0));
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 5);
}

// A routing link's outlet takes out what only its later factors bring back: without them the
// run stops before its first step with the same reason whether or not it routes back, rather than
// inventing a one-step delay (or, with back-routing, stopping on the regions' series).
TEST(RunHydrology, ARoutingLinkWithoutLaterFactorsIsRefusedWithAndWithoutBackRouting) {
  const std::string link = "link 'slow' is a routing link (loss_coef 1 or more): ";
  const struct {
    std::vector<float> factors;
    std::string reason;
  } cases[] = {
      {{}, "its lag factors are all zero, so none of its water would arrive: give lagfactors, or set settings.useLags "
           "0 to compute them from spyldc/transc/distc"},
      {{0.5f}, "its lag factors after the first are all zero, so the part of its water that does not arrive in the "
               "step (1 - lagfactors[0]) would never arrive: give a later factor, or lagfactors[0] 1"},
  };
  for (const auto& c : cases) {
    for (const bool backRouting : {false, true}) {
      SCOPED_TRACE(std::to_string(c.factors.size()) + (backRouting ? " factors, back-routing" : " factors"));
      RunBasin b("routing_link.json");
      auto& f = b.L("slow")->m->lagfactors;
      for (std::size_t p = 0; p < f.size(); ++p) f[p] = p < c.factors.size() ? c.factors[p] : 0.0f;
      b.model->backRouting = backRouting;
      const PreflightReport r = Preflight(b.model);
      EXPECT_THAT(r.errors, ElementsAre(link + c.reason));
    }
  }
}

// Each reach's late water arrives, not only the last reach's.
TEST(RunHydrology, RoutedWaterOfTwoReachesReturningToOneNodeArrivesTogether) {
  RunBasin b("two_routing_links.json");
  std::vector<int> arriving;
  b.model->Converged.Add([&] { arriving.push_back(b.N("Town")->mnInfo->iroutreturn); });
  b.Run();

  EXPECT_THAT(arriving, ElementsAre(0, 80, 0));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(80, 80, 0));
  ExpectEveryStepBalanced(b, 3);
}

TEST(RunHydrology, ARoutingLinkWithoutAReturnNodeIsReportedOnceAStep) {
  RunBasin b("routing_without_return.json");
  b.Run();

  EXPECT_EQ(b.results.size(), 3u);
  EXPECT_THAT(b.errors, ElementsAre("Link 1 is missing its return node.", "Link 1 is missing its return node.",
                                    "Link 1 is missing its return node."));
}

// The once-a-step report belongs to each model's run: a model run earlier in the process, whose
// last report was at the step this one starts with, does not silence it.
TEST(RunHydrology, AMissingReturnNodeIsReportedByEachModelOfTheProcess) {
  {
    RunBasin first("routing_without_return.json");
    first.Retime(Date::FromYmd(1980, 1, 1), Date::FromYmd(1980, 2, 1), FluvixRunTimeStep::Monthly);
    first.Run();
    EXPECT_THAT(first.errors, ElementsAre("Link 1 is missing its return node."));
  }
  RunBasin second("routing_without_return.json");
  second.Run();
  EXPECT_EQ(second.errors.size(), 3u);
}

TEST(RunHydrology, ReservoirSeepsFromItsMeanStorageAndTheSeepageReturnsOverTwoSteps) {
  RunBasin b("seepage.json");
  std::vector<int> seeped, returned, counted;
  b.model->Converged.Add([&] {
    seeped.push_back(b.N("Lake")->mnInfo->gwoutLink->mlInfo->flow);
    counted.push_back(b.N("Lake")->mnInfo->iseep0);
    returned.push_back(b.N("Mill")->mnInfo->gwrtnLink->mlInfo->flow);
  });
  b.Run();

  // Seepage s of a step starting with S: s = 10 % of (S + S - s) / 2, rounded: 1000 -> 95,
  // 905 -> 86, 819 -> 78, 741 -> 71.
  EXPECT_THAT(seeped, ElementsAre(95, 86, 78, 71));
  EXPECT_THAT(b.Storages("Lake"), ElementsAre(905, 819, 741, 670));
  // Half of the settled seepage the iteration counted returns in the step; the rest of what
  // really seeped returns one step later.
  ASSERT_EQ(counted.size(), 4u);
  for (std::size_t t = 0; t < counted.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_LE(std::abs(counted[t] - seeped[t]), std::max(1, seeped[t] / 20));  // settled to gw_cp
  }
  const auto half = [](int s) { return static_cast<int>(0.5f * static_cast<float>(s) + 0.4999999); };
  EXPECT_EQ(returned[0], half(counted[0]));
  for (std::size_t t = 1; t < counted.size(); ++t)
    EXPECT_EQ(returned[t], half(counted[t]) + (seeped[t - 1] - half(counted[t - 1]))) << t;
  EXPECT_THAT(b.Flows("lower"), ElementsAre(returned[0], returned[1], returned[2], returned[3]));
  ExpectEveryStepBalanced(b, 4);
}

// The iteration returns in the step the share of its own damped estimate of the seepage; the
// last solve seeps a unit or so more or less. Every unit that left a lake comes back or is still
// on its way at the end, whether the lake returns at once or over two steps, and the report gives
// what seeped.
TEST(RunHydrology, EveryUnitThatSeepsReturnsOrIsOnItsWay) {
  RunBasin b("seepage_two_lakes.json");
  struct Lake {
    const char* reservoir;
    const char* location;
    std::vector<int> seeped, returned;
  };
  std::vector<Lake> lakes{{"Upper", "Mill", {}, {}}, {"Lower", "Weir", {}, {}}};
  int estimateOff = 0;
  b.model->Converged.Add([&] {
    for (Lake& l : lakes) {
      const MnInfo& r = *b.N(l.reservoir)->mnInfo;
      l.seeped.push_back(r.gwoutLink->mlInfo->flow);
      l.returned.push_back(b.N(l.location)->mnInfo->gwrtnLink->mlInfo->flow);
      if (r.iseep0 != r.gwoutLink->mlInfo->flow) ++estimateOff;
    }
  });
  b.Run();

  ASSERT_EQ(b.results.size(), 4u);
  EXPECT_GT(estimateOff, 0) << "the basin no longer shows an estimate that differs from the seepage";
  for (const Lake& l : lakes) {
    SCOPED_TRACE(l.reservoir);
    const MnInfo& r = *b.N(l.reservoir)->mnInfo;
    long long inTransit = 0;
    for (int p = 0; p < r.demPrevFlow.Cols(); ++p) inTransit += r.demPrevFlow(0, p);
    long long seeped = 0, returned = 0;
    for (std::size_t t = 0; t < 4; ++t) {
      seeped += l.seeped[t];
      returned += l.returned[t];
      EXPECT_EQ(r.iseepr[t], l.seeped[t]) << "step " << t;
    }
    EXPECT_GT(seeped, 30000);
    EXPECT_EQ(seeped, returned + inTransit);
  }
  ExpectEveryStepBalanced(b, 4);
}

TEST(RunHydrology, WellPumpsBeforeTheCanalAndDepletesTheStreamOverTwoSteps) {
  RunBasin b("pumping.json");
  std::vector<int> pumped, depleted;
  b.model->Converged.Add([&] {
    pumped.push_back(b.N("Well")->mnInfo->gwrtnLink->mlInfo->flow);
    depleted.push_back(b.N("J")->mnInfo->gwoutLink->mlInfo->flow);
  });
  b.Run();

  EXPECT_THAT(pumped, ElementsAre(40, 40, 0, 0));
  EXPECT_THAT(b.Flows("canal"), ElementsAre(20, 20, 0, 0));
  // 20 of each step's 40 in the step, 20 one step later.
  EXPECT_THAT(depleted, ElementsAre(20, 40, 20, 0));
  EXPECT_THAT(b.Flows("river"), ElementsAre(60, 40, 80, 100));
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 4);
}

TEST(RunHydrology, PartialFlowsOfAnEarlierRunArriveAndLeaveStepByStep) {
  RunBasin b("partial_flows.json");
  b.Run();

  EXPECT_THAT(b.Flows("lower"), ElementsAre(130, 120, 90, 100));
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 4);
}

// The returns still pending when the run ends go to "<node>.prt" beside the model's file, one
// number a line from the first step after the run.
TEST(RunHydrology, ReturnsPendingAtTheEndAreWrittenAsPartialFlowFiles) {
  RunBasin b("return_flow.json");
  b.Retime(Date::FromYmd(1980, 1, 1), Date::FromYmd(1980, 4, 1), FluvixRunTimeStep::Monthly);
  b.model->controlinfo.partial_flows = true;
  // The files go beside the model's file, wherever the run is started from.
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path elsewhere = b.Folder() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::current_path(elsewhere);
  b.Run();
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // Each month's 20 returns 10, 6 and 4 in the three months after it; after March there remain
  // 4 + 6 + 10 for April, 4 + 6 for May and 4 for June.
  std::ifstream in(b.Folder() / "Mill.prt");
  ASSERT_TRUE(in) << "no partial-flow file for Mill";
  std::vector<int> pending;
  for (int v; in >> v;) pending.push_back(v);
  EXPECT_THAT(pending, ElementsAre(20, 10, 4, 0));
  // Nodes with nothing pending get no file.
  EXPECT_FALSE(std::filesystem::exists(b.Folder() / "Sea.prt"));
  EXPECT_FALSE(std::filesystem::exists(b.Folder() / "Farm.prt"));
}

// A node's name never takes its file out of the model's folder.
TEST(RunHydrology, APartialFlowFileOfANodeNamedLikeAPathStaysInTheModelsFolder) {
  RunBasin b("return_flow.json");
  b.Retime(Date::FromYmd(1980, 1, 1), Date::FromYmd(1980, 4, 1), FluvixRunTimeStep::Monthly);
  b.N("Mill")->name = "../Mill";
  b.model->controlinfo.partial_flows = true;
  b.Run();
  EXPECT_TRUE(std::filesystem::exists(b.Folder() / ".._Mill.prt"));
  EXPECT_FALSE(std::filesystem::exists(b.Folder().parent_path() / "Mill.prt"));
}

TEST(RunHydrology, ComputedLagsWidenTheScheduleUntilTheRoutingResponseIsWhole) {
  RunBasin b("computed_lags.json");
  b.Run();

  // The Muskingum response of X 0.2, K 2, T 1 needs more than the five positions asked for.
  const Link* slow = b.L("slow");
  const int n = b.model->maxLags;
  EXPECT_GT(n, 5);
  float sum = 0;
  for (int p = 0; p < n; ++p) sum += slow->m->lagfactors[static_cast<std::size_t>(p)];
  EXPECT_GT(sum, 0.9995f);
  EXPECT_THAT(b.messages, ::testing::Contains(::testing::StartsWith(std::to_string(n) + " Muskingum coefficients in use. Sum = ")));
  // Farm's entry gets the bounded-aquifer factors, over the five positions of the run's start.
  const LagInfo& e = *b.N("Farm")->m->infLagi;
  const std::vector<float> glover = GloverBoundedFactors(20000 / 0.2f, 3000, 30.4, 5);
  EXPECT_EQ(e.lagInfoData, glover);
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 12);
}

// A demand reset by the iteration (a watch demand) is split between its demand link and its
// infiltration link; the flows of the last solve are moved to respect the new bounds.
TEST(RunHydrology, ResetDemandIsSplitOnlyWhenMoreThanHalfInfiltrates) {
  struct Case {
    float rate;
    int demandFlow, infiltrationFlow;
    int demandHi, infiltrationHi;                 // after the split (demand 50)
    int demandFlowAfter, infiltrationFlowAfter;
  };
  const Case cases[] = {
      {0.6f, 40, 0, 20, 30, 20, 20},   // the demand link's excess moves to infiltration
      {0.6f, 0, 45, 20, 30, 15, 30},   // infiltration above its bound moves to the demand link
      {0.8f, 10, 40, 10, 40, 10, 40},  // within both bounds: unchanged
      {0.4f, 30, 20, -1, 0, 30, 0},    // not above one half: infiltration closed, the demand link as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.demandFlow << " " << c.infiltrationFlow);
    RunBasin b("return_flow.json");
    ASSERT_TRUE(Preflight(b.model).ok());
    Node* farm = b.N("Farm");
    MnInfo& r = *farm->mnInfo;
    b.model->mInfo->CurrentModelTimeStepIndex = 0;
    r.infiltrationrate(0, 0) = c.rate;
    MlInfo& d = *r.demLink->mlInfo;
    MlInfo& g = *r.gwoutLink->mlInfo;
    d.flow = c.demandFlow;
    g.flow = c.infiltrationFlow;
    d.hi = -1;
    GWCalculateDemandLinks(b.model, farm);
    EXPECT_EQ(d.hi, c.demandHi);
    EXPECT_EQ(g.hi, c.infiltrationHi);
    EXPECT_EQ(d.flow, c.demandFlowAfter);
    EXPECT_EQ(g.flow, c.infiltrationFlowAfter);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
