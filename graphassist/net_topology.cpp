#include "graphassist/net_topology.h"

#include <cstddef>
#include <string>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::GraphAssist {

namespace {

constexpr const char* kBadRegionArrays =
    "MostDownStreamRegionNo: coefficient table or flags smaller than the regions: ";

// The same test that cuts the network into regions (the engine's routing-link list holds only the
// links of exactly 1, but every link of 1 or more gets the routing structure).
bool IsRoutingLink(const fm::Link& l) { return l.m && l.m->loss_coef >= 1.0f; }
bool IsArtificial(const fm::Link& l) { return l.mlInfo && l.mlInfo->isArtificial; }

void Mark(fm::Model* m, fm::Node* start, std::int32_t regionID, bool upstream) {
  if (!start) return;
  std::vector<char> seen(static_cast<std::size_t>(m && m->NextNodeNum > 0 ? m->NextNodeNum : 0), 0);
  // Marks n as seen; false when it was seen already.
  auto visit = [&seen](const fm::Node* n) {
    if (n->number < 0) return false;
    const auto k = static_cast<std::size_t>(n->number);
    if (k >= seen.size()) seen.resize(k + 1, 0);
    if (seen[k]) return false;
    seen[k] = 1;
    return true;
  };
  std::vector<fm::Node*> stack{start};
  visit(start);
  while (!stack.empty()) {
    fm::Node* n = stack.back();
    stack.pop_back();
    n->backRRegionID = regionID;
    for (const fm::LinkList* c = upstream ? n->in : n->out; c; c = c->next) {
      const fm::Link* l = c->link;
      if (!l || IsArtificial(*l) || IsRoutingLink(*l)) continue;
      fm::Node* other = upstream ? l->from : l->to;
      if (other && visit(other)) stack.push_back(other);
    }
  }
}

// Region graph: one edge per non-artificial link between two different regions.
struct Edge {
  std::int32_t from, to;
  const fm::Link* routing;  // null: a plain link, the water passes in the same step
};

// Edge indices grouped by region (compressed rows), in link order within a region.
struct Adjacency {
  std::vector<std::size_t> start, items;
  Adjacency(const std::vector<Edge>& edges, int regions, bool byTo) : start(static_cast<std::size_t>(regions) + 2, 0) {
    for (const Edge& e : edges) ++start[static_cast<std::size_t>(byTo ? e.to : e.from) + 1];
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    items.resize(edges.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k)
      items[fill[static_cast<std::size_t>(byTo ? edges[k].to : edges[k].from)]++] = k;
  }
  template <class F>
  void ForEach(std::int32_t r, F&& f) const {
    for (std::size_t k = start[static_cast<std::size_t>(r)]; k < start[static_cast<std::size_t>(r) + 1]; ++k)
      f(items[k]);
  }
  bool Empty(std::int32_t r) const {
    return start[static_cast<std::size_t>(r)] == start[static_cast<std::size_t>(r) + 1];
  }
};

}  // namespace

void NetTopology::MarkRoutingRegionNetworkUpStream(fm::Model* m, fm::Node* start, std::int32_t regionID) {
  Mark(m, start, regionID, true);
}

void NetTopology::MarkRoutingRegionNetworkDownStream(fm::Model* m, fm::Node* start, std::int32_t regionID) {
  Mark(m, start, regionID, false);
}

std::int32_t NetTopology::MostDownStreamRegionNo(fm::Model* m, fm::Array2D<float>& coef,
                                                 const std::vector<std::int32_t>& newRegions, std::vector<bool>& flags,
                                                 std::vector<std::int32_t>& nextRegion) {
  const int regions = static_cast<int>(nextRegion.size()) - 1;
  if (regions < 1) return 0;
  if (flags.size() < nextRegion.size() || coef.Rows() < regions + 1)
    throw fm::FluvixException(kBadRegionArrays + std::to_string(regions));
  const int cols = coef.Cols();

  // Plain links count too: marking in one direction at a time can leave parts of one same-step
  // area in different regions, and a plain link between them passes water without delay.
  std::vector<Edge> edges;
  for (const fm::Link* l = m ? m->firstLink : nullptr; l; l = l->next) {
    if (!l->from || !l->to || IsArtificial(*l)) continue;
    const std::int32_t a = l->from->backRRegionID, b = l->to->backRRegionID;
    if (a < 1 || a > regions || b < 1 || b > regions || a == b) continue;
    edges.push_back({a, b, IsRoutingLink(*l) ? l : nullptr});
  }
  const Adjacency in(edges, regions, true), out(edges, regions, false);

  // Regions that drain to r, following edges downstream (r itself included).
  auto drainageCount = [&](std::int32_t r) {
    std::vector<char> seen(static_cast<std::size_t>(regions) + 1, 0);
    std::vector<std::int32_t> stack{r};
    seen[static_cast<std::size_t>(r)] = 1;
    int count = 0;
    while (!stack.empty()) {
      const std::int32_t v = stack.back();
      stack.pop_back();
      ++count;
      in.ForEach(v, [&](std::size_t e) {
        const std::int32_t u = edges[e].from;
        if (!seen[static_cast<std::size_t>(u)]) {
          seen[static_cast<std::size_t>(u)] = 1;
          stack.push_back(u);
        }
      });
    }
    return count;
  };

  // Candidates for B: the outlets (regions without a way down), those begun at routing-link ends
  // first; with no outlet at all (regions in a loop), every region in the same order.
  std::vector<std::int32_t> preference;
  std::vector<char> listed(static_cast<std::size_t>(regions) + 1, 0);
  auto prefer = [&](std::int32_t r) {
    if (r >= 1 && r <= regions && !listed[static_cast<std::size_t>(r)]) {
      listed[static_cast<std::size_t>(r)] = 1;
      preference.push_back(r);
    }
  };
  for (std::int32_t r : newRegions) prefer(r);
  for (std::int32_t r = 1; r <= regions; ++r) prefer(r);
  std::vector<std::int32_t> candidates;
  for (std::int32_t r : preference)
    if (out.Empty(r)) candidates.push_back(r);
  if (candidates.empty()) candidates = preference;
  std::vector<int> drainage(static_cast<std::size_t>(regions) + 1, 0);
  std::int32_t root = candidates.front();
  for (std::int32_t r : candidates) {
    drainage[static_cast<std::size_t>(r)] = drainageCount(r);
    if (drainage[static_cast<std::size_t>(r)] > drainage[static_cast<std::size_t>(root)]) root = r;
  }

  auto setRow = [&](std::int32_t r, const fm::Link* routing) {
    for (int k = 0; k < cols; ++k) {
      float c = k == 0 ? 1.0f : 0.0f;
      if (routing) c = static_cast<std::size_t>(k) < routing->m->lagfactors.size() ? routing->m->lagfactors[k] : 0.0f;
      coef(r, k) = c;
    }
  };

  // Breadth-first from B against the flow, so each region takes the shortest way down. Regions that
  // no way down reaches hang below a reached region: they are tied to it through their routing link
  // inverted, and regions draining into them follow as usual.
  std::vector<char> reached(static_cast<std::size_t>(regions) + 1, 0);
  std::vector<std::int32_t> order{root};
  reached[static_cast<std::size_t>(root)] = 1;
  nextRegion[static_cast<std::size_t>(root)] = 0;
  auto attach = [&](std::int32_t r, std::int32_t next, const fm::Link* routing) {
    reached[static_cast<std::size_t>(r)] = 1;
    nextRegion[static_cast<std::size_t>(r)] = next;
    setRow(r, routing);
    order.push_back(r);
  };
  std::size_t head = 0;
  while (order.size() < static_cast<std::size_t>(regions)) {
    while (head < order.size()) {
      const std::int32_t v = order[head++];
      in.ForEach(v, [&](std::size_t e) {
        if (!reached[static_cast<std::size_t>(edges[e].from)]) attach(edges[e].from, v, edges[e].routing);
      });
    }
    if (order.size() == static_cast<std::size_t>(regions)) break;

    bool inverted = false;
    for (std::size_t q = 0; q < order.size() && !inverted; ++q) {
      const std::int32_t u = order[q];
      out.ForEach(u, [&](std::size_t e) {
        const std::int32_t v = edges[e].to;
        if (inverted || reached[static_cast<std::size_t>(v)]) return;
        attach(v, u, edges[e].routing);
        // The reciprocal of a same-step row is itself; only routing edges need the mark.
        if (edges[e].routing) flags[static_cast<std::size_t>(u)] = flags[static_cast<std::size_t>(v)] = true;
        inverted = true;
      });
    }
    if (inverted) continue;

    // A part of the network with no link to B: its own outlet joins B in the same step.
    std::int32_t pick = 0;
    for (std::int32_t r : candidates)
      if (!reached[static_cast<std::size_t>(r)] &&
          (pick == 0 || drainage[static_cast<std::size_t>(r)] > drainage[static_cast<std::size_t>(pick)]))
        pick = r;
    for (std::int32_t r = 1; pick == 0 && r <= regions; ++r)
      if (!reached[static_cast<std::size_t>(r)]) pick = r;
    attach(pick, root, nullptr);
  }
  return root;
}

}  // namespace Kwe::Fluvix::GraphAssist
