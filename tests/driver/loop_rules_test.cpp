// The rules of one pass that need no solve: convergence and the iteration limit, and the setters
// of bounds, costs and demands whose arithmetic is easy to get wrong.

#include <gtest/gtest.h>

#include <memory>

#include "engine/driver/operate.h"
#include "engine/driver/operate_init.h"
#include "engine/driver/operate_iter.h"
#include "tests/support/model_fixture.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// One combination of the switches handed to ApplyConvergenceRules, with the earliest solve count
// at which the pass may end; name only labels the generated test.
struct RulesCase {
  const char* name;
  bool owners, channelLoss, routing, accumsht;
  int earliest;  // the first solve count that may end the pass
};

class ConvergenceRules : public ::testing::TestWithParam<RulesCase> {};

// Plays a pass in which the per-solve flags never object, so only the solve count and the switches
// decide when convg1 turns true. If it never does within 40 solves, first stays 0 and the
// comparison fails.
TEST_P(ConvergenceRules, EarliestEndOfAPassWhenEveryProcessHasSettled) {
  const RulesCase& c = GetParam();
  MinfoStr info(2, 2);
  info.hasAccumsht = c.accumsht;
  info.convg1 = !c.routing;  // the pass-start value: false with routing links
  const ConvergenceContext ctx{c.owners, c.channelLoss, c.routing};
  int first = 0;
  for (int i = 1; i <= 40 && first == 0; ++i) {
    // Both flags are set afresh for each solve because the rules may clear convg, as they do when
    // convgw is false. convg1 is left alone, since it carries its value from one call to the next.
    info.convg = info.convgw = true;
    ApplyConvergenceRules(info, i, ctx);
    if (info.convg1) first = i;
  }
  EXPECT_EQ(first, c.earliest);
}

// The expected counts show how the switches interact: owners alone move the end from 7 to 8, and
// owners with channel loss or accumulated shortage move it to 16. Routing alone leaves it at 7,
// and without owners the other three together give 6. The last argument turns each case's name
// into the test suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, ConvergenceRules,
                         ::testing::Values(RulesCase{"plain", false, false, false, false, 7},
                                           RulesCase{"owners", true, false, false, false, 8},
                                           RulesCase{"ownersChannelLoss", true, true, false, false, 16},
                                           RulesCase{"ownersAccumulatedShortage", true, false, false, true, 16},
                                           RulesCase{"routingOnly", false, false, true, false, 7},
                                           RulesCase{"allThreeWithoutOwners", false, true, true, true, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unsettled groundwater flag clears convg, and while convg is false the rules neither set nor
// clear convg1. Both starting values of convg1 are tried, because one alone could not tell "kept"
// from "overwritten".
TEST(ConvergenceRules, UnconvergedGroundwaterKeepsThePassOpenAndConvg1KeepsItsValue) {
  MinfoStr info(2, 2);
  info.convg1 = false;
  info.convg = true;
  info.convgw = false;
  ApplyConvergenceRules(info, 20, {});
  EXPECT_FALSE(info.convg);
  EXPECT_FALSE(info.convg1);
  info.convg1 = true;  // an earlier verdict survives while convg is false
  ApplyConvergenceRules(info, 20, {});
  EXPECT_TRUE(info.convg1);
}

// With owners an even limit goes up by one, 100 to 101, while an odd one stays. The output period
// depends on the time step: a daily run's output "year" has 7 steps, which fits its "Week" label.
TEST(IterationLimit, IsMadeOddOnlyWithStorageOwners) {
  EXPECT_EQ(IterationLimit(100, 0), 100);
  EXPECT_EQ(IterationLimit(100, 3), 101);
  EXPECT_EQ(IterationLimit(101, 3), 101);
  EXPECT_EQ(GetPeriod(2, FluvixRunTimeStep::Monthly), "Month");
  EXPECT_EQ(GetPeriod(0, FluvixRunTimeStep::Daily), "Week");
  EXPECT_EQ(GetPeriod(0, FluvixRunTimeStep::FiveDays), "Quarter");
  EXPECT_EQ(StepsPerOutputYear(FluvixRunTimeStep::Daily), 7);
  EXPECT_EQ(StepsPerOutputYear(FluvixRunTimeStep::Weekly), 12);
}

// A hand-made network with run-time records, without the builder.
class Records : public ::testing::Test {
 protected:
  // Attaches the run-time record that the tested functions read through mnInfo; a node added
  // directly to c would not get one here.
  Node* NodeOf(const std::string& name, NodeTypes type) {
    Node* n = c.AddNode(name, type);
    n->mnInfo = std::make_unique<MnInfo>();
    return n;
  }
  // Attaches both run-time records: mlInfo holds the bounds, cost and flow, and mrlInfo the
  // running seasonal total.
  Link* LinkOf(const std::string& name, Node* from, Node* to) {
    Link* l = c.AddLink(name, from, to);
    l->mlInfo = std::make_unique<MlInfo>();
    l->mrlInfo = std::make_unique<MrlInfo>();
    return l;
  }
  // Built on first use and sized from the node and link counts at that moment, so add the network
  // before the first call. Nodes added later do not enlarge its lists; the sinks test resizes
  // demList by hand for that reason.
  MinfoStr& Info() {
    if (!c.model.mInfo) c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum);
    return *c.model.mInfo;
  }
  CapturedModel c;
};

TEST_F(Records, WatchDemandCombinesTheSavedFlowsOfItsWatchLinks) {
  Node* d = NodeOf("D", NodeTypes::Demand);
  Node* j = NodeOf("J", NodeTypes::NonStorage);
  Link* a = LinkOf("a", j, d);
  Link* b = LinkOf("b", j, d);
  bool has = true;
  EXPECT_EQ(OperateIter::WatchDemand(&c.model, d, has), 0);
  EXPECT_FALSE(has);

  // nuse is the starting amount to which the watch terms are added, and each kind of watch link
  // has its own factor: index 0 for the max links, 1 for min, 2 for ln and 6 for pow.
  d->mnInfo->nuse = 10;
  d->m->watchMaxLinks[0] = a;
  a->mlInfo->flow0 = 120;
  d->m->watchFactors[0] = 0.5f;
  EXPECT_EQ(OperateIter::WatchDemand(&c.model, d, has), 70);  // 10 + 0.5 * 120
  EXPECT_TRUE(has);

  // The max link is removed and nuse zeroed so that only the power term is left to measure.
  d->m->watchMaxLinks[0] = nullptr;
  d->mnInfo->nuse = 0;
  d->m->watchPowLinks[0] = a;
  d->m->watchPowLinks[1] = b;
  a->mlInfo->flow0 = 150;
  b->mlInfo->flow0 = 100;
  d->m->watchFactors[6] = 1;
  d->m->powvalue = 2;
  // The flows are summed before the power is taken: (150 + 100) / 100 = 2.5, squared 6.25, times
  // 100 gives 625. Raising each flow separately would give 225 + 100 = 325.
  c.model.accuracy = 1;
  EXPECT_EQ(OperateIter::WatchDemand(&c.model, d, has), 625);  // 100 * (250 / 100)^2

  d->m->watchPowLinks = {};
  d->m->watchLnLinks[0] = a;  // ln of a non-positive sum counts as 0
  a->mlInfo->flow0 = 0;
  d->m->watchFactors[2] = 5;
  d->m->watchMinLinks[0] = b;
  b->mlInfo->flow0 = 40;
  d->m->watchFactors[1] = -1;
  // The ln term adds 0 despite its factor 5, and the min term adds -1 * 40, so the sum is 30 + 0 -
  // 40 = -10, which is returned as 0.
  d->mnInfo->nuse = 30;
  EXPECT_EQ(OperateIter::WatchDemand(&c.model, d, has), 0);  // 30 - 40 is negative
}

TEST(WatchConvergence, EachItemReplacesTheFlag) {
  // before is the flag as it stood ahead of the item and after is what the step returns. An item
  // can turn the flag either way, so the outcome for several items depends on the order in which
  // they are passed. The last two rows fix the edge: 150 still blocks, 151 does not.
  struct Case {
    int next, current, iter;
    bool before, after;
  } cases[] = {
      {104, 100, 10, false, false},  // within 5 % from iteration 10: unchanged
      {104, 100, 10, true, true},
      {104, 100, 9, true, false},    // before iteration 10 only exact agreement counts
      {101, 100, 2, false, true},    // a difference of 1 converges
      {100, 100, 3, true, false},    // no difference is not a difference of 1
      {300, 100, 151, false, true},  // after 150 iterations nothing blocks
      {300, 100, 150, true, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(OperateIter::WatchConvergenceStep(k.next, k.current, k.iter, k.before), k.after)
        << k.next << " vs " << k.current << " at " << k.iter;
}

TEST_F(Records, BoundCheckRepairsUpperBoundsAndClampsFlows) {
  Node* a = NodeOf("A", NodeTypes::NonStorage);
  Node* b = NodeOf("B", NodeTypes::NonStorage);
  Link* negative = LinkOf("negative", a, b);
  Link* inverted = LinkOf("inverted", a, b);
  Link* artificial = LinkOf("artificial", a, b);
  MinfoStr& info = Info();
  // lList is filled from index 1 and its length counts the last used index, unlike realLinkList,
  // inflowNodes and demList, which start at 0.
  info.lList[1] = negative;
  info.lList[2] = inverted;
  info.lList[3] = artificial;
  info.lListLen = 3;
  negative->mlInfo->hi = -5;
  negative->mlInfo->flow = 7;
  inverted->mlInfo->lo = 50;
  inverted->mlInfo->hi = 20;
  inverted->mlInfo->flow = 60;
  artificial->mlInfo->isArtificial = true;
  artificial->mlInfo->hi = 999999999;
  artificial->mlInfo->lo = -3;
  artificial->mlInfo->flow = -1;

  // Captures the debug output of the check below. Comparing the whole text also proves that only
  // the negative bound is reported: the inverted and the oversized bounds are repaired silently.
  const Testing::DebugLines debugLines;
  OperateIter::CheckLinksLOandHIbounds(&c.model);
  const std::string out = debugLines.Text();
  EXPECT_EQ(out, "link# 1, value, -5... bad news\n");
  // A negative upper bound becomes the ceiling 299999999 rather than 0, so the flow of 7 still
  // fits and is kept.
  EXPECT_EQ(negative->mlInfo->hi, 299999999);
  EXPECT_EQ(negative->mlInfo->flow, 7);
  // When the bounds cross, the lower one gives way: lo drops from 50 to hi's 20, and the flow of
  // 60 is then cut to 20.
  EXPECT_EQ(inverted->mlInfo->lo, 20);
  EXPECT_EQ(inverted->mlInfo->flow, 20);
  EXPECT_EQ(artificial->mlInfo->hi, 299999999);
  EXPECT_EQ(artificial->mlInfo->lo, 0);
  EXPECT_EQ(artificial->mlInfo->flow, 0);
}

TEST_F(Records, StorageOnlyLinkCarriesWaterOnlyInStorageSteps) {
  Node* a = NodeOf("A", NodeTypes::NonStorage);
  Node* b = NodeOf("B", NodeTypes::NonStorage);
  Link* l = LinkOf("l", a, b);
  l->m->flagStorageStepOnly = 1;
  MinfoStr& info = Info();
  info.realLinkList[0] = l;
  info.realLinkListLen = 1;
  l->mlInfo->lo = 5;
  l->mlInfo->hi = 40;
  l->mlInfo->flow = 30;
  // With 0 as the step argument the link is closed. This call must come first: the test never
  // writes hi again, so the 40 expected at the end has to be remembered from here.
  OperateIter::StorageFlowOnlyLinks(&c.model, 0);
  EXPECT_EQ(l->mlInfo->hi, 0);
  EXPECT_EQ(l->mlInfo->lo, 0);
  EXPECT_EQ(l->mlInfo->flow, 0);
  info.Iteration = 0;
  OperateIter::StorageFlowOnlyLinks(&c.model, 1);
  EXPECT_EQ(l->mlInfo->hi, 0);  // not before iteration 1
  info.Iteration = 1;
  OperateIter::StorageFlowOnlyLinks(&c.model, 1);
  EXPECT_EQ(l->mlInfo->hi, 40);
}

TEST_F(Records, InflowBoundsAddNetPrecipitationAndLaterTheReturnsOfTheNextStepKind) {
  Node* r = NodeOf("R", NodeTypes::Reservoir);
  Node* src = NodeOf("src", NodeTypes::NonStorage);
  Link* inf = LinkOf("inf", src, r);
  r->mnInfo->infLink = inf;
  r->mnInfo->inflow.Resize(1, 1, 20);
  r->mnInfo->start = 100;
  // A negative evpt is a net gain of water, because the bound subtracts it: 100 + 20 - (-3) = 123.
  r->mnInfo->evpt = -3;
  r->mnInfo->irtnflowthruNF = 7;
  r->mnInfo->irtnflowthruSTG = 11;
  r->mnInfo->iroutreturn = 5;
  MinfoStr& info = Info();
  info.inflowNodes[0] = r;
  info.inflowNodesLen = 1;
  info.CurrentModelTimeStepIndex = 0;
  struct Case {
    int iteration, iodd, nmown, bound;
  } cases[] = {
      {0, 1, 0, 123},  // start + inflow + precipitation; no returns at iteration 0
      {2, 1, 0, 135},  // + flow-through NF 7 + routed 5
      {2, 0, 0, 135},  // without owners always the NF share
      {2, 0, 4, 139},  // with owners after a natural-flow solve: the STG share 11
  };
  // Equal lower and upper bounds force exactly this amount through the inflow link. From 123, the
  // returns add 7 + 5 = 12 for 135, or 11 + 5 = 16 for 139.
  for (const Case& k : cases) {
    info.Iteration = k.iteration;
    UpdateInflow(&c.model, k.iodd, k.nmown);
    EXPECT_EQ(inf->mlInfo->lo, k.bound) << k.iteration << "/" << k.iodd << "/" << k.nmown;
    EXPECT_EQ(inf->mlInfo->hi, k.bound);
  }
}

TEST_F(Records, DemandCostsComeFromThePriorityOfTheStateColumn) {
  Node* d = NodeOf("D", NodeTypes::Demand);
  Node* j = NodeOf("J", NodeTypes::NonStorage);
  Link* dem = LinkOf("dem", d, j);
  Link* gw = LinkOf("gw", d, j);
  d->mnInfo->demLink = dem;
  d->mnInfo->gwoutLink = gw;
  // demr holds one priority per state column. State 1 selects the 7, so the costs below reveal
  // whether the state or the first column was used.
  d->m->demr = {3, 7};
  d->mnInfo->hydStateIndex = 1;
  dem->mlInfo->hi = 45;
  MinfoStr& info = Info();
  info.demList[0] = d;
  info.demListLen = 1;
  int total = 5;
  c.model.runType = FluvixRunType::Explicit_Targets;
  OperateIter::Set_gwoutLink_cost(&c.model, total);
  // The cost is -50000 plus ten times the priority, so a smaller number is served first: 3 gives
  // -49970 and 7 gives -49930. Explicit targets ignore the state and take the first column. The
  // groundwater link is one unit cheaper than the demand link.
  EXPECT_EQ(dem->mlInfo->cost, -49970);
  EXPECT_EQ(gw->mlInfo->cost, -49971);
  // The demand's upper bound is added to what total already held: 5 + 45.
  EXPECT_EQ(total, 50);
  c.model.runType = FluvixRunType::Conditional_Rules;
  OperateIter::Set_gwoutLink_cost(&c.model, total);
  EXPECT_EQ(dem->mlInfo->cost, -49930);
  d->mnInfo->hydStateIndex = 4;  // a state without its own priority uses the first
  OperateIter::Set_gwoutLink_cost(&c.model, total);
  EXPECT_EQ(dem->mlInfo->cost, -49970);

  // Sinks ask for 99999999 each; their sum stops at the bound ceiling instead of overflowing.
  Info().demList.resize(30);
  // The 29 sinks would add up to 2899999971, beyond a 32-bit int. The first demand and two sinks
  // make 200000043, and the third sink would already pass the ceiling of 299999999.
  for (int k = 1; k < 30; ++k) {
    Node* s = NodeOf("S" + std::to_string(k), NodeTypes::Sink);
    s->mnInfo->demLink = LinkOf("sd" + std::to_string(k), s, j);
    s->mnInfo->demLink->mlInfo->hi = 99999999;
    Info().demList[static_cast<std::size_t>(k)] = s;
  }
  Info().demListLen = 30;
  total = 0;
  OperateIter::Set_gwoutLink_cost(&c.model, total);
  EXPECT_EQ(total, 299999999);
}

TEST_F(Records, SeasonalVolumeCapsTheUpperBoundByWhatIsLeft) {
  Node* a = NodeOf("A", NodeTypes::NonStorage);
  Node* b = NodeOf("B", NodeTypes::NonStorage);
  Link* l = LinkOf("l", a, b);
  l->m->lnkallow = 100;
  l->m->maxConstant = 500;
  MinfoStr& info = Info();
  info.realLinkList[0] = l;
  info.realLinkListLen = 1;
  l->mrlInfo->lnktot = 90;
  l->mlInfo->hi = 500;
  l->mlInfo->lo = 30;
  // Of the volume of 100, 90 has been used, so hi falls to 10. The lower bound of 30 no longer
  // fits under it and is reset to 0, not to 10.
  OperateInit::Check_hi_SeasonCap(&c.model);
  EXPECT_EQ(l->mlInfo->hi, 10);
  EXPECT_EQ(l->mlInfo->lo, 0);
  l->mrlInfo->lnktot = 120;  // more than the volume: closed, never negative
  OperateInit::Check_hi_SeasonCap(&c.model);
  EXPECT_EQ(l->mlInfo->hi, 0);

  Model& m = c.model;
  // Only the month and day of this date matter, not its year: steps in 1999 match it. A monthly
  // step matches anywhere in October, while a daily step must fall on the 1st.
  m.seasCapDate = Date::FromYmd(1980, 10, 1);
  m.timeStep = FluvixRunTimeStep::Monthly;
  EXPECT_TRUE(OperateInit::IsSeasonStart(&m, Date::FromYmd(1999, 10, 15)));
  m.timeStep = FluvixRunTimeStep::Daily;
  EXPECT_FALSE(OperateInit::IsSeasonStart(&m, Date::FromYmd(1999, 10, 15)));
  EXPECT_TRUE(OperateInit::IsSeasonStart(&m, Date::FromYmd(1999, 10, 1)));
  // On the season's first day the used volume returns to zero and hi is rebuilt, which reopens the
  // link that the previous check had closed.
  OperateInit::CheckSeasonCapDate(&m, &m, Date::FromYmd(1999, 10, 1));
  EXPECT_EQ(l->mrlInfo->lnktot, 0);
  EXPECT_EQ(l->mlInfo->hi, 100);  // maxConstant lowered to the volume
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
