#pragma once
// A record of every solve of a run, for holding the solvers to one another: where two runs of one
// basin under different solvers first part, both solved the same network, so every flow that
// differs must be one the tie check finds open in that solve. Per solve it holds the network's
// fingerprint (the ends, bounds and cost of every arc), every arc's flow, and the arcs the tie
// check finds open with their components and the most water that could move in each. Written by
// `fluvix run --dump-solves FILE`; the format is described in docs/solver.md.

#include <cstdint>
#include <fstream>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class SolveDump {
 public:
  SolveDump() = default;
  SolveDump(const SolveDump&) = delete;
  SolveDump& operator=(const SolveDump&) = delete;
  // Stops listening.
  ~SolveDump();

  // Opens path for writing and listens to every solve of the process from then on; solves of
  // networks other than main are the back-routing network's. False when the file cannot be opened.
  bool Start(const std::string& path, Model* main);
  // Stops listening and closes the file; false when a write failed.
  bool Finish();

 private:
  // One solve's arc flows and the arcs the tie check finds open in it.
  void Record(Model* mi);

  std::ofstream file_;
  Model* main_ = nullptr;
  std::int64_t solves_ = 0;
  bool listening_ = false;
  bool mainLinksWritten_ = false, lookAheadLinksWritten_ = false;
};

// The fingerprint of a network as it goes to the solver: FNV-1a over the node count and every
// arc's ends, bounds and cost.
std::uint64_t NetworkFingerprint(const Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
