#pragma once
// The engine's entry class.

#include <cstdint>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// The solver of every solve in a run: Exact is RELAX-IV with its tie-breaks, Fast the network
// simplex that keeps its basis, Warm RELAX-IV started from the network's last solution (both as
// optimal, but another optimum where alternatives cost the same). FastLemon is LEMON's network
// simplex solving each network cold with the fast solver's choice among optima, kept for tests
// and benchmarks as its oracle and peer; model files cannot select it.
enum class SolverChoice { Exact = 0, Fast = 1, Warm = 2, FastLemon = 3 };

// How a run ended, besides the events it raised on the way.
struct RunStatus {
  enum class Outcome {
    Completed,   // every step solved; End was raised
    Infeasible,  // step `step` had no feasible allocation; the run stopped there
    Failed,      // the network was rejected, or an unrecoverable error ended the run: `reason`
  };
  Outcome outcome = Outcome::Failed;
  std::int32_t step = -1;  // Infeasible: the model step, counted from 0 as in the tables
  std::string reason;      // Failed: the builder's or the error's own text
  bool Completed() const { return outcome == Outcome::Completed; }
};

class Fluvix {
 public:
  Fluvix() = default;
  // The engine's version, "major.minor.patch".
  static std::string Version();

  // Runs the whole simulation of mi on the calling thread and says how it ended. The results stay
  // in mi (run-time records and output arrays, mi->Results()) and in the output tables. What it
  // does before the first time step is PrepareRun (preflight.h). A network that the builder
  // rejects ends the call after "Encountered error - exiting..." (Failed); unrecoverable input
  // errors throw FluvixException. Runs of different models may go on other threads at the same
  // time: every run keeps its state in its model (Model::runContext) and reports to it.
  static RunStatus RunSolver(Model* mi);
  // Sets mi->backRouting to backRouting, then runs RunSolver(mi).
  static RunStatus RunSolver(Model* mi, bool backRouting);
  // Sets mi->solver and mi->verifySolves from the host's choice, then runs RunSolver(mi, backRouting).
  static RunStatus RunSolver(Model* mi, bool backRouting, SolverChoice solver, bool verifySolves = false);
  // RunSolver(mi, backRouting) that never throws: an unrecoverable error is a Failed status with
  // its text (also raised on mi's error event).
  static RunStatus Run(Model* mi, bool backRouting = false);
};

// Raises text as a message on the reference model.
void ModelStatusMsg(const char* text);

}  // namespace Kwe::Fluvix::FluvixModel
