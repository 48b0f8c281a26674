// The network builder: closes the host's network into a minimum-cost flow problem.
//
// Every source and sink of water becomes an arc ending at one of six artificial closure nodes
// (inflow, storage, demand, spill, mass balance, groundwater), and the hub links between them
// close the circulation. Link numbers are arc numbers in the solver, and the solver breaks ties in
// arc order, so the order in which objects are created below is part of the result: do not
// reorder the steps or merge their loops.

#include "engine/network/setnet.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/network/utils.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/network_lists.h"
#include "libfluvix/model/network_messages.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Fixed costs of the artificial links; far outside the priority band (10 p - 50000).
constexpr std::int32_t kEvaporationCost = -99999999;    // taken before anything else
constexpr std::int32_t kRoutingCost = -99999998;        // water entering lagged routing
constexpr std::int32_t kGroundwaterReturnCost = -2000000;
constexpr std::int32_t kBackRoutingSupplyCost = 98888888;  // last resort in back-routing runs
constexpr std::int32_t kBackRoutingSupplyHi = 1000;
constexpr std::int32_t kOutletCost = 399999;            // storage beyond every balancing level
constexpr std::int32_t kMinVolumePriority = -98999999;  // level that keeps the minimum volume
constexpr std::int32_t kUnbounded = 99999999;
constexpr std::int32_t kOutletHi = 999999999;
constexpr std::int32_t kSelfLoopHi = 9999999;
constexpr std::int32_t kSelfLoopCost = 10;
constexpr int kStorageSelfLoops = 5;
constexpr int kMaxLagWidth = 1200;

// Adds in 64 bits and clamps: -2100000000 plus -99999999 would pass the lower limit and gives
// -2147483648 instead of wrapping to a large positive cost.
std::int32_t SaturatedSum(std::int32_t a, std::int32_t b) {
  const long long s = static_cast<long long>(a) + b;
  return static_cast<std::int32_t>(std::clamp<long long>(s, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

bool IsReservoir(const Node* n) { return n && n->NodeType() == NodeTypes::Reservoir; }
bool IsDemandOrSink(const Node* n) {
  return n && (n->NodeType() == NodeTypes::Demand || n->NodeType() == NodeTypes::Sink);
}
// A link that has no run record yet counts as not artificial.
bool IsArtificial(const Link* l) { return l->mlInfo && l->mlInfo->isArtificial; }

bool HasWatchLogic(const Node& n) {
  for (auto* arr : n.m->WatchLinkArrays())
    for (Link* w : *arr)
      if (w) return true;
  return false;
}

int ModelSteps(const Model& mi) { return mi.TimeStepManager ? mi.TimeStepManager->noModelTimeSteps() : 0; }

// One builder per setnet call; it only carries the model and its run record.
class Builder {
 public:
  explicit Builder(Model* mi) : mi_(mi), info_(*mi->mInfo) {}

  // Returns 0 for a usable network and 1 when a check has failed and reported its reason;
  // conflicting demand settings throw instead.
  int Run();

 private:
  // Takes only the counted entries, and returns a copy, so loops over it are not disturbed by
  // objects created inside them.
  std::vector<Node*> RealNodes() const {
    return {info_.realNodesList.begin(), info_.realNodesList.begin() + info_.realNodesListLen};
  }
  std::vector<Link*> RealLinks() const {
    return {info_.realLinkList.begin(), info_.realLinkList.begin() + info_.realLinkListLen};
  }

  // An artificial link from -> to, numbered next; bounds and flow 0.
  Link* NewLink(Node* from, Node* to, std::int32_t cost, bool artificial = true) {
    // The link joins the model's own list only; Normalise later enters it into lList and, being
    // artificial, closes it.
    Link* l = mi_->AddNewLink(false);
    Utils::ConnectFromNode(l, from);
    Utils::ConnectToNode(l, to);
    l->mlInfo = std::make_unique<MlInfo>();
    l->mlInfo->isArtificial = artificial;
    l->mlInfo->cost = cost;
    return l;
  }
  // For objects made after the normalisation pass: they go straight into lList.
  Link* NewListedLink(Node* from, Node* to, std::int32_t cost, std::int32_t hi, bool artificial = true) {
    Link* l = NewLink(from, to, cost, artificial);
    // Normalise has already run, so this bound stands as given and nothing resets it to 0.
    l->mlInfo->hi = hi;
    NetworkLists::AppendNumbered(info_.lList, info_.lListLen, l);
    return l;
  }
  // Needs nList as BuildNodeIndex leaves it, because the node is appended to that list under its
  // number.
  Node* NewListedNode() {
    Node* n = mi_->AddNewNode(false);
    n->mnInfo = std::make_unique<MnInfo>();
    NetworkLists::AppendNumbered(info_.nList, info_.nListLen, n);
    return n;
  }
  // Changes the in-lists of both the old and the new end node. A caller walking one of those lists
  // must collect the links first and move them afterwards.
  static void RepointTo(Link* l, Node* n) {
    Utils::DisConnectToNode(l);
    Utils::ConnectToNode(l, n);
  }
  static void RepointFrom(Link* l, Node* n) {
    Utils::DisConnectFromNode(l);
    Utils::ConnectFromNode(l, n);
  }

  void LagWidths();
  void Capacities();
  void Records();
  void RealLists();
  void InflowLinks();
  void StorageAndDemandLinks();
  void GroundwaterLinks();
  void ChannelLossAndRoutingLinks();
  void HubLinks();
  void DemandTables();
  bool CheckStorageReservoirs();
  bool FlowThroughReturnLinks();
  void Normalise();
  void CopyCapown();
  void Groups();
  void ParentCollectors();
  void Balancing();
  void GroupStorageCaps();
  void HydraulicCapacity();
  void OutputLists();

  Model* mi_;
  MinfoStr& info_;
  int lagWidth_ = 0;
};

int Builder::Run() {
  LagWidths();                                   // 1
  Capacities();                                  // 2
  Records();                                     // 3, 4
  RealLists();                                   // 5
  info_.Initialize(mi_);                         // 6
  InflowLinks();                                 // 7
  StorageAndDemandLinks();                       // 8, 9, 10
  GroundwaterLinks();                            // 11, 12, 13
  ChannelLossAndRoutingLinks();                  // 14
  HubLinks();                                    // 15
  NetworkLists::BuildDemandList(mi_);            // 16
  DemandTables();                                // 17
  NetworkLists::BuildReservoirLists(mi_);        // 18-21
  info_.inflowNodesLen = 0;                      // 22
  for (Node* n : RealNodes())
    if (n->mnInfo->infLink) NetworkLists::Append(info_.inflowNodes, info_.inflowNodesLen, n);
  NetworkLists::BuildOwnerList(mi_, {});         // 23, 24
  if (!CheckStorageReservoirs()) return 1;       // 25
  // An early return leaves the network half built, so the caller must not solve it after a 1.
  if (!FlowThroughReturnLinks()) return 1;       // 26
  NetworkLists::BuildLastFillLinks(mi_, {55, 57, 58});  // 27
  NetworkLists::BuildAccrualStructure(mi_);      // 28
  NetworkLists::BuildAccrualLinkList(mi_);       // 29
  NetworkLists::BuildNodeIndex(mi_);             // 30
  // This is the dividing line of the build: artificial links made before it are closed here, while
  // those made after it must be entered in lList by their creator and keep their bounds.
  Normalise();                                   // 31
  for (Node* n : RealNodes()) {                  // 32
    // The two flags are strict complements, so a node counts as a child exactly when its
    // parentFlag is false.
    n->mnInfo->parent = n->parentFlag;
    n->mnInfo->child = !n->parentFlag;
  }
  CopyCapown();                                  // 33
  Groups();                                      // 34
  ParentCollectors();                            // 35
  Balancing();                                   // 36
  for (Node* r : info_.resList) r->mnInfo->targetLink->mlInfo->lo = 0;  // 37
  HydraulicCapacity();                           // 38
  // Flow on a self-loop enters and leaves the same node, so it does not change that node's
  // balance.
  for (int i = 0; i < kStorageSelfLoops; ++i)    // 39
    NewListedLink(info_.artStorageN, info_.artStorageN, kSelfLoopCost, kSelfLoopHi);
  for (Node* n : RealNodes()) {                  // 40
    n->mnInfo->irtnflowthruSTG = n->mnInfo->irtnflowthruNF = n->mnInfo->iroutreturn = 0;
  }
  // Taken before the group links and the flow-through constructs are added, so those are not
  // candidates for output.
  OutputLists();                                 // 41
  info_.hasFTOwners = NetworkLists::HasFlowThroughOwners(*mi_);  // 42
  // Must follow ParentCollectors and Balancing, because it looks at where they have left the
  // target and excess links.
  GroupStorageCaps();
  NetworkTraceFTDemands(mi_);                    // 43
  NetworkLists::BuildOwnerChanlossList(mi_);     // 44
  // A problem found here does not stop the build; it only decides the return value.
  const bool lastFillProblem = NetworkLists::ReportLastFillProblems(mi_);  // 45
  // A zero, negative or vanishingly small value is replaced by 0.01.
  if (info_.pcent < 1e-06) info_.pcent = 0.01;  // 46
  return lastFillProblem ? 1 : 0;                // 47
}

// Columns of the return-flow and depletion histories: at least the lags of the longest lag list,
// and without given lag factors enough for the Glover factors computed before the run.
void Builder::LagWidths() {
  // With nlags 12 and 24 steps the width is 12 + 1 = 13; with nlags 2 the floor of 4 gives 5. With
  // useLags it is 0, which leaves the width to the lag lists themselves.
  int w = std::max(4, std::min(mi_->nlags, ModelSteps(*mi_)));
  w = mi_->useLags ? 0 : w + 1;
  lagWidth_ = w;
  mi_->maxLags = std::min(mi_->nlags, kMaxLagWidth);
}

void Builder::Capacities() {
  info_.variableCapLinkListLen = 0;
  for (Link* l = mi_->firstLink; l; l = l->next) {
    const int rows = l->m->maxVariable.getSize();
    // Must run before Records, which copies maxConstant into hi. A link with several rows goes on
    // the variable list and starts with hi 0, one with a single row takes that value for good, and
    // one without rows is unbounded.
    if (rows > 1) {
      NetworkLists::Append(info_.variableCapLinkList, info_.variableCapLinkListLen, l);
      l->m->maxConstant = 0;
    } else if (rows == 1) {
      l->m->maxConstant = l->m->maxVariable.getDataL(0, 0);
    } else {
      l->m->maxConstant = kUnbounded;
    }
  }
}

void Builder::Records() {
  // New records for everything: later steps read a null link pointer as "not made yet", so a
  // record left from an earlier build would make them skip links.
  for (Node* n = mi_->firstNode; n; n = n->next) n->mnInfo = std::make_unique<MnInfo>();
  for (Link* l = mi_->firstLink; l; l = l->next) {
    l->mlInfo = std::make_unique<MlInfo>();
    l->mrlInfo = std::make_unique<MrlInfo>();
  }
  for (Link* l = mi_->firstLink; l; l = l->next) {
    l->mlInfo->cost = l->m->cost;
    l->mlInfo->lo = l->m->min;
    l->mlInfo->hi = l->m->maxConstant;
  }
}

void Builder::RealLists() {
  // Whatever the model holds at this moment counts as real, so this has to come before any
  // artificial object is created.
  info_.realNodesListLen = 0;
  for (Node* n = mi_->firstNode; n; n = n->next)
    NetworkLists::Append(info_.realNodesList, info_.realNodesListLen, n);
  info_.realLinkListLen = 0;
  for (Link* l = mi_->firstLink; l; l = l->next) {
    NetworkLists::Append(info_.realLinkList, info_.realLinkListLen, l);
    // Links created later do not get this mark, and SetupStreamFlows sums only links that have it.
    l->mlInfo->isReach = true;
  }
}

// Three passes, so that reservoirs and then return locations take the first inflow arcs.
void Builder::InflowLinks() {
  // Does nothing for a node that already has its inflow link, so the passes may overlap and each
  // node still gets at most one.
  auto give = [this](Node* n) {
    if (n && !n->mnInfo->infLink) n->mnInfo->infLink = NewLink(info_.artInflowN, n, 0);
  };
  const auto real = RealNodes();
  for (Node* n : real)
    if (IsReservoir(n)) give(n);
  for (Node* n : real) {
    if (!n->m->idstrmx[0]) continue;
    for (Node* loc : n->m->idstrmx) {
      // Stops at the first empty slot. A location entered after a gap is given its link by the
      // last pass, and so a later arc number.
      if (!loc) break;
      give(loc);
    }
  }
  for (Node* n : real) give(n);
}

void Builder::StorageAndDemandLinks() {
  const auto real = RealNodes();
  // All reservoirs get their storage links before the first demand gets its own; within a
  // reservoir the order is target, evaporation, excess.
  for (Node* r : real) {
    if (!IsReservoir(r)) continue;
    r->mnInfo->targetLink = NewLink(r, info_.artStorageN, 0);
    r->mnInfo->evapLink = NewLink(r, info_.artStorageN, kEvaporationCost);
    r->mnInfo->excessStoLink = NewLink(r, info_.artStorageN, 0);
  }
  for (Node* d : real) {
    if (!IsDemandOrSink(d)) continue;
    d->mnInfo->demLink = NewLink(d, info_.artDemandN, 0);
    if (mi_->backRouting) {
      // Not referenced by any record; the mark keeps its capacity through the normalisation pass.
      Link* supply = NewLink(info_.artDemandN, d, kBackRoutingSupplyCost);
      supply->mlInfo->hi = kBackRoutingSupplyHi;
      // Serves only as a mark here: Normalise sees it, leaves hi at 1000 and sets the mark back to
      // 0, so it does not remain as a minimum flow.
      supply->mlInfo->minFlowBackRouting = 1;
    }
  }
  for (Node* r : real)
    if (IsReservoir(r)) r->mnInfo->spillLink = NewLink(r, info_.artSpillN, 0);
}

void Builder::GroundwaterLinks() {
  Node* gw = info_.artGroundWatN;
  for (Link* l : RealLinks()) {
    Node* rn = l->m->returnNode;
    // Only a coefficient strictly between 0 and 1 is a channel loss that can return. Several links
    // with the same return node share one arc.
    if (rn && l->m->loss_coef > 0 && l->m->loss_coef < 1 && !rn->mnInfo->gwrtnLink)
      rn->mnInfo->gwrtnLink = NewLink(gw, rn, 0);
  }

  // Walks a lag list: entries, the largest number of lags (at least 1), and the links each
  // location needs.
  struct LagWalk {
    int entries = 0;
    int maxLags = 1;
  };
  // An entry without a location still counts, so the history has one row per entry of the list,
  // but no link is made for it.
  auto walk = [](LagInfo* head, auto&& perLocation) {
    LagWalk w;
    for (LagInfo* e = head; e; e = e->next) {
      ++w.entries;
      w.maxLags = std::max(w.maxLags, e->numLags);
      if (e->location) perLocation(e->location);
    }
    return w;
  };

  for (Node* n : RealNodes()) {
    MnInfo& ni = *n->mnInfo;
    // The link keeps the cost of whichever step made it first: 0 if it serves channel losses or
    // the infiltration of a node handled earlier, otherwise this strongly negative one.
    if (!ni.gwrtnLink) ni.gwrtnLink = NewLink(gw, n, kGroundwaterReturnCost);

    const LagWalk pump = walk(n->m->pumpLagi, [&](Node* loc) {
      if (!loc->mnInfo->gwoutLink) loc->mnInfo->gwoutLink = NewLink(loc, gw, 0);
    });
    // One row per entry, as wide as the longest list or the common width: entries with 3 and 8
    // lags and a width of 13 give 2 x 13, and with a width of 0 they give 2 x 8.
    if (pump.entries > 0) ni.demPrevDepn.Resize(pump.entries, std::max(pump.maxLags, lagWidth_));

    if (n->m->adaInfiltrationsM.getSize() > 0 || n->m->seepg != 0) {
      // Always a new link: one made above as another node's pumping location stays in the
      // network unreferenced (its bounds remain 0).
      ni.gwoutLink = NewLink(n, gw, 0);
      if (n->m->infLagi) {
        const LagWalk inf = walk(n->m->infLagi, [&](Node* loc) {
          if (!loc->mnInfo->gwrtnLink) loc->mnInfo->gwrtnLink = NewLink(gw, loc, 0);
        });
        // A reservoir's seepage may carry a unit into the next step even when it returns at once.
        const int least = n->NodeType() == NodeTypes::Reservoir ? 2 : 0;
        if (inf.entries > 0) ni.demPrevFlow.Resize(inf.entries, std::max({inf.maxLags, lagWidth_, least}));
      }
    }
  }

  for (Node* n : RealNodes()) {
    const auto& pf = n->m->PartialFlows;
    if (!pf) continue;
    // Pending amounts above 0 come back from groundwater and those below 0 are drawn from the
    // node, so the signs decide which arcs must exist. Zeros need neither.
    const bool positive = std::any_of(pf->begin(), pf->end(), [](std::int32_t v) { return v > 0; });
    const bool negative = std::any_of(pf->begin(), pf->end(), [](std::int32_t v) { return v < 0; });
    if (positive && !n->mnInfo->gwrtnLink) n->mnInfo->gwrtnLink = NewLink(gw, n, 0);
    if (negative && !n->mnInfo->gwoutLink) n->mnInfo->gwoutLink = NewLink(n, gw, kGroundwaterReturnCost);
  }
}

void Builder::ChannelLossAndRoutingLinks() {
  Node* gw = info_.artGroundWatN;
  for (Link* l : RealLinks()) {
    // The coefficient selects the kind of link: between 0 and 1 it is a lossy channel, from 1
    // upwards a routing link, and at 0 or below neither arc is made.
    const float k = l->m->loss_coef;
    if (k > 0 && k < 1 && l->from && !l->from->mnInfo->chanLossLink) {
      // All lossy links leaving a node share this arc, priced from the first of them in list
      // order: a link cost of -50000 gives -100049999.
      l->from->mnInfo->chanLossLink = NewLink(l->from, gw, SaturatedSum(l->m->cost, kEvaporationCost));
    } else if (k >= 1) {
      // Routed water is taken out at the downstream end, unlike channel loss, and all routing
      // links ending at one node share the arc.
      if (l->to && !l->to->mnInfo->routingLink) l->to->mnInfo->routingLink = NewLink(l->to, gw, kRoutingCost);
      Node* rn = l->m->returnNode;
      if (rn && !rn->mnInfo->infLink) rn->mnInfo->infLink = NewLink(info_.artInflowN, rn, 0);
    }
  }
}

void Builder::HubLinks() {
  // Storage, spill and demand drain into mass balance, which feeds inflow; inflow feeds
  // groundwater, and groundwater comes back by way of storage. Each closure node therefore has
  // both a way in and a way out.
  info_.stoToMassBal = NewLink(info_.artStorageN, info_.artMassN, 0);
  info_.spillToMassBal = NewLink(info_.artSpillN, info_.artMassN, 0);
  info_.demToMassBal = NewLink(info_.artDemandN, info_.artMassN, 0);
  info_.massBalToInf = NewLink(info_.artMassN, info_.artInflowN, 0);
  info_.infToGwater = NewLink(info_.artInflowN, info_.artGroundWatN, 0);
  // Ends at the storage node, not at the inflow node.
  info_.gwaterToInf = NewLink(info_.artGroundWatN, info_.artStorageN, 0);
}

// Exchange and watch demands are computed by the iteration code, which writes into these tables;
// demands with a series get theirs when the run arrays are loaded.
void Builder::DemandTables() {
  const int steps = ModelSteps(*mi_);
  for (int i = 0; i < info_.demListLen; ++i) {
    Node* n = info_.demList[static_cast<std::size_t>(i)];
    const int states = NetworkLists::TableStates(*mi_, n->m->hydTable, 0);
    const bool watch = HasWatchLogic(*n);
    if (n->m->jdstrm && n->mnInfo->nodedemand.empty()) {
      // This leaves setnet as an exception and not as a return value of 1, so callers have to
      // expect both.
      if (watch) throw FluvixException(Messages::kExchangeAndWatch);
      n->mnInfo->nodedemand.Resize(steps, states);
    } else if (watch) {
      n->mnInfo->nodedemand.Resize(steps, states);
    }
  }
}

bool Builder::CheckStorageReservoirs() {
  for (Node* r : info_.resList) {
    // Type 55 may lack the bypass link and type 56 the outflow link, while 57 and 58 need both.
    // The first reservoir that fails ends the check.
    const int t = r->mnInfo->ownerType;
    if (t < 55 || t > 58) continue;
    if (!r->m->resBypassL && t != 55) {
      Model::FireOnErrorGlobal(Messages::kNeedBypassLink + r->name);
      return false;
    }
    if (!r->m->resOutLink && t != 56) {
      Model::FireOnErrorGlobal(Messages::kNeedOutflowLink + r->name);
      return false;
    }
  }
  return true;
}

bool Builder::FlowThroughReturnLinks() {
  if (info_.ownerListLen <= 0) return true;
  for (Node* n : RealNodes()) {
    if (!NetworkLists::IsBypassing(*n)) continue;
    // The construct has a single return arc per demand, so several return locations cannot be
    // served and the build stops.
    if (NetworkLists::ReturnLocationCount(*n) > 1) {
      Model::FireOnMessageGlobal(NetworkLists::BypassManyReturnsText(*n));
      return false;
    }
    for (LinkList* c = n->in; c; c = c->next)
      if (c->link && c->link->m->accuralLink) c->link->m->flagStorageStepOnly = 1;
    // The one return location, wherever it was entered among the ten slots.
    Node* target = *std::find_if(n->m->idstrmx.begin(), n->m->idstrmx.end(), [](Node* x) { return x; });
    // Made before Normalise, so it is closed until something later gives it a capacity.
    n->mnInfo->flowThroughReturnLink = NewLink(n, target, 0);
  }
  return true;
}

void Builder::Normalise() {
  info_.lListLen = 0;
  for (Link* l = mi_->firstLink; l; l = l->next) {
    // Entries are placed by link number while the length counts links. Both agree only as long as
    // the numbers run from 1 without gaps, which the loops over 1..lListLen depend on.
    NetworkLists::PutAt(info_.lList, l->number, l);
    ++info_.lListLen;
    MlInfo& r = *l->mlInfo;
    if (r.isArtificial) {
      // Closing these arcs means that none of them can carry water until its bound is set for a
      // solve.
      r.lo = 0;
      if (r.minFlowBackRouting) r.minFlowBackRouting = 0;
      else r.hi = 0;
    }
    // Starting at the lower bound keeps each link within its bounds from the beginning.
    r.flow = r.lo;
  }
}

void Builder::CopyCapown() {
  for (int i = 0; i < info_.ownerListLen; ++i) {
    Link* l = info_.ownerList[static_cast<std::size_t>(i)];
    MrlInfo& r = *l->mrlInfo;
    r.cap_own = l->m->capacityOwned;
    // Only an owner outside any group holds its own storage, so the starting amount goes into the
    // current and the previous values alike. A grouped owner's storage is kept by the group
    // accounts that Groups creates.
    if (r.groupID == 0 && l->m->groupNumber == 0) {
      r.prevstglft = r.prevownacrul = r.own_accrual = r.stglft = l->m->initialStglft;
      l->mlInfo->hi = l->mlInfo->lo = 0;
    }
  }
}

// One self-loop account per group of an accrual link; it only carries the group's storage state.
void Builder::Groups() {
  info_.artGroupN = NewListedNode();
  Node* g0 = info_.artGroupN;
  const auto entry = [](const std::vector<std::int32_t>& v, int i) {
    // A group without an entry reads as 0: with three groups and two amounts, the third starts
    // with no capacity.
    return i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0;
  };
  for (int a = 0; a < info_.accrualLinkListLen; ++a) {
    Link* acc = info_.accrualLinkList[static_cast<std::size_t>(a)];
    for (int g = 1; g <= acc->m->numberOfGroups; ++g) {
      // Not marked artificial, so OutputLists can select it. With hi 0 the self-loop starts
      // without any flow.
      Link* l = NewListedLink(g0, g0, 0, 0, /*artificial=*/false);
      l->name = acc->name + ".Group" + std::to_string(g);
      l->mrlInfo = std::make_unique<MrlInfo>();
      MrlInfo& r = *l->mrlInfo;
      r.cap_own = entry(acc->m->stgAmount, g - 1);
      r.prevownacrul = r.own_accrual = r.prevstglft = r.stglft = entry(acc->m->initStglft, g - 1);
      r.groupID = g;
      l->m->accuralLink = acc;
      auto* cell = new LinkList(l);
      // Added at the front, so the accrual link's list runs from the highest group number down to
      // 1.
      cell->next = acc->mlInfo->cLinkL;
      acc->mlInfo->cLinkL = cell;
      // CopyCapown must be finished by now; run afterwards, it would overwrite the group's cap_own
      // with the new link's capacityOwned.
      NetworkLists::Append(info_.ownerList, info_.ownerListLen, l);
    }
  }
}

// Children of one parent whose accounts fill from different places share a collector, so that
// their joint storage is targeted together.
void Builder::ParentCollectors() {
  const TimeManager& tm = *mi_->TimeStepManager;
  const int steps = ModelSteps(*mi_);
  const auto children = [this](Node* p) {
    std::vector<Node*> out;
    for (int i = 0; i < info_.childListLen; ++i)
      if (info_.childList[static_cast<std::size_t>(i)]->myMother == p) out.push_back(info_.childList[static_cast<std::size_t>(i)]);
    return out;
  };
  for (int pi = 0; pi < info_.parentListLen; ++pi) {
    Node* p = info_.parentList[static_cast<std::size_t>(pi)];
    // The number of states comes from the parent's table, though the targets scanned are the
    // child's.
    const int states = NetworkLists::TableStates(*mi_, p->m->hydTable, 1);
    bool allTargets = true;
    bool originsAgree = true;
    Node* origin = nullptr;
    for (Node* c : children(p)) {
      TimeSeries& targets = c->m->adaTargetsM;
      bool found = false;
      if (targets.getSize() > 0) {
        Date d = tm.startingDate;
        // Stops at the first positive target in any step and state; one is enough for the child to
        // count as having targets.
        for (int t = 0; t < steps && !found; ++t, d = tm.GetNextIniDate(d)) {
          for (int s = 0; s < states; ++s) {
            c->mnInfo->hydStateIndex = s;
            if (targets.getDataL(mi_->GetTsIndex(targets, d), s) > 0) {
              c->mnInfo->targetExists = true;
              found = true;
              break;
            }
          }
        }
      }
      if (!found) allTargets = false;

      for (LinkList* cell = c->in; cell; cell = cell->next) {
        Link* l = cell->link;
        if (!l || !l->mlInfo->isAccrualLink) continue;
        // The first accrual link found sets the origin that the following links and children are
        // compared with.
        if (!origin) {
          origin = l->from;
          break;
        }
        if (l->from != origin) {
          originsAgree = false;
          break;
        }
      }

      // Tested after each child, so the collector is made as soon as two origins differ while all
      // children so far have targets. The links of all children are moved then, and the outer
      // break keeps it to one collector per parent.
      if (allTargets && !originsAgree) {
        Node* collector = NewListedNode();
        // The only way out of the collector. Evaporation links are not moved and still end at the
        // storage node itself.
        NewListedLink(collector, info_.artStorageN, -1, kUnbounded);
        for (Node* k : children(p)) {
          RepointTo(k->mnInfo->targetLink, collector);
          RepointTo(k->mnInfo->excessStoLink, collector);
        }
        break;
      }
    }
  }
}

// A group is one physical reservoir: what her own part and her children store passes one link,
// bounded by the mother's max_volume each step. Built after the other artificial objects but the
// flow-through constructs, so that none of them changes its number.
void Builder::GroupStorageCaps() {
  for (int pi = 0; pi < info_.parentListLen; ++pi) {
    Node* p = info_.parentList[static_cast<std::size_t>(pi)];
    Node* group = NewListedNode();
    // A negative max_volume is treated as 0, because hi must not fall below the lower bound of 0.
    Link* cap = NewListedLink(group, info_.artStorageN, 0, std::max(0, p->m->max_volume));
    p->mnInfo->groupStorageLink = cap;
    std::vector<Node*> members{p};
    for (int i = 0; i < info_.childListLen; ++i)
      if (info_.childList[static_cast<std::size_t>(i)]->myMother == p) members.push_back(info_.childList[static_cast<std::size_t>(i)]);
    for (Node* r : members) {
      for (Link* l : {r->mnInfo->targetLink, r->mnInfo->excessStoLink}) {
        if (!l) continue;
        // Only the downstream end matters here: Balancing may have moved where the target link
        // starts, but not where it ends.
        if (l->to == info_.artStorageN) {
          RepointTo(l, group);
          continue;
        }
        // Children that share a collector: its way out to storage passes the group's link too.
        Node* collector = l->to;
        if (collector == group) continue;
        // Once the first child has moved the collector's outlet to the group, the others find
        // nothing left that ends at storage, so it is moved only once.
        for (LinkList* c = collector->out; c; c = c->next)
          if (c->link && c->link->to == info_.artStorageN) RepointTo(c->link, group);
      }
    }
  }
}

void Builder::Balancing() {
  // Reservoirs that some link names as the end of its accrual link (filled by storage accounts).
  std::unordered_set<const Node*> filledByAccounts;
  for (Link* l = mi_->firstLink; l; l = l->next)
    if (l->m->accuralLink) filledByAccounts.insert(l->m->accuralLink->to);

  for (Node* r : info_.resList) {
    Mnode& m = *r->m;
    // A minimum volume needs levels to work with. A reservoir with min_volume 200 and no balance
    // gets one level at 100 percent, and the step below puts the level at 0 percent before it,
    // giving {0, 100} with priorities {-98999999, 0}.
    if (m.min_volume > 0 || m.resBalance) {
      if (!m.resBalance) {
        m.resBalance = std::make_unique<ResBalance>();
        m.resBalance->PercentBasedOnMaxCapacity = true;
        m.resBalance->targetPercentages = {100.0f};
        m.resBalance->incrPriorities = {0};
      }
      // This edits the model's own balance and not the run record, so reordered and inserted
      // levels stay in the model after the build.
      ResBalance& b = *m.resBalance;
      if (!b.targetPercentages.empty()) {
        // Levels must rise. Only the two ends are compared, and both lists are turned together so
        // that each percentage keeps its priority: {100, 50, 20} becomes {20, 50, 100}.
        if (b.targetPercentages.back() < b.targetPercentages.front()) {
          std::reverse(b.targetPercentages.begin(), b.targetPercentages.end());
          std::reverse(b.incrPriorities.begin(), b.incrPriorities.end());
        }
        // Inserted after the reversal so that it is sure to be the first level.
        if (m.min_volume > 0) {
          b.targetPercentages.insert(b.targetPercentages.begin(), 0.0f);
          b.incrPriorities.insert(b.incrPriorities.begin(), kMinVolumePriority);
        }
      }
    }

    // A mother with children gets no levels of her own, and neither does a reservoir whose list of
    // percentages is empty.
    if (!m.resBalance || m.resBalance->targetPercentages.empty() || r->numChildren > 0) continue;
    if (r->myMother && filledByAccounts.count(r) && m.sysnum == 0) continue;

    MnInfo& ri = *r->mnInfo;
    ri.resBalanceNode = NewListedNode();
    for (std::size_t level = 0; level < m.resBalance->targetPercentages.size(); ++level) {
      Link* l = NewListedLink(r, ri.resBalanceNode, 0, kUnbounded);
      // Cells go in at the front, so balanceLinks starts with the highest level while the link
      // numbers rise from the lowest.
      auto* cell = new LinkList(l);
      cell->next = ri.balanceLinks;
      ri.balanceLinks = cell;
    }
    ri.outLetL = NewListedLink(r, ri.resBalanceNode, kOutletCost, kOutletHi);
    // Water for the target must now pass a level link or the outlet first. The excess and
    // evaporation links still start at the reservoir.
    RepointFrom(ri.targetLink, ri.resBalanceNode);
  }
}

void Builder::HydraulicCapacity() {
  // Demands served directly from each reservoir, in demList order.
  std::unordered_map<const Node*, std::vector<Node*>> servedDirectly;
  // The map is only looked up by reservoir and never walked, so its hash order cannot influence
  // the order in which arcs are created.
  for (int i = 0; i < info_.demListLen; ++i) {
    Node* dem = info_.demList[static_cast<std::size_t>(i)];
    if (dem->m->demDirect) servedDirectly[dem->m->demDirect].push_back(dem);
  }

  for (Node* r : info_.resList) {
    MnInfo& ri = *r->mnInfo;
    // Children are covered when their mother is handled.
    if (ri.child) continue;
    if (std::none_of(r->m->hpoints.begin(), r->m->hpoints.end(), [](std::int32_t v) { return v > 0; })) continue;

    Node* d = nullptr;
    if (ri.parent && r->RESnext != r) {
      // The outlets of a split reservoir must meet at one node for a joint capacity.
      d = r->m->resBypassL ? r->m->resBypassL->to : nullptr;
      for (int i = 0; i < info_.childListLen; ++i) {
        Node* c = info_.childList[static_cast<std::size_t>(i)];
        if (c->myMother != r) continue;
        Node* dest = nullptr;
        if (c->m->resOutLink) {
          dest = c->m->resOutLink->to;
        } else {
          // Without a named outlet, a child qualifies only if all its real out-links end at the
          // same node; a second destination leaves dest null.
          bool first = true;
          for (LinkList* cell = c->out; cell; cell = cell->next) {
            Link* l = cell->link;
            if (!l || IsArtificial(l)) continue;
            if (first) dest = l->to;
            else if (l->to != dest) dest = nullptr;
            first = false;
          }
        }
        // While d is null the child's destination is taken over; afterwards each child must match
        // it. A bypass to node 7 and children leading to 7 and 9 end with null, and the reservoir
        // gets no joint capacity.
        if (!d || d == dest) {
          d = dest;
        } else {
          d = nullptr;
          break;
        }
      }
      if (!d) continue;
      ri.hydraulicCapNode = NewListedNode();
      // Collected first, because moving a link takes its cell out of the very list being walked.
      std::vector<Link*> moved;
      for (LinkList* cell = d->in; cell; cell = cell->next) {
        Link* l = cell->link;
        if (!l || IsArtificial(l)) continue;
        if (l == r->m->resBypassL || (l->from && IsReservoir(l->from) && l->from->myMother == r)) moved.push_back(l);
      }
      for (Link* l : moved) RepointTo(l, ri.hydraulicCapNode);
      // Starts closed: the moved outlets can deliver to d only once this link has been given a
      // capacity.
      ri.hydraulicCapLink = NewListedLink(ri.hydraulicCapNode, d, 0, 0);
    } else {
      if (!r->m->resOutLink) continue;
      d = r->m->resOutLink->to;
      if (!d) continue;
      ri.hydraulicCapNode = NewListedNode();
      std::vector<Link*> moved;
      for (LinkList* cell = d->in; cell; cell = cell->next) {
        Link* l = cell->link;
        // The bypass link joins the outlet only if it ends at the same node; otherwise it stays
        // outside the joint capacity.
        if (l && (l == r->m->resBypassL || l == r->m->resOutLink)) moved.push_back(l);
      }
      for (Link* l : moved) RepointTo(l, ri.hydraulicCapNode);
      // A single reservoir's joint outlet is reported like a real link.
      ri.hydraulicCapLink = NewListedLink(ri.hydraulicCapNode, d, 0, 0, /*artificial=*/false);
      ri.hydraulicCapLink->mrlInfo = std::make_unique<MrlInfo>();
    }

    // Demands served directly from the reservoir draw behind the joint capacity.
    const auto served = servedDirectly.find(r);
    if (served == servedDirectly.end()) continue;
    for (Node* dem : served->second) {
      std::vector<Link*> moved;
      for (LinkList* cell = dem->in; cell; cell = cell->next) {
        Link* l = cell->link;
        if (l && !IsArtificial(l) && l->from == d) moved.push_back(l);
      }
      // The link now starts at the capacity node, so its water no longer passes hydraulicCapLink.
      for (Link* l : moved) RepointFrom(l, ri.hydraulicCapNode);
    }
  }
}

void Builder::OutputLists() {
  const bool all = mi_->iplot == 0;
  info_.outputLinkListLen = 0;
  // Only ever enlarged, so the vector may be longer than the count; readers have to go by
  // outputLinkListLen.
  if (static_cast<int>(info_.outputLinkList.size()) < info_.lListLen) info_.outputLinkList.resize(info_.lListLen);
  // The lists are indexed by object number, which starts at 1.
  for (int i = 1; i <= info_.lListLen; ++i) {
    Link* l = info_.lList[static_cast<std::size_t>(i)];
    if (!IsArtificial(l) && (l->m->selected || all))
      NetworkLists::Append(info_.outputLinkList, info_.outputLinkListLen, l);
  }
  info_.outputNodeListLen = 0;
  if (static_cast<int>(info_.outputNodeList.size()) < info_.nListLen) info_.outputNodeList.resize(info_.nListLen);
  for (int i = 1; i <= info_.nListLen; ++i) {
    Node* n = info_.nList[static_cast<std::size_t>(i)];
    if (n->type > 0 && (n->m->selected || all)) NetworkLists::Append(info_.outputNodeList, info_.outputNodeListLen, n);
  }
}

}  // namespace

int setnet(Model* mi) { return Builder(mi).Run(); }

// For each owner delivering to a bypassing demand, finds the child reservoir its account fills and
// splits that reservoir's outlet. Instead of running straight to its destination, the outlet ends
// at a new node, from which two parallel arcs lead on, so that the two shares can be told apart
// and priced differently.
void NetworkTraceFTDemands(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* l = info.ownerList[static_cast<std::size_t>(i)];
    Node* d = l->to;
    if (!d || d->NodeType() != NodeTypes::Demand || !NetworkLists::IsBypassing(*d)) continue;
    Link* acc = l->m->accuralLink;
    Node* r = acc ? acc->to : nullptr;
    // The node already set means an earlier owner has split this reservoir, so several owners of
    // the same account cause only one split.
    if (!r || !r->mnInfo || !r->mnInfo->child || r->mnInfo->flowThruAllocNode || !r->m->resOutLink) continue;
    Link* out = r->m->resOutLink;
    // Read before the outlet is moved below. If HydraulicCapacity has moved this outlet, dest is
    // the capacity node, so the joint capacity still applies.
    Node* dest = out->to;

    Node* a = mi->AddNewNode(false);
    a->mnInfo = std::make_unique<MnInfo>();
    r->mnInfo->flowThruAllocNode = a;
    NetworkLists::AppendNumbered(info.nList, info.nListLen, a);

    auto parallel = [&](std::int32_t cost) {
      Link* p = mi->AddNewLink(false);
      Utils::ConnectFromNode(p, a);
      Utils::ConnectToNode(p, dest);
      p->mlInfo = std::make_unique<MlInfo>();
      p->mlInfo->isArtificial = true;
      p->mlInfo->hi = kUnbounded;
      p->mlInfo->cost = cost;
      NetworkLists::AppendNumbered(info.lList, info.lListLen, p);
      return p;
    };
    // The first arc costs nothing and so is preferred; at equal bounds the second, at 10000, is
    // used only when the first is full or restricted.
    r->mnInfo->flowThruSTGLink = parallel(0);
    r->mnInfo->flowThruReleaseLink = parallel(10000);

    // Done last, when both arcs onward exist; the outlet keeps its number, cost and bounds and
    // changes only its end.
    Utils::DisConnectToNode(out);
    Utils::ConnectToNode(out, a);
    DebugLine() << "ftan = " << a->number;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
