/*
 * Copies a plain network into a LEMON graph once, then lets either of two LEMON algorithms solve
 * it. The constructor fills the graph and its arc and node maps, and both solve methods read them
 * without changing them, so they can run in any order and repeatedly on one peer.
 */
#include "lemon_peer.h"

#include <lemon/cost_scaling.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

namespace FluvixTestPeers {

// The graph is declared first because the maps attach to it when built and must be destroyed
// before it.
struct LemonPeer::Graph {
  lemon::SmartDigraph digraph;
  lemon::SmartDigraph::ArcMap<long long> lower{digraph}, upper{digraph}, cost{digraph};
  lemon::SmartDigraph::NodeMap<long long> supply{digraph};
};

LemonPeer::LemonPeer(const PeerNetwork& network) : graph_(std::make_unique<Graph>()) {
  std::vector<lemon::SmartDigraph::Node> nodes;
  for (std::int64_t i = 0; i < network.nodeCount; ++i) nodes.push_back(graph_->digraph.addNode());
  for (std::size_t k = 0; k < network.startNode.size(); ++k) {
    // Endpoints count from 1 and the node vector from 0. An endpoint of 0 or above nodeCount would
    // index outside it.
    const auto arc = graph_->digraph.addArc(nodes[static_cast<std::size_t>(network.startNode[k] - 1)],
                                            nodes[static_cast<std::size_t>(network.endNode[k] - 1)]);
    graph_->lower[arc] = network.lower[k];
    graph_->upper[arc] = network.upper[k];
    graph_->cost[arc] = network.cost[k];
  }
  // Nodes beyond the end of the supply vector get 0.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    graph_->supply[nodes[i]] = i < network.supply.size() ? network.supply[i] : 0;
}

// Defined here, where Graph is complete, as unique_ptr needs that to delete it.
LemonPeer::~LemonPeer() = default;

PeerResult LemonPeer::NetworkSimplex() const {
  lemon::NetworkSimplex<lemon::SmartDigraph, long long, long long> ns(graph_->digraph);
  ns.lowerMap(graph_->lower).upperMap(graph_->upper).costMap(graph_->cost).supplyMap(graph_->supply);
  PeerResult result;
  result.optimal = ns.run() == decltype(ns)::OPTIMAL;
  // Without an optimum the objective stays 0, so callers must check optimal first.
  if (result.optimal) result.objective = ns.totalCost<long long>();
  return result;
}

PeerResult LemonPeer::CostScaling() const {
  lemon::CostScaling<lemon::SmartDigraph, long long, long long> cs(graph_->digraph);
  cs.lowerMap(graph_->lower).upperMap(graph_->upper).costMap(graph_->cost).supplyMap(graph_->supply);
  PeerResult result;
  result.optimal = cs.run() == decltype(cs)::OPTIMAL;
  if (result.optimal) result.objective = cs.totalCost<long long>();
  return result;
}

}  // namespace FluvixTestPeers
