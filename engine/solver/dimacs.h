#pragma once
// Reader for DIMACS minimum-cost-flow files:
//   c <comment>
//   p min <nodes> <arcs>
//   n <id> <supply>
//   a <from> <to> <low> <cap> <cost>
// Nodes are numbered 1..nodes and arcs 1..arcs in file order, so the solver sees the file's own
// numbering. A DIMACS supply is the negative of the solver's deficit.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

class RelaxSolverBlocks;

struct DimacsNetwork {
  std::int64_t nodeCount = 0;
  std::vector<std::int64_t> supply;  // index 0 = node 1
  std::vector<std::int64_t> startNode, endNode, lower, upper, cost;  // index 0 = arc 1

  std::int64_t ArcCount() const { return static_cast<std::int64_t>(startNode.size()); }
};

// Throws FluvixException naming sourceName and the line for malformed input, and for values so
// large that the solver's 64-bit sums could overflow.
DimacsNetwork ReadDimacsNetwork(std::istream& in, const std::string& sourceName);
DimacsNetwork ReadDimacsFile(const std::string& path);

// Loads the network into the solver (BeginNetwork, SetArc, SetNodeDeficit); Solve() is left to
// the caller.
void LoadDimacsNetwork(const DimacsNetwork& network, RelaxSolverBlocks& blocks);

}  // namespace Kwe::Fluvix::FluvixModel
