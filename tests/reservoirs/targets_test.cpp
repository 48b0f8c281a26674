// Storage priorities and storage tiers of reservoirs on small networks built by setnet. Expected
// bounds are worked by hand in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/accounting/constraint.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "engine/reservoirs/targets.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// The reservoir of 1000 (target 300) of the target basin, given tiers before the network is built.
class Tiers {
 public:
  Tiers(std::vector<float> percentages, std::vector<std::int32_t> priorities, bool ofMaxCapacity, int minVolume) {
    Node* r = b.N("R");
    r->m->min_volume = minVolume;
    r->m->resBalance = std::make_unique<ResBalance>();
    r->m->resBalance->targetPercentages = std::move(percentages);
    r->m->resBalance->incrPriorities = std::move(priorities);
    r->m->resBalance->PercentBasedOnMaxCapacity = ofMaxCapacity;
    b.model->mInfo = std::make_unique<MinfoStr>(b.model->NextNodeNum, b.model->NextLinkNum);
    EXPECT_EQ(setnet(b.model), 0);
    b.model->LoadArraysFromTimeSeries();
    prepnet(b.model);
    b.model->mInfo->CurrentModelTimeStepIndex = 0;
  }
  Node* R() const { return b.N("R"); }
  void SetTarget(int target) { R()->mnInfo->targetcontent(0, 0) = target; }
  std::vector<int> His() const {
    std::vector<int> out;
    for (LinkList* c = R()->mnInfo->balanceLinks; c && c->link; c = c->next) out.push_back(c->link->mlInfo->hi);
    return out;
  }
  std::vector<int> Costs() const {
    std::vector<int> out;
    for (LinkList* c = R()->mnInfo->balanceLinks; c && c->link; c = c->next) out.push_back(c->link->mlInfo->cost);
    return out;
  }
  RunBasin b{"reservoir_target.json"};
};

TEST(StorageTiers, BoundsFromTheTargetOrTheCapacity) {
  struct Case {
    const char* what;
    std::vector<float> pct;
    std::vector<std::int32_t> prio;
    bool ofMax;
    int minVolume, target;
    std::vector<int> wantHi, wantCost;
  };
  const Case cases[] = {
      // 1000 x 40 % = 400; then 1000 x (100 - 40) % = 600.
      {"two tiers of the target", {40, 100}, {-7, -3}, false, 0, 1000, {400, 600}, {-7, -3}},
      // 30 % lies below the running 40 %: bound 0, and the running per cent stays 40, so the last
      // tier is still 600.
      {"a lower percentage gives 0", {40, 30, 100}, {-7, -5, -3}, false, 0, 1000, {400, 0, 600}, {-7, -5, -3}},
      // Of max_volume 1000, whatever the target: 250 and 750.
      {"of the capacity", {25, 100}, {-7, -3}, true, 0, 300, {250, 750}, {-7, -3}},
      // The builder puts a 0 % tier first for the minimum volume: bound 200 and running per cent
      // 200 / 1000 = 20 %; then 1000 x (40 - 20) % = 200 and 1000 x 60 % = 600.
      {"a minimum volume", {40, 100}, {-7, -3}, false, 200, 1000, {200, 200, 600}, {-98999999, -7, -3}},
      // 999 x 33.3 % = 332.667 -> 333; 999 x 66.7 % = 666.333 -> 666.
      {"rounding to the nearest unit", {33.3f, 100}, {-7, -3}, false, 0, 999, {333, 666}, {-7, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tiers t(c.pct, c.prio, c.ofMax, c.minVolume);
    t.SetTarget(c.target);
    PrepReservoirTargetBalancingConstruct(t.b.model);
    // Tier i is the i-th link of the tier list.
    EXPECT_THAT(t.His(), ::testing::ElementsAreArray(c.wantHi));
    EXPECT_THAT(t.Costs(), ::testing::ElementsAreArray(c.wantCost));
  }
}

TEST(StorageTiers, OwnedReservoirsOpenTheirTiersOnNaturalFlowSteps) {
  Tiers t({40, 100}, {-7, -3}, false, 0);
  t.SetTarget(1000);
  for (int owner : {55, 57, 58}) {
    SCOPED_TRACE(owner);
    t.R()->mnInfo->ownerType = owner;
    UpdateReservoirTargetBalancingConstruct(t.b.model, 2);
    EXPECT_THAT(t.His(), ::testing::Each(99999999));
    EXPECT_THAT(t.Costs(), ::testing::Each(0));
    UpdateReservoirTargetBalancingConstruct(t.b.model, 3);
    EXPECT_THAT(t.His(), ::testing::UnorderedElementsAre(400, 600));
  }
  // The mother of child accounts keeps its tiers at every iteration.
  t.R()->mnInfo->ownerType = 56;
  UpdateReservoirTargetBalancingConstruct(t.b.model, 2);
  EXPECT_THAT(t.His(), ::testing::UnorderedElementsAre(400, 600));
}

TEST(StorageTiers, TiersOfATargetNeedTargets) {
  Tiers t({40, 100}, {-7, -3}, false, 0);
  t.R()->mnInfo->targetcontent = Array2D<std::int32_t>();
  try {
    PrepReservoirTargetBalancingConstruct(t.b.model);
    ADD_FAILURE() << "no exception";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "The reservoir node R does not have targets defined");
  }
}

// Priority x 10 - 50000 on the target link, for reservoirs without owners only.
TEST(StorageTiers, TargetCostFromThePriority) {
  Tiers t({100}, {0}, true, 0);
  Node* r = t.R();
  r->m->priority = {3, 8};
  r->mnInfo->hydStateIndex = 1;
  t.b.model->runType = FluvixRunType::Conditional_Rules;  // the priority of the hydrologic state
  SetResTargetCosts(t.b.model);
  EXPECT_EQ(r->mnInfo->targetLink->mlInfo->cost, 8 * 10 - 50000);
  t.b.model->runType = FluvixRunType::Explicit_Targets;  // state 0 whatever the hydrologic state
  SetResTargetCosts(t.b.model);
  EXPECT_EQ(r->mnInfo->targetLink->mlInfo->cost, 3 * 10 - 50000);
  r->mnInfo->ownerType = 58;
  r->mnInfo->targetLink->mlInfo->cost = 123;
  SetResTargetCosts(t.b.model);
  EXPECT_EQ(r->mnInfo->targetLink->mlInfo->cost, 123);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// The lake (target 800) with children C1 and C3 (no own target, filled by the rights fill1 and
// fill3) and C2 (own target 200). The state of the natural-flow step is set by hand:
//   C1: start 100, release to demands 10, evaporation 5, forced outflow rel1 20
//   C2: start 150, forced inflow fill2 30
//   C3: start 50
//   fill1: season 400, own1 has accrued 100 -> room 300;  fill3: season 150, nothing accrued
class ChildTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    sortstrInit();
    diststrInit();
    b.model->mInfo = std::make_unique<MinfoStr>(b.model->NextNodeNum, b.model->NextLinkNum);
    ASSERT_EQ(setnet(b.model), 0);
    b.model->LoadArraysFromTimeSeries();
    prepnet(b.model);
    b.model->mInfo->CurrentModelTimeStepIndex = 0;
    // Artificial links carry flow in the natural-flow step too; none of it is forced flow.
    for (int i = 1; i <= b.model->mInfo->lListLen; ++i) {
      Link* l = b.model->mInfo->lList[static_cast<std::size_t>(i)];
      if (l && l->mlInfo->isArtificial) l->mlInfo->flow0 = 1000;
    }
    for (const char* r : {"Lake", "C1", "C2", "C3"}) b.N(r)->mnInfo->hydStateIndex = 0;
    State("C1", 100, 10, 5);
    State("C2", 150, 0, 0);
    State("C3", 50, 0, 0);
    b.L("rel1")->mlInfo->flow0 = 20;
    b.L("fill2")->mlInfo->flow0 = 30;
    b.L("fill1")->mlInfo->flow0 = 40;  // a right: not forced
    b.L("own1")->mrlInfo->prevownacrul = 100;
  }
  void State(const char* r, int start, int demout, int evpt) {
    MnInfo& m = *b.N(r)->mnInfo;
    m.start = start;
    m.demout = demout;
    m.evpt = evpt;
  }
  int& Target(const char* r) { return b.N(r)->mnInfo->targetcontent(0, 0); }
  int TargetHi(const char* r) { return b.N(r)->mnInfo->targetLink->mlInfo->hi; }
  int Hi(const char* l) { return b.L(l)->mlInfo->hi; }

  RunBasin b{"child_reservoirs.json"};
  DistributionRunScope scope_{b.model};
};

TEST_F(ChildTargets, TheBuilderMarksTheChildWithItsOwnTarget) {
  EXPECT_TRUE(b.N("C2")->mnInfo->targetExists);
  EXPECT_FALSE(b.N("C1")->mnInfo->targetExists);
  EXPECT_EQ(b.L("fill1")->mrlInfo->lnkSeasStorageCap, 400);
  EXPECT_EQ(b.L("fill3")->mrlInfo->lnkSeasStorageCap, 150);
}

TEST_F(ChildTargets, ForcedFlowsLeaveOutRightsAndArtificialLinks) {
  EXPECT_EQ(CalcChildForcedInflow(b.N("C1")), 0);    // only fill1, a right, flows in
  EXPECT_EQ(CalcChildForcedOutflow(b.N("C1")), 20);  // rel1
  EXPECT_EQ(CalcChildForcedInflow(b.N("C2")), 30);   // fill2
}

TEST_F(ChildTargets, SumsOverTheChildrenProjectTheFreeChildrensTargets) {
  int start = -1, targets = -1, out = -1, in = -1, release = -1, evap = -1;
  CalcChildrenReservoirStateWithAccrual(b.model, b.N("Lake"), start, targets, out, in, release, evap);
  EXPECT_EQ(start, 100 + 50);  // C2 has its own target: only that counts
  EXPECT_EQ(targets, 200);
  EXPECT_EQ(out, 20);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(release, 10);
  EXPECT_EQ(evap, 5);
  EXPECT_EQ(Target("C1"), 100 + 0 - 20 - 10 - 5);
  EXPECT_EQ(Target("C3"), 50);
  EXPECT_EQ(Target("C2"), 200);
  EXPECT_EQ(b.L("fill1")->mrlInfo->sumPrevOwnAcrul, 100);  // refreshed from own1
}

// Free contents V = 150 - 5 - 10 - 20 + 0 = 115; X = lake target - 200 - 115.
TEST_F(ChildTargets, TheMothersTargetIsReconciledWithHerChildren) {
  struct Case {
    const char* what;
    int lakeTarget;
    int wantC1, wantC3, wantFill1Hi, wantFill3Hi, wantFld1, wantFld3;
    bool unplacedReported;
  };
  const Case cases[] = {
      // X = 485: the senior right fill1 takes its room 300 (within C1's 500), the junior fill3 its
      // 150 (within C3's 200); 35 find no room. Targets 65 + 300 and 50 + 150.
      {"X > 0 fills by right order", 800, 365, 200, 300, 150, 0, 0, false},
      // X = -30 over capacities 500 : 200: 21.43 and 8.57, the unit left over to the larger
      // fraction: 21 and 9. Targets 65 - 21 and 50 - 9.
      {"X < 0 lowers by capacity", 285, 44, 41, 0, 0, 21, 9, false},
      // X = -215 exceeds the free targets 65 + 50: both go to 0 and 100 remain unplaced.
      {"a reduction beyond the free targets", 100, 0, 0, 0, 0, 65, 50, true},
      {"X = 0 keeps the targets", 315, 65, 50, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.errors.clear();
    Target("Lake") = c.lakeTarget;
    b.L("fill1")->mlInfo->hi = b.L("fill3")->mlInfo->hi = 7;
    SetTarget(b.model);
    EXPECT_EQ(Target("C1"), c.wantC1);
    EXPECT_EQ(Target("C3"), c.wantC3);
    EXPECT_EQ(TargetHi("C1"), c.wantC1);
    EXPECT_EQ(TargetHi("C3"), c.wantC3);
    EXPECT_EQ(Hi("fill1"), c.wantFill1Hi);
    EXPECT_EQ(Hi("fill3"), c.wantFill3Hi);
    EXPECT_EQ(b.N("C1")->mnInfo->fldflow, c.wantFld1);
    EXPECT_EQ(b.N("C3")->mnInfo->fldflow, c.wantFld3);
    // The child with its own target is never touched, nor is the mother's target.
    EXPECT_EQ(Target("C2"), 200);
    EXPECT_EQ(Target("Lake"), c.lakeTarget);
    if (c.unplacedReported) EXPECT_THAT(b.errors, ::testing::Contains(::testing::HasSubstr("Unable to distribute water")));
    else EXPECT_THAT(b.errors, ::testing::IsEmpty());
  }
}

// With relaxed accrual the mother's target less the own targets, 800 - 200 = 600, is laid out over
// the free children of a reservoir system in child-list order, each up to its capacity: C3 takes
// 200, C1 the remaining 400, whatever the rights gave them.
TEST_F(ChildTargets, RelaxedAccrualLaysTheMothersTargetOverTheSystemChildren) {
  const MinfoStr& info = *b.model->mInfo;
  ASSERT_EQ(info.childListLen, 3);
  const std::vector<Node*> order(info.childList.begin(), info.childList.begin() + 3);
  ASSERT_THAT(order, ::testing::ElementsAre(b.N("C3"), b.N("C2"), b.N("C1")));
  b.model->relaxAccrual = 1;
  b.N("C1")->m->sysnum = 1;
  b.N("C3")->m->sysnum = 1;
  SetTarget(b.model);
  EXPECT_EQ(Target("C3"), 200);
  EXPECT_EQ(Target("C1"), 400);
  EXPECT_EQ(TargetHi("C1"), 400);
  EXPECT_EQ(Target("C2"), 200);
  EXPECT_EQ(Hi("fill1"), 300);  // the rights keep their shares of the surplus
}

// Filling a child opens its spill to its releases and its evaporation link to its loss.
TEST_F(ChildTargets, AFilledChildGetsItsSpillAndEvaporationBounds) {
  SetTarget(b.model);
  const MnInfo& c1 = *b.N("C1")->mnInfo;
  if (c1.spillLink) {
    EXPECT_EQ(c1.spillLink->mlInfo->hi, 10);
  }
  ASSERT_NE(c1.evapLink, nullptr);
  EXPECT_EQ(c1.evapLink->mlInfo->hi, 5);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
