#include "engine/solver/tie_check.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace Kwe::Fluvix::FluvixModel {

namespace {

struct Edge {
  std::int32_t from, to;
};

// Strongly connected components of nodes 1..n (Tarjan's method without recursion, so that a
// long river does not exhaust the stack). comp[v] numbers v's component from 1.
void Components(std::int32_t n, const std::vector<Edge>& edges, std::vector<std::int32_t>& comp) {
  const auto N = static_cast<std::size_t>(n);
  std::vector<std::int32_t> begin(N + 2, 0), target(edges.size());
  for (const Edge& e : edges) ++begin[static_cast<std::size_t>(e.from) + 1];
  for (std::size_t v = 1; v <= N + 1; ++v) begin[v] += begin[v - 1];
  {
    std::vector<std::int32_t> fill(begin.begin(), begin.end() - 1);
    for (const Edge& e : edges) target[static_cast<std::size_t>(fill[static_cast<std::size_t>(e.from)]++)] = e.to;
  }
  comp.assign(N + 1, 0);
  std::vector<std::int32_t> index(N + 1, 0), low(N + 1, 0), next(N + 1, 0), stack, call;
  std::vector<unsigned char> onStack(N + 1, 0);
  std::int32_t counter = 0, components = 0;
  for (std::int32_t root = 1; root <= n; ++root) {
    if (index[static_cast<std::size_t>(root)] != 0) continue;
    call.push_back(root);
    while (!call.empty()) {
      const auto v = static_cast<std::size_t>(call.back());
      if (index[v] == 0) {
        index[v] = low[v] = ++counter;
        next[v] = begin[v];
        stack.push_back(static_cast<std::int32_t>(v));
        onStack[v] = 1;
      }
      if (next[v] < begin[v + 1]) {
        const auto w = static_cast<std::size_t>(target[static_cast<std::size_t>(next[v]++)]);
        if (index[w] == 0) call.push_back(static_cast<std::int32_t>(w));
        else if (onStack[w]) low[v] = std::min(low[v], index[w]);
        continue;
      }
      call.pop_back();
      if (!call.empty()) {
        const auto parent = static_cast<std::size_t>(call.back());
        low[parent] = std::min(low[parent], low[v]);
      }
      if (low[v] == index[v]) {
        ++components;
        std::int32_t w = 0;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[static_cast<std::size_t>(w)] = 0;
          comp[static_cast<std::size_t>(w)] = components;
        } while (static_cast<std::size_t>(w) != v);
      }
    }
  }
}

bool ZeroResidual(const ResidualArc& a) { return a.reducedCost == 0 && a.from != a.to; }

// An arc of zero reduced cost with the directions its flow may move in.
struct Movable {
  std::int32_t from, to;
  bool up, down;
};

// Bridges of the undirected multigraph of the given edges (edge i joins edges[i].from and
// edges[i].to; parallel edges are separate): bridge[i] when removing edge i disconnects its ends.
// An iterative depth-first search with low points, by edge so that an edge's way back is not
// taken for another path.
std::vector<unsigned char> Bridges(std::int32_t n, const std::vector<Edge>& edges) {
  const auto N = static_cast<std::size_t>(n);
  std::vector<std::int32_t> begin(N + 2, 0), incident(2 * edges.size());
  for (const Edge& e : edges) {
    ++begin[static_cast<std::size_t>(e.from) + 1];
    ++begin[static_cast<std::size_t>(e.to) + 1];
  }
  for (std::size_t v = 1; v <= N + 1; ++v) begin[v] += begin[v - 1];
  {
    std::vector<std::int32_t> fill(begin.begin(), begin.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(edges[i].from)]++)] = static_cast<std::int32_t>(i);
      incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(edges[i].to)]++)] = static_cast<std::int32_t>(i);
    }
  }
  std::vector<unsigned char> bridge(edges.size(), 0);
  std::vector<std::int32_t> index(N + 1, 0), low(N + 1, 0), next(N + 1, 0), viaEdge(N + 1, -1);
  std::vector<std::int32_t> call;
  std::int32_t counter = 0;
  for (std::int32_t root = 1; root <= n; ++root) {
    if (index[static_cast<std::size_t>(root)] != 0) continue;
    call.push_back(root);
    index[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = ++counter;
    next[static_cast<std::size_t>(root)] = begin[static_cast<std::size_t>(root)];
    while (!call.empty()) {
      const auto v = static_cast<std::size_t>(call.back());
      if (next[v] < begin[v + 1]) {
        const std::int32_t e = incident[static_cast<std::size_t>(next[v]++)];
        if (e == viaEdge[v]) continue;
        const Edge& ed = edges[static_cast<std::size_t>(e)];
        const auto w = static_cast<std::size_t>(static_cast<std::size_t>(ed.from) == v ? ed.to : ed.from);
        if (index[w] == 0) {
          index[w] = low[w] = ++counter;
          next[w] = begin[w];
          viaEdge[w] = e;
          call.push_back(static_cast<std::int32_t>(w));
        } else {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      call.pop_back();
      if (viaEdge[v] >= 0) {
        const Edge& ed = edges[static_cast<std::size_t>(viaEdge[v])];
        const auto parent = static_cast<std::size_t>(static_cast<std::size_t>(ed.from) == v ? ed.to : ed.from);
        low[parent] = std::min(low[parent], low[v]);
        if (low[v] > index[parent]) bridge[static_cast<std::size_t>(viaEdge[v])] = 1;
      }
    }
  }
  return bridge;
}

// Which of the arcs lie on a cycle of the residual network they make that changes some flow.
// An arc that may move one way only is on one when its ends share a strongly connected
// component. An arc that may move both ways always makes a cycle with itself, which changes
// nothing; it is on another exactly when it is no bridge of the undirected graph of its
// component's arcs (within a strongly connected graph, the ends of a non-bridge stay joined by a
// directed path without it, in one direction or the other).
void OpenOf(std::int32_t n, const std::vector<Movable>& arcs, std::vector<std::int32_t>& comp,
            std::vector<unsigned char>& open) {
  std::vector<Edge> edges;
  for (const Movable& a : arcs) {
    if (a.up) edges.push_back({a.from, a.to});
    if (a.down) edges.push_back({a.to, a.from});
  }
  Components(n, edges, comp);
  edges.clear();
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    const Movable& a = arcs[i];
    if (!(a.up || a.down) || comp[static_cast<std::size_t>(a.from)] != comp[static_cast<std::size_t>(a.to)]) continue;
    inside.push_back(i);
    edges.push_back({a.from, a.to});
  }
  const std::vector<unsigned char> bridge = Bridges(n, edges);
  open.assign(arcs.size(), 0);
  for (std::size_t j = 0; j < inside.size(); ++j) {
    const Movable& a = arcs[inside[j]];
    open[inside[j]] = !(a.up && a.down) || !bridge[j];
  }
}

}  // namespace

OpenFlows FindOpenFlows(std::int32_t nodeCount, const std::vector<ResidualArc>& arcs) {
  std::vector<Movable> movable;
  std::vector<std::size_t> arcOf;
  for (std::size_t k = 1; k < arcs.size(); ++k) {
    const ResidualArc& a = arcs[k];
    if (!ZeroResidual(a) || (a.up <= 0 && a.down <= 0)) continue;
    movable.push_back({a.from, a.to, a.up > 0, a.down > 0});
    arcOf.push_back(k);
  }
  OpenFlows flows;
  std::vector<unsigned char> open;
  OpenOf(nodeCount, movable, flows.component, open);
  flows.open.assign(arcs.size(), 0);
  for (std::size_t i = 0; i < arcOf.size(); ++i) flows.open[arcOf[i]] = open[i];
  return flows;
}

std::int64_t LargestOpenAmount(const std::vector<ResidualArc>& arcs, const std::vector<std::size_t>& componentArcs,
                               const std::vector<unsigned char>& marked) {
  // The component's arcs, on nodes numbered from 1 within it.
  std::unordered_map<std::int32_t, std::int32_t> local;
  auto localOf = [&](std::int32_t v) {
    const auto it = local.emplace(v, static_cast<std::int32_t>(local.size()) + 1).first;
    return it->second;
  };
  std::vector<std::size_t> ks;
  std::vector<std::int64_t> levels;
  bool anyMarked = false;
  for (const std::size_t k : componentArcs) {
    const ResidualArc& a = arcs[k];
    anyMarked = anyMarked || (k < marked.size() && marked[k]);
    localOf(a.from);
    localOf(a.to);
    ks.push_back(k);
    if (a.up > 0) levels.push_back(a.up);
    if (a.down > 0) levels.push_back(a.down);
  }
  if (!anyMarked || levels.empty()) return 0;
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  const auto n = static_cast<std::int32_t>(local.size());
  std::vector<Movable> movable(ks.size());
  std::vector<std::int32_t> comp;
  std::vector<unsigned char> open;
  // Some marked arc lies on a flow-changing cycle of arcs that can all move at least t.
  auto carries = [&](std::int64_t t) {
    for (std::size_t i = 0; i < ks.size(); ++i) {
      const ResidualArc& a = arcs[ks[i]];
      movable[i] = {local[a.from], local[a.to], a.up >= t, a.down >= t};
    }
    OpenOf(n, movable, comp, open);
    for (std::size_t i = 0; i < ks.size(); ++i)
      if (open[i] && ks[i] < marked.size() && marked[ks[i]]) return true;
    return false;
  };
  if (!carries(levels.front())) return 0;
  std::size_t lo = 0, hi = levels.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (carries(levels[mid])) lo = mid;
    else hi = mid - 1;
  }
  return levels[lo];
}

}  // namespace Kwe::Fluvix::FluvixModel
