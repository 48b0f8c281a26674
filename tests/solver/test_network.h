#pragma once
// A network in the solver's numbering, loadable into RelaxSolverBlocks and the LEMON peer.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "engine/solver/tie_weight.h"
#include "lemon_peer.h"

namespace FluvixSolverTest {

struct TestArc {
  std::int64_t from, to, lo, hi, cost;
};

struct TestNetwork {
  std::int64_t nodeCount = 0;
  std::vector<TestArc> arcs;              // arc k at index k - 1
  std::vector<std::int64_t> deficit;      // node i at index i - 1; demand > 0, supply < 0

  std::int64_t ArcCount() const { return static_cast<std::int64_t>(arcs.size()); }

  void LoadInto(Kwe::Fluvix::FluvixModel::RelaxSolverBlocks& blocks) const {
    blocks.BeginNetwork(nodeCount, ArcCount());
    for (std::int64_t k = 1; k <= ArcCount(); ++k) {
      const TestArc& a = arcs[static_cast<std::size_t>(k - 1)];
      blocks.SetArc(k, a.from, a.to, a.lo, a.hi, a.cost);
    }
    // The deficit vector may be shorter than nodeCount, or empty: nodes past its end get no call
    // and keep what BeginNetwork left.
    for (std::int64_t i = 1; i <= nodeCount; ++i)
      if (static_cast<std::size_t>(i) <= deficit.size())
        blocks.SetNodeDeficit(i, deficit[static_cast<std::size_t>(i - 1)]);
  }

  FluvixTestPeers::PeerNetwork ToPeer() const {
    FluvixTestPeers::PeerNetwork peer;
    peer.nodeCount = nodeCount;
    // Supply is the negated deficit, so {-5, 5} becomes {5, -5}; missing entries are filled with 0
    // to give one per node.
    for (std::int64_t i = 1; i <= nodeCount; ++i)
      peer.supply.push_back(static_cast<std::size_t>(i) <= deficit.size()
                                ? -deficit[static_cast<std::size_t>(i - 1)]
                                : 0);
    for (const TestArc& a : arcs) {
      peer.startNode.push_back(a.from);
      peer.endNode.push_back(a.to);
      peer.lower.push_back(a.lo);
      peer.upper.push_back(a.hi);
      peer.cost.push_back(a.cost);
    }
    return peer;
  }
};

// Solves net with the fast backend; empty when it found no optimum.
inline std::vector<std::int64_t> SolveFast(Kwe::Fluvix::FluvixModel::NetworkSimplexSolver& fast, const TestNetwork& net) {
  fast.BeginNetwork(net.nodeCount, net.ArcCount());
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const TestArc& a = net.arcs[static_cast<std::size_t>(k - 1)];
    fast.SetArc(k, a.from, a.to, a.lo, a.hi, a.cost);
  }
  std::vector<std::int64_t> flow;
  if (!fast.Solve()) return flow;
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) flow.push_back(fast.Flow(k));
  return flow;
}

// Empty when every flow lies within its arc's bounds and every node of the circulation balances;
// else what is wrong first.
inline std::string CirculationFault(const TestNetwork& net, const std::vector<std::int64_t>& flow) {
  if (flow.size() != net.arcs.size()) return "no flow for every arc";
  std::vector<std::int64_t> balance(static_cast<std::size_t>(net.nodeCount) + 1, 0);
  for (std::size_t k = 0; k < flow.size(); ++k) {
    const TestArc& a = net.arcs[k];
    if (flow[k] < a.lo || flow[k] > a.hi) return "arc " + std::to_string(k + 1) + " outside its bounds";
    balance[static_cast<std::size_t>(a.to)] += flow[k];
    balance[static_cast<std::size_t>(a.from)] -= flow[k];
  }
  for (std::size_t i = 1; i < balance.size(); ++i)
    if (balance[i] != 0) return "node " + std::to_string(i) + " does not balance";
  return {};
}

// The deficits of a random network closed by forced arcs from a hub node, as the engine's
// circulations are.
inline TestNetwork Circulation(TestNetwork net) {
  const std::int64_t hub = ++net.nodeCount;
  for (std::int64_t i = 1; i < hub; ++i) {
    const std::int64_t d = static_cast<std::size_t>(i) <= net.deficit.size() ? net.deficit[static_cast<std::size_t>(i - 1)] : 0;
    if (d > 0) net.arcs.push_back({i, hub, d, d, 0});
    if (d < 0) net.arcs.push_back({hub, i, -d, -d, 0});
  }
  net.deficit.assign(static_cast<std::size_t>(net.nodeCount), 0);
  return net;
}

__extension__ typedef __int128 Wide;

// A residual length in the solver's order: cost, then arc number, then tie weight.
struct Length {
  Wide cost = 0, number = 0, weight = 0;
  auto operator<=>(const Length&) const = default;
  Length operator+(const Length& o) const { return {cost + o.cost, number + o.number, weight + o.weight}; }
};

// True when some residual cycle is negative in that order: then the flow is not the optimum
// the solver must choose. Bellman-Ford, independent of any simplex.
inline bool HasImprovingCycle(const TestNetwork& net, const std::vector<std::int64_t>& flow) {
  struct Edge {
    std::int64_t from, to;
    Length length;
  };
  std::vector<Edge> residual;
  for (std::size_t k = 0; k < net.arcs.size(); ++k) {
    const TestArc& a = net.arcs[k];
    const auto number = static_cast<std::int64_t>(k + 1);
    const Length l{a.cost, number, Kwe::Fluvix::FluvixModel::TieWeight(number, net.nodeCount, net.ArcCount())};
    if (flow[k] < a.hi) residual.push_back({a.from, a.to, l});
    if (flow[k] > a.lo) residual.push_back({a.to, a.from, {-l.cost, -l.number, -l.weight}});
  }
  std::vector<Length> distance(static_cast<std::size_t>(net.nodeCount) + 1);
  for (std::int64_t pass = 0; pass <= net.nodeCount; ++pass) {
    bool changed = false;
    for (const Edge& e : residual) {
      const Length through = distance[static_cast<std::size_t>(e.from)] + e.length;
      if (through < distance[static_cast<std::size_t>(e.to)]) {
        distance[static_cast<std::size_t>(e.to)] = through;
        changed = true;
      }
    }
    if (!changed) return false;
  }
  return true;
}

}  // namespace FluvixSolverTest
