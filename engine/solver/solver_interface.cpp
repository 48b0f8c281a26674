#include "engine/solver/solver_interface.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Which solver answered the last solve of the process, and for which network.
enum class Answer { None, Exact, Fast, Warm };
struct LastAnswer {
  const Model* model = nullptr;
  Answer by = Answer::None;
} gLast;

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
    gLast = {mi, Answer::Exact};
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
  gLast = {mi, Answer::Fast};
}

WarmSolveCounts gWarmSolves;
FastPriceCounts gFastPrices;
std::function<void(Model*)> gSolveObserver;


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
  gLast = {mi, Answer::Warm};
}

// A solve's residual network from RELAX-IV's own reduced costs (checked against its flows).
bool RelaxResidual(const RelaxSolverBlocks& b, std::vector<ResidualArc>& out) {
  if (!b.Feasible() || !b.SolutionChecked()) return false;
  const std::int64_t m = b.ArcCount();
  out.assign(static_cast<std::size_t>(m + 1), ResidualArc{});
  for (std::int64_t k = 1; k <= m; ++k) {
    ResidualArc& r = out[static_cast<std::size_t>(k)];
    r.from = static_cast<std::int32_t>(b.StartNode(k));
    r.to = static_cast<std::int32_t>(b.EndNode(k));
    r.reducedCost = b.ReducedCost(k);
    r.up = b.ResidualCapacity(k);
    r.down = b.FlowAboveLower(k);
  }
  return true;
}

bool FastResidual(std::int64_t nodes, std::vector<ResidualArc>& out) {
  const NetworkSimplexSolver& fast = FastSolver();
  if (fast.Residuals(out)) {
    ++gFastPrices.own;
    return true;
  }
  // The exact solver's prices for the same network are optimal for the fast solver's flows too.
  ++gFastPrices.exact;
  RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
  const auto arcs = static_cast<std::int64_t>(out.size()) - 1;
  exact.BeginNetwork(nodes, arcs);
  for (std::int64_t k = 1; k <= arcs; ++k) {
    std::int64_t from = 0, to = 0, lo = 0, hi = 0, cost = 0;
    fast.Arc(k, from, to, lo, hi, cost);
    exact.SetArc(k, from, to, lo, hi, cost);
  }
  exact.Solve();
  if (!exact.Feasible() || !exact.SolutionChecked()) return false;
  for (std::int64_t k = 1; k <= arcs; ++k) {
    ResidualArc& r = out[static_cast<std::size_t>(k)];
    r.reducedCost = exact.ReducedCost(k);
    if ((r.up > 0 && r.reducedCost < 0) || (r.down > 0 && r.reducedCost > 0)) return false;
  }
  return true;
}

}  // namespace

const WarmSolveCounts& WarmSolves() { return gWarmSolves; }
void SetSolveObserver(std::function<void(Model*)> observer) { gSolveObserver = std::move(observer); }
const FastPriceCounts& FastPrices() { return gFastPrices; }

bool LastSolveResidual(Model* mi, std::vector<ResidualArc>& arcs) {
  if (gLast.model != mi || !mi->mInfo || !mi->mInfo->ada_feasible) return false;
  switch (gLast.by) {
    case Answer::Exact:
      return RelaxResidual(RelaxSolverBlocks::ProcessWide(), arcs);
    case Answer::Warm:
      return RelaxResidual(WarmBlocks(*mi->mInfo), arcs);
    case Answer::Fast:
      arcs.assign(static_cast<std::size_t>(mi->NextLinkNum), ResidualArc{});
      return FastResidual(mi->NextNodeNum - 1, arcs);
    case Answer::None:
      break;
  }
  return false;
}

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
  } else if (mi->solver == 2) {
    SolveWarm(mi, nodes, arcs);
  } else {
    SolveExact(mi, nodes, arcs);
    WriteExactFlows(mi, arcs);
    gLast = {mi, Answer::Exact};
  }
  if (gSolveObserver) gSolveObserver(mi);
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
