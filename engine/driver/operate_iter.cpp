/*
 * Sets link bounds and costs for the coming solve, then turns saved flows into new watch demands
 * and exchange limits and judges whether these have settled. The steps hand state to each other
 * through node and link fields: the convergence methods store watchNew, and a later iteration
 * copies it into the bounds. SetBoundCeiling has to run before the steps that read boundCeiling,
 * and CheckLinksLOandHIbounds belongs after the other bound setters because it forces lo, hi and
 * flow into one consistent range. The watch methods walk short object lists, which a
 * WatchListsScope keeps for reuse.
 */
#include "engine/driver/operate_iter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "engine/context/run_context.h"
#include "engine/accounting/ownership.h"
#include "engine/accounting/ownership_messages.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/operate_init.h"
#include "engine/hydrology/flow_through.h"
#include "engine/hydrology/groundwater.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr std::int32_t kUnbounded = 299999999;  // the ceiling whenever the basin's water fits it

int Step(const Model* mi) { return mi->mInfo->CurrentModelTimeStepIndex; }

template <class F>
void ForDemandNodes(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) f(info.demList[i]);
}

template <class F>
void ForRealLinks(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realLinkListLen; ++i) f(info.realLinkList[i]);
}

bool HasWatchLinks(const Node* n) { return FlowThrough::HasWatchLogic(n) != 0; }

// Overwrites both bounds and the cost together. A null link is ignored, so callers can pass links
// that a network may not have.
void SetBounds(Link* l, std::int32_t lo, std::int32_t hi, std::int32_t cost) {
  if (!l) return;
  l->mlInfo->lo = lo;
  l->mlInfo->hi = hi;
  l->mlInfo->cost = cost;
}

// A snapshot of plain pointers into one model. It does not follow later changes to the watch
// arrays, the exchange-limit links or the demand and real-link lists.
struct WatchLists {
  const Model* model = nullptr;
  std::vector<Link*> watchLinks;      // every entry of the real nodes' watch arrays
  std::vector<Node*> watchDemands;    // demand-list nodes with a watch link, in list order
  std::vector<Link*> exchangeLimited; // real links with an exchange-limit link, in list order
};

// A run's lists: at most the main and the back-routing network hold some; scratch holds those
// found for a network without.
struct RunWatchLists {
  std::vector<WatchLists> held;
  WatchLists scratch;
};

RunWatchLists& WatchListsOf(const Model* mi) {
  return RunContext::Of(mi).Get<RunWatchLists>(RunSlot::WatchLists);
}

// Scans the whole network, which is the cost a WatchListsScope avoids repeating. A link named in
// several watch slots enters watchLinks once per slot, so that list can hold duplicates.
WatchLists BuildWatchLists(Model* mi) {
  WatchLists w;
  w.model = mi;
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i)
    for (auto* arr : info.realNodesList[i]->m->WatchLinkArrays())
      for (Link* l : *arr)
        if (l) w.watchLinks.push_back(l);
  for (int i = 0; i < info.demListLen; ++i)
    if (HasWatchLinks(info.demList[i])) w.watchDemands.push_back(info.demList[i]);
  for (int i = 0; i < info.realLinkListLen; ++i)
    if (info.realLinkList[i]->m->exchangeLimitLinks) w.exchangeLimited.push_back(info.realLinkList[i]);
  return w;
}

// The lists of mi: the scope's, or freshly found ones (valid until the next call).
const WatchLists& ListsOf(Model* mi) {
  // A reference into held stays valid only until a scope opens or closes, since adding or erasing
  // an entry can move the others. One into scratch is overwritten by the next call for a model
  // without a scope, so loops over it must not look up lists again.
  RunWatchLists& lists = WatchListsOf(mi);
  for (const WatchLists& w : lists.held)
    if (w.model == mi) return w;
  lists.scratch = BuildWatchLists(mi);
  return lists.scratch;
}

// Type 58 is left out on purpose of the callers' logic: SetResCostNoSysnumNoRelaxAccrualSTGstep
// prices its target link separately.
bool OwnedWithTargetCosts(const Node* r) { return r->mnInfo->ownerType == 55 || r->mnInfo->ownerType == 57; }

}  // namespace

WatchListsScope::WatchListsScope(Model* mi) : mi_(mi) { WatchListsOf(mi).held.push_back(BuildWatchLists(mi)); }

// Removes one entry for the model, so nested scopes on the same model each take away a single list
// and the outer one still finds its own.
WatchListsScope::~WatchListsScope() {
  std::vector<WatchLists>& held = WatchListsOf(mi_).held;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->model == mi_) {
      held.erase(it);
      return;
    }
  }
}

const std::vector<Link*>& WatchedLinks(Model* mi) { return ListsOf(mi).watchLinks; }
const std::vector<Link*>& ExchangeLimitedLinks(Model* mi) { return ListsOf(mi).exchangeLimited; }

int StateColumn(const Model* mi, const Node* n) {
  return mi->runType == FluvixRunType::Conditional_Rules ? n->mnInfo->hydStateIndex : 0;
}

std::int32_t PriorityAt(const std::vector<std::int32_t>& p, int column) {
  if (p.empty()) return 0;
  if (column < 0 || column >= static_cast<int>(p.size())) column = 0;
  return p[static_cast<std::size_t>(column)];
}

std::int32_t& DemandCell(Model* mi, Node* n) {
  MnInfo& r = *n->mnInfo;
  // The table is created on first use, with a row for each model step plus the additional
  // back-routing steps. hydTable counts from 1: the value 2 reads HydStateTables[1], and 3 bounds
  // there give 4 state columns. Without a valid table number there is one column.
  if (r.nodedemand.empty()) {
    int states = 1;
    const int t = n->m->hydTable;
    if (t >= 1 && t <= static_cast<int>(mi->HydStateTables.size()))
      states = mi->HydStateTables[static_cast<std::size_t>(t - 1)].NumHydBounds() + 1;
    const TimeManager& tm = *mi->TimeStepManager;
    r.nodedemand.Resize(tm.noModelTimeSteps() + tm.noBackRAdditionalTSteps(), states);
  }
  int column = r.hydStateIndex;
  // A state outside the table falls back to column 0, the same rule StateValue follows, so a value
  // written here is found again by NodeDemandNow.
  if (column < 0 || column >= r.nodedemand.Cols()) column = 0;
  return r.nodedemand(Step(mi), column);
}

// ---- Mass balance and groundwater -----------------------------------------------------------

void OperateIter::SetBoundCeiling(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // Every unit on a hub link entered through an inflow link or a pumping return this step.
  const LoopArrays& a = info.Arrays(*mi);
  // Summed in 64 bits so that the total can be compared with the 32-bit limit before it is
  // narrowed. Negative entries count as 0 and cannot hide water that enters elsewhere.
  std::int64_t water = 0;
  for (const MlInfo* l : a.inflows) water += std::max(0, l->lo);
  for (const std::int32_t* pcap : a.pumpCapacities) water += std::max(0, *pcap);
  // Returns from the aquifer (infiltration, seepage and channel losses of earlier steps) enter
  // through the hubs too: without them a basin whose storage nearly fills the ceiling is
  // infeasible on the first step that returns water.
  for (const MlInfo* l : a.aquiferReturns) water += std::max(0, l->lo);
  if (water > std::numeric_limits<std::int32_t>::max())
    throw FluvixException(DriverMessages::TooMuchWater(water, info.CurrentModelTimeStepIndex));
  info.boundCeiling = static_cast<std::int32_t>(std::max<std::int64_t>(water, kUnbounded));
}

// Needs the ceiling of the current iteration, so SetBoundCeiling must have run. The spill link
// gets only its cost here; its bounds stay as they are.
void OperateIter::SetMassBalBoundsCost(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const std::int32_t ceiling = info.boundCeiling;
  for (Link* l : {info.massBalToInf, info.infToGwater, info.gwaterToInf}) SetBounds(l, 0, ceiling, 0);
  SetBounds(info.stoToMassBal, 0, ceiling, 0);
  if (info.spillToMassBal) info.spillToMassBal->mlInfo->cost = 0;
}

// With both bounds at 0 the link can carry nothing until a later step of the iteration opens it
// again.
void OperateIter::IterZeroSet_gwoutLink(Model* mi) {
  ForDemandNodes(mi, [](Node* n) {
    if (Link* g = n->mnInfo->gwoutLink) g->mlInfo->hi = g->mlInfo->lo = 0;
  });
}

// Reads the demand links' hi, so the demands must be set first. total is added to and not cleared,
// so the caller chooses its starting value.
void OperateIter::Set_gwoutLink_cost(Model* mi, int& total) {
  const std::int32_t ceiling = mi->mInfo->boundCeiling;
  ForDemandNodes(mi, [&](Node* n) {
    Link* d = n->mnInfo->demLink;
    if (!d) return;
    d->mlInfo->cost = PriorityCost(PriorityAt(n->m->demr, StateColumn(mi, n)), -50000);
    // The groundwater link costs one unit less than the demand link, which makes it the cheaper of
    // the two. Raising the demand cost to at least the 32-bit minimum plus 1 keeps the subtraction
    // from overflowing.
    if (Link* g = n->mnInfo->gwoutLink) g->mlInfo->cost = std::max(d->mlInfo->cost, std::numeric_limits<std::int32_t>::min() + 1) - 1;
    // Every sink asks for 99999999: a few of them would overflow the sum, which only ever bounds
    // a link and so stops at the ceiling of every bound.
    total = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(total) + d->mlInfo->hi, ceiling));
  });
}

void OperateIter::Set_gwrtnLink_hi_lo_cost(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* n = info.realNodesList[i];
    Link* g = n->mnInfo->gwrtnLink;
    if (!g) continue;
    g->mlInfo->cost = 0;
    // Without a positive pcap only the cost is reset to 0, and whatever bounds the link had remain
    // in force.
    if (n->m->pcap > 0) SetBounds(g, 0, n->m->pcap, PriorityCost(n->m->pcost, -50000));
  }
}

// ---- Demands --------------------------------------------------------------------------------

void OperateIter::SetDemandLinkHi(Model* mi, bool realTimeIteration) {
  const int step = Step(mi);
  ForDemandNodes(mi, [&](Node* n) {
    Link* d = n->mnInfo->demLink;
    if (!d) return;
    d->mlInfo->hi = NodeDemandNow(n, step);
    // Outside a real-time iteration the lower bound is left alone, so a value set by an earlier
    // step survives.
    if (realTimeIteration) d->mlInfo->lo = 0;
  });
}

// A node with a partner in jdstrm takes the flow on that partner's demand link as its own demand.
// The amount goes into the demand table as well as the bound, because SetDemandLinkHi would
// otherwise bring back the old demand.
void OperateIter::ExchangeDems(Model* mi) {
  ForDemandNodes(mi, [&](Node* n) {
    Node* partner = n->m->jdstrm;
    Link* d = n->mnInfo->demLink;
    if (!partner || !d || !partner->mnInfo || !partner->mnInfo->demLink) return;
    const std::int32_t credit = partner->mnInfo->demLink->mlInfo->flow;
    d->mlInfo->hi = credit;
    DemandCell(mi, n) = credit;
  });
}

void OperateIter::ExchangeLimitLinksSetDemands(Model* mi, int nmown, int iodd, int newiter) {
  // watchNew is produced after a solve, so the first iteration has nothing to apply. With owners
  // it is computed when iodd is 1 and applied when iodd is 0; when nmown is 0 both happen in every
  // iteration.
  if (!((iodd == 0 || nmown == 0) && newiter > 0)) return;
  for (Node* n : ListsOf(mi).watchDemands) {
    Link* d = n->mnInfo->demLink;
    if (!d) continue;
    d->mlInfo->hi = n->mnInfo->watchNew;
    DemandCell(mi, n) = n->mnInfo->watchNew;
    // Runs after the bound and the table cell hold the new demand, so the groundwater split works
    // from the updated figures.
    if (n->mnInfo->gwoutLink) GWCalculateDemandLinks(mi, n);
  }
}

void OperateIter::ExchangeLimitLinksSetLinks(Model* mi, int nmown, int iodd, int newiter) {
  if (!((iodd == 0 || nmown == 0) && newiter > 0)) return;
  for (Link* l : ListsOf(mi).exchangeLimited) l->mlInfo->hi = l->mrlInfo->watchNew;
}

// Keeps a flow-through demand from growing between iterations. With a previous value of 400 and a
// current one of 450, hi becomes 400 and lo 0; with a current value of 350 the bounds stay
// untouched. Networks with owners compare the STG pair, others the NF pair.
void OperateIter::CheckFlowThruSMOOTHBOUND(Model* mi) {
  const bool owners = mi->mInfo->ownerListLen > 0;
  ForDemandNodes(mi, [&](Node* n) {
    Link* d = n->mnInfo->demLink;
    if (!d || !n->m->idstrmx[0]) return;
    const MnInfo& r = *n->mnInfo;
    const std::int32_t cur = owners ? r.ithruSTG : r.ithruNF;
    const std::int32_t prev = owners ? r.ithruSTG0 : r.ithruNF0;
    if (cur >= prev) {
      d->mlInfo->hi = prev;
      d->mlInfo->lo = 0;
    }
  });
}

// ---- Channel loss ---------------------------------------------------------------------------

void OperateIter::Set_chanLossLink_hiNF(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerChanlossListLen; ++i) {
    Link* l = info.ownerChanlossList[i];
    Link* c = l->from->mnInfo->chanLossLink;
    if (!c) continue;
    std::int32_t& share = l->mrlInfo->attributeLossToStg;
    share = std::max(0, share);
    c->mlInfo->hi -= share;
    if (c->mlInfo->hi < 0) share += c->mlInfo->hi;  // only what the outlet still carried
    c->mlInfo->hi = std::max(0, c->mlInfo->hi);
  }
}

// Adds back the shares that Set_chanLossLink_hiNF trimmed: after hi went from 100 to 0 with a
// share of 100, it returns to 100. Calling it twice for one subtraction would count the share
// twice.
void OperateIter::Set_chanLossLink_hiSTG(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerChanlossListLen; ++i) {
    Link* l = info.ownerChanlossList[i];
    if (Link* c = l->from->mnInfo->chanLossLink) c->mlInfo->hi += std::max(0, l->mrlInfo->attributeLossToStg);
  }
}

// ---- Reservoirs -----------------------------------------------------------------------------

void OperateIter::SetRes_costNFstep(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (!OwnedWithTargetCosts(r)) continue;
    if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = -49000;
    if (Link* s = r->mnInfo->spillLink) s->mlInfo->cost = -48999;
  }
}

void OperateIter::SetResAccrualRelaxNFstep(Model* mi) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  for (Node* r : mi->mInfo->resList) {
    const int t = r->mnInfo->ownerType;
    if (!(t == 57 || (t == 55 && r->m->sysnum > 0))) continue;
    Link* lf = r->mnInfo->resLastFillLink;
    // The last-fill link collects this step's contributions afresh at every natural-flow step.
    if (lf) lf->mrlInfo->contribLast = 0;
    for (LinkList* c = r->in; c && c->link; c = c->next) {
      Link* a = c->link;
      if (!a->mlInfo->isAccrualLink) continue;
      // Both sums are refreshed before the room is worked out from the link's fields.
      CalcSumStgAccrual(mi, a);
      CalcSumLastFill(mi, a);
      const MrlInfo& ar = *a->mrlInfo;
      // Evaporation gives room back, while earlier accrual and last-fill water use it up. A cap of
      // 1000 with 700 accrued, 20 evaporated and 50 contributed to last fill leaves 1000 - 700 +
      // 20 - 50 = 270.
      const std::int64_t room = static_cast<std::int64_t>(ar.lnkSeasStorageCap) - ar.sumPrevOwnAcrul + ar.current_rent_evap +
                                ar.current_evap - ar.contribLast;
      // An overfilled season is reported and the run goes on, with the link's room taken as 0.
      if (room < 0)
        Model::FireOnErrorGlobal(a->name + OwnershipMessages::kRelaxSeasCap + std::to_string(ar.lnkSeasStorageCap) +
                                 OwnershipMessages::kRelaxSumPrev + std::to_string(ar.sumPrevOwnAcrul) +
                                 OwnershipMessages::kRelaxEvap + std::to_string(ar.current_evap + ar.current_rent_evap) +
                                 OwnershipMessages::kRelaxContribLast + std::to_string(ar.contribLast));
      std::int64_t hi = std::max<std::int64_t>(0, room);
      // A variable capacity can only tighten the bound: a room of 270 with a capacity of 200 gives
      // 200. Steps outside the table's rows keep the seasonal room.
      if (!a->mlInfo->hiVariable.empty() && step >= 0 && step < a->mlInfo->hiVariable.Rows()) hi = std::min<std::int64_t>(hi, a->mlInfo->hiVariable(step, 0));
      a->mlInfo->hi = static_cast<std::int32_t>(std::min<std::int64_t>(hi, 299999999));
      if (lf) lf->mrlInfo->contribLast += ar.contribLast;
    }
    // Set after the loop, when the contributions of all accrual links into the reservoir have been
    // added up.
    if (lf) lf->mlInfo->hi = lf->mrlInfo->contribLast + lf->mrlInfo->current_last_evap;
  }
}

// Replaces the natural-flow costs for system reservoirs and opens their accrual links to the full
// seasonal capacity, not just to the room left. The high spill cost makes spilling a last resort.
void OperateIter::SetResCostSysnumRelaxAccrualSTGstep(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (!OwnedWithTargetCosts(r) || r->m->sysnum <= 0) continue;
    if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = PriorityCost(PriorityAt(r->m->priority, StateColumn(mi, r)), -71000);
    if (Link* s = r->mnInfo->spillLink) s->mlInfo->cost = 9999999;
    for (LinkList* c = r->in; c && c->link; c = c->next)
      if (c->link->mlInfo->isAccrualLink) c->link->mlInfo->hi = c->link->mrlInfo->lnkSeasStorageCap;
  }
}

// The spill cost is written for every reservoir in the list, system members included, so running
// this after SetResCostSysnumRelaxAccrualSTGstep would replace the higher cost set there.
void OperateIter::SetResCostNoSysnumNoRelaxAccrualSTGstep(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (Link* s = r->mnInfo->spillLink) s->mlInfo->cost = 2999999;
    // An owned reservoir outside every reservoir system keeps its own storage priority.
    if (r->mnInfo->ownerType == 58)
      if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = PriorityCost(PriorityAt(r->m->priority, StateColumn(mi, r)), -50000);
  }
}

void OperateIter::SetResOutLink_fldflow(Model* mi) {
  for (Node* r : mi->mInfo->resList)
    if (HoldsStorageRights(r))
      if (Link* o = r->m->resOutLink) o->mlInfo->hi = r->mnInfo->fldflow;
}

// Must come before CheckLinksLOandHIbounds, which settles the same conflict the other way. With lo
// at 500 and hi at 300, this raises hi to 500 and protects the minimum volume; the general check
// would cut lo to 300.
void OperateIter::CheckTargetLinkHIltLO(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    Link* t = r->mnInfo->targetLink;
    if (r->m->min_volume > 0 && t && t->mlInfo->lo > t->mlInfo->hi) t->mlInfo->hi = t->mlInfo->lo;
  }
}

// ---- All links ------------------------------------------------------------------------------

void OperateIter::CheckLinksLOandHIbounds(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const std::int32_t ceiling = info.boundCeiling;
  const std::vector<MlInfo*>& arcs = info.Arrays(*mi).arcs;
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    MlInfo& r = *arcs[k];
    // A negative hi is handled like one above the ceiling: the link is opened to the ceiling, not
    // closed. Real links are logged when this happens, artificial ones are changed silently.
    if (r.hi < 0 || r.hi > ceiling) {
      if (!r.isArtificial)
        DebugLine() << "link# " << info.lList[k + 1]->number << ", value, " << r.hi << "... bad news";
      r.hi = ceiling;
    }
    // hi wins over lo, and flow is then moved into the range. A link with lo 50, hi 30 and flow 80
    // leaves with lo 30, hi 30 and flow 30.
    r.lo = std::max(0, std::min(r.lo, r.hi));
    r.hi = std::max(0, r.hi);
    r.flow = std::min(std::max(r.flow, r.lo), r.hi);
  }
}

void OperateIter::StorageFlowOnlyLinks(Model* mi, int iodd) {
  const int it = mi->mInfo->Iteration;
  ForRealLinks(mi, [&](Link* l) {
    if (!l->m->flagStorageStepOnly || l->mlInfo->isOwnerLink) return;
    MlInfo& r = *l->mlInfo;
    // Closing the link saves its bound in hibnd for the later reopening. A second closing call
    // must find hi restored, or it would save the 0 written here.
    if (iodd == 0) {
      r.lo = 0;
      l->mrlInfo->hibnd = r.hi;
      r.hi = 0;
      r.flow = 0;
    } else if (it > 0) {
      r.hi = l->mrlInfo->hibnd;
    }
  });
}

// Copies the flows out before another solve overwrites them. month is used directly as an index
// and must lie within natFlow.
void OperateIter::SaveNFStepFlow(Model* mi, int month) {
  for (const auto& [state, run] : mi->mInfo->Arrays(*mi).natural) run->natFlow[static_cast<std::size_t>(month)] = state->flow;
}

// ---- Watch and exchange-limit convergence ---------------------------------------------------

bool OperateIter::WatchConvergenceStep(std::int32_t newValue, std::int32_t current, int iter, bool convgWatch) {
  const double d = std::fabs(static_cast<double>(newValue) - static_cast<double>(current));
  // From iteration 10 a change within 5 percent passes the incoming verdict on, so an earlier
  // failure in the chain stands. Going from 99 to 104 gives 5 / 100 = 0.05 and passes; 105 gives
  // 0.06 and does not. Before iteration 10 even an unchanged value does not count as settled.
  if (d / (static_cast<double>(current) + 1.0) <= 0.05 && iter >= 10) return convgWatch;
  if (d == 1) return true;
  // After iteration 150 the item is accepted whatever its remaining change, so that a value that
  // keeps swinging cannot hold up the loop.
  return iter > 150;
}

std::int32_t OperateIter::WatchDemand(const Model* mi, const Node* n, bool& hasWatch) {
  const Mnode& m = *n->m;
  hasWatch = false;
  bool anyMax = false, anyMin = false, anyExp = false, anyPow = false;
  double maxV = 0, minV = 0, ln = 0, lg = 0, ex = 0, sq = 0, pw = 0;
  for (int k = 0; k < kWatchSlots; ++k) {
    auto flow0 = [](const Link* l) { return static_cast<double>(l->mlInfo->flow0); };
    if (const Link* l = m.watchMaxLinks[k]) {
      // The first link found supplies the starting value. Starting the minimum from 0 instead
      // would pin it there for non-negative flows.
      maxV = anyMax ? std::max(maxV, flow0(l)) : flow0(l);
      anyMax = true;
    }
    if (const Link* l = m.watchMinLinks[k]) {
      minV = anyMin ? std::min(minV, flow0(l)) : flow0(l);
      anyMin = true;
    }
    if (const Link* l = m.watchLnLinks[k]) ln += flow0(l), hasWatch = true;
    if (const Link* l = m.watchLogLinks[k]) lg += flow0(l), hasWatch = true;
    if (const Link* l = m.watchExpLinks[k]) ex += flow0(l), anyExp = true;
    if (const Link* l = m.watchSqrLinks[k]) sq += flow0(l), hasWatch = true;
    if (const Link* l = m.watchPowLinks[k]) pw += flow0(l), anyPow = true;
  }
  hasWatch = hasWatch || anyMax || anyMin || anyExp || anyPow;
  if (!hasWatch) return 0;
  if (mi->accuracy > 0) pw /= 100.0;
  const auto& f = m.watchFactors;
  // Flows are added up before a function is applied: square links carrying 3 and 4 contribute 49
  // times the factor, not 25.
  double value = n->mnInfo->nuse + f[0] * maxV + f[5] * sq * sq;
  if (anyMin) value += f[1] * minV;
  // The logarithm terms drop out when their total flow is 0, where the logarithm has no finite
  // value.
  if (ln > 0) value += f[2] * std::log(ln);
  if (lg > 0) value += f[3] * std::log10(lg);
  // exp(0) is 1, so without this test a node that has no such link would still gain f[4].
  if (anyExp) value += f[4] * std::exp(ex);
  if (anyPow) value += 100.0 * f[6] * std::pow(pw, static_cast<double>(m.powvalue));
  // Written as a negation so that a NaN, which fails every comparison, also yields 0 and never
  // reaches the rounding.
  if (!(value > 0)) return 0;
  return SaturatedRound(value);
}

void OperateIter::WatchLinksUpdateConvg(Model* mi, int nmown, int iodd, int iter, bool& convgWatch) {
  // A solve that is not tested reports convergence, so the early return below does not hold up the
  // caller.
  convgWatch = true;
  if (iodd != 1 && nmown != 0) return;
  const int step = Step(mi);
  for (Node* n : ListsOf(mi).watchDemands) {
    bool hasWatch = false;
    const std::int32_t value = WatchDemand(mi, n, hasWatch);
    // Kept on the node for ExchangeLimitLinksSetDemands; the demand table still holds the old
    // value, which is what the test below compares with.
    n->mnInfo->watchNew = value;
    const std::int32_t current = NodeDemandNow(n, step);
    // The verdict is threaded from node to node, each call receiving the result of the one before.
    convgWatch = WatchConvergenceStep(value, current, iter, convgWatch);
    const std::int32_t diff = value > current ? value - current : current - value;
    if (!convgWatch && diff > 1 && iter > 50) {
      Model::FireOnErrorGlobal(DriverMessages::kWatchNotConverged);
      DebugLine() << iter << ' ' << n->number << ' ' << diff << ' ' << value << '\n';
    }
  }
}

// The saved flow of the limiting link becomes the next upper bound of the limited one. It is
// compared with the bound now in force and applied only later, by ExchangeLimitLinksSetLinks.
void OperateIter::ExchangeLimitLinksUpdateConvg(Model* mi, int nmown, int iodd, int iter, bool& convgWatch) {
  convgWatch = true;
  if (iodd != 1 && nmown != 0) return;
  for (Link* l : ListsOf(mi).exchangeLimited) {
    const Link* x = l->m->exchangeLimitLinks;
    l->mrlInfo->watchNew = x->mlInfo->flow0;
    convgWatch = WatchConvergenceStep(l->mrlInfo->watchNew, l->mlInfo->hi, iter, convgWatch);
    if (!convgWatch && iter > 30) {
      DebugLine() << DriverMessages::kExchangeLimitIter << iter << ' ' << l->number << '\n'
                << DriverMessages::kExchangeLimitFlow0 << x->mlInfo->flow0 << '\n'
                << DriverMessages::kExchangeLimitHi << l->mlInfo->hi << '\n';
    }
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
