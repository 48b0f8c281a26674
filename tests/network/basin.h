#pragma once
// A basin built through the model API, with captured reports, and the structural checks every
// built network must pass.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "engine/network/setnet.h"
#include "libfluvix/model/model.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

class Basin : public CapturedModel {
 public:
  Node* Reservoir(const std::string& name, int capacity = 1000) {
    Node* n = AddNode(name, NodeTypes::Reservoir);
    n->m->max_volume = capacity;
    return n;
  }
  Node* Demand(const std::string& name) { return AddNode(name, NodeTypes::Demand); }
  Node* Junction(const std::string& name) { return AddNode(name, NodeTypes::NonStorage); }
  Node* Sink(const std::string& name) { return AddNode(name, NodeTypes::Sink); }
  Link* Reach(const std::string& name, Node* from, Node* to) { return AddLink(name, from, to); }

  // Makes child a storage-account child of mother (ring, counts, flags).
  static void MakeChild(Node* mother, Node* child) {
    child->myMother = mother;
    child->parentFlag = false;
    ++mother->numChildren;
    Node* last = mother->RESprev;
    last->RESnext = child;
    child->RESprev = last;
    child->RESnext = mother;
    mother->RESprev = child;
  }

  // A hydrologic-state table with `bounds` bounds (bounds + 1 states) and one period.
  int AddHydTable(int bounds) {
    HydrologicStateTable t;
    t.hydBounds.Resize(bounds, 1, 0.5f);
    model.HydStateTables.push_back(std::move(t));
    return static_cast<int>(model.HydStateTables.size());
  }

  void NewRunRecord() { model.mInfo = std::make_unique<MinfoStr>(model.NextNodeNum, model.NextLinkNum); }
  int Build() {
    NewRunRecord();
    return setnet(&model);
  }
  MinfoStr& info() { return *model.mInfo; }
  Link* L(int number) { return info().lList.at(static_cast<std::size_t>(number)); }
  Node* N(int number) { return info().nList.at(static_cast<std::size_t>(number)); }
};

inline int Num(const Node* n) { return n ? n->number : 0; }
inline int Num(const Link* l) { return l ? l->number : 0; }

// Numbers of the links of a cell chain, in chain order.
inline std::vector<int> Numbers(const LinkList* head) {
  std::vector<int> out;
  for (const LinkList* c = head; c; c = c->next)
    if (c->link) out.push_back(c->link->number);
  return out;
}

// In -> R (reservoir with accounts) -> Out, with a bypass, an outflow, an accrual link and two
// owner links to demands.
struct StorageBasin {
  explicit StorageBasin(Basin& b) {
    in = b.Junction("In");
    r = b.Reservoir("R");
    out = b.Junction("Out");
    d1 = b.Demand("D1");
    d2 = b.Demand("D2");
    river = b.Reach("river", in, r);
    accrual = b.Reach("accrual", in, r);
    accrual->m->cost = -10;
    accrual->m->lnkallow = 500;
    accrual->IsAccrualLink = true;
    bypass = b.Reach("bypass", r, out);
    outflow = b.Reach("outflow", r, out);
    r->m->resBypassL = bypass;
    r->m->resOutLink = outflow;
    owner = b.Reach("owner", r, d1);
    owner->m->accuralLink = accrual;
    owner->m->capacityOwned = 300;
    owner->m->initialStglft = 120;
    owner->m->min = 0;
    renter = b.Reach("renter", r, d2);
    renter->m->accuralLink = accrual;
    renter->m->rentLimit[0] = -1;
  }
  Node *in, *r, *out, *d1, *d2;
  Link *river, *accrual, *bypass, *outflow, *owner, *renter;
};

// What the solver and the loop rely on, whatever the network: dense numbered lists, consistent
// adjacency, records everywhere, and bounds the solver accepts.
inline void ExpectWellFormed(const Model& mi) {
  const MinfoStr& info = *mi.mInfo;
  ASSERT_EQ(info.nListLen, mi.NextNodeNum - 1);
  ASSERT_EQ(info.lListLen, mi.NextLinkNum - 1);
  std::set<const Node*> nodes;
  for (int i = 1; i <= info.nListLen; ++i) {
    const Node* n = info.nList[static_cast<std::size_t>(i)];
    ASSERT_NE(n, nullptr) << "nList hole at " << i;
    EXPECT_EQ(n->number, i);
    EXPECT_NE(n->mnInfo, nullptr) << "node " << i;
    nodes.insert(n);
  }
  int listed = 0;
  for (const Node* n = mi.firstNode; n; n = n->next) ++listed;
  EXPECT_EQ(listed, info.nListLen);
  for (int i = 1; i <= info.lListLen; ++i) {
    const Link* l = info.lList[static_cast<std::size_t>(i)];
    ASSERT_NE(l, nullptr) << "lList hole at " << i;
    EXPECT_EQ(l->number, i);
    ASSERT_NE(l->mlInfo, nullptr) << "link " << i;
    if (!l->mlInfo->isArtificial) {
      EXPECT_NE(l->mrlInfo, nullptr) << "link " << i;
    }
    ASSERT_TRUE(nodes.count(l->from) && nodes.count(l->to)) << "link " << i << " has an end outside the network";
    EXPECT_LE(0, l->mlInfo->lo) << "link " << i;
    EXPECT_LE(l->mlInfo->lo, l->mlInfo->hi) << "link " << i;
  }
  // Every link is listed once in its from-node's out list and once in its to-node's in list.
  std::map<const Link*, std::pair<int, int>> cells;
  for (const Node* n : nodes) {
    for (const LinkList* c = n->out; c; c = c->next) {
      EXPECT_EQ(c->link->from, n);
      ++cells[c->link].first;
    }
    for (const LinkList* c = n->in; c; c = c->next) {
      EXPECT_EQ(c->link->to, n);
      ++cells[c->link].second;
    }
  }
  EXPECT_EQ(static_cast<int>(cells.size()), info.lListLen);
  for (const auto& [l, count] : cells) EXPECT_EQ(count, std::pair(1, 1)) << "link " << l->number;
}

}  // namespace Kwe::Fluvix::FluvixModel::Testing
