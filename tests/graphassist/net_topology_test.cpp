#include "graphassist/net_topology.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::GraphAssist {
namespace {

using fm::Link;
using fm::Node;
using fm::NodeTypes;

// A network described by name, with every node hung on an artificial closure node as the builder
// does (inflow links from it, demand links to it): traversals must not pass through it.
class Basin {
 public:
  explicit Basin(bool closure = true) {
    if (!closure) return;
    hub_ = cm_.model.AddNewNode(false);
    hub_->name = "hub";
  }
  Node* N(const std::string& name) {
    auto it = nodes_.find(name);
    if (it != nodes_.end()) return it->second;
    Node* n = cm_.AddNode(name, NodeTypes::NonStorage);
    nodes_[name] = n;
    if (hub_) {
      Closure(hub_, n);
      Closure(n, hub_);
    }
    return n;
  }
  Link* River(const std::string& from, const std::string& to) { return Add(from, to, 0.0f); }
  // A routing link whose lag factors are given.
  Link* Routing(const std::string& from, const std::string& to, std::vector<float> lags, float lossCoef = 1.0f) {
    Link* l = Add(from, to, lossCoef);
    std::copy(lags.begin(), lags.end(), l->m->lagfactors.begin());
    return l;
  }
  fm::Model* model() { return &cm_.model; }
  std::map<std::string, int> Regions() const {
    std::map<std::string, int> out;
    for (const auto& [name, n] : nodes_) out[name] = n->backRRegionID;
    return out;
  }
  void SetRegions(const std::map<std::string, int>& regions) {
    for (const auto& [name, r] : regions) N(name)->backRRegionID = r;
  }

 private:
  Link* Add(const std::string& from, const std::string& to, float lossCoef) {
    Link* l = cm_.AddLink(from + ">" + to, N(from), N(to));
    l->m->loss_coef = lossCoef;
    l->mlInfo = std::make_unique<fm::MlInfo>();
    return l;
  }
  void Closure(Node* from, Node* to) {
    Link* l = cm_.model.AddNewLink(false);
    l->from = from;
    l->to = to;
    from->AddOut(l);
    to->AddIn(l);
    l->mlInfo = std::make_unique<fm::MlInfo>();
    l->mlInfo->isArtificial = true;
  }

  fm::Testing::CapturedModel cm_;
  Node* hub_ = nullptr;
  std::map<std::string, Node*> nodes_;
};

// ---- Region marking ----------------------------------------------------------------------------
//
//   U1 --> A ==(routing)==> E --> B --> C --> D
//   U2 --/                  T ---/       \--> X --> B   (X loops back into B)
//                                A ==(loss 1.5)==> W
class MarkingTest : public testing::Test {
 protected:
  void SetUp() override {
    b_.River("U1", "A");
    b_.River("U2", "A");
    b_.Routing("A", "E", {0.5f, 0.5f});
    b_.Routing("A", "W", {1.0f}, 1.5f);
    b_.River("E", "B");
    b_.River("T", "B");
    b_.River("B", "C");
    b_.River("C", "D");
    b_.River("C", "X");
    b_.River("X", "B");
  }
  std::vector<std::string> Marked(int region) const {
    std::vector<std::string> out;
    for (const auto& [name, r] : b_.Regions())
      if (r == region) out.push_back(name);
    return out;
  }
  Basin b_;
};

TEST_F(MarkingTest, UpstreamStopsAtRoutingLinksAndArtificialLinks) {
  b_.SetRegions({{"C", 9}});  // an earlier mark is overwritten
  NetTopology::MarkRoutingRegionNetworkUpStream(b_.model(), b_.N("C"), 3);
  EXPECT_THAT(Marked(3), testing::ElementsAre("B", "C", "E", "T", "X"));
  NetTopology::MarkRoutingRegionNetworkUpStream(b_.model(), b_.N("A"), 1);
  EXPECT_THAT(Marked(1), testing::ElementsAre("A", "U1", "U2"));
}

TEST_F(MarkingTest, DownstreamStopsAtRoutingLinksAndFollowsLoops) {
  NetTopology::MarkRoutingRegionNetworkDownStream(b_.model(), b_.N("A"), 1);
  EXPECT_THAT(Marked(1), testing::ElementsAre("A"));  // both ways out are routing links (1 and 1.5)
  NetTopology::MarkRoutingRegionNetworkDownStream(b_.model(), b_.N("E"), 2);
  EXPECT_THAT(Marked(2), testing::ElementsAre("B", "C", "D", "E", "X"));
  EXPECT_EQ(b_.N("W")->backRRegionID, 0);  // the far end of a routing link waits for its own turn
}

TEST(Marking, LongChainsNeedNoDeepCallStack) {
  Basin b(false);
  const int n = 50000;
  for (int k = 1; k < n; ++k) b.River("n" + std::to_string(k - 1), "n" + std::to_string(k));
  auto all = [&b](int region) {
    for (const auto& [name, r] : b.Regions())
      if (r != region) return false;
    return true;
  };
  NetTopology::MarkRoutingRegionNetworkDownStream(b.model(), b.N("n0"), 4);
  EXPECT_TRUE(all(4));
  NetTopology::MarkRoutingRegionNetworkUpStream(b.model(), b.N("n" + std::to_string(n - 1)), 5);
  EXPECT_TRUE(all(5));
}

// ---- Most downstream region --------------------------------------------------------------------

struct RegionTree {
  std::int32_t root = 0;
  fm::Array2D<float> coef;
  std::vector<bool> flags;
  std::vector<std::int32_t> next;
};

RegionTree Solve(Basin& b, int regions, int cols, const std::vector<std::int32_t>& newRegions) {
  RegionTree t;
  t.coef.Resize(regions + 1, cols, 0.0f);
  t.flags.assign(static_cast<std::size_t>(regions) + 1, false);
  t.next.assign(static_cast<std::size_t>(regions) + 1, 0);
  t.root = NetTopology::MostDownStreamRegionNo(b.model(), t.coef, newRegions, t.flags, t.next);
  return t;
}

std::vector<float> Row(const RegionTree& t, int r) {
  std::vector<float> out;
  for (int k = 0; k < t.coef.Cols(); ++k) out.push_back(t.coef(r, k));
  return out;
}

// What the caller relies on, checked against the links of the network: every chain ends at the
// root; each region's row is the lag series of a routing link between it and its next region
// (downstream, or upstream when both are flagged), or a same-step row where a plain link joins them
// or where nothing joins r's part of the network to the root's.
void ExpectSoundTree(Basin& b, const RegionTree& t, int regions) {
  ASSERT_GE(t.root, 1);
  ASSERT_LE(t.root, regions);
  EXPECT_EQ(t.next[static_cast<std::size_t>(t.root)], 0);
  std::vector<float> unit(static_cast<std::size_t>(t.coef.Cols()), 0.0f);
  unit[0] = 1.0f;
  for (int r = 1; r <= regions; ++r) {
    SCOPED_TRACE("region " + std::to_string(r));
    int v = r, hops = 0;
    while (v != t.root && hops <= regions) v = t.next[static_cast<std::size_t>(v)], ++hops;
    EXPECT_EQ(v, t.root);
    if (r == t.root) continue;
    const int n = t.next[static_cast<std::size_t>(r)];
    const bool inverted = t.flags[static_cast<std::size_t>(r)] && t.flags[static_cast<std::size_t>(n)];
    bool explained = false, joined = false;
    for (const Link* l = b.model()->firstLink; l; l = l->next) {
      if (l->mlInfo && l->mlInfo->isArtificial) continue;
      const int a = l->from->backRRegionID, z = l->to->backRRegionID;
      if (!((a == r && z == n) || (a == n && z == r))) continue;
      joined = true;
      const bool routing = l->m->loss_coef >= 1.0f;
      std::vector<float> lags(l->m->lagfactors.begin(), l->m->lagfactors.begin() + t.coef.Cols());
      if (routing && Row(t, r) == lags && (inverted ? a == n : a == r)) explained = true;
      if (!routing && Row(t, r) == unit) explained = true;
    }
    if (!joined && n == t.root && Row(t, r) == unit) explained = true;
    EXPECT_TRUE(explained) << "next " << n << (inverted ? " (inverted)" : "");
  }
}

TEST(MostDownStreamRegion, ChainPassesEachRegionToTheNextThroughItsRoutingLink) {
  // 1 ==> 2 ==> 3, as the engine numbers them: from-node regions first, then the ends.
  Basin b;
  b.Routing("a", "e1", {0.5f, 0.5f});
  b.River("e1", "b");
  b.Routing("b", "e2", {0.0f, 0.75f, 0.25f});
  b.River("e2", "c");
  b.SetRegions({{"a", 1}, {"e1", 2}, {"b", 2}, {"e2", 3}, {"c", 3}});
  const RegionTree t = Solve(b, 3, 3, {3});
  EXPECT_EQ(t.root, 3);
  EXPECT_THAT(t.next, testing::ElementsAre(0, 2, 3, 0));
  EXPECT_THAT(Row(t, 1), testing::ElementsAre(0.5f, 0.5f, 0.0f));
  EXPECT_THAT(Row(t, 2), testing::ElementsAre(0.0f, 0.75f, 0.25f));
  EXPECT_THAT(Row(t, 3), testing::ElementsAre(0.0f, 0.0f, 0.0f));  // the caller's to set
  EXPECT_THAT(t.flags, testing::Each(false));
  ExpectSoundTree(b, t, 3);
}

TEST(MostDownStreamRegion, TributariesJoinInTheSameStepWherePlainLinksMeet) {
  // Two routed tributaries; marking downstream from each end leaves the confluence in region 4
  // and the first end alone in region 3, joined to 4 by a plain reach.
  Basin b;
  b.Routing("a", "ea", {0.25f, 0.75f});
  b.Routing("t", "et", {1.0f});
  b.River("ea", "c");
  b.River("et", "c");
  b.River("c", "sea");
  b.SetRegions({{"a", 1}, {"t", 2}, {"ea", 3}, {"et", 4}, {"c", 4}, {"sea", 4}});
  const RegionTree t = Solve(b, 4, 2, {3, 4});
  EXPECT_EQ(t.root, 4);
  EXPECT_THAT(t.next, testing::ElementsAre(0, 3, 4, 4, 0));
  EXPECT_THAT(Row(t, 3), testing::ElementsAre(1.0f, 0.0f));
  EXPECT_THAT(Row(t, 1), testing::ElementsAre(0.25f, 0.75f));
  EXPECT_THAT(t.flags, testing::Each(false));
  ExpectSoundTree(b, t, 4);
}

TEST(MostDownStreamRegion, DiversionToAnotherOutletHangsInvertedBelowItsSource) {
  // Region 1 sends a routed canal to its own outlet 3 and a routed river to 2, which region 4 also
  // drains to. The canal comes first, so its end was created first; the outlet with more drainage
  // is still the root, and 3 is tied to 1 against the canal.
  Basin b;
  b.Routing("src", "canal", {0.2f, 0.8f});
  b.Routing("src", "main", {0.5f, 0.5f});
  b.Routing("trib", "main", {1.0f, 0.0f});
  b.SetRegions({{"src", 1}, {"main", 2}, {"canal", 3}, {"trib", 4}});
  const RegionTree t = Solve(b, 4, 2, {3, 2});
  EXPECT_EQ(t.root, 2);
  EXPECT_THAT(t.next, testing::ElementsAre(0, 2, 0, 1, 2));
  EXPECT_THAT(Row(t, 1), testing::ElementsAre(0.5f, 0.5f));
  EXPECT_THAT(Row(t, 3), testing::ElementsAre(0.2f, 0.8f));  // the caller inverts it
  EXPECT_THAT(t.flags, testing::ElementsAre(false, true, false, true, false));
  ExpectSoundTree(b, t, 4);
}

TEST(MostDownStreamRegion, EveryRegionReachesTheRootInOddShapes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> routing, plain;
    std::map<std::string, int> regions;
    std::vector<std::int32_t> newRegions;
    std::int32_t root;
  };
  const std::vector<Case> cases = {
      {"two separate rivers", {{"a", "b"}, {"c", "d"}}, {}, {{"a", 1}, {"c", 2}, {"b", 3}, {"d", 4}}, {3, 4}, 3},
      {"a loop of regions without outlet",
       {{"a", "b"}, {"b", "c"}},
       {{"c", "a"}},
       {{"a", 1}, {"b", 2}, {"c", 3}},
       {2, 3},
       2},
      {"water pumped back from the outlet", {{"a", "b"}}, {{"b", "a"}}, {{"a", 1}, {"b", 2}}, {2}, 2},
      {"two canals leaving one river",
       {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"e", "b"}},
       {},
       {{"a", 1}, {"e", 2}, {"b", 3}, {"c", 4}, {"d", 5}},
       {3, 4, 5},
       3},
      {"tributary draining into a diverted canal",
       {{"a", "b"}, {"a", "c"}, {"f", "c"}, {"g", "b"}, {"h", "b"}},
       {},
       {{"a", 1}, {"f", 2}, {"g", 3}, {"h", 6}, {"b", 4}, {"c", 5}},
       {4, 5},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Basin b;
    float lag = 0.1f;
    for (const auto& [from, to] : c.routing) b.Routing(from, to, {lag, 1.0f - lag}), lag += 0.1f;
    for (const auto& [from, to] : c.plain) b.River(from, to);
    b.SetRegions(c.regions);
    const int regions = static_cast<int>(c.regions.size());
    const RegionTree t = Solve(b, regions, 2, c.newRegions);
    EXPECT_EQ(t.root, c.root);
    ExpectSoundTree(b, t, regions);
  }
}

TEST(MostDownStreamRegion, NoRegionsNoRoot) {
  Basin b;
  b.River("a", "b");
  EXPECT_EQ(Solve(b, 0, 1, {}).root, 0);
}

}  // namespace
}  // namespace Kwe::Fluvix::GraphAssist
