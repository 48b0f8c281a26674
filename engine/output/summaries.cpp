/*
 * Copies a converged step's results from the solver links and the working fields of nodes and
 * links into the output arrays. Two indexes run side by side: the model step t for arrays as long
 * as the run, and the position i for buffers that hold one output year. BuildShortageArray has to
 * come before SummarizeNodeOutputArrays, which reads the shortage back from ishtm. Likewise
 * ZeroLinkStoreAccrualArrays has to come before PrepareOwnerOutput, which fills only part of the
 * links it clears.
 */
#include "engine/output/summaries.h"

#include <algorithm>

#include "engine/network/prepare.h"
#include "engine/reservoirs/hydropower.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

std::int32_t FlowOf(const Link* l) { return l ? l->mlInfo->flow : 0; }

// A missing row reads as 0, but a column out of range falls back to column 0, so a series with one
// column serves every hydrologic state.
std::int32_t At(const Array2D<std::int32_t>& a, int row, int column) {
  if (a.empty() || row < 0 || row >= a.Rows()) return 0;
  if (column < 0 || column >= a.Cols()) column = 0;
  return a(row, column);
}

template <class V>
void Put(V& v, int t, std::int32_t value) {
  // A step outside the array is dropped silently, so an array that was never sized stays empty.
  if (t >= 0 && t < static_cast<int>(v.size())) v[static_cast<std::size_t>(t)] = value;
}

std::size_t Pos(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void BuildShortageArray(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int t = info.CurrentModelTimeStepIndex;
  for (int k = 0; k < info.demListLen; ++k) {
    Node* d = info.demList[k];
    MnInfo& r = *d->mnInfo;
    const std::int32_t q = At(r.nodedemand, t, r.hydStateIndex);
    // What the delivery and ideep0 leave uncovered: a demand of 100 with 60 delivered and ideep0
    // at 10 is short by 30. A pdstrm link carrying 12 then lowers that to 18. Each stage stops at
    // 0.
    std::int32_t sh = std::max(0, q - FlowOf(r.demLink) - r.ideep0);
    if (d->m->pdstrm && sh > 0) sh = std::max(0, sh - d->m->pdstrm->mlInfo->flow);
    Node* back = d->m->idstrmx[0];
    // Only a demand with exactly one return target gets this credit. Flow on every outgoing link
    // that leads to that target is added up and taken off the shortage.
    if (back && !d->m->idstrmx[1]) {
      std::int32_t returned = 0;
      for (LinkList* c = d->out; c && c->link; c = c->next)
        if (c->link->to == back) returned += c->link->mlInfo->flow;
      sh = std::max(0, sh - returned);
    }
    Put(r.ishtm, t, sh);
  }
}

void ZeroLinkStoreAccrualArrays(Model* mi, int i) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.realLinkListLen; ++k) {
    MrlInfo& r = *info.realLinkList[k]->mrlInfo;
    r.link_store[Pos(i)] = 0;
    r.link_accrual[Pos(i)] = 0;
  }
}

void CalcLinkFlows(Model* mi, int i) {
  for (Link* l = mi->firstLink; l; l = l->next) {
    if (l->mlInfo->isArtificial || !l->mrlInfo) continue;
    MrlInfo& r = *l->mrlInfo;
    r.link_flow[Pos(i)] = l->mlInfo->flow;
    r.link_closs[Pos(i)] = r.closs;
    // With a loss coefficient below 1 the loss is added back to the solved flow: 90 solved and 10
    // lost are stored as 100. Otherwise the solved flow stands as it is.
    if (l->m->loss_coef < 1) r.link_flow[Pos(i)] += SaturatedRound(r.closs);
    const Node* f = l->from;
    if (!f || !f->m) continue;
    // A link that leads from a demand to one of its return targets also carries that target's
    // share of the delivery. A delivery of 80 with a fraction of 0.25 adds 20.
    for (int k = 0; k < kReturnTargets; ++k)
      if (f->m->idstrmx[static_cast<std::size_t>(k)] && f->m->idstrmx[static_cast<std::size_t>(k)] == l->to)
        r.link_flow[Pos(i)] += SaturatedRound(FlowOf(f->mnInfo->demLink) * static_cast<double>(f->m->idstrmfraction[static_cast<std::size_t>(k)]));
  }
}

void SummarizeReservoirOutput(Model* mi, int i) {
  const int t = mi->mInfo->CurrentModelTimeStepIndex;
  const DirectDemands direct = DirectDemandsByReservoir(mi);
  // Stands in for the demand list of a reservoir that has no entry in direct.
  const std::vector<const Node*> none;
  for (Node* n : mi->mInfo->resList) {
    MnInfo& r = *n->mnInfo;
    r.iseepr[Pos(i)] = r.iseep0;
    r.res_spill[Pos(i)] = FlowOf(r.spillLink);
    Put(r.start_storage, t, r.start);
    Put(r.end_storage, t, r.stend);
    r.unreg_inflow[Pos(i)] = At(r.inflow, t, 0);
    r.reservoir_evaporation[Pos(i)] = r.evpt;
    r.trg_storage[Pos(i)] = At(r.targetcontent, t, r.hydStateIndex);
    r.gw_to_node[Pos(i)] = FlowOf(r.gwrtnLink);
    r.node_to_gw[Pos(i)] = FlowOf(r.gwoutLink);
    SetupStreamFlows(n, i);
    const auto served = direct.find(n);
    CalcMeanHydroPower(mi, n, i, served == direct.end() ? none : served->second);
    r.avg_head[Pos(i)] = r.head;
  }
}

void SummarizeNodeOutputArrays(Model* mi, int i) {
  MinfoStr& info = *mi->mInfo;
  const int t = info.CurrentModelTimeStepIndex;
  for (int k = 0; k < info.realNodesListLen; ++k) {
    Node* n = info.realNodesList[k];
    MnInfo& r = *n->mnInfo;
    SetupStreamFlows(n, i);
    // What the last solve carried in, not the return prepared from its deliveries for a next one.
    r.irtnflowthruNF_OUT[Pos(i)] = r.irtnflowthruSolved;
    // Flow on the pdstrm link counts as unregulated inflow here, so writeDEM2year finds it within
    // the surface supply.
    r.unreg_inflow[Pos(i)] = At(r.inflow, t, 0) + (n->m->pdstrm ? n->m->pdstrm->mlInfo->flow : 0);
    if (!r.nodedemand.empty()) {
      Put(r.demand, t, At(r.nodedemand, t, r.hydStateIndex));
      r.demand_shortage[Pos(i)] = t >= 0 && t < static_cast<int>(r.ishtm.size()) ? r.ishtm[static_cast<std::size_t>(t)] : 0;
    }
    r.gw_to_node[Pos(i)] = FlowOf(r.gwrtnLink);
    r.node_to_gw[Pos(i)] = FlowOf(r.gwoutLink);
  }
  // A bypassing demand hands its delivery on through its own return link, which no reach counts.
  for (int k = 0; k < info.realNodesListLen; ++k) {
    // This needs a second pass, because the loop above assigns irtnflowthruNF_OUT. An amount added
    // there would be lost whenever the receiving node came later in the list.
    const Link* back = info.realNodesList[k]->mnInfo->flowThroughReturnLink;
    if (back && back->to && back->to->mnInfo) back->to->mnInfo->irtnflowthruNF_OUT[Pos(i)] += FlowOf(back);
  }
}

void UpdatePrevstglft(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.ownerListLen; ++k) {
    Link* l = info.ownerList[k];
    if (l->m->groupNumber != 0) continue;
    l->mrlInfo->prevstglft = l->mrlInfo->stglft;
    l->mrlInfo->prevownacrul = l->mrlInfo->own_accrual;
  }
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    MrlInfo& r = *info.accrualLinkList[k]->mrlInfo;
    r.prevstglft = r.stglft;
    r.prevownacrul = r.own_accrual;
  }
}

void PrepareOwnerOutput(Model* mi, int i) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    Link* a = info.accrualLinkList[k];
    // The floor of 0 keeps the clamp's bounds in order, which std::clamp requires, when the
    // capacity is negative. With a capacity of 100, a sum of 120 is stored as 100.
    const std::int32_t cap = std::max(0, a->mrlInfo->lnkSeasStorageCap);
    a->mrlInfo->link_store[Pos(i)] = std::clamp(a->SumStglft(), 0, cap);
    a->mrlInfo->link_accrual[Pos(i)] = std::clamp(a->SumOwnAccrual(), 0, cap);
  }
  // Owners get their own values without a clamp. As this loop runs last, its values stand for a
  // link that is on both lists.
  for (int k = 0; k < info.ownerListLen; ++k) {
    MrlInfo& r = *info.ownerList[k]->mrlInfo;
    r.link_store[Pos(i)] = r.stglft;
    r.link_accrual[Pos(i)] = r.own_accrual;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
