// Builds, edits and tears down a basin-sized model; run under the sanitizers it shows that removal
// frees everything and leaves no dangling reference.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

// Numbers are dense and every link sits once in its ends' lists.
void ExpectConsistent(const Model& m) {
  std::set<int> nodeNumbers, linkNumbers;
  int nodes = 0;
  for (const Node* n = m.firstNode; n; n = n->next, ++nodes) {
    nodeNumbers.insert(n->number);
    if (n->next) {
      ASSERT_EQ(n->next->prev, n);
    }
  }
  // The set drops duplicates, so equal counts mean that no two nodes share a number.
  ASSERT_EQ(static_cast<int>(nodeNumbers.size()), nodes);
  ASSERT_EQ(*nodeNumbers.rbegin(), m.NextNodeNum - 1);
  ASSERT_EQ(*nodeNumbers.begin(), 1);
  int links = 0;
  for (const Link* l = m.firstLink; l; l = l->next, ++links) {
    // Links must be numbered in list order, which is stricter than the check on nodes, where only
    // unique numbers and the two ends of the range are tested.
    ASSERT_EQ(l->number, links + 1);
    int inFrom = 0, inTo = 0;
    for (const LinkList* c = l->from->out; c; c = c->next) inFrom += c->link == l;
    for (const LinkList* c = l->to->in; c; c = c->next) inTo += c->link == l;
    ASSERT_EQ(inFrom, 1);
    ASSERT_EQ(inTo, 1);
  }
  ASSERT_EQ(links, m.NextLinkNum - 1);
}

TEST(LargeModel, TenThousandNodesBuildEditAndTearDownCleanly) {
  Model m;
  std::vector<std::string> errors;
  m.OnFluvixError.Add([&](const std::string& s) { errors.push_back(s); });
  constexpr int kNodes = 10000;
  std::vector<Node*> nodes;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    Node* n = m.AddNewNode(true);
    n->name = "N" + std::to_string(i);
    n->SetNodeType(i % 10 == 0 ? NodeTypes::Reservoir : i % 10 == 5 ? NodeTypes::Demand : NodeTypes::NonStorage);
    nodes.push_back(n);
  }
  for (int i = 1; i < kNodes; ++i) {
    Link* reach = m.AddRealLink(nodes[i - 1], nodes[i]);
    reach->name = "R" + std::to_string(i);
    // Every fifth step adds a link back, such as from node 5 to node 2, that refers to the reach
    // just made. Removing such a reach later must not leave that reference dangling.
    if (i % 5 == 0) m.AddRealLink(nodes[i], nodes[i - 3])->m->exchangeLimitLinks = reach;
  }
  // Reservoir groups of three, return targets and lag lists pointing across the basin.
  for (int i = 0; i + 20 < kNodes; i += 30) {
    // The three indexes are multiples of 10, so all are reservoirs. They form a closed ring, p to
    // a to b and back to p, with p as mother of all three, itself included.
    Node *p = nodes[i], *a = nodes[i + 10], *b = nodes[i + 20];
    p->myMother = p;
    a->myMother = b->myMother = p;
    a->parentFlag = b->parentFlag = false;
    p->numChildren = 2;
    p->RESnext = a, a->RESnext = b, b->RESnext = p;
    p->RESprev = b, b->RESprev = a, a->RESprev = p;
  }
  for (int i = 5; i + 7 < kNodes; i += 10) {
    // Indexes ending in 5 are demand nodes; node 5, for example, refers to nodes 8 and 12. These
    // references cross the basin, so removing a node must also clear them in nodes it has no link
    // to.
    nodes[i]->m->idstrmx[0] = nodes[i + 3];
    nodes[i]->m->idstrmx[1] = nodes[i + 7];
    auto* lag = new LagInfo();
    lag->location = nodes[i + 3];
    nodes[i]->m->infLagi = lag;
  }
  ExpectConsistent(m);

  // The fixed seed picks the same victims in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int k = 0; k < 150; ++k) {
    // The range is taken anew each time, because every removal renumbers. A gap in the numbers
    // would make the lookup return null.
    Node* victim = m.FindNode(static_cast<int>(rng() % (m.NextNodeNum - 1)) + 1, true);
    ASSERT_NE(victim, nullptr);
    ASSERT_TRUE(m.Remove(victim, true));
  }
  for (int k = 0; k < 150; ++k) {
    Link* victim = m.FindLink(static_cast<int>(rng() % (m.NextLinkNum - 1)) + 1, true);
    ASSERT_NE(victim, nullptr);
    ASSERT_TRUE(m.Remove(victim, true));
  }
  ExpectConsistent(m);
  EXPECT_EQ(m.NodeCount(), kNodes - 150);
  EXPECT_EQ(m.NodeCount(), m.NextNodeNum - 1);
  // Removing a node also takes its links, so the final number of links is not known beforehand and
  // is compared with the numbering instead.
  EXPECT_EQ(m.LinkCount(), m.NextLinkNum - 1);
  // Every ring is closed and every mother is alive.
  for (Node* n = m.firstNode; n; n = n->next) {
    ASSERT_EQ(n->RESnext->RESprev, n);
    if (n->myMother) {
      // Reading the number through the pointer is the point: if the target had been freed, a
      // sanitizer would stop here.
      ASSERT_GE(n->myMother->number, 1);
    }
    for (Node* t : n->m->idstrmx) {
      if (t) {
        ASSERT_GE(t->number, 1);
      }
    }
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
