#pragma once
// Where a solved network leaves its flows open: two optimal flows of one network differ only
// along cycles of the residual network whose arcs all have zero reduced cost, whatever optimal
// prices give the reduced costs. An arc's flow is open when its forward or backward residual arc
// has zero reduced cost and lies inside one strongly connected component of the residual arcs of
// zero reduced cost. Linear in arcs (an iterative Tarjan); the amount that could move along such
// a cycle is found only for the components that hold an arc the caller asks about.

#include <cstdint>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

// One arc of a solved network, in solver terms: reduced cost against optimal prices
// (cost - price(from) + price(to)), and how far the flow may rise (up) and fall (down).
struct ResidualArc {
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::int64_t reducedCost = 0;
  std::int64_t up = 0;
  std::int64_t down = 0;
};

struct OpenFlows {
  // Per node (index 1..N): the strongly connected component of the zero-reduced-cost residual
  // arcs it lies in; 0 for index 0.
  std::vector<std::int32_t> component;
  // Per arc (index 1..NA): true when its flow can change at the same cost. Self-loops never are:
  // they carry no water from one node to another.
  std::vector<unsigned char> open;
};

// arcs[k] for k = 1..arcs.size() - 1 (index 0 unused); nodes numbered 1..nodeCount.
OpenFlows FindOpenFlows(std::int32_t nodeCount, const std::vector<ResidualArc>& arcs);

// The largest amount that can move around one cycle of zero-reduced-cost residual arcs of one
// component (componentArcs: its open arcs) that passes through at least one arc k with
// marked[k]: the largest t for which such a cycle of residual capacities all >= t exists (a
// search over the capacities of the component's arcs, each probe linear in them). 0 when no
// marked arc is among them.
std::int64_t LargestOpenAmount(const std::vector<ResidualArc>& arcs, const std::vector<std::size_t>& componentArcs,
                               const std::vector<unsigned char>& marked);

}  // namespace Kwe::Fluvix::FluvixModel
