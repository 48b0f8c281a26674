#pragma once
// `fluvix mcf FILE [--flows FILE]`: solves a DIMACS min-cost-flow file with the engine's solver.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/solver/dimacs.h"

namespace Kwe::Fluvix::FluvixModel {

// Exit codes of the mcf command.
inline constexpr int kMcfOptimal = 0;
inline constexpr int kMcfInfeasible = 1;
inline constexpr int kMcfBadInput = 2;

// Prints the status, the objective (sum of cost x flow, lower bounds included), the solve time
// and the solver's counters on out; errors and the solver's diagnostic lines go to err. With a
// non-empty flowsFile, writes one flow per line in input arc order. A file naming a node above
// maxNodes is bad input; supplies that do not sum to zero, or that no flow within the bounds can
// meet, are infeasible, said in one line without solving. Returns an exit code above.
int RunMcfCommand(const std::string& file, const std::string& flowsFile, std::ostream& out,
                  std::ostream& err, std::int64_t maxNodes = DimacsLimits{}.maxNodes);
int RunMcfCommand(const std::string& file, const std::string& flowsFile,
                  std::int64_t maxNodes = DimacsLimits{}.maxNodes);

}  // namespace Kwe::Fluvix::FluvixModel
