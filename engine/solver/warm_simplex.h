#pragma once
// A primal network simplex that keeps its spanning-tree basis from one solve to the next. Within
// a run the arcs join the same nodes solve after solve; only bounds and costs change. The basis
// of the last solve is repaired for the new bounds in one pass over the tree (tree arcs that the
// new flows would push out of their bounds, or leave degenerate the wrong way, are cut and their
// subtrees hung from the root by artificial arcs), so a solve costs a pricing pass or two where
// little changed. The tree is kept strongly feasible, which rules out cycling. Pricing enters the
// first improving arc met going round the arcs from where the last search stopped.
//
// Costs are compared as (cost, arc number, tie weight), lexicographically: among the optima it
// picks the one with the least sum of k x flow over arcs k, the choice of the LEMON-based
// backend, without any scaling that could overflow. Where that sum ties too (arcs 2 and 3 beside
// arcs 1 and 4), the least sum of TieWeight(k) x flow decides (tie_weight.h), so the choice
// depends on the network only and never on the basis a solve started from. Artificial arcs cost
// one unit of a key ahead of all three.

#include <cstdint>
#include <vector>

#include "engine/solver/tie_check.h"
#include "engine/solver/tie_weight.h"

namespace Kwe::Fluvix::FluvixModel {

class WarmSimplexSolver {
 public:
  // Starts a network of nodeCount nodes and arcCount arcs (numbered from 1). The basis is kept
  // while every arc joins the same nodes as in the last network.
  void BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount);
  void SetArc(std::int64_t k, std::int64_t from, std::int64_t to, std::int64_t lo, std::int64_t hi,
              std::int64_t cost);
  // True when an optimal circulation was found (then Flow(k) is arc k's flow, bound included);
  // false when the network is infeasible.
  bool Solve();
  std::int64_t Flow(std::int64_t k) const { return flow_[static_cast<std::size_t>(k - 1)]; }
  const std::int64_t* Flows() const { return flow_.data(); }  // arc k at index k - 1
  // The last optimal solve's residual network (arcs[k], k = 1..arcCount) with reduced costs from
  // the basis's own prices; false when those fail complementary slackness somewhere (possible
  // only on arcs whose optimality the artificial order decided), then ask the exact solver.
  bool Residuals(std::vector<ResidualArc>& arcs) const;
  void Arc(std::int64_t k, std::int64_t& from, std::int64_t& to, std::int64_t& lo, std::int64_t& hi,
           std::int64_t& cost) const;

  // Counters of the last solve and of the solver's life.
  struct Counts {
    std::int64_t pivots = 0;       // last solve
    std::int64_t cut = 0;          // tree arcs the last repair cut
    std::int64_t warmSolves = 0;   // solves started from a kept basis
    std::int64_t coldSolves = 0;   // solves started from the artificial tree
  };
  const Counts& Stats() const { return counts_; }

 private:
  struct Cost {
    std::int64_t a = 0, c = 0, k = 0, h = 0;  // artificial order, cost, arc number, tie weight
    auto operator<=>(const Cost&) const = default;
    Cost operator+(const Cost& o) const { return {a + o.a, c + o.c, k + o.k, h + o.h}; }
    Cost operator-(const Cost& o) const { return {a - o.a, c - o.c, k - o.k, h - o.h}; }
    Cost operator-() const { return {-a, -c, -k, -h}; }
  };
  enum : std::int8_t { kUpper = -1, kBasic = 0, kLower = 1, kFixed = 2 };

  Cost ArcCost(std::size_t i) const {
    return i < m_ ? Cost{0, cost_[i], static_cast<std::int64_t>(i + 1), tie_[i]} : Cost{1, 0, 0, 0};
  }
  Cost Reduced(std::size_t i) const {
    return ArcCost(i) + pot_[static_cast<std::size_t>(from_[i])] - pot_[static_cast<std::size_t>(to_[i])];
  }
  void ColdBasis();
  void Repair();
  void Detach(std::int32_t x);
  void Attach(std::int32_t x, std::int32_t parent);
  // Prices of the whole tree from the root's, and every subtree's size.
  void PriceTree();
  // Adds d to the prices of the subtree under x, or -d to all others when they are fewer.
  void ShiftPrices(std::int32_t x, const Cost& d);
  std::int64_t FindEntering();
  void Pivot(std::size_t e);

  std::size_t n_ = 0, m_ = 0;  // nodes 1..n_ (0 the root), real arcs 0..m_-1, artificial m_+v-1
  bool joinsChanged_ = true;
  bool basisValid_ = false;
  // Per arc (real, then one artificial per node).
  std::vector<std::int32_t> from_, to_;
  std::vector<std::int64_t> lo_, hi_, cost_, flow_, tie_;
  std::vector<std::int8_t> state_;
  // Per node 0..n_: the tree.
  std::vector<std::int32_t> parent_, pred_, size_, firstChild_, nextSib_, prevSib_;
  std::vector<std::int64_t> mark_;  // the pivot that last met the node on its way to the join
  std::int64_t pivotStamp_ = 0;
  std::vector<Cost> pot_;
  // Scratch.
  std::vector<std::int32_t> stack_, order_;
  std::vector<std::int64_t> excess_;
  std::size_t nextArc_ = 0;
  Counts counts_;
};

}  // namespace Kwe::Fluvix::FluvixModel
