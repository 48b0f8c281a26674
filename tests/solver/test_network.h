/*
 * Keeps one test problem as plain vectors and hands the same data to two consumers: LoadInto feeds
 * it through the solver's 1-based setters, and ToPeer copies it into parallel vectors with the
 * node sign reversed.
 */
#pragma once
// A network in the solver's numbering, loadable into RelaxSolverBlocks and the LEMON peer.

#include <cstdint>
#include <vector>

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

}  // namespace FluvixSolverTest
