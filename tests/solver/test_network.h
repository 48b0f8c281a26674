#pragma once
// A network in the solver's numbering, loadable into RelaxSolverBlocks and the LEMON peer.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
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
    for (std::int64_t i = 1; i <= nodeCount; ++i)
      if (static_cast<std::size_t>(i) <= deficit.size())
        blocks.SetNodeDeficit(i, deficit[static_cast<std::size_t>(i - 1)]);
  }

  FluvixTestPeers::PeerNetwork ToPeer() const {
    FluvixTestPeers::PeerNetwork peer;
    peer.nodeCount = nodeCount;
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

}  // namespace FluvixSolverTest
