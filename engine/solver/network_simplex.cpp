#include "engine/solver/network_simplex.h"

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <vector>

namespace Kwe::Fluvix::FluvixModel {

struct NetworkSimplexSolver::State {
  using Graph = lemon::SmartDigraph;
  using Simplex = lemon::NetworkSimplex<Graph, long long, long long>;
  Graph graph;
  Graph::ArcMap<long long> lower{graph}, upper{graph}, cost{graph};
  Graph::ArcMap<long long> flow{graph};
  std::vector<Graph::Arc> arcs;             // arc k at index k - 1
  std::vector<std::int64_t> from, to;       // the joins the graph was built with
  std::int64_t builtNodes = -1;
  // The network being set.
  std::int64_t nodeCount = 0;
  std::vector<std::int64_t> newFrom, newTo, lo, hi, c;
  std::unique_ptr<Simplex> simplex;         // bound to the graph; rebuilt with it

  void Rebuild() {
    simplex.reset();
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
    simplex = std::make_unique<Simplex>(graph);
  }
};

NetworkSimplexSolver::NetworkSimplexSolver() : state_(std::make_unique<State>()) {}
NetworkSimplexSolver::~NetworkSimplexSolver() = default;

void NetworkSimplexSolver::BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount) {
  State& s = *state_;
  s.nodeCount = nodeCount;
  for (auto* v : {&s.newFrom, &s.newTo, &s.lo, &s.hi, &s.c}) v->resize(static_cast<std::size_t>(arcCount));
}

void NetworkSimplexSolver::SetArc(std::int64_t k, std::int64_t from, std::int64_t to, std::int64_t lo,
                                  std::int64_t hi, std::int64_t cost) {
  State& s = *state_;
  const auto i = static_cast<std::size_t>(k - 1);
  s.newFrom[i] = from;
  s.newTo[i] = to;
  s.lo[i] = lo;
  s.hi[i] = hi;
  s.c[i] = cost;
}

bool NetworkSimplexSolver::Solve() {
  State& s = *state_;
  if (s.builtNodes != s.nodeCount || s.newFrom != s.from || s.newTo != s.to) s.Rebuild();
  for (std::size_t k = 0; k < s.arcs.size(); ++k) {
    s.lower[s.arcs[k]] = s.lo[k];
    s.upper[s.arcs[k]] = s.hi[k];
    s.cost[s.arcs[k]] = s.c[k];
  }
  State::Simplex& ns = *s.simplex;
  ns.resetParams();
  ns.lowerMap(s.lower).upperMap(s.upper).costMap(s.cost);
  if (ns.run() != State::Simplex::OPTIMAL) return false;
  // Among the optima, the simplex's choice follows its pivots, so a small change of the network
  // can move flow between equal-cost alternatives and the engine's iterations need not settle.
  // A second solve over the optimal face (arcs of non-zero reduced cost held at their flow)
  // picks the optimum that puts the least flow on the highest-numbered arcs, a choice that
  // depends on the face only.
  for (std::size_t k = 0; k < s.arcs.size(); ++k) {
    const State::Graph::Arc a = s.arcs[k];
    const long long rc = s.c[k] + ns.potential(s.graph.source(a)) - ns.potential(s.graph.target(a));
    if (rc != 0) {
      const long long f = ns.flow(a);
      s.lower[a] = f;
      s.upper[a] = f;
      s.cost[a] = 0;
    } else {
      s.cost[a] = static_cast<long long>(k) + 1;
    }
  }
  ns.resetParams();
  ns.lowerMap(s.lower).upperMap(s.upper).costMap(s.cost);
  if (ns.run() != State::Simplex::OPTIMAL) return false;
  ns.flowMap(s.flow);
  return true;
}

std::int64_t NetworkSimplexSolver::Flow(std::int64_t k) const {
  return state_->flow[state_->arcs[static_cast<std::size_t>(k - 1)]];
}

}  // namespace Kwe::Fluvix::FluvixModel
