#include "engine/solver/network_simplex.h"

#include "engine/solver/tie_weight.h"

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

namespace {

__extension__ typedef __int128 WideCost;

// Below this bound on any path's cost the 64-bit simplex cannot overflow: LEMON's artificial
// arcs cost half the type's range, and potentials are that plus a path's cost.
constexpr long double kNarrowLimit = 0x1p58L;
constexpr long double kWideLimit = 0x1p122L;

}  // namespace

struct NetworkSimplexSolver::State {
  using Graph = lemon::SmartDigraph;
  using Simplex = lemon::NetworkSimplex<Graph, long long, long long>;
  using WideSimplex = lemon::NetworkSimplex<Graph, long long, WideCost>;
  Graph graph;
  Graph::ArcMap<long long> lower{graph}, upper{graph}, cost{graph};
  Graph::ArcMap<WideCost> wideCost{graph};
  Graph::ArcMap<long long> flow{graph};
  std::vector<Graph::Arc> arcs;             // arc k at index k - 1
  std::vector<std::int64_t> from, to;       // the joins the graph was built with
  std::int64_t builtNodes = -1;
  // The network being set.
  std::int64_t nodeCount = 0;
  std::vector<std::int64_t> newFrom, newTo, lo, hi, c;
  bool joinsChanged = true;
  // Bound to the graph; rebuilt with it, made when first needed.
  std::unique_ptr<Simplex> simplex;
  std::unique_ptr<WideSimplex> wide;

  void Rebuild() {
    simplex.reset();
    wide.reset();
    graph.clear();
    std::vector<Graph::Node> nodes;
    nodes.reserve(static_cast<std::size_t>(nodeCount));
    for (std::int64_t i = 0; i < nodeCount; ++i) nodes.push_back(graph.addNode());
    arcs.clear();
    arcs.reserve(newFrom.size());
    for (std::size_t k = 0; k < newFrom.size(); ++k)
      arcs.push_back(graph.addArc(nodes[static_cast<std::size_t>(newFrom[k] - 1)],
                                  nodes[static_cast<std::size_t>(newTo[k] - 1)]));
    from = newFrom;
    to = newTo;
    builtNodes = nodeCount;
  }

  Simplex& Narrow() {
    if (!simplex) simplex = std::make_unique<Simplex>(graph);
    return *simplex;
  }
  WideSimplex& Wide() {
    if (!wide) wide = std::make_unique<WideSimplex>(graph);
    return *wide;
  }

  template <class S, class CostMap>
  bool Run(S& ns, const CostMap& costs) {
    ns.resetParams();
    ns.lowerMap(lower).upperMap(upper).costMap(costs);
    // On the engine's river networks, entering the first improving arc in arc order takes far
    // fewer steps than block search (about a ninth of the time at 100 000 nodes).
    if (ns.run(S::FIRST_ELIGIBLE) != S::OPTIMAL) return false;
    ns.flowMap(flow);
    potential.resize(static_cast<std::size_t>(graph.nodeNum()));
    for (Graph::NodeIt v(graph); v != lemon::INVALID; ++v)
      potential[static_cast<std::size_t>(graph.id(v))] = static_cast<WideCost>(ns.potential(v));
    return true;
  }

  // Among the optima of the perturbed costs, the one of least sum of TieWeight(k) x flow: a second
  // solve on the optimal face, where the arcs the potentials leave at zero reduced cost keep their
  // bounds and every other arc keeps its flow.
  template <class S>
  bool Settle(S& ns, long long scale) {
    const auto m = static_cast<std::int64_t>(arcs.size());
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      const auto u = static_cast<std::size_t>(from[k] - 1), v = static_cast<std::size_t>(to[k] - 1);
      const WideCost reduced = static_cast<WideCost>(c[k]) * scale + static_cast<WideCost>(k + 1) + potential[u] -
                               potential[v];
      const Graph::Arc a = arcs[k];
      if (reduced == 0 && u != v) {
        lower[a] = lo[k];
        upper[a] = hi[k];
        cost[a] = static_cast<long long>(TieWeight(static_cast<std::int64_t>(k + 1), nodeCount, m));
      } else {
        lower[a] = upper[a] = flow[a];
        cost[a] = 0;
      }
    }
    std::vector<WideCost> kept;
    kept.swap(potential);
    ns.resetParams();
    ns.lowerMap(lower).upperMap(upper).costMap(cost);
    const bool optimal = ns.run(S::FIRST_ELIGIBLE) == S::OPTIMAL;
    if (optimal) ns.flowMap(flow);
    potential.swap(kept);
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      lower[arcs[k]] = lo[k];
      upper[arcs[k]] = hi[k];
    }
    return optimal;
  }

  bool SolvePerturbed(long long scale, long double pathCost);
  // The potentials of the last solve, for the perturbed costs c x scale + k, by node id.
  std::vector<WideCost> potential;
  long long lastScale = 1;
  // The costs' magnitudes, for bounding a path's cost.
  std::vector<std::int64_t> magnitude;
};

NetworkSimplexSolver::NetworkSimplexSolver() : state_(std::make_unique<State>()) {}
NetworkSimplexSolver::~NetworkSimplexSolver() = default;

void NetworkSimplexSolver::BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount) {
  State& s = *state_;
  s.nodeCount = nodeCount;
  s.joinsChanged = nodeCount != s.builtNodes || static_cast<std::size_t>(arcCount) != s.from.size();
  for (auto* v : {&s.newFrom, &s.newTo, &s.lo, &s.hi, &s.c}) v->resize(static_cast<std::size_t>(arcCount));
}

void NetworkSimplexSolver::SetArc(std::int64_t k, std::int64_t from, std::int64_t to, std::int64_t lo,
                                  std::int64_t hi, std::int64_t cost) {
  State& s = *state_;
  const auto i = static_cast<std::size_t>(k - 1);
  s.newFrom[i] = from;
  s.newTo[i] = to;
  if (!s.joinsChanged && (from != s.from[i] || to != s.to[i])) s.joinsChanged = true;
  s.lo[i] = lo;
  s.hi[i] = hi;
  s.c[i] = cost;
}

// Among the optima, the simplex's choice follows its pivots, so a small change of the network
// can move flow between equal-cost alternatives and the engine's iterations need not settle.
// The solvers pick instead the optimum that puts the least flow on the highest-numbered arcs
// (least sum of k x flow over arcs k), a choice that depends on the optimal face only.
//
// One solve does it when arc k costs cost x scale + k: a simple cycle has at most one arc per
// node, so its added cost is below scale, and any cycle that costs more than zero before the
// change still costs more than zero after it. The optima of the changed costs are therefore the
// optima of the network whose sum of k x flow is least.
bool NetworkSimplexSolver::State::SolvePerturbed(long long scale, long double pathCost) {
  lastScale = scale;
  const long double pathBound = pathCost * static_cast<long double>(scale) + static_cast<long double>(scale);
  if (pathBound < kNarrowLimit) {
    for (std::size_t k = 0; k < arcs.size(); ++k)
      cost[arcs[k]] = static_cast<long long>(c[k]) * scale + static_cast<long long>(k + 1);
    return Run(Narrow(), cost);
  }
  for (std::size_t k = 0; k < arcs.size(); ++k)
    wideCost[arcs[k]] = static_cast<WideCost>(c[k]) * scale + static_cast<WideCost>(k + 1);
  return Run(Wide(), wideCost);
}

bool NetworkSimplexSolver::Solve() {
  State& s = *state_;
  if (s.joinsChanged || s.builtNodes != s.nodeCount) s.Rebuild();
  s.joinsChanged = false;
  for (std::size_t k = 0; k < s.arcs.size(); ++k) {
    s.lower[s.arcs[k]] = s.lo[k];
    s.upper[s.arcs[k]] = s.hi[k];
  }
  // A simple cycle or path has at most min(nodes, arcs) arcs: the sum of that many highest arc
  // numbers is below scale, and that many largest costs bound a path's cost.
  const std::size_t m = s.arcs.size();
  const std::size_t longest = std::min(m, static_cast<std::size_t>(std::max<std::int64_t>(s.nodeCount, 1)));
  const long double scale = static_cast<long double>(longest) * static_cast<long double>(m) + 1;
  s.magnitude.resize(m);
  for (std::size_t k = 0; k < m; ++k) s.magnitude[k] = s.c[k] < 0 ? -s.c[k] : s.c[k];
  if (longest < m)
    std::nth_element(s.magnitude.begin(), s.magnitude.begin() + static_cast<std::ptrdiff_t>(longest), s.magnitude.end(),
                     std::greater<>());
  long double pathCost = 0;
  for (std::size_t k = 0; k < longest; ++k) pathCost += static_cast<long double>(s.magnitude[k]);
  // Beyond even the wide costs' range (never for the engine's networks): no optimum is claimed,
  // and the caller solves with the exact solver.
  if (pathCost * scale + scale >= kWideLimit) return false;
  if (!s.SolvePerturbed(static_cast<long long>(scale), pathCost)) return false;
  // The tie weights' path sums stay below 2^61 (tie_weight.h): wide costs when LEMON's own
  // artificial costs could overflow the narrow ones.
  const long double tieBound = static_cast<long double>(s.nodeCount + 1) * static_cast<long double>(m) *
                               static_cast<long double>(m);
  if (tieBound < kNarrowLimit) return s.Settle(s.Narrow(), static_cast<long long>(scale));
  return s.Settle(s.Wide(), static_cast<long long>(scale));
}

std::int64_t NetworkSimplexSolver::Flow(std::int64_t k) const {
  return state_->flow[state_->arcs[static_cast<std::size_t>(k - 1)]];
}

void NetworkSimplexSolver::Arc(std::int64_t k, std::int64_t& from, std::int64_t& to, std::int64_t& lo,
                               std::int64_t& hi, std::int64_t& cost) const {
  const State& s = *state_;
  const auto i = static_cast<std::size_t>(k - 1);
  from = s.from[i];
  to = s.to[i];
  lo = s.lo[i];
  hi = s.hi[i];
  cost = s.c[i];
}

// On an arc a whose end is reached from its start along arcs of zero perturbed reduced cost, the
// cycle of a and that path is simple, so its arc numbers add up to less than the scale: its
// perturbed reduced cost (that of a) is scale x its cost + less than scale, and the sign of a's
// perturbed reduced cost, which the simplex keeps right for a's flow, is that of the cycle's cost
// wherever that cost is not 0. Prices that give the tree arcs reduced cost 0 at the costs as given
// therefore satisfy complementary slackness on every arc inside one tree; only arcs between trees
// need the check.
bool NetworkSimplexSolver::Residuals(std::vector<ResidualArc>& out) const {
  const State& s = *state_;
  const std::size_t m = s.arcs.size();
  const auto n = static_cast<std::size_t>(s.nodeCount);
  if (s.potential.size() != n) return false;
  const WideCost scale = s.lastScale;
  // Undirected adjacency of the arcs the perturbed potentials leave at zero reduced cost.
  std::vector<std::int32_t> begin(n + 2, 0), adj;
  std::vector<unsigned char> tight(m, 0);
  for (std::size_t k = 0; k < m; ++k) {
    const auto u = static_cast<std::size_t>(s.from[k] - 1), v = static_cast<std::size_t>(s.to[k] - 1);
    if (u == v) continue;
    const WideCost reduced = static_cast<WideCost>(s.c[k]) * scale + static_cast<WideCost>(k + 1) + s.potential[u] -
                             s.potential[v];
    if (reduced != 0) continue;
    tight[k] = 1;
    ++begin[u + 1];
    ++begin[v + 1];
  }
  for (std::size_t v = 1; v <= n + 1; ++v) begin[v] += begin[v - 1];
  adj.resize(static_cast<std::size_t>(begin[n]));
  {
    std::vector<std::int32_t> fill(begin.begin(), begin.end() - 1);
    for (std::size_t k = 0; k < m; ++k) {
      if (!tight[k]) continue;
      const auto u = static_cast<std::size_t>(s.from[k] - 1), v = static_cast<std::size_t>(s.to[k] - 1);
      adj[static_cast<std::size_t>(fill[u]++)] = static_cast<std::int32_t>(k);
      adj[static_cast<std::size_t>(fill[v]++)] = static_cast<std::int32_t>(k);
    }
  }
  // Prices p with reduced cost cost + p(from) - p(to); each tree's first node takes its perturbed
  // potential scaled down, which often suits the arcs between trees too.
  std::vector<std::int64_t> p(n, 0);
  std::vector<unsigned char> seen(n, 0);
  std::vector<std::size_t> queue;
  for (std::size_t root = 0; root < n; ++root) {
    if (seen[root]) continue;
    seen[root] = 1;
    const WideCost r = s.potential[root];
    p[root] = static_cast<std::int64_t>((r >= 0 ? r + scale / 2 : r - scale / 2) / scale);
    queue.assign(1, root);
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::size_t v = queue[q];
      for (std::int32_t e = begin[v]; e < begin[v + 1]; ++e) {
        const auto k = static_cast<std::size_t>(adj[static_cast<std::size_t>(e)]);
        const auto a = static_cast<std::size_t>(s.from[k] - 1), b = static_cast<std::size_t>(s.to[k] - 1);
        const std::size_t w = a == v ? b : a;
        if (seen[w]) continue;
        seen[w] = 1;
        p[w] = a == v ? p[v] + s.c[k] : p[v] - s.c[k];
        queue.push_back(w);
      }
    }
  }
  out.assign(m + 1, ResidualArc{});
  for (std::size_t k = 0; k < m; ++k) {
    const auto u = static_cast<std::size_t>(s.from[k] - 1), v = static_cast<std::size_t>(s.to[k] - 1);
    ResidualArc& r = out[k + 1];
    const std::int64_t f = s.flow[s.arcs[k]];
    r.from = static_cast<std::int32_t>(s.from[k]);
    r.to = static_cast<std::int32_t>(s.to[k]);
    r.reducedCost = s.c[k] + p[u] - p[v];
    r.up = s.hi[k] - f;
    r.down = f - s.lo[k];
    if (u == v) r.reducedCost = s.c[k];
    else if ((r.up > 0 && r.reducedCost < 0) || (r.down > 0 && r.reducedCost > 0)) return false;
  }
  return true;
}

}  // namespace Kwe::Fluvix::FluvixModel
