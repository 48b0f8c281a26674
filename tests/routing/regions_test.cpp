#include "engine/routing/routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/time/time_manager.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

// conv(a, b) truncated to n positions.
std::vector<double> Convolve(const std::vector<float>& a, const std::vector<float>& b, std::size_t n) {
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 0; i < a.size() && i < n; ++i)
    for (std::size_t k = 0; i + k < n && k < b.size(); ++k) out[i + k] += static_cast<double>(a[i]) * b[k];
  return out;
}

TEST(CoefMatrixInverseLT, ReciprocalSeriesKeepsLeadingZerosAndUndoesTheSeries) {
  struct Case {
    std::vector<float> c;
    std::vector<float> inverse;  // worked by hand
  } cases[] = {
      {{0.5f, 0.25f}, {2.0f, -1.0f}},
      {{0.0f, 0.5f, 0.25f}, {0.0f, 2.0f, -1.0f}},
      {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      // 1/(0.5 + 0.5x) = 2 (1 - x + x^2 - ...)
      {{0.5f, 0.5f, 0.0f, 0.0f}, {2.0f, -2.0f, 2.0f, -2.0f}},
  };
  for (const Case& t : cases) {
    const std::vector<float> b = Routing::CoefMatrixInverseLT(t.c);
    ASSERT_EQ(b.size(), t.inverse.size());
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], t.inverse[i], 1e-6) << "position " << i;
  }
  // Directly: the series after its leading zeros, convolved with its reciprocal, is the unit series.
  const std::vector<float> c{0.0f, 0.0f, 0.2f, 0.5f, 0.3f, 0.1f, 0.05f};
  const std::vector<float> b = Routing::CoefMatrixInverseLT(c);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[1], 0.0f);
  const std::vector<float> cz(c.begin() + 2, c.end()), bz(b.begin() + 2, b.end());
  const std::vector<double> unit = Convolve(cz, bz, cz.size());
  for (std::size_t i = 0; i < unit.size(); ++i) EXPECT_NEAR(unit[i], i == 0 ? 1.0 : 0.0, 1e-5) << "position " << i;
}

// A basin by name; every node also hangs on an artificial hub, as the builder makes it.
class Basin {
 public:
  Basin() {
    hub_ = cm.model.AddNewNode(false);
    hub_->name = "hub";
  }
  Node* N(const std::string& name) {
    auto it = nodes_.find(name);
    if (it != nodes_.end()) return it->second;
    Node* n = cm.AddNode(name, NodeTypes::NonStorage);
    nodes_[name] = n;
    Artificial(hub_, n);
    Artificial(n, hub_);
    return n;
  }
  Link* River(const std::string& a, const std::string& b, float lossCoef = 0, std::vector<float> lags = {}) {
    Link* l = cm.AddLink(a + ">" + b, N(a), N(b));
    l->m->loss_coef = lossCoef;
    std::copy(lags.begin(), lags.end(), l->m->lagfactors.begin());
    l->mlInfo = std::make_unique<MlInfo>();
    return l;
  }
  Model* model() { return &cm.model; }
  Testing::CapturedModel cm;

 private:
  void Artificial(Node* from, Node* to) {
    Link* l = cm.model.AddNewLink(false);
    l->from = from;
    l->to = to;
    from->AddOut(l);
    to->AddIn(l);
    l->mlInfo = std::make_unique<MlInfo>();
    l->mlInfo->isArtificial = true;
  }
  Node* hub_ = nullptr;
  std::map<std::string, Node*> nodes_;
};

//   U --> A ==(0, 1)==> E --> F ==(0.5, 0.5)==> G --> H
// By hand: A's side is region 1 (U, A), F's side region 2 (E, F), G's end region 3 (G, H), the
// most downstream. Region 2 reaches 3 through (0.5, 0.5); region 1 reaches 3 through
// (0, 1) * (0.5, 0.5) = (0, 0.5, 0.5), cut to the two lag positions: (0, 0.5).
TEST(SplitNetwork, RegionsAndSeriesOfTwoRoutingLinksInSeries) {
  Basin b;
  b.River("U", "A");
  Link* first = b.River("A", "E", 1.0f, {0.0f, 1.0f});
  b.River("E", "F");
  Link* second = b.River("F", "G", 1.0f, {0.5f, 0.5f});
  b.River("G", "H");
  Routing::SplitNetwork(b.model());

  const std::map<std::string, int> regions{{"U", 1}, {"A", 1}, {"E", 2}, {"F", 2}, {"G", 3}, {"H", 3}};
  for (const auto& [name, r] : regions) EXPECT_EQ(b.N(name)->backRRegionID, r) << name;
  ASSERT_EQ(Routing::maxRegionID(), 3);

  struct Expect {
    int region;
    std::vector<float> R;
    int lags, posLast, next;
    const Link* dws;
  } expected[] = {
      {1, {0.0f, 0.5f}, 1, 0, 2, first},
      {2, {0.5f, 0.5f}, 0, 0, 3, second},
      {3, {1.0f, 0.0f}, 0, 0, 0, nullptr},
  };
  for (const Expect& e : expected) {
    const RegionHolder* h = RegionHolder::GetRegion(e.region);
    ASSERT_NE(h, nullptr) << e.region;
    ASSERT_EQ(h->R.size(), e.R.size()) << e.region;
    for (std::size_t k = 0; k < e.R.size(); ++k) {
      EXPECT_FLOAT_EQ(h->R[k], e.R[k]) << "region " << e.region << " position " << k;
      EXPECT_FLOAT_EQ(Routing::RegRoutingCoef()(e.region, static_cast<int>(k)), e.R[k]);
    }
    EXPECT_EQ(h->Lags, e.lags) << e.region;
    EXPECT_EQ(h->posLastNoPositiveLag, e.posLast) << e.region;
    EXPECT_EQ(h->nextRegionID, e.next) << e.region;
    EXPECT_EQ(h->dwsLink, e.dws) << e.region;
    EXPECT_FALSE(h->invertedDirection);
  }
  // The list runs from the highest number down.
  ASSERT_NE(RegionHolder::firstRegion(), nullptr);
  EXPECT_EQ(RegionHolder::firstRegion()->regionID, 3);
  // Window: the deepest pure delay, or with storage accounts the end of the longest positive run - 1.
  EXPECT_EQ(Routing::CalculateMaxLags(false), 1);
  EXPECT_EQ(Routing::CalculateMaxLags(true), 1);
  Routing::ClearRegions();
}

//   S <-- U --> A ==(0.6, 0.4)==> E --> F
//         |                       |
//         v                       v
//       Farm                     Town      X --> Y (joined to nothing routed)
// Farm and S draw on U from the side, Town on E: none of them lies on a path up or down from
// a routing link's end, yet each takes its water from (or gives it to) that region in the same step.
TEST(SplitNetwork, NodesBesideARegionTakeTheRegionTheyDrawOn) {
  Basin b;
  b.River("U", "A");
  b.River("A", "E", 1.0f, {0.6f, 0.4f});
  b.River("E", "F");
  b.River("U", "Farm");
  b.River("S", "U");
  b.River("U", "S2");
  b.River("S2", "S3");
  b.River("E", "Town");
  b.River("X", "Y");
  Routing::SplitNetwork(b.model());
  const int up = b.N("A")->backRRegionID, down = b.N("E")->backRRegionID;
  ASSERT_GT(up, 0);
  ASSERT_GT(down, 0);
  EXPECT_NE(up, down);
  const std::map<std::string, int> regions{{"U", up},    {"Farm", up},   {"S", up},   {"S2", up}, {"S3", up},
                                           {"E", down},  {"F", down},    {"Town", down}, {"X", 0}, {"Y", 0}};
  for (const auto& [name, r] : regions) EXPECT_EQ(b.N(name)->backRRegionID, r) << name;
  EXPECT_EQ(Routing::maxRegionID(), 2);
  Routing::ClearRegions();
}

// A series with a gap: its first non-zero run ends before the series does.
TEST(SplitNetwork, FirstNonZeroRunEndsBeforeAGap) {
  Basin b;
  b.River("A", "E", 1.0f, {0.0f, 0.6f, 0.0f, 0.4f});
  Routing::SplitNetwork(b.model());
  const RegionHolder* up = RegionHolder::GetRegion(b.N("A")->backRRegionID);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Lags, 1);
  EXPECT_EQ(up->posLastNoPositiveLag, 1);
  EXPECT_EQ(Routing::CalculateMaxLags(false), 1);
  // With storage accounts the window is the end of the first positive run (2) less one.
  EXPECT_EQ(Routing::CalculateMaxLags(true), 1);
  Routing::ClearRegions();
}

TEST(SplitNetwork, StopsOnSeriesItCannotRoute) {
  struct Case {
    const char* what;
    std::vector<float> lags;
    std::string failure;
    std::string report;
  } cases[] = {
      {"all zero", {}, " all zero coefficient routing link", "all zero coefficient for a routing link"},
      {"too deep", [] {
         std::vector<float> v(60, 0.0f);
         v[51] = 1.0f;
         return v;
       }(),
       " the maximum number of lags has been excedded ", " the maximum number of lags has been excedded "},
  };
  for (const Case& t : cases) {
    Basin b;
    b.River("A", "E", 1.0f, t.lags);
    std::string failure;
    try {
      Routing::SplitNetwork(b.model());
      Routing::CalculateMaxLags(false);
    } catch (const FluvixException& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, t.failure) << t.what;
    EXPECT_NE(std::find(b.cm.errors.begin(), b.cm.errors.end(), t.report), b.cm.errors.end()) << t.what;
    Routing::ClearRegions();
  }
}

// A loss coefficient above 1 routes the link's water and splits the basin, but only exactly 1
// puts the link in the routing list (so makes routing active).
TEST(Routing, OnlyExactlyOneMakesARoutingLinkButBothGetTheStructure) {
  Basin b;
  Link* l = b.River("A", "E", 1.5f, {0.0f, 1.0f});
  Routing::CreateListRoutingLinks(b.model());
  EXPECT_EQ(b.model()->routingLinks, nullptr);
  Routing::AddRoutingLinksStructure(b.model());
  ASSERT_NE(l->to, nullptr);
  EXPECT_EQ(l->to->name, "EndRouting" + std::to_string(l->number));
  const Link* z = b.model()->FindLink("ZeroFlowLink" + std::to_string(l->number), true);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->to, b.N("E"));
}

TEST(Routing, BlockedSameStepPathAndItsErrorReport) {
  Basin b;
  Link* l = b.River("A", "E", 1.0f, {0.0f, 1.0f});
  Routing::CreateListRoutingLinks(b.model());
  Routing::AddRoutingLinksStructure(b.model());
  Link* z = b.model()->FindLink("ZeroFlowLink" + std::to_string(l->number), true);
  ASSERT_NE(z, nullptr);
  z->mlInfo = std::make_unique<MlInfo>();
  Routing::SplitNetwork(b.model());
  Routing::BlockRoutingRegionFlow(b.model());
  EXPECT_EQ(z->m->cost, 99999999);

  struct Case {
    int routed, leaked;
    std::string message;  // "" = none
  } cases[] = {
      {200, 0, ""},
      {200, 50, "BackRouting ERROR - in link " + std::to_string(l->number) + " = 25"},
      {0, 7, "BackRouting ERROR - in link " + std::to_string(l->number) + " = 100"},
  };
  for (const Case& t : cases) {
    b.cm.messages.clear();
    l->mlInfo->flow = t.routed;
    z->mlInfo->flow = t.leaked;
    Routing::BackRoutingErrorCheck(b.model());
    if (t.message.empty()) EXPECT_TRUE(b.cm.messages.empty());
    else EXPECT_EQ(b.cm.messages, std::vector<std::string>{t.message});
  }
  Routing::ClearRegions();
}

// ---- Downstream-time routing ------------------------------------------------------------------
//
//   A ==(0.5, 0.5)==> E ==(0.5, 0.5)==> G
// By hand: R of A's region (1) = (0.5, 0.5) * (0.5, 0.5) cut to two positions = (0.25, 0.5),
// R of E's (2) = (0.5, 0.5), R of G's (3, the bottom) = (1, 0).
TEST(RFactorForReturnFlow, RatioOfTheFirstSharesOfTheReturnsAndTheDemandsRegions) {
  Basin b;
  b.River("A", "E", 1.0f, {0.5f, 0.5f});
  b.River("E", "G", 1.0f, {0.5f, 0.5f});
  Routing::SplitNetwork(b.model());
  ASSERT_EQ(Routing::maxRegionID(), 3);
  struct Case {
    int demand, ret;
    float factor;
  } cases[] = {{2, 1, 0.5f}, {1, 2, 2.0f}, {3, 2, 0.5f}, {0, 1, 1.0f}, {2, -1, 1.0f}, {1, 1, 1.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Routing::RFactorForReturnFlow(c.demand, c.ret), c.factor) << c.demand << " -> " << c.ret;
  Routing::ClearRegions();
}

// The routed schedule of a reach, seen from the bottom frame: what the reach above E returns
// arrives through E's series (0.2, 0.8). A negative amount is not returned but taken out through
// the reach's routing outlet, rounded: -51 x 0.2 = -10.2 takes 10.
TEST(ReturnFlowLinksRoute, RoutedReturnsInTheBottomFrameAndNegativeOnesTakenOut) {
  struct Case {
    std::int32_t scheduled;  // at position 0 of the reach's saved schedule
    std::int32_t returned, closs, outletAfterNegativeReturns;
  } cases[] = {
      {50, 10, 0, 0},
      {-51, 0, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheduled);
    // Two identical basins: the main network and its back-routing twin (same numbers).
    Basin b1, b2;
    Link* twin = nullptr;
    for (Basin* b : {&b1, &b2}) {
      Link* reach = b->River("A", "E", 1.0f, {0.0f, 1.0f});
      b->River("E", "G", 1.0f, {0.2f, 0.8f});
      reach->m->returnNode = b->N("E");
      reach->mrlInfo = std::make_unique<MrlInfo>();
      for (const char* n : {"A", "E", "G"}) b->N(n)->mnInfo = std::make_unique<MnInfo>();
      b->model()->mInfo = std::make_unique<MinfoStr>(b->model()->NextNodeNum, b->model()->NextLinkNum);
      twin = reach;
    }
    Link* outlet = b2.cm.AddLink("outlet", b2.N("E"), b2.N("G"));
    outlet->mlInfo = std::make_unique<MlInfo>();
    outlet->mlInfo->lo = outlet->mlInfo->hi = 77;
    b2.N("E")->mnInfo->routingLink = outlet;

    Routing::SplitNetwork(b1.model());
    RegionHolder* up = RegionHolder::GetRegion(b1.N("A")->backRRegionID);
    ASSERT_NE(up, nullptr);
    ASSERT_NE(up->dwsLink, nullptr);
    up->linkPrevflow[0] = c.scheduled;
    Routing::ReturnFlowLinksRoute(b1.model(), b2.model(), 0);
    EXPECT_EQ(twin->mrlInfo->linkPrevflow[0], c.returned);
    EXPECT_EQ(twin->mrlInfo->closs, c.closs);
    EXPECT_EQ(b2.N("E")->mnInfo->iroutreturn, c.returned);
    EXPECT_EQ(outlet->mlInfo->lo, 0);
    EXPECT_EQ(outlet->mlInfo->hi, 0);
    Routing::HandleNegativeReturns(b2.model());
    EXPECT_EQ(outlet->mlInfo->lo, c.outletAfterNegativeReturns);
    EXPECT_EQ(outlet->mlInfo->hi, c.outletAfterNegativeReturns);
    Routing::ClearRegions();
  }
}

// A demand above a reach of one step's pure delay, (0, 1): in the bottom frame its demand of step
// t arrives one position later. Without a shortage recorded by the earlier look-ahead solve the
// plain demands are used; with one, only what that solve could deliver (demand - shortage).
TEST(CalculateDWSRouting, DemandsAppearInTheBottomFrameAfterTheirDelay) {
  struct Case {
    int k;
    std::int32_t shortage;  // recorded by the twin at step t1 + 1 + Lags
    std::int32_t routed;    // the twin's demand at its step and its demand link's hi
  } cases[] = {
      {0, 0, 0},    // nothing has arrived yet: 10 x R[0] = 0
      {1, 0, 20},   // step 1's demand (20) x R[1] + step 2's (30) x R[0]
      {1, 5, 15},   // the earlier solve delivered 20 - 5 of step 1's demand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.shortage));
    Basin b1, b2;
    for (Basin* b : {&b1, &b2}) {
      b->River("A", "E", 1.0f, {0.0f, 1.0f});
      b->River("A", "D");
      b->N("D")->SetNodeType(NodeTypes::Demand);
      for (const char* n : {"A", "E", "D"}) b->N(n)->mnInfo = std::make_unique<MnInfo>();
      b->model()->mInfo = std::make_unique<MinfoStr>(b->model()->NextNodeNum, b->model()->NextLinkNum);
      MnInfo& d = *b->N("D")->mnInfo;
      d.nodedemand.Resize(5, 1, 0);
      d.ishtm.assign(5, 0);
      d.demand.assign(5, 0);
    }
    for (int t = 0; t < 5; ++t) b1.N("D")->mnInfo->nodedemand(t, 0) = 10 * (t + 1);
    MinfoStr& info = *b1.model()->mInfo;
    info.realNodesList[0] = b1.N("D");
    info.realNodesListLen = 1;
    const int t1 = 0;
    info.CurrentModelTimeStepIndex = t1;
    b2.model()->mInfo->CurrentModelTimeStepIndex = t1 + 1 + c.k;
    MnInfo& twin = *b2.N("D")->mnInfo;
    Link* dem = b2.cm.AddLink("dem", b2.N("D"), b2.N("E"));
    dem->mlInfo = std::make_unique<MlInfo>();
    twin.demLink = dem;
    twin.demand[2] = 20;
    twin.ishtm[2] = c.shortage;

    Routing::SplitNetwork(b1.model());
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("D")->backRRegionID)->Lags, 1);
    Routing::CalculateDWSRouting(b1.model(), b2.model(), c.k);
    EXPECT_EQ(twin.nodedemand(t1 + 1 + c.k, 0), c.routed);
    EXPECT_EQ(dem->mlInfo->hi, c.routed);
    EXPECT_EQ(dem->mlInfo->lo, 0);
    Routing::ClearRegions();
  }
}

// A reservoir whose water reaches the bottom frame at once by half holds half of itself there,
// and its spill link half of the main network's bounds. Before the main network's first step
// those bounds were never set (0 would shut the spill and leave the look-ahead's reservoir with
// nowhere for its water to go): the look-ahead's own, set for its step, are halved instead.
TEST(CalculateDWSRouting, ReservoirSpillBoundsBeforeAndAfterTheFirstMainStep) {
  struct Case {
    int t1;
    std::int32_t mainHi, twinHi;  // spill link hi before the call
    std::int32_t routedHi;
  } cases[] = {
      {-1, 0, 600, 300},
      {0, 400, 600, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    Basin b1, b2;
    Link* spill[2] = {nullptr, nullptr};
    int which = 0;
    for (Basin* b : {&b1, &b2}) {
      b->River("A", "E", 1.0f, {0.5f, 0.5f});
      b->N("A")->SetNodeType(NodeTypes::Reservoir);
      for (const char* n : {"A", "E"}) b->N(n)->mnInfo = std::make_unique<MnInfo>();
      b->model()->mInfo = std::make_unique<MinfoStr>(b->model()->NextNodeNum, b->model()->NextLinkNum);
      Link* l = b->cm.AddLink("spill", b->N("A"), b->N("E"));
      l->mlInfo = std::make_unique<MlInfo>();
      l->mlInfo->isArtificial = true;  // the engine's own, as the builder makes it
      b->N("A")->mnInfo->spillLink = l;
      spill[which++] = l;
    }
    spill[0]->mlInfo->hi = c.mainHi;
    spill[1]->mlInfo->hi = c.twinHi;
    MinfoStr& info = *b1.model()->mInfo;
    info.realNodesList[0] = b1.N("A");
    info.realNodesListLen = 1;
    info.CurrentModelTimeStepIndex = c.t1;
    b2.model()->mInfo->CurrentModelTimeStepIndex = c.t1 + 1;
    Routing::SplitNetwork(b1.model());
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("A")->backRRegionID)->Lags, 0);
    Routing::CalculateDWSRouting(b1.model(), b2.model(), 0);
    EXPECT_EQ(spill[1]->mlInfo->hi, c.routedHi);
    EXPECT_EQ(spill[0]->mlInfo->hi, c.mainHi);
    Routing::ClearRegions();
  }
}

// Makes o the basin's only owner link, with an account holding balance, and gives the basin its
// run-time records (after its last node and link).
void MakeSoleOwner(Basin& b, Link* o, std::int32_t balance) {
  o->mrlInfo = std::make_unique<MrlInfo>();
  o->mlInfo->isOwnerLink = true;
  o->mrlInfo->prevstglft = balance;
  b.model()->mInfo = std::make_unique<MinfoStr>(b.model()->NextNodeNum, b.model()->NextLinkNum);
  b.model()->mInfo->ownerList.assign(1, o);
  b.model()->mInfo->ownerListLen = 1;
}

// An account at A delivers to D above a reach of one step's pure delay, (0, 1): the look-ahead
// solve at position k shows D's delivery of step t1 + k, none at position 0. What the solves at
// positions 1 and 2 deliver (30, 40) is the plan for the main network's next two steps. The next
// step gets 30 as the ceiling of its storage steps, within the account's balance, and nothing on
// natural-flow steps. The next pass, one step on, shows the 40 planned for its first step at
// position 1 again: as a ceiling above the release step's own offer, never above the balance,
// and never a floor.
TEST(StorageOwnerPlan, TheDeliveryALookAheadPositionPlansIsTheMainStepsCeiling) {
  struct Case {
    std::int32_t balance;  // storage left of the account
    std::int32_t mainHi;   // the main owner link's hi on a storage step
    std::int32_t offered;  // the release step's hi on the look-ahead's owner link
    std::int32_t aheadHi;  // its hi at position 1 of the next pass
  } cases[] = {
      {100, 30, 0, 40},
      {20, 20, 0, 20},
      {100, 30, 5, 45},
      {42, 30, 5, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.balance) + "/" + std::to_string(c.offered));
    Basin b1, b2;
    Link* owner[2] = {nullptr, nullptr};
    int which = 0;
    for (Basin* b : {&b1, &b2}) {
      b->River("A", "E", 1.0f, {0.0f, 1.0f});
      Link* o = b->River("A", "D");
      MakeSoleOwner(*b, o, c.balance);
      owner[which++] = o;
    }
    Link* O = owner[0];
    Link* O2 = owner[1];
    b1.model()->storageAccountsWithBackRouting = true;
    Routing::SplitNetwork(b1.model());
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("D")->backRRegionID)->Lags, 1);
    O->mrlInfo->storageWaterCalcFutureTSteps.assign(3, 0.0);
    const std::vector<double>& S = O->mrlInfo->storageWaterCalcFutureTSteps;
    const std::int32_t delivered[] = {0, 30, 40};
    for (int k = 0; k <= 2; ++k) {
      O2->mlInfo->flow = delivered[k];
      Routing::SaveDWSTimeFlowsInRoutingLinks(b2.model(), k, 0, b1.model(), 0);
    }
    EXPECT_EQ(S[0], 30.0);
    EXPECT_EQ(S[1], 40.0);
    // The main step that follows the pass.
    O->mlInfo->lo = 7;
    O->mlInfo->hi = 9;
    Routing::RestoreStorageOwnShipLinkFlows(b1.model(), 0);
    EXPECT_EQ(O->mlInfo->hi, 9);
    Routing::RestoreStorageOwnShipLinkFlows(b1.model(), 1);
    EXPECT_EQ(O->mlInfo->lo, 0);
    EXPECT_EQ(O->mlInfo->hi, c.mainHi);
    // The next pass: its first storage solve shifts the plan one step on.
    O2->mrlInfo->prevstglft = c.balance;
    Routing::RouteStorageOwnShipLinkFlows(b1.model(), b2.model(), 0, 1, 1);
    EXPECT_EQ(S[0], 40.0);
    O2->mlInfo->lo = 3;
    O2->mlInfo->hi = c.offered;
    Routing::RouteStorageOwnShipLinkFlows(b1.model(), b2.model(), 1, 3, 1);
    EXPECT_EQ(O2->mlInfo->lo, 0);
    EXPECT_EQ(O2->mlInfo->hi, c.aheadHi);
    Routing::RouteStorageOwnShipLinkFlows(b1.model(), b2.model(), 1, 4, 0);
    EXPECT_EQ(O2->mlInfo->hi, 0);
    Routing::ClearRegions();
  }
}

// R holds an account whose demand D lies two steps down a reach, (0, 0, 1): the look-ahead solve
// that shows R's next step (position 2) delivers 100 to D. The main network's next step releases
// that from R, as far as the account's balance, less what it released before and D has not yet
// received, and R's storage at the start of the step allow.
TEST(ReleaseAccountsAhead, TheReservoirReleasesInItsStepWhatTheLookAheadDeliveredDownTheReach) {
  struct Case {
    const char* what;
    std::int32_t balance, start;
    double inTransit;  // released in the step before for D's next step
    std::int32_t released;
  } cases[] = {
      {"all of it", 300, 300, 0, 100},
      {"the balance less what is on its way", 120, 300, 50, 70},
      {"what the reservoir holds", 300, 40, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Basin b1, b2;
    Link* owner[2] = {nullptr, nullptr};
    Link* out = nullptr;
    int which = 0;
    for (Basin* b : {&b1, &b2}) {
      Link* right = b->River("I", "R");
      right->mlInfo->isAccrualLink = true;
      out = b->River("R", "M");
      b->River("M", "J", 1.0f, {0.0f, 0.0f, 1.0f});
      Link* o = b->River("J", "D");
      o->m->accuralLink = right;
      Node* r = b->N("R");
      r->SetNodeType(NodeTypes::Reservoir);
      r->m->resOutLink = out;
      r->mnInfo = std::make_unique<MnInfo>();
      r->mnInfo->ownerType = 58;
      r->mnInfo->start = c.start;
      MakeSoleOwner(*b, o, c.balance);
      owner[which++] = o;
    }
    Link* O = owner[0];
    Link* mainOut = b1.N("R")->m->resOutLink;
    b1.model()->storageAccountsWithBackRouting = true;
    Routing::SplitNetwork(b1.model());
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("R")->backRRegionID)->Lags, 2);
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("D")->backRRegionID)->Lags, 0);
    O->mrlInfo->storageWaterCalcFutureTSteps.assign(3, 0.0);
    O->mrlInfo->storageWaterCalcFutureTSteps[1] = c.inTransit;
    for (int k = 0; k <= 2; ++k) {
      owner[1]->mlInfo->flow = k == 2 ? 100 : 0;
      Routing::SaveDWSTimeFlowsInRoutingLinks(b2.model(), k, 0, b1.model(), 0);
    }
    EXPECT_EQ(O->mrlInfo->releaseAhead, 100);
    O->mrlInfo->storageWaterCalcFutureTSteps[1] = c.inTransit;
    mainOut->mlInfo->lo = 0;
    mainOut->mlInfo->hi = 10;  // what the release step allowed for demands short now
    Routing::ReleaseAccountsAhead(b1.model());
    EXPECT_EQ(mainOut->mlInfo->lo, c.released);
    EXPECT_EQ(mainOut->mlInfo->hi, std::max(10, c.released));
    Routing::ClearRegions();
  }
}

// A reach A -> E whose step 4 returned a same-step share of 60 into the routing outlet E -> G,
// the basin's only real link; more adds links before the run-time records are made.
struct ReachReturningSixty {
  Basin b;
  Link* reach = nullptr;
  Link* outlet = nullptr;
  template <class More>
  explicit ReachReturningSixty(More more) {
    reach = b.River("A", "E", 1.0f, {0.6f, 0.4f});
    reach->mrlInfo = std::make_unique<MrlInfo>();
    outlet = b.cm.AddLink("outlet", b.N("E"), b.N("G"));
    outlet->mlInfo = std::make_unique<MlInfo>();
    more(b);
    for (Node* n = b.model()->firstNode; n; n = n->next) n->mnInfo = std::make_unique<MnInfo>();
    b.N("E")->mnInfo->routingLink = outlet;
    b.model()->mInfo = std::make_unique<MinfoStr>(b.model()->NextNodeNum, b.model()->NextLinkNum);
    MinfoStr& info = *b.model()->mInfo;
    info.realLinkList[0] = reach;
    info.realLinkListLen = 1;
    info.CurrentModelTimeStepIndex = 4;
    reach->mrlInfo->sameStepShareStep = 4;
    reach->mrlInfo->sameStepShare = 60;
  }
};

// At the end of a main step the same-step share a reach returned (60 % of an earlier solve's 100)
// is held as its outlet's minimum where the last solve's outlet took less; where the reach itself
// sent less than it returned, the reach is held to the share as well. Every change is listed with
// the minimum it replaced.
TEST(HoldOutletsToReturnedShares, AnOutletTakesAtLeastTheShareItsReachReturned) {
  struct Case {
    const char* what;
    std::int32_t reachFlow, outletFlow;
    std::int32_t outletLo, reachLo;  // after the call
    std::size_t changed;
  } cases[] = {
      {"the outlet took the share", 100, 60, 5, 0, 0},
      {"the rest took the same-step path", 100, 40, 60, 0, 1},
      {"the reach sent less than it returned", 50, 40, 60, 60, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReachReturningSixty f([](Basin&) {});
    Basin& b = f.b;
    Link* reach = f.reach;
    Link* outlet = f.outlet;
    reach->mlInfo->flow = c.reachFlow;
    outlet->mlInfo->flow = c.outletFlow;
    outlet->mlInfo->lo = 5;
    outlet->mlInfo->hi = 50;
    std::vector<std::pair<Link*, std::int32_t>> eased;
    const auto held = Routing::HoldOutletsToReturnedShares(b.model(), eased);
    ASSERT_EQ(held.size(), c.changed);
    EXPECT_TRUE(eased.empty());
    EXPECT_EQ(outlet->mlInfo->lo, c.outletLo);
    EXPECT_GE(outlet->mlInfo->hi, outlet->mlInfo->lo);
    EXPECT_EQ(reach->mlInfo->lo, c.reachLo);
    if (!held.empty()) {
      EXPECT_EQ(held[0].first, outlet);
      EXPECT_EQ(held[0].second, 5);
    }
  }
}

// Holding the outlet (40 taken, 60 returned) moves 20 off the bypass E-F: a link out of F that the
// storage solve fixed to what arrived there may take that much less, and is listed apart, with the
// minimum it had; a link out of F with room is left as it was.
TEST(HoldOutletsToReturnedShares, ALinkFixedBelowTheBypassTakesWhatTheOutletHoldsBack) {
  struct Case {
    const char* what;
    std::int32_t fixed;  // the fixed link's bounds
    std::int32_t after;
  } cases[] = {
      {"more than the difference", 80, 60},
      {"less than the difference", 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link *bypass = nullptr, *right = nullptr, *river = nullptr;
    ReachReturningSixty f([&](Basin& b) {
      bypass = b.River("E", "F");
      right = b.River("F", "S");
      river = b.River("F", "Sea");
    });
    Basin& b = f.b;
    Link* reach = f.reach;
    Link* outlet = f.outlet;
    reach->mlInfo->flow = 100;
    outlet->mlInfo->flow = 40;
    outlet->mlInfo->hi = 100;
    bypass->mlInfo->flow = 60;
    right->mlInfo->lo = right->mlInfo->hi = c.fixed;
    river->mlInfo->lo = 10;
    river->mlInfo->hi = 1000;
    std::vector<std::pair<Link*, std::int32_t>> eased;
    const auto held = Routing::HoldOutletsToReturnedShares(b.model(), eased);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(outlet->mlInfo->lo, 60);
    EXPECT_EQ(right->mlInfo->lo, c.after);
    EXPECT_EQ(right->mlInfo->hi, c.fixed);
    EXPECT_EQ(river->mlInfo->lo, 10);
    ASSERT_EQ(eased.size(), 1u);
    EXPECT_EQ(eased[0].first, right);
    EXPECT_EQ(eased[0].second, c.fixed);
  }
}

// Routing shows a reservoir less inflow in the bottom frame than it has (a share of it): there is
// nothing its outflow has to pass on. More inflow there is held as the outflow's minimum.
TEST(SetMinOutflowReservoirs, OnlyInflowTheLookAheadAddsIsAMinimum) {
  struct Case {
    std::int32_t mainInflow, twinInflow, lo, hi;
  } cases[] = {
      {100, 60, 0, 10},
      {100, 130, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twinInflow);
    Basin b1, b2;
    Link* out[2] = {nullptr, nullptr};
    int which = 0;
    for (Basin* b : {&b1, &b2}) {
      Link* l = b->River("R", "E");
      b->N("R")->SetNodeType(NodeTypes::Reservoir);
      b->N("R")->m->resOutLink = l;
      for (const char* n : {"R", "E"}) b->N(n)->mnInfo = std::make_unique<MnInfo>();
      b->N("R")->mnInfo->inflow.Resize(3, 1, 0);
      b->model()->mInfo = std::make_unique<MinfoStr>(b->model()->NextNodeNum, b->model()->NextLinkNum);
      out[which++] = l;
    }
    b1.N("R")->mnInfo->inflow(1, 0) = c.mainInflow;
    b2.N("R")->mnInfo->inflow(1, 0) = c.twinInflow;
    MinfoStr& info = *b1.model()->mInfo;
    info.realNodesList[0] = b1.N("R");
    info.realNodesListLen = 1;
    b2.model()->mInfo->CurrentModelTimeStepIndex = 1;
    out[1]->mlInfo->lo = -5;
    out[1]->mlInfo->hi = 10;
    Routing::SetMinOutflowReservoirs(b1.model(), b2.model());
    EXPECT_EQ(out[1]->mlInfo->lo, c.lo);
    EXPECT_EQ(out[1]->mlInfo->hi, c.hi);
  }
}

// Past the reservoir's own delay the look-ahead carries on what its storage did in the earlier
// positions: it grew by 40 at position 0, (0.5, 0.5) of which is seen again at position 1 as a
// spill of 0.5 x 80. That spill is the position's own minimum, not added to one an earlier
// position left on the link, and no more than the reservoir holds at the start of the position.
// The reservoir's minimum volume is no bound (the main network keeps it as its costliest storage
// tier, and an account may have drawn the reservoir below it).
TEST(CalculateDWSRouting, ReservoirPastItsDelaySpillsWhatItsStorageGainedEarlier) {
  struct Case {
    std::int32_t start;  // the reservoir's storage at the start of position 1
    std::int32_t spill;
  } cases[] = {{140, 40}, {25, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Basin b1, b2;
    Link* spill[2] = {nullptr, nullptr};
    Link* target[2] = {nullptr, nullptr};
    int which = 0;
    for (Basin* b : {&b1, &b2}) {
      b->River("A", "E", 1.0f, {0.5f, 0.5f});
      Node* a = b->N("A");
      a->SetNodeType(NodeTypes::Reservoir);
      a->m->min_volume = 30;
      for (const char* n : {"A", "E"}) b->N(n)->mnInfo = std::make_unique<MnInfo>();
      b->model()->mInfo = std::make_unique<MinfoStr>(b->model()->NextNodeNum, b->model()->NextLinkNum);
      Link* l = b->cm.AddLink("spill", a, b->N("E"));
      l->mlInfo = std::make_unique<MlInfo>();
      l->mlInfo->isArtificial = true;
      a->mnInfo->spillLink = l;
      Link* t = b->cm.AddLink("target", a, b->N("E"));
      t->mlInfo = std::make_unique<MlInfo>();
      t->mlInfo->isArtificial = true;
      a->mnInfo->targetLink = t;
      a->m->priority = {10};
      spill[which] = l;
      target[which++] = t;
    }
    MnInfo& twin = *b2.N("A")->mnInfo;
    twin.start_storage.assign(5, 0);
    twin.end_storage.assign(5, 0);
    twin.start_storage[1] = 100;  // position 0 of the pass stands for step t1 + 1 = 1
    twin.end_storage[1] = 140;
    twin.start = c.start;
    spill[1]->mlInfo->lo = 500;  // left by the position before
    MinfoStr& info = *b1.model()->mInfo;
    info.realNodesList[0] = b1.N("A");
    info.realNodesListLen = 1;
    info.CurrentModelTimeStepIndex = 0;
    b2.model()->mInfo->CurrentModelTimeStepIndex = 2;
    Routing::SplitNetwork(b1.model());
    ASSERT_EQ(RegionHolder::GetRegion(b1.N("A")->backRRegionID)->Lags, 0);
    Routing::CalculateDWSRouting(b1.model(), b2.model(), 1);
    EXPECT_EQ(spill[1]->mlInfo->lo, c.spill);
    EXPECT_EQ(target[1]->mlInfo->lo, 0);
    Routing::ClearRegions();
  }
}

// The look-ahead runs past the last step; steps the data do not reach repeat the last step's
// values, each node kind its own arrays. The back-routing network gets the same time axis.
TEST(ExtendTimeSeries, StepsPastTheDataRepeatTheLastStep) {
  Testing::CapturedModel main, br;
  TimeManager& tm = *main.model.TimeStepManager;
  tm.dataStartDate = tm.startingDate = Date::FromYmd(1980, 1, 1);
  tm.dataEndDate = tm.endingDate = Date::FromYmd(1980, 4, 1);
  tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  tm.ExtendTSTable(FluvixRunTimeStep::Monthly, 2);
  ASSERT_EQ(tm.noModelTimeSteps(), 3);
  const int rows = 5;
  Node* res = main.AddNode("res", NodeTypes::Reservoir);
  Node* river = main.AddNode("river", NodeTypes::NonStorage);
  Node* farm = main.AddNode("farm", NodeTypes::Demand);
  Node* sea = main.AddNode("sea", NodeTypes::Sink);
  for (Node* n : {res, river, farm, sea}) n->mnInfo = std::make_unique<MnInfo>();
  auto fillI = [&](Array2D<std::int32_t>& a) {
    a.Resize(rows, 1, 0);
    for (int t = 0; t < 3; ++t) a(t, 0) = 10 * (t + 1);
  };
  auto fillF = [&](Array2D<float>& a) {
    a.Resize(rows, 1, 0.0f);
    for (int t = 0; t < 3; ++t) a(t, 0) = 0.1f * static_cast<float>(t + 1);
  };
  fillI(res->mnInfo->targetcontent);
  fillF(res->mnInfo->evaporationrate);
  fillF(res->mnInfo->generatinghours);
  fillI(res->mnInfo->inflow);
  fillI(river->mnInfo->inflow);
  fillI(river->mnInfo->forcast);
  fillF(farm->mnInfo->infiltrationrate);
  fillI(farm->mnInfo->nodedemand);
  fillI(sea->mnInfo->nodedemand);  // a sink's demand is left alone
  main.model.mInfo = std::make_unique<MinfoStr>(main.model.NextNodeNum, main.model.NextLinkNum);
  MinfoStr& info = *main.model.mInfo;
  info.realNodesListLen = 0;
  for (Node* n : {res, river, farm, sea}) info.realNodesList[static_cast<std::size_t>(info.realNodesListLen++)] = n;

  Routing::extendTimeSeries(&main.model, &br.model);
  for (const Array2D<std::int32_t>* a : {&res->mnInfo->targetcontent, &res->mnInfo->inflow, &river->mnInfo->inflow,
                                         &river->mnInfo->forcast, &farm->mnInfo->nodedemand})
    for (int t = 3; t < rows; ++t) EXPECT_EQ((*a)(t, 0), 30) << "step " << t;
  for (const Array2D<float>* a : {&res->mnInfo->evaporationrate, &res->mnInfo->generatinghours, &farm->mnInfo->infiltrationrate})
    for (int t = 3; t < rows; ++t) EXPECT_FLOAT_EQ((*a)(t, 0), 0.3f) << "step " << t;
  for (int t = 3; t < rows; ++t) EXPECT_EQ(sea->mnInfo->nodedemand(t, 0), 0);
  EXPECT_EQ(br.model.TimeStepManager->noModelTimeSteps(), 3);
  EXPECT_EQ(br.model.TimeStepManager->noBackRAdditionalTSteps(), 2);

  sea->type = static_cast<std::int32_t>(NodeTypes::Undefined);
  try {
    Routing::extendTimeSeries(&main.model, &br.model);
    ADD_FAILURE() << "a node of undefined type was extended";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "Node type is undefined");
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
