#include "engine/accounting/releases.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/accounting/ownership.h"
#include "engine/reservoirs/groups.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr std::int32_t kOpenOffer = 9999999;
// Large enough that only the offers and the constraints limit the releases.
constexpr std::int32_t kReleaseAmount = 200000000;

template <class F>
void ForChain(LinkList* head, F f) {
  for (LinkList* c = head; c && c->link; c = c->next) f(c->link);
}

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int32_t DemandOf(const Model* mi, const Node* d) {
  const Array2D<std::int32_t>& q = d->mnInfo->nodedemand;
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  if (q.empty() || step < 0 || step >= q.Rows()) return 0;
  int c = d->mnInfo->hydStateIndex;
  if (c < 0 || c >= q.Cols()) c = 0;
  return q(step, c);
}

std::int32_t Offer(const Link* o, int iteration) {
  const MrlInfo& r = *o->mrlInfo;
  const bool late = iteration > 11;  // past it, water the network could not deliver is no longer offered
  if (o->m->groupNumber > 0) return late ? std::min(kOpenOffer, r.accumshtMaxDeliv) : kOpenOffer;
  const std::int64_t b = std::max<std::int64_t>(0, AccountBalance(o));
  if (!late) return Clamp32(b);
  return Clamp32(std::min<std::int64_t>(r.accumshtMaxDeliv, std::max<std::int64_t>(0, b - r.accumsht)));
}

float LossFactor(const Link* o) { return static_cast<float>(ChannelLossFactor(o)); }

void Push(DistConstraint*& chain, DistConstraint* c) {
  c->SetNext(chain);
  chain = c;
}

// One constraint per distinct link named by the owners of the records (through `which`), with the
// link's capacity left after the last solve; touched marks keep each record in one constraint.
template <class Which>
void CapacityConstraints(std::vector<diststr*>& records, DistConstraint*& chain, Which which, bool credit) {
  for (diststr* d : records) d->referencePtr->touched = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    Link* o = records[k]->referencePtr;
    Link* u = which(o);
    if (!u || o->touched) continue;
    auto* c = new DistConstraint();
    c->SetHi(u->mlInfo->hi - u->mlInfo->flow);
    for (std::size_t m = k; m < records.size(); ++m) {
      Link* o2 = records[m]->referencePtr;
      if (o2->touched || which(o2) != u) continue;
      o2->touched = 1;
      if (credit) {
        c->AddMemberCredit();
        c->GetMemberListCredit()->distItem = records[m];
      } else {
        c->AddMember();
        c->GetMemberList()->distItem = records[m];
      }
    }
    Push(chain, c);
  }
  for (diststr* d : records) d->referencePtr->touched = 0;
}

// The members of a storage-right group draw together on the group's account.
void GroupAccountConstraints(const MinfoStr& info, const std::vector<diststr*>& records, DistConstraint*& chain) {
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    Link* a = info.accrualLinkList[static_cast<std::size_t>(k)];
    for (int g = 1; g <= a->m->numberOfGroups; ++g) {
      Link* group = nullptr;
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        if (!group && o->mrlInfo->groupID == g) group = o;
      });
      if (!group) continue;
      DistConstraint* c = nullptr;
      for (diststr* d : records) {
        const Link* o = d->referencePtr;
        if (o->m->accuralLink != a || o->m->groupNumber != g) continue;
        if (!c) {
          c = new DistConstraint();
          c->SetHi(Clamp32(std::max<std::int64_t>(AccountBalance(group), 0)));
        }
        c->AddMember();
        c->GetMemberList()->distItem = d;
      }
      if (c) Push(chain, c);
    }
  }
}

// An owner link's bound for a release of s: more at the reservoir when the way loses water, the
// difference charged to storage where the loss is accounted there.
std::int32_t ReleaseBound(Link* o, std::int32_t s) {
  std::int32_t hi = std::max(0, s);
  if (Link* loss = o->m->linkChannelLoss) {
    hi = SaturatedRound(hi / ChannelLossFactor(o));
    if (loss->from && loss->from->mnInfo && loss->from->mnInfo->chanLossLink)
      loss->mrlInfo->attributeLossToStg += std::max(0, s - hi);
  }
  return hi;
}

// A stand-alone reservoir's outflow link carries the releases of owners whose links start below
// it (forced releases aside): releases through owner links that leave the reservoir itself do not
// pass it. Let through as well, each of those would leave the reservoir twice, once uncharged.
void OpenOutflowLinks(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  std::vector<std::int64_t> direct(static_cast<std::size_t>(std::max(mi->NextNodeNum, 0)) + 1, 0);
  for (int k = 0; k < info.ownerListLen; ++k) {
    const Link* o = info.ownerList[static_cast<std::size_t>(k)];
    const Link* a = o->m->accuralLink;
    if (!a || !a->to || o->from != a->to || a->to->number < 0 || a->to->number > mi->NextNodeNum) continue;
    const std::int32_t hi = std::max(0, o->mlInfo->hi);
    // What the account releases for a delivery through a channel-loss link.
    direct[static_cast<std::size_t>(a->to->number)] += o->m->linkChannelLoss ? SaturatedRound(ChannelLossFactor(o) * hi) : hi;
  }
  for (Node* r : info.resList) {
    if (!IsStandAloneReservoir(r)) continue;
    Link* out = r->m->resOutLink;
    if (!out) continue;
    const std::int64_t below = r->number >= 0 && r->number <= mi->NextNodeNum
                                   ? std::max<std::int64_t>(0, r->mnInfo->demout - direct[static_cast<std::size_t>(r->number)])
                                   : r->mnInfo->demout;
    out->mlInfo->hi = Clamp32(below + r->mnInfo->fldflow);
  }
}

}  // namespace

void ClearDemandReleases(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.ownerListLen; ++k) {
    Link* o = info.ownerList[static_cast<std::size_t>(k)];
    o->mlInfo->flow = o->mlInfo->flow0 = o->mlInfo->hi = 0;
    MrlInfo& r = *o->mrlInfo;
    if (r.irent < 0 && r.prevstglft > 0) {
      if (o->m->lastFill > 0) r.contribLast = -r.prevstglft;
      else r.contribRent = -r.prevstglft;
    }
  }
}

void SetDemandReleases(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // 1: every allowance starts closed.
  for (Node* r : info.resList)
    if (IsStandAloneReservoir(r)) r->mnInfo->demout = 0;
  for (int k = 0; k < info.demListLen; ++k)
    ForChain(info.demList[static_cast<std::size_t>(k)]->in, [](Link* l) {
      if (!l->mlInfo->isOwnerLink) return;
      l->mlInfo->hi = 0;
      l->touched = 0;
    });
  for (int k = 0; k < info.ownerChanlossListLen; ++k)
    info.ownerChanlossList[static_cast<std::size_t>(k)]->mrlInfo->attributeLossToStg = 0;

  // 2: a record for every owner of a short demand, limited together by the shortage.
  diststr* list = nullptr;
  std::vector<diststr*> records;
  DistConstraint* chain = nullptr;
  for (int k = 0; k < info.demListLen; ++k) {
    Node* d = info.demList[static_cast<std::size_t>(k)];
    const MnInfo& dn = *d->mnInfo;
    const std::int64_t q = DemandOf(mi, d);
    std::int64_t v = dn.demLink ? dn.demLink->mlInfo->flow : 0;
    if (dn.gwoutLink) v += dn.gwoutLink->mlInfo->flow;
    if (q <= v) continue;
    if (d->m->pdstrm) continue;  // flow-through demands draw in their own release step
    const std::size_t first = records.size();
    ForChain(d->in, [&](Link* o) {
      if (!o->mlInfo->isOwnerLink) return;
      o->mlInfo->flow = o->mlInfo->lo = o->mlInfo->hi = 0;
      fake_alloc_diststr(list, o->m->cost, 0, Offer(o, info.Iteration));
      list->referencePtr = o;
      list->referencePtrN = nullptr;
      list->biasFrac = 0;
      // Releases through a channel-loss link count against a delivery limit net of the loss.
      list->lossFactorCredit = o->m->linkChannelLoss ? LossFactor(o) : 1.0f;
      list->lossFactorCharge = 1.0f;
      records.push_back(list);
    });
    if (records.size() == first) continue;
    auto* c = new DistConstraint();
    c->SetHi(Clamp32(q - v));
    for (std::size_t m = first; m < records.size(); ++m) {
      if (records[m]->referencePtr->m->linkChannelLoss) {
        c->AddMemberCredit();
        c->GetMemberListCredit()->distItem = records[m];
      } else {
        c->AddMember();
        c->GetMemberList()->distItem = records[m];
      }
    }
    Push(chain, c);
  }

  // 3: the members of a group draw together on the group's account.
  GroupAccountConstraints(info, records, chain);

  // 4, 5: shared capacities upstream (as released) and downstream (as delivered).
  CapacityConstraints(records, chain, [](const Link* o) { return o->m->linkConstraintUPS; }, false);
  CapacityConstraints(records, chain, [](const Link* o) { return o->m->linkConstraintDWS; }, true);

  // 6: the releases, turned into owner bounds and reservoir allowances.
  if (list) {
    DistributeWithSummationConstraintsChloss(kReleaseAmount, 0, list, chain, true);
    for (diststr* d = list; d; d = d->next) {
      Link* o = d->referencePtr;
      const std::int32_t s = d->returnValWhole;
      o->mlInfo->hi = ReleaseBound(o, s);
      if (const Link* a = o->m->accuralLink)
        if (a->to && a->to->m->resOutLink) a->to->mnInfo->demout += std::max(0, s);
    }
  }
  // 7
  while (chain) {
    DistConstraint* next = chain->GetNext();
    delete chain;
    chain = next;
  }
  while (list) fake_free_diststr(list);
  // 8
  OpenOutflowLinks(mi);
}

namespace {

bool IsFlowThroughDemand(const Node* d) { return d->m->idstrmx[0] != nullptr; }

double LossCoef(const Link* o) {
  const Link* loss = o->m->linkChannelLoss;
  return loss ? static_cast<double>(loss->m->loss_coef) : 0.0;
}

// The reservoir whose outflow carries an owner's water, if it is released that way.
Node* ReleasingReservoir(const Link* o) {
  const Link* a = o->m->accuralLink;
  return a && a->to && a->to->m->resOutLink ? a->to : nullptr;
}

// Over-supply of a bypassing demand: its owners' deliveries and its return link's flow together
// may not pass its demand. The most expensive owner with an accrual link gives way first.
void TrimFlowThroughOversupply(Model* mi, Node* d) {
  const MnInfo& dn = *d->mnInfo;
  const std::int64_t q = DemandOf(mi, d);
  const std::int64_t r = dn.flowThroughReturnLink->mlInfo->flow;
  std::int64_t p = 0;
  ForChain(d->in, [&](Link* o) {
    if (!o->mlInfo->isOwnerLink) return;
    p += o->mlInfo->hi;
    if (o->m->linkChannelLoss) p -= SaturatedRound(o->mlInfo->hi * LossCoef(o));
  });
  for (int pass = 0; pass < 100 && p + r > q; ++pass) {
    Link* pick = nullptr;
    ForChain(d->in, [&](Link* o) {
      if (!o->mlInfo->isOwnerLink || o->mlInfo->hi <= 0 || !o->m->accuralLink) return;
      if (!pick || o->m->cost > pick->m->cost) pick = o;
    });
    if (!pick) continue;
    const std::int64_t x = p + r - q;
    std::int32_t& hi = pick->mlInfo->hi;
    if (pick->m->linkChannelLoss) {
      const double c = LossCoef(pick);
      if (hi > (1.0 - c) * static_cast<double>(x)) {
        const std::int32_t cut = SaturatedRound((1.0 - c) * static_cast<double>(x));
        hi -= cut;
        p -= cut;
      } else {
        p -= SaturatedRound((1.0 - c) * hi);
        hi = 0;
      }
      continue;
    }
    Node* res = ReleasingReservoir(pick);
    const bool cutDemout = res && res->m->sysnum == 0;
    if (hi < x) {
      p -= hi;
      if (cutDemout) res->mnInfo->demout -= hi;
      hi = 0;
    } else {
      hi -= static_cast<std::int32_t>(x);
      p -= x;
      if (cutDemout) res->mnInfo->demout -= static_cast<std::int32_t>(x);
    }
  }
}

}  // namespace

void SetDemandReleasesFlowThrough(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // 1: only the owners of flow-through demands start closed.
  for (int k = 0; k < info.demListLen; ++k) {
    Node* d = info.demList[static_cast<std::size_t>(k)];
    if (!IsFlowThroughDemand(d)) continue;
    ForChain(d->in, [](Link* l) {
      if (!l->mlInfo->isOwnerLink) return;
      l->mlInfo->hi = 0;
      l->touched = 0;
    });
  }

  // 2: a record for every owner of a short flow-through demand.
  diststr* list = nullptr;
  std::vector<diststr*> records;
  DistConstraint* chain = nullptr;
  for (int k = 0; k < info.demListLen; ++k) {
    Node* d = info.demList[static_cast<std::size_t>(k)];
    if (!IsFlowThroughDemand(d)) continue;
    const MnInfo& dn = *d->mnInfo;
    const std::int64_t q = DemandOf(mi, d);
    std::int64_t v = 0;
    if (dn.flowThroughReturnLink) {
      v = dn.flowThroughReturnLink->mlInfo->flow;
    } else {
      v = dn.demLink ? dn.demLink->mlInfo->flow : 0;
      if (dn.gwoutLink) v += dn.gwoutLink->mlInfo->flow;
    }
    if (const Link* credit = d->m->pdstrm)
      if (credit->mlInfo->flow > 0) v += credit->mlInfo->flow;
    std::int64_t shortage = q - v;
    if (d->m->pdstrm && !dn.flowThroughReturnLink && dn.demLink) shortage = dn.demLink->mlInfo->hi - v;
    if (shortage <= 0) continue;
    const std::size_t first = records.size();
    double c = 0;
    ForChain(d->in, [&](Link* l) {
      if (l->m->linkChannelLoss) c = std::max(c, static_cast<double>(l->m->linkChannelLoss->m->loss_coef));
    });
    ForChain(d->in, [&](Link* o) {
      if (!o->mlInfo->isOwnerLink) return;
      o->mlInfo->flow = o->mlInfo->lo = o->mlInfo->hi = 0;
      const std::int32_t offer = o->m->groupNumber > 0 ? kOpenOffer : Offer(o, info.Iteration);
      fake_alloc_diststr(list, o->m->cost, 0, offer);
      list->referencePtr = o;
      list->referencePtrN = nullptr;
      list->biasFrac = 0;
      records.push_back(list);
    });
    if (records.size() == first) continue;
    auto* con = new DistConstraint();
    const double f = 1.0 + c + c * c + c * c * c + c * c * c * c;
    con->SetHi(Clamp32(SaturatedRound(static_cast<double>(shortage) * f)));
    for (std::size_t m = first; m < records.size(); ++m) {
      con->AddMember();
      con->GetMemberList()->distItem = records[m];
    }
    Push(chain, con);
  }

  // 3: group accounts, 4: shared capacities upstream; no downstream constraints here.
  GroupAccountConstraints(info, records, chain);
  CapacityConstraints(records, chain, [](const Link* o) { return o->m->linkConstraintUPS; }, false);

  // 5, 6: the releases; they join the outflow allowance the first storage solve set, as the
  // ordinary releases do.
  if (list) {
    DistributeWithSummationConstraints(kReleaseAmount, 0, list, chain, true);
    for (diststr* d = list; d; d = d->next) {
      Link* o = d->referencePtr;
      const std::int32_t s = d->returnValWhole;
      o->mlInfo->hi = ReleaseBound(o, s);
      if (Node* res = ReleasingReservoir(o)) res->mnInfo->demout += std::max(0, s);
    }
  }
  while (chain) {
    DistConstraint* next = chain->GetNext();
    delete chain;
    chain = next;
  }
  while (list) fake_free_diststr(list);

  // 7: a bypassing demand takes no more than its demand.
  for (int k = 0; k < info.demListLen; ++k) {
    Node* d = info.demList[static_cast<std::size_t>(k)];
    if (d->mnInfo->flowThroughReturnLink) TrimFlowThroughOversupply(mi, d);
  }
  // 8
  OpenOutflowLinks(mi);
  for (Node* r : info.resList)
    if (Link* ft = r->mnInfo->flowThruSTGLink) ft->mlInfo->hi = ft->mlInfo->flow;
}

void BuildOwnerDistList(diststr*& distList, Node* n, std::int32_t toLast) {
  ForChain(n->in, [&](Link* a) {
    if (!a->mlInfo->isAccrualLink) return;
    ForChain(a->mlInfo->cLinkL, [&](Link* o) {
      if (IsRealGroupMember(o)) return;
      const MrlInfo& r = *o->mrlInfo;
      if (toLast == 0) {
        // The account's empty space not set aside for last fill.
        fake_alloc_diststr(distList, r.cap_own - r.contribLast, 0, std::max(0, r.cap_own - r.prevstglft - r.contribLast));
      } else {
        if (r.contribLast <= 0) return;
        fake_alloc_diststr(distList, r.contribLast, 0, r.contribLast);
      }
      distList->referencePtr = o;
      distList->referencePtrN = nullptr;
      distList->biasFrac = 0;
    });
  });
}

void DistribNegEvap(Model* mi) {
  if (mi->mInfo->Iteration % 2 == 0) return;
  CreditNegEvap(mi);
}

void CreditNegEvap(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (Node* p : info.resList) {
    // A mother's own part keeps its share of the gain: her accounts are credited her children's.
    const std::int32_t evaporation = p->mnInfo->evpt - (IsGroupMother(p) ? p->mnInfo->ownEvap : 0);
    if (!p->mnInfo->parent || evaporation >= 0) continue;
    const std::int32_t gain = -evaporation;
    const auto build = [&](diststr*& list, std::int32_t toLast) {
      bool children = false;
      for (int k = 0; k < info.childListLen; ++k) {
        Node* c = info.childList[static_cast<std::size_t>(k)];
        if (c->myMother != p) continue;
        children = true;
        BuildOwnerDistList(list, c, toLast);
      }
      if (!children) BuildOwnerDistList(list, p, toLast);
    };
    const auto credit = [&](std::int32_t amount, std::int32_t toLast) {
      diststr* list = nullptr;
      build(list, toLast);
      std::int64_t placed = 0;
      if (!list) return placed;
      DistributeProportional(amount, 0, list, true);
      for (diststr* d = list; d; d = d->next) {
        d->referencePtr->mrlInfo->current_evap -= d->returnValWhole;
        placed += d->returnValWhole;
      }
      while (list) fake_free_diststr(list);
      return placed;
    };
    const std::int64_t placed = credit(gain, 0);
    if (placed < gain) credit(static_cast<std::int32_t>(gain - placed), 1);
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
