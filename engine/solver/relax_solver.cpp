#include "engine/solver/relax_solver.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <unistd.h>

#include "engine/solver/solver_messages.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

using i64 = std::int64_t;

// Replaces {0}, {1}, ... in a fixed message text by the given integers.
std::string FormatMessage(const char* text, std::initializer_list<i64> values) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // The tests run left to right, so a brace near the end of the text cannot lead to a read past
    // the terminator. One digit is recognised: {0} with the values {7} gives 7, while {10} is
    // copied as it stands. A digit with no matching value disappears from the output.
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      const auto index = static_cast<std::size_t>(p[1] - '0');
      if (index < values.size()) out += std::to_string(*(values.begin() + index));
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

RelaxSolverBlocks::RelaxSolverBlocks() : log_(&nullLog_) {}

void RelaxSolverBlocks::Grow(i64 nodeCount, i64 arcCount) {
  const i64 nodes = std::max(nodeCount, nodeCapacity_);
  const i64 arcs = std::max(arcCount, arcCapacity_);
  const std::string refusal = "The network-flow solver cannot allocate a network of " +
                              std::to_string(nodeCount) + " nodes and " +
                              std::to_string(arcCount) + " arcs.";
  // Refuse up front what cannot fit in memory: with overcommit the allocation itself may
  // succeed and the process die later while the arrays are filled.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    constexpr long double kNodeBytes = 13 * sizeof(i64);
    constexpr long double kArcBytes = 22 * sizeof(i64);
    const long double bytes = kNodeBytes * static_cast<long double>(nodes) +
                              kArcBytes * static_cast<long double>(arcs);
    if (bytes > static_cast<long double>(pages) * static_cast<long double>(pageSize))
      throw FluvixException(refusal);
  }
  try {
    const auto nodeLen = static_cast<std::size_t>(nodes) + 2;
    const auto arcLen = static_cast<std::size_t>(arcs) + 1;
    for (auto* v : {&startn_, &endn_, &lo_, &hi_, &c_, &saved_.startn, &saved_.endn,
                    &saved_.cost, &saved_.rc, &saved_.u, &saved_.x})
      v->resize(arcLen);
    for (auto* v : {&pos_, &arcNumber_, &inArcs_, &inStart_}) v->resize(arcLen);
    arcs_.resize(arcLen);
    for (auto* v : {&exoDeficit_, &ddpos_, &ddneg_, &selfLoopCapacity_, &saved_.imbalance,
                    &saved_.price})
      v->resize(nodeLen);
    for (auto* v : {&outBegin_, &inBegin_, &label_}) v->resize(nodeLen);
    nodes_.resize(nodeLen);
    mark_.resize(nodeLen);
    prdcsr_.resize(std::max(nodeLen, arcLen));
    save_.resize(std::max(2 * arcLen, nodeLen));
  } catch (const std::bad_alloc&) {
    throw FluvixException(refusal);
  } catch (const std::length_error&) {
    throw FluvixException(refusal);
  }
  nodeCapacity_ = nodes;
  arcCapacity_ = arcs;
}

void RelaxSolverBlocks::BeginNetwork(i64 nodeCount, i64 arcCount) {
  // The queue of the main phase needs at least one node.
  if (nodeCount < 1 || arcCount < 0 || nodeCount > kMaxCount || arcCount > kMaxCount)
    throw FluvixException("The network-flow solver cannot hold a network of " +
                          std::to_string(nodeCount) + " nodes and " + std::to_string(arcCount) +
                          " arcs.");
  // Growing or a change of either count makes the stored grouping of arcs useless, since group
  // ends and the self-loop tail depend on both counts. inidat_ then rebuilds it in the next Solve.
  if (nodeCount > nodeCapacity_ || arcCount > arcCapacity_) {
    Grow(nodeCount, arcCount);
    layoutValid_ = false;
  }
  if (nodeCount != n_ || arcCount != na_) layoutValid_ = false;
  n_ = nodeCount;
  na_ = arcCount;
  // Deficits start from zero for each network. Arc ends, bounds and costs are not reset here and
  // keep their former values until they are set again.
  std::fill(exoDeficit_.begin() + 1, exoDeficit_.begin() + 1 + n_, 0);
}

void RelaxSolverBlocks::Solve() {
  warmKept_ = false;
  inidat_();
  ShiftLowerBounds();
  relax4_();
  solutionChecked_ = false;
  if (feasbl_) {
    CheckOUTPUT();
    SaveValues();
    SaveValues_DualPrice();
    if (!solutionChecked_ || saved_.primalCost != saved_.dualCost) ClearValues();
  } else {
    ClearValues();
  }
}

// The solver sees flows above the lower bounds: capacity hi - lo, and at each node a deficit
// raised by its outgoing lower bounds and lowered by its incoming ones. A forced flow (lo = hi)
// becomes an arc of capacity 0 carried entirely by the deficits of its ends.
void RelaxSolverBlocks::ShiftLowerBounds() {
  NodeState* const nodes = nodes_.data();
  const i64* const exo = exoDeficit_.data();
  for (i64 i = 1; i <= n_; ++i) nodes[i].dfct = exo[i];
  for (i64 k = 1; k <= na_; ++k) {
    const i64 lo = lo_[k];
    // An arc 1 -> 2 with lo = 2 and hi = 5 raises the deficit of node 1 by 2, lowers that of node
    // 2 by 2 and leaves a capacity of 3. Flow x = 1 in the solver then stands for 3 units on the
    // arc.
    nodes[startn_[k]].dfct += lo;
    nodes[endn_[k]].dfct -= lo;
    ArcState& arc = arcs_[pos_[k]];
    arc.rc = c_[k];
    arc.x = 0;
    arc.u = hi_[k] - lo;
  }
}

// Adjacency in increasing arc order: the arcs are placed grouped by start node (a counting sort
// that keeps arc order within a group), and the in-lists index them grouped by end node. A
// self-loop changes no deficit and no price difference; it is kept apart (its capacity still
// counts in the capacity check) and is only ever saturated when its cost is negative.
void RelaxSolverBlocks::inidat_() {
  const i64 N = n_;
  const i64 NA = na_;
  Index* const ob = outBegin_.data();
  Index* const ib = inBegin_.data();
  i64* const selfCap = selfLoopCapacity_.data();
  if (layoutValid_) {
    // Same arc ends as the last solve: only the self-loop capacities follow the new bounds.
    for (i64 v = 1; v <= N; ++v) selfCap[v] = 0;
    for (i64 p = NA - selfLoopCount_ + 1; p <= NA; ++p) {
      const i64 k = arcNumber_[static_cast<std::size_t>(p)];
      const i64 s = startn_[k];
      selfCap[s] = std::min(kLarge, selfCap[s] + std::min(kLarge, std::max<i64>(0, hi_[k] - lo_[k])));
    }
    for (i64 v = 1; v <= N; ++v) nodes_[v].prdcsr = 0;
    return;
  }
  for (i64 v = 0; v <= N + 1; ++v) {
    ob[v] = 0;
    ib[v] = 0;
  }
  i64 selfLoops = 0;
  for (i64 k = 1; k <= NA; ++k) {
    if (startn_[k] == endn_[k]) {
      ++selfLoops;
      continue;
    }
    ++ob[startn_[k] + 1];
    ++ib[endn_[k] + 1];
  }
  ob[1] = 1;
  ib[1] = 1;
  for (i64 v = 1; v <= N; ++v) {
    ob[v + 1] += ob[v];
    ib[v + 1] += ib[v];
  }
  // ob[v] / ib[v] now start the groups; advance copies of them while placing the arcs.
  Index* const nextOut = label_.data();
  Index* const nextIn = save_.data();
  for (i64 v = 1; v <= N; ++v) {
    nextOut[v] = ob[v];
    nextIn[v] = ib[v];
    selfCap[v] = 0;
  }
  Index nextSelfLoop = static_cast<Index>(NA - selfLoops + 1);
  for (i64 k = 1; k <= NA; ++k) {
    const i64 s = startn_[k];
    const i64 e = endn_[k];
    Index p;
    if (s == e) {
      p = nextSelfLoop++;
      selfCap[s] = std::min(kLarge, selfCap[s] + std::min(kLarge, std::max<i64>(0, hi_[k] - lo_[k])));
    } else {
      p = nextOut[s]++;
      inStart_[static_cast<std::size_t>(nextIn[e])] = static_cast<Index>(s);
      inArcs_[static_cast<std::size_t>(nextIn[e]++)] = p;
    }
    pos_[k] = p;
    arcNumber_[p] = static_cast<Index>(k);
    ArcState& arc = arcs_[p];
    arc.startn = static_cast<Index>(s);
    arc.endn = static_cast<Index>(e);
  }
  // No node has been labelled through an arc yet.
  for (i64 v = 1; v <= N; ++v) nodes_[v].prdcsr = 0;
  selfLoopCount_ = selfLoops;
  layoutValid_ = true;
}

// Logs the given texts with the node in place of {0} and clears feasbl_. It does not leave the
// solver, so relax4_ must return right after calling it.
void RelaxSolverBlocks::Infeasible(const char* first, const char* second, i64 node,
                                   const char* third) {
  std::ostream& log = *log_;
  log << FormatMessage(first, {node}) << '\n';
  log << FormatMessage(second, {node}) << '\n';
  if (third != nullptr) log << FormatMessage(third, {node}) << '\n';
  log.flush();
  feasbl_ = false;
}

// Puts v just before the current node, so that it is reached at the end of this cycle of the
// queue; prevnode follows it.
inline void RelaxSolverBlocks::QueueInsert(NodeState* nodes, i64 v, Index node, Index& prevnode) {
  if (nodes[v].nxtqueue == 0) {
    nodes[prevnode].nxtqueue = static_cast<Index>(v);
    nodes[v].nxtqueue = node;
    prevnode = static_cast<Index>(v);
  }
}

// Puts a newly balanced arc on the balanced lists it is not on yet (pushed at the head).
inline void RelaxSolverBlocks::ListBalanced(i64 a) {
  ArcState& arc = arcs_[static_cast<std::size_t>(a)];
  NodeState* const nodes = nodes_.data();
  if (arc.tnxtou < 0) {
    arc.tnxtou = nodes[arc.startn].tfstou;
    nodes[arc.startn].tfstou = static_cast<Index>(a);
  }
  if (arc.tnxtin < 0) {
    arc.tnxtin = nodes[arc.endn].tfstin;
    nodes[arc.endn].tfstin = static_cast<Index>(a);
  }
}

// Calls f(position) for the arcs leaving v (kOut) or entering it, in increasing arc number.
template <bool kOut, class F>
inline void RelaxSolverBlocks::ForEachArc(i64 v, F&& f) const {
  if constexpr (kOut) {
    for (Index a = outBegin_[v], aEnd = outBegin_[v + 1]; a < aEnd; ++a) f(a);
  } else {
    const Index* const inArcs = inArcs_.data();
    for (Index q = inBegin_[v], qEnd = inBegin_[v + 1]; q < qEnd; ++q) f(inArcs[q]);
  }
}

// The routines of the main phase are inlined into relax4_ (always_inline in the header): as
// calls, made through the shared library's symbol table and with the state in memory, they made
// the solver 10 to 20 % slower on basin networks.
void RelaxSolverBlocks::relax4_() {
  feasbl_ = true;
  counters_ = RelaxCounters{};
  // A warm start (SolveWarm) brings flows and reduced costs that agree with each other: it skips
  // the whole initialisation and goes straight to the balanced-arc lists. (The capacity check
  // would misread it: its deficits already carry the flows, and its capacities are residual.)
  if (!repeat_) {
    if (!CheckCapacities()) return;
    InitialFlows();
    if (!InitialPasses()) return;
  }
  BuildBalancedLists();

  RelaxState st = StartMainPhase();
  while (NextQueueNode(st)) {
    const bool posit = nodes_[st.node].dfct > 0;
    ++st.counters.iterations;
    ++st.numnzNew;
    const NodeStep step = posit ? SingleNodeIteration<true>(st) : SingleNodeIteration<false>(st);
    if (step == NodeStep::kInfeasible) break;
    // Multinode iterations start only after the queue has been passed through three times.
    if (step == NodeStep::kQuit || st.numPasses <= 3) continue;
    if (!(posit ? MultinodeIteration<true>(st) : MultinodeIteration<false>(st))) break;
  }
  counters_ = st.counters;
}

// Capacity check: a node whose surplus exceeds its outgoing capacity, or whose demand exceeds its
// incoming capacity, can never balance. Sums that would pass LARGE are not tested.
bool RelaxSolverBlocks::CheckCapacities() {
  namespace msg = SolverMessages;
  constexpr i64 LARGE = kLarge;
  const ArcState* const A = arcs_.data();
  const NodeState* const Nd = nodes_.data();
  const i64* const selfCap = selfLoopCapacity_.data();
  for (i64 v = 1; v <= n_; ++v) {
    // Capacity of the arcs of one side plus the self-loops; false when the sum would pass LARGE.
    auto sideCapacity = [&](auto out, i64& maxcap) {
      maxcap = 0;
      bool overflow = false;
      ForEachArc<decltype(out)::value>(v, [&](Index a) {
        if (overflow) return;
        if (maxcap > LARGE - A[a].u)
          overflow = true;
        else
          maxcap += A[a].u;
      });
      overflow = overflow || maxcap > LARGE - selfCap[v];
      maxcap += overflow ? 0 : selfCap[v];
      return !overflow;
    };
    const i64 dfct = Nd[v].dfct;
    i64 maxcap = 0;
    if (!sideCapacity(std::true_type{}, maxcap) || maxcap > LARGE - dfct) continue;
    if (maxcap + dfct < 0) {
      Infeasible(msg::kExogenousInto, msg::kExitCapacity, v, msg::kInfeasible);
      return false;
    }
    if (!sideCapacity(std::false_type{}, maxcap) || maxcap > LARGE + dfct) continue;
    if (maxcap - dfct < 0) {
      Infeasible(msg::kExogenousOutOf, msg::kExitCapacity, v, msg::kInfeasible);
      return false;
    }
  }
  return true;
}

// Initial flows: arcs of negative reduced cost saturated, the others empty. DDPOS / DDNEG are the
// directional derivatives of the dual cost at each node, along a rise and a fall of its price.
void RelaxSolverBlocks::InitialFlows() {
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  i64* const ddpos = ddpos_.data();
  i64* const ddneg = ddneg_.data();
  for (i64 v = 1; v <= n_; ++v) {
    ddpos[v] = Nd[v].dfct;
    ddneg[v] = -Nd[v].dfct;
  }
  for (i64 a = 1; a <= na_; ++a) {
    A[a].x = 0;
    if (A[a].rc <= 0) {
      const i64 s = A[a].startn;
      const i64 e = A[a].endn;
      ddpos[s] += A[a].u;
      ddneg[e] += A[a].u;
      if (A[a].rc < 0) {
        const i64 ua = A[a].u;
        A[a].x = ua;
        A[a].u = 0;
        Nd[s].dfct += ua;
        Nd[e].dfct -= ua;
        ddneg[s] -= ua;
        ddpos[e] -= ua;
      }
    }
  }
}

// Initial price improvement: two or three passes over the nodes in order, each moving the price of
// a node with a deficit as far as the dual cost keeps falling.
bool RelaxSolverBlocks::InitialPasses() {
  namespace msg = SolverMessages;
  const NodeState* const Nd = nodes_.data();
  for (int pass = 0, passes = (na_ > 10 * n_) ? 2 : 3; pass < passes; ++pass) {
    for (i64 v = 1; v <= n_; ++v) {
      if (Nd[v].dfct == 0) continue;
      bool moved = true;
      if (ddpos_[v] <= 0)
        moved = InitialPriceMove<true>(v);
      else if (ddneg_[v] <= 0)
        moved = InitialPriceMove<false>(v);
      if (!moved) {
        Infeasible(msg::kNoBreakpoint, msg::kExitInitial, -1, msg::kInfeasible);
        return false;
      }
    }
  }
  return true;
}

// Moves the price of v up (kRaise) breakpoint by breakpoint while DDPOS(v) <= 0, or down while
// DDNEG(v) <= 0. The fall is the rise seen from the other side: x and u, DDPOS and DDNEG, and the
// signs of reduced costs and deficits exchange roles, which the views below express. Returns
// false when no breakpoint is left although the derivative is still non-zero.
template <bool kRaise>
bool RelaxSolverBlocks::InitialPriceMove(i64 v) {
  constexpr i64 LARGE = kLarge;
  constexpr i64 s = kRaise ? 1 : -1;
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  i64* const dpos = kRaise ? ddpos_.data() : ddneg_.data();  // derivative along the move
  i64* const dneg = kRaise ? ddneg_.data() : ddpos_.data();  // and against it
  auto xOf = [&](Index a) -> i64& { return kRaise ? A[a].x : A[a].u; };
  auto uOf = [&](Index a) -> i64& { return kRaise ? A[a].u : A[a].x; };

  i64 delprc = LARGE;
  ForEachArc<true>(v, [&](Index a) {
    const i64 r = s * A[a].rc;
    if (r > 0 && r < delprc) delprc = r;
  });
  ForEachArc<false>(v, [&](Index a) {
    const i64 r = s * A[a].rc;
    if (r < 0 && -r < delprc) delprc = -r;
  });
  if (delprc == LARGE) return dpos[v] == 0;
  for (;;) {
    i64 nxtbrk = LARGE;
    ForEachArc<true>(v, [&](Index a) {
      i64 r = s * A[a].rc;
      if (r == 0) {
        const i64 w = A[a].endn;
        i64 t;
        if (uOf(a) > 0) {
          t = uOf(a);
          Nd[v].dfct += s * t;
          Nd[w].dfct -= s * t;
          xOf(a) = t;
          uOf(a) = 0;
        } else {
          t = xOf(a);
        }
        dneg[v] -= t;
        dpos[w] -= t;
      }
      r -= delprc;
      if (r > 0) {
        if (r < nxtbrk) nxtbrk = r;
      } else if (r == 0) {
        dpos[v] += uOf(a);
        dneg[A[a].endn] += uOf(a);
      }
      A[a].rc = s * r;
    });
    ForEachArc<false>(v, [&](Index a) {
      i64 r = s * A[a].rc;
      if (r == 0) {
        const i64 w = A[a].startn;
        i64 t;
        if (xOf(a) > 0) {
          t = xOf(a);
          Nd[v].dfct += s * t;
          Nd[w].dfct -= s * t;
          uOf(a) = t;
          xOf(a) = 0;
        } else {
          t = uOf(a);
        }
        dpos[w] -= t;
        dneg[v] -= t;
      }
      r += delprc;
      if (r < 0) {
        if (-r < nxtbrk) nxtbrk = -r;
      } else if (r == 0) {
        dneg[A[a].startn] += xOf(a);
        dpos[v] += xOf(a);
      }
      A[a].rc = s * r;
    });
    if (dpos[v] <= 0 && nxtbrk < LARGE)
      delprc = nxtbrk;
    else
      return true;
  }
}

// Balanced-arc lists: superset lists of the arcs with zero reduced cost, cleaned lazily. After
// this the lists run in decreasing arc order.
void RelaxSolverBlocks::BuildBalancedLists() {
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  for (i64 v = 1; v <= n_; ++v) {
    Nd[v].tfstou = 0;
    ForEachArc<true>(v, [&](Index a) {
      A[a].tnxtou = -1;
      if (A[a].rc == 0) {
        A[a].tnxtou = Nd[v].tfstou;
        Nd[v].tfstou = a;
      }
    });
  }
  for (i64 v = 1; v <= n_; ++v) {
    Nd[v].tfstin = 0;
    ForEachArc<false>(v, [&](Index a) {
      A[a].tnxtin = -1;
      if (A[a].rc == 0) {
        A[a].tnxtin = Nd[v].tfstin;
        Nd[v].tfstin = a;
      }
    });
  }
}

// The queue holds every node in node order, as a ring whose last node is the current one.
RelaxSolverBlocks::RelaxState RelaxSolverBlocks::StartMainPhase() {
  NodeState* const Nd = nodes_.data();
  const i64 N = n_;
  for (i64 i = 1; i <= N; ++i) mark_[i] = kUnlabelled;
  for (i64 i = 1; i < N; ++i) Nd[i].nxtqueue = static_cast<Index>(i + 1);
  Nd[N].nxtqueue = 1;
  RelaxState st{};
  st.node = st.prevnode = st.lastqueue = static_cast<Index>(N);
  st.numnz = N;
  st.ts = N / 15;
  st.arcs = arcs_.data();
  st.nodes = Nd;
  st.mark = mark_.data();
  st.label = label_.data();
  st.save = save_.data();
  return st;
}

// Moves to the next node of the queue with a non-zero deficit, counting passes and dropping the
// balanced nodes met on the way. False when the queue has emptied: every deficit is zero.
inline bool RelaxSolverBlocks::NextQueueNode(RelaxState& st) {
  NodeState* const Nd = st.nodes;
  Index node = st.node;
  Index prevnode = st.prevnode;
  bool found = true;
  for (;;) {
    prevnode = node;
    node = Nd[node].nxtqueue;
    if (node == st.lastqueue) {
      st.numnz = st.numnzNew;
      st.numnzNew = 0;
      st.lastqueue = prevnode;
      ++st.numPasses;
    }
    if (Nd[node].dfct != 0) break;
    // The node after a dropped one stands in as the predecessor for the next step.
    const Index nxt = Nd[node].nxtqueue;
    if (nxt == node) {
      found = false;
      break;
    }
    Nd[prevnode].nxtqueue = nxt;
    Nd[node].nxtqueue = 0;
    node = nxt;
  }
  st.node = node;
  st.prevnode = prevnode;
  return found;
}

// Single-node iteration at st.node. A node of positive deficit (kPositive) needs more net
// inflow: balanced arcs out of it can give up their flow X (entries +a), balanced arcs into it
// can bring up to U more (entries -a). When they offer no more than the deficit, they carry all
// they can and the node's price moves by DELPRC to the next breakpoint (raising the reduced costs
// of its out-arcs, lowering those of its in-arcs), which balances further arcs; once they offer
// more, they serve the neighbours of the other sign of deficit. A negative deficit is the mirror:
// in-arcs and out-arcs, start and end nodes, and the sign of every deficit exchange roles.
// SAVE(1 .. st.nb) ends holding the entries of the last step, from which a multinode iteration
// starts labelling.
template <bool kPositive>
inline RelaxSolverBlocks::NodeStep RelaxSolverBlocks::SingleNodeIteration(RelaxState& st) {
  namespace msg = SolverMessages;
  constexpr i64 LARGE = kLarge;
  constexpr i64 s = kPositive ? 1 : -1;
  ArcState* const A = st.arcs;
  NodeState* const Nd = st.nodes;
  Index* const save = st.save;
  const Index node = st.node;
  Index prevnode = st.prevnode;
  // The neighbour at the other end of a SAVE entry.
  auto farEnd = [&](i64 arc) -> i64 {
    if (arc > 0) return kPositive ? A[arc].endn : A[arc].startn;
    return kPositive ? A[-arc].startn : A[-arc].endn;
  };

  i64 defcit = s * Nd[node].dfct;
  const i64 indef = defcit;
  bool quit = false;
  bool pchange = false;
  i64 nb = 0;
  i64 delx = 0;
  for (i64 a = kPositive ? Nd[node].tfstou : Nd[node].tfstin; a > 0;
       a = kPositive ? A[a].tnxtou : A[a].tnxtin)
    if (A[a].rc == 0 && A[a].x > 0) {
      delx += A[a].x;
      save[++nb] = static_cast<Index>(a);
    }
  for (i64 a = kPositive ? Nd[node].tfstin : Nd[node].tfstou; a > 0;
       a = kPositive ? A[a].tnxtin : A[a].tnxtou)
    if (A[a].rc == 0 && A[a].u > 0) {
      delx += A[a].u;
      save[++nb] = static_cast<Index>(-a);
    }
  // Whether the balanced arcs carry more than the deficit (a negative one: at least as much).
  auto enough = [&] { return kPositive ? delx > defcit : delx >= defcit; };
  bool augment = false;
  if (enough()) {
    quit = defcit < indef;
    augment = true;
  } else {
    i64 delprc = LARGE;
    ForEachArc<kPositive>(node, [&](Index a) {
      if (A[a].rc < 0 && -A[a].rc < delprc) delprc = -A[a].rc;
    });
    ForEachArc<!kPositive>(node, [&](Index a) {
      if (A[a].rc > 0 && A[a].rc < delprc) delprc = A[a].rc;
    });
    for (;;) {
      // Breakpoint step: delprc holds the next breakpoint of the dual cost along the price.
      if (delx < defcit && delprc == LARGE) {
        Infeasible(kPositive ? msg::kDecreasedUnbounded : msg::kIncreasedUnbounded,
                   msg::kExitSingleNode, node, msg::kInfeasible);
        return NodeStep::kInfeasible;
      }
      if (delx == 0 && delprc == LARGE) {
        quit = true;
        break;
      }
      if (delx > 0) {
        // The balanced arcs carry all they can away from the node.
        defcit -= delx;
        for (i64 j = 1; j <= nb; ++j) {
          const i64 arc = save[j];
          const i64 w = farEnd(arc);
          if (arc > 0) {
            const i64 t = A[arc].x;
            Nd[w].dfct += s * t;
            QueueInsert(Nd, w, node, prevnode);
            A[arc].u += t;
            A[arc].x = 0;
          } else {
            const i64 t = A[-arc].u;
            Nd[w].dfct += s * t;
            QueueInsert(Nd, w, node, prevnode);
            A[-arc].x += t;
            A[-arc].u = 0;
          }
        }
        if (delprc == LARGE) {
          quit = true;
          break;
        }
      }
      pchange = true;
      delprc = SingleNodePriceChange<kPositive>(node, delprc, nb, delx);
      // The breakpoint computed with the price change is the one the next step needs.
      if (enough()) {
        quit = defcit < indef;
        augment = true;
        break;
      }
    }
  }
  if (augment) {
    // Serve the neighbours whose deficit has the other sign, as far as the deficit goes.
    for (i64 j = 1; j <= nb; ++j) {
      const i64 arc = save[j];
      const i64 w = farEnd(arc);
      if (s * Nd[w].dfct < 0) {
        quit = true;
        ArcState& e = A[arc > 0 ? arc : -arc];
        const i64 dx = std::min({defcit, -s * Nd[w].dfct, arc > 0 ? e.x : e.u});
        defcit -= dx;
        Nd[w].dfct += s * dx;
        QueueInsert(Nd, w, node, prevnode);
        if (arc > 0) {
          e.x -= dx;
          e.u += dx;
        } else {
          e.x += dx;
          e.u -= dx;
        }
      }
      if (defcit == 0) break;
    }
  }
  Nd[node].dfct = s * defcit;
  if (pchange) RebuildBalancedLists(node, nb);
  st.prevnode = prevnode;
  st.nb = nb;
  return quit ? NodeStep::kQuit : NodeStep::kMultinode;
}

// Moves the price of node by dp (up for a positive deficit): the arcs it balances become the new
// SAVE(1 .. nb), delx the flow they can carry away. Returns the next breakpoint (LARGE if none).
template <bool kPositive>
inline i64 RelaxSolverBlocks::SingleNodePriceChange(Index node, i64 dp, i64& nb, i64& delx) {
  ArcState* const A = arcs_.data();
  Index* const save = save_.data();
  i64 delprc = kLarge;
  i64 count = 0;
  i64 flow = 0;
  ForEachArc<kPositive>(node, [&](Index a) {
    const i64 r = A[a].rc + dp;
    A[a].rc = r;
    if (r == 0) {
      save[++count] = a;
      flow += A[a].x;
    } else if (r < 0 && -r < delprc) {
      delprc = -r;
    }
  });
  ForEachArc<!kPositive>(node, [&](Index a) {
    const i64 r = A[a].rc - dp;
    A[a].rc = r;
    if (r == 0) {
      save[++count] = -a;
      flow += A[a].u;
    } else if (r > 0 && r < delprc) {
      delprc = r;
    }
  });
  nb = count;
  delx = flow;
  return delprc;
}

// After a price change at node: its balanced lists are emptied and the arcs the last change
// balanced (SAVE(1 .. nb)) put on the lists of both their ends.
inline void RelaxSolverBlocks::RebuildBalancedLists(Index node, i64 nb) {
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  const Index* const save = save_.data();
  i64 a = Nd[node].tfstou;
  Nd[node].tfstou = 0;
  while (a > 0) {
    const i64 next = A[a].tnxtou;
    A[a].tnxtou = -1;
    a = next;
  }
  a = Nd[node].tfstin;
  Nd[node].tfstin = 0;
  while (a > 0) {
    const i64 next = A[a].tnxtin;
    A[a].tnxtin = -1;
    a = next;
  }
  for (i64 j = 1; j <= nb; ++j) ListBalanced(save[j] < 0 ? -save[j] : save[j]);
}

// Multinode iteration from st.node: a labelled set grows along balanced arcs, node by node,
// until its cut promises a dual ascent (made by MultinodeAscent) or a labelled node of the other
// sign of deficit is reached (then flow is augmented along the labelled path). False when the
// ascent finds the problem infeasible.
template <bool kPositive>
inline bool RelaxSolverBlocks::MultinodeIteration(RelaxState& st) {
  namespace msg = SolverMessages;
  constexpr i64 s = kPositive ? 1 : -1;
  const NodeState* const Nd = st.nodes;
  const Index* const label = st.label;
  Index* const save = st.save;
  ++st.counters.multinodeIterations;
  StartLabelling<kPositive>(st);
  for (;;) {
    i64 naugnod = 0;
    // Scan the next labelled node. Were every labelled node scanned already, there would be
    // nothing to read: go straight to the ascent, which then has the whole set to price.
    if (st.nscan < st.nlabel) naugnod = ScanLabelledNode<kPositive>(st);
    // Ascent when the labelled set is exhausted, or when its cut already promises an ascent.
    if (st.nscan >= st.nlabel || (!st.switchMode && (st.delx < st.dm || st.delx < -st.dm))) {
      // The ascent works on a copy, so that st never has its address taken and its fields can
      // stay in registers across the array stores.
      RelaxState ascent = st;
      const bool ascended = MultinodeAscent<kPositive>(ascent);
      st = ascent;
      ++st.counters.ascents;
      if (!ascended) {
        Infeasible(msg::kExitMultinode, msg::kInfeasible);
        return false;
      }
      if (!st.switchMode) return true;
      // Candidates for augmentation: the labelled nodes not yet scanned of the other sign.
      naugnod = 0;
      for (i64 j = st.nscan + 1; j <= st.nlabel; ++j)
        if (s * Nd[label[j]].dfct < 0) save[++naugnod] = label[j];
    }
    if (naugnod == 0) continue;
    if (AugmentAlongPaths<kPositive>(st, naugnod)) return true;
    // In augmentation mode the labelling goes on while augmentations stay rare.
    if (!st.switchMode || st.counters.iterations <= 8 * st.counters.augmentations) return true;
  }
}

// Starts the labelled set: the marks of the last multinode iteration are cleared, the node is
// scanned, and the far ends of the arcs its single-node iteration balanced (SAVE(1 .. st.nb))
// are labelled through them.
template <bool kPositive>
inline void RelaxSolverBlocks::StartLabelling(RelaxState& st) {
  constexpr i64 TP = 10;
  const ArcState* const A = st.arcs;
  NodeState* const Nd = st.nodes;
  unsigned char* const mark = st.mark;
  Index* const label = st.label;
  const Index* const save = st.save;
  for (i64 j = 1; j <= st.nlabel; ++j) mark[label[j]] = kUnlabelled;
  const Index node = st.node;
  Index nlabel = 1;
  label[1] = node;
  mark[node] = kScanned;
  Nd[node].prdcsr = 0;
  i64 delx = 0;
  for (i64 j = 1; j <= st.nb; ++j) {
    const i64 arc = save[j];
    i64 w;
    if (arc > 0)
      w = kPositive ? A[arc].endn : A[arc].startn;
    else
      w = kPositive ? A[-arc].startn : A[-arc].endn;
    if (mark[w] == kUnlabelled) {
      label[++nlabel] = static_cast<Index>(w);
      Nd[w].prdcsr = static_cast<Index>(arc);
      mark[w] = kLabelled;
      delx += arc > 0 ? A[arc].x : A[-arc].u;
    }
  }
  st.nlabel = nlabel;
  st.nscan = 1;
  st.dm = Nd[node].dfct;
  st.delx = delx;
  st.switchMode = st.numnz < TP;
  st.fewNonzero = st.numnz < st.ts;
}

// Scans the next labelled node: its balanced arcs that can carry flow in the iteration's
// direction label their far ends (dropping, on the way, the arcs no longer balanced from its
// lists). Returns how many of the new labels are augmentation candidates (in SAVE(1 ..)).
template <bool kPositive>
inline i64 RelaxSolverBlocks::ScanLabelledNode(RelaxState& st) {
  constexpr i64 s = kPositive ? 1 : -1;
  ArcState* const A = st.arcs;
  NodeState* const Nd = st.nodes;
  unsigned char* const mark = st.mark;
  Index* const label = st.label;
  Index* const save = st.save;
  const Index nscan = ++st.nscan;
  Index nlabel = st.nlabel;
  i64 delx = st.delx;
  i64 naugnod = 0;
  // TS: past this many scans with few deficits left, the iteration turns to augmenting.
  if (st.fewNonzero && nscan > st.ts) st.switchMode = true;
  const i64 curnode = label[nscan];
  mark[curnode] = kScanned;
  // The scan is a chain of dependent loads; start fetching the balanced arcs of the nodes
  // scanned next while this one is scanned.
  if (nscan + 2 <= nlabel) {
    const NodeState& upcoming = Nd[label[nscan + 2]];
    __builtin_prefetch(&A[upcoming.tfstou]);
    __builtin_prefetch(&A[upcoming.tfstin]);
  }
  if (nscan + 4 <= nlabel) __builtin_prefetch(&Nd[label[nscan + 4]]);
  if (nscan + 1 <= nlabel) {
    // Its first arcs were fetched one scan ago: fetch the second ones now.
    const NodeState& following = Nd[label[nscan + 1]];
    __builtin_prefetch(&A[A[following.tfstou].tnxtou]);
    __builtin_prefetch(&A[A[following.tfstin].tnxtin]);
  }
  // Walks one balanced list of curnode (out-list or in-list): an arc that can still carry flow
  // (x for entries +a, u for -a) labels its unlabelled far end; an arc no longer balanced leaves.
  auto walk = [&](auto outList, auto plus) {
    constexpr bool kOut = decltype(outList)::value;
    constexpr bool kPlus = decltype(plus)::value;
    Index& head = kOut ? Nd[curnode].tfstou : Nd[curnode].tfstin;
    i64 prev = 0;
    for (i64 a = head; a > 0;) {
      const i64 next = kOut ? A[a].tnxtou : A[a].tnxtin;
      if (A[a].rc == 0) {
        const i64 cap = kPlus ? A[a].x : A[a].u;
        if (cap > 0) {
          const i64 w = kOut ? A[a].endn : A[a].startn;
          if (mark[w] == kUnlabelled) {
            Nd[w].prdcsr = static_cast<Index>(kPlus ? a : -a);
            if (s * Nd[w].dfct < 0) save[++naugnod] = static_cast<Index>(w);
            label[++nlabel] = static_cast<Index>(w);
            mark[w] = kLabelled;
            delx += cap;
          }
        }
        prev = a;
      } else {
        (kOut ? A[a].tnxtou : A[a].tnxtin) = -1;
        if (prev == 0)
          head = static_cast<Index>(next);
        else
          (kOut ? A[prev].tnxtou : A[prev].tnxtin) = static_cast<Index>(next);
      }
      a = next;
    }
  };
  walk(std::bool_constant<kPositive>{}, std::true_type{});
  walk(std::bool_constant<!kPositive>{}, std::false_type{});
  // The arc that reached curnode no longer counts towards the flow that can leave the set.
  const i64 arc = Nd[curnode].prdcsr;
  if (arc > 0)
    delx -= A[arc].x;
  else if (arc < 0)
    delx -= A[-arc].u;
  st.dm += Nd[curnode].dfct;
  st.nlabel = nlabel;
  st.delx = delx;
  return naugnod;
}

// Augments from st.node along the labelled path to each candidate of SAVE(1 .. naugnod) in turn,
// by the least of the deficits and of the path's capacities. Returns true when the node's deficit
// is gone; a candidate left with a deficit ends augmentation mode.
template <bool kPositive>
inline bool RelaxSolverBlocks::AugmentAlongPaths(RelaxState& st, i64 naugnod) {
  constexpr i64 s = kPositive ? 1 : -1;
  ArcState* const A = st.arcs;
  NodeState* const Nd = st.nodes;
  const Index* const save = st.save;
  const Index node = st.node;
  Index prevnode = st.prevnode;
  i64 augmentations = st.counters.augmentations;
  bool switchMode = st.switchMode;
  bool nodeDone = false;
  // The node one step nearer to node along the path, through the labelling arc arc.
  auto back = [&](i64 arc) -> i64 {
    if (arc > 0) return kPositive ? A[arc].startn : A[arc].endn;
    return kPositive ? A[-arc].endn : A[-arc].startn;
  };
  for (i64 j = 1; j <= naugnod; ++j) {
    ++augmentations;
    const i64 cand = save[j];
    i64 dx = -s * Nd[cand].dfct;
    for (i64 w = cand; w != node;) {
      const i64 arc = Nd[w].prdcsr;
      dx = std::min(dx, arc > 0 ? A[arc].x : A[-arc].u);
      w = back(arc);
    }
    dx = std::min(dx, s * Nd[node].dfct);
    if (dx > 0) {
      QueueInsert(Nd, cand, node, prevnode);
      Nd[cand].dfct += s * dx;
      Nd[node].dfct -= s * dx;
      for (i64 w = cand; w != node;) {
        const i64 arc = Nd[w].prdcsr;
        if (arc > 0) {
          A[arc].x -= dx;
          A[arc].u += dx;
        } else {
          A[-arc].x += dx;
          A[-arc].u -= dx;
        }
        w = back(arc);
      }
    }
    if (Nd[node].dfct == 0) {
      nodeDone = true;
      break;
    }
    if (Nd[cand].dfct != 0) switchMode = false;
  }
  st.prevnode = prevnode;
  st.counters.augmentations = augmentations;
  st.switchMode = switchMode;
  return nodeDone;
}

// The arcs across the cut of the scanned set S (the nodes marked scanned), into SAVE(1 ..): those
// whose reduced cost the ascent raises as +a (their flow X can fall), the others as -a (their
// flow can rise by U). For a positive deficit the +a arcs leave S, for a negative one they enter
// it. The cut is read from whichever side is smaller. Also returns the next breakpoint and the
// flow the cut's balanced arcs could carry beyond what the labelling already counted.
template <bool kPositive>
RelaxSolverBlocks::Cut RelaxSolverBlocks::CollectCut(i64 nscan) {
  constexpr i64 LARGE = kLarge;
  const i64 N = n_;
  const ArcState* const A = arcs_.data();
  const NodeState* const Nd = nodes_.data();
  const unsigned char* const mark = mark_.data();
  const Index* const ob = outBegin_.data();
  const Index* const ib = inBegin_.data();
  const Index* const inArcs = inArcs_.data();
  const Index* const inStart = inStart_.data();
  const Index* const label = label_.data();
  Index* const save = save_.data();
  Cut cut{0, LARGE, 0};
  // Arc a of the cut, w its end outside S.
  auto add = [&](auto plus, Index a, i64 w) {
    constexpr bool kPlus = decltype(plus)::value;
    const Index entry = kPlus ? a : -a;
    save[++cut.nsave] = entry;
    const i64 r = A[a].rc;
    if (r == 0) {
      if (Nd[w].prdcsr != entry) cut.dlx += kPlus ? A[a].x : A[a].u;
    } else if (kPlus ? (r < 0 && -r < cut.delprc) : (r > 0 && r < cut.delprc)) {
      cut.delprc = kPlus ? -r : r;
    }
  };
  if (nscan <= N / 2) {
    for (i64 i = 1; i <= nscan; ++i) {
      const i64 v = label[i];
      auto out = [&](auto plus) {
        for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
          const i64 w = A[a].endn;
          if (mark[w] != kScanned) add(plus, a, w);
        }
      };
      auto in = [&](auto plus) {
        for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
          const i64 w = inStart[q];
          if (mark[w] != kScanned) add(plus, inArcs[q], w);
        }
      };
      if constexpr (kPositive) {
        out(std::true_type{});
        in(std::false_type{});
      } else {
        in(std::true_type{});
        out(std::false_type{});
      }
    }
  } else {
    for (i64 v = 1; v <= N; ++v) {
      if (mark[v] == kScanned) continue;
      auto in = [&](auto plus) {
        for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q)
          if (mark[inStart[q]] == kScanned) add(plus, inArcs[q], v);
      };
      auto out = [&](auto plus) {
        for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a)
          if (mark[A[a].endn] == kScanned) add(plus, a, v);
      };
      if constexpr (kPositive) {
        in(std::true_type{});
        out(std::false_type{});
      } else {
        out(std::true_type{});
        in(std::false_type{});
      }
    }
  }
  return cut;
}

// Multinode price change for the scanned set S grown from a node of positive deficit (kPositive)
// or negative deficit; the two differ only in the side of the cut (CollectCut), in the far end a
// newly balanced arc labels, and in the sign of the set's deficit DM. Returns false (and clears
// the feasibility flag) when no breakpoint is left.
template <bool kPositive>
bool RelaxSolverBlocks::MultinodeAscent(RelaxState& st) {
  constexpr i64 LARGE = kLarge;
  // Locals, not references: stores into the arrays could otherwise alias them.
  const i64 dm = kPositive ? st.dm : -st.dm;
  i64 delx = st.delx;
  Index nlabel = st.nlabel;
  const Index curnode = st.node;
  Index prevnode = st.prevnode;
  bool switchMode = st.switchMode;
  auto finish = [&](bool feasible) {
    st.delx = delx;
    st.nlabel = nlabel;
    st.prevnode = prevnode;
    st.switchMode = switchMode;
    if (!feasible) feasbl_ = false;
    return feasible;
  };

  const i64 N = n_;
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  unsigned char* const mark = mark_.data();
  Index* const label = label_.data();
  const Index* const save = save_.data();
  // The list of newly balanced arcs lives in PRDCSR(1 .. nb), past N in its tail.
  Index* const scratchTail = prdcsr_.data();
  auto storeScratch = [&](i64 j, i64 a) {
    if (j <= N)
      Nd[j].prdcsr = static_cast<Index>(a);
    else
      scratchTail[j] = static_cast<Index>(a);
  };

  const Cut cut = CollectCut<kPositive>(st.nscan);
  const i64 nsave = cut.nsave;
  i64 delprc = cut.delprc;
  // Enough flow can still leave through balanced arcs: go on labelling instead.
  if (!switchMode && delx + cut.dlx >= dm) {
    switchMode = true;
    return finish(true);
  }
  delx += cut.dlx;

  for (;;) {
    if (delprc == LARGE) return finish(false);
    if (switchMode) {
      // Price change without flow change; label the far ends of the arcs it balances.
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        const i64 a = arc > 0 ? arc : -arc;
        const i64 r = arc > 0 ? A[a].rc + delprc : A[a].rc - delprc;
        A[a].rc = r;
        if (r != 0) continue;
        ListBalanced(a);
        const i64 w = (arc > 0) == kPositive ? A[a].endn : A[a].startn;
        if (mark[w] == kUnlabelled) {
          Nd[w].prdcsr = static_cast<Index>(arc);
          label[++nlabel] = static_cast<Index>(w);
          mark[w] = kLabelled;
        }
      }
      return finish(true);
    }

    // Price change that moves the flow of the arcs balanced before it out of the cut.
    i64 nb = 0;
    for (i64 j = 1; j <= nsave; ++j) {
      const i64 arc = save[j];
      if (arc > 0) {
        if (A[arc].rc == 0) {
          const i64 t = A[arc].x;
          i64 v = A[arc].startn;
          Nd[v].dfct -= t;
          QueueInsert(Nd, v, curnode, prevnode);
          v = A[arc].endn;
          Nd[v].dfct += t;
          QueueInsert(Nd, v, curnode, prevnode);
          A[arc].u += t;
          A[arc].x = 0;
        }
        A[arc].rc += delprc;
        if (A[arc].rc == 0) {
          delx += A[arc].x;
          storeScratch(++nb, arc);
        }
      } else {
        const i64 a = -arc;
        if (A[a].rc == 0) {
          const i64 t = A[a].u;
          i64 v = A[a].startn;
          Nd[v].dfct += t;
          QueueInsert(Nd, v, curnode, prevnode);
          v = A[a].endn;
          Nd[v].dfct -= t;
          QueueInsert(Nd, v, curnode, prevnode);
          A[a].x += t;
          A[a].u = 0;
        }
        A[a].rc -= delprc;
        if (A[a].rc == 0) {
          delx += A[a].u;
          storeScratch(++nb, a);
        }
      }
    }

    if (delx <= dm) {
      delprc = LARGE;
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = A[arc].rc;
          if (r < 0 && -r < delprc) delprc = -r;
        } else {
          const i64 r = A[-arc].rc;
          if (r > 0 && r < delprc) delprc = r;
        }
      }
      if (delprc != LARGE || delx < dm) continue;
    }

    for (i64 j = 1; j <= nb; ++j) ListBalanced(j <= N ? Nd[j].prdcsr : scratchTail[j]);
    return finish(true);
  }
}

// Tests the result independently of how it was reached: no deficit is left, and each arc fits its
// reduced cost. Failures are logged one by one instead of stopping at the first, with arcs named
// by their own number k through pos_.
void RelaxSolverBlocks::CheckOUTPUT() {
  namespace msg = SolverMessages;
  std::ostream& log = *log_;
  solutionChecked_ = true;
  for (i64 i = 1; i <= n_; ++i) {
    if (nodes_[i].dfct != 0) {
      log << FormatMessage(msg::kNonzeroDeficit, {i, nodes_[i].dfct}) << '\n';
      solutionChecked_ = false;
    }
  }
  for (i64 k = 1; k <= na_; ++k) {
    const ArcState& arc = arcs_[pos_[k]];
    const i64 r = arc.rc;
    const i64 xk = arc.x;
    const i64 uk = arc.u;
    // With r = -3, x = 4 and u = 1 the arc still has room although using it lowers the cost, so
    // the flow cannot be optimal. A balanced arc may carry any amount between its limits.
    if ((r > 0 && xk != 0) || (r < 0 && uk != 0) || (r == 0 && (xk < 0 || uk < 0))) {
      log << FormatMessage(msg::kSlacknessViolated, {k, r, xk, uk}) << '\n';
      solutionChecked_ = false;
    }
  }
  log.flush();
}

void RelaxSolverBlocks::SaveValues() {
  // Everything up to the new counts is overwritten here and by the prices: only what a larger
  // network saved before lies past them and needs clearing.
  const auto nodeEnd = static_cast<std::ptrdiff_t>(saved_.nodeCount) + 1;
  const auto arcEnd = static_cast<std::ptrdiff_t>(saved_.arcCount) + 1;
  const auto nodeFrom = static_cast<std::ptrdiff_t>(n_) + 1;
  const auto arcFrom = static_cast<std::ptrdiff_t>(na_) + 1;
  if (nodeEnd > nodeFrom)
    for (auto* v : {&saved_.imbalance, &saved_.price})
      std::fill(v->begin() + nodeFrom, v->begin() + nodeEnd, 0);
  if (arcEnd > arcFrom)
    for (auto* v : {&saved_.startn, &saved_.endn, &saved_.cost, &saved_.rc, &saved_.u, &saved_.x})
      std::fill(v->begin() + arcFrom, v->begin() + arcEnd, 0);
  saved_.arcCount = na_;
  saved_.nodeCount = n_;
  saved_.primalCost = 0;
  saved_.dualCost = 0;
  i64* const imbalance = saved_.imbalance.data();
  for (i64 i = 1; i <= n_; ++i) imbalance[i] = exoDeficit_[i];
  for (i64 k = 1; k <= na_; ++k) {
    const ArcState& arc = arcs_[pos_[k]];
    saved_.startn[k] = startn_[k];
    saved_.endn[k] = endn_[k];
    saved_.x[k] = arc.x;
    saved_.u[k] = arc.u;
    saved_.rc[k] = arc.rc;
    saved_.cost[k] = c_[k];
    imbalance[startn_[k]] += lo_[k];
    imbalance[endn_[k]] -= lo_[k];
    saved_.primalCost += static_cast<SolverWideInt>(c_[k]) * arc.x;
  }
}

// Prices derived from the saved reduced costs (rc = cost - price(start) + price(end)), and from
// them the dual cost; a correct optimum has dual cost = primal cost.
void RelaxSolverBlocks::SaveValues_DualPrice() {
  namespace msg = SolverMessages;
  std::ostream& log = *log_;
  constexpr i64 kUnassigned = kLarge / 50;
  const i64 N = saved_.nodeCount;
  i64* const price = saved_.price.data();
  const i64* const sstart = saved_.startn.data();
  const i64* const send = saved_.endn.data();
  const i64* const scost = saved_.cost.data();
  const i64* const src = saved_.rc.data();
  for (i64 i = 1; i <= N; ++i) price[i] = kUnassigned;

  // The prices follow from one anchor, the start of the first arc of the first node that has
  // one (price 0), along the arcs in both directions. Reduced costs kept by the relaxation are
  // consistent, so any order reaches the same prices; a search from the anchor reaches each node
  // once, where sweeps over all nodes in order would repeat until no price is new. Nodes not
  // connected to the anchor stay unassigned.
  const Index* const ob = outBegin_.data();
  const Index* const ib = inBegin_.data();
  const Index* const inArcs = inArcs_.data();
  const Index* const arcNumber = arcNumber_.data();
  i64 anchorArc = 0;
  for (i64 i = 1; i <= N && anchorArc == 0; ++i) {
    if (ob[i] < ob[i + 1])
      anchorArc = arcNumber[ob[i]];
    else if (ib[i] < ib[i + 1])
      anchorArc = arcNumber[inArcs[ib[i]]];
  }
  i64 shift = 0;
  if (anchorArc != 0) {
    Index* const queue = label_.data();
    i64 head = 0;
    i64 tail = 0;
    const i64 s = sstart[anchorArc];
    const i64 e = send[anchorArc];
    price[s] = 0;
    price[e] = -(scost[anchorArc] - src[anchorArc]);
    queue[tail++] = static_cast<Index>(s);
    queue[tail++] = static_cast<Index>(e);
    while (head < tail) {
      const i64 v = queue[head++];
      const i64 pv = price[v];
      shift = std::min(shift, pv);
      for (Index p = ob[v], pEnd = ob[v + 1]; p < pEnd; ++p) {
        const i64 k = arcNumber[p];
        const i64 w = send[k];
        if (price[w] == kUnassigned) {
          price[w] = pv - (scost[k] - src[k]);
          queue[tail++] = static_cast<Index>(w);
        }
      }
      for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
        const i64 k = arcNumber[inArcs[q]];
        const i64 w = sstart[k];
        if (price[w] == kUnassigned) {
          price[w] = pv + (scost[k] - src[k]);
          queue[tail++] = static_cast<Index>(w);
        }
      }
    }
  }

  SolverWideInt dual = 0;
  for (i64 i = 1; i <= N; ++i) {
    if (price[i] != kUnassigned) {
      price[i] -= shift;
      dual += static_cast<SolverWideInt>(-saved_.imbalance[i]) * price[i];
    } else if (saved_.imbalance[i] == 0) {
      price[i] = 0;
    } else {
      log << FormatMessage(msg::kDualPriceUnassigned, {i, saved_.imbalance[i]}) << '\n';
    }
  }
  for (i64 k = 1; k <= saved_.arcCount; ++k) {
    const i64 pstart = price[sstart[k]];
    const i64 pend = price[send[k]];
    if (src[k] == scost[k] - (pstart - pend)) {
      dual += static_cast<SolverWideInt>(src[k]) * saved_.x[k];
    } else {
      log << FormatMessage(msg::kIncorrectDualPrices, {k}) << '\n';
      log << FormatMessage(msg::kIncorrectDualPricesDetail,
                           {saved_.x[k], src[k], scost[k], pstart, pend})
          << '\n';
    }
  }
  saved_.dualCost = dual;
  log.flush();
}

// Empties the saved copy over the range the last saved solution used.
void RelaxSolverBlocks::ClearValues() {
  // The ranges come from the stored counts and include the spare slot 0; the counts are therefore
  // set to 0 after the arrays. On an already empty copy just slot 0 is written.
  const auto nodeEnd = static_cast<std::ptrdiff_t>(saved_.nodeCount) + 1;
  const auto arcEnd = static_cast<std::ptrdiff_t>(saved_.arcCount) + 1;
  for (auto* v : {&saved_.imbalance, &saved_.price})
    std::fill(v->begin(), v->begin() + nodeEnd, 0);
  for (auto* v : {&saved_.startn, &saved_.endn, &saved_.cost, &saved_.rc, &saved_.u, &saved_.x})
    std::fill(v->begin(), v->begin() + arcEnd, 0);
  saved_.arcCount = 0;
  saved_.nodeCount = 0;
  saved_.primalCost = 0;
  saved_.dualCost = 0;
}

// Warm start. The last solution is an optimum of the last network: its reduced costs follow
// from its prices, rc = cost - price(start) + price(end). Kept prices with the new costs give
// rc + (new cost - old cost); the flows are then set as complementary slackness asks (an arc of
// positive reduced cost empty, of negative one full) and kept, within the new bounds, on the
// balanced arcs. The main phase of the relaxation removes the deficits this leaves.

bool RelaxSolverBlocks::WarmStartMatches() const {
  if (!warmKept_ || !layoutValid_ || na_ == 0) return false;
  const i64* const cost = c_.data();
  const i64* const then = warmCost_.data();
  for (i64 k = 1; k <= na_; ++k) {
    const i64 a = cost[k];
    const i64 b = then[k];
    if (a == b) continue;
    if (a == 0 || b == 0 || (a > 0) != (b > 0)) return false;
    // The smaller over the larger at least 0.1, in wide arithmetic.
    const SolverWideInt wa = a > 0 ? a : -static_cast<SolverWideInt>(a);
    const SolverWideInt wb = b > 0 ? b : -static_cast<SolverWideInt>(b);
    if (10 * std::min(wa, wb) < std::max(wa, wb)) return false;
  }
  return true;
}

bool RelaxSolverBlocks::StartFromLastSolution() {
  // Reduced costs this far from zero would leave the price changes little room below LARGE.
  constexpr i64 kReducedCostLimit = kLarge / 1000;
  NodeState* const nodes = nodes_.data();
  for (i64 i = 1; i <= n_; ++i) nodes[i].dfct = exoDeficit_[i];
  const i64 selfLoopsFrom = na_ - selfLoopCount_ + 1;
  for (i64 p = 1; p <= na_; ++p) {
    ArcState& arc = arcs_[static_cast<std::size_t>(p)];
    const i64 k = arcNumber_[static_cast<std::size_t>(p)];
    const i64 lo = lo_[k];
    const i64 cap = hi_[k] - lo;
    i64 x;
    if (p >= selfLoopsFrom) {
      // A self-loop's prices cancel: its reduced cost is its cost, and it is set as in a cold
      // solve (full when the cost is negative, else at its lower bound).
      arc.rc = c_[k];
      x = arc.rc < 0 ? cap : 0;
    } else {
      const i64 rc = arc.rc + (c_[k] - warmCost_[k]);
      if (rc > kReducedCostLimit || rc < -kReducedCostLimit) return false;
      arc.rc = rc;
      if (rc > 0)
        x = 0;
      else if (rc < 0)
        x = cap;
      else
        x = std::clamp<i64>(arc.x + warmLo_[k] - lo, 0, cap);
    }
    arc.x = x;
    arc.u = cap - x;
    nodes[arc.startn].dfct += lo + x;
    nodes[arc.endn].dfct -= lo + x;
  }
  return true;
}

bool RelaxSolverBlocks::SolveWarm() {
  bool warm = WarmStartMatches();
  if (warm) {
    inidat_();
    warm = StartFromLastSolution();
  }
  if (warm) {
    // A warm attempt that fails is solved again cold, which writes the lines: this one is quiet.
    std::ostream quiet(nullptr);
    struct Restore {
      RelaxSolverBlocks& self;
      std::ostream* log;
      ~Restore() {
        self.log_ = log;
        self.repeat_ = false;
      }
    } restore{*this, log_};
    log_ = &quiet;
    repeat_ = true;
    relax4_();
    repeat_ = false;
    solutionChecked_ = false;
    if (feasbl_) CheckOUTPUT();
    warm = feasbl_ && solutionChecked_;
    // The warm answer's certificate is the check; the saved copy, with its price derivation,
    // belongs to the cold solves.
    ClearValues();
  }
  if (!warm) Solve();
  warmKept_ = feasbl_ && solutionChecked_;
  if (warmKept_) {
    const auto length = static_cast<std::size_t>(arcCapacity_) + 1;
    if (warmCost_.size() < length) {
      warmCost_.resize(length);
      warmLo_.resize(length);
    }
    std::copy(c_.begin() + 1, c_.begin() + 1 + na_, warmCost_.begin() + 1);
    std::copy(lo_.begin() + 1, lo_.begin() + 1 + na_, warmLo_.begin() + 1);
  }
  return warm;
}

}  // namespace Kwe::Fluvix::FluvixModel
