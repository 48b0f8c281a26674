/*
 * Takes one DIMACS file from text to printed answer: reads it, turns away networks whose supplies
 * cannot be met, loads the rest into the relaxation solver, times the solve and reports. The
 * checks come before loading because the solver relies on them. The network as read stays in use
 * after the solve, since its costs price the flows that the solver returns. The shorter overload
 * only supplies the standard streams.
 */
#include "cli/mcf_command.h"

#include <chrono>
#include <memory>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/solver/dimacs.h"
#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Takes the digits from last to first and keeps the value's own sign: negating the lowest value
// would overflow, so each remainder is negated instead. For -120 the remainders 0, -2 and -1 give
// "120", then the sign goes in front.
std::string WideToString(SolverWideInt value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

}  // namespace

int RunMcfCommand(const std::string& file, const std::string& flowsFile, std::ostream& out,
                  std::ostream& err, std::int64_t maxNodes) {
  DimacsNetwork network;
  try {
    network = ReadDimacsFile(file, DimacsLimits{maxNodes, "--max-nodes raises it"});
  } catch (const FluvixException& e) {
    err << "error: " << e.what() << '\n';
    return kMcfBadInput;
  }
  // On such networks the solver gives only its exit lines, or may never end.
  if (const std::int64_t total = network.SupplyTotal(); total != 0) {
    out << "status infeasible\n";
    err << file << ": the supplies sum to " << total << ", not 0, so no flow can balance every node\n";
    return kMcfInfeasible;
  }
  if (!CheckDimacsFeasibility(network).Feasible()) {
    out << "status infeasible\n";
    err << file << ": no flow within the arc bounds balances every node, so the problem is infeasible\n";
    return kMcfInfeasible;
  }

  const auto blocks = std::make_unique<RelaxSolverBlocks>();
  RelaxSolverBlocks& solver = *blocks;
  solver.SetLog(err);
  try {
    LoadDimacsNetwork(network, solver);
  } catch (const FluvixException& e) {
    err << "error: " << e.what() << '\n';
    return kMcfBadInput;
  }
  const auto start = std::chrono::steady_clock::now();
  solver.Solve();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  SolverWideInt objective = 0;
  // The cost is widened before the multiplication, so the product is formed in the wide type too.
  // The solver counts arcs from 1 and the cost vector from 0: arc 1 is priced by cost[0].
  for (std::int64_t k = 1; k <= solver.ArcCount(); ++k)
    objective += static_cast<SolverWideInt>(network.cost[static_cast<std::size_t>(k - 1)]) *
                 solver.Flow(k);

  const RelaxCounters& counters = solver.Counters();
  out << "status " << (solver.Feasible() ? "optimal" : "infeasible") << '\n'
      << "objective " << WideToString(objective) << '\n'
      << "solve_seconds " << elapsed.count() << '\n'
      << "iterations " << counters.iterations << '\n'
      << "multinode_iterations " << counters.multinodeIterations << '\n'
      << "augmentations " << counters.augmentations << '\n'
      << "ascents " << counters.ascents << '\n';

  if (!flowsFile.empty()) {
    std::ofstream flows(flowsFile);
    for (std::int64_t k = 1; k <= solver.ArcCount(); ++k) flows << solver.Flow(k) << '\n';
    // Closing flushes what is still buffered, so a full disk shows in the stream's state before it
    // is tested.
    flows.close();
    if (!flows) {
      err << "error: " << flowsFile << ": cannot write flows\n";
      return kMcfBadInput;
    }
  }
  return solver.Feasible() ? kMcfOptimal : kMcfInfeasible;
}

int RunMcfCommand(const std::string& file, const std::string& flowsFile, std::int64_t maxNodes) {
  return RunMcfCommand(file, flowsFile, std::cout, std::cerr, maxNodes);
}

}  // namespace Kwe::Fluvix::FluvixModel
