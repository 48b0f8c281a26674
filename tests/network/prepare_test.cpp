/*
 * Covers the steps that follow or surround setnet: clipping reservoir targets, pricing spill
 * links, adding spill tracking links, summing stream flows at a node, and duplicating a whole
 * network. Most tests build a basin first, because prepnet, the spill functions and
 * SetupStreamFlows work on records and artificial links that setnet creates. The DupNetwork tests
 * instead copy an unbuilt model and give the copy its own run record before building it.
 * CollectReferences flattens a model's pointers into labelled lists, so that source and copy can
 * be compared position by position.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "tests/network/basin.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::Basin;
using Testing::ExpectWellFormed;
using Testing::Num;
using Testing::Numbers;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- prepnet ------------------------------------------------------------------------------------

TEST(Prepnet, ClipsTargetsToCapacityInTheStateColumnsInUse) {
  Basin b;
  // AddHydTable returns the table's one-based position, which is the form hydTable takes. Two
  // bounds separate three states, so columns 0 to 2 are in use for Multi.
  const int table = b.AddHydTable(2);  // three states
  Node* multi = b.Reservoir("Multi", 100);
  multi->m->hydTable = table;
  Node* single = b.Reservoir("Single", 100);  // no table: only column 0 is in use
  Node* none = b.Reservoir("None", 100);
  Node* sink = b.Sink("Sink");
  Node* dem = b.Demand("Dem");
  ASSERT_EQ(b.Build(), 0);
  // 12 model steps plus 2 look-ahead rows, which are not clipped.
  for (Node* r : {multi, single}) r->mnInfo->targetcontent.Resize(14, 3, 120);
  // A target already below the capacity of 100 must survive, which tells clipping apart from
  // overwriting.
  multi->mnInfo->targetcontent(3, 1) = 80;

  prepnet(&b.model);

  const auto& m = multi->mnInfo->targetcontent;
  const auto& s = single->mnInfo->targetcontent;
  for (int t = 0; t < 14; ++t) {
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(testing::Message() << "step " << t << " state " << c);
      // Multi is clipped from 120 to 100 in all three columns of steps 0 to 11, except for the 80
      // at step 3, state 1. Single follows the same step limit but changes in column 0 only, so
      // its columns 1 and 2 keep 120.
      const int expectedMulti = t >= 12 ? 120 : (t == 3 && c == 1 ? 80 : 100);
      EXPECT_EQ(m(t, c), expectedMulti);
      EXPECT_EQ(s(t, c), t < 12 && c == 0 ? 100 : 120);
    }
  }
  // A reservoir without a target table must be passed over without having one created for it.
  EXPECT_TRUE(none->mnInfo->targetcontent.empty());
  EXPECT_EQ(sink->m->demr[0], 4999);
  EXPECT_EQ(dem->m->demr[0], 100);
}

// ---- SetupSpillLinks and addSpillTrackingLinks --------------------------------------------------

TEST(SpillLinks, ReservoirsListedFirstSpillFirst) {
  Basin b;
  Node* r1 = b.Reservoir("R1");
  Node* r2 = b.Reservoir("R2");
  Node* r3 = b.Reservoir("R3");
  b.Sink("S");
  ASSERT_EQ(b.Build(), 0);
  // After setnet the spill links exist but are closed, with an upper bound and a cost of 0. This
  // call gives them capacity and a price.
  SetupSpillLinks(&b.model);
  // resList is in list order, newest first.
  ASSERT_THAT(b.info().resList, ElementsAre(r3, r2, r1));
  // Costs rise by one along resList, from 2999999 to 3000001, so no two reservoirs tie and the one
  // listed first is the cheapest to spill from.
  EXPECT_EQ(r3->mnInfo->spillLink->mlInfo->cost, 2999999);
  EXPECT_EQ(r2->mnInfo->spillLink->mlInfo->cost, 3000000);
  EXPECT_EQ(r1->mnInfo->spillLink->mlInfo->cost, 3000001);
  for (Node* r : {r1, r2, r3}) EXPECT_EQ(r->mnInfo->spillLink->mlInfo->hi, 99999999);
  // The shared link onward to mass balance has to carry the spill of all reservoirs together. Its
  // 299999999 is just enough for three links of 99999999 each, with 2 to spare.
  EXPECT_EQ(b.info().spillToMassBal->mlInfo->hi, 299999999);
}

TEST(SpillLinks, TrackingLinksJoinEveryRealNodeToTheMassBalanceHubBothWays) {
  Basin b;
  Node* r = b.Reservoir("R");
  Node* j = b.Junction("J");
  Node* s = b.Sink("S");
  b.Reach("RJ", r, j);
  b.Reach("JS", j, s);
  ASSERT_EQ(b.Build(), 0);
  // The counter holds the next free number, so one less is the last link in use. It is read before
  // the call so that the new links can be found by number.
  const int before = b.model.NextLinkNum - 1;
  MinfoStr& in = b.info();
  // The list is cut to realNodesListLen because its storage may be longer than its used part.
  const std::vector<Node*> real(in.realNodesList.begin(), in.realNodesList.begin() + in.realNodesListLen);

  addSpillTrackingLinks(&b.model);

  ASSERT_EQ(b.model.NextLinkNum - 1, before + 2 * static_cast<int>(real.size()));
  EXPECT_EQ(in.lListLen, b.model.NextLinkNum - 1);
  for (std::size_t i = 0; i < real.size(); ++i) {
    // Links are numbered in pairs, outward first. With before = 20, the first real node gets links
    // 21 and 22 and the second gets 23 and 24.
    Link* out = b.L(before + 1 + 2 * static_cast<int>(i));
    Link* back = b.L(before + 2 + 2 * static_cast<int>(i));
    EXPECT_EQ(out->from, real[i]);
    EXPECT_EQ(out->to, in.artMassN);
    EXPECT_EQ(back->from, in.artMassN);
    EXPECT_EQ(back->to, real[i]);
    for (Link* l : {out, back}) {
      EXPECT_TRUE(l->mlInfo->isArtificial);
      EXPECT_EQ(l->mlInfo->lo, 0);
      EXPECT_EQ(l->mlInfo->hi, 999999);
      EXPECT_EQ(l->mlInfo->cost, 288888888);
    }
  }
  ExpectWellFormed(b.model);
}

// ---- SetupStreamFlows ---------------------------------------------------------------------------

TEST(SetupStreamFlows, ReachFlowsPlusRoundedChannelLossesAndCanalCopies) {
  Basin b;
  Node* up1 = b.Junction("Up1");
  Node* up2 = b.Junction("Up2");
  Node* n = b.Junction("N");
  Node* a = b.Sink("A");
  Node* c = b.Sink("C");
  Link* in1 = b.Reach("in1", up1, n);
  Link* in2 = b.Reach("in2", up2, n);
  Link* lossyNegative = b.Reach("lossyNegative", n, a);
  Link* lossyPositive = b.Reach("lossyPositive", n, c);
  Link* routed = b.Reach("routed", n, a);
  // A coefficient of 0.5 makes these links lose water on the way, while the 1.5 on the next line
  // makes that link a routing link, which is treated differently when flows are summed.
  for (Link* l : {lossyNegative, lossyPositive}) l->m->loss_coef = 0.5f;
  routed->m->loss_coef = 1.5f;
  ASSERT_EQ(b.Build(), 0);
  // Artificial links carry flow too; none of it counts.
  for (int i = 1; i <= b.info().lListLen; ++i)
    if (b.L(i)->mlInfo->isArtificial) b.L(i)->mlInfo->flow = 1000;
  in1->mlInfo->flow = 7;
  in2->mlInfo->flow = 8;
  lossyNegative->mlInfo->flow = 30;
  lossyNegative->mrlInfo->closs = -3;  // +0.4999999 truncated toward zero: -2
  lossyPositive->mlInfo->flow = 10;
  lossyPositive->mrlInfo->closs = 4;
  routed->mlInfo->flow = 5;
  routed->mrlInfo->closs = 7;  // a routing link has no channel loss to add
  n->mnInfo->ipinf = 3;
  n->mnInfo->iprel = 4;

  // The second argument selects the slot that is written in each of the four series.
  SetupStreamFlows(n, 5);
  const MnInfo& ni = *n->mnInfo;
  // Inflow is 7 + 8 = 15. The artificial inflow link also ends here and carries 1000, so counting
  // it would show at once.
  EXPECT_EQ(ni.upstrm_release[5], 15);
  // The sum is 47. A loss of 4 becomes 4.4999999 and truncates to 4, while -3 becomes -2.5000001
  // and truncates to -2, so the rounding is not symmetric around zero.
  EXPECT_EQ(ni.downstrm_release[5], 30 - 2 + 10 + 4 + 5);
  EXPECT_EQ(ni.canal_in[5], 3);
  EXPECT_EQ(ni.canal_out[5], 4);
  EXPECT_EQ(ni.downstrm_release[4], 0);  // other periods untouched

  // A sink's only outgoing links are artificial.
  SetupStreamFlows(a, 0);
  EXPECT_EQ(a->mnInfo->downstrm_release[0], 0);
  // The receiving node counts the link flows of 30 and 5 as they stand; the channel loss is added
  // only on the releasing side.
  EXPECT_EQ(a->mnInfo->upstrm_release[0], 30 + 5);
}

// ---- DupNetwork ---------------------------------------------------------------------------------

// Every node and link reference a duplicate must re-point, named, in a fixed order.
struct Refs {
  // The label says which object and field a pointer came from, so that a mismatch in a long list
  // can be traced back.
  std::vector<std::pair<std::string, const Node*>> nodes;
  std::vector<std::pair<std::string, const Link*>> links;
};
// Walks links, then nodes, then state tables, and records null pointers too. Two models with the
// same structure therefore give lists of equal length in which entry i stands for the same field
// in both.
Refs CollectReferences(const Model& mi) {
  Refs r;
  for (const Link* l = mi.firstLink; l; l = l->next) {
    const std::string at = "link " + l->name + ": ";
    const Mlink& m = *l->m;
    r.links.push_back({at + "accuralLink", m.accuralLink});
    r.links.push_back({at + "exchangeLimitLinks", m.exchangeLimitLinks});
    r.links.push_back({at + "linkConstraintUPS", m.linkConstraintUPS});
    r.links.push_back({at + "linkConstraintDWS", m.linkConstraintDWS});
    r.links.push_back({at + "linkChannelLoss", m.linkChannelLoss});
    r.nodes.push_back({at + "returnNode", m.returnNode});
    r.nodes.push_back({at + "from", l->from});
    r.nodes.push_back({at + "to", l->to});
  }
  for (const Node* n = mi.firstNode; n; n = n->next) {
    const std::string at = "node " + n->name + ": ";
    Mnode& m = *n->m;
    for (auto [name, ref] : {std::pair{"lastFillLink", m.lastFillLink}, std::pair{"pdstrm", m.pdstrm},
                             std::pair{"resBypassL", m.resBypassL}, std::pair{"resOutLink", m.resOutLink}})
      r.links.push_back({at + name, ref});
    // One counter runs through all the watch arrays of a node, so each slot gets its own label,
    // whichever array it belongs to.
    int k = 0;
    for (auto* arr : m.WatchLinkArrays())
      for (Link* w : *arr) r.links.push_back({at + "watch " + std::to_string(k++), w});
    for (auto [name, ref] : {std::pair{"myMother", n->myMother}, std::pair{"RESnext", n->RESnext},
                             std::pair{"RESprev", n->RESprev}, std::pair{"demDirect", m.demDirect},
                             std::pair{"jdstrm", m.jdstrm}})
      r.nodes.push_back({at + name, ref});
    for (int i = 0; i < kReturnTargets; ++i) r.nodes.push_back({at + "idstrmx", m.idstrmx[static_cast<std::size_t>(i)]});
    for (const LagInfo* e = m.infLagi; e; e = e->next) r.nodes.push_back({at + "infLagi", e->location});
    for (const LagInfo* e = m.pumpLagi; e; e = e->next) r.nodes.push_back({at + "pumpLagi", e->location});
    // Cells are recorded in chain order, so a copy that holds the right links in another order
    // would also be caught.
    for (const LinkList* c = n->in; c; c = c->next) r.links.push_back({at + "in", c->link});
    for (const LinkList* c = n->out; c; c = c->next) r.links.push_back({at + "out", c->link});
  }
  for (const auto& t : mi.HydStateTables)
    for (const Node* x : t.Reservoirs) r.nodes.push_back({"hydrologic table reservoir", x});
  return r;
}

TEST(DupNetwork, CopiesTheNetworkAndRepointsEveryReferenceIntoTheCopy) {
  Basin b;
  Model& mi = b.model;
  Node* in = b.Junction("In");
  Node* r = b.Reservoir("R");
  Node* c = b.Reservoir("C");
  // Making C a child rewrites the ring pointers and myMother on both nodes, which gives those node
  // references something other than their initial values.
  Basin::MakeChild(r, c);
  Node* d = b.Demand("D");
  Node* x = b.Demand("X");
  Node* s = b.Sink("S");
  in->description = "inflow point";
  in->backRRegionID = 4;
  d->m->selected = true;
  Link* river = b.Reach("river", in, r);
  Link* acc = b.Reach("acc", in, c);
  Link* own = b.Reach("own", c, d);
  Link* out = b.Reach("out", r, s);
  Link* bypass = b.Reach("bypass", r, s);
  Link* cout = b.Reach("cout", c, s);
  Link* ret = b.Reach("ret", d, s);
  own->m->accuralLink = acc;
  // The reference fields of this link are spread over acc, river, out and ret, so many mix-ups
  // between fields would show as a wrong number.
  own->m->exchangeLimitLinks = river;
  own->m->linkConstraintUPS = river;
  own->m->linkConstraintDWS = out;
  own->m->linkChannelLoss = ret;
  own->m->selected = true;
  ret->m->returnNode = s;
  ret->m->loss_coef = 0.3f;
  r->m->resBypassL = bypass;
  r->m->resOutLink = out;
  c->m->resOutLink = cout;
  r->m->lastFillLink = river;
  d->m->pdstrm = river;
  d->m->watchMaxLinks[0] = river;
  // A high slot is used here and slot 0 above, so that copying just the beginning of a watch array
  // would be noticed.
  d->m->watchPowLinks[14] = out;
  d->m->demDirect = r;
  d->m->idstrmx[0] = s;
  x->m->jdstrm = d;
  d->m->infLagi = new LagInfo();
  d->m->infLagi->location = s;
  // The second entry makes this a chain, so the copy has to follow next and re-point the location
  // of later entries too.
  d->m->infLagi->Add(new LagInfo());
  d->m->infLagi->next->location = in;
  d->m->pumpLagi = new LagInfo();
  d->m->pumpLagi->location = in;
  const int table = b.AddHydTable(2);
  mi.HydStateTables[0].Reservoirs = {r, c};
  // The table gets a second dimension of 3 and one value that differs from the rest, so that both
  // its shape and its contents matter in the comparison below.
  mi.HydStateTables[0].hydBounds.Resize(2, 3);
  mi.HydStateTables[0].hydBounds(1, 2) = 0.75f;
  // The date is added so that the expected count of 0 in the copy shows that table dates are not
  // carried over.
  mi.HydStateTables[0].hydDates.Add(Date::FromYmd(1980, 1, 1));
  r->m->hydTable = table;
  // The settings from here on are given distinct values so that a copied setting can be told from
  // one that a new Model merely starts with.
  mi.iut = 1;
  mi.timeStep = FluvixRunTimeStep::Weekly;
  mi.runType = FluvixRunType::Conditional_Rules;
  mi.iplot = 1;
  mi.Nyears = 3;
  mi.nlags = 7;
  mi.useLags = 0;
  mi.dimensions_x1 = 11;
  mi.dimensions_y2 = 99;
  mi.maxLags = 4;
  mi.maxit = 50;
  mi.accuracy = 1;
  mi.backRouting = true;
  mi.gw_cp = 0.2f;  // not among the copied settings
  mi.TimeStepManager->dataStartDate = Date::FromYmd(1985, 10, 1);
  mi.TimeStepManager->startingDate = Date::FromYmd(1985, 10, 1);
  mi.TimeStepManager->endingDate = Date::FromYmd(1986, 1, 7);
  mi.TimeStepManager->dataEndDate = Date::FromYmd(1986, 1, 7);
  // The step list is derived from the dates and has to be rebuilt after they change. The two dates
  // lie 98 days apart, which is 14 weeks.
  mi.TimeStepManager->UpdateTimeStepsInfo(mi.timeStep);

  Model mi2;
  DupNetwork(&mi, &mi2);

  // Same objects, numbers, names and order.
  auto nodeSeq = [](const Model& m) {
    std::vector<std::tuple<int, std::string, int>> v;
    for (const Node* n = m.firstNode; n; n = n->next) v.emplace_back(n->number, n->name, n->type);
    return v;
  };
  auto linkSeq = [](const Model& m) {
    std::vector<std::tuple<int, std::string, int, int>> v;
    for (const Link* l = m.firstLink; l; l = l->next) v.emplace_back(l->number, l->name, l->from->number, l->to->number);
    return v;
  };
  // Comparing whole sequences checks order as well as content; the order matters because later
  // steps number and list objects as they walk these chains.
  EXPECT_EQ(nodeSeq(mi2), nodeSeq(mi));
  EXPECT_EQ(linkSeq(mi2), linkSeq(mi));
  EXPECT_EQ(mi2.NextNodeNum, mi.NextNodeNum);
  EXPECT_EQ(mi2.NextLinkNum, mi.NextLinkNum);

  // Every reference names the same-numbered object, and it is the copy's.
  std::set<const Node*> ownNodes;
  std::set<const Link*> ownLinks;
  for (const Node* n = mi2.firstNode; n; n = n->next) ownNodes.insert(n);
  for (const Link* l = mi2.firstLink; l; l = l->next) ownLinks.insert(l);
  const Refs src = CollectReferences(mi);
  const Refs dup = CollectReferences(mi2);
  // The loops below index both lists with one counter, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(dup.nodes.size(), src.nodes.size());
  ASSERT_EQ(dup.links.size(), src.links.size());
  for (std::size_t i = 0; i < src.nodes.size(); ++i) {
    SCOPED_TRACE(src.nodes[i].first);
    // Num gives 0 for null, so this also demands that a null reference stays null and that a set
    // one does not become null.
    EXPECT_EQ(Num(dup.nodes[i].second), Num(src.nodes[i].second));
    if (dup.nodes[i].second) {
      EXPECT_TRUE(ownNodes.count(dup.nodes[i].second));
    }
  }
  for (std::size_t i = 0; i < src.links.size(); ++i) {
    SCOPED_TRACE(src.links[i].first);
    EXPECT_EQ(Num(dup.links[i].second), Num(src.links[i].second));
    if (dup.links[i].second) {
      EXPECT_TRUE(ownLinks.count(dup.links[i].second));
    }
  }
  // The walk above covers the references; make sure they were actually set.
  Node* d2 = mi2.FindNode("D");
  Node* c2 = mi2.FindNode("C");
  ASSERT_TRUE(d2 && c2);
  EXPECT_EQ(d2->m->demDirect, mi2.FindNode("R"));
  EXPECT_EQ(c2->myMother, mi2.FindNode("R"));
  EXPECT_EQ(mi2.FindNode("R")->m->lastFillLink, mi2.FindLink("river"));
  EXPECT_EQ(mi2.FindLink("own")->m->accuralLink, mi2.FindLink("acc"));

  // Copied node and link fields.
  Node* in2 = mi2.FindNode("In");
  EXPECT_EQ(in2->description, "inflow point");
  EXPECT_EQ(in2->backRRegionID, 4);
  EXPECT_TRUE(d2->m->selected);
  EXPECT_FALSE(c2->parentFlag);
  EXPECT_EQ(mi2.FindNode("R")->numChildren, 1);
  EXPECT_TRUE(mi2.FindLink("own")->m->selected);
  for (const Node* n = mi2.firstNode; n; n = n->next) EXPECT_NE(n->mnInfo, nullptr);
  for (const Link* l = mi2.firstLink; l; l = l->next) EXPECT_NE(l->mlInfo, nullptr);

  // Settings, time axis, state tables.
  EXPECT_EQ(mi2.iut, 1);
  EXPECT_EQ(mi2.timeStep, FluvixRunTimeStep::Weekly);
  EXPECT_EQ(mi2.runType, FluvixRunType::Conditional_Rules);
  EXPECT_EQ(mi2.iplot, 1);
  EXPECT_EQ(mi2.real_nodes, mi.real_nodes);
  EXPECT_EQ(mi2.Nyears, 3);
  EXPECT_EQ(mi2.nlags, 7);
  EXPECT_EQ(mi2.useLags, 0);
  EXPECT_EQ(mi2.dimensions_x1, 11);
  EXPECT_EQ(mi2.dimensions_y2, 99);
  EXPECT_EQ(mi2.maxLags, 4);
  EXPECT_EQ(mi2.maxit, 50);
  EXPECT_EQ(mi2.accuracy, 1);
  EXPECT_TRUE(mi2.backRouting);
  // A new Model's own value is expected, not the source's 0.2.
  EXPECT_FLOAT_EQ(mi2.gw_cp, 0.05f);
  EXPECT_EQ(mi2.TimeStepManager->startingDate, Date::FromYmd(1985, 10, 1));
  EXPECT_EQ(mi2.TimeStepManager->dataEndDate, Date::FromYmd(1986, 1, 7));
  EXPECT_EQ(mi2.TimeStepManager->noModelTimeSteps(), mi.TimeStepManager->noModelTimeSteps());
  EXPECT_EQ(mi2.TimeStepManager->TimeStep(), FluvixRunTimeStep::Weekly);
  ASSERT_EQ(mi2.HydStateTables.size(), 1u);
  EXPECT_EQ(mi2.HydStateTables[0].hydBounds, mi.HydStateTables[0].hydBounds);
  EXPECT_EQ(mi2.HydStateTables[0].hydDates.Count(), 0);

  // The copy builds on its own, and the source is left as it was.
  mi2.mInfo = std::make_unique<MinfoStr>(mi2.NextNodeNum, mi2.NextLinkNum);
  EXPECT_EQ(setnet(&mi2), 0) << ::testing::PrintToString(b.errors);
  ExpectWellFormed(mi2);
  EXPECT_EQ(river->to, r);
  EXPECT_EQ(own->m->accuralLink, acc);
  // Seven reaches leave the counter at 8. Building the copy adds artificial links, and none of
  // them may be counted in the source.
  EXPECT_EQ(mi.NextLinkNum, 8);
  EXPECT_THAT(b.errors, IsEmpty());
}

TEST(DupNetwork, FixReferenceLooksUpTheSameNumberAndLeavesNullAlone) {
  Basin b;
  Node* a = b.Junction("A");
  Node* z = b.Junction("Z");
  Link* l = b.Reach("l", a, z);
  Model mi2;
  DupNetwork(&b.model, &mi2);
  // A separate variable is passed because the function changes the pointer it is given; l itself
  // must go on naming the source's link.
  Link* ref = l;
  FixLinkReference(&mi2, ref);
  EXPECT_EQ(ref, mi2.FindLink("l"));
  Node* nref = z;
  FixNodeReference(&mi2, nref);
  EXPECT_EQ(nref, mi2.FindNode("Z"));
  Link* none = nullptr;
  // Null means that nothing is referenced, so it must stay null and must not be reported as a
  // failed lookup.
  FixLinkReference(&mi2, none);
  EXPECT_EQ(none, nullptr);
  EXPECT_THAT(b.errors, IsEmpty());
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
