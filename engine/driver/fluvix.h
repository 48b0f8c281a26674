#pragma once
// The engine's entry class.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// The solver of every solve in a run: Exact is RELAX-IV with its tie-breaks, Fast the network
// simplex that keeps its basis, Warm RELAX-IV started from the network's last solution (both as
// optimal, but another optimum where alternatives cost the same). FastLemon is LEMON's network
// simplex solving each network cold with the fast solver's choice among optima, kept for tests
// and benchmarks as its oracle and peer; model files cannot select it.
enum class SolverChoice { Exact = 0, Fast = 1, Warm = 2, FastLemon = 3 };

class Fluvix {
 public:
  Fluvix() = default;
  // The engine's version, "major.minor.patch".
  static std::string Version();

  // Runs the whole simulation of mi on the calling thread. The results stay in mi (run-time
  // records and output arrays) and in the output tables. What it does before the first time step
  // is PrepareRun (preflight.h). A network that the builder rejects ends the call after
  // "Encountered error - exiting..."; unrecoverable input errors throw FluvixException.
  static void RunSolver(Model* mi);
  // Sets mi->backRouting to backRouting, then runs RunSolver(mi).
  static void RunSolver(Model* mi, bool backRouting);
  // Sets mi->solver and mi->verifySolves from the host's choice, then runs RunSolver(mi, backRouting).
  static void RunSolver(Model* mi, bool backRouting, SolverChoice solver, bool verifySolves = false);
};

// Raises text as a message on the reference model.
void ModelStatusMsg(const char* text);

}  // namespace Kwe::Fluvix::FluvixModel
