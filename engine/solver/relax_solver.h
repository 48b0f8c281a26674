#pragma once
// Minimum-cost network flow by the RELAX-IV dual relaxation method of Bertsekas and Tseng
// (single-node relaxation, multinode dual ascent with labelling, augmentation along labelled
// paths), in 64-bit signed arithmetic.
//
// RelaxSolverBlocks holds every array and scalar of the solver. Each run of the engine solves
// through an instance of its own (in its run context); tests and tools own theirs. The object is
// not re-entrant: one solve at a time.
//
// Numbering is 1-based and dense: nodes 1..N, arcs 1..NA. Ties between equal-cost alternatives are
// decided by these numbers (adjacency lists run in increasing arc order, balanced-arc lists are
// pushed at the head, the node queue starts in node order and inserts before the current node),
// so the same numbering always gives the same flows.
//
// A self-loop changes no deficit and no price difference, so it is kept out of the adjacency and
// balanced-arc lists (its capacity still counts in the capacity check): it ends saturated when
// its cost is negative and at its lower bound otherwise. Inside the price changes a self-loop
// would offer a breakpoint at every step and could keep the initial passes from ending.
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
#include <ostream>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

// Wide accumulator for costs summed over a network (cost x flow can exceed 64 bits in the sum).
__extension__ typedef __int128 SolverWideInt;

struct RelaxCounters {
  std::int64_t iterations = 0;           // ITER: single-node iterations started
  std::int64_t multinodeIterations = 0;  // NMULTINODE
  std::int64_t augmentations = 0;        // NUMAUG: labelled-path augmentations tried
  std::int64_t ascents = 0;              // NUMASC: multinode ascent steps
};

class RelaxSolverBlocks {
 public:
  // Used as infinity for step lengths and capacity sums.
  static constexpr std::int64_t kLarge = 2'000'000'000'000'000'000;

  RelaxSolverBlocks();
  RelaxSolverBlocks(const RelaxSolverBlocks&) = delete;
  RelaxSolverBlocks& operator=(const RelaxSolverBlocks&) = delete;

  // Starts a network of nodeCount nodes and arcCount arcs: grows the arrays when the network is
  // larger than any seen before (throws FluvixException when that is impossible) and sets every
  // node's exogenous deficit to 0.
  void BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount);

  // Arc k (1..arcCount) from startNode to endNode with bounds lo <= hi and unit cost. Bounds are
  // in model units (or hundredths); the solver works on the flow above lo.
  void SetArc(std::int64_t k, std::int64_t startNode, std::int64_t endNode, std::int64_t lo,
              std::int64_t hi, std::int64_t cost) {
    if (startn_[k] != startNode || endn_[k] != endNode) {
      startn_[k] = startNode;
      endn_[k] = endNode;
      layoutValid_ = false;
    }
    lo_[k] = lo;
    hi_[k] = hi;
    c_[k] = cost;
  }

  // Exogenous deficit of node i: inflow minus outflow it requires (a supply is negative).
  void SetNodeDeficit(std::int64_t i, std::int64_t deficit) { exoDeficit_[i] = deficit; }

  // One complete solve of the arcs and deficits set since BeginNetwork: lower-bound shift,
  // adjacency lists, relaxation, and (when feasible) the optimality check and the saved copy with
  // its primal/dual consistency test. Infeasibility is an answer, not a failure: it is reported
  // on the log stream and by Feasible(). The arcs set stay as they were, so Solve() may be
  // called again on the same network.
  void Solve();

  // A solve that starts from this instance's last solution instead of from scratch: when the
  // network still matches it (the same arc count and arc ends, every cost equal to the one it was
  // solved with or, both non-zero and of one sign, within a factor of 10), its reduced costs are
  // carried over with the cost changes, its flows are kept wherever the new bounds and reduced
  // costs allow, and the relaxation starts at its main phase. Its answer is as optimal as Solve()'s
  // (zero deficits and complementary slackness are checked), but where alternatives cost the same
  // it may be another optimum; the saved copy is left empty after it. When the network does not
  // match, or the warm start ends infeasible or fails the check, the network is solved cold by
  // Solve(), with its lines, flows, counters and saved copy. Returns true when the answer is the
  // warm one. Only a feasible solution SolveWarm found (warm or cold) starts the next SolveWarm.
  bool SolveWarm();

  // Where the solver writes its diagnostic lines (nowhere unless set).
  void SetLog(std::ostream& log) { log_ = &log; }

  std::int64_t NodeCount() const { return n_; }
  std::int64_t ArcCount() const { return na_; }

  // False after an infeasibility exit; the flows are then the intermediate values reached.
  bool Feasible() const { return feasbl_; }
  // Flow of arc k including its lower bound.
  std::int64_t Flow(std::int64_t k) const { return arcs_[pos_[k]].x + lo_[k]; }
  std::int64_t ReducedCost(std::int64_t k) const { return arcs_[pos_[k]].rc; }
  std::int64_t StartNode(std::int64_t k) const { return startn_[k]; }
  std::int64_t EndNode(std::int64_t k) const { return endn_[k]; }
  // Flow of arc k above its lower bound: how far it may fall.
  std::int64_t FlowAboveLower(std::int64_t k) const { return arcs_[pos_[k]].x; }
  // Capacity left above the flow.
  std::int64_t ResidualCapacity(std::int64_t k) const { return arcs_[pos_[k]].u; }
  // Remaining deficit of node i (0 everywhere after a feasible solve).
  std::int64_t RemainingDeficit(std::int64_t i) const { return nodes_[i].dfct; }
  const RelaxCounters& Counters() const { return counters_; }

  // True when the last feasible solve passed the complementary-slackness and zero-deficit check.
  bool SolutionChecked() const { return solutionChecked_; }

  // The saved copy of the last solution that passed both the check and primal = dual; empty
  // (arc count 0) otherwise. Costs are over the flows above the lower bounds.
  std::int64_t SavedArcCount() const { return saved_.arcCount; }
  SolverWideInt SavedPrimalCost() const { return saved_.primalCost; }
  SolverWideInt SavedDualCost() const { return saved_.dualCost; }
  std::int64_t SavedFlow(std::int64_t k) const { return saved_.x[k]; }
  std::int64_t SavedPrice(std::int64_t i) const { return saved_.price[i]; }

  // Largest node or arc count the solver holds (node and arc numbers are kept in 32 bits).
  static constexpr std::int64_t kMaxCount = 2'000'000'000;

 private:
  using Index = std::int32_t;  // node number, arc position or signed arc reference

  // Per arc, in the solver's own arc order: the fields every scan reads together.
  struct ArcState {
    std::int64_t rc;  // reduced cost
    std::int64_t x;   // flow above the lower bound
    std::int64_t u;   // residual capacity
    Index startn;
    Index endn;
    Index tnxtou;     // next balanced arc out of startn; 0 ends the list, -1 = not listed
    Index tnxtin;     // next balanced arc into endn
  };

  // Per node: the fields a scan of the node and a look at a neighbour read together.
  struct NodeState {
    std::int64_t dfct;     // deficit
    Index tfstou;          // first balanced outgoing arc (0 = none)
    Index tfstin;          // first balanced incoming arc
    Index prdcsr;          // signed arc through which the node was labelled
    Index nxtqueue;        // next node of the queue, 0 = not queued
  };

  // Variables of a multinode iteration that the ascent routines read and update; curnode is the
  // node of the current queue iteration, prevnode its queue predecessor.
  struct AscentState {
    std::int64_t dm, delx;
    Index nlabel, nscan, curnode, prevnode;
    bool switchMode;
  };

  void Grow(std::int64_t nodeCount, std::int64_t arcCount);
  // SolveWarm's match test against the last solution, and the start it builds from it.
  bool WarmStartMatches() const;
  bool StartFromLastSolution();
  void ShiftLowerBounds();
  void inidat_();
  void relax4_();
  // Return false (and clear the feasibility flag) when no breakpoint is left.
  bool ascnt1_(AscentState& state);
  bool ascnt2_(AscentState& state);
  void Infeasible(const char* first, const char* second, std::int64_t node = -1,
                  const char* third = nullptr);
  void CheckOUTPUT();
  void SaveValues();
  void SaveValues_DualPrice();
  void ClearValues();

  std::ostream nullLog_{nullptr};  // the log until SetLog: nothing written
  std::ostream* log_;

  // Sizes of the current network and capacity of the arrays.
  std::int64_t n_ = 0;
  std::int64_t na_ = 0;
  std::int64_t nodeCapacity_ = 0;
  std::int64_t arcCapacity_ = 0;

  bool feasbl_ = false;
  bool solutionChecked_ = false;
  // The arc grouping and adjacency of inidat_ depend on the arc ends only: while no arc changes
  // its ends (the engine re-solves one network with new bounds and costs), they are kept.
  bool layoutValid_ = false;
  // Set while relax4_ runs from a start SolveWarm built: the initial flows and passes are skipped.
  bool repeat_ = false;
  std::int64_t selfLoopCount_ = 0;
  RelaxCounters counters_;

  // Arcs as given, by arc number k (1..NA).
  std::vector<std::int64_t> startn_, endn_, lo_, hi_, c_;
  // The solver keeps its arcs grouped by start node, in increasing arc number within a group,
  // so that every adjacency scan walks consecutive memory and meets the arcs in arc-number
  // order; self-loops, which no price change affects, come after all groups and are in no list.
  // pos_[k] is the position of arc k, arcNumber_[p] the arc at position p.
  std::vector<Index> pos_, arcNumber_;
  std::vector<ArcState> arcs_;
  std::vector<Index> outBegin_;   // positions outBegin_[v] .. outBegin_[v + 1] - 1 leave node v
  std::vector<Index> inBegin_;    // inArcs_[inBegin_[v] .. inBegin_[v + 1] - 1] enter node v
  std::vector<Index> inArcs_;     // positions, in increasing arc number per node
  // Start node of the arc at each place of inArcs_: the cut scans of the ascent test the start of
  // every incoming arc and need the arc itself only when it crosses the cut.
  std::vector<Index> inStart_;
  std::vector<std::int64_t> selfLoopCapacity_;  // per node, counted by the capacity check

  // Node arrays (index 1..N).
  std::vector<NodeState> nodes_;
  std::vector<std::int64_t> exoDeficit_;
  std::vector<std::int64_t> ddpos_, ddneg_;  // dual-cost derivatives of the initial passes
  std::vector<Index> label_;
  // Per node, what the current multinode iteration has done with it (the SCAN and PATH_ID flags
  // in one byte: a scanned node is always labelled). Dense, as the labelling and the cut scans
  // test it for every neighbour.
  enum NodeMark : unsigned char { kUnlabelled = 0, kLabelled = 1, kScanned = 2 };
  std::vector<unsigned char> mark_;
  // The ascent routines keep a list of newly balanced arcs in PRDCSR(1 .. nb); positions past N
  // live here.
  std::vector<Index> prdcsr_;
  // Signed arcs of one node (out- and in-lists) or of a cut, or candidate nodes.
  std::vector<Index> save_;

  struct SavedSolution {
    std::int64_t arcCount = 0;
    std::int64_t nodeCount = 0;
    SolverWideInt primalCost = 0;
    SolverWideInt dualCost = 0;
    std::vector<std::int64_t> imbalance, price;                     // node-indexed
    std::vector<std::int64_t> startn, endn, cost, rc, u, x;         // arc-indexed
  } saved_;
  // What SolveWarm starts from: the reduced costs and flows of the last solve stay in arcs_; the
  // costs and lower bounds they were found with are kept here, by arc number. warmKept_ is true
  // while that solve was SolveWarm's and feasible.
  std::vector<std::int64_t> warmCost_, warmLo_;
  bool warmKept_ = false;
};

}  // namespace Kwe::Fluvix::FluvixModel
