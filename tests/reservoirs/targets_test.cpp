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
