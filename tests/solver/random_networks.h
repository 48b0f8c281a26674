#pragma once
// Fixed-seed random networks for the solver tests: general ones with many ties, and one time step
// of a river basin as the engine builds it.

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "test_network.h"

namespace FluvixSolverTest {

inline constexpr std::int64_t kUnbounded = 299999999;

inline std::int64_t Uniform(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
}

// Deficits follow from a flow chosen first, so the network is feasible by construction. Costs
// come from a small set so that many alternatives tie; some arcs are forced (lo = hi), some have
// no capacity, and parallel arcs occur. The first arcs join every node to an earlier one, so the
// network is connected, as the engine's networks are (the saved copy's price derivation needs it).
// A few self-loops of any cost test that they neither stall nor upset the price changes.
inline TestNetwork RandomNetwork(std::mt19937_64& rng, std::int64_t maxNodes = 14) {
  TestNetwork net;
  net.nodeCount = Uniform(rng, 2, maxNodes);
  net.deficit.assign(static_cast<std::size_t>(net.nodeCount), 0);
  const std::int64_t arcCount = Uniform(rng, 1, 4 * net.nodeCount);
  for (std::int64_t k = 0; k < arcCount + net.nodeCount - 1; ++k) {
    std::int64_t from = Uniform(rng, 1, net.nodeCount);
    std::int64_t to = Uniform(rng, 1, net.nodeCount - 1);
    if (to >= from) ++to;
    if (k < net.nodeCount - 1) {  // joins node k + 2 to an earlier node
      from = k + 2;
      to = Uniform(rng, 1, k + 1);
      if (Uniform(rng, 0, 1)) std::swap(from, to);
    }
    else if (Uniform(rng, 0, 14) == 0) {
      to = from;  // a self-loop, as the engine's group and storage nodes carry
    }
    const std::int64_t flow = Uniform(rng, 0, 30);
    TestArc arc{from, to, 0, 0, 0};
    switch (Uniform(rng, 0, 9)) {
      case 0:  // forced
        arc.lo = arc.hi = flow;
        break;
      case 1:  // closed
        break;
      default:
        arc.lo = Uniform(rng, 0, 1) ? 0 : Uniform(rng, 0, flow);
        arc.hi = Uniform(rng, 0, 3) ? flow + Uniform(rng, 0, 20) : kUnbounded;
    }
    const std::int64_t used = arc.hi == 0 ? 0 : flow;
    arc.cost = Uniform(rng, -3, 6) * (Uniform(rng, 0, 1) ? 1 : 100);
    net.deficit[static_cast<std::size_t>(to - 1)] += used;
    net.deficit[static_cast<std::size_t>(from - 1)] -= used;
    net.arcs.push_back(arc);
  }
  return net;
}

// One time step of a river basin: a tree of river reaches draining to an outlet, forced inflows
// (lo = hi) from an inflow node, diversions to demands with priority costs p*10 - 50000 and return
// flows downstream, reservoirs storing towards a target, pumping back upstream, and closure nodes
// for storage, demand, spill and mass balance, joined back to the inflow node by a forced link.
inline TestNetwork BasinNetwork(std::mt19937_64& rng, std::int64_t maxReaches = 120) {
  TestNetwork net;
  const std::int64_t river = Uniform(rng, 5, maxReaches);
  std::vector<std::int64_t> parent(static_cast<std::size_t>(river + 1), 0);
  std::vector<TestArc> arcs;
  std::int64_t next = river;
  const std::int64_t src = ++next, stor = ++next, dem = ++next, spill = ++next, mb = ++next;
  auto priority = [&] { return Uniform(rng, 1, 6) * 10 - 50000; };
  std::int64_t inflowTotal = 0;
  for (std::int64_t i = 2; i <= river; ++i) {
    parent[static_cast<std::size_t>(i)] = Uniform(rng, std::max<std::int64_t>(1, i - 6), i - 1);
    const bool limited = Uniform(rng, 0, 5) == 0;
    arcs.push_back({i, parent[static_cast<std::size_t>(i)], 0, limited ? Uniform(rng, 50, 400) : kUnbounded, 0});
    if (limited) arcs.push_back({i, spill, 0, kUnbounded, 100});  // what the reach cannot carry
  }
  for (std::int64_t i = 1; i <= river; ++i) {
    if (Uniform(rng, 0, 1)) {
      const std::int64_t q = Uniform(rng, 0, 500);
      arcs.push_back({src, i, q, q, 0});
      inflowTotal += q;
    }
    const std::int64_t down = i == 1 ? spill : parent[static_cast<std::size_t>(i)];
    switch (Uniform(rng, 0, 5)) {
      case 0: {  // demand with its own node and a return flow
        const std::int64_t d = ++next;
        arcs.push_back({i, d, 0, kUnbounded, 0});
        arcs.push_back({d, dem, 0, Uniform(rng, 0, 600), priority()});
        arcs.push_back({d, down, 0, kUnbounded, 0});
        break;
      }
      case 1:  // reservoir storing towards its target
        arcs.push_back({i, stor, 0, Uniform(rng, 0, 800), priority()});
        arcs.push_back({i, stor, 0, kUnbounded, 20});
        break;
      case 2:  // pumping upstream, a costly cycle
        if (i > 1) arcs.push_back({parent[static_cast<std::size_t>(i)], i, 0, Uniform(rng, 0, 50), 7});
        break;
      default:
        break;
    }
  }
  arcs.push_back({1, spill, 0, kUnbounded, 0});
  arcs.push_back({stor, mb, 0, kUnbounded, 0});
  arcs.push_back({dem, mb, 0, kUnbounded, 0});
  arcs.push_back({spill, mb, 0, kUnbounded, 0});
  arcs.push_back({mb, src, inflowTotal, inflowTotal, 0});
  net.nodeCount = next;
  net.arcs = arcs;
  return net;
}

}  // namespace FluvixSolverTest
