/*
 * Checks how setnet turns a model of nodes and links into a numbered network closed by artificial
 * nodes and arcs, and how the link-list helpers in Utils behave. A setnet test describes a small
 * model through Basin, then calls Build, which makes a fresh run record and runs setnet on it; a
 * few tests make the record themselves to catch an exception or to set or measure the record
 * first. Real objects are numbered as they are created, while setnet walks the nodes newest first,
 * so the order of declarations in a test is part of its expected values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/network/setnet.h"
#include "engine/network/utils.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/network/basin.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::Basin;
using Testing::ExpectWellFormed;
using Testing::Num;
using Testing::Numbers;
using Testing::StorageBasin;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Junctions A, Z and a third; links l and m leave A (l twice), l enters Z.
struct TwoLinksFromA {
  // Members are initialised in the order they are declared, so b must stay first: the initialisers
  // after it call into it. For the same reason the third node is created after Z, wherever the
  // constructor mentions it.
  Basin b;
  Node* a = b.Junction("A");
  Node* z = b.Junction("Z");
  Node* third;
  Link* l = b.model.AddNewLink(false);
  Link* m = b.model.AddNewLink(false);
  explicit TwoLinksFromA(const char* thirdName) : third(b.Junction(thirdName)) {
    // Each call pushes at the head, so after the three calls A's out chain reads l, m, l. The
    // repeated link lets a test see which of two cells a removal takes.
    Utils::ConnectFromNode(l, a);
    Utils::ConnectFromNode(m, a);
    Utils::ConnectFromNode(l, a);  // a second cell for the same link
    Utils::ConnectToNode(l, z);
  }
};

TEST(Utils, ConnectPushesAtTheHeadAndDisconnectDropsTheLastCellOnly) {
  TwoLinksFromA f("Y");
  Basin& b = f.b;
  Node *a = f.a, *z = f.z, *y = f.third;
  Link *l = f.l, *m = f.m;
  EXPECT_EQ(l->from, a);
  EXPECT_EQ(l->to, z);
  EXPECT_THAT(Numbers(a->out), ElementsAre(l->number, m->number, l->number));
  // The cell nearest the tail goes, which leaves l, m. Dropping the head cell instead would leave
  // m, l.
  Utils::DisConnectFromNode(l);
  EXPECT_THAT(Numbers(a->out), ElementsAre(l->number, m->number));
  EXPECT_EQ(l->from, a);  // left for the caller to reconnect
  // This was Z's one in-cell, so the chain becomes a null pointer and not a cell without a link.
  Utils::DisConnectToNode(l);
  EXPECT_EQ(z->in, nullptr);
  Utils::ConnectToNode(l, y);
  EXPECT_THAT(Numbers(y->in), ElementsAre(l->number));
  EXPECT_EQ(b.model.NextLinkNum, 3);  // the primitives never add or remove links
}

// The cells of a chain as their links, empty cells (null) included.
std::vector<const Link*> Cells(const LinkList* head) {
  // Numbers skips cells that have no link. Here they are kept as null, so a lost or added empty
  // cell changes the result.
  std::vector<const Link*> out;
  for (const LinkList* c = head; c; c = c->next) out.push_back(c->link);
  return out;
}

TEST(Utils, CompactingTheLinkListsKeepsEveryCellInOrderInFreshCells) {
  TwoLinksFromA f("E");
  Basin& b = f.b;
  Node *a = f.a, *z = f.z, *e = f.third;
  Link *l = f.l, *m = f.m;
  Utils::ConnectToNode(m, z);
  // An empty head cell, and a cell after an empty one: copied as they are.
  e->in = new LinkList();
  e->out = new LinkList();
  e->out->next = new LinkList(m);

  // The snapshot holds the links of each chain, for comparing content and order, and the address
  // of each cell, for checking that the new cells are different ones. The old addresses are only
  // compared after the call, not followed.
  std::vector<std::vector<const Link*>> before;
  std::vector<const LinkList*> oldCells;
  for (const Node* n = b.model.firstNode; n; n = n->next)
    for (const LinkList* head : {n->in, n->out}) {
      before.push_back(Cells(head));
      for (const LinkList* c = head; c; c = c->next) oldCells.push_back(c);
    }
  // Makes sure that the two unusual chains, one with a repeated link and one with an empty head
  // cell, really exist before the call. Otherwise the comparison could pass without covering them.
  ASSERT_THAT(Cells(a->out), ElementsAre(l, m, l));
  ASSERT_THAT(Cells(e->out), ElementsAre(nullptr, m));

  Utils::CompactLinkLists(&b.model);

  std::vector<std::vector<const Link*>> after;
  for (const Node* n = b.model.firstNode; n; n = n->next)
    for (const LinkList* head : {n->in, n->out}) {
      after.push_back(Cells(head));
      for (const LinkList* c = head; c; c = c->next)
        EXPECT_THAT(oldCells, ::testing::Not(::testing::Contains(c))) << "a cell was kept, not laid out again";
    }
  EXPECT_EQ(after, before);
}

// One link flattened to plain values, so that a whole network can be compared with a literal list.
// The defaulted comparison covers every field, the artificial flag included.
struct Arc {
  int from, to, lo, hi, cost;
  bool artificial;
  bool operator==(const Arc&) const = default;
};
// GoogleTest uses this operator to print an Arc when an expectation fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Arc& a) {
  return os << "{" << a.from << "->" << a.to << " lo " << a.lo << " hi " << a.hi << " cost " << a.cost
            << (a.artificial ? " art" : " real") << "}";
}
// Link numbers start at 1 and slot 0 of lList is skipped, so element 0 of the result is link 1.
// Each entry is dereferenced without a check, so the list must have no holes.
std::vector<Arc> Arcs(const MinfoStr& info) {
  std::vector<Arc> out;
  for (int i = 1; i <= info.lListLen; ++i) {
    const Link* l = info.lList[static_cast<std::size_t>(i)];
    out.push_back({l->from->number, l->to->number, l->mlInfo->lo, l->mlInfo->hi, l->mlInfo->cost, l->mlInfo->isArtificial});
  }
  return out;
}

// The upper bound expected on a link without a capacity series. It has eight nines; the outlet
// link in the balancing test has nine, so the two are easy to confuse.
constexpr int kUnb = 99999999;

// Reservoir R (node 1) releasing to demand D (node 2) through link 1: every object, number and
// bound of the finished network.
TEST(SetnetNumbering, ReservoirAndDemandGiveNineNodesAndTwentyOneArcs) {
  Basin b;
  Node* r = b.Reservoir("R");
  Node* d = b.Demand("D");
  Link* rd = b.Reach("RD", r, d);
  // The cost and the minimum must arrive unchanged in the first arc below: cost -123, and 7 as
  // both the lower bound and the starting flow.
  rd->m->cost = -123;
  rd->m->min = 7;
  ASSERT_EQ(b.Build(), 0);
  MinfoStr& in = b.info();

  // The counters hold the next free number, hence the minus one. Nodes: 2 real and 7 artificial
  // make 9. Links: 1 real, 9 tied to R or D, 6 between artificial nodes and 5 self-loops make 21.
  ASSERT_EQ(b.model.NextNodeNum - 1, 9);
  ASSERT_EQ(b.model.NextLinkNum - 1, 21);
  EXPECT_EQ(in.nListLen, 9);
  EXPECT_EQ(in.lListLen, 21);
  EXPECT_THAT((std::vector<int>{Num(in.artInflowN), Num(in.artStorageN), Num(in.artDemandN), Num(in.artSpillN),
                                Num(in.artMassN), Num(in.artGroundWatN), Num(in.artGroupN)}),
              ElementsAre(3, 4, 5, 6, 7, 8, 9));

  const bool A = true, Re = false;
  const int hub = 0;
  // The position in this list is the link number, so adding, dropping or reordering a step in
  // setnet shifts the entries after it. Inflow arcs start with the reservoir, but the groundwater
  // returns come as D then R, because the node list runs newest first. Links 17 to 21 are the
  // self-loops on node 4, the artificial storage node.
  EXPECT_THAT(Arcs(in), ElementsAre(Arc{1, 2, 7, kUnb, -123, Re},       // RD, real
                                    Arc{3, 1, 0, 0, 0, A},              // infLink R (reservoir pass)
                                    Arc{3, 2, 0, 0, 0, A},              // infLink D
                                    Arc{1, 4, 0, 0, 0, A},              // targetLink R
                                    Arc{1, 4, 0, 0, -99999999, A},      // evapLink R
                                    Arc{1, 4, 0, 0, 0, A},              // excessStoLink R
                                    Arc{2, 5, 0, 0, 0, A},              // demLink D
                                    Arc{1, 6, 0, 0, 0, A},              // spillLink R
                                    Arc{8, 2, 0, 0, -2000000, A},       // gwrtnLink D
                                    Arc{8, 1, 0, 0, -2000000, A},       // gwrtnLink R
                                    Arc{4, 7, 0, 0, hub, A},            // stoToMassBal
                                    Arc{6, 7, 0, 0, hub, A},            // spillToMassBal
                                    Arc{5, 7, 0, 0, hub, A},            // demToMassBal
                                    Arc{7, 3, 0, 0, hub, A},            // massBalToInf
                                    Arc{3, 8, 0, 0, hub, A},            // infToGwater
                                    Arc{8, 4, 0, 0, hub, A},            // gwaterToInf
                                    Arc{4, 4, 0, 9999999, 10, A}, Arc{4, 4, 0, 9999999, 10, A},
                                    Arc{4, 4, 0, 9999999, 10, A}, Arc{4, 4, 0, 9999999, 10, A},
                                    Arc{4, 4, 0, 9999999, 10, A}));
  EXPECT_EQ(rd->mlInfo->flow, 7);
  EXPECT_TRUE(rd->mlInfo->isReach);
  // With no series on the link, setnet writes the unbounded value back into the model's constant
  // capacity as well as into the arc.
  EXPECT_EQ(rd->m->maxConstant, kUnb);

  const MnInfo& ri = *r->mnInfo;
  const MnInfo& di = *d->mnInfo;
  EXPECT_EQ(Num(ri.infLink), 2);
  EXPECT_EQ(Num(di.infLink), 3);
  EXPECT_EQ(Num(ri.targetLink), 4);
  EXPECT_EQ(Num(ri.evapLink), 5);
  EXPECT_EQ(Num(ri.excessStoLink), 6);
  EXPECT_EQ(Num(di.demLink), 7);
  EXPECT_EQ(Num(ri.spillLink), 8);
  EXPECT_EQ(Num(di.gwrtnLink), 9);
  EXPECT_EQ(Num(ri.gwrtnLink), 10);
  EXPECT_THAT((std::vector<int>{Num(in.stoToMassBal), Num(in.spillToMassBal), Num(in.demToMassBal),
                                Num(in.massBalToInf), Num(in.infToGwater), Num(in.gwaterToInf)}),
              ElementsAre(11, 12, 13, 14, 15, 16));
  // These objects depend on inputs such as pumping, losses, balancing levels or hydraulic points.
  // Neither node has any, so the pointers must stay null.
  for (const MnInfo* ni : {&ri, &di}) {
    EXPECT_EQ(ni->gwoutLink, nullptr);
    EXPECT_EQ(ni->chanLossLink, nullptr);
    EXPECT_EQ(ni->routingLink, nullptr);
    EXPECT_EQ(ni->resBalanceNode, nullptr);
    EXPECT_EQ(ni->hydraulicCapNode, nullptr);
  }

  // Run-time lists.
  EXPECT_THAT(std::vector<Node*>(in.realNodesList.begin(), in.realNodesList.begin() + in.realNodesListLen),
              ElementsAre(d, r));
  EXPECT_EQ(in.realLinkListLen, 1);
  EXPECT_EQ(in.demListLen, 1);
  EXPECT_EQ(in.demList[0], d);
  EXPECT_THAT(in.resList, ElementsAre(r));
  EXPECT_EQ(in.inflowNodesLen, 2);
  // List lengths are not negative, so a sum of 0 means that each of these lists is empty.
  EXPECT_EQ(in.childListLen + in.parentListLen + in.ownerListLen + in.accrualLinkListLen + in.lastFillLinkListLen +
                in.variableCapLinkListLen + in.importNodesLen + in.ownerChanlossListLen,
            0);
  EXPECT_EQ(in.outputLinkListLen, 1);
  EXPECT_EQ(in.outputLinkList[0], rd);
  EXPECT_EQ(in.outputNodeListLen, 9);  // artificial nodes are NonStorage and listed too
  EXPECT_EQ(b.model.maxLags, 5);
  EXPECT_DOUBLE_EQ(in.pcent, 0.01);
  EXPECT_FALSE(in.hasFTOwners);
  // The parent flag is set even though R has no children, while parentListLen above stays 0. The
  // flag alone therefore does not show that a reservoir has children.
  EXPECT_TRUE(r->mnInfo->parent);
  EXPECT_FALSE(r->mnInfo->child);
  EXPECT_THAT(b.errors, IsEmpty());
  ExpectWellFormed(b.model);
}

TEST(SetnetNumbering, WithoutReservoirsTheClosureStillExists) {
  Basin b;
  Node* j = b.Junction("J");
  Node* s = b.Sink("S");
  Node* k = b.Junction("K");
  b.Reach("JS", j, s);
  b.Reach("KS", k, s);
  ASSERT_EQ(b.Build(), 0);
  MinfoStr& in = b.info();
  EXPECT_THAT(in.resList, IsEmpty());
  // Super-nodes follow the three real nodes, the group node follows them; artificial links
  // follow the two real links, starting with inflow links.
  EXPECT_EQ(Num(in.artInflowN), 4);
  // The artificial nodes keep the same relative order as in the network with a reservoir: 4 is the
  // first, groundwater is the sixth at 9 and the group node is the seventh at 10.
  EXPECT_EQ(Num(in.artGroundWatN), 9);
  EXPECT_EQ(Num(in.artGroupN), 10);
  // With no reservoir and no return location, one pass covers all three nodes in list order. The
  // real links hold 1 and 2, so K gets 3, S gets 4 and J gets 5.
  EXPECT_EQ(Num(k->mnInfo->infLink), 3);
  EXPECT_EQ(Num(s->mnInfo->infLink), 4);
  EXPECT_EQ(Num(j->mnInfo->infLink), 5);
  for (Node* n : {j, s, k}) {
    EXPECT_EQ(n->mnInfo->targetLink, nullptr);
    EXPECT_EQ(n->mnInfo->spillLink, nullptr);
  }
  // A sink gets a demand link just as a demand node does.
  EXPECT_NE(s->mnInfo->demLink, nullptr);
  for (Link* hub : {in.stoToMassBal, in.spillToMassBal, in.demToMassBal, in.massBalToInf, in.infToGwater, in.gwaterToInf})
    EXPECT_NE(hub, nullptr);
  ExpectWellFormed(b.model);
}

// Inflow arcs go to reservoirs first, then to return locations in the order they are named,
// then to everything else.
TEST(SetnetNumbering, InflowLinksFavourReservoirsThenReturnLocations) {
  Basin b;
  Node* a = b.Junction("A");
  Node* bb = b.Junction("B");
  Node* c = b.Demand("C");
  Node* r = b.Reservoir("R");
  // Naming A as C's return location is what moves A forward. Without it the numbers after R's
  // would follow list order: C 3, B 4, A 5. The real link AB holds number 1, so the inflow links
  // start at 2.
  c->m->idstrmx[0] = a;
  b.Reach("AB", a, bb);
  ASSERT_EQ(b.Build(), 0);
  // List order R, C, B, A: reservoir pass R, return-location pass A, then C and B.
  EXPECT_THAT((std::vector<int>{Num(r->mnInfo->infLink), Num(a->mnInfo->infLink), Num(c->mnInfo->infLink),
                                Num(bb->mnInfo->infLink)}),
              ElementsAre(2, 3, 4, 5));
  ExpectWellFormed(b.model);
}

// rows are the values of the link's capacity series. hi is the upper bound expected after the
// build, and variable says whether the link must be listed as having a changing capacity.
struct CapacityCase {
  const char* name;
  std::vector<std::int32_t> rows;
  std::int32_t hi;
  bool variable;
};

// No rows leave the link unbounded, and a single row is a constant, here 250. With several rows
// the link starts at 0, not at the first row's 250, and is put in the variable list.
TEST(SetnetCapacities, SeriesRowsDecideTheStartingCapacity) {
  const std::vector<CapacityCase> cases = {
      {"no series", {}, kUnb, false}, {"one row", {250}, 250, false}, {"three rows", {250, 300, 350}, 0, true}};
  Basin b;
  Node* x = b.Junction("X");
  Node* y = b.Sink("Y");
  std::vector<Link*> links;
  for (const auto& c : cases) {
    Link* l = b.Reach(c.name, x, y);
    l->m->maxConstant = 77;  // replaced in every case
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // Row i is dated the first of month i + 1, so three rows run from January to March 1980 in
      // ascending order.
      l->m->maxVariable.setDate(static_cast<int>(i), Date::FromYmd(1980, 1 + static_cast<int>(i), 1));
      l->m->maxVariable.setDataL(static_cast<int>(i), 0, c.rows[i]);
    }
    links.push_back(l);
  }
  ASSERT_EQ(b.Build(), 0);
  // The vector may be longer than the list it holds; variableCapLinkListLen tells how many entries
  // at its front are in use.
  std::vector<Link*> variable(b.info().variableCapLinkList.begin(),
                              b.info().variableCapLinkList.begin() + b.info().variableCapLinkListLen);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(links[i]->mlInfo->hi, cases[i].hi);
    EXPECT_EQ(links[i]->m->maxConstant, cases[i].hi);
    // Counting, instead of just searching, also catches a link that was listed twice.
    EXPECT_EQ(std::count(variable.begin(), variable.end(), links[i]), cases[i].variable ? 1 : 0);
  }
}

// P pumps from Q, which seeps and returns infiltration to S. Q is visited after P, so it first
// receives P's depletion link and then a second out-link of its own.
TEST(SetnetGroundwater, PumpingInfiltrationAndSeepageLinks) {
  for (const int useLags : {1, 0}) {
    SCOPED_TRACE(useLags);
    Basin b;
    b.model.useLags = useLags;  // without given lag factors the histories are as wide as the Glover lags
    Node* s = b.Junction("S");
    Node* q = b.Junction("Q");
    Node* p = b.Demand("P");
    p->m->pumpLagi = new LagInfo();
    // P's pumping names Q as its location, which gives Q an out-link to groundwater during P's
    // turn. Q's own seepage and infiltration then produce the second one.
    p->m->pumpLagi->location = q;
    p->m->pumpLagi->numLags = 3;
    p->m->pumpLagi->Add(new LagInfo());  // an entry without location still counts as a row
    q->m->seepg = 0.1f;
    q->m->infLagi = new LagInfo();
    q->m->infLagi->location = s;
    q->m->infLagi->numLags = 2;
    b.Reach("QS", q, s);
    ASSERT_EQ(b.Build(), 0);
    MinfoStr& in = b.info();
    Node* gw = in.artGroundWatN;

    std::vector<Link*> qOut;
    for (LinkList* c = q->out; c; c = c->next)
      if (c->link->to == gw) qOut.push_back(c->link);
    ASSERT_EQ(qOut.size(), 2u);
    // Creation order tells the two links apart: the lower number is the one made during P's turn,
    // the higher one was made during Q's. gwoutLink must refer to the later link.
    const int first = std::min(Num(qOut[0]), Num(qOut[1]));
    const int second = std::max(Num(qOut[0]), Num(qOut[1]));
    EXPECT_EQ(Num(q->mnInfo->gwoutLink), second);
    EXPECT_EQ(b.L(first)->mlInfo->hi, 0);  // the unreferenced one stays closed

    // S got its return link from Q's infiltration before its own turn: cost 0, not -2000000.
    EXPECT_EQ(s->mnInfo->gwrtnLink->mlInfo->cost, 0);
    EXPECT_EQ(p->mnInfo->gwrtnLink->mlInfo->cost, -2000000);
    EXPECT_EQ(q->mnInfo->gwrtnLink->mlInfo->cost, -2000000);

    // With useLags 0 the width is max(4, min(5, 12)) + 1 = 6, which exceeds the lag counts 3 and
    // 2, so both histories have 6 columns. With useLags 1 the width is 0 and the lag counts
    // decide: 3 columns for P and 2 for Q.
    const int width = useLags ? 0 : std::max(4, std::min(5, 12)) + 1;
    // Rows follow the number of lag entries: P has two, counting the one without a location, and Q
    // has one.
    EXPECT_EQ(p->mnInfo->demPrevDepn.Rows(), 2);
    EXPECT_EQ(p->mnInfo->demPrevDepn.Cols(), std::max(3, width));
    EXPECT_EQ(q->mnInfo->demPrevFlow.Rows(), 1);
    EXPECT_EQ(q->mnInfo->demPrevFlow.Cols(), std::max(2, width));
    EXPECT_TRUE(p->mnInfo->demPrevFlow.empty());
    ExpectWellFormed(b.model);
  }
}

TEST(SetnetGroundwater, NegativePartialFlowsOpenAnOutLinkAtPumpingCost) {
  Basin b;
  Node* n = b.Junction("N");
  Node* m = b.Junction("M");
  // One negative value is enough, even behind a positive one: {5, -3} opens the link on N, while
  // {5} leaves M without one.
  n->m->PartialFlows = std::make_shared<std::vector<std::int32_t>>(std::vector<std::int32_t>{5, -3});
  m->m->PartialFlows = std::make_shared<std::vector<std::int32_t>>(std::vector<std::int32_t>{5});
  ASSERT_EQ(b.Build(), 0);
  ASSERT_NE(n->mnInfo->gwoutLink, nullptr);
  EXPECT_EQ(n->mnInfo->gwoutLink->mlInfo->cost, -2000000);
  EXPECT_EQ(n->mnInfo->gwoutLink->to, b.info().artGroundWatN);
  EXPECT_EQ(m->mnInfo->gwoutLink, nullptr);
}

TEST(SetnetLosses, ChannelLossAndRoutingLinks) {
  Basin b;
  Node* a = b.Junction("A");
  Node* c = b.Junction("C");
  Node* ret = b.Junction("Ret");
  Node* e = b.Sink("E");
  // The coefficients 0.25 and 0.5 ask for a loss link at the from-node, while 1.5 on the routed
  // link asks for a routing link at the to-node instead.
  Link* lossy = b.Reach("lossy", a, c);
  lossy->m->loss_coef = 0.25f;
  lossy->m->cost = -300;
  lossy->m->returnNode = ret;
  Link* lossy2 = b.Reach("lossy2", a, e);  // same from-node: no second loss link
  lossy2->m->loss_coef = 0.5f;
  Link* routed = b.Reach("routed", c, e);
  routed->m->loss_coef = 1.5f;
  routed->m->returnNode = ret;
  ASSERT_EQ(b.Build(), 0);
  MinfoStr& in = b.info();
  ASSERT_NE(a->mnInfo->chanLossLink, nullptr);
  // The loss link's cost is the reach's own cost lowered by 99999999, here -100000299. Since
  // lossy2 sets no cost, the -300 also shows that lossy made the link that both share.
  EXPECT_EQ(a->mnInfo->chanLossLink->mlInfo->cost, -300 - 99999999);
  EXPECT_EQ(a->mnInfo->chanLossLink->to, in.artGroundWatN);
  int lossLinks = 0;
  // The comparison counts as 1 or 0, so the sum is the number of A's out-links that end in
  // groundwater.
  for (LinkList* cell = a->out; cell; cell = cell->next) lossLinks += cell->link->to == in.artGroundWatN;
  EXPECT_EQ(lossLinks, 1);
  // The routed reach leaves C, but its coefficient of 1.5 must not give C a loss link.
  EXPECT_EQ(c->mnInfo->chanLossLink, nullptr);
  ASSERT_NE(e->mnInfo->routingLink, nullptr);
  EXPECT_EQ(e->mnInfo->routingLink->mlInfo->cost, -99999998);
  EXPECT_EQ(e->mnInfo->routingLink->from, e);
  // The loss return node got its groundwater return ahead of its own turn, at cost 0.
  EXPECT_EQ(ret->mnInfo->gwrtnLink->mlInfo->cost, 0);
  EXPECT_LT(Num(ret->mnInfo->gwrtnLink), Num(a->mnInfo->gwrtnLink));
  ExpectWellFormed(b.model);
}

TEST(SetnetBackRouting, SupplyLinksFollowEachDemandLinkAndKeepTheirCapacity) {
  Basin b;
  b.model.backRouting = true;
  Node* j = b.Junction("J");
  Node* d = b.Demand("D");
  Node* s = b.Sink("S");
  b.Reach("JD", j, d);
  ASSERT_EQ(b.Build(), 0);
  MinfoStr& in = b.info();
  for (Node* n : {s, d}) {
    // The test finds the supply link by its number, which is one above the demand link made just
    // before it.
    Link* supply = b.L(Num(n->mnInfo->demLink) + 1);
    EXPECT_EQ(supply->from, in.artDemandN);
    EXPECT_EQ(supply->to, n);
    EXPECT_EQ(supply->mlInfo->cost, 98888888);
    // The other per-node artificial arcs in the basic network start closed at 0. This one must
    // come out of the build with its capacity of 1000.
    EXPECT_EQ(supply->mlInfo->hi, 1000);
    EXPECT_EQ(supply->mlInfo->lo, 0);
    EXPECT_EQ(supply->mlInfo->minFlowBackRouting, 0);  // the mark is only for the normalisation pass
  }
  // Each node takes two consecutive numbers, a demand link and a supply link, and S comes before D
  // in the node list. If S's demand link is n, its supply link is n + 1 and D's demand link is n +
  // 2.
  EXPECT_EQ(Num(d->mnInfo->demLink), Num(s->mnInfo->demLink) + 2);
  ExpectWellFormed(b.model);
}

TEST(SetnetDemandTables, ExchangeAndWatchDemandsGetAZeroTableOfTheirStates) {
  Basin b;
  // AddHydTable returns the size of the table list after adding, so table numbers start at 1. Two
  // bounds separate three states, which gives the three columns expected below.
  const int table = b.AddHydTable(2);
  Node* partner = b.Demand("Partner");
  Node* x = b.Demand("Exchange");
  x->m->jdstrm = partner;
  x->m->hydTable = table;
  Node* w = b.Demand("Watch");
  Node* plain = b.Demand("Plain");
  Link* watched = b.Reach("watched", partner, plain);
  w->m->watchLogLinks[14] = watched;  // any slot of any kind counts
  ASSERT_EQ(b.Build(), 0);
  EXPECT_EQ(x->mnInfo->nodedemand.Rows(), 12);
  EXPECT_EQ(x->mnInfo->nodedemand.Cols(), 3);
  EXPECT_TRUE(std::all_of(x->mnInfo->nodedemand.Data().begin(), x->mnInfo->nodedemand.Data().end(),
                          [](std::int32_t v) { return v == 0; }));
  // Without a table there are no state columns yet; the iteration code widens it when it writes.
  EXPECT_EQ(w->mnInfo->nodedemand.Rows(), 12);
  EXPECT_EQ(w->mnInfo->nodedemand.Cols(), 0);
  // Neither an exchange partner nor a watch link is set on this demand, so no table is made for
  // it.
  EXPECT_TRUE(plain->mnInfo->nodedemand.empty());
}

TEST(SetnetFailures, ExchangeCreditTogetherWithWatchLinksIsAFailure) {
  Basin b;
  Node* partner = b.Demand("Partner");
  Node* x = b.Demand("X");
  x->m->jdstrm = partner;
  x->m->watchMaxLinks[0] = b.Reach("w", partner, x);
  // The record is made by hand and setnet is called inside the try block because this conflict is
  // thrown. A missing bypass or outflow link is instead reported as an error with a return value
  // of 1.
  b.NewRunRecord();
  try {
    setnet(&b.model);
    FAIL() << "no failure";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), " You can't have BOTH exchange credit node AND watch links");
  }
}

TEST(SetnetStorageAccounts, OwnersAccrualLinksRentersAndGroups) {
  Basin b;
  StorageBasin s(b);
  // Two groups, with capacities 40 and 50, become two extra accounts on the accrual link. Only the
  // first has an initial balance, 4.
  s.accrual->m->numberOfGroups = 2;
  s.accrual->m->stgAmount = {40, 50};
  s.accrual->m->initStglft = {4};  // shorter than the groups: the missing entry reads as 0
  Link* lastFill = b.Reach("lastfill", s.in, s.r);
  s.r->m->lastFillLink = lastFill;
  // On an ordinary reach a minimum becomes the lower bound and the starting flow. On a last-fill
  // link setnet must drop it, so bounds and flow are expected to be 0 despite this 3.
  lastFill->m->min = 3;
  ASSERT_EQ(b.Build(), 0);
  MinfoStr& in = b.info();

  // R is neither a child nor a mother and belongs to no system, which gives type 58. Types 55 to
  // 57 are covered in the next test.
  EXPECT_EQ(s.r->mnInfo->ownerType, 58);
  // The four entries are the owner, the renter and the two group accounts, in that order.
  ASSERT_EQ(in.ownerListLen, 4);
  EXPECT_EQ(in.ownerList[0], s.owner);
  EXPECT_EQ(in.ownerList[1], s.renter);
  EXPECT_TRUE(s.owner->mlInfo->isOwnerLink);
  // irent keeps only the sign of the rent limits: 0 when the limits read are 0, and -1 for the
  // renter's limit of -1.
  EXPECT_EQ(s.owner->mrlInfo->irent, 0);
  EXPECT_EQ(s.renter->mrlInfo->irent, -1);

  EXPECT_TRUE(s.accrual->mlInfo->isAccrualLink);
  EXPECT_EQ(s.accrual->mrlInfo->lnkSeasStorageCap, 500);
  // The allowance is moved, not copied: the run record now holds the 500 and the model's field is
  // cleared.
  EXPECT_EQ(s.accrual->m->lnkallow, 0);
  EXPECT_EQ(in.accrualLinkListLen, 1);
  EXPECT_EQ(in.accrualLinkList[0], s.accrual);

  // Group accounts: self-loops on the group node, pushed ahead of the owners.
  Link* g1 = in.ownerList[2];
  Link* g2 = in.ownerList[3];
  EXPECT_EQ(g1->name, "accrual.Group1");
  EXPECT_EQ(g2->name, "accrual.Group2");
  for (Link* g : {g1, g2}) {
    EXPECT_EQ(g->from, in.artGroupN);
    EXPECT_EQ(g->to, in.artGroupN);
    EXPECT_FALSE(g->mlInfo->isArtificial);
    EXPECT_EQ(g->m->accuralLink, s.accrual);
    EXPECT_EQ(b.L(g->number), g);
  }
  EXPECT_EQ(g1->mrlInfo->groupID, 1);
  EXPECT_EQ(g2->mrlInfo->groupID, 2);
  EXPECT_EQ(g1->mrlInfo->cap_own, 40);
  EXPECT_EQ(g2->mrlInfo->cap_own, 50);
  EXPECT_EQ(g1->mrlInfo->stglft, 4);
  EXPECT_EQ(g1->mrlInfo->prevownacrul, 4);
  EXPECT_EQ(g2->mrlInfo->stglft, 0);
  // Cells are pushed at the head, so the owner, which went in first, comes last, and Group2 stands
  // before Group1. The renter, with its negative limit, is kept out of this chain and goes to
  // rLinkL.
  EXPECT_THAT(Numbers(s.accrual->mlInfo->cLinkL), ElementsAre(g2->number, g1->number, s.owner->number));
  EXPECT_THAT(Numbers(s.accrual->mlInfo->rLinkL), ElementsAre(s.renter->number));

  // Owner accounts start from their stored balance, closed.
  EXPECT_EQ(s.owner->mrlInfo->cap_own, 300);
  // The initial balance of 120 seeds the current and the previous values of both the storage left
  // and the accrual, so the first step starts from a consistent account.
  for (int v : {s.owner->mrlInfo->stglft, s.owner->mrlInfo->prevstglft, s.owner->mrlInfo->own_accrual,
                s.owner->mrlInfo->prevownacrul})
    EXPECT_EQ(v, 120);
  EXPECT_EQ(s.owner->mlInfo->hi, 0);

  EXPECT_EQ(s.r->mnInfo->resLastFillLink, lastFill);
  EXPECT_TRUE(lastFill->mlInfo->isLastFillLink);
  EXPECT_EQ(lastFill->mlInfo->hi, 0);
  EXPECT_EQ(lastFill->mlInfo->lo, 0);
  EXPECT_EQ(lastFill->mlInfo->flow, 0);
  EXPECT_EQ(in.lastFillLinkListLen, 1);
  EXPECT_EQ(in.lastFillLinkList[0], lastFill);
  EXPECT_THAT(b.errors, IsEmpty());
  ExpectWellFormed(b.model);
}

TEST(SetnetStorageAccounts, OwnerTypesByMotherAndSystem) {
  Basin b;
  Node* src = b.Junction("Src");
  Node* dem = b.Demand("Dem");
  Node* down = b.Junction("Down");
  Node* mother = b.Reservoir("Mother");
  Node* child = b.Reservoir("Child");
  Node* inSystem = b.Reservoir("InSystem");
  // The mother gets no accounts of her own; her type 56 comes from being a mother.
  Basin::MakeChild(mother, child);
  // A nonzero system number is what separates type 57 from the stand-alone type 58, since this
  // reservoir is otherwise built in the same way.
  inSystem->m->sysnum = 3;
  for (Node* r : {child, inSystem}) {
    Link* acc = b.Reach("acc" + r->name, src, r);
    Link* own = b.Reach("own" + r->name, r, dem);
    own->m->accuralLink = acc;
    r->m->resOutLink = b.Reach("out" + r->name, r, down);
  }
  // A mother needs a bypass; a child does not.
  mother->m->resBypassL = b.Reach("bypassMother", mother, down);
  inSystem->m->resBypassL = b.Reach("bypassSys", inSystem, down);
  ASSERT_EQ(b.Build(), 0) << ::testing::PrintToString(b.errors);
  EXPECT_EQ(child->mnInfo->ownerType, 55);
  EXPECT_EQ(mother->mnInfo->ownerType, 56);
  EXPECT_EQ(inSystem->mnInfo->ownerType, 57);
  EXPECT_TRUE(child->mnInfo->child);
  EXPECT_FALSE(mother->mnInfo->child);
  EXPECT_EQ(b.info().childListLen, 1);
  // InSystem has no children and is not counted, although it is not a child either.
  EXPECT_EQ(b.info().parentListLen, 1);
  EXPECT_EQ(b.info().parentList[0], mother);
  ExpectWellFormed(b.model);
}

TEST(SetnetStorageAccounts, RentFlagsReadOneLimitPerStateOfTheLinksTable) {
  for (const bool withTable : {false, true}) {
    SCOPED_TRACE(withTable);
    Basin b;
    StorageBasin s(b);
    if (withTable) s.owner->m->hydTable = b.AddHydTable(2);
    // The first positive limit is the third. With no table only the first limit is read, so irent
    // is 0. A table with two bounds has three states, so the 5 is reached and irent becomes 1.
    s.owner->m->rentLimit = {0, 0, 5, 0, 0, 0, 0};
    ASSERT_EQ(b.Build(), 0);
    EXPECT_EQ(s.owner->mrlInfo->irent, withTable ? 1 : 0);
  }
  // More states than limits: only the seven limits are read.
  Basin b;
  StorageBasin s(b);
  // Nine bounds make ten states, but there are seven limits. Reading must stop at the seventh,
  // whose -2 gives irent -1; going on would run past the end of the array.
  s.owner->m->hydTable = b.AddHydTable(9);
  s.owner->m->rentLimit = {0, 0, 0, 0, 0, 0, -2};
  ASSERT_EQ(b.Build(), 0);
  EXPECT_EQ(s.owner->mrlInfo->irent, -1);
}

TEST(SetnetFailures, StorageReservoirsNeedBypassAndOutflowLinks) {
  struct Case {
    const char* name;
    bool bypass, outflow;
    int result;
    const char* error;
  };
  // Each case reports at most one error. With both links absent the bypass is checked first, and
  // the outflow is not mentioned.
  const std::vector<Case> cases = {{"both", true, true, 0, nullptr},
                                   {"no bypass", false, true, 1, "Need a bypass link for node R"},
                                   {"no outflow", true, false, 1, "Need an outflow link for node R"},
                                   {"neither", false, false, 1, "Need a bypass link for node R"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Basin b;
    StorageBasin s(b);
    if (!c.bypass) s.r->m->resBypassL = nullptr;
    if (!c.outflow) s.r->m->resOutLink = nullptr;
    EXPECT_EQ(b.Build(), c.result);
    if (c.error) {
      EXPECT_THAT(b.errors, ElementsAre(c.error));
    } else {
      EXPECT_THAT(b.errors, IsEmpty());
    }
  }
}

TEST(SetnetFailures, MotherNeedsNoOutflowAndChildNeedsNoBypass) {
  for (const bool childOutflow : {true, false}) {
    SCOPED_TRACE(childOutflow);
    Basin b;
    Node* src = b.Junction("Src");
    Node* dem = b.Demand("Dem");
    Node* mother = b.Reservoir("Mother");
    Node* child = b.Reservoir("Child");
    Basin::MakeChild(mother, child);
    Link* acc = b.Reach("acc", src, child);
    b.Reach("own", child, dem)->m->accuralLink = acc;
    // The mother has a bypass and no outflow, the child has no bypass, and the build still
    // succeeds when the child has its outflow. So each check applies to one kind of reservoir.
    mother->m->resBypassL = b.Reach("bypass", mother, dem);
    if (childOutflow) child->m->resOutLink = b.Reach("out", child, dem);
    EXPECT_EQ(b.Build(), childOutflow ? 0 : 1);
    if (childOutflow) {
      EXPECT_THAT(b.errors, IsEmpty());
    } else {
      EXPECT_THAT(b.errors, ElementsAre("Need an outflow link for node Child"));
    }
  }
}

TEST(SetnetFailures, BypassingNodeWithTwoReturnLocationsOnlyMattersWithOwners) {
  for (const bool owners : {false, true}) {
    SCOPED_TRACE(owners);
    Basin b;
    StorageBasin s(b);
    // Clearing the accrual links turns both account links into ordinary reaches. The two return
    // locations set below are then accepted, and the build returns 0 without a message.
    if (!owners) {
      s.owner->m->accuralLink = nullptr;
      s.renter->m->accuralLink = nullptr;
    }
    s.d1->m->pdstrm = s.river;
    s.d1->m->idstrmx[0] = s.out;
    s.d1->m->idstrmx[1] = s.in;
    EXPECT_EQ(b.Build(), owners ? 1 : 0);
    if (owners) {
      // The number in brackets is the node's: In, R and Out take 1 to 3, so D1 is 4. This text
      // goes to the messages and not to the errors.
      EXPECT_THAT(b.messages, ElementsAre("Error: Node 'D1' (4) contains bypass link and more than one return location\n"));
    } else {
      EXPECT_THAT(b.messages, IsEmpty());
    }
  }
}

TEST(SetnetFailures, LastFillWithoutALastFillLinkReportsEveryCaseAndFinishesTheBuild) {
  Basin b;
  StorageBasin s(b);
  // The two links fail through different outputs. The owner is reported as a message, the renter,
  // whose rent limit is negative, as a debug line, so the test has to look at both.
  s.owner->m->lastFill = 1;
  s.renter->m->lastFill = 1;
  Link* plain = b.Reach("plain", s.r, s.d1);  // an owner without last fill is not reported
  plain->m->accuralLink = s.accrual;
  // Must exist before Build runs in order to capture what the build prints.
  const Testing::DebugLines debugLines;
  const int result = b.Build();
  const std::string err = debugLines.Text();
  // The result is a flag and not a count: two reported links still give 1.
  EXPECT_EQ(result, 1);
  EXPECT_THAT(b.messages, ElementsAre("Reservoir R has last fill contributor owner but no last fill link\n"));
  EXPECT_EQ(err, "Reservoir R has last fill renter renter but no last fill link\n");
  EXPECT_DOUBLE_EQ(b.info().pcent, 0.01);  // the check does not stop the build
  ExpectWellFormed(b.model);
}

// Demand D1 is bypassing (a bypass-credit link and one return location) and holds storage:
// its accrual in-links flow only in storage steps and its flow-through part returns downstream.
TEST(SetnetFlowThrough, ReturnLinkGoesToTheOneReturnLocation) {
  // Slot 3 leaves slots 0 to 2 empty, so the return location has to be found by searching the
  // slots and not by reading the first one.
  for (const int slot : {0, 3}) {
    SCOPED_TRACE(slot);
    Basin b;
    StorageBasin s(b);
    s.d1->m->pdstrm = s.river;
    s.d1->m->idstrmx[static_cast<std::size_t>(slot)] = s.out;
    ASSERT_EQ(b.Build(), 0);
    Link* ret = s.d1->mnInfo->flowThroughReturnLink;
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->from, s.d1);
    EXPECT_EQ(ret->to, s.out);
    EXPECT_TRUE(ret->mlInfo->isArtificial);
    // The return link is built closed; nothing can flow through it until its bound is raised.
    EXPECT_EQ(ret->mlInfo->hi, 0);
    // This owner link ends at the bypassing demand D1, so setnet restricts it to storage steps by
    // writing into the model's own field.
    EXPECT_EQ(s.owner->m->flagStorageStepOnly, 1);
    EXPECT_EQ(s.renter->m->flagStorageStepOnly, 0);  // ends at D2, which is not bypassing
    EXPECT_TRUE(b.info().hasFTOwners);
    EXPECT_EQ(s.d2->mnInfo->flowThroughReturnLink, nullptr);
    ExpectWellFormed(b.model);
  }
}

// Mother P with child C; C's account serves two bypassing demands and releases to Out.
TEST(SetnetFlowThrough, ChildServingBypassingDemandsGetsOneAllocationNode) {
  Basin b;
  Node* src = b.Junction("Src");
  Node* out = b.Junction("Out");
  Node* p = b.Reservoir("P");
  Node* c = b.Reservoir("C");
  Basin::MakeChild(p, c);
  Node* d1 = b.Demand("D1");
  Node* d2 = b.Demand("D2");
  Link* acc = b.Reach("acc", src, c);
  Link* credit = b.Reach("credit", src, out);
  // Each demand gets an account link from C, a bypass-credit link and one return location, which
  // together make it a bypassing demand that holds storage. Two such demands must still lead to a
  // single allocation node.
  for (Node* d : {d1, d2}) {
    b.Reach("own" + d->name, c, d)->m->accuralLink = acc;
    d->m->pdstrm = credit;
    d->m->idstrmx[0] = out;
  }
  Link* o = b.Reach("cout", c, out);
  c->m->resOutLink = o;
  p->m->resBypassL = b.Reach("bypass", p, out);
  const int linksBefore = b.model.NextLinkNum;  // setnet adds its own first; the construct comes last
  const Testing::DebugLines debugLines;
  ASSERT_EQ(b.Build(), 0) << ::testing::PrintToString(b.errors);
  const std::string printed = debugLines.Text();
  MinfoStr& in = b.info();

  Node* a = c->mnInfo->flowThruAllocNode;
  ASSERT_NE(a, nullptr);
  // An exact match on the captured text: any further debug line, such as one from a second
  // allocation node, would fail here.
  EXPECT_EQ(printed, "ftan = " + std::to_string(a->number) + "\n");
  EXPECT_EQ(a->number, b.model.NextNodeNum - 1);  // made last
  EXPECT_EQ(in.nList[static_cast<std::size_t>(a->number)], a);
  Link* stg = c->mnInfo->flowThruSTGLink;
  Link* rel = c->mnInfo->flowThruReleaseLink;
  ASSERT_TRUE(stg && rel);
  // NextLinkNum is one past the last link, so the storage link is the last but one and the release
  // link is the last.
  EXPECT_EQ(stg->number, b.model.NextLinkNum - 2);
  EXPECT_EQ(rel->number, b.model.NextLinkNum - 1);
  EXPECT_GT(stg->number, linksBefore);
  for (Link* l : {stg, rel}) {
    EXPECT_EQ(l->from, a);
    EXPECT_EQ(l->to, out);
    EXPECT_TRUE(l->mlInfo->isArtificial);
    EXPECT_EQ(l->mlInfo->hi, 99999999);
  }
  // Both links have the same ends and the same capacity, so the cost, 0 against 10000, is what
  // separates storage water from released water.
  EXPECT_EQ(stg->mlInfo->cost, 0);
  EXPECT_EQ(rel->mlInfo->cost, 10000);
  EXPECT_EQ(o->to, a);  // the outflow now reaches Out through the two parallel links
  // C's outflow is the single way into the allocation node.
  EXPECT_THAT(Numbers(a->in), ElementsAre(o->number));
  ExpectWellFormed(b.model);
}

// The origins are indexes into the test's source nodes. bothTargets says whether C2 gets a
// positive target as well as C1, and collector whether a shared collector node is expected.
struct CollectorCase {
  const char* name;
  std::vector<int> c1Origins, c2Origins;  // sources of each child's accrual links, in order added
  bool bothTargets;
  bool collector;
};

// Children are examined in list order (C2 before C1); a child's in-links newest first.
TEST(SetnetParentCollectors, ChildrenWithTargetsFilledFromDifferentPlacesShareACollector) {
  // In the last case C2 is examined first, and its newest accrual link comes from source 2, so 2
  // becomes the origin. C1 is filled from 2 as well, so there is no collector, although C2 also
  // has an older link from source 1.
  const std::vector<CollectorCase> cases = {
      {"different origins", {1}, {2}, true, true},
      {"same origin", {1}, {1}, true, false},
      {"one child without a positive target", {1}, {2}, false, false},
      {"only the first accrual link of the first child sets the origin", {2}, {1, 2}, true, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    Basin b;
    // Slot 0 is left null so that the origin numbers 1 and 2 can be used as indexes directly.
    Node* src[3] = {nullptr, b.Junction("Src1"), b.Junction("Src2")};
    Node* dem = b.Demand("Dem");
    Node* p = b.Reservoir("P");
    Node* c1 = b.Reservoir("C1");
    Node* c2 = b.Reservoir("C2");
    Basin::MakeChild(p, c1);
    Basin::MakeChild(p, c2);
    p->m->max_volume = 500;
    p->m->resBypassL = b.Reach("bypass", p, dem);
    for (Node* c : {c1, c2}) {
      for (int o : c == c1 ? cs.c1Origins : cs.c2Origins) {
        Link* acc = b.Reach("acc" + c->name + std::to_string(o), src[o], c);
        b.Reach("own" + c->name + std::to_string(o), c, dem)->m->accuralLink = acc;
      }
      c->m->resOutLink = b.Reach("out" + c->name, c, dem);
      TimeSeries& t = c->m->adaTargetsM;
      // A positive target in June only; C2's is zero unless both have targets.
      for (int m = 0; m < 12; ++m) {
        t.setDate(m, Date::FromYmd(1980, m + 1, 1));
        // Month index 5 is June. A single positive value in the year is enough for targetExists,
        // and C2's series of twelve zeros must count as having no target.
        t.setDataL(m, 0, (m == 5 && (c == c1 || cs.bothTargets)) ? 50 : 0);
      }
    }
    // The counter is one past the six real nodes, that is 7. The build adds seven artificial nodes
    // and the group's storage node, 7 - 1 + 8 = 14 in all, or 15 when there is a collector.
    const int nodesBefore = b.model.NextNodeNum;
    ASSERT_EQ(b.Build(), 0) << ::testing::PrintToString(b.errors);
    MinfoStr& in = b.info();
    EXPECT_TRUE(c1->mnInfo->targetExists);
    EXPECT_EQ(c2->mnInfo->targetExists, cs.bothTargets);
    // The group's storage node, made last: all the group stores passes its link, bounded by P's
    // max_volume.
    Link* cap = p->mnInfo->groupStorageLink;
    ASSERT_NE(cap, nullptr);
    Node* group = in.nList[static_cast<std::size_t>(in.nListLen)];
    EXPECT_EQ(cap->from, group);
    EXPECT_EQ(cap->to, in.artStorageN);
    EXPECT_EQ(cap->mlInfo->hi, 500);
    // The mother's own storage links enter the group node too, so her storage counts against the
    // same limit as the children's.
    EXPECT_EQ(p->mnInfo->targetLink->to, group);
    EXPECT_EQ(p->mnInfo->excessStoLink->to, group);
    if (!cs.collector) {
      EXPECT_EQ(in.nListLen, nodesBefore - 1 + 8);
      for (Node* c : {c1, c2}) {
        EXPECT_EQ(c->mnInfo->targetLink->to, group);
        EXPECT_EQ(c->mnInfo->excessStoLink->to, group);
      }
      continue;
    }
    // The collector is the first node after the group node, before the group's storage node.
    ASSERT_EQ(in.nListLen, nodesBefore - 1 + 9);
    Node* collector = in.nList[static_cast<std::size_t>(in.nListLen - 1)];
    for (Node* c : {c1, c2}) {
      EXPECT_EQ(c->mnInfo->targetLink->to, collector);
      EXPECT_EQ(c->mnInfo->excessStoLink->to, collector);
    }
    ASSERT_NE(collector->out, nullptr);
    // The children's storage runs from the collector to the group node and then through the capped
    // link to storage. The collector's link is itself open, so the limit of 500 is applied once,
    // at the group.
    Link* toStorage = collector->out->link;
    EXPECT_EQ(toStorage->to, group);
    EXPECT_EQ(toStorage->mlInfo->hi, 99999999);
    EXPECT_EQ(toStorage->mlInfo->cost, -1);
    EXPECT_TRUE(toStorage->mlInfo->isArtificial);
    ExpectWellFormed(b.model);
  }
}

// percentages and priorities are the table given to the reservoir; levels and levelPriorities are
// what must stand in the same table after the build.
struct BalancingCase {
  const char* name;
  int minVolume;
  std::vector<float> percentages;  // empty: no table
  std::vector<std::int32_t> priorities;
  std::vector<float> levels;
  std::vector<std::int32_t> levelPriorities;
};

TEST(SetnetBalancing, LevelsAreNormalisedAndGetOneLinkEach) {
  // First case: a minimum volume without a table creates the levels 0 and 100. Second: both lists
  // are reversed together, so 80 keeps priority 3 and 20 keeps priority 1. Third: the minimum
  // volume puts a level 0, and not 5, in front of the table with the strongly negative priority
  // -98999999.
  const std::vector<BalancingCase> cases = {
      {"minimum volume, no table", 10, {}, {}, {0, 100}, {-98999999, 0}},
      {"descending table reversed", 0, {80, 50, 20}, {3, 2, 1}, {20, 50, 80}, {1, 2, 3}},
      {"ascending table kept, minimum level in front", 5, {20, 50}, {1, 2}, {0, 20, 50}, {-98999999, 1, 2}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    Basin b;
    Node* r = b.Reservoir("R");
    Node* d = b.Demand("D");
    b.Reach("RD", r, d);
    r->m->min_volume = cs.minVolume;
    // Without percentages the pointer stays null, so that the build has to create the table
    // itself.
    if (!cs.percentages.empty()) {
      r->m->resBalance = std::make_unique<ResBalance>();
      r->m->resBalance->targetPercentages = cs.percentages;
      r->m->resBalance->incrPriorities = cs.priorities;
    }
    ASSERT_EQ(b.Build(), 0);
    ASSERT_NE(r->m->resBalance, nullptr);
    EXPECT_EQ(r->m->resBalance->targetPercentages, cs.levels);
    EXPECT_EQ(r->m->resBalance->incrPriorities, cs.levelPriorities);
    if (cs.percentages.empty()) {
      EXPECT_TRUE(r->m->resBalance->PercentBasedOnMaxCapacity);
    }

    const MnInfo& ri = *r->mnInfo;
    Node* bal = ri.resBalanceNode;
    ASSERT_NE(bal, nullptr);
    const std::vector<int> levelLinks = Numbers(ri.balanceLinks);
    ASSERT_EQ(levelLinks.size(), cs.levels.size());
    // Made in level order, listed from the last level to the first.
    EXPECT_TRUE(std::is_sorted(levelLinks.rbegin(), levelLinks.rend()));
    for (int n : levelLinks) {
      Link* l = b.L(n);
      EXPECT_EQ(l->from, r);
      EXPECT_EQ(l->to, bal);
      EXPECT_EQ(l->mlInfo->hi, 99999999);
      EXPECT_EQ(l->mlInfo->cost, 0);
    }
    ASSERT_NE(ri.outLetL, nullptr);
    // The front cell is the last level's link, and the outlet is made directly after it. With two
    // levels numbered n and n + 1, the chain reads n + 1, n and the outlet is n + 2.
    EXPECT_EQ(ri.outLetL->number, levelLinks.front() + 1);
    EXPECT_EQ(ri.outLetL->mlInfo->hi, 999999999);
    EXPECT_EQ(ri.outLetL->mlInfo->cost, 399999);
    // The target link now starts at the balance node instead of the reservoir. Stored water passes
    // from R through a level link to the balance node, and leaves it by this one link.
    EXPECT_EQ(ri.targetLink->from, bal);
    EXPECT_EQ(ri.targetLink->to, b.info().artStorageN);
    EXPECT_THAT(Numbers(bal->out), ElementsAre(ri.targetLink->number));
  }
}

TEST(SetnetBalancing, ReservoirsThatDoNotQualifyKeepTheirTargetLink) {
  Basin b;
  Node* withChild = b.Reservoir("WithChild");
  Node* child = b.Reservoir("Child");
  Basin::MakeChild(withChild, child);
  Node* src = b.Junction("Src");
  Node* dem = b.Demand("Dem");
  Link* acc = b.Reach("acc", src, child);
  b.Reach("own", child, dem)->m->accuralLink = acc;
  child->m->resOutLink = b.Reach("out", child, dem);
  withChild->m->resBypassL = b.Reach("bypass", withChild, dem);
  // This reservoir sets neither a minimum volume nor a table, so no levels are made and its table
  // pointer must still be null after the build.
  Node* noTable = b.Reservoir("NoTable");
  for (Node* r : {withChild, child}) r->m->min_volume = 10;  // a child filled by accounts, not in a system
  ASSERT_EQ(b.Build(), 0) << ::testing::PrintToString(b.errors);
  for (Node* r : {withChild, child, noTable}) {
    SCOPED_TRACE(r->name);
    // Without a balance node the target link must keep the reservoir itself as its start.
    EXPECT_EQ(r->mnInfo->resBalanceNode, nullptr);
    EXPECT_EQ(r->mnInfo->targetLink->from, r);
  }
  EXPECT_EQ(withChild->m->resBalance->targetPercentages, (std::vector<float>{0, 100}));  // still normalised
  EXPECT_EQ(noTable->m->resBalance, nullptr);
}

// R releases through its outflow and bypass to X; demand Dd is served directly from R out of X.
TEST(SetnetHydraulicCapacity, SingleReservoirOutletsMeetAtACapacityNode) {
  Basin b;
  Node* r = b.Reservoir("R");
  Node* x = b.Junction("X");
  Node* dd = b.Demand("Dd");
  Node* other = b.Demand("Other");
  Link* outflow = b.Reach("outflow", r, x);
  Link* bypass = b.Reach("bypass", r, x);
  // This reach also ends at X but does not come from R, so it must keep its end when R's outlets
  // are moved to the capacity node.
  Link* side = b.Reach("side", b.Junction("Side"), x);
  Link* direct = b.Reach("direct", x, dd);
  Link* notDirect = b.Reach("notDirect", x, other);
  r->m->resOutLink = outflow;
  r->m->resBypassL = bypass;
  // Hydraulic points on the reservoir are what ask for a capacity node here.
  r->m->hpoints = {0, 500};
  // Marks Dd as served directly from R. Its supply link must then start at the capacity node,
  // ahead of X, while the link to Other still starts at X.
  dd->m->demDirect = r;
  ASSERT_EQ(b.Build(), 0);
  const MnInfo& ri = *r->mnInfo;
  Node* h = ri.hydraulicCapNode;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(outflow->to, h);
  EXPECT_EQ(bypass->to, h);
  EXPECT_EQ(side->to, x);
  Link* cap = ri.hydraulicCapLink;
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->from, h);
  EXPECT_EQ(cap->to, x);
  // For a single reservoir the capacity link counts as a real link: it needs the record that real
  // links carry, and it appears in the output list. For a split reservoir, in the next test, it is
  // artificial.
  EXPECT_FALSE(cap->mlInfo->isArtificial);
  EXPECT_NE(cap->mrlInfo, nullptr);
  EXPECT_EQ(direct->from, h);
  EXPECT_EQ(notDirect->from, x);
  const auto& out = b.info().outputLinkList;
  // The search is limited to the entries in use, because the vector may be longer than its list.
  EXPECT_NE(std::find(out.begin(), out.begin() + b.info().outputLinkListLen, cap), out.begin() + b.info().outputLinkListLen);
  ExpectWellFormed(b.model);
}

TEST(SetnetHydraulicCapacity, SplitReservoirNeedsOneCommonDownstreamNode) {
  for (const bool common : {true, false}) {
    SCOPED_TRACE(common);
    Basin b;
    Node* down = b.Junction("Down");
    Node* elsewhere = b.Junction("Elsewhere");
    Node* src = b.Junction("Src");
    Node* dem = b.Demand("Dem");
    Node* p = b.Reservoir("P");
    Node* c1 = b.Reservoir("C1");
    Node* c2 = b.Reservoir("C2");
    Basin::MakeChild(p, c1);
    Basin::MakeChild(p, c2);
    p->m->hpoints = {100};
    Link* bypass = b.Reach("bypass", p, down);
    p->m->resBypassL = bypass;
    std::vector<Link*> outs;
    for (Node* c : {c1, c2}) {
      Link* acc = b.Reach("acc" + c->name, src, c);
      b.Reach("own" + c->name, c, dem)->m->accuralLink = acc;
      // In the second case C2 releases to another node. There is then no single place where the
      // combined release could be limited.
      outs.push_back(b.Reach("out" + c->name, c, (c == c2 && !common) ? elsewhere : down));
      c->m->resOutLink = outs.back();
    }
    Link* unrelated = b.Reach("unrelated", src, down);
    ASSERT_EQ(b.Build(), 0) << ::testing::PrintToString(b.errors);
    Node* h = p->mnInfo->hydraulicCapNode;
    // No capacity node is made, and the links are left where they were: the bypass must still end
    // at Down.
    if (!common) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(bypass->to, down);
      continue;
    }
    ASSERT_NE(h, nullptr);
    // The mother's bypass and both children's outflows share one node, so the capacity link after
    // it limits their sum.
    for (Link* l : {bypass, outs[0], outs[1]}) EXPECT_EQ(l->to, h);
    EXPECT_EQ(unrelated->to, down);
    EXPECT_EQ(p->mnInfo->hydraulicCapLink->to, down);
    EXPECT_TRUE(p->mnInfo->hydraulicCapLink->mlInfo->isArtificial);
    EXPECT_EQ(c1->mnInfo->hydraulicCapNode, nullptr);  // children never get their own
    ExpectWellFormed(b.model);
  }
}

TEST(SetnetOutputLists, WithIplotOnlySelectedObjectsAreWritten) {
  Basin b;
  // In the basic network test, where iplot is not set, all nine nodes are listed. With iplot 1
  // only objects marked as selected remain, which here are one node and one link.
  b.model.iplot = 1;
  Node* a = b.Junction("A");
  Node* s = b.Sink("S");
  Link* l1 = b.Reach("l1", a, s);
  Link* l2 = b.Reach("l2", a, s);
  s->m->selected = true;
  l2->m->selected = true;
  ASSERT_EQ(b.Build(), 0);
  EXPECT_EQ(b.info().outputNodeListLen, 1);
  EXPECT_EQ(b.info().outputNodeList[0], s);
  EXPECT_EQ(b.info().outputLinkListLen, 1);
  EXPECT_EQ(b.info().outputLinkList[0], l2);
  (void)l1;
}

TEST(SetnetDefaults, EvaporationToleranceDefaultsOnlyWhenUnset) {
  for (const auto& [given, expected] : {std::pair{0.0, 0.01}, std::pair{0.5, 0.5}}) {
    Basin b;
    b.Junction("A");
    // Build would make a new record and lose the value set below, so the record is made first and
    // setnet is called directly. A value of 0 counts as unset and becomes 0.01; 0.5 is kept.
    b.NewRunRecord();
    b.info().pcent = given;
    ASSERT_EQ(setnet(&b.model), 0);
    EXPECT_DOUBLE_EQ(b.info().pcent, expected);
  }
}

// A chain of reservoirs, each with twelve balancing levels and a hydraulic capacity, adds more
// nodes and links than the run record was sized for: the lists must grow with the network.
TEST(SetnetCapacity, ListsGrowPastTheirInitialCapacity) {
  Basin b;
  constexpr int kReservoirs = 3000;
  std::vector<Node*> rs;
  for (int i = 0; i < kReservoirs; ++i) rs.push_back(b.Reservoir("R" + std::to_string(i)));
  Node* end = b.Sink("End");
  for (int i = 0; i < kReservoirs; ++i) {
    Node* r = rs[static_cast<std::size_t>(i)];
    // Reservoir i releases to reservoir i + 1, and the last one releases to End.
    r->m->resOutLink = b.Reach("o" + std::to_string(i), r, i + 1 < kReservoirs ? rs[static_cast<std::size_t>(i + 1)] : end);
    r->m->hpoints = {10};
    r->m->resBalance = std::make_unique<ResBalance>();
    for (int k = 1; k <= 12; ++k) {
      // The levels are 8, 16 and so on up to 96 percent, already ascending. At one link per level,
      // the 3000 reservoirs need 36000 links for their levels alone.
      r->m->resBalance->targetPercentages.push_back(static_cast<float>(k * 8));
      r->m->resBalance->incrPriorities.push_back(k);
    }
  }
  // The record is sized from the network as it is now, before setnet adds to it. The capacities
  // have to be read between these two steps, which is why Build is not used.
  b.NewRunRecord();
  const std::size_t nodeCapacity = b.info().nList.size();
  const std::size_t linkCapacity = b.info().lList.size();
  ASSERT_EQ(setnet(&b.model), 0);
  // Confirms that the lists really passed their first capacity. If the initial size became larger,
  // these lines would fail and show that the test no longer covers growth.
  EXPECT_GT(static_cast<std::size_t>(b.info().nListLen), nodeCapacity);
  EXPECT_GT(static_cast<std::size_t>(b.info().lListLen), linkCapacity);
  ExpectWellFormed(b.model);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
