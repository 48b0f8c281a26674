#include "engine/solver/solver_interface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/context/run_context.h"
#include "engine/solver/network_simplex.h"
#include "engine/solver/warm_simplex.h"
#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Which solver answered the last solve of the run, and for which network.
enum class Answer { None, Exact, Fast, Warm, Simplex };
struct LastAnswer {
  const Model* model = nullptr;
  Answer by = Answer::None;
};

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
};

// The solvers of a run and what they were last given. The exact and the fast solver keep their
// arrays and graph between solves, for the run.
struct SolverState {
  SolverState() { exact.SetLog(log); }
  DebugStream log;  // the exact and warm solvers' infeasibility and verification lines
  RelaxSolverBlocks exact;
  NetworkSimplexSolver fast;
  SolverArcs arcs;
  SolverArcs later;  // scratch of BuildArcs
  LastAnswer last;
};

SolverState& StateOf(const Model* mi) { return RunContext::Of(mi).Get<SolverState>(RunSlot::Solver); }

// Process-wide counts for benchmarks and tests, safe to bump from runs on several threads.
std::atomic<std::int64_t> gWarmCount{0}, gColdCount{0}, gOwnPrices{0}, gExactPrices{0};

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
  SolverState& st = StateOf(mi);
  SolverArcs& solverArcs = st.arcs;
  st.last = {};
  solverArcs.Clear();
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
  SolverArcs& later = st.later;
  later.Clear();
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    const std::int64_t cost = static_cast<std::int64_t>(r.cost) * scale;
    const auto link = static_cast<std::int32_t>(k);
    const std::int64_t g = groupSize[static_cast<std::size_t>(k)];
    if (g == 0) {
      solverArcs.Add(link, false, l->from->number, l->to->number, r.lo, r.hi, cost);
      continue;
    }
    bool first = true;
    for (std::int64_t j = 0; j < segments; ++j) {
      // Slices too thin to hold a unit are left out.
      const std::int64_t begin = j * r.hi / segments, end = (j + 1) * r.hi / segments;
      if (end == begin) continue;
      const std::int64_t lo = std::clamp<std::int64_t>(r.lo - begin, 0, end - begin);
      (first ? solverArcs : later)
          .Add(link, true, l->from->number, l->to->number, lo, end - begin, cost + j * g + rank[static_cast<std::size_t>(k)]);
      first = false;
    }
  }
  for (std::size_t k = 1; k < later.owner.size(); ++k)
    solverArcs.Add(later.owner[k].link, true, later.from[k], later.to[k], later.lo[k], later.hi[k], later.cost[k]);
}

template <class Solver>
void LoadArcs(const SolverArcs& solverArcs, Solver& s, std::int64_t nodes) {
  const std::int64_t m = solverArcs.Count();
  s.BeginNetwork(nodes, m);
  for (std::int64_t k = 1; k <= m; ++k) {
    const auto i = static_cast<std::size_t>(k);
    s.SetArc(k, solverArcs.from[i], solverArcs.to[i], solverArcs.lo[i], solverArcs.hi[i], solverArcs.cost[i]);
  }
}

// Each link's flow: the sum of its arcs'.
template <class FlowOf>
void WriteFlows(const SolverArcs& solverArcs, MinfoStr& info, std::int64_t arcs, FlowOf flowOf) {
  for (std::int64_t k = 1; k <= arcs; ++k) info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = 0;
  for (std::int64_t k = 1; k <= solverArcs.Count(); ++k) {
    std::int32_t& f = info.lList[static_cast<std::size_t>(solverArcs.owner[static_cast<std::size_t>(k)].link)]->mlInfo->flow;
    f = static_cast<std::int32_t>(f + flowOf(k));
  }
}

// Takes digits from the remainder, lowest first, and flips the sign of each digit rather than of
// the whole value, since the most negative value may have no positive counterpart. For -120 the
// remainders are 0, -2 and -1, which build "120" and then "-120".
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
SolverWideInt Objective(const SolverArcs& solverArcs, FlowOf flowOf) {
  SolverWideInt sum = 0;
  for (std::int64_t k = 1; k <= solverArcs.Count(); ++k)
    sum += static_cast<SolverWideInt>(solverArcs.cost[static_cast<std::size_t>(k)]) * flowOf(k);
  return sum;
}

void SolveExact(SolverState& st, std::int64_t nodes) {
  LoadArcs(st.arcs, st.exact, nodes);
  st.exact.Solve();
}

void WriteExactFlows(SolverState& st, Model* mi, std::int64_t arcs) {
  const RelaxSolverBlocks& blocks = st.exact;
  MinfoStr& info = *mi->mInfo;
  info.ada_feasible = blocks.Feasible();
  WriteFlows(st.arcs, info, arcs, [&](std::int64_t k) { return blocks.Flow(k); });
}

// --verify-solves: the exact solver, which has just solved the same network, must find the same
// objective as `solver`'s flows.
template <class FlowOf>
void VerifyAgainstExact(const SolverState& st, const char* solver, FlowOf flowOf) {
  const SolverWideInt cost = Objective(st.arcs, flowOf);
  if (!st.exact.Feasible())
    throw FluvixException(std::string("Solver verification: the ") + solver + " found a solution of cost " +
                          WideToString(cost) + " where the exact solver found none.");
  const SolverWideInt exactCost = Objective(st.arcs, [&](std::int64_t k) { return st.exact.Flow(k); });
  if (cost != exactCost)
    throw FluvixException(std::string("Solver verification: the ") + solver + "'s solution costs " +
                          WideToString(cost) + ", the exact solver's " + WideToString(exactCost) + ".");
}

// A network simplex's solve (the fast backend, or LEMON's as its oracle): an infeasible network is
// reported by the exact solver, with the lines and flows of an exact run.
template <class Solver, class FlowOf>
void SolveBySimplex(SolverState& st, Model* mi, Solver& simplex, Answer answer, std::int64_t nodes,
                    std::int64_t arcs, FlowOf flowOf) {
  MinfoStr& info = *mi->mInfo;
  LoadArcs(st.arcs, simplex, nodes);
  const bool optimal = simplex.Solve();
  if (!optimal || mi->verifySolves != 0) SolveExact(st, nodes);
  if (!optimal) {
    WriteExactFlows(st, mi, arcs);
    st.last = {mi, Answer::Exact};
    return;
  }
  if (mi->verifySolves != 0) VerifyAgainstExact(st, "fast solver", flowOf);
  info.ada_feasible = true;
  WriteFlows(st.arcs, info, arcs, flowOf);
  st.last = {mi, answer};
}

void SolveFast(SolverState& st, Model* mi, std::int64_t nodes, std::int64_t arcs) {
  const NetworkSimplexSolver& fast = st.fast;
  SolveBySimplex(st, mi, st.fast, Answer::Fast, nodes, arcs, [&](std::int64_t k) { return fast.Flow(k); });
}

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

RelaxSolverBlocks& WarmBlocks(MinfoStr& info, std::ostream& log) {
  NetworkSolvers& s = Solvers(info);
  if (!s.warm) s.warm = std::make_unique<RelaxSolverBlocks>();
  s.warm->SetLog(log);
  return *s.warm;
}

WarmSimplexSolver& Simplex(MinfoStr& info) {
  NetworkSolvers& s = Solvers(info);
  if (!s.simplex) s.simplex = std::make_unique<WarmSimplexSolver>();
  return *s.simplex;
}

// The fast backend: the network simplex that keeps its basis between the solves of a network.
void SolveSimplex(SolverState& st, Model* mi, std::int64_t nodes, std::int64_t arcs) {
  WarmSimplexSolver& simplex = Simplex(*mi->mInfo);
  const std::int64_t* flow = nullptr;
  SolveBySimplex(st, mi, simplex, Answer::Simplex, nodes, arcs, [&](std::int64_t k) {
    if (!flow) flow = simplex.Flows();
    return flow[k - 1];
  });
}

void SolveWarm(SolverState& st, Model* mi, std::int64_t nodes, std::int64_t arcs) {
  MinfoStr& info = *mi->mInfo;
  const SolverArcs& solverArcs = st.arcs;
  RelaxSolverBlocks& warm = WarmBlocks(info, st.log);
  LoadArcs(solverArcs, warm, nodes);
  // An answer that is not the warm one came from a cold solve: exact mode's lines and flows.
  const bool fromWarm = warm.SolveWarm();
  ++(fromWarm ? gWarmCount : gColdCount);
  if (fromWarm && mi->verifySolves != 0) {
    SolveExact(st, nodes);
    VerifyAgainstExact(st, "warm-started solver", [&](std::int64_t k) { return warm.Flow(k); });
  }
  info.ada_feasible = warm.Feasible();
  WriteFlows(solverArcs, info, arcs, [&](std::int64_t k) { return warm.Flow(k); });
  st.last = {mi, Answer::Warm};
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
bool FastResidual(SolverState& st, const Solver& fast, std::int64_t nodes, std::vector<ResidualArc>& out) {
  if (fast.Residuals(out)) {
    ++gOwnPrices;
    return true;
  }
  // The exact solver's prices for the same network are optimal for the fast solver's flows too.
  ++gExactPrices;
  RelaxSolverBlocks& exact = st.exact;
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

WarmSolveCounts WarmSolves() { return {gWarmCount.load(), gColdCount.load()}; }
void SetSolveObserver(Model* mi, std::function<void(Model*)> observer) {
  if (!mi->runContext) mi->runContext = std::make_shared<RunContext>();
  RunContext::Of(mi).solveObserver = std::move(observer);
}

std::vector<SolverArcLink> LastSolveArcLinks(Model* mi) {
  const SolverState& st = StateOf(mi);
  if (st.last.model != mi) return {};
  return st.arcs.owner;
}
FastPriceCounts FastPrices() { return {gOwnPrices.load(), gExactPrices.load()}; }

bool LastSolveResidual(Model* mi, std::vector<ResidualArc>& arcs) {
  SolverState& st = StateOf(mi);
  if (st.last.model != mi || !mi->mInfo || !mi->mInfo->ada_feasible) return false;
  switch (st.last.by) {
    case Answer::Exact:
      return RelaxResidual(st.exact, arcs);
    case Answer::Warm:
      return RelaxResidual(WarmBlocks(*mi->mInfo, st.log), arcs);
    case Answer::Fast:
      arcs.assign(st.arcs.owner.size(), ResidualArc{});
      return FastResidual(st, st.fast, mi->NextNodeNum - 1, arcs);
    case Answer::Simplex:
      arcs.assign(st.arcs.owner.size(), ResidualArc{});
      return FastResidual(st, Simplex(*mi->mInfo), mi->NextNodeNum - 1, arcs);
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
  SolverState& st = StateOf(mi);
  if (mi->solver == 1) {
    SolveSimplex(st, mi, nodes, arcs);
  } else if (mi->solver == 3) {
    SolveFast(st, mi, nodes, arcs);
  } else if (mi->solver == 2) {
    SolveWarm(st, mi, nodes, arcs);
  } else {
    SolveExact(st, nodes);
    WriteExactFlows(st, mi, arcs);
    st.last = {mi, Answer::Exact};
  }
  if (const auto& observer = RunContext::Of(mi).solveObserver) observer(mi);
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
