#pragma once
// The engine's entry class.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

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
};

// Raises text as a message on the reference model.
void ModelStatusMsg(const char* text);

}  // namespace Kwe::Fluvix::FluvixModel
