#include "engine/solver/relax_solver.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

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
  if (nodeCount > nodeCapacity_ || arcCount > arcCapacity_) {
    Grow(nodeCount, arcCount);
    layoutValid_ = false;
  }
  if (nodeCount != n_ || arcCount != na_) layoutValid_ = false;
  n_ = nodeCount;
  na_ = arcCount;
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

void RelaxSolverBlocks::Infeasible(const char* first, const char* second, i64 node,
                                   const char* third) {
  std::ostream& log = *log_;
  log << FormatMessage(first, {node}) << '\n';
  log << FormatMessage(second, {node}) << '\n';
  if (third != nullptr) log << FormatMessage(third, {node}) << '\n';
  log.flush();
  feasbl_ = false;
}

void RelaxSolverBlocks::relax4_() {
  namespace msg = SolverMessages;
  constexpr i64 LARGE = kLarge;
  const i64 N = n_;
  const i64 NA = na_;
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  unsigned char* const mark = mark_.data();
  const Index* const ob = outBegin_.data();
  const Index* const ib = inBegin_.data();
  const Index* const inArcs = inArcs_.data();
  Index* const label = label_.data();
  Index* const save = save_.data();
  i64* const ddpos = ddpos_.data();
  i64* const ddneg = ddneg_.data();

  feasbl_ = true;
  counters_ = RelaxCounters{};
  // Counters live in locals during the run (member stores would alias the arrays).
  i64 iterations = 0;
  i64 multinode = 0;
  i64 augmentations = 0;
  i64 ascents = 0;
  struct CounterStore {
    RelaxCounters& out;
    const i64 &iterations, &multinode, &augmentations, &ascents;
    ~CounterStore() { out = RelaxCounters{iterations, multinode, augmentations, ascents}; }
  } counterStore{counters_, iterations, multinode, augmentations, ascents};

  // Capacity check: a node whose surplus exceeds its outgoing capacity, or whose demand exceeds
  // its incoming capacity, can never balance. Sums that would pass LARGE are not tested.
  const i64* const selfCap = selfLoopCapacity_.data();
  // A warm start (SolveWarm) brings flows and reduced costs that agree with each other: it skips
  // the whole initialisation and goes straight to the balanced-arc lists. (The capacity check
  // would misread it: its deficits already carry the flows, and its capacities are residual.)
  if (repeat_) goto balancedLists;
  for (i64 v = 1; v <= N; ++v) {
    ddpos[v] = Nd[v].dfct;
    ddneg[v] = -Nd[v].dfct;
    i64 maxcap = 0;
    bool overflow = false;
    for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
      if (maxcap > LARGE - A[a].u) {
        overflow = true;
        break;
      }
      maxcap += A[a].u;
    }
    overflow = overflow || maxcap > LARGE - selfCap[v];
    maxcap += overflow ? 0 : selfCap[v];
    if (overflow || maxcap > LARGE - Nd[v].dfct) continue;
    if (maxcap + Nd[v].dfct < 0) {
      Infeasible(msg::kExogenousInto, msg::kExitCapacity, v, msg::kInfeasible);
      return;
    }
    maxcap = 0;
    for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1])) {
      if (maxcap > LARGE - A[a].u) {
        overflow = true;
        break;
      }
      maxcap += A[a].u;
    }
    overflow = overflow || maxcap > LARGE - selfCap[v];
    maxcap += overflow ? 0 : selfCap[v];
    if (overflow || maxcap > LARGE + Nd[v].dfct) continue;
    if (maxcap - Nd[v].dfct < 0) {
      Infeasible(msg::kExogenousOutOf, msg::kExitCapacity, v, msg::kInfeasible);
      return;
    }
  }

  // Initial flows: arcs of negative reduced cost saturated, the others empty. DDPOS / DDNEG are
  // the directional derivatives of the dual cost at each node.
  for (i64 a = 1; a <= NA; ++a) {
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

  // Initial price improvement by single-node relaxation passes.
  for (int pass = 0, passes = (NA > 10 * N) ? 2 : 3; pass < passes; ++pass) {
    for (i64 v = 1; v <= N; ++v) {
      if (Nd[v].dfct == 0) continue;
      if (ddpos[v] <= 0) {
        i64 delprc = LARGE;
        for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a)
          if (A[a].rc > 0 && A[a].rc < delprc) delprc = A[a].rc;
        for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1]))
          if (A[a].rc < 0 && -A[a].rc < delprc) delprc = -A[a].rc;
        if (delprc == LARGE) {
          if (ddpos[v] == 0) continue;
          Infeasible(msg::kNoBreakpoint, msg::kExitInitial, -1, msg::kInfeasible);
          return;
        }
        for (;;) {
          i64 nxtbrk = LARGE;
          for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
            i64 r = A[a].rc;
            if (r == 0) {
              const i64 w = A[a].endn;
              i64 t;
              if (A[a].u > 0) {
                t = A[a].u;
                Nd[v].dfct += t;
                Nd[w].dfct -= t;
                A[a].x = t;
                A[a].u = 0;
              } else {
                t = A[a].x;
              }
              ddneg[v] -= t;
              ddpos[w] -= t;
            }
            r -= delprc;
            if (r > 0) {
              if (r < nxtbrk) nxtbrk = r;
            } else if (r == 0) {
              ddpos[v] += A[a].u;
              ddneg[A[a].endn] += A[a].u;
            }
            A[a].rc = r;
          }
          for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1])) {
            i64 r = A[a].rc;
            if (r == 0) {
              const i64 w = A[a].startn;
              i64 t;
              if (A[a].x > 0) {
                t = A[a].x;
                Nd[v].dfct += t;
                Nd[w].dfct -= t;
                A[a].u = t;
                A[a].x = 0;
              } else {
                t = A[a].u;
              }
              ddpos[w] -= t;
              ddneg[v] -= t;
            }
            r += delprc;
            if (r < 0) {
              if (-r < nxtbrk) nxtbrk = -r;
            } else if (r == 0) {
              ddneg[A[a].startn] += A[a].x;
              ddpos[v] += A[a].x;
            }
            A[a].rc = r;
          }
          if (ddpos[v] <= 0 && nxtbrk < LARGE)
            delprc = nxtbrk;
          else
            break;
        }
      } else if (ddneg[v] <= 0) {
        i64 delprc = LARGE;
        for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a)
          if (A[a].rc < 0 && -A[a].rc < delprc) delprc = -A[a].rc;
        for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1]))
          if (A[a].rc > 0 && A[a].rc < delprc) delprc = A[a].rc;
        if (delprc == LARGE) {
          if (ddneg[v] == 0) continue;
          Infeasible(msg::kNoBreakpoint, msg::kExitInitial, -1, msg::kInfeasible);
          return;
        }
        for (;;) {
          i64 nxtbrk = LARGE;
          for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
            i64 r = A[a].rc;
            if (r == 0) {
              const i64 w = A[a].endn;
              i64 t;
              if (A[a].x > 0) {
                t = A[a].x;
                Nd[v].dfct -= t;
                Nd[w].dfct += t;
                A[a].u = t;
                A[a].x = 0;
              } else {
                t = A[a].u;
              }
              ddpos[v] -= t;
              ddneg[w] -= t;
            }
            r += delprc;
            if (r < 0) {
              if (-r < nxtbrk) nxtbrk = -r;
            } else if (r == 0) {
              ddneg[v] += A[a].x;
              ddpos[A[a].endn] += A[a].x;
            }
            A[a].rc = r;
          }
          for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1])) {
            i64 r = A[a].rc;
            if (r == 0) {
              const i64 w = A[a].startn;
              i64 t;
              if (A[a].u > 0) {
                t = A[a].u;
                Nd[v].dfct -= t;
                Nd[w].dfct += t;
                A[a].x = t;
                A[a].u = 0;
              } else {
                t = A[a].x;
              }
              ddneg[w] -= t;
              ddpos[v] -= t;
            }
            r -= delprc;
            if (r > 0) {
              if (r < nxtbrk) nxtbrk = r;
            } else if (r == 0) {
              ddpos[A[a].startn] += A[a].u;
              ddneg[v] += A[a].u;
            }
            A[a].rc = r;
          }
          if (ddneg[v] <= 0 && nxtbrk < LARGE)
            delprc = nxtbrk;
          else
            break;
        }
      }
    }
  }

balancedLists:
  // Balanced-arc lists: superset lists of the arcs with zero reduced cost, cleaned lazily. After
  // this the lists run in decreasing arc order.
  for (i64 v = 1; v <= N; ++v) {
    Nd[v].tfstou = 0;
    for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
      A[a].tnxtou = -1;
      if (A[a].rc == 0) {
        A[a].tnxtou = Nd[v].tfstou;
        Nd[v].tfstou = a;
      }
    }
  }
  for (i64 v = 1; v <= N; ++v) {
    Nd[v].tfstin = 0;
    for (const Index a : std::span<const Index>(inArcs + ib[v], inArcs + ib[v + 1])) {
      A[a].tnxtin = -1;
      if (A[a].rc == 0) {
        A[a].tnxtin = Nd[v].tfstin;
        Nd[v].tfstin = a;
      }
    }
  }

  // Main phase.
  i64 numPasses = 0;
  i64 numnz = N;
  i64 numnzNew = 0;
  bool switchMode = false;
  for (i64 i = 1; i <= N; ++i) mark[i] = kUnlabelled;
  Index nlabel = 0;
  constexpr i64 TP = 10;
  const i64 TS = N / 15;
  for (i64 i = 1; i < N; ++i) Nd[i].nxtqueue = i + 1;
  Nd[N].nxtqueue = 1;
  Index node = static_cast<Index>(N);
  Index prevnode = node;
  Index lastqueue = node;

  // Puts v just before the current node, so that it is reached at the end of this cycle.
  auto queueInsert = [&](i64 v) {
    if (Nd[v].nxtqueue == 0) {
      Nd[prevnode].nxtqueue = v;
      Nd[v].nxtqueue = node;
      prevnode = v;
    }
  };

  for (;;) {
    // Next node of the queue.
    prevnode = node;
    node = Nd[node].nxtqueue;
    i64 defcit = Nd[node].dfct;
    if (node == lastqueue) {
      numnz = numnzNew;
      numnzNew = 0;
      lastqueue = prevnode;
      ++numPasses;
    }
    if (defcit == 0) {
      const i64 nxt = Nd[node].nxtqueue;
      if (nxt == node) return;
      Nd[prevnode].nxtqueue = nxt;
      Nd[node].nxtqueue = 0;
      node = nxt;
      continue;
    }

    const bool posit = defcit > 0;
    ++iterations;
    ++numnzNew;
    bool quit = false;
    bool pchange = false;
    i64 nb = 0;
    i64 delx = 0;

    if (posit) {
      // Single-node iteration for a positive deficit.
      const i64 indef = defcit;
      for (i64 a = Nd[node].tfstou; a > 0; a = A[a].tnxtou)
        if (A[a].rc == 0 && A[a].x > 0) {
          delx += A[a].x;
          save[++nb] = a;
        }
      for (i64 a = Nd[node].tfstin; a > 0; a = A[a].tnxtin)
        if (A[a].rc == 0 && A[a].u > 0) {
          delx += A[a].u;
          save[++nb] = -a;
        }
      bool augment = false;
      if (delx > defcit) {
        quit = defcit < indef;
        augment = true;
      } else {
        i64 delprc = LARGE;
        for (Index a = ob[node], aEnd = ob[node + 1]; a < aEnd; ++a)
          if (A[a].rc < 0 && -A[a].rc < delprc) delprc = -A[a].rc;
        for (const Index a : std::span<const Index>(inArcs + ib[node], inArcs + ib[node + 1]))
          if (A[a].rc > 0 && A[a].rc < delprc) delprc = A[a].rc;
        for (;;) {
          // Breakpoint step: delprc holds the next breakpoint of the dual cost along the price.
          if (delx < defcit && delprc == LARGE) {
            Infeasible(msg::kDecreasedUnbounded, msg::kExitSingleNode, node, msg::kInfeasible);
            return;
          }
          if (delx == 0 && delprc == LARGE) {
            quit = true;
            break;
          }
          if (delx > 0) {
            defcit -= delx;
            for (i64 j = 1; j <= nb; ++j) {
              const i64 arc = save[j];
              if (arc > 0) {
                const i64 w = A[arc].endn;
                const i64 t = A[arc].x;
                Nd[w].dfct += t;
                queueInsert(w);
                A[arc].u += t;
                A[arc].x = 0;
              } else {
                const i64 a = -arc;
                const i64 w = A[a].startn;
                const i64 t = A[a].u;
                Nd[w].dfct += t;
                queueInsert(w);
                A[a].x += t;
                A[a].u = 0;
              }
            }
            if (delprc == LARGE) {
              quit = true;
              break;
            }
          }
          // Price change by delprc; the arcs it balances become the new SAVE list.
          nb = 0;
          pchange = true;
          const i64 dp = delprc;
          delprc = LARGE;
          delx = 0;
          for (Index a = ob[node], aEnd = ob[node + 1]; a < aEnd; ++a) {
            const i64 r = A[a].rc + dp;
            A[a].rc = r;
            if (r == 0) {
              save[++nb] = a;
              delx += A[a].x;
            } else if (r < 0 && -r < delprc) {
              delprc = -r;
            }
          }
          for (const Index a : std::span<const Index>(inArcs + ib[node], inArcs + ib[node + 1])) {
            const i64 r = A[a].rc - dp;
            A[a].rc = r;
            if (r == 0) {
              save[++nb] = -a;
              delx += A[a].u;
            } else if (r > 0 && r < delprc) {
              delprc = r;
            }
          }
          // The breakpoint computed with the price change is the one the next step needs.
          if (delx > defcit) {
            quit = defcit < indef;
            augment = true;
            break;
          }
        }
      }
      if (augment) {
        for (i64 j = 1; j <= nb; ++j) {
          const i64 arc = save[j];
          if (arc > 0) {
            const i64 w = A[arc].endn;
            if (Nd[w].dfct < 0) {
              quit = true;
              const i64 dx = std::min({defcit, -Nd[w].dfct, A[arc].x});
              defcit -= dx;
              Nd[w].dfct += dx;
              queueInsert(w);
              A[arc].x -= dx;
              A[arc].u += dx;
            }
          } else {
            const i64 a = -arc;
            const i64 w = A[a].startn;
            if (Nd[w].dfct < 0) {
              quit = true;
              const i64 dx = std::min({defcit, -Nd[w].dfct, A[a].u});
              defcit -= dx;
              Nd[w].dfct += dx;
              queueInsert(w);
              A[a].x += dx;
              A[a].u -= dx;
            }
          }
          if (defcit == 0) break;
        }
      }
      Nd[node].dfct = defcit;
    } else {
      // Single-node iteration for a negative deficit (the mirror).
      defcit = -defcit;
      const i64 indef = defcit;
      for (i64 a = Nd[node].tfstin; a > 0; a = A[a].tnxtin)
        if (A[a].rc == 0 && A[a].x > 0) {
          delx += A[a].x;
          save[++nb] = a;
        }
      for (i64 a = Nd[node].tfstou; a > 0; a = A[a].tnxtou)
        if (A[a].rc == 0 && A[a].u > 0) {
          delx += A[a].u;
          save[++nb] = -a;
        }
      bool augment = false;
      if (delx >= defcit) {
        quit = defcit < indef;
        augment = true;
      } else {
        i64 delprc = LARGE;
        for (const Index a : std::span<const Index>(inArcs + ib[node], inArcs + ib[node + 1]))
          if (A[a].rc < 0 && -A[a].rc < delprc) delprc = -A[a].rc;
        for (Index a = ob[node], aEnd = ob[node + 1]; a < aEnd; ++a)
          if (A[a].rc > 0 && A[a].rc < delprc) delprc = A[a].rc;
        for (;;) {
          if (delx < defcit && delprc == LARGE) {
            Infeasible(msg::kIncreasedUnbounded, msg::kExitSingleNode, node, msg::kInfeasible);
            return;
          }
          if (delx == 0 && delprc == LARGE) {
            quit = true;
            break;
          }
          if (delx > 0) {
            defcit -= delx;
            for (i64 j = 1; j <= nb; ++j) {
              const i64 arc = save[j];
              if (arc > 0) {
                const i64 w = A[arc].startn;
                const i64 t = A[arc].x;
                Nd[w].dfct -= t;
                queueInsert(w);
                A[arc].u += t;
                A[arc].x = 0;
              } else {
                const i64 a = -arc;
                const i64 w = A[a].endn;
                const i64 t = A[a].u;
                Nd[w].dfct -= t;
                queueInsert(w);
                A[a].x += t;
                A[a].u = 0;
              }
            }
            if (delprc == LARGE) {
              quit = true;
              break;
            }
          }
          nb = 0;
          pchange = true;
          const i64 dp = delprc;
          delprc = LARGE;
          delx = 0;
          for (const Index a : std::span<const Index>(inArcs + ib[node], inArcs + ib[node + 1])) {
            const i64 r = A[a].rc + dp;
            A[a].rc = r;
            if (r == 0) {
              save[++nb] = a;
              delx += A[a].x;
            } else if (r < 0 && -r < delprc) {
              delprc = -r;
            }
          }
          for (Index a = ob[node], aEnd = ob[node + 1]; a < aEnd; ++a) {
            const i64 r = A[a].rc - dp;
            A[a].rc = r;
            if (r == 0) {
              save[++nb] = -a;
              delx += A[a].u;
            } else if (r > 0 && r < delprc) {
              delprc = r;
            }
          }
          if (delx >= defcit) {
            quit = defcit < indef;
            augment = true;
            break;
          }
        }
      }
      if (augment) {
        for (i64 j = 1; j <= nb; ++j) {
          const i64 arc = save[j];
          if (arc > 0) {
            const i64 w = A[arc].startn;
            if (Nd[w].dfct > 0) {
              quit = true;
              const i64 dx = std::min({defcit, Nd[w].dfct, A[arc].x});
              defcit -= dx;
              Nd[w].dfct -= dx;
              queueInsert(w);
              A[arc].x -= dx;
              A[arc].u += dx;
            }
          } else {
            const i64 a = -arc;
            const i64 w = A[a].endn;
            if (Nd[w].dfct > 0) {
              quit = true;
              const i64 dx = std::min({defcit, Nd[w].dfct, A[a].u});
              defcit -= dx;
              Nd[w].dfct -= dx;
              queueInsert(w);
              A[a].x += dx;
              A[a].u -= dx;
            }
          }
          if (defcit == 0) break;
        }
      }
      Nd[node].dfct = -defcit;
    }

    if (pchange) {
      // Rebuild the node's balanced lists from the arcs the last price change balanced.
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
      for (i64 j = 1; j <= nb; ++j) {
        const i64 arc = save[j] < 0 ? -save[j] : save[j];
        if (A[arc].tnxtou < 0) {
          A[arc].tnxtou = Nd[A[arc].startn].tfstou;
          Nd[A[arc].startn].tfstou = arc;
        }
        if (A[arc].tnxtin < 0) {
          A[arc].tnxtin = Nd[A[arc].endn].tfstin;
          Nd[A[arc].endn].tfstin = arc;
        }
      }
    }

    // Multinode iterations start only after the queue has been passed through three times.
    if (quit || numPasses <= 3) continue;

    // Multinode iteration from node: grow a labelled set along balanced arcs.
    ++multinode;
    for (i64 j = 1; j <= nlabel; ++j) {
      const i64 v = label[j];
      mark[v] = kUnlabelled;
    }
    nlabel = 1;
    label[1] = node;
    mark[node] = kScanned;
    Nd[node].prdcsr = 0;
    Index nscan = 1;
    i64 dm = Nd[node].dfct;
    delx = 0;
    for (i64 j = 1; j <= nb; ++j) {
      const i64 arc = save[j];
      i64 w;
      if (arc > 0)
        w = posit ? A[arc].endn : A[arc].startn;
      else
        w = posit ? A[-arc].startn : A[-arc].endn;
      if (mark[w] == kUnlabelled) {
        label[++nlabel] = w;
        Nd[w].prdcsr = arc;
        mark[w] = kLabelled;
        delx += arc > 0 ? A[arc].x : A[-arc].u;
      }
    }
    switchMode = numnz < TP;
    const bool fewNonzero = numnz < TS;

    for (;;) {
      i64 naugnod = 0;
      // Scan the next labelled node. Were every labelled node scanned already, there would be
      // nothing to read: go straight to the ascent, which then has the whole set to price.
      if (nscan < nlabel) {
        ++nscan;
        if (fewNonzero && nscan > TS) switchMode = true;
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
        if (posit) {
          i64 prev = 0;
          for (i64 a = Nd[curnode].tfstou; a > 0;) {
            const i64 next = A[a].tnxtou;
            if (A[a].rc == 0) {
              if (A[a].x > 0) {
                const i64 w = A[a].endn;
                if (mark[w] == kUnlabelled) {
                  Nd[w].prdcsr = a;
                  if (Nd[w].dfct < 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  mark[w] = kLabelled;
                  delx += A[a].x;
                }
              }
              prev = a;
            } else {
              A[a].tnxtou = -1;
              if (prev == 0)
                Nd[curnode].tfstou = next;
              else
                A[prev].tnxtou = next;
            }
            a = next;
          }
          prev = 0;
          for (i64 a = Nd[curnode].tfstin; a > 0;) {
            const i64 next = A[a].tnxtin;
            if (A[a].rc == 0) {
              if (A[a].u > 0) {
                const i64 w = A[a].startn;
                if (mark[w] == kUnlabelled) {
                  Nd[w].prdcsr = -a;
                  if (Nd[w].dfct < 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  mark[w] = kLabelled;
                  delx += A[a].u;
                }
              }
              prev = a;
            } else {
              A[a].tnxtin = -1;
              if (prev == 0)
                Nd[curnode].tfstin = next;
              else
                A[prev].tnxtin = next;
            }
            a = next;
          }
          } else {
          i64 prev = 0;
          for (i64 a = Nd[curnode].tfstin; a > 0;) {
            const i64 next = A[a].tnxtin;
            if (A[a].rc == 0) {
              if (A[a].x > 0) {
                const i64 w = A[a].startn;
                if (mark[w] == kUnlabelled) {
                  Nd[w].prdcsr = a;
                  if (Nd[w].dfct > 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  mark[w] = kLabelled;
                  delx += A[a].x;
                }
              }
              prev = a;
            } else {
              A[a].tnxtin = -1;
              if (prev == 0)
                Nd[curnode].tfstin = next;
              else
                A[prev].tnxtin = next;
            }
            a = next;
          }
          prev = 0;
          for (i64 a = Nd[curnode].tfstou; a > 0;) {
            const i64 next = A[a].tnxtou;
            if (A[a].rc == 0) {
              if (A[a].u > 0) {
                const i64 w = A[a].endn;
                if (mark[w] == kUnlabelled) {
                  Nd[w].prdcsr = -a;
                  if (Nd[w].dfct > 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  mark[w] = kLabelled;
                  delx += A[a].u;
                }
              }
              prev = a;
            } else {
              A[a].tnxtou = -1;
              if (prev == 0)
                Nd[curnode].tfstou = next;
              else
                A[prev].tnxtou = next;
            }
            a = next;
          }
          }
        // The arc that reached curnode no longer counts towards the flow that can leave the set.
        const i64 arc = Nd[curnode].prdcsr;
        if (arc > 0)
          delx -= A[arc].x;
        else if (arc < 0)
          delx -= A[-arc].u;
        dm += Nd[curnode].dfct;
      }

      // Ascent when the labelled set is exhausted, or when its cut already promises an ascent.
      if (nscan >= nlabel || (!switchMode && (delx < dm || delx < -dm))) {
        // The ascent works on a copy, so that the loop's own variables never have their address
        // taken and can stay in registers across the array stores.
        AscentState state{dm, delx, nlabel, nscan, node, prevnode, switchMode};
        const bool ascended = posit ? ascnt1_(state) : ascnt2_(state);
        dm = state.dm;
        delx = state.delx;
        nlabel = state.nlabel;
        prevnode = state.prevnode;
        switchMode = state.switchMode;
        ++ascents;
        if (!ascended) {
          Infeasible(msg::kExitMultinode, msg::kInfeasible);
          return;
        }
        if (!switchMode) break;
        naugnod = 0;
        for (i64 j = nscan + 1; j <= nlabel; ++j) {
          const i64 w = label[j];
          if (posit ? Nd[w].dfct < 0 : Nd[w].dfct > 0) save[++naugnod] = w;
        }
      }

      if (naugnod == 0) continue;

      // Augment along the labelled paths from node to each candidate.
      bool nodeDone = false;
      for (i64 j = 1; j <= naugnod; ++j) {
        ++augmentations;
        const i64 cand = save[j];
        if (posit) {
          i64 dx = -Nd[cand].dfct;
          for (i64 w = cand; w != node;) {
            const i64 arc = Nd[w].prdcsr;
            if (arc > 0) {
              dx = std::min(dx, A[arc].x);
              w = A[arc].startn;
            } else {
              dx = std::min(dx, A[-arc].u);
              w = A[-arc].endn;
            }
          }
          dx = std::min(dx, Nd[node].dfct);
          if (dx > 0) {
            queueInsert(cand);
            Nd[cand].dfct += dx;
            Nd[node].dfct -= dx;
            for (i64 w = cand; w != node;) {
              const i64 arc = Nd[w].prdcsr;
              if (arc > 0) {
                A[arc].x -= dx;
                A[arc].u += dx;
                w = A[arc].startn;
              } else {
                A[-arc].x += dx;
                A[-arc].u -= dx;
                w = A[-arc].endn;
              }
            }
          }
        } else {
          i64 dx = Nd[cand].dfct;
          for (i64 w = cand; w != node;) {
            const i64 arc = Nd[w].prdcsr;
            if (arc > 0) {
              dx = std::min(dx, A[arc].x);
              w = A[arc].endn;
            } else {
              dx = std::min(dx, A[-arc].u);
              w = A[-arc].startn;
            }
          }
          dx = std::min(dx, -Nd[node].dfct);
          if (dx > 0) {
            queueInsert(cand);
            Nd[cand].dfct -= dx;
            Nd[node].dfct += dx;
            for (i64 w = cand; w != node;) {
              const i64 arc = Nd[w].prdcsr;
              if (arc > 0) {
                A[arc].x -= dx;
                A[arc].u += dx;
                w = A[arc].endn;
              } else {
                A[-arc].x += dx;
                A[-arc].u -= dx;
                w = A[-arc].startn;
              }
            }
          }
        }
        if (Nd[node].dfct == 0) {
          nodeDone = true;
          break;
        }
        if (Nd[cand].dfct != 0) switchMode = false;
      }
      if (nodeDone) break;
      if (!switchMode) break;
      if (iterations > 8 * augmentations) continue;
      break;
    }
  }
}

// Multinode price change for a labelled set grown from a node of positive deficit. The scanned
// nodes form the set S; the cut is scanned from whichever side is smaller.
bool RelaxSolverBlocks::ascnt1_(AscentState& state) {
  // Locals, not references: stores into the arrays could otherwise alias them.
  const i64 dm = state.dm;
  i64 delx = state.delx;
  i64 nlabel = state.nlabel;
  const i64 nscan = state.nscan;
  const i64 curnode = state.curnode;
  i64 prevnode = state.prevnode;
  bool switchMode = state.switchMode;
  auto finish = [&](bool feasible) {
    state.delx = delx;
    state.nlabel = nlabel;
    state.prevnode = prevnode;
    state.switchMode = switchMode;
    if (!feasible) feasbl_ = false;
    return feasible;
  };

  constexpr i64 LARGE = kLarge;
  const i64 N = n_;
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  unsigned char* const mark = mark_.data();
  const Index* const ob = outBegin_.data();
  const Index* const ib = inBegin_.data();
  const Index* const inArcs = inArcs_.data();
  const Index* const inStart = inStart_.data();
  Index* const label = label_.data();
  Index* const save = save_.data();

  auto queueInsert = [&](i64 v) {
    if (Nd[v].nxtqueue == 0) {
      Nd[prevnode].nxtqueue = v;
      Nd[v].nxtqueue = curnode;
      prevnode = v;
    }
  };
  // The list of newly balanced arcs lives in PRDCSR(1 .. nb), past N in its tail.
  Index* const scratchTail = prdcsr_.data();
  auto storeScratch = [&](i64 j, i64 a) {
    if (j <= N)
      Nd[j].prdcsr = static_cast<Index>(a);
    else
      scratchTail[j] = static_cast<Index>(a);
  };

  i64 delprc = LARGE;
  i64 dlx = 0;
  i64 nsave = 0;

  if (nscan <= N / 2) {
    for (i64 i = 1; i <= nscan; ++i) {
      const i64 v = label[i];
      for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
        const i64 w = A[a].endn;
        if (mark[w] != kScanned) {
          save[++nsave] = a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[w].prdcsr != a) dlx += A[a].x;
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
        const i64 w = inStart[q];
        if (mark[w] != kScanned) {
          const Index a = inArcs[q];
          save[++nsave] = -a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[w].prdcsr != -a) dlx += A[a].u;
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  } else {
    for (i64 v = 1; v <= N; ++v) {
      if (mark[v] == kScanned) continue;
      for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
        if (mark[inStart[q]] == kScanned) {
          const Index a = inArcs[q];
          save[++nsave] = a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[v].prdcsr != a) dlx += A[a].x;
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
        if (mark[A[a].endn] == kScanned) {
          save[++nsave] = -a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[v].prdcsr != -a) dlx += A[a].u;
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  }

  // Enough flow can still leave through balanced arcs: go on labelling instead.
  if (!switchMode && delx + dlx >= dm) {
    switchMode = true;
    return finish(true);
  }
  delx += dlx;

  for (;;) {
    if (delprc == LARGE) {
      return finish(false);
    }
    if (switchMode) {
      // Price change without flow change; label the far ends of the arcs it balances.
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = A[arc].rc + delprc;
          A[arc].rc = r;
          if (r == 0) {
            const i64 w = A[arc].endn;
            if (A[arc].tnxtou < 0) {
              A[arc].tnxtou = Nd[A[arc].startn].tfstou;
              Nd[A[arc].startn].tfstou = arc;
            }
            if (A[arc].tnxtin < 0) {
              A[arc].tnxtin = Nd[w].tfstin;
              Nd[w].tfstin = arc;
            }
            if (mark[w] == kUnlabelled) {
              Nd[w].prdcsr = arc;
              label[++nlabel] = w;
              mark[w] = kLabelled;
            }
          }
        } else {
          const i64 a = -arc;
          const i64 r = A[a].rc - delprc;
          A[a].rc = r;
          if (r == 0) {
            const i64 w = A[a].startn;
            if (A[a].tnxtou < 0) {
              A[a].tnxtou = Nd[w].tfstou;
              Nd[w].tfstou = a;
            }
            if (A[a].tnxtin < 0) {
              A[a].tnxtin = Nd[A[a].endn].tfstin;
              Nd[A[a].endn].tfstin = a;
            }
            if (mark[w] == kUnlabelled) {
              Nd[w].prdcsr = arc;
              label[++nlabel] = w;
              mark[w] = kLabelled;
            }
          }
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
          queueInsert(v);
          v = A[arc].endn;
          Nd[v].dfct += t;
          queueInsert(v);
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
          queueInsert(v);
          v = A[a].endn;
          Nd[v].dfct -= t;
          queueInsert(v);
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

    for (i64 j = 1; j <= nb; ++j) {
      const i64 a = j <= N ? Nd[j].prdcsr : scratchTail[j];
      if (A[a].tnxtin == -1) {
        A[a].tnxtin = Nd[A[a].endn].tfstin;
        Nd[A[a].endn].tfstin = a;
      }
      if (A[a].tnxtou == -1) {
        A[a].tnxtou = Nd[A[a].startn].tfstou;
        Nd[A[a].startn].tfstou = a;
      }
    }
    return finish(true);
  }
}

// Mirror of ascnt1_ for a labelled set grown from a node of negative deficit.
bool RelaxSolverBlocks::ascnt2_(AscentState& state) {
  // Locals, not references: stores into the arrays could otherwise alias them.
  const i64 dm = state.dm;
  i64 delx = state.delx;
  i64 nlabel = state.nlabel;
  const i64 nscan = state.nscan;
  const i64 curnode = state.curnode;
  i64 prevnode = state.prevnode;
  bool switchMode = state.switchMode;
  auto finish = [&](bool feasible) {
    state.delx = delx;
    state.nlabel = nlabel;
    state.prevnode = prevnode;
    state.switchMode = switchMode;
    if (!feasible) feasbl_ = false;
    return feasible;
  };

  constexpr i64 LARGE = kLarge;
  const i64 N = n_;
  ArcState* const A = arcs_.data();
  NodeState* const Nd = nodes_.data();
  unsigned char* const mark = mark_.data();
  const Index* const ob = outBegin_.data();
  const Index* const ib = inBegin_.data();
  const Index* const inArcs = inArcs_.data();
  const Index* const inStart = inStart_.data();
  Index* const label = label_.data();
  Index* const save = save_.data();

  auto queueInsert = [&](i64 v) {
    if (Nd[v].nxtqueue == 0) {
      Nd[prevnode].nxtqueue = v;
      Nd[v].nxtqueue = curnode;
      prevnode = v;
    }
  };
  // The list of newly balanced arcs lives in PRDCSR(1 .. nb), past N in its tail.
  Index* const scratchTail = prdcsr_.data();
  auto storeScratch = [&](i64 j, i64 a) {
    if (j <= N)
      Nd[j].prdcsr = static_cast<Index>(a);
    else
      scratchTail[j] = static_cast<Index>(a);
  };

  i64 delprc = LARGE;
  i64 dlx = 0;
  i64 nsave = 0;

  if (nscan <= N / 2) {
    for (i64 i = 1; i <= nscan; ++i) {
      const i64 v = label[i];
      for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
        const i64 w = inStart[q];
        if (mark[w] != kScanned) {
          const Index a = inArcs[q];
          save[++nsave] = a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[w].prdcsr != a) dlx += A[a].x;
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
        const i64 w = A[a].endn;
        if (mark[w] != kScanned) {
          save[++nsave] = -a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[w].prdcsr != -a) dlx += A[a].u;
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  } else {
    for (i64 v = 1; v <= N; ++v) {
      if (mark[v] == kScanned) continue;
      for (Index a = ob[v], aEnd = ob[v + 1]; a < aEnd; ++a) {
        if (mark[A[a].endn] == kScanned) {
          save[++nsave] = a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[v].prdcsr != a) dlx += A[a].x;
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (Index q = ib[v], qEnd = ib[v + 1]; q < qEnd; ++q) {
        if (mark[inStart[q]] == kScanned) {
          const Index a = inArcs[q];
          save[++nsave] = -a;
          const i64 r = A[a].rc;
          if (r == 0) {
            if (Nd[v].prdcsr != -a) dlx += A[a].u;
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  }

  if (!switchMode && delx + dlx >= -dm) {
    switchMode = true;
    return finish(true);
  }
  delx += dlx;

  for (;;) {
    if (delprc == LARGE) {
      return finish(false);
    }
    if (switchMode) {
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = A[arc].rc + delprc;
          A[arc].rc = r;
          if (r == 0) {
            const i64 w = A[arc].startn;
            if (A[arc].tnxtou < 0) {
              A[arc].tnxtou = Nd[w].tfstou;
              Nd[w].tfstou = arc;
            }
            if (A[arc].tnxtin < 0) {
              A[arc].tnxtin = Nd[A[arc].endn].tfstin;
              Nd[A[arc].endn].tfstin = arc;
            }
            if (mark[w] == kUnlabelled) {
              Nd[w].prdcsr = arc;
              label[++nlabel] = w;
              mark[w] = kLabelled;
            }
          }
        } else {
          const i64 a = -arc;
          const i64 r = A[a].rc - delprc;
          A[a].rc = r;
          if (r == 0) {
            const i64 w = A[a].endn;
            if (A[a].tnxtou < 0) {
              A[a].tnxtou = Nd[A[a].startn].tfstou;
              Nd[A[a].startn].tfstou = a;
            }
            if (A[a].tnxtin < 0) {
              A[a].tnxtin = Nd[w].tfstin;
              Nd[w].tfstin = a;
            }
            if (mark[w] == kUnlabelled) {
              Nd[w].prdcsr = arc;
              label[++nlabel] = w;
              mark[w] = kLabelled;
            }
          }
        }
      }
      return finish(true);
    }

    i64 nb = 0;
    for (i64 j = 1; j <= nsave; ++j) {
      const i64 arc = save[j];
      if (arc > 0) {
        if (A[arc].rc == 0) {
          const i64 t = A[arc].x;
          i64 v = A[arc].startn;
          Nd[v].dfct -= t;
          queueInsert(v);
          v = A[arc].endn;
          Nd[v].dfct += t;
          queueInsert(v);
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
          queueInsert(v);
          v = A[a].endn;
          Nd[v].dfct -= t;
          queueInsert(v);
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

    if (delx <= -dm) {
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
      if (delprc != LARGE || delx < -dm) continue;
    }

    for (i64 j = 1; j <= nb; ++j) {
      const i64 a = j <= N ? Nd[j].prdcsr : scratchTail[j];
      if (A[a].tnxtin == -1) {
        A[a].tnxtin = Nd[A[a].endn].tfstin;
        Nd[A[a].endn].tfstin = a;
      }
      if (A[a].tnxtou == -1) {
        A[a].tnxtou = Nd[A[a].startn].tfstou;
        Nd[A[a].startn].tfstou = a;
      }
    }
    return finish(true);
  }
}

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
