#pragma once
// `fluvix mcf FILE [--flows FILE]`: solves a DIMACS min-cost-flow file with the engine's solver.

#include <iosfwd>
#include <string>

namespace Kwe::Fluvix::FluvixModel {

// Exit codes of the mcf command.
inline constexpr int kMcfOptimal = 0;
inline constexpr int kMcfInfeasible = 1;
inline constexpr int kMcfBadInput = 2;

// Prints the status, the objective (sum of cost x flow, lower bounds included), the solve time
// and the solver's counters on out; errors and the solver's diagnostic lines go to err. With a
// non-empty flowsFile, writes one flow per line in input arc order. Returns an exit code above.
int RunMcfCommand(const std::string& file, const std::string& flowsFile, std::ostream& out,
                  std::ostream& err);
int RunMcfCommand(const std::string& file, const std::string& flowsFile);

}  // namespace Kwe::Fluvix::FluvixModel
