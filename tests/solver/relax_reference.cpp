/*
 * Solves a minimum-cost network flow with integer data by the RELAX-IV dual ascent method, then
 * checks the result and keeps a copy of it with node prices and both costs. BeginNetwork sizes the
 * arrays and clears the deficits, the arc data must be filled in next, and Solve then runs the
 * phases in a fixed order. Nodes and arcs count from 1, which leaves 0 as the end of a list and
 * lets the sign of an arc number tell its direction. Between steps the relaxation keeps flow at 0
 * where the reduced cost is positive and at capacity where it is negative, and works the deficits
 * down to zero. Arrays such as save_, prdcsr_ and label_ hold different things from phase to
 * phase, so no phase can be moved without checking what it overwrites.
 */
#include "relax_reference.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "libfluvix/common/fluvix_exception.h"

namespace FluvixSolverReference {

using Kwe::Fluvix::FluvixModel::FluvixException;

// The diagnostic texts as the first version printed them.
namespace SolverMessages {


// Infeasible prints these texts as a group of two or three lines: the cause, the phase that found
// it, and the verdict. {0} stands for the node where there is one.
inline constexpr const char* kInfeasible = "PROBLEM IS FOUND TO BE INFEASIBLE.";
inline constexpr const char* kExogenousInto = "EXOGENOUS FLOW INTO NODE {0}.";
inline constexpr const char* kExogenousOutOf = "EXOGENOUS FLOW OUT OF NODE {0}.";
inline constexpr const char* kExitCapacity = "EXIT DURING CAPACITY ADJUSTMENT.";
inline constexpr const char* kNoBreakpoint = "NO BREAKPOINT IS LEFT AND DUAL ASCENT IS STILL POSSIBLE.";
inline constexpr const char* kExitInitial = "EXIT DURING PERFORMING SINGLE NODE RELAXATION ITERATIONS.";
inline constexpr const char* kDecreasedUnbounded = "THE DUAL COST CAN BE DECREASED WITHOUT BOUND.";
inline constexpr const char* kIncreasedUnbounded = "THE DUAL COST CAN BE INCREASED WITHOUT BOUND.";
inline constexpr const char* kExitSingleNode = "EXIT DURING A SINGLE NODE ITERATION AT NODE {0}.";
inline constexpr const char* kExitMultinode = "EXIT DURING TRYING MULTI-NODE PRICE CHANGE.";

// The texts from here on come from the checks after a solve. They report a doubtful solution but
// do not mark the network infeasible.
inline constexpr const char* kNonzeroDeficit = "NONZERO DEFICIT AT NODE {0} = {1}.";
inline constexpr const char* kSlacknessViolated = "COMPLEMENTARY SLACKNESS VIOLATED AT ARC {0}: {1}, {2}, {3}.";
inline constexpr const char* kDualPriceUnassigned = "ERR: DUAL PRICE AT NODE {0} NOT ASSIGNED: dfct = {1}.";
inline constexpr const char* kIncorrectDualPrices = "ERR: INCORRECT DUAL PRICES AT ARC {0}:";
inline constexpr const char* kIncorrectDualPricesDetail = "     x, rc, cost, pstart, pend = {0}, {1}, {2}, {3}, {4}.";

}  // namespace SolverMessages

namespace {

using i64 = std::int64_t;

// Replaces {0}, {1}, ... in a fixed message text by the given integers.
std::string FormatMessage(const char* text, std::initializer_list<i64> values) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // A placeholder is one digit in braces, so at most ten values can be addressed. The tests run
    // left to right and stop at the terminating zero, so p[2] is read only when p[1] is a digit.
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      const auto index = static_cast<std::size_t>(p[1] - '0');
      // An index without a value drops the placeholder and prints nothing for it. With the values
      // {7}, "NODE {0}." becomes "NODE 7.".
      if (index < values.size()) out += std::to_string(*(values.begin() + index));
      // Two characters here and one from the loop header step over the three of the placeholder.
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

// Diagnostics go to standard output until log_ is pointed at another stream; the solver only
// borrows the stream.
ReferenceRelaxSolver::ReferenceRelaxSolver() : log_(&std::cout) {}

void ReferenceRelaxSolver::Grow(i64 nodeCount, i64 arcCount) {
  // Each dimension keeps the larger of the old and the new size, so a network with more arcs but
  // fewer nodes does not shrink the node arrays.
  const i64 nodes = std::max(nodeCount, nodeCapacity_);
  const i64 arcs = std::max(arcCount, arcCapacity_);
  const std::string refusal = "The network-flow solver cannot allocate a network of " +
                              std::to_string(nodeCount) + " nodes and " +
                              std::to_string(arcCount) + " arcs.";
  // Refuse up front what cannot fit in memory: with overcommit the allocation itself may
  // succeed and the process die later while the arrays are filled.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 where it cannot tell the value; the estimate is then skipped and only the
  // allocation itself can refuse.
  if (pages > 0 && pageSize > 0) {
    // Per node there are ten integer arrays plus a share of prdcsr_ and save_, and two byte flags;
    // per arc there are seventeen arrays, one entry of prdcsr_ and two of save_. 1000 nodes and
    // 5000 arcs give 98 * 1000 + 160 * 5000 = 898000 bytes. An array added below must be counted
    // here too.
    constexpr long double kNodeBytes = 12 * sizeof(i64) + 2;
    constexpr long double kArcBytes = 20 * sizeof(i64);
    const long double bytes = kNodeBytes * static_cast<long double>(nodes) +
                              kArcBytes * static_cast<long double>(arcs);
    if (bytes > static_cast<long double>(pages) * static_cast<long double>(pageSize))
      throw FluvixException(refusal);
  }
  try {
    // One extra element, since index 0 is left unused by the numbering from 1.
    const auto nodeLen = static_cast<std::size_t>(nodes) + 1;
    const auto arcLen = static_cast<std::size_t>(arcs) + 1;
    for (auto* v : {&startn_, &endn_, &lo_, &c_, &rc_, &u_, &x_, &nxtou_, &nxtin_, &tnxtou_,
                    &tnxtin_, &saved_.startn, &saved_.endn, &saved_.cost, &saved_.rc, &saved_.u,
                    &saved_.x})
      v->resize(arcLen);
    for (auto* v : {&exoDeficit_, &dfct_, &fou_, &fin_, &label_, &nxtqueue_, &tfstou_, &tfstin_,
                    &saved_.imbalance, &saved_.price})
      v->resize(nodeLen);
    scan_.resize(nodeLen);
    pathId_.resize(nodeLen);
    // prdcsr_ is indexed by node while labelling but holds a list of arcs during a multinode price
    // change, so it must fit the larger of the two.
    prdcsr_.resize(std::max(nodeLen, arcLen));
    // save_ lists arcs from both the outgoing and the incoming side, so one arc can occur twice;
    // later it lists nodes as well.
    save_.resize(std::max(2 * arcLen, nodeLen));
  } catch (const std::bad_alloc&) {
    throw FluvixException(refusal);
  } catch (const std::length_error&) {
    throw FluvixException(refusal);
  }
  // The capacities are recorded only after every resize has succeeded. If one throws, the old,
  // smaller values stand and the next large network comes through here again.
  nodeCapacity_ = nodes;
  arcCapacity_ = arcs;
}

void ReferenceRelaxSolver::BeginNetwork(i64 nodeCount, i64 arcCount) {
  // The queue of the main phase needs at least one node; index arithmetic needs sizes that fit.
  constexpr i64 kMaxCount = std::numeric_limits<i64>::max() / 8;
  // The margin of 8 keeps sums such as 2 * (arcs + 1) within range before any size is computed
  // from the counts.
  if (nodeCount < 1 || arcCount < 0 || nodeCount > kMaxCount || arcCount > kMaxCount)
    throw FluvixException("The network-flow solver cannot hold a network of " +
                          std::to_string(nodeCount) + " nodes and " + std::to_string(arcCount) +
                          " arcs.");
  if (nodeCount > nodeCapacity_ || arcCount > arcCapacity_) Grow(nodeCount, arcCount);
  n_ = nodeCount;
  na_ = arcCount;
  // Only the deficits are reset. The arc arrays keep the values of the previous network, so the
  // caller has to set each arc from 1 to arcCount before Solve.
  std::fill(exoDeficit_.begin() + 1, exoDeficit_.begin() + 1 + n_, 0);
}

// Runs one network through all phases. The upper bounds in u_ are consumed on the way and end as
// unused capacity, so the arcs must be loaded afresh before another call.
void ReferenceRelaxSolver::Solve() {
  ShiftLowerBounds();
  inidat_();
  relax4_();
  // Cleared before the outcome is known, so that an infeasible network does not keep the verdict
  // of the one before it.
  solutionChecked_ = false;
  if (feasbl_) {
    // The order matters: SaveValues fills the copy from which SaveValues_DualPrice derives prices
    // and dual cost.
    CheckOUTPUT();
    SaveValues();
    SaveValues_DualPrice();
    // The saved copy is kept only when the check passed and both costs agree; otherwise it is
    // emptied, so readers find either a verified solution or none.
    if (!solutionChecked_ || saved_.primalCost != saved_.dualCost) ClearValues();
  } else {
    ClearValues();
  }
}

// The solver sees flows above the lower bounds: capacity hi - lo, and at each node a deficit
// raised by its outgoing lower bounds and lowered by its incoming ones. A forced flow (lo = hi)
// becomes an arc of capacity 0 carried entirely by the deficits of its ends.
void ReferenceRelaxSolver::ShiftLowerBounds() {
  // For an arc from node 1 to node 2 with bounds 3 and 10, the capacity becomes 7, the deficit of
  // node 1 rises by 3 and that of node 2 falls by 3. The given deficits in exoDeficit_ stay
  // untouched because SaveValues needs them again.
  i64* const dfct = dfct_.data();
  const i64* const exo = exoDeficit_.data();
  for (i64 i = 1; i <= n_; ++i) dfct[i] = exo[i];
  for (i64 k = 1; k <= na_; ++k) {
    const i64 lo = lo_[k];
    dfct[startn_[k]] += lo;
    dfct[endn_[k]] -= lo;
    x_[k] = 0;
    // u_ is changed in place: it holds the upper bound before this line and the capacity above the
    // lower bound after it.
    u_[k] -= lo;
    rc_[k] = c_[k];
  }
}

// Adjacency lists in increasing arc order, built with LABEL / PRDCSR as tail pointers.
void ReferenceRelaxSolver::inidat_() {
  // Both arrays are free at this point and are overwritten by the main phase. Appending at the
  // tail gives the increasing order, and since the scans follow it, the order can decide which of
  // several equally cheap flows is found.
  i64* const tempin = label_.data();
  i64* const tempou = prdcsr_.data();
  i64* const fou = fou_.data();
  i64* const fin = fin_.data();
  i64* const nxtou = nxtou_.data();
  i64* const nxtin = nxtin_.data();
  for (i64 i = 1; i <= n_; ++i) {
    tempin[i] = 0;
    tempou[i] = 0;
    fou[i] = 0;
    fin[i] = 0;
  }
  for (i64 a = 1; a <= na_; ++a) {
    nxtou[a] = 0;
    nxtin[a] = 0;
    const i64 s = startn_[a];
    const i64 e = endn_[a];
    // A tail of 0 means the node has no arc on that side yet, so the arc becomes the head of its
    // list.
    if (tempou[s] != 0)
      nxtou[tempou[s]] = a;
    else
      fou[s] = a;
    tempou[s] = a;
    if (tempin[e] != 0)
      nxtin[tempin[e]] = a;
    else
      fin[e] = a;
    tempin[e] = a;
  }
}

// Prints the lines with the same node number and clears feasbl_. It does not stop the algorithm,
// so each caller has to leave straight after it. Texts without {0} ignore the node, which is why
// some calls pass -1 or leave it out.
void ReferenceRelaxSolver::Infeasible(const char* first, const char* second, i64 node,
                                   const char* third) {
  std::ostream& log = *log_;
  log << FormatMessage(first, {node}) << '\n';
  log << FormatMessage(second, {node}) << '\n';
  if (third != nullptr) log << FormatMessage(third, {node}) << '\n';
  log.flush();
  feasbl_ = false;
}

// Goes through a capacity check, initial flows, a few cheap price passes and then the main loop,
// which ends when no node has a deficit left or the network proves infeasible. The adjacency lists
// and the shifted bounds must be ready. Throughout, x is the flow on an arc and u the capacity
// still unused, so x + u stays constant for each arc.
void ReferenceRelaxSolver::relax4_() {
  namespace msg = SolverMessages;
  constexpr i64 LARGE = kLarge;
  const i64 N = n_;
  const i64 NA = na_;
  const i64* const startn = startn_.data();
  const i64* const endn = endn_.data();
  const i64* const fou = fou_.data();
  const i64* const nxtou = nxtou_.data();
  const i64* const fin = fin_.data();
  const i64* const nxtin = nxtin_.data();
  i64* const rc = rc_.data();
  i64* const u = u_.data();
  i64* const x = x_.data();
  i64* const dfct = dfct_.data();
  i64* const tfstou = tfstou_.data();
  i64* const tfstin = tfstin_.data();
  i64* const tnxtou = tnxtou_.data();
  i64* const tnxtin = tnxtin_.data();
  // The derivatives borrow the arrays of the balanced-arc lists. They are needed only until the
  // initial passes end, and the list heads are set to 0 after that.
  i64* const ddpos = tfstou;
  i64* const ddneg = tfstin;
  i64* const nxtqueue = nxtqueue_.data();
  i64* const label = label_.data();
  i64* const prdcsr = prdcsr_.data();
  i64* const save = save_.data();
  unsigned char* const scan = scan_.data();
  unsigned char* const pathId = pathId_.data();

  feasbl_ = true;
  counters_ = ReferenceCounters{};
  // Counters live in locals during the run (member stores would alias the arrays).
  i64 iterations = 0;
  i64 multinode = 0;
  i64 augmentations = 0;
  i64 ascents = 0;
  // The destructor stores the counters on each way out, including the early returns for an
  // infeasible network.
  struct CounterStore {
    ReferenceCounters& out;
    const i64 &iterations, &multinode, &augmentations, &ascents;
    ~CounterStore() { out = ReferenceCounters{iterations, multinode, augmentations, ascents}; }
  } counterStore{counters_, iterations, multinode, augmentations, ascents};

  // Capacity check: a node whose surplus exceeds its outgoing capacity, or whose demand exceeds
  // its incoming capacity, can never balance. Sums that would pass LARGE are not tested.
  for (i64 v = 1; v <= N; ++v) {
    ddpos[v] = dfct[v];
    ddneg[v] = -dfct[v];
    i64 maxcap = 0;
    bool overflow = false;
    for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
      // The comparison is made before the addition, so the sum cannot overflow on arcs of very
      // large capacity.
      if (maxcap > LARGE - u[a]) {
        overflow = true;
        break;
      }
      maxcap += u[a];
    }
    if (overflow || maxcap > LARGE - dfct[v]) continue;
    // A negative deficit is a surplus that has to leave. With a deficit of -8 and outgoing
    // capacities 3 and 4 the sum is 7 - 8 = -1, so one unit has nowhere to go.
    if (maxcap + dfct[v] < 0) {
      Infeasible(msg::kExogenousInto, msg::kExitCapacity, v, msg::kInfeasible);
      return;
    }
    maxcap = 0;
    for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
      if (maxcap > LARGE - u[a]) {
        overflow = true;
        break;
      }
      maxcap += u[a];
    }
    if (overflow || maxcap > LARGE + dfct[v]) continue;
    // The mirror test: a deficit of 8 with incoming capacities 3 and 4 gives 7 - 8 = -1.
    if (maxcap - dfct[v] < 0) {
      Infeasible(msg::kExogenousOutOf, msg::kExitCapacity, v, msg::kInfeasible);
      return;
    }
  }

  // Initial flows: arcs of negative reduced cost saturated, the others empty. DDPOS / DDNEG are
  // the directional derivatives of the dual cost at each node.
  for (i64 a = 1; a <= NA; ++a) {
    x[a] = 0;
    // ddpos[v] is the deficit v would have just after its price rises, and ddneg[v] the negated
    // deficit just after it falls. A balanced arc (reduced cost 0) counts at its start for a rise
    // and at its end for a fall, because those changes would make its reduced cost negative and
    // fill it.
    if (rc[a] <= 0) {
      const i64 s = startn[a];
      const i64 e = endn[a];
      ddpos[s] += u[a];
      ddneg[e] += u[a];
      if (rc[a] < 0) {
        const i64 ua = u[a];
        x[a] = ua;
        u[a] = 0;
        // Flow sent out raises the deficit of the sender and lowers that of the receiver; the same
        // signs apply wherever flow is moved below.
        dfct[s] += ua;
        dfct[e] -= ua;
        ddneg[s] -= ua;
        ddpos[e] -= ua;
      }
    }
  }

  // Initial price improvement by single-node relaxation passes.
  const int passes = (NA > 10 * N) ? 2 : 3;
  for (int pass = 0; pass < passes; ++pass) {
    for (i64 v = 1; v <= N; ++v) {
      if (dfct[v] == 0) continue;
      // Even after a rise the node would keep a surplus or just balance, so raising its price does
      // not worsen the dual cost. A rise lowers the reduced cost of outgoing arcs and raises that
      // of incoming ones.
      if (ddpos[v] <= 0) {
        // The step is the smallest change that brings some arc to reduced cost 0, because the
        // derivative stays the same up to there. With outgoing costs 3 and 8 and an incoming one
        // of -5 the step is 3.
        i64 delprc = LARGE;
        for (i64 a = fou[v]; a > 0; a = nxtou[a])
          if (rc[a] > 0 && rc[a] < delprc) delprc = rc[a];
        for (i64 a = fin[v]; a > 0; a = nxtin[a])
          if (rc[a] < 0 && -rc[a] < delprc) delprc = -rc[a];
        // With no breakpoint ahead the derivative holds for any rise. At 0 the dual cost is flat
        // and the node is left alone; below 0 it would improve without end, which proves the
        // network infeasible.
        if (delprc == LARGE) {
          if (ddpos[v] == 0) continue;
          Infeasible(msg::kNoBreakpoint, msg::kExitInitial, -1, msg::kInfeasible);
          return;
        }
        for (;;) {
          i64 nxtbrk = LARGE;
          for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
            i64 r = rc[a];
            // This arc is balanced now and turns negative with the rise, so it must be full first.
            // During these passes an arc is either empty or full, so t is its whole capacity in
            // both branches, and x[a] = t loses no earlier flow.
            if (r == 0) {
              const i64 w = endn[a];
              i64 t;
              if (u[a] > 0) {
                t = u[a];
                dfct[v] += t;
                dfct[w] -= t;
                x[a] = t;
                u[a] = 0;
              } else {
                t = x[a];
              }
              // The arc leaves reduced cost 0, so its share in the opposite derivatives of both
              // ends is taken back.
              ddneg[v] -= t;
              ddpos[w] -= t;
            }
            r -= delprc;
            if (r > 0) {
              if (r < nxtbrk) nxtbrk = r;
            } else if (r == 0) {
              // The arc has just become balanced: a further rise would fill it. Take a deficit of
              // -5 and one outgoing arc with reduced cost 3 and capacity 10: after a step of 3,
              // ddpos goes from -5 to 5 and the rise stops.
              ddpos[v] += u[a];
              ddneg[endn[a]] += u[a];
            }
            rc[a] = r;
          }
          for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
            i64 r = rc[a];
            // An incoming arc turns positive with the rise, so a full one is emptied and its flow
            // goes back into u.
            if (r == 0) {
              const i64 w = startn[a];
              i64 t;
              if (x[a] > 0) {
                t = x[a];
                dfct[v] += t;
                dfct[w] -= t;
                u[a] = t;
                x[a] = 0;
              } else {
                t = u[a];
              }
              ddpos[w] -= t;
              ddneg[v] -= t;
            }
            r += delprc;
            if (r < 0) {
              if (-r < nxtbrk) nxtbrk = -r;
            } else if (r == 0) {
              ddneg[startn[a]] += x[a];
              ddpos[v] += x[a];
            }
            rc[a] = r;
          }
          // nxtbrk is the distance to the next breakpoint measured from the new price, so it can
          // serve as the next step without another scan.
          if (ddpos[v] <= 0 && nxtbrk < LARGE)
            delprc = nxtbrk;
          else
            break;
        }
      } else if (ddneg[v] <= 0) {
        i64 delprc = LARGE;
        for (i64 a = fou[v]; a > 0; a = nxtou[a])
          if (rc[a] < 0 && -rc[a] < delprc) delprc = -rc[a];
        for (i64 a = fin[v]; a > 0; a = nxtin[a])
          if (rc[a] > 0 && rc[a] < delprc) delprc = rc[a];
        if (delprc == LARGE) {
          // As with the rise, a flat dual cost is left alone and an endless improvement means an
          // infeasible network.
          if (ddneg[v] == 0) continue;
          Infeasible(msg::kNoBreakpoint, msg::kExitInitial, -1, msg::kInfeasible);
          return;
        }
        for (;;) {
          i64 nxtbrk = LARGE;
          for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
            i64 r = rc[a];
            if (r == 0) {
              const i64 w = endn[a];
              i64 t;
              if (x[a] > 0) {
                t = x[a];
                dfct[v] -= t;
                dfct[w] += t;
                u[a] = t;
                x[a] = 0;
              } else {
                t = u[a];
              }
              ddpos[v] -= t;
              ddneg[w] -= t;
            }
            r += delprc;
            if (r < 0) {
              if (-r < nxtbrk) nxtbrk = -r;
            } else if (r == 0) {
              ddneg[v] += x[a];
              ddpos[endn[a]] += x[a];
            }
            rc[a] = r;
          }
          for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
            i64 r = rc[a];
            if (r == 0) {
              const i64 w = startn[a];
              i64 t;
              if (u[a] > 0) {
                t = u[a];
                dfct[v] -= t;
                dfct[w] += t;
                x[a] = t;
                u[a] = 0;
              } else {
                t = x[a];
              }
              ddneg[w] -= t;
              ddpos[v] -= t;
            }
            r -= delprc;
            if (r > 0) {
              if (r < nxtbrk) nxtbrk = r;
            } else if (r == 0) {
              ddpos[startn[a]] += u[a];
              ddneg[v] += u[a];
            }
            rc[a] = r;
          }
          if (ddneg[v] <= 0 && nxtbrk < LARGE)
            delprc = nxtbrk;
          else
            break;
        }
      }
    }
  }

  // Balanced-arc lists: superset lists of the arcs with zero reduced cost, cleaned lazily. After
  // this the lists run in decreasing arc order.
  for (i64 v = 1; v <= N; ++v) {
    // From here on these arrays are list heads; the derivatives they held are no longer needed.
    tfstou[v] = 0;
    tfstin[v] = 0;
  }
  for (i64 a = 1; a <= NA; ++a) {
    // -1 marks an arc that is in no list and 0 the end of a list. The insertions further down rely
    // on the difference to avoid linking an arc twice.
    tnxtou[a] = -1;
    tnxtin[a] = -1;
    if (rc[a] == 0) {
      tnxtou[a] = tfstou[startn[a]];
      tfstou[startn[a]] = a;
      tnxtin[a] = tfstin[endn[a]];
      tfstin[endn[a]] = a;
    }
  }

  // Main phase.
  i64 numPasses = 0;
  // numnz is the number of unbalanced nodes treated in the last full pass of the queue and
  // numnzNew the count of the current pass. Few such nodes favour labelling over further price
  // changes.
  i64 numnz = N;
  i64 numnzNew = 0;
  bool switchMode = false;
  for (i64 i = 1; i <= N; ++i) {
    scan[i] = 0;
    pathId[i] = 0;
  }
  i64 nlabel = 0;
  constexpr i64 TP = 10;
  const i64 TS = N / 15;
  // The queue is a ring over the nodes, and an entry of 0 means that the node is out of it. It
  // starts with every node inside; with N = 1 the node follows itself.
  for (i64 i = 1; i < N; ++i) nxtqueue[i] = i + 1;
  nxtqueue[N] = 1;
  i64 node = N;
  i64 prevnode = N;
  i64 lastqueue = N;

  // Puts v just before the current node, so that it is reached at the end of this cycle.
  auto queueInsert = [&](i64 v) {
    // A node already in the ring is left where it is, so callers may offer a node as often as they
    // like.
    if (nxtqueue[v] == 0) {
      nxtqueue[prevnode] = v;
      nxtqueue[v] = node;
      prevnode = v;
    }
  };

  for (;;) {
    // Next node of the queue.
    prevnode = node;
    node = nxtqueue[node];
    i64 defcit = dfct[node];
    // Reaching the marked node completes a pass. The mark then moves to the node before the
    // current one, so that the next pass again covers the ring.
    if (node == lastqueue) {
      numnz = numnzNew;
      numnzNew = 0;
      lastqueue = prevnode;
      ++numPasses;
    }
    // A balanced node leaves the ring. If it is its own successor, no unbalanced node remains and
    // the flow is optimal. Otherwise its successor stays queued but is not treated in this step,
    // as the top of the loop moves on from it.
    if (defcit == 0) {
      const i64 nxt = nxtqueue[node];
      if (nxt == node) return;
      nxtqueue[prevnode] = nxt;
      nxtqueue[node] = 0;
      node = nxt;
      continue;
    }

    const bool posit = defcit > 0;
    ++iterations;
    ++numnzNew;
    // quit says that the single-node step got far enough to skip the multinode step; pchange says
    // that the node's balanced lists have to be rebuilt.
    bool quit = false;
    bool pchange = false;
    i64 nb = 0;
    i64 delx = 0;

    if (posit) {
      // Single-node iteration for a positive deficit.
      const i64 indef = defcit;
      // save gathers the balanced arcs that can lower the deficit: a positive entry is an outgoing
      // arc whose flow can be cut, a negative one an incoming arc that can take more. delx is the
      // total they could contribute. Listed arcs can be stale, hence the test on rc.
      for (i64 a = tfstou[node]; a > 0; a = tnxtou[a])
        if (rc[a] == 0 && x[a] > 0) {
          delx += x[a];
          save[++nb] = a;
        }
      for (i64 a = tfstin[node]; a > 0; a = tnxtin[a])
        if (rc[a] == 0 && u[a] > 0) {
          delx += u[a];
          save[++nb] = -a;
        }
      bool augment = false;
      // With more on offer than needed no price change is due, and quit starts out false because
      // nothing has moved yet. On a tie the branch below moves everything and changes the price,
      // which leaves the dual cost as it is; another comparison here can lead to a different
      // optimum among equals.
      if (delx > defcit) {
        quit = defcit < indef;
        augment = true;
      } else {
        // A deficit is met by lowering the node's price, so the breakpoints are outgoing arcs of
        // negative and incoming arcs of positive reduced cost.
        i64 delprc = LARGE;
        for (i64 a = fou[node]; a > 0; a = nxtou[a])
          if (rc[a] < 0 && -rc[a] < delprc) delprc = -rc[a];
        for (i64 a = fin[node]; a > 0; a = nxtin[a])
          if (rc[a] > 0 && rc[a] < delprc) delprc = rc[a];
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
          // The balanced arcs are about to lose their zero reduced cost, so outgoing ones are
          // emptied and incoming ones filled, whatever that does to the neighbours. Each
          // neighbour's deficit grows, so it has to be queued again.
          if (delx > 0) {
            defcit -= delx;
            for (i64 j = 1; j <= nb; ++j) {
              const i64 arc = save[j];
              if (arc > 0) {
                const i64 w = endn[arc];
                const i64 t = x[arc];
                dfct[w] += t;
                queueInsert(w);
                u[arc] += t;
                x[arc] = 0;
              } else {
                const i64 a = -arc;
                const i64 w = startn[a];
                const i64 t = u[a];
                dfct[w] += t;
                queueInsert(w);
                x[a] += t;
                u[a] = 0;
              }
            }
            // This is reached only when delx equalled the deficit, which is now 0; no further
            // price change is possible or needed.
            if (delprc == LARGE) {
              quit = true;
              break;
            }
          }
          // Price change by delprc; the arcs it balances become the new SAVE list.
          nb = 0;
          // With a deficit of 5, 3 units on offer and a breakpoint of 4, 3 units move, the price
          // falls by 4, and a newly balanced arc carrying 10 gives delx = 10. That exceeds the
          // remaining 2, so the loop ends in an augmentation.
          pchange = true;
          const i64 dp = delprc;
          delprc = LARGE;
          delx = 0;
          for (i64 a = fou[node]; a > 0; a = nxtou[a]) {
            const i64 r = rc[a] + dp;
            rc[a] = r;
            if (r == 0) {
              save[++nb] = a;
              delx += x[a];
            } else if (r < 0 && -r < delprc) {
              delprc = -r;
            }
          }
          for (i64 a = fin[node]; a > 0; a = nxtin[a]) {
            const i64 r = rc[a] - dp;
            rc[a] = r;
            if (r == 0) {
              save[++nb] = -a;
              delx += u[a];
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
        // Flow now goes only to neighbours with a surplus, so no new imbalance arises. With a
        // deficit of 5, a neighbour at -3 and 10 units on the arc, 3 units move, leaving 2 here
        // and 0 there.
        for (i64 j = 1; j <= nb; ++j) {
          const i64 arc = save[j];
          if (arc > 0) {
            const i64 w = endn[arc];
            if (dfct[w] < 0) {
              quit = true;
              const i64 dx = std::min({defcit, -dfct[w], x[arc]});
              defcit -= dx;
              dfct[w] += dx;
              queueInsert(w);
              x[arc] -= dx;
              u[arc] += dx;
            }
          } else {
            const i64 a = -arc;
            const i64 w = startn[a];
            if (dfct[w] < 0) {
              quit = true;
              const i64 dx = std::min({defcit, -dfct[w], u[a]});
              defcit -= dx;
              dfct[w] += dx;
              queueInsert(w);
              x[a] += dx;
              u[a] -= dx;
            }
          }
          if (defcit == 0) break;
        }
      }
      // The local defcit was the valid value throughout the iteration, and the array entry is
      // brought up to date only here.
      dfct[node] = defcit;
    } else {
      // Single-node iteration for a negative deficit (the mirror).
      defcit = -defcit;
      const i64 indef = defcit;
      for (i64 a = tfstin[node]; a > 0; a = tnxtin[a])
        if (rc[a] == 0 && x[a] > 0) {
          delx += x[a];
          save[++nb] = a;
        }
      for (i64 a = tfstou[node]; a > 0; a = tnxtou[a])
        if (rc[a] == 0 && u[a] > 0) {
          delx += u[a];
          save[++nb] = -a;
        }
      bool augment = false;
      // Equality is enough to augment in this branch, unlike in the one for a positive deficit.
      if (delx >= defcit) {
        quit = defcit < indef;
        augment = true;
      } else {
        i64 delprc = LARGE;
        for (i64 a = fin[node]; a > 0; a = nxtin[a])
          if (rc[a] < 0 && -rc[a] < delprc) delprc = -rc[a];
        for (i64 a = fou[node]; a > 0; a = nxtou[a])
          if (rc[a] > 0 && rc[a] < delprc) delprc = rc[a];
        for (;;) {
          // As above, the remaining surplus cannot leave at any price, so the network is
          // infeasible.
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
                const i64 w = startn[arc];
                const i64 t = x[arc];
                dfct[w] -= t;
                queueInsert(w);
                u[arc] += t;
                x[arc] = 0;
              } else {
                const i64 a = -arc;
                const i64 w = endn[a];
                const i64 t = u[a];
                dfct[w] -= t;
                queueInsert(w);
                x[a] += t;
                u[a] = 0;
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
          for (i64 a = fin[node]; a > 0; a = nxtin[a]) {
            const i64 r = rc[a] + dp;
            rc[a] = r;
            if (r == 0) {
              save[++nb] = a;
              delx += x[a];
            } else if (r < 0 && -r < delprc) {
              delprc = -r;
            }
          }
          for (i64 a = fou[node]; a > 0; a = nxtou[a]) {
            const i64 r = rc[a] - dp;
            rc[a] = r;
            if (r == 0) {
              save[++nb] = -a;
              delx += u[a];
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
            const i64 w = startn[arc];
            if (dfct[w] > 0) {
              quit = true;
              const i64 dx = std::min({defcit, dfct[w], x[arc]});
              defcit -= dx;
              dfct[w] -= dx;
              queueInsert(w);
              x[arc] -= dx;
              u[arc] += dx;
            }
          } else {
            const i64 a = -arc;
            const i64 w = endn[a];
            if (dfct[w] > 0) {
              quit = true;
              const i64 dx = std::min({defcit, dfct[w], u[a]});
              defcit -= dx;
              dfct[w] -= dx;
              queueInsert(w);
              x[a] += dx;
              u[a] -= dx;
            }
          }
          if (defcit == 0) break;
        }
      }
      dfct[node] = -defcit;
    }

    if (pchange) {
      // Rebuild the node's balanced lists from the arcs the last price change balanced.
      i64 a = tfstou[node];
      // Unlinked arcs are marked -1 so that they can be inserted again. An arc may stay in the
      // list of its other end although it is no longer balanced; readers test rc and the labelling
      // scan drops it.
      tfstou[node] = 0;
      while (a > 0) {
        const i64 next = tnxtou[a];
        tnxtou[a] = -1;
        a = next;
      }
      a = tfstin[node];
      tfstin[node] = 0;
      while (a > 0) {
        const i64 next = tnxtin[a];
        tnxtin[a] = -1;
        a = next;
      }
      // save still holds the newly balanced arcs with their signs. Each goes into both lists, the
      // one of its start and the one of its end, unless it is already there.
      for (i64 j = 1; j <= nb; ++j) {
        const i64 arc = save[j] < 0 ? -save[j] : save[j];
        if (tnxtou[arc] < 0) {
          tnxtou[arc] = tfstou[startn[arc]];
          tfstou[startn[arc]] = arc;
        }
        if (tnxtin[arc] < 0) {
          tnxtin[arc] = tfstin[endn[arc]];
          tfstin[endn[arc]] = arc;
        }
      }
    }

    // Multinode iterations start only after the queue has been passed through three times.
    if (quit || numPasses <= 3) continue;

    // Multinode iteration from node: grow a labelled set along balanced arcs.
    ++multinode;
    // Only the nodes labelled last time are reset, which costs less than clearing the flags of all
    // nodes. nlabel therefore has to survive between iterations.
    for (i64 j = 1; j <= nlabel; ++j) {
      const i64 v = label[j];
      pathId[v] = 0;
      scan[v] = 0;
    }
    nlabel = 1;
    label[1] = node;
    // pathId marks a labelled node and scan one whose balanced arcs have been examined. label
    // lists them in order, with the scanned ones in the first nscan places.
    pathId[node] = 1;
    scan[node] = 1;
    prdcsr[node] = 0;
    i64 nscan = 1;
    // dm is the total deficit of the scanned nodes and delx the flow that their balanced arcs to
    // labelled but unscanned nodes could supply. An ascent is certain as soon as delx is smaller
    // than dm in size.
    i64 dm = dfct[node];
    delx = 0;
    // The neighbours come from the list the single-node iteration left in save, so nothing may
    // overwrite save between there and here. prdcsr keeps the signed arc by which a node was
    // reached.
    for (i64 j = 1; j <= nb; ++j) {
      const i64 arc = save[j];
      i64 w;
      if (arc > 0)
        w = posit ? endn[arc] : startn[arc];
      else
        w = posit ? startn[-arc] : endn[-arc];
      if (pathId[w] == 0) {
        label[++nlabel] = w;
        prdcsr[w] = arc;
        pathId[w] = 1;
        delx += arc > 0 ? x[arc] : u[-arc];
      }
    }
    // With switchMode set, ascents change prices without moving flow and the labelled paths stay
    // usable; without it, an ascent moves flow and ends the iteration.
    switchMode = numnz < TP;

    for (;;) {
      i64 naugnod = 0;
      // Scan the next labelled node. When every labelled node is scanned already (possible
      // only when all balanced arcs of the start node are self-loops), go straight to the ascent.
      if (nscan < nlabel) {
        ++nscan;
        // The mode also switches once the set has grown large while few unbalanced nodes remain.
        // With 300 nodes TS is 20, so it takes more than 20 scanned nodes and fewer than 20
        // unbalanced ones.
        switchMode = switchMode || (nscan > TS && numnz < TS);
        const i64 curnode = label[nscan];
        scan[curnode] = 1;
        if (posit) {
          i64 prev = 0;
          for (i64 a = tfstou[curnode]; a > 0;) {
            const i64 next = tnxtou[a];
            if (rc[a] == 0) {
              if (x[a] > 0) {
                const i64 w = endn[a];
                if (pathId[w] == 0) {
                  prdcsr[w] = a;
                  // A labelled node with a surplus is a candidate for the augmentation. save is
                  // free for node numbers now, since its arcs were used up when the first labels
                  // were set.
                  if (dfct[w] < 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  pathId[w] = 1;
                  delx += x[a];
                }
              }
              prev = a;
            } else {
              // The arc is no longer balanced and is cut out of the list. prev stays at the last
              // arc kept, with 0 standing for the head of the list.
              tnxtou[a] = -1;
              if (prev == 0)
                tfstou[curnode] = next;
              else
                tnxtou[prev] = next;
            }
            a = next;
          }
          prev = 0;
          for (i64 a = tfstin[curnode]; a > 0;) {
            const i64 next = tnxtin[a];
            if (rc[a] == 0) {
              if (u[a] > 0) {
                const i64 w = startn[a];
                if (pathId[w] == 0) {
                  prdcsr[w] = -a;
                  if (dfct[w] < 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  pathId[w] = 1;
                  delx += u[a];
                }
              }
              prev = a;
            } else {
              tnxtin[a] = -1;
              if (prev == 0)
                tfstin[curnode] = next;
              else
                tnxtin[prev] = next;
            }
            a = next;
          }
        } else {
          // The mirror for a negative deficit: incoming arcs with flow and outgoing arcs with
          // spare capacity lead on, and nodes with a deficit become candidates.
          i64 prev = 0;
          for (i64 a = tfstin[curnode]; a > 0;) {
            const i64 next = tnxtin[a];
            if (rc[a] == 0) {
              if (x[a] > 0) {
                const i64 w = startn[a];
                if (pathId[w] == 0) {
                  prdcsr[w] = a;
                  if (dfct[w] > 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  pathId[w] = 1;
                  delx += x[a];
                }
              }
              prev = a;
            } else {
              tnxtin[a] = -1;
              if (prev == 0)
                tfstin[curnode] = next;
              else
                tnxtin[prev] = next;
            }
            a = next;
          }
          prev = 0;
          for (i64 a = tfstou[curnode]; a > 0;) {
            const i64 next = tnxtou[a];
            if (rc[a] == 0) {
              if (u[a] > 0) {
                const i64 w = endn[a];
                if (pathId[w] == 0) {
                  prdcsr[w] = -a;
                  if (dfct[w] > 0) save[++naugnod] = w;
                  label[++nlabel] = w;
                  pathId[w] = 1;
                  delx += u[a];
                }
              }
              prev = a;
            } else {
              tnxtou[a] = -1;
              if (prev == 0)
                tfstou[curnode] = next;
              else
                tnxtou[prev] = next;
            }
            a = next;
          }
        }
        // The arc that reached curnode no longer counts towards the flow that can leave the set.
        const i64 arc = prdcsr[curnode];
        if (arc > 0)
          delx -= x[arc];
        else if (arc < 0)
          delx -= u[-arc];
        dm += dfct[curnode];
      }

      // Ascent when the labelled set is exhausted, or when its cut already promises an ascent.
      if (nscan >= nlabel || (!switchMode && (delx < dm || delx < -dm))) {
        // The ascent works on a copy, so that the loop's own variables never have their address
        // taken and can stay in registers across the array stores.
        AscentState state{dm, delx, nlabel, nscan, node, prevnode, switchMode};
        // The node and the number of scanned nodes are input only; the other fields may come back
        // changed. false means that the prices could change without limit.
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
        // An ascent that moved flow has overwritten prdcsr with a list of arcs, so the labelled
        // paths are gone and the next node has to be taken.
        if (!switchMode) break;
        naugnod = 0;
        // The candidates are collected again, because save was used for the cut and the ascent may
        // have added labels. They are sought among the nodes labelled but not yet scanned.
        for (i64 j = nscan + 1; j <= nlabel; ++j) {
          const i64 w = label[j];
          if (posit ? dfct[w] < 0 : dfct[w] > 0) save[++naugnod] = w;
        }
      }

      if (naugnod == 0) continue;

      // Augment along the labelled paths from node to each candidate.
      bool nodeDone = false;
      for (i64 j = 1; j <= naugnod; ++j) {
        ++augmentations;
        const i64 cand = save[j];
        if (posit) {
          // The amount is limited by the surplus of the candidate, by each arc on the path and by
          // the deficit of the node. A surplus of 4, arcs allowing 6 and 3, and a deficit of 5
          // give 3.
          i64 dx = -dfct[cand];
          for (i64 w = cand; w != node;) {
            const i64 arc = prdcsr[w];
            if (arc > 0) {
              dx = std::min(dx, x[arc]);
              w = startn[arc];
            } else {
              dx = std::min(dx, u[-arc]);
              w = endn[-arc];
            }
          }
          dx = std::min(dx, dfct[node]);
          // It can be 0 when an earlier candidate has used up an arc shared by both paths; the
          // candidate then keeps its imbalance.
          if (dx > 0) {
            queueInsert(cand);
            dfct[cand] += dx;
            dfct[node] -= dx;
            for (i64 w = cand; w != node;) {
              const i64 arc = prdcsr[w];
              if (arc > 0) {
                x[arc] -= dx;
                u[arc] += dx;
                w = startn[arc];
              } else {
                x[-arc] += dx;
                u[-arc] -= dx;
                w = endn[-arc];
              }
            }
          }
        } else {
          // The same walk with the directions reversed: a positive arc leads from the candidate
          // towards the node, so the walk continues at its end.
          i64 dx = dfct[cand];
          for (i64 w = cand; w != node;) {
            const i64 arc = prdcsr[w];
            if (arc > 0) {
              dx = std::min(dx, x[arc]);
              w = endn[arc];
            } else {
              dx = std::min(dx, u[-arc]);
              w = startn[-arc];
            }
          }
          dx = std::min(dx, -dfct[node]);
          if (dx > 0) {
            queueInsert(cand);
            dfct[cand] -= dx;
            dfct[node] += dx;
            for (i64 w = cand; w != node;) {
              const i64 arc = prdcsr[w];
              if (arc > 0) {
                x[arc] -= dx;
                u[arc] += dx;
                w = endn[arc];
              } else {
                x[-arc] += dx;
                u[-arc] -= dx;
                w = startn[-arc];
              }
            }
          }
        }
        if (dfct[node] == 0) {
          nodeDone = true;
          break;
        }
        // Neither end was balanced, so an arc on the path was the limit and the labels beyond it
        // no longer stand for a usable path. Clearing the mode ends the iteration below.
        if (dfct[cand] != 0) switchMode = false;
      }
      if (nodeDone) break;
      if (!switchMode) break;
      // The same labels are extended only while augmentations are rare compared with single-node
      // iterations. At 100 iterations, 12 augmentations continue (100 > 96) and 13 do not (100 <
      // 104).
      if (iterations > 8 * augmentations) continue;
      break;
    }
  }
}

// Multinode price change for a labelled set grown from a node of positive deficit. The scanned
// nodes form the set S; the cut is scanned from whichever side is smaller.
bool ReferenceRelaxSolver::ascnt1_(AscentState& state) {
  // Locals, not references: stores into the arrays could otherwise alias them.
  const i64 dm = state.dm;
  i64 delx = state.delx;
  i64 nlabel = state.nlabel;
  const i64 nscan = state.nscan;
  const i64 curnode = state.curnode;
  i64 prevnode = state.prevnode;
  bool switchMode = state.switchMode;
  // The common way out: it hands the locals back to the caller and clears feasbl_ when no finite
  // price change is left.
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
  const i64* const startn = startn_.data();
  const i64* const endn = endn_.data();
  const i64* const fou = fou_.data();
  const i64* const nxtou = nxtou_.data();
  const i64* const fin = fin_.data();
  const i64* const nxtin = nxtin_.data();
  i64* const rc = rc_.data();
  i64* const u = u_.data();
  i64* const x = x_.data();
  i64* const dfct = dfct_.data();
  i64* const tfstou = tfstou_.data();
  i64* const tfstin = tfstin_.data();
  i64* const tnxtou = tnxtou_.data();
  i64* const tnxtin = tnxtin_.data();
  i64* const nxtqueue = nxtqueue_.data();
  i64* const label = label_.data();
  i64* const prdcsr = prdcsr_.data();
  i64* const save = save_.data();
  const unsigned char* const scan = scan_.data();
  unsigned char* const pathId = pathId_.data();

  // New entries go just before the node whose iteration is running, as in the main loop.
  auto queueInsert = [&](i64 v) {
    if (nxtqueue[v] == 0) {
      nxtqueue[prevnode] = v;
      nxtqueue[v] = curnode;
      prevnode = v;
    }
  };

  i64 delprc = LARGE;
  i64 dlx = 0;
  i64 nsave = 0;

  // save collects the arcs across the cut, positive for those leaving S and negative for those
  // entering it. The smaller side is walked to reach the same arcs with less work.
  if (nscan <= N / 2) {
    for (i64 i = 1; i <= nscan; ++i) {
      const i64 v = label[i];
      for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
        const i64 w = endn[a];
        if (scan[w] == 0) {
          save[++nsave] = a;
          const i64 r = rc[a];
          // delx already counts the arc by which a labelled but unscanned node was reached, so it
          // is left out here. This needs prdcsr still to hold the labels.
          if (r == 0) {
            if (prdcsr[w] != a) dlx += x[a];
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
        const i64 w = startn[a];
        if (scan[w] == 0) {
          save[++nsave] = -a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[w] != -a) dlx += u[a];
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  } else {
    for (i64 v = 1; v <= N; ++v) {
      if (scan[v] != 0) continue;
      for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
        // Seen from outside S, an arc coming in from a scanned node leaves S, so the signs mean
        // the same as in the other branch.
        if (scan[startn[a]] != 0) {
          save[++nsave] = a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[v] != a) dlx += x[a];
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
        if (scan[endn[a]] != 0) {
          save[++nsave] = -a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[v] != -a) dlx += u[a];
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  }

  // Enough flow can still leave through balanced arcs: go on labelling instead.
  if (!switchMode && delx + dlx >= dm) {
    // Neither prices nor flows have changed here. Setting the mode keeps the caller from asking
    // for an ascent again before all labelled nodes are scanned.
    switchMode = true;
    return finish(true);
  }
  delx += dlx;

  for (;;) {
    // The cut has no further breakpoint while its deficit still exceeds what can flow in, so no
    // price change ends the improvement.
    if (delprc == LARGE) {
      return finish(false);
    }
    // The caller comes here in this mode only when every labelled node is scanned. Balanced arcs
    // across the cut then have no flow to give, or their far ends would be labelled, so slackness
    // holds although no flow moves. With a leaving arc at -4 and an entering one at 7 the step is
    // 4, and they become 0 and 3.
    if (switchMode) {
      // Price change without flow change; label the far ends of the arcs it balances.
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = rc[arc] + delprc;
          rc[arc] = r;
          if (r == 0) {
            const i64 w = endn[arc];
            if (tnxtou[arc] < 0) {
              tnxtou[arc] = tfstou[startn[arc]];
              tfstou[startn[arc]] = arc;
            }
            if (tnxtin[arc] < 0) {
              tnxtin[arc] = tfstin[w];
              tfstin[w] = arc;
            }
            // The newly balanced arc extends the paths beyond S, so the caller can go on scanning
            // from its far end.
            if (pathId[w] == 0) {
              prdcsr[w] = arc;
              label[++nlabel] = w;
              pathId[w] = 1;
            }
          }
        } else {
          const i64 a = -arc;
          const i64 r = rc[a] - delprc;
          rc[a] = r;
          if (r == 0) {
            const i64 w = startn[a];
            if (tnxtou[a] < 0) {
              tnxtou[a] = tfstou[w];
              tfstou[w] = a;
            }
            if (tnxtin[a] < 0) {
              tnxtin[a] = tfstin[endn[a]];
              tfstin[endn[a]] = a;
            }
            if (pathId[w] == 0) {
              prdcsr[w] = arc;
              label[++nlabel] = w;
              pathId[w] = 1;
            }
          }
        }
      }
      return finish(true);
    }

    // Price change that moves the flow of the arcs balanced before it out of the cut.
    i64 nb = 0;
    // The prices of S fall by delprc. Leaving arcs balanced until now become positive and are
    // emptied; entering ones become negative and are filled. Both ends change their deficit and
    // are queued.
    for (i64 j = 1; j <= nsave; ++j) {
      const i64 arc = save[j];
      if (arc > 0) {
        if (rc[arc] == 0) {
          const i64 t = x[arc];
          i64 v = startn[arc];
          dfct[v] -= t;
          queueInsert(v);
          v = endn[arc];
          dfct[v] += t;
          queueInsert(v);
          u[arc] += t;
          x[arc] = 0;
        }
        rc[arc] += delprc;
        // The arc is balanced by this very step; its flow counts towards delx but stays where it
        // is. prdcsr serves as the list of these arcs, which destroys the labelled paths.
        if (rc[arc] == 0) {
          delx += x[arc];
          prdcsr[++nb] = arc;
        }
      } else {
        const i64 a = -arc;
        if (rc[a] == 0) {
          const i64 t = u[a];
          i64 v = startn[a];
          dfct[v] += t;
          queueInsert(v);
          v = endn[a];
          dfct[v] -= t;
          queueInsert(v);
          x[a] += t;
          u[a] = 0;
        }
        rc[a] -= delprc;
        if (rc[a] == 0) {
          delx += u[a];
          prdcsr[++nb] = a;
        }
      }
    }

    // dm keeps the deficit S had on entry and delx adds up over the steps, so dm - delx is the
    // slope of the dual cost. With dm = 10 and delx = 6, a step that adds 3 gives 9 and another is
    // taken; one that then adds 5 gives 14 and the ascent ends.
    if (delx <= dm) {
      delprc = LARGE;
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = rc[arc];
          if (r < 0 && -r < delprc) delprc = -r;
        } else {
          const i64 r = rc[-arc];
          if (r > 0 && r < delprc) delprc = r;
        }
      }
      // On an exact tie without a further breakpoint the ascent is complete. If delx is still
      // short, the next round finds no breakpoint and reports the network as infeasible.
      if (delprc != LARGE || delx < dm) continue;
    }

    // Only the arcs balanced by the last step are linked; those of earlier steps have left reduced
    // cost 0 again.
    for (i64 j = 1; j <= nb; ++j) {
      const i64 a = prdcsr[j];
      if (tnxtin[a] == -1) {
        tnxtin[a] = tfstin[endn[a]];
        tfstin[endn[a]] = a;
      }
      if (tnxtou[a] == -1) {
        tnxtou[a] = tfstou[startn[a]];
        tfstou[startn[a]] = a;
      }
    }
    return finish(true);
  }
}

// Mirror of ascnt1_ for a labelled set grown from a node of negative deficit.
bool ReferenceRelaxSolver::ascnt2_(AscentState& state) {
  // Locals, not references: stores into the arrays could otherwise alias them.
  const i64 dm = state.dm;
  i64 delx = state.delx;
  i64 nlabel = state.nlabel;
  const i64 nscan = state.nscan;
  const i64 curnode = state.curnode;
  i64 prevnode = state.prevnode;
  bool switchMode = state.switchMode;
  // As in ascnt1_, this hands the locals back and records an infeasible network.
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
  const i64* const startn = startn_.data();
  const i64* const endn = endn_.data();
  const i64* const fou = fou_.data();
  const i64* const nxtou = nxtou_.data();
  const i64* const fin = fin_.data();
  const i64* const nxtin = nxtin_.data();
  i64* const rc = rc_.data();
  i64* const u = u_.data();
  i64* const x = x_.data();
  i64* const dfct = dfct_.data();
  i64* const tfstou = tfstou_.data();
  i64* const tfstin = tfstin_.data();
  i64* const tnxtou = tnxtou_.data();
  i64* const tnxtin = tnxtin_.data();
  i64* const nxtqueue = nxtqueue_.data();
  i64* const label = label_.data();
  i64* const prdcsr = prdcsr_.data();
  i64* const save = save_.data();
  const unsigned char* const scan = scan_.data();
  unsigned char* const pathId = pathId_.data();

  auto queueInsert = [&](i64 v) {
    if (nxtqueue[v] == 0) {
      nxtqueue[prevnode] = v;
      nxtqueue[v] = curnode;
      prevnode = v;
    }
  };

  i64 delprc = LARGE;
  i64 dlx = 0;
  i64 nsave = 0;

  // Here positive entries of save are arcs entering S and negative ones arcs leaving it, the
  // reverse of ascnt1_, so the signs of the price steps below can stay the same while the prices
  // of S rise.
  if (nscan <= N / 2) {
    for (i64 i = 1; i <= nscan; ++i) {
      const i64 v = label[i];
      for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
        const i64 w = startn[a];
        if (scan[w] == 0) {
          save[++nsave] = a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[w] != a) dlx += x[a];
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
        const i64 w = endn[a];
        if (scan[w] == 0) {
          save[++nsave] = -a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[w] != -a) dlx += u[a];
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  } else {
    for (i64 v = 1; v <= N; ++v) {
      if (scan[v] != 0) continue;
      for (i64 a = fou[v]; a > 0; a = nxtou[a]) {
        if (scan[endn[a]] != 0) {
          save[++nsave] = a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[v] != a) dlx += x[a];
          } else if (r < 0 && -r < delprc) {
            delprc = -r;
          }
        }
      }
      for (i64 a = fin[v]; a > 0; a = nxtin[a]) {
        if (scan[startn[a]] != 0) {
          save[++nsave] = -a;
          const i64 r = rc[a];
          if (r == 0) {
            if (prdcsr[v] != -a) dlx += u[a];
          } else if (r > 0 && r < delprc) {
            delprc = r;
          }
        }
      }
    }
  }

  // dm is negative for a surplus, hence the comparison with -dm. If the balanced arcs can carry at
  // least the surplus away, labelling goes on with prices unchanged.
  if (!switchMode && delx + dlx >= -dm) {
    switchMode = true;
    return finish(true);
  }
  delx += dlx;

  for (;;) {
    // The surplus of S cannot leave at any price.
    if (delprc == LARGE) {
      return finish(false);
    }
    if (switchMode) {
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = rc[arc] + delprc;
          rc[arc] = r;
          if (r == 0) {
            const i64 w = startn[arc];
            if (tnxtou[arc] < 0) {
              tnxtou[arc] = tfstou[w];
              tfstou[w] = arc;
            }
            if (tnxtin[arc] < 0) {
              tnxtin[arc] = tfstin[endn[arc]];
              tfstin[endn[arc]] = arc;
            }
            // A newly balanced arc can carry surplus out of S, or give up flow coming in, so its
            // far end joins the labelled set.
            if (pathId[w] == 0) {
              prdcsr[w] = arc;
              label[++nlabel] = w;
              pathId[w] = 1;
            }
          }
        } else {
          const i64 a = -arc;
          const i64 r = rc[a] - delprc;
          rc[a] = r;
          if (r == 0) {
            const i64 w = endn[a];
            if (tnxtou[a] < 0) {
              tnxtou[a] = tfstou[startn[a]];
              tfstou[startn[a]] = a;
            }
            if (tnxtin[a] < 0) {
              tnxtin[a] = tfstin[w];
              tfstin[w] = a;
            }
            if (pathId[w] == 0) {
              prdcsr[w] = arc;
              label[++nlabel] = w;
              pathId[w] = 1;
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
        // An entering arc is emptied and a leaving one filled before the price step, so S loses t
        // units of its surplus for each.
        if (rc[arc] == 0) {
          const i64 t = x[arc];
          i64 v = startn[arc];
          dfct[v] -= t;
          queueInsert(v);
          v = endn[arc];
          dfct[v] += t;
          queueInsert(v);
          u[arc] += t;
          x[arc] = 0;
        }
        rc[arc] += delprc;
        if (rc[arc] == 0) {
          delx += x[arc];
          prdcsr[++nb] = arc;
        }
      } else {
        const i64 a = -arc;
        if (rc[a] == 0) {
          const i64 t = u[a];
          i64 v = startn[a];
          dfct[v] += t;
          queueInsert(v);
          v = endn[a];
          dfct[v] -= t;
          queueInsert(v);
          x[a] += t;
          u[a] = 0;
        }
        rc[a] -= delprc;
        if (rc[a] == 0) {
          delx += u[a];
          prdcsr[++nb] = a;
        }
      }
    }

    // The slope test of ascnt1_ with the surplus -dm: steps continue until the flow counted at the
    // breakpoints passes it.
    if (delx <= -dm) {
      delprc = LARGE;
      for (i64 j = 1; j <= nsave; ++j) {
        const i64 arc = save[j];
        if (arc > 0) {
          const i64 r = rc[arc];
          if (r < 0 && -r < delprc) delprc = -r;
        } else {
          const i64 r = rc[-arc];
          if (r > 0 && r < delprc) delprc = r;
        }
      }
      if (delprc != LARGE || delx < -dm) continue;
    }

    for (i64 j = 1; j <= nb; ++j) {
      const i64 a = prdcsr[j];
      if (tnxtin[a] == -1) {
        tnxtin[a] = tfstin[endn[a]];
        tfstin[endn[a]] = a;
      }
      if (tnxtou[a] == -1) {
        tnxtou[a] = tfstou[startn[a]];
        tfstou[startn[a]] = a;
      }
    }
    return finish(true);
  }
}

// Tests each node and arc of the final state without stopping at the first failure, so the log
// lists them all. It works on flows above the lower bounds, as the relaxation left them.
void ReferenceRelaxSolver::CheckOUTPUT() {
  namespace msg = SolverMessages;
  std::ostream& log = *log_;
  solutionChecked_ = true;
  for (i64 i = 1; i <= n_; ++i) {
    if (dfct_[i] != 0) {
      log << FormatMessage(msg::kNonzeroDeficit, {i, dfct_[i]}) << '\n';
      solutionChecked_ = false;
    }
  }
  for (i64 k = 1; k <= na_; ++k) {
    const i64 r = rc_[k];
    const i64 xk = x_[k];
    const i64 uk = u_[k];
    // With positive reduced cost the arc must be empty, with negative it must be full, and with 0
    // any flow within the bounds is allowed.
    if ((r > 0 && xk != 0) || (r < 0 && uk != 0) || (r == 0 && (xk < 0 || uk < 0))) {
      log << FormatMessage(msg::kSlacknessViolated, {k, r, xk, uk}) << '\n';
      solutionChecked_ = false;
    }
  }
  log.flush();
}

void ReferenceRelaxSolver::SaveValues() {
  // The old copy has to be cleared first, while its counts still tell how far it reached; the new
  // counts are set after that.
  ClearValues();
  saved_.arcCount = na_;
  saved_.nodeCount = n_;
  saved_.primalCost = 0;
  i64* const imbalance = saved_.imbalance.data();
  for (i64 i = 1; i <= n_; ++i) imbalance[i] = exoDeficit_[i];
  for (i64 k = 1; k <= na_; ++k) {
    saved_.startn[k] = startn_[k];
    saved_.endn[k] = endn_[k];
    saved_.x[k] = x_[k];
    saved_.u[k] = u_[k];
    saved_.rc[k] = rc_[k];
    saved_.cost[k] = c_[k];
    // dfct_ has been worked down to zero by now, so the shifted deficits are computed again from
    // the given ones.
    imbalance[startn_[k]] += lo_[k];
    imbalance[endn_[k]] -= lo_[k];
    // The cost counts only the flow above the lower bounds. The dual cost uses the shifted
    // deficits, so the two can be compared. Widening one factor first keeps the product from
    // overflowing.
    saved_.primalCost += static_cast<ReferenceWideInt>(c_[k]) * x_[k];
  }
}

// Prices derived from the saved reduced costs (rc = cost - price(start) + price(end)), and from
// them the dual cost; a correct optimum has dual cost = primal cost.
void ReferenceRelaxSolver::SaveValues_DualPrice() {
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
  i64 shift = 0;
  bool firstAnchor = true;

  auto visit = [&](i64 a, bool& needAnother, bool& assigned) {
    i64& ps = price[sstart[a]];
    i64& pe = price[send[a]];
    // d is price(start) - price(end), so one known price gives the other. With a cost of 7 and a
    // reduced cost of 2, d is 5, and a start price of 0 gives an end price of -5.
    const i64 d = scost[a] - src[a];
    // Reduced costs fix only price differences, so one arc gets a start price of 0 as the anchor.
    // Later arcs with both ends open wait for a neighbour to be priced; an arc from a node to
    // itself asks for no further pass.
    if (ps == kUnassigned && pe == kUnassigned) {
      if (firstAnchor) {
        firstAnchor = false;
        ps = 0;
        pe = -d;
        assigned = true;
      } else if (sstart[a] != send[a]) {
        needAnother = true;
      }
    } else if (pe == kUnassigned) {
      pe = ps - d;
      assigned = true;
    } else if (ps == kUnassigned) {
      ps = pe + d;
      assigned = true;
    }
    // Keeps the lowest price seen, or 0 if there is none below it. Subtracting it later makes the
    // prices nonnegative without changing a difference: 0 and -5 become 5 and 0.
    shift = std::min({shift, ps, pe});
  };

  for (;;) {
    bool needAnother = false;
    bool assigned = false;
    for (i64 i = 1; i <= N; ++i) {
      for (i64 a = fou_[i]; a > 0; a = nxtou_[a]) visit(a, needAnother, assigned);
      for (i64 a = fin_[i]; a > 0; a = nxtin_[a]) visit(a, needAnother, assigned);
    }
    // Another pass is worthwhile only if some arc is still open and this pass priced a node.
    // Without the second condition a part of the network not joined to the anchor would keep the
    // loop running forever.
    if (!(needAnother && assigned)) break;
  }

  ReferenceWideInt dual = 0;
  for (i64 i = 1; i <= N; ++i) {
    if (price[i] != kUnassigned) {
      price[i] -= shift;
      dual += static_cast<ReferenceWideInt>(-saved_.imbalance[i]) * price[i];
    } else if (saved_.imbalance[i] == 0) {
      price[i] = 0;
    } else {
      log << FormatMessage(msg::kDualPriceUnassigned, {i, saved_.imbalance[i]}) << '\n';
    }
  }
  for (i64 k = 1; k <= saved_.arcCount; ++k) {
    const i64 pstart = price[sstart[k]];
    const i64 pend = price[send[k]];
    // Each arc adds its reduced cost times its flow, which is 0 for positive reduced cost and the
    // full capacity for negative. An arc that does not fit the prices is logged and adds nothing.
    if (src[k] == scost[k] - (pstart - pend)) {
      dual += static_cast<ReferenceWideInt>(src[k]) * saved_.x[k];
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
void ReferenceRelaxSolver::ClearValues() {
  // The old counts limit the work to the entries in use, so a small network after a large one does
  // not pay for the full capacity on each later call.
  const auto nodeEnd = static_cast<std::ptrdiff_t>(saved_.nodeCount) + 1;
  const auto arcEnd = static_cast<std::ptrdiff_t>(saved_.arcCount) + 1;
  for (auto* v : {&saved_.imbalance, &saved_.price})
    std::fill(v->begin(), v->begin() + nodeEnd, 0);
  for (auto* v : {&saved_.startn, &saved_.endn, &saved_.cost, &saved_.rc, &saved_.u, &saved_.x})
    std::fill(v->begin(), v->begin() + arcEnd, 0);
  // Reset after the fills, which depend on the counts. Both costs at 0 and both counts at 0 stand
  // for an empty copy.
  saved_.arcCount = 0;
  saved_.nodeCount = 0;
  saved_.primalCost = 0;
  saved_.dualCost = 0;
}

}  // namespace FluvixSolverReference
