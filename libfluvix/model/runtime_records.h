#pragma once
// Working state of a run: one record per node (MnInfo), two per link (MlInfo, MrlInfo) and one per
// model (MinfoStr). Plain data filled by the engine; after the run they hold the results.
// Output-period buffers have 12 entries indexed by the step's position in its output year; run
// arrays have one row per model step (plus look-ahead steps) and one column per hydrologic state.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/common/lazy_zero_array.h"
#include "libfluvix/common/record_pool.h"
#include "libfluvix/model/fwd.h"

namespace Kwe::Fluvix::FluvixModel {

using Buffer12 = std::array<std::int32_t, 12>;
using BufferF12 = std::array<float, 12>;

// Frees a chain of LinkList cells (the owner of a chain calls it).
void FreeLinkListChain(LinkList* head);
// Unlinks and frees every cell of the chain that holds l.
void DropLinkCells(LinkList*& head, const Link* l);

class MnInfo {
 public:
  FLUVIX_POOLED_RECORD(MnInfo);
  MnInfo() = default;
  ~MnInfo();
  MnInfo(const MnInfo&) = delete;
  MnInfo& operator=(const MnInfo&) = delete;
  // What the passes of every solve read comes first and lies together; the output period's
  // buffers, written once a step, come last.
  bool parent = false;
  bool child = false;
  std::int32_t ownerType = 0;  // 0 none; 55..58 storage-right roles
  std::vector<std::int32_t> start_storage;  // [steps]
  std::vector<std::int32_t> end_storage;    // [steps]
  std::vector<std::int32_t> demand;  // [steps]
  std::int32_t stend = 0;
  std::int32_t stend0 = 0;
  std::int32_t demout = 0;
  std::int32_t fldflow = 0;
  // Steps at whose end the storage accounts of this reservoir (or of the reservoir system it
  // heads) held more than its storage: how many, the first, and the largest excess.
  std::int32_t accountsAboveSteps = 0;
  std::int32_t accountsAboveFirstStep = -1;
  std::int32_t accountsAboveMost = 0;
  std::int32_t iprel = 0;
  std::int32_t ipinf = 0;
  float avg_elevation = 0;
  float head = 0;
  float area = 0;
  std::int32_t evpt = 0;
  std::int32_t start = 0;
  // The mother of a reservoir group: start, stend and evpt are the whole reservoir's; these are her
  // own part (the water in none of her children) and its share of the evaporation.
  std::int32_t ownStart = 0;
  std::int32_t ownStend = 0;
  std::int32_t ownEvap = 0;
  std::int32_t hydCap = 0;
  bool targetExists = false;
  Link* outLetL = nullptr;
  Link* hydraulicCapLink = nullptr;
  Link* resLastFillLink = nullptr;
  Link* spillLink = nullptr;
  Link* targetLink = nullptr;
  Link* evapLink = nullptr;
  Link* excessStoLink = nullptr;
  // The mother of a reservoir group: the link her own part's and her children's storage share,
  // bounded by her max_volume, so that the whole reservoir holds no more than it can.
  Link* groupStorageLink = nullptr;
  Link** resStgStepStoLink = nullptr;  // reserved; never allocated
  Node* hydraulicCapNode = nullptr;
  Node* resBalanceNode = nullptr;
  std::int32_t nuse = 0;
  std::int32_t watchNew = 0;
  std::int32_t irtnflowthruSTG = 0;
  std::int32_t irtnflowthruNF = 0;
  std::int32_t irtnflowthruInflow = 0;  // the flow-through return the inflow link carries now
  std::int32_t irtnflowthruSolved = 0;  // the flow-through return the last solve carried in
  std::int32_t iroutreturn = 0;
  std::int32_t iroutreturnInflow = 0;  // the part of iroutreturn the inflow link carries now
  std::vector<std::int32_t> ishtm;  // shortage per step
  std::int32_t ideep0 = 0;
  std::int32_t iseep0 = 0;
  std::int32_t iseepHi = 0;  // the seepage bound the last groundwater iteration set
  std::int32_t pump0 = 0;
  std::int32_t ithruSTG = 0, ithruSTG0 = 0;
  std::int32_t ithruNF = 0, ithruNF0 = 0;
  Link* gwoutLink = nullptr;
  Link* gwrtnLink = nullptr;
  Link* demLink = nullptr;
  Link* infLink = nullptr;
  Link* chanLossLink = nullptr;
  Link* routingLink = nullptr;
  Link* flowThroughReturnLink = nullptr;
  Node* flowThruAllocNode = nullptr;
  Link* flowThruReleaseLink = nullptr;
  Link* flowThruSTGLink = nullptr;
  Array2D<std::int32_t> demPrevFlow;  // [locations, lags]
  Array2D<std::int32_t> demPrevDepn;  // [locations, lags]
  LinkList* balanceLinks = nullptr;   // owned chain
  std::int32_t clossreturn = 0;
  std::int8_t infiltrates = -1;  // infiltration rate positive at some step of the run; -1 until asked
  std::int32_t hydStateIndex = 0;
  Array2D<float> infiltrationrate;
  Array2D<float> generatinghours;
  Array2D<float> evaporationrate;  // may be negative
  Array2D<std::int32_t> targetcontent;
  Array2D<std::int32_t> nodedemand;
  Array2D<std::int32_t> forcast;
  Array2D<std::int32_t> inflow;
  float endElevation = 0;

  Buffer12 trg_storage{};
  Buffer12 res_spill{};
  Buffer12 reservoir_evaporation{};
  Buffer12 iseepr{};
  Buffer12 unreg_inflow{};
  Buffer12 upstrm_release{};
  Buffer12 canal_in{};
  Buffer12 downstrm_release{};
  Buffer12 canal_out{};
  BufferF12 avg_head{};
  BufferF12 avg_hydropower{};
  Buffer12 node_to_gw{};
  Buffer12 demand_shortage{};
  Buffer12 gw_to_node{};
  Buffer12 irtnflowthruNF_OUT{};
  Buffer12 ia{};
  Buffer12 ib{};

  // Clears every reference to a node or link that is being freed.
  void Forget(const Node* n);
  void Forget(const Link* l);
};

class MlInfo {
 public:
  FLUVIX_POOLED_RECORD(MlInfo);
  MlInfo() = default;
  ~MlInfo();
  MlInfo(const MlInfo&) = delete;
  MlInfo& operator=(const MlInfo&) = delete;

  std::int32_t flow = 0;
  std::int32_t flow0 = 0;
  std::int32_t cost = 0;
  std::int32_t hi = 0;
  std::int32_t lo = 0;
  std::int32_t minFlowBackRouting = 0;
  std::int32_t minGWFlowBackRouting = 0;
  bool isOwnerLink = false;
  bool isAccrualLink = false;
  bool isLastFillLink = false;
  bool isArtificial = false;
  bool isReach = false;
  LinkList* cLinkL = nullptr;  // owned chain: owner links of an accrual link
  LinkList* rLinkL = nullptr;  // owned chain: rent links of an accrual link
  Array2D<std::int32_t> hiVariable;  // [steps, 1]

  // Drops l from the owner and rent chains before it is freed.
  void Forget(const Link* l);
};

class MrlInfo {
 public:
  FLUVIX_POOLED_RECORD(MrlInfo);
  MrlInfo() = default;

  Buffer12 link_flow{};
  Buffer12 natFlow{};
  Buffer12 link_closs{};
  Buffer12 link_store{};
  Buffer12 link_accrual{};
  std::int32_t closs = 0;
  std::int32_t closs0 = 0;
  std::int32_t lnkSeasStorageCap = 0;
  std::int32_t accumsht = 0;
  std::int32_t currentLastAccrual = 0;
  std::int32_t current_rent_evap = 0;
  std::int32_t current_last_evap = 0;
  std::int32_t lnktot = 0;
  std::int32_t current_evap = 0;
  std::int32_t current_accrual = 0;
  std::int32_t own_accrual = 0;
  std::int32_t prevstglft = 0;
  std::int32_t prevownacrul = 0;
  std::int32_t stglft = 0;
  std::int32_t cap_own = 0;
  std::int32_t sumPrevOwnAcrul = 0;
  std::int32_t irent = 0;
  LazyZeroArray<std::int32_t, 1200> linkPrevflow;  // zero until a routing link writes it
  float biasFrac = 0;
  std::int32_t contribLast = 0;
  std::int32_t contribLastThisSeason = 0;
  std::int32_t contribRent = 0;
  std::int32_t rentaval = 0, lastaval = 0;
  std::int32_t rentdem = 0, rentlast = 0;
  std::int32_t groupID = 0;
  std::int32_t csave = 0;
  std::int32_t hibnd = 0;
  std::int32_t watchNew = 0;
  std::int32_t attributeLossToStg = 0;
  std::int32_t accumshtMaxDeliv = 0;
  std::int32_t hydStateIndex = 0;
  std::vector<double> storageWaterCalcFutureTSteps;  // empty = not allocated
  // With back-routing, the same-step share this routing link returned in the last iteration of a
  // step, and that step (rout sets it; the step's end schedules only the rest).
  std::int32_t sameStepShareStep = -1;
  std::int32_t sameStepShare = 0;
  // With back-routing, the flow a routing link's routed amount and same-step share were last taken
  // from in this step (-1 before the first) and its last change that was not zero.
  std::int32_t routFlow = -1;
  std::int32_t routChange = 0;
  // With back-routing, on an owner link whose demand lies in a later frame than its account's
  // reservoir: what the look-ahead released from the account for it at the reservoir's next step
  // (the main network releases it then, and the owner link takes it when it arrives).
  std::int32_t releaseAhead = 0;
};

// Objects whose deliveries, storage or flows one step's priorities left open: the final solve of
// the step has other allocations of the same cost that move water among them.
struct TieObject {
  enum class Kind { Demand, Reservoir, Spill, Link };
  Kind kind = Kind::Link;
  std::string name;  // of the node (demand, reservoir, spill) or link
  // "demand", "reservoir", "spill" or "link", as the ties table writes it.
  const char* KindName() const;
  bool operator==(const TieObject&) const = default;
};
struct TieRecord {
  std::int32_t step = 0;               // model step, from 0
  std::vector<TieObject> objects;      // demands and reservoirs first, then spills, then links
  std::vector<std::int32_t> priorities;  // the distinct priorities of its demands and reservoirs
  std::int64_t amount = 0;             // the most that could move around one open cycle
};

// Flat copies of what the loop's passes over every arc, node and inflow read, in the order they
// read it: a pass then walks one array in memory order instead of following node, link and list
// records one dependent load after another. Built on first use and again whenever the network
// gained or lost nodes or links (MinfoStr::Arrays).
class LoopArrays {
 public:
  // A link's end in a node's in or out list: the node is slot `node` of `nodes`.
  struct Cell {
    const MlInfo* link;
    std::int32_t node;
    std::int32_t sign;  // +1 for an in cell, -1 for an out cell
  };
  std::vector<MlInfo*> arcs;                                // arcs[k - 1]: lList[k]'s working record
  std::vector<const Node*> nodes;                           // the model's node list, in its order
  std::vector<Cell> cells;                                  // every in and out cell, node by node
  std::vector<std::pair<const MlInfo*, MrlInfo*>> natural;  // the non-artificial links with a run record
  std::vector<const MlInfo*> inflows;                       // the inflow links of the inflow nodes
  std::vector<const MlInfo*> aquiferReturns;                // the groundwater pool's outflows but its closure
  std::vector<const std::int32_t*> pumpCapacities;          // the real nodes' pcap, read where they are
  mutable std::vector<std::int64_t> nodeSums;               // a pass's scratch, one per node of `nodes`

 private:
  friend class MinfoStr;
  // What the arrays were built from: any node or link added or freed since changes one of these.
  std::int32_t builtNodes_ = -1, builtLinks_ = -1, builtArcs_ = -1, builtInflows_ = -1, builtReal_ = -1;
};

// Model-wide run state. The fixed-capacity lists keep a separate length field: entries past the
// length are never read.
class MinfoStr {
 public:
  // nnn, nln: the model's NextNodeNum and NextLinkNum at creation.
  MinfoStr(int nnn, int nln);

  // Adds the six artificial closure nodes to the model (not counted as real).
  bool Initialize(Model* mi);

  bool ada_feasible = false;
  Node* artInflowN = nullptr;
  Node* artStorageN = nullptr;
  Node* artDemandN = nullptr;
  Node* artSpillN = nullptr;
  Node* artMassN = nullptr;
  Node* artGroupN = nullptr;
  Node* artGroundWatN = nullptr;
  Link* stoToMassBal = nullptr;
  Link* demToMassBal = nullptr;
  Link* spillToMassBal = nullptr;
  Link* massBalToInf = nullptr;
  Link* infToGwater = nullptr;
  Link* gwaterToInf = nullptr;
  std::int32_t demListLen = 0;
  std::vector<Node*> demList;
  std::vector<Node*> resList;  // exact length
  std::int32_t childListLen = 0;
  std::vector<Node*> childList;
  std::int32_t parentListLen = 0;
  std::vector<Node*> parentList;
  std::int32_t ownerListLen = 0;
  std::vector<Link*> ownerList;
  std::int32_t realNodesListLen = 0;
  std::vector<Node*> realNodesList;
  std::int32_t importNodesLen = 0;
  std::vector<Node*> importNodes;
  std::int32_t inflowNodesLen = 0;
  std::vector<Node*> inflowNodes;
  std::int32_t realLinkListLen = 0;
  std::vector<Link*> realLinkList;
  std::int32_t variableCapLinkListLen = 0;
  std::vector<Link*> variableCapLinkList;
  std::int32_t accrualLinkListLen = 0;
  std::vector<Link*> accrualLinkList;
  std::int32_t lastFillLinkListLen = 0;
  std::vector<Link*> lastFillLinkList;
  std::int32_t nListLen = 0;
  std::vector<Node*> nList;  // 1-based by solver node number
  std::int32_t lListLen = 0;
  std::vector<Link*> lList;  // 1-based by solver arc number
  std::int32_t outputNodeListLen = 0;
  std::vector<Node*> outputNodeList;
  std::int32_t outputLinkListLen = 0;
  std::vector<Link*> outputLinkList;
  std::int32_t ownerChanlossListLen = 0;
  std::vector<Link*> ownerChanlossList;
  double pcnf = 0;
  double pcent = 0;
  bool convgw = false, convgSTEND = false, convgFTHRU = false, convg = false, convg1 = false, convgWatch = false;
  bool hasAccumsht = false;
  bool hasFTOwners = false;
  std::int32_t CurrentModelTimeStepIndex = 0;
  std::int32_t CurrentArrayIndex = 0;
  std::int32_t Iteration = 0;
  std::int32_t MonthIndex = 0;
  std::int32_t YearCounter = 0;
  std::int32_t SMOOTHHYDCAP = 0;
  std::int32_t GWSMOOTH = 0;
  std::int32_t ACCUMSHTLIMIT = 0;
  std::int32_t SMOOTHFLOTHRU = 0;
  std::int32_t SMOOTHOPER = 0;
  // The "unbounded" upper bound of artificial links and the ceiling of every bound: 299999999,
  // raised to the water a step carries when a large basin holds more (set by the operating loop).
  std::int32_t boundCeiling = 299999999;
  // The last step that reported a routing link without a return node (one report per step).
  std::int32_t lastMissingReturnStep = -1;
  // What a solver keeps from one solve of this network to the next (the warm-started solver's
  // last solution), opaque here; it goes with the network.
  std::shared_ptr<void> solverState;
  // The open allocations the tie check found, step by step (main network only).
  std::vector<TieRecord> ties;

  // Clears every reference to a node or link that is being freed.
  void Forget(const Node* n);
  void Forget(const Link* l);

  // The loop's flat arrays of model mi (whose run state this is), current for its network.
  const LoopArrays& Arrays(const Model& mi);

 private:
  LoopArrays arrays_;
};

}  // namespace Kwe::Fluvix::FluvixModel
