/*
 * Sets the bounds, costs and running totals that a solve reads, and carries storage and flow
 * totals from one solve, pass or step to the next. Each routine walks one of the lists in mInfo
 * and writes straight into the node and link records, so the routines work together through those
 * records rather than through return values. Order matters for capacities: resetting the bounds
 * overwrites hi, so the variable capacity and then the season limit have to be applied after it.
 * Inflow bounds are rebuilt from the return flows of the previous solve.
 */
#include "engine/driver/operate_init.h"

#include <algorithm>

#include "engine/driver/operate_iter.h"
#include "engine/reservoirs/groups.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

int Step(const Model* mi) { return mi->mInfo->CurrentModelTimeStepIndex; }

template <class F>
void ForRealNodes(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) f(info.realNodesList[i]);
}

template <class F>
void ForRealLinks(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realLinkListLen; ++i) f(info.realLinkList[i]);
}

template <class F>
void ForOwnerLinks(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) f(info.ownerList[i]);
}

template <class F>
void ForDemandNodes(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) f(info.demList[i]);
}

// Once the step runs past the last row the link counts as having no series, so callers keep or use
// another capacity.
bool HasVariableCapacity(const Link* l, int step) {
  return !l->mlInfo->hiVariable.empty() && step < l->mlInfo->hiVariable.Rows();
}

}  // namespace

// A row outside the table gives 0, but a bad column falls back to column 0. In a table of 12 rows
// and 3 columns, row 12 gives 0 and row 4, column 5 reads (4, 0).
std::int32_t StateValue(const Array2D<std::int32_t>& a, int row, int column) {
  if (a.empty() || row < 0 || row >= a.Rows()) return 0;
  if (column < 0 || column >= a.Cols()) column = 0;
  return a(row, column);
}

std::int32_t NodeDemandNow(const Node* n, int step) {
  return StateValue(n->mnInfo->nodedemand, step, n->mnInfo->hydStateIndex);
}

// ---- Once per run ---------------------------------------------------------------------------

int OperateInit::HasChannelLoss(Model* mi) {
  // Only fractions strictly between 0 and 1 count here; a coefficient of 1 or more marks a routing
  // link, which ZeroNodeArrays and ChannelLossConvgFlag pick out.
  for (Link* l = mi->firstLink; l; l = l->next)
    if (l->m && l->m->loss_coef > 0 && l->m->loss_coef < 1) return 1;
  return 0;
}

void OperateInit::Init_HydroConversionFactor(Model* mi) {
  // Gives about 3687 when iut is 0 and 9806.7 otherwise, so iut must be set before this runs.
  mi->mInfo->pcnf = mi->iut == 0 ? 9.8067 * 1233.486771 * 0.3048 : 9.8067 * 1000;
}

// Seeds stend so that SetNode_start has a volume to copy in the first pass.
void OperateInit::Init_stend(Model* mi) {
  ForRealNodes(mi, [](Node* n) { n->mnInfo->stend = n->m->starting_volume; });
}

void OperateInit::Init_link_flow_lnktot(Model* mi) {
  for (Link* l = mi->firstLink; l; l = l->next) {
    if (l->mlInfo->isArtificial || !l->mrlInfo) continue;
    l->mrlInfo->link_flow.fill(0);
    l->mrlInfo->lnktot = 0;
  }
}

void OperateInit::Set_gwrtnLink_cost(Model* mi) {
  ForRealNodes(mi, [](Node* n) {
    Link* g = n->mnInfo->gwrtnLink;
    // The priority comes from the node the link leads to, not from the node that owns the link.
    if (g) g->mlInfo->cost = PriorityCost(g->to->m->pcost, -50000);
  });
}

// ---- Once per step --------------------------------------------------------------------------

void OperateInit::Init_current_evap(Model* mi) {
  ForOwnerLinks(mi, [](Link* l) { l->mrlInfo->current_evap = 0; });
}

void OperateInit::Reset_accrualLinkList_cost(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.accrualLinkListLen; ++i) info.accrualLinkList[i]->mlInfo->cost = info.accrualLinkList[i]->m->cost;
}

// ---- Pass start -----------------------------------------------------------------------------

void OperateInit::ZeroNodeArrays(Model* mi) {
  // Zeroing needs its own full loop before the sum below. In a single loop, water added to a
  // return node that comes later in the list would be wiped when that node's turn came.
  ForRealNodes(mi, [](Node* n) {
    MnInfo& r = *n->mnInfo;
    r.evpt = r.start = r.ithruSTG0 = r.ithruSTG = r.ithruNF0 = r.ithruNF = 0;
    r.iroutreturn = 0;
  });
  // Water of the routing links that arrives this step (position 0 of their schedules), summed:
  // several reaches may return to one node.
  ForRealNodes(mi, [](Node* n) {
    for (LinkList* c = n->out; c && c->link; c = c->next) {
      const Link* l = c->link;
      if (l->m->loss_coef >= 1 && l->m->returnNode && l->m->returnNode->mnInfo && l->mrlInfo)
        l->m->returnNode->mnInfo->iroutreturn += l->mrlInfo->linkPrevflow[0];
    }
  });
}

void OperateInit::SetNode_start(Model* mi) {
  ForRealNodes(mi, [](Node* n) { n->mnInfo->start = n->mnInfo->stend; });
}

void OperateInit::Zero_accrualLink_flow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.accrualLinkListLen; ++i) info.accrualLinkList[i]->mlInfo->flow = 0;
}

void OperateInit::Zero_demLink_lo(Model* mi) {
  ForDemandNodes(mi, [](Node* n) {
    if (n->mnInfo->demLink) n->mnInfo->demLink->mlInfo->lo = 0;
  });
}

// Accrual and last-fill links keep the hi they already have. Clearing accumsht lets
// CalculateOwnerAccumsht gather a fresh maximum.
void OperateInit::Set_realLink_lo_hi(Model* mi) {
  ForRealLinks(mi, [](Link* l) {
    MlInfo& r = *l->mlInfo;
    l->mrlInfo->accumsht = 0;
    r.flow0 = 0;
    r.lo = l->m->min;
    if (!r.isAccrualLink && !r.isLastFillLink) r.hi = l->m->maxConstant;
  });
}

bool OperateInit::IsSeasonStart(const Model* main, Date d) {
  const Date s = main->seasCapDate;
  if (d.Month() != s.Month()) return false;
  // With monthly steps the month alone decides; otherwise the day must match too, so a season date
  // on the 15th is met only by a step dated the 15th.
  return main->timeStep == FluvixRunTimeStep::Monthly || d.Day() == s.Day();
}

// The season date comes from main while the links changed are those of n, so both networks can
// restart on the same date. A link with a capacity of 500 and an lnkallow of 300 restarts with
// lnktot 0 and hi 300.
void OperateInit::CheckSeasonCapDate(Model* n, Model* main, Date d) {
  if (!IsSeasonStart(main, d)) return;
  const int step = Step(n);
  const bool owners = n->mInfo->ownerListLen != 0;
  ForRealLinks(n, [&](Link* l) {
    if (l->m->lnkallow == 0) return;
    MlInfo& r = *l->mlInfo;
    if (owners && r.isAccrualLink && r.isLastFillLink) return;
    l->mrlInfo->lnktot = 0;
    r.hi = HasVariableCapacity(l, step) ? r.hiVariable(step, 0) : l->m->maxConstant;
    if (r.hi > l->m->lnkallow) r.hi = l->m->lnkallow;
  });
}

// Replaces hi without looking at lnkallow, so Check_hi_SeasonCap must follow for the season limit
// to hold.
void OperateInit::Set_maxVariableCapacity(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int step = Step(mi);
  for (int i = 0; i < info.variableCapLinkListLen; ++i) {
    Link* l = info.variableCapLinkList[i];
    if (l->mlInfo->isAccrualLink || !HasVariableCapacity(l, step)) continue;
    l->mlInfo->hi = l->mlInfo->hiVariable(step, 0);
  }
}

void OperateInit::Check_hi_SeasonCap(Model* mi) {
  ForRealLinks(mi, [](Link* l) {
    const std::int32_t allow = l->m->lnkallow;
    if (allow <= 0) return;
    MlInfo& r = *l->mlInfo;
    // With 1000 allowed and 900 already used, a hi of 250 drops to 100; with 1100 used the room is
    // -100 and hi becomes 0.
    const std::int32_t room = allow - l->mrlInfo->lnktot;
    if (room < r.hi) {
      r.hi = std::max(0, room);
      // A lower bound above the new hi would leave the link no possible flow; lo then goes to 0,
      // not down to hi.
      if (r.lo > r.hi) r.lo = 0;
    }
  });
}

void OperateInit::Zero_demout_fldflow(Model* mi) {
  for (Node* n : mi->mInfo->resList) n->mnInfo->demout = n->mnInfo->fldflow = 0;
}

void OperateInit::Zero_ownerLinks_hi(Model* mi) {
  ForOwnerLinks(mi, [](Link* l) { l->mlInfo->hi = l->mlInfo->lo = 0; });
}

void OperateInit::ChannelLossConvgFlag(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  info.convg1 = true;
  for (int i = 0; i < info.realLinkListLen; ++i) {
    if (info.realLinkList[i]->m->loss_coef >= 1) {
      info.convg1 = false;
      return;
    }
  }
}

void OperateInit::Zero_ideep(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // nList is filled from position 1 through nListLen and may hold empty entries, unlike the
  // zero-based lists used above.
  for (int k = 1; k <= info.nListLen; ++k) {
    Node* n = info.nList[k];
    if (n && n->mnInfo) n->mnInfo->ideep0 = n->mnInfo->iseep0 = 0;
  }
}

void OperateInit::ShiftStend(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 1; k <= info.nListLen; ++k) {
    Node* n = info.nList[k];
    if (n && n->mnInfo) n->mnInfo->stend0 = n->mnInfo->stend;
  }
}

void OperateInit::ZeroCloss(Model* mi) {
  ForRealLinks(mi, [](Link* l) {
    l->mrlInfo->closs = 0;
    l->mrlInfo->routFlow = -1;
    l->mrlInfo->routChange = 0;
  });
}

void OperateInit::ResetOwnerLinkCost(Model* mi) {
  ForOwnerLinks(mi, [](Link* l) { l->mlInfo->cost = l->m->cost; });
}

// ---- Inside the iteration -------------------------------------------------------------------

void OperateInit::CalculateOwnerAccumsht(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  // Only even iterations strictly between the two limits count: with SMOOTHOPER 20 and
  // ACCUMSHTLIMIT 30 these are 18, 20 and so on up to 28.
  if (it <= 0 || it % 2 != 0 || it <= info.SMOOTHOPER - 4 || it >= info.ACCUMSHTLIMIT) return;
  ForOwnerLinks(mi, [](Link* l) {
    const std::int32_t shortage = l->mlInfo->hi - l->mlInfo->flow;
    // Keeps the largest shortage seen, not a sum: 5, 9 and 3 leave 9.
    if (shortage > l->mrlInfo->accumsht) l->mrlInfo->accumsht = shortage;
  });
}

void OperateInit::BypassCreditLinksSaveData(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  ForDemandNodes(mi, [&](Node* n) {
    Link* p = n->m->pdstrm;
    if (!p || !n->m->idstrmx[0]) return;
    MlInfo& r = *p->mlInfo;
    // Late in the pass flow0 may only rise, so a saved 40 survives a flow of 35 but gives way to
    // 45.
    if (it > info.SMOOTHFLOTHRU + 20 && r.flow < r.flow0) return;
    r.flow0 = r.flow;
  });
}

void OperateInit::ExchangeLimitLinksSaveData(Model* mi, int nmown, int iodd) {
  // Saves after iterations with iodd 1, or after every one when nmown is 0; otherwise the earlier
  // flow0 values stand.
  if (iodd != 1 && nmown != 0) return;
  for (Link* l : ExchangeLimitedLinks(mi)) l->m->exchangeLimitLinks->mlInfo->flow0 = l->m->exchangeLimitLinks->mlInfo->flow;
  for (Link* w : WatchedLinks(mi)) w->mlInfo->flow0 = w->mlInfo->flow;
}

// ---- End of a pass --------------------------------------------------------------------------

void OperateInit::SetAccrual2Stglft(Model* mi) {
  ForOwnerLinks(mi, [](Link* l) {
    MrlInfo& r = *l->mrlInfo;
    if (r.irent != -1) r.own_accrual = r.prevownacrul = r.stglft;
  });
}

// Adds to the total that Check_hi_SeasonCap subtracts from lnkallow, so call it once per finished
// step; a second call would count the same flow twice.
void OperateInit::UpdateLnkTot(Model* mi, int month) {
  ForRealLinks(mi, [month](Link* l) {
    if (l->m->lnkallow > 0) l->mrlInfo->lnktot += l->mrlInfo->link_flow[static_cast<std::size_t>(month)];
  });
}

// ---- Free functions -------------------------------------------------------------------------

void UpdateInflow(Model* mi, int iodd, int nmown) {
  MinfoStr& info = *mi->mInfo;
  const int step = info.CurrentModelTimeStepIndex;
  const bool firstIteration = info.Iteration == 0;
  for (int i = 0; i < info.inflowNodesLen; ++i) {
    Link* l = info.inflowNodes[i]->mnInfo->infLink;
    if (!l) continue;
    const MnInfo& v = *l->to->mnInfo;
    const std::int32_t inflow = StateValue(v.inflow, step, 0);
    // A mother's node holds only her own part, and gains only its share.
    const std::int32_t evaporation = NodeEvaporation(l->to);
    const std::int32_t gain = evaporation < 0 ? -evaporation : 0;
    // No return flow is used at iteration 0. Later the NF or STG value is chosen by the same iodd
    // and nmown test as in ExchangeLimitLinksSaveData.
    const std::int32_t returned = firstIteration ? 0 : (iodd == 1 || nmown == 0 ? v.irtnflowthruNF : v.irtnflowthruSTG);
    std::int32_t lo = NodeStart(l->to) + inflow + gain + returned;
    if (!firstIteration) lo += v.iroutreturn;
    l->to->mnInfo->iroutreturnInflow = firstIteration ? 0 : v.iroutreturn;
    l->to->mnInfo->irtnflowthruInflow = returned;
    // Equal bounds force exactly this flow into the node. Start 100, inflow 20 and evaporation -5
    // give 125 at iteration 0; a later return of 10 and routed water of 8 make it 143.
    l->mlInfo->lo = l->mlInfo->hi = lo;
  }
}

// Call after a solve and before the next UpdateInflow, which overwrites irtnflowthruInflow;
// otherwise the kept value would not match the bounds just solved.
void KeepSolvedInflowReturns(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.inflowNodesLen; ++i) {
    MnInfo& v = *info.inflowNodes[i]->mnInfo;
    v.irtnflowthruSolved = v.irtnflowthruInflow;
  }
}

// Uses the column for the node's current hydStateIndex, so that index must be set first; a step
// beyond the demand table gives nuse 0.
void SetDemandNodeDemand(Model* mi) {
  const int step = Step(mi);
  ForDemandNodes(mi, [step](Node* n) { n->mnInfo->nuse = NodeDemandNow(n, step); });
}

}  // namespace Kwe::Fluvix::FluvixModel
