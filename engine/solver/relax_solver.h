#pragma once
// Minimum-cost network flow by RELAX-IV, the dual relaxation method of Bertsekas and Tseng
// (D. P. Bertsekas and P. Tseng, "RELAX-IV: a faster version of the RELAX code for solving
// minimum cost flow problems", 1994; the method is laid out in D. P. Bertsekas, "Linear Network
// Optimization", MIT Press, 1991), in 64-bit signed arithmetic.
//
// The method. Each node i has a price p(i) and each arc a, from s to e, a reduced cost
// RC(a) = cost(a) - p(s) + p(e); only the reduced costs are kept (the saved copy derives prices
// from them). X(a) is the flow above the arc's lower bound and U(a) the room left below its upper
// one. DFCT(i), the deficit, is the node's exogenous deficit plus its outflow minus its inflow:
// positive where it needs more net inflow. A flow is optimal when every deficit is 0 and every
// arc is in complementary slackness with its reduced cost: empty when RC > 0, full when RC < 0,
// anything when RC = 0 (a "balanced" arc). The method keeps slackness at every step and removes
// the deficits by moving prices (a dual ascent) and by pushing flow along balanced arcs, which
// keeps slackness. Prices move at one node (single-node relaxation) or at a labelled set of
// nodes at once (multinode ascent), each time by DELPRC, the distance to the next breakpoint of
// the dual cost, where some arc's reduced cost reaches 0. Flows and costs are integers in model
// units (or hundredths); LARGE (kLarge) stands for infinity.
//
// Names kept from the original code, so that the two can be read side by side:
//   TFSTOU(i), TNXTOU(a)   balanced arcs out of node i, a singly linked list through the arcs;
//   TFSTIN(i), TNXTIN(a)   the same for arcs into i. Both are superset lists: an arc that stops
//                          being balanced leaves them only when its node is scanned or rebuilt.
//   DDPOS(i), DDNEG(i)     slopes of the dual cost along a rise and a fall of p(i): the initial
//                          passes move a price in a direction whose slope is <= 0.
//   DEFCIT                 the deficit being removed, made positive; POSIT its sign.
//   DELX                   the flow the balanced arcs at hand can carry towards removing it.
//   SAVE(1 .. NB)          signed arc entries: +a where X(a) may fall, -a where it may rise by
//                          U(a); or the candidate nodes of an augmentation (NAUGNOD of them).
//   LABEL(1 .. NLABEL)     the nodes labelled by a multinode iteration, LABEL(1 .. NSCAN) of
//                          them scanned (the set S); PRDCSR(i) the signed arc that labelled i.
//   DM                     the deficit of S; the ascent pays off when DELX < |DM|.
//   NXTQUEUE(i)            the queue of nodes, a ring in node order; NUM_PASSES the passes made.
//   NUMNZ, TP = 10, TS     nodes of non-zero deficit in the last pass, and the thresholds below
//                          which a multinode iteration switches to augmenting (SWITCH) rather
//                          than pricing; TS = N / 15.
//   SCAN, PATH_ID          scanned and labelled, kept together in one mark byte per node.
//   QUIT                   the single-node iteration changed the deficit, or has nothing left to
//                          try: the queue moves on without a multinode iteration.
// The counters ITER, NMULTINODE, NUMAUG and NUMASC are RelaxCounters.
//
// The phases, one private routine each, in the order a solve runs them:
//   inidat_                 arcs grouped by start node in arc order, and in-lists; kept while no
//                           arc changes its ends.
//   ShiftLowerBounds        the solver's flows start above the lower bounds; deficits follow.
//   relax4_                 the relaxation, in these phases:
//     CheckCapacities       a node whose surplus or demand exceeds the capacity of its arcs ends
//                           the solve as infeasible.
//     InitialFlows          arcs of negative reduced cost full, the others empty; DDPOS, DDNEG.
//     InitialPasses         two or three passes over the nodes in order, each moving one node's
//                           price breakpoint by breakpoint while the dual cost improves
//                           (InitialPriceMove).
//     BuildBalancedLists    TFSTOU / TFSTIN from the arcs with RC = 0.
//     main phase            the queue (StartMainPhase, NextQueueNode) yields the nodes of
//                           non-zero deficit; each gets a SingleNodeIteration (its price steps:
//                           SingleNodePriceChange; its lists afterwards: RebuildBalancedLists).
//                           From the fourth pass on, a node the single-node iteration could not
//                           help gets a MultinodeIteration: StartLabelling, then per labelled
//                           node ScanLabelledNode, the MultinodeAscent over the cut of S
//                           (CollectCut) when the cut promises one, and AugmentAlongPaths to the
//                           labelled nodes of the other sign. It ends when the queue is empty.
//   CheckOUTPUT             the final pass: zero deficits and complementary slackness,
//   SaveValues              then the saved copy with its primal cost,
//   SaveValues_DualPrice    and the prices derived from it with the dual cost; a copy whose
//                           costs differ is dropped (ClearValues).
// A warm solve (SolveWarm) builds its start in StartFromLastSolution and enters relax4_ at
// BuildBalancedLists.
//
// Every routine with a kPositive parameter is written for a node or set of positive deficit; the
// negative case is its mirror (in-arcs and out-arcs, start and end nodes and the sign of the
// deficits exchange roles), the instantiation with false. The direction is a template parameter
// so that each one compiles to what a hand-written mirror would: the original's ascnt1_ and
// ascnt2_ are MultinodeAscent<true> and <false>. The adaptive rules: multinode iterations start
// after three passes of the queue; a multinode iteration augments rather than prices (SWITCH)
// when NUMNZ < TP, or after TS scans while NUMNZ < TS, and then labels further only while
// ITER > 8 NUMAUG.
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

  // The working state of one relax4_ run that its main-phase routines share. Those routines are
  // inlined into relax4_, where the state is a local whose address is never taken (the ascent
  // gets a copy), so that its fields can stay in registers across the array stores.
  struct RelaxState {
    // The queue: node is the current node, prevnode its predecessor (insertions go between the
    // two), lastqueue the node whose visit starts the next pass.
    Index node, prevnode, lastqueue;
    std::int64_t numPasses;  // NUM_PASSES: passes through the queue begun
    std::int64_t numnz;      // NUMNZ: nodes of non-zero deficit met in the last complete pass
    std::int64_t numnzNew;   // the same, counted in the pass under way
    std::int64_t nb;         // NB: SAVE(1 .. nb) are the arcs the single-node iteration balanced
    // The multinode iteration: LABEL(1 .. nlabel) labelled, LABEL(1 .. nscan) scanned; dm the
    // deficit of the scanned set, delx the flow its balanced cut arcs can carry; switchMode the
    // augmentation mode (SWITCH); fewNonzero: fewer than TS nodes had a deficit in the last pass.
    std::int64_t dm, delx;
    Index nlabel, nscan;
    bool switchMode, fewNonzero;
    std::int64_t ts;  // TS = N / 15
    RelaxCounters counters;
    // The arrays, taken once per solve: the marks are bytes, and a byte store may alias anything
    // in memory, so pointers read afresh from the vectors would be reloaded after every mark.
    ArcState* arcs;
    NodeState* nodes;
    unsigned char* mark;
    Index* label;
    Index* save;
  };
  // How a single-node iteration ended: infeasible, done with the node for now (QUIT), or with no
  // progress, so that a multinode iteration may follow.
  enum class NodeStep { kInfeasible, kQuit, kMultinode };
  // The cut of a multinode ascent: SAVE(1 .. nsave), the next breakpoint, the flow of its balanced
  // arcs not counted by the labelling.
  struct Cut {
    std::int64_t nsave, delprc, dlx;
  };

  void Grow(std::int64_t nodeCount, std::int64_t arcCount);
  // SolveWarm's match test against the last solution, and the start it builds from it.
  bool WarmStartMatches() const;
  bool StartFromLastSolution();
  void ShiftLowerBounds();
  void inidat_();
  void relax4_();
  // The phases of relax4_, in the order they run (see the description at the top). Those of the
  // main phase are inlined into it (see relax4_).
  bool CheckCapacities();
  void InitialFlows();
  bool InitialPasses();
  template <bool kRaise> bool InitialPriceMove(std::int64_t v);
  void BuildBalancedLists();
  RelaxState StartMainPhase();
  [[gnu::always_inline]] inline bool NextQueueNode(RelaxState& st);
  template <bool kPositive>
  [[gnu::always_inline]] inline NodeStep SingleNodeIteration(RelaxState& st);
  template <bool kPositive>
  [[gnu::always_inline]] inline std::int64_t SingleNodePriceChange(Index node, std::int64_t dp,
                                                                   std::int64_t& nb,
                                                                   std::int64_t& delx);
  [[gnu::always_inline]] inline void RebuildBalancedLists(Index node, std::int64_t nb);
  template <bool kPositive>
  [[gnu::always_inline]] inline bool MultinodeIteration(RelaxState& st);
  template <bool kPositive>
  [[gnu::always_inline]] inline void StartLabelling(RelaxState& st);
  template <bool kPositive>
  [[gnu::always_inline]] inline std::int64_t ScanLabelledNode(RelaxState& st);
  template <bool kPositive>
  [[gnu::always_inline]] inline bool AugmentAlongPaths(RelaxState& st, std::int64_t naugnod);
  template <bool kPositive> bool MultinodeAscent(RelaxState& st);
  template <bool kPositive> Cut CollectCut(std::int64_t nscan);
  // Small steps the phases share.
  static void QueueInsert(NodeState* nodes, std::int64_t v, Index node, Index& prevnode);
  void ListBalanced(std::int64_t a);
  template <bool kOut, class F> void ForEachArc(std::int64_t v, F&& f) const;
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
