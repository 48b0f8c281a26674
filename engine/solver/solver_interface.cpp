#include "engine/solver/solver_interface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/solver/network_simplex.h"
#include "engine/solver/relax_solver.h"
#include "engine/solver/warm_simplex.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Which solver answered the last solve of the process, and for which network.
enum class Answer { None, Exact, Fast, Warm, Simplex };
struct LastAnswer {
  const Model* model = nullptr;
  Answer by = Answer::None;
} gLast;

// The arcs handed to the solver: arc k = 1..NA is link k (with equal shares, a shared demand's
// first slice), the arcs after them the other slices of those demands.
struct SolverArcs {
  std::vector<SolverArcLink> owner;  // index 0 unused
  std::vector<std::int64_t> from, to, lo, hi, cost;
  std::int64_t Count() const { return static_cast<std::int64_t>(owner.size()) - 1; }
  // Empty but for arc 0, keeping the memory: every solve rebuilds the table.
  void Clear() {
    for (auto* v : {&from, &to, &lo, &hi, &cost}) v->clear();
    owner.clear();
    Add(0, false, 0, 0, 0, 0, 0);
  }
  void Add(std::int32_t link, bool slice, std::int64_t f, std::int64_t t, std::int64_t l, std::int64_t h, std::int64_t c) {
    owner.push_back({link, slice});
    from.push_back(f);
    to.push_back(t);
    lo.push_back(l);
    hi.push_back(h);
    cost.push_back(c);
  }
} gArcs;

// With equal shares, the demand arcs whose cost another demand arc has too are cut into slices:
// slice j of K covers floor(j hi / K) .. floor((j + 1) hi / K). Of the G arcs of one cost c,
// the one of rank r (node order) gets the slice costs S c + j G + r: level by level, every arc's
// slice j before any arc's slice j + 1, and within a level by rank, so the optimum is one
// allocation whichever solver finds it. A simple cycle enters each node once, so it crosses
// forward at most one slice into each node (all demands' arcs end in one): with S above the sum,
// over those nodes, of the largest extra of a slice into it, every cycle that cost less than 0
// before still does. The priorities keep their order and only equal-cost optima are ranked.
void BuildArcs(Model* mi, std::int64_t arcs) {
  MinfoStr& info = *mi->mInfo;
  gLast = {};
  gArcs.Clear();
  // Per sliced arc: its group's size and its rank in it; 0 for the others.
  std::vector<std::int64_t> groupSize(static_cast<std::size_t>(arcs + 1), 0), rank(groupSize.size(), 0);
  const std::int64_t segments = std::max<std::int64_t>(2, mi->equalShareSegments);
  std::int64_t sliced = 0;
  std::map<std::int32_t, std::int64_t> largestExtraInto;
  if (mi->equalShares != 0) {
    std::map<std::int32_t, std::vector<const Link*>> byCost;
    for (int i = 0; i < info.realNodesListLen; ++i) {
      const Node* n = info.realNodesList[static_cast<std::size_t>(i)];
      const Link* d = n && n->mnInfo ? n->mnInfo->demLink : nullptr;
      if (d && d->number > 0 && d->number <= arcs && d->mlInfo->hi >= 2 && d->mlInfo->hi > d->mlInfo->lo)
        byCost[d->mlInfo->cost].push_back(d);
    }
    for (const auto& [cost, links] : byCost) {
      const auto g = static_cast<std::int64_t>(links.size());
      if (g < 2) continue;
      for (std::int64_t r = 0; r < g; ++r) {
        const Link* d = links[static_cast<std::size_t>(r)];
        const auto k = static_cast<std::size_t>(d->number);
        groupSize[k] = g;
        rank[k] = r;
        // The largest extra of the group's slices: (K - 1) G + G - 1.
        std::int64_t& e = largestExtraInto[d->to->number];
        e = std::max(e, segments * g - 1);
      }
      sliced += g;
    }
  }
  std::int64_t scale = 1;
  for (const auto& [node, extra] : largestExtraInto) scale += extra;
  if (scale > 1) {
    // Prices grow to a path's cost, at most the sum of all costs: keep it far below the solvers'
    // limits.
    long double total = 0;
    for (std::int64_t k = 1; k <= arcs; ++k)
      total += std::abs(static_cast<long double>(info.lList[static_cast<std::size_t>(k)]->mlInfo->cost)) + 1;
    if (total * static_cast<long double>(scale) > 1e17L)
      throw FluvixException("settings.equalShares: " + std::to_string(sliced) + " demands of shared priorities in " +
                            std::to_string(segments) +
                            " slices each make costs too large for the solver: lower settings.equalShareSegments.");
  }
  // The first slice keeps the link's number; the others go after every link.
  static SolverArcs later;
  later.Clear();
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    const std::int64_t cost = static_cast<std::int64_t>(r.cost) * scale;
    const auto link = static_cast<std::int32_t>(k);
    const std::int64_t g = groupSize[static_cast<std::size_t>(k)];
    if (g == 0) {
      gArcs.Add(link, false, l->from->number, l->to->number, r.lo, r.hi, cost);
      continue;
    }
    bool first = true;
    for (std::int64_t j = 0; j < segments; ++j) {
      // Slices too thin to hold a unit are left out.
      const std::int64_t begin = j * r.hi / segments, end = (j + 1) * r.hi / segments;
      if (end == begin) continue;
      const std::int64_t lo = std::clamp<std::int64_t>(r.lo - begin, 0, end - begin);
      (first ? gArcs : later)
          .Add(link, true, l->from->number, l->to->number, lo, end - begin, cost + j * g + rank[static_cast<std::size_t>(k)]);
      first = false;
    }
  }
  for (std::size_t k = 1; k < later.owner.size(); ++k)
    gArcs.Add(later.owner[k].link, true, later.from[k], later.to[k], later.lo[k], later.hi[k], later.cost[k]);
}

template <class Solver>
void LoadArcs(Solver& s, std::int64_t nodes) {
  const std::int64_t m = gArcs.Count();
  s.BeginNetwork(nodes, m);
  for (std::int64_t k = 1; k <= m; ++k) {
    const auto i = static_cast<std::size_t>(k);
    s.SetArc(k, gArcs.from[i], gArcs.to[i], gArcs.lo[i], gArcs.hi[i], gArcs.cost[i]);
  }
}

// Each link's flow: the sum of its arcs'.
template <class FlowOf>
void WriteFlows(MinfoStr& info, std::int64_t arcs, FlowOf flowOf) {
  for (std::int64_t k = 1; k <= arcs; ++k) info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = 0;
  for (std::int64_t k = 1; k <= gArcs.Count(); ++k) {
    std::int32_t& f = info.lList[static_cast<std::size_t>(gArcs.owner[static_cast<std::size_t>(k)].link)]->mlInfo->flow;
    f = static_cast<std::int32_t>(f + flowOf(k));
  }
}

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

// Sum of cost x flow over the solver's arcs for the given flows.
template <class FlowOf>
SolverWideInt Objective(FlowOf flowOf) {
  SolverWideInt sum = 0;
  for (std::int64_t k = 1; k <= gArcs.Count(); ++k)
    sum += static_cast<SolverWideInt>(gArcs.cost[static_cast<std::size_t>(k)]) * flowOf(k);
  return sum;
}

void SolveExact(std::int64_t nodes) {
  RelaxSolverBlocks& blocks = RelaxSolverBlocks::ProcessWide();
  LoadArcs(blocks, nodes);
  blocks.Solve();
}

void WriteExactFlows(Model* mi, std::int64_t arcs) {
  const RelaxSolverBlocks& blocks = RelaxSolverBlocks::ProcessWide();
  MinfoStr& info = *mi->mInfo;
  info.ada_feasible = blocks.Feasible();
  WriteFlows(info, arcs, [&](std::int64_t k) { return blocks.Flow(k); });
}

// The fast backend keeps its graph between solves, for the process like the exact solver.
NetworkSimplexSolver& FastSolver() {
  static NetworkSimplexSolver solver;
  return solver;
}

void SolveFast(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  NetworkSimplexSolver& fast = FastSolver();
  MinfoStr& info = *mi->mInfo;
  LoadArcs(fast, nodes);
  const bool optimal = fast.Solve();
  if (!optimal || mi->verifySolves != 0) SolveExact(nodes);
  if (!optimal) {
    // An infeasible network is reported by the exact solver, with the lines and flows of an
    // exact run.
    WriteExactFlows(mi, arcs);
    gLast = {mi, Answer::Exact};
    return;
  }
  if (mi->verifySolves != 0) {
    const RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
    const SolverWideInt fastCost = Objective([&](std::int64_t k) { return fast.Flow(k); });
    if (!exact.Feasible())
      throw FluvixException("Solver verification: the fast solver found a solution of cost " +
                            WideToString(fastCost) + " where the exact solver found none.");
    const SolverWideInt exactCost = Objective([&](std::int64_t k) { return exact.Flow(k); });
    if (fastCost != exactCost)
      throw FluvixException("Solver verification: the fast solver's solution costs " + WideToString(fastCost) +
                            ", the exact solver's " + WideToString(exactCost) + ".");
  }
  info.ada_feasible = true;
  WriteFlows(info, arcs, [&](std::int64_t k) { return fast.Flow(k); });
  gLast = {mi, Answer::Fast};
}

WarmSolveCounts gWarmSolves;
FastPriceCounts gFastPrices;
std::function<void(Model*)> gSolveObserver;


// The solvers that start from a network's last solution keep their state with the network (the
// main and the back-routing networks alternate, and each starts from its own).
struct NetworkSolvers {
  std::unique_ptr<RelaxSolverBlocks> warm;
  std::unique_ptr<WarmSimplexSolver> simplex;
};

NetworkSolvers& Solvers(MinfoStr& info) {
  if (!info.solverState) info.solverState = std::make_shared<NetworkSolvers>();
  return *static_cast<NetworkSolvers*>(info.solverState.get());
}

RelaxSolverBlocks& WarmBlocks(MinfoStr& info) {
  NetworkSolvers& s = Solvers(info);
  if (!s.warm) s.warm = std::make_unique<RelaxSolverBlocks>();
  return *s.warm;
}

WarmSimplexSolver& Simplex(MinfoStr& info) {
  NetworkSolvers& s = Solvers(info);
  if (!s.simplex) s.simplex = std::make_unique<WarmSimplexSolver>();
  return *s.simplex;
}

// The fast backend: the network simplex that keeps its basis between the solves of a network.
void SolveSimplex(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  MinfoStr& info = *mi->mInfo;
  WarmSimplexSolver& simplex = Simplex(info);
  LoadArcs(simplex, nodes);
  const bool optimal = simplex.Solve();
  if (!optimal || mi->verifySolves != 0) SolveExact(nodes);
  if (!optimal) {
    // An infeasible network is reported by the exact solver, with the lines and flows of an
    // exact run.
    WriteExactFlows(mi, arcs);
    gLast = {mi, Answer::Exact};
    return;
  }
  if (mi->verifySolves != 0) {
    const RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
    const SolverWideInt fastCost = Objective([&](std::int64_t k) { return simplex.Flow(k); });
    if (!exact.Feasible())
      throw FluvixException("Solver verification: the fast solver found a solution of cost " +
                            WideToString(fastCost) + " where the exact solver found none.");
    const SolverWideInt exactCost = Objective([&](std::int64_t k) { return exact.Flow(k); });
    if (fastCost != exactCost)
      throw FluvixException("Solver verification: the fast solver's solution costs " + WideToString(fastCost) +
                            ", the exact solver's " + WideToString(exactCost) + ".");
  }
  info.ada_feasible = true;
  const std::int64_t* flow = simplex.Flows();
  WriteFlows(info, arcs, [&](std::int64_t k) { return flow[k - 1]; });
  gLast = {mi, Answer::Simplex};
}

void SolveWarm(Model* mi, std::int64_t nodes, std::int64_t arcs) {
  MinfoStr& info = *mi->mInfo;
  RelaxSolverBlocks& warm = WarmBlocks(info);
  LoadArcs(warm, nodes);
  // An answer that is not the warm one came from a cold solve: exact mode's lines and flows.
  const bool fromWarm = warm.SolveWarm();
  ++(fromWarm ? gWarmSolves.warm : gWarmSolves.cold);
  if (fromWarm && mi->verifySolves != 0) {
    SolveExact(nodes);
    const RelaxSolverBlocks& exact = RelaxSolverBlocks::ProcessWide();
    const SolverWideInt warmCost = Objective([&](std::int64_t k) { return warm.Flow(k); });
    if (!exact.Feasible())
      throw FluvixException("Solver verification: the warm-started solver found a solution of cost " +
                            WideToString(warmCost) + " where the exact solver found none.");
    const SolverWideInt exactCost = Objective([&](std::int64_t k) { return exact.Flow(k); });
    if (warmCost != exactCost)
      throw FluvixException("Solver verification: the warm-started solver's solution costs " +
                            WideToString(warmCost) + ", the exact solver's " + WideToString(exactCost) + ".");
  }
  info.ada_feasible = warm.Feasible();
  WriteFlows(info, arcs, [&](std::int64_t k) { return warm.Flow(k); });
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

template <class Solver>
bool FastResidual(const Solver& fast, std::int64_t nodes, std::vector<ResidualArc>& out) {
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

std::vector<SolverArcLink> LastSolveArcLinks(Model* mi) {
  if (gLast.model != mi) return {};
  return gArcs.owner;
}
const FastPriceCounts& FastPrices() { return gFastPrices; }

bool LastSolveResidual(Model* mi, std::vector<ResidualArc>& arcs) {
  if (gLast.model != mi || !mi->mInfo || !mi->mInfo->ada_feasible) return false;
  switch (gLast.by) {
    case Answer::Exact:
      return RelaxResidual(RelaxSolverBlocks::ProcessWide(), arcs);
    case Answer::Warm:
      return RelaxResidual(WarmBlocks(*mi->mInfo), arcs);
    case Answer::Fast:
      arcs.assign(gArcs.owner.size(), ResidualArc{});
      return FastResidual(FastSolver(), mi->NextNodeNum - 1, arcs);
    case Answer::Simplex:
      arcs.assign(gArcs.owner.size(), ResidualArc{});
      return FastResidual(Simplex(*mi->mInfo), mi->NextNodeNum - 1, arcs);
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
  BuildArcs(mi, arcs);
  if (mi->solver == 1) {
    SolveSimplex(mi, nodes, arcs);
  } else if (mi->solver == 3) {
    SolveFast(mi, nodes, arcs);
  } else if (mi->solver == 2) {
    SolveWarm(mi, nodes, arcs);
  } else {
    SolveExact(nodes);
    WriteExactFlows(mi, arcs);
    gLast = {mi, Answer::Exact};
  }
  if (gSolveObserver) gSolveObserver(mi);
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
