#pragma once
// The bridge between the model and the solvers: copies every link's bounds and cost into the
// solver the model's `solver` setting names (0 the exact RELAX-IV core, 1 the fast network
// simplex, which keeps its basis with the network, 2 RELAX-IV warm-started from the network's
// last solution, 3 LEMON's network simplex solving each network cold, the fast one's oracle),
// solves, and writes the flows back. With `verifySolves` every fast or warm solve is solved again by the exact solver
// and a different objective throws.

#include <functional>
#include <vector>

#include "engine/solver/tie_check.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One complete solve of mi's network; always 0. mi->mInfo->ada_feasible tells the answer, and
// every link's mlInfo->flow holds the flow (lower bound included).
int relaxcallfortran(Model* mi);
// Behaves exactly as relaxcallfortran.
int relaxcallfortranincremental(Model* mi);
int relaxcallfortraninternal(Model* mi, int incremental);

// How many solves of this process the warm solver has answered from a warm start, and how many
// it solved cold (no matching last solution, or a warm start that ended infeasible).
struct WarmSolveCounts {
  std::int64_t warm = 0;
  std::int64_t cold = 0;
};
const WarmSolveCounts& WarmSolves();

// The residual network of mi's last solve, by solver arc (arcs[k], k = 1..NA and the equal-share
// slices after them, see LastSolveArcLinks), with reduced
// costs from prices that are optimal for it: the exact and warm solvers' own, or for the fast
// solver prices rebuilt from its potentials (or, where those fail, the exact solver's prices for
// the same network, which are optimal for every optimum of it). False when the last solve of the
// process was not mi's or was infeasible.
bool LastSolveResidual(Model* mi, std::vector<ResidualArc>& arcs);

// What each arc of mi's last solve stands for (index 0 unused; arc k <= NA is link k): its link's
// number, and whether it is one slice of a demand's delivery cut for equal shares. Empty when
// the last solve of the process was not mi's.
struct SolverArcLink {
  std::int32_t link = 0;
  bool slice = false;
};
std::vector<SolverArcLink> LastSolveArcLinks(Model* mi);

// Called after every solve of relaxcallfortraninternal with the network just solved, while the
// solver still holds it (LastSolveResidual answers for it). Process-wide like the solvers: one
// observer at a time, replaced by the next; an empty function removes it.
void SetSolveObserver(std::function<void(Model*)> observer);

// How often the fast solver's own potentials gave the tie check its prices, and how often the
// exact solver had to.
struct FastPriceCounts {
  std::int64_t own = 0;
  std::int64_t exact = 0;
};
const FastPriceCounts& FastPrices();

}  // namespace Kwe::Fluvix::FluvixModel
