#pragma once
// The time-step operating loop: for every model step, initialise the step, iterate bounds and
// costs, solve and update until the convergence rules allow it, then keep the books, record the
// outputs and advance. mi2 is the back-routing network, or mi itself without back-routing.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <cstdint>
#include <string>

#include "engine/output/text_output.h"
#include "libfluvix/model/model.h"
#include "libfluvix/time/time_manager.h"

namespace Kwe::Fluvix::FluvixModel {

// Runs every model step of mi (with back-routing, mi2 solved ahead of each); returns when the
// last step is done or a step is infeasible.
void operate(Model* mi, Model* mi2);

// Where the time of the last operating loop of a model's run went: the solves, and everything else
// the loop did (bounds, costs, process updates, summaries, output tables).
struct RunStatistics {
  std::int64_t solves = 0;
  double solverSeconds = 0;
  double loopSeconds = 0;  // outside the solver
  double solverCpuSeconds = 0;  // the same two in this thread's processor time
  double loopCpuSeconds = 0;
  double textSeconds = 0;  // of the loop's, writing the text files
  double tieCheckSeconds = 0;  // of the loop's, the tie check after each step's final solve
};
const RunStatistics& LastRunStatistics(const Model* mi);

// How the operating loop of mi's last run ended.
enum class LoopEnd { NotEnded, Completed, Infeasible };
LoopEnd LastLoopEnd(const Model* mi);

// The iteration limit of a pass: maxit, made odd with storage owners so a pass ends on a storage step.
int IterationLimit(int maxit, int ownerCount);

// The convergence rules applied after every solve, i the solves done so far in the pass.
struct ConvergenceContext {
  bool owners = false;
  bool channelLoss = false;
  bool routing = false;
};
void ApplyConvergenceRules(MinfoStr& info, int i, const ConvergenceContext& c);

}  // namespace Kwe::Fluvix::FluvixModel
