#pragma once
// The part of a run before its first time step, in one routine that the engine entry runs and that
// a host can run alone to learn whether a model would start running: the output switches the build
// lacks, the run record, the solver network (and its back-routing copy), the refusal of processes
// the engine does not simulate, the run arrays and prepnet.

#include <memory>
#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

struct RunPreparation {
  // False when setnet rejected the network; it has reported why, and nothing after it ran.
  bool networkBuilt = false;
  // The back-routing network, when the run has one.
  std::unique_ptr<Model> backRouting;
};

// Prepares mi for the operating loop as RunSolver does after its opening messages. progress raises
// the entry's progress reports as well (the storage-accounts flag, the loading time). Processes the
// engine does not simulate and unrecoverable input errors throw FluvixException.
RunPreparation PrepareRun(Model* mi, bool progress);

struct PreflightReport {
  // What stops the run before its first step: the builder's reports when it rejects the network,
  // or the text of the failure. Empty when the run would start.
  std::vector<std::string> errors;
  // Reports on the error channel of a preparation that goes on (a negative input set to zero);
  // each names the series the loader was reading, when it was reading one.
  std::vector<std::string> warnings;
  // The run would start.
  bool ok() const { return errors.empty(); }
};

// Runs PrepareRun on mi without the progress reports and collects what it raises on the reference
// model's events. mi is changed as a run changes it: discard it afterwards.
PreflightReport Preflight(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
