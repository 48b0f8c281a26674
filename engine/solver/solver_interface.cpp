#include "engine/solver/solver_interface.h"

#include <memory>
#include <string>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

std::string WideToString(SolverWideInt v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  while (v != 0) {
    const int d = static_cast<int>(v % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  }
  return negative ? "-" + digits : digits;
}

// Sum of cost x flow over mi's links for the given flows.
template <class FlowOf>
SolverWideInt Objective(const MinfoStr& info, std::int64_t arcs, FlowOf flowOf) {
  SolverWideInt sum = 0;
  for (std::int64_t k = 1; k <= arcs; ++k)
    sum += static_cast<SolverWideInt>(info.lList[static_cast<std::size_t>(k)]->mlInfo->cost) * flowOf(k);
  return sum;
}

void SolveExact(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  RelaxSolverBlocks& blocks = RelaxSolverBlocks::ProcessWide();
  MinfoStr& info = *mi->mInfo;
  blocks.BeginNetwork(nodes, arcs);
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    blocks.SetArc(k, l->from->number, l->to->number, r.lo, r.hi, r.cost);
  }
  blocks.Solve();
}

void WriteExactFlows(Model* mi, std::int64_t arcs) {
  const RelaxSolverBlocks& blocks = RelaxSolverBlocks::ProcessWide();
  MinfoStr& info = *mi->mInfo;
  info.ada_feasible = blocks.Feasible();
  for (std::int64_t k = 1; k <= arcs; ++k)
    info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = static_cast<std::int32_t>(blocks.Flow(k));
}

// The fast backend keeps its graph between solves, for the process like the exact solver.
NetworkSimplexSolver& FastSolver() {
  static NetworkSimplexSolver solver;
  return solver;
}

void SolveFast(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  NetworkSimplexSolver& fast = FastSolver();
  MinfoStr& info = *mi->mInfo;
  fast.BeginNetwork(nodes, arcs);
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    fast.SetArc(k, l->from->number, l->to->number, r.lo, r.hi, r.cost);
  }
  const bool optimal = fast.Solve();
  if (!optimal || mi->verifySolves != 0) SolveExact(mi, nodes, arcs);
  if (!optimal) {
    // An infeasible network is reported by the exact solver, with the lines and flows of an
    // exact run.
    WriteExactFlows(mi, arcs);
    return;
  }
  if (mi->verifySolves != 0) {
    const RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
    const SolverWideInt fastCost = Objective(info, arcs, [&](std::int64_t k) { return fast.Flow(k); });
    if (!exact.Feasible())
      throw FluvixException("Solver verification: the fast solver found a solution of cost " +
                            WideToString(fastCost) + " where the exact solver found none.");
    const SolverWideInt exactCost = Objective(info, arcs, [&](std::int64_t k) { return exact.Flow(k); });
    if (fastCost != exactCost)
      throw FluvixException("Solver verification: the fast solver's solution costs " + WideToString(fastCost) +
                            ", the exact solver's " + WideToString(exactCost) + ".");
  }
  info.ada_feasible = true;
  for (std::int64_t k = 1; k <= arcs; ++k)
    info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = static_cast<std::int32_t>(fast.Flow(k));
}

WarmSolveCounts gWarmSolves;

// The warm solver keeps one set of blocks per network, with the network (the main and the
// back-routing networks alternate, and each starts from its own last solution).
RelaxSolverBlocks& WarmBlocks(MinfoStr& info) {
  if (!info.solverState) info.solverState = std::make_shared<RelaxSolverBlocks>();
  return *static_cast<RelaxSolverBlocks*>(info.solverState.get());
}

void SolveWarm(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  MinfoStr& info = *mi->mInfo;
  RelaxSolverBlocks& warm = WarmBlocks(info);
  warm.BeginNetwork(nodes, arcs);
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    warm.SetArc(k, l->from->number, l->to->number, r.lo, r.hi, r.cost);
  }
  // An answer that is not the warm one came from a cold solve: exact mode's lines and flows.
  const bool fromWarm = warm.SolveWarm();
  ++(fromWarm ? gWarmSolves.warm : gWarmSolves.cold);
  if (fromWarm && mi->verifySolves != 0) {
    SolveExact(mi, nodes, arcs);
    const RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
    const SolverWideInt warmCost = Objective(info, arcs, [&](std::int64_t k) { return warm.Flow(k); });
    if (!exact.Feasible())
      throw FluvixException("Solver verification: the warm-started solver found a solution of cost " +
                            WideToString(warmCost) + " where the exact solver found none.");
    const SolverWideInt exactCost = Objective(info, arcs, [&](std::int64_t k) { return exact.Flow(k); });
    if (warmCost != exactCost)
      throw FluvixException("Solver verification: the warm-started solver's solution costs " +
                            WideToString(warmCost) + ", the exact solver's " + WideToString(exactCost) + ".");
  }
  info.ada_feasible = warm.Feasible();
  for (std::int64_t k = 1; k <= arcs; ++k)
    info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = static_cast<std::int32_t>(warm.Flow(k));
}

}  // namespace

const WarmSolveCounts& WarmSolves() { return gWarmSolves; }

int relaxcallfortran(Model* mi) { return relaxcallfortraninternal(mi, 0); }

int relaxcallfortranincremental(Model* mi) { return relaxcallfortraninternal(mi, 0); }

// The exact solver rebuilds the arrays from the model for every solve, incremental or not, which
// gives the same flows. The warm solver (settings.solver 2) starts every solve, the first of a
// step included, from the last solution of the same network.
int relaxcallfortraninternal(Model* mi, int /*incremental*/) {
  const std::int64_t nodes = mi->NextNodeNum - 1;
  const std::int64_t arcs = mi->NextLinkNum - 1;
  if (mi->solver == 1) {
    SolveFast(mi, nodes, arcs);
    return 0;
  }
  if (mi->solver == 2) {
    SolveWarm(mi, nodes, arcs);
    return 0;
  }
  SolveExact(mi, nodes, arcs);
  WriteExactFlows(mi, arcs);
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
