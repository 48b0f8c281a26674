#pragma once
// Frozen reference copy of the first complete RELAX-IV solver, kept verbatim apart from its names
// and compiled into the tests only. The tests compare the engine's solver with it: any change to
// the solver's speed must leave flows, reduced costs, counters and printed lines as they were.
// Do not edit the algorithm here; it is the yardstick.
//
// Minimum-cost network flow by the RELAX-IV dual relaxation method of Bertsekas and Tseng
// (single-node relaxation, multinode dual ascent with labelling, augmentation along labelled
// paths), in 64-bit signed arithmetic.
//
// ReferenceRelaxSolver holds every array and scalar of the solver. The object is not re-entrant:
// one solve at a time.
//
// Numbering is 1-based and dense: nodes 1..N, arcs 1..NA. Ties between equal-cost alternatives are
// decided by these numbers (adjacency lists run in increasing arc order, balanced-arc lists are
// pushed at the head, the node queue starts in node order and inserts before the current node),
// so the same numbering always gives the same flows.
//
// Use:
//   blocks.BeginNetwork(n, na);              // grows the arrays if needed, clears deficits
//   blocks.SetArc(k, from, to, lo, hi, cost) // for k = 1..na, with lo <= hi
//   blocks.SetNodeDeficit(i, d)              // optional exogenous deficit (demand > 0, supply < 0)
//   blocks.Solve();
//   blocks.Feasible(), blocks.Flow(k), ...
//
// Arrays only ever grow; a network that fits allocates nothing, and every reset and loop covers
// only the used range 1..N / 1..NA.

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace FluvixSolverReference {

// Wide accumulator for costs summed over a network (cost x flow can exceed 64 bits in the sum).
__extension__ typedef __int128 ReferenceWideInt;

struct ReferenceCounters {
  std::int64_t iterations = 0;           // ITER: single-node iterations started
  std::int64_t multinodeIterations = 0;  // NMULTINODE
  std::int64_t augmentations = 0;        // NUMAUG: labelled-path augmentations tried
  std::int64_t ascents = 0;              // NUMASC: multinode ascent steps
};

class ReferenceRelaxSolver {
 public:
  // Used as infinity for step lengths and capacity sums.
  static constexpr std::int64_t kLarge = 2'000'000'000'000'000'000;

  ReferenceRelaxSolver();
  ReferenceRelaxSolver(const ReferenceRelaxSolver&) = delete;
  ReferenceRelaxSolver& operator=(const ReferenceRelaxSolver&) = delete;

  // Starts a network of nodeCount nodes and arcCount arcs: grows the arrays when the network is
  // larger than any seen before (throws FluvixException when that is impossible) and sets every
  // node's exogenous deficit to 0.
  void BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount);

  // Arc k (1..arcCount) from startNode to endNode with bounds lo <= hi and unit cost. Bounds are
  // in model units (or hundredths); the solver works on the flow above lo.
  void SetArc(std::int64_t k, std::int64_t startNode, std::int64_t endNode, std::int64_t lo,
              std::int64_t hi, std::int64_t cost) {
    startn_[k] = startNode;
    endn_[k] = endNode;
    lo_[k] = lo;
    u_[k] = hi;
    c_[k] = cost;
  }

  // Exogenous deficit of node i: inflow minus outflow it requires (a supply is negative).
  void SetNodeDeficit(std::int64_t i, std::int64_t deficit) { exoDeficit_[i] = deficit; }

  // One complete solve: lower-bound shift, adjacency lists, relaxation, and (when feasible) the
  // optimality check and the saved copy with its primal/dual consistency test. Infeasibility is
  // an answer, not a failure: it is reported on the log stream and by Feasible().
  void Solve();

  // Where the solver writes its diagnostic lines (standard output unless changed).
  void SetLog(std::ostream& log) { log_ = &log; }

  std::int64_t NodeCount() const { return n_; }
  std::int64_t ArcCount() const { return na_; }

  // False after an infeasibility exit; the flows are then the intermediate values reached.
  bool Feasible() const { return feasbl_; }
  // Flow of arc k including its lower bound.
  std::int64_t Flow(std::int64_t k) const { return x_[k] + lo_[k]; }
  std::int64_t ReducedCost(std::int64_t k) const { return rc_[k]; }
  // Capacity left above the flow.
  std::int64_t ResidualCapacity(std::int64_t k) const { return u_[k]; }
  // Remaining deficit of node i (0 everywhere after a feasible solve).
  std::int64_t RemainingDeficit(std::int64_t i) const { return dfct_[i]; }
  const ReferenceCounters& Counters() const { return counters_; }

  // True when the last feasible solve passed the complementary-slackness and zero-deficit check.
  bool SolutionChecked() const { return solutionChecked_; }

  // The saved copy of the last solution that passed both the check and primal = dual; empty
  // (arc count 0) otherwise. Costs are over the flows above the lower bounds.
  std::int64_t SavedArcCount() const { return saved_.arcCount; }
  ReferenceWideInt SavedPrimalCost() const { return saved_.primalCost; }
  ReferenceWideInt SavedDualCost() const { return saved_.dualCost; }
  std::int64_t SavedFlow(std::int64_t k) const { return saved_.x[k]; }
  std::int64_t SavedPrice(std::int64_t i) const { return saved_.price[i]; }

 private:
  void Grow(std::int64_t nodeCount, std::int64_t arcCount);
  void ShiftLowerBounds();
  void inidat_();
  void relax4_();
  // Variables of a multinode iteration that the ascent routines read and update; curnode is the
  // node of the current queue iteration, prevnode its queue predecessor.
  struct AscentState {
    std::int64_t dm, delx, nlabel, nscan, curnode, prevnode;
    bool switchMode;
  };
  // Return false (and clear the feasibility flag) when no breakpoint is left.
  bool ascnt1_(AscentState& state);
  bool ascnt2_(AscentState& state);
  void Infeasible(const char* first, const char* second, std::int64_t node = -1,
                  const char* third = nullptr);
  void CheckOUTPUT();
  void SaveValues();
  void SaveValues_DualPrice();
  void ClearValues();

  std::ostream* log_;

  // Sizes of the current network and capacity of the arrays.
  std::int64_t n_ = 0;
  std::int64_t na_ = 0;
  std::int64_t nodeCapacity_ = 0;
  std::int64_t arcCapacity_ = 0;

  bool feasbl_ = false;
  bool solutionChecked_ = false;
  ReferenceCounters counters_;

  // Arc arrays (index 1..NA).
  std::vector<std::int64_t> startn_, endn_, lo_, c_, rc_, u_, x_;
  std::vector<std::int64_t> nxtou_, nxtin_;
  std::vector<std::int64_t> tnxtou_, tnxtin_;
  // Node arrays (index 1..N).
  std::vector<std::int64_t> exoDeficit_, dfct_, fou_, fin_, label_, nxtqueue_;
  std::vector<std::int64_t> tfstou_, tfstin_;  // also the initial derivatives DDPOS / DDNEG
  std::vector<unsigned char> scan_, pathId_;
  // PRDCSR is node-indexed, but the ascent routines also keep a list of newly balanced arcs in
  // it, so it is sized for the larger of the two.
  std::vector<std::int64_t> prdcsr_;
  // Signed arcs of one node (a self-loop may appear twice) or of a cut, or candidate nodes.
  std::vector<std::int64_t> save_;

  struct SavedSolution {
    std::int64_t arcCount = 0;
    std::int64_t nodeCount = 0;
    ReferenceWideInt primalCost = 0;
    ReferenceWideInt dualCost = 0;
    std::vector<std::int64_t> imbalance, price;                     // node-indexed
    std::vector<std::int64_t> startn, endn, cost, rc, u, x;         // arc-indexed
  } saved_;
};

}  // namespace FluvixSolverReference
