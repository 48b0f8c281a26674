#pragma once
// Reader for DIMACS minimum-cost-flow files:
//   c <comment>
//   p min <nodes> <arcs>
//   n <id> <supply>
//   a <from> <to> <low> <cap> <cost>
// Nodes are numbered 1..nodes and arcs 1..arcs in file order, so the solver sees the file's own
// numbering. A DIMACS supply is the negative of the solver's deficit.
//
// Memory follows what the file holds, not what its problem line claims: nodes above the highest
// one that an 'n' or 'a' line names are isolated and carry no supply, so they are left out, and a
// node number above a limit is refused (the solver's arrays grow with the highest node number).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

class RelaxSolverBlocks;

struct DimacsNetwork {
  std::int64_t nodeCount = 0;  // nodes the solver gets: 1..the highest node a line names (or 1)
  std::int64_t declaredNodeCount = 0;  // as on the problem line (from a file)
  std::vector<std::int64_t> supply;  // index 0 = node 1
  std::vector<std::int64_t> startNode, endNode, lower, upper, cost;  // index 0 = arc 1

  // The arcs read (one per arc line).
  std::int64_t ArcCount() const { return static_cast<std::int64_t>(startNode.size()); }
  // Sum of the supplies; a network can only be feasible when it is 0.
  std::int64_t SupplyTotal() const;
};

struct DimacsLimits {
  // Highest node number accepted; about 100 bytes of solver memory per node up to it.
  std::int64_t maxNodes = 10'000'000;
  // Appended to the error for a node above maxNodes, to tell how the limit is raised.
  std::string raiseHint;
};

// Throws FluvixException naming sourceName and the line for malformed input, for a node above
// limits.maxNodes, and for values so large that the solver's 64-bit sums could overflow.
DimacsNetwork ReadDimacsNetwork(std::istream& in, const std::string& sourceName,
                                const DimacsLimits& limits = {});
// The same from a file, which must be a regular file (devices and pipes have no end to trust).
DimacsNetwork ReadDimacsFile(const std::string& path, const DimacsLimits& limits = {});

// Loads the network into the solver (BeginNetwork, SetArc, SetNodeDeficit); Solve() is left to
// the caller.
void LoadDimacsNetwork(const DimacsNetwork& network, RelaxSolverBlocks& blocks);

// How much of the supply a flow within the bounds can ship (after the lower bounds are met), by
// a maximum flow from the sources to the sinks. The network has a feasible flow exactly when
// shipped == needed. The relaxation solver may never end on an infeasible network that passes
// its capacity check, so a caller with arbitrary input asks this first.
struct DimacsFeasibility {
  std::int64_t shipped = 0;
  std::int64_t needed = 0;
  // The whole supply can be shipped.
  bool Feasible() const { return shipped == needed; }
};
// The maximum flow above, computed.
DimacsFeasibility CheckDimacsFeasibility(const DimacsNetwork& network);

}  // namespace Kwe::Fluvix::FluvixModel
