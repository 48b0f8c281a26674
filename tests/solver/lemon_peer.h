#pragma once
// LEMON's NetworkSimplex and CostScaling behind a plain interface, so that only lemon_peer.cpp
// sees LEMON (whose 1.3 headers do not compile as C++20). Used by the solver tests as an oracle
// and by the solver benchmark as the peer; never part of the libraries.

#include <cstdint>
#include <memory>
#include <vector>

namespace FluvixTestPeers {

// A min-cost-flow network with nodes 1..nodeCount; index 0 of each vector is node / arc 1.
struct PeerNetwork {
  std::int64_t nodeCount = 0;
  std::vector<std::int64_t> supply;  // DIMACS sign: positive = source
  std::vector<std::int64_t> startNode, endNode, lower, upper, cost;
};

struct PeerResult {
  bool optimal = false;
  long long objective = 0;  // sum of cost x flow
};

class LemonPeer {
 public:
  explicit LemonPeer(const PeerNetwork& network);  // builds the graph once
  ~LemonPeer();
  LemonPeer(const LemonPeer&) = delete;
  LemonPeer& operator=(const LemonPeer&) = delete;

  PeerResult NetworkSimplex() const;
  PeerResult CostScaling() const;

 private:
  struct Graph;
  std::unique_ptr<Graph> graph_;
};

}  // namespace FluvixTestPeers
