/*
 * Divides reservoir storage among the accounts of storage owners and sets link bounds and costs
 * for the two alternating solver steps. DistribStorage drives both. The natural-flow branch saves
 * the owners' flows in flow0 and records shortages. The storage branch shares the flow of the
 * accrual links over the accounts and then charges evaporation, reading flow0 as the release.
 * UpdateAccrualStglft closes the step by folding accrual, evaporation and releases into the
 * balances, and SetAccrualLnkTotals carries those up to the accrual links. SetNonChildRel0
 * separately limits accrual to what a reservoir needs to reach its target.
 */
#include "engine/accounting/ownership.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <string>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership_messages.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace Msg = OwnershipMessages;

namespace {

template <class F>
void ForOwners(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.ownerListLen; ++k) f(info.ownerList[static_cast<std::size_t>(k)]);
}

template <class F>
void ForAccrualLinks(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.accrualLinkListLen; ++k) f(info.accrualLinkList[static_cast<std::size_t>(k)]);
}

// An entry without a link ends the walk just as the end of the list does. The next pointer is read
// after f returns, so f must not free the entry it is called from.
template <class F>
void ForChain(LinkList* head, F f) {
  for (LinkList* c = head; c && c->link; c = c->next) f(c->link);
}

template <class F>
void ForInflowAccrualLinks(Node* r, F f) {
  ForChain(r->in, [&](Link* l) {
    if (l->mlInfo->isAccrualLink) f(l);
  });
}

// The hydrologic state picks the entry in Conditional_Rules runs; other runs use entry 0. A
// negative state turns into a huge unsigned index, fails the range test and falls back to entry 0
// like one that is too large.
std::int32_t Priority(const Model* mi, const Node* r) {
  const std::vector<std::int32_t>& p = r->m->priority;
  if (p.empty()) return 0;
  const std::size_t c = mi->runType == FluvixRunType::Conditional_Rules ? static_cast<std::size_t>(r->mnInfo->hydStateIndex) : 0;
  return c < p.size() ? p[c] : p[0];
}

// Guards reads of hiVariable(step, 0): without a row for this step the caller must use a constant
// capacity instead.
bool HasVariableCapacity(const Link* l, int step) {
  return !l->mlInfo->hiVariable.empty() && step >= 0 && step < l->mlInfo->hiVariable.Rows();
}

// A missing table or a step outside it gives a target of 0, while a bad hydrologic state falls
// back to column 0. Callers therefore can't tell "no target" from a real target of zero.
std::int32_t TargetOf(const Node* r, int step) {
  const Array2D<std::int32_t>& t = r->mnInfo->targetcontent;
  if (t.empty() || step < 0 || step >= t.Rows()) return 0;
  int c = r->mnInfo->hydStateIndex;
  if (c < 0 || c >= t.Cols()) c = 0;
  return t(step, c);
}

// The owners of an accrual link that hold an account of their own: everyone but real group
// members (group accounts included).
bool CountsForSums(const Link* owner) { return owner->m->groupNumber == 0 || owner->mrlInfo->groupID > 0; }

// Ends with the caller's head pointer null, so a list that was never filled can be passed as well.
void FreeAll(diststr*& list) {
  while (list) fake_free_diststr(list);
}

// The new entry is the head of the list on return, which is why the fields are set through list
// itself. Walking the list afterwards meets the entries in reverse order of adding.
diststr* Add(diststr*& list, std::int32_t weight, std::int32_t lo, std::int32_t hi, Link* ref, float bias) {
  fake_alloc_diststr(list, weight, lo, hi);
  list->referencePtr = ref;
  list->referencePtrN = nullptr;
  list->biasFrac = bias;
  return list;
}

// Fills in the first {0}; a text without that mark comes back unchanged.
std::string Replace0(const char* text, std::int32_t v) {
  std::string s = text;
  const auto at = s.find("{0}");
  if (at != std::string::npos) s.replace(at, 3, std::to_string(v));
  return s;
}

}  // namespace

// The first term is widened to 64 bits so that the whole sum is. With 500 carried over, 40
// accrued, 10 of last fill and 5 evaporated the balance is 545.
std::int64_t AccountBalance(const Link* owner) {
  const MrlInfo& r = *owner->mrlInfo;
  return static_cast<std::int64_t>(r.prevstglft) + r.current_accrual + r.currentLastAccrual - r.current_evap;
}

// Sums the first five terms of the series for 1 / (1 - c), the amount to release per unit
// delivered when the fraction c is lost on the way. A coefficient of 0.1 gives 1.1111, so
// delivering 100 takes about 111. Without a loss link the factor is 1.
double ChannelLossFactor(const Link* owner) {
  const Link* loss = owner->m ? owner->m->linkChannelLoss : nullptr;
  if (!loss) return 1.0;
  const double c = static_cast<double>(loss->m->loss_coef);
  return 1.0 + c + c * c + c * c * c + c * c * c * c;
}


// Type 55 is split by sysnum: above zero it counts as a system reservoir, at zero as a stand-alone
// one. A negative sysnum satisfies neither test.
bool IsSystemReservoir(const Node* r) {
  const int t = r->mnInfo->ownerType;
  return t == 57 || (t == 55 && r->m->sysnum > 0);
}

bool IsStandAloneReservoir(const Node* r) {
  const int t = r->mnInfo->ownerType;
  return t == 58 || (t == 55 && r->m->sysnum == 0);
}

bool HoldsStorageRights(const Node* r) { return r->mnInfo->ownerType != 0; }

// A group number alone isn't enough: the owner's accrual link must exist and have groups itself.
// CountsForSums applies a different test, based on the group number and group ID.
bool IsRealGroupMember(const Link* owner) {
  const Link* acc = owner->m->accuralLink;
  return owner->m->groupNumber > 0 && acc && acc->m->numberOfGroups > 0;
}

// ---- Dispatcher ---------------------------------------------------------------------------------

void DistribStorage(Model* mi, std::int32_t iodd) {
  // Shortages gathered by CalculateAccumsht must last through the later iterations, so they are
  // cleared in the first ones and not on each call.
  if (mi->mInfo->Iteration < 2) ResetAccumsht(mi);
  // SetNonChildStgIter follows SetNFLinksStg because it overwrites some of its costs for type 57.
  // DistributePos precedes DistributeNeg, which needs the new current_accrual to project the
  // storage at the end of the step.
  if (iodd > 0) {
    SetNFLinksStg(mi);
    SetNonChildStgIter(mi);
    DistributePos(mi);
    DistributeNeg(mi);
  } else {
    // Flows and bounds have to be read first: SetNFLinksNatFlow sets hi of owner links at demands
    // to zero, and the shortage hi - flow would be lost.
    SaveOwnerFlows(mi);
    CalculateAccumsht(mi);
    SetNFLinksNatFlow(mi);
    SetNonChildNFIter(mi);
  }
}

// ---- Storage step -------------------------------------------------------------------------------

void SetNFLinksStg(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  ForAccrualLinks(mi, [](Link* a) {
    MlInfo& r = *a->mlInfo;
    r.lo = std::min(r.flow, r.hi);
    // SetNFLinksNatFlow restores the cost from csave. The two steps must alternate, since a second
    // storage step in a row would save the zero set below for system reservoirs.
    a->mrlInfo->csave = r.cost;
    if (IsSystemReservoir(a->to)) {
      r.cost = 0;
      r.lo = 0;
      r.hi = a->mrlInfo->lnkSeasStorageCap;
    } else if (IsStandAloneReservoir(a->to)) {
      // A stand-alone reservoir keeps exactly the accrual it already has: with flow 80 and hi 100,
      // both bounds become 80. A system reservoir above is instead free between zero and its
      // seasonal capacity.
      r.lo = std::min(r.flow, r.hi);
      r.hi = r.lo;
    }
  });
  // Last fill can bring back no more than was contributed, at no cost in this step.
  for (int k = 0; k < info.lastFillLinkListLen; ++k) {
    Link* lf = info.lastFillLinkList[static_cast<std::size_t>(k)];
    lf->mlInfo->hi = lf->mrlInfo->contribLast;
    lf->mlInfo->cost = 0;
  }
  for (int k = 0; k < info.demListLen; ++k) {
    ForChain(info.demList[static_cast<std::size_t>(k)]->in, [](Link* l) {
      MlInfo& r = *l->mlInfo;
      if (r.isArtificial) return;
      if (r.isOwnerLink) {
        // Owners come before every other use; the higher link number wins a tie of m.cost.
        r.cost = -200000 - l->number + l->m->cost;
      } else if (r.cost < 0 && !l->m->flagStorageStepOnly && !l->m->flagSecondStgStepOnly) {
        // Other links with a negative cost keep the water they already receive as a lower bound,
        // so owner deliveries can't take it from them.
        r.lo = std::min(r.flow, r.hi);
      }
    });
  }
  ForOwners(mi, [](Link* o) { o->mlInfo->hi = o->mlInfo->lo = 0; });
  // The high cost makes spilling from a child reservoir a last resort.
  for (int k = 0; k < info.childListLen; ++k)
    if (Link* s = info.childList[static_cast<std::size_t>(k)]->mnInfo->spillLink) s->mlInfo->cost = 2999999;
  for (Node* r : info.resList) {
    Link* out = r->m->resOutLink;
    if (IsSystemReservoir(r)) {
      if (out) out->mlInfo->hi = 99999999;
      // A lower priority number gives a lower cost: priority 100 gives -69000 and priority 50
      // gives -69500. For type 57 the value is replaced in SetNonChildStgIter.
      if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = -(70000 - 10 * Priority(mi, r));
    } else if (IsStandAloneReservoir(r)) {
      if (out) out->mlInfo->hi = r->mnInfo->fldflow + r->mnInfo->demout;
    }
  }
}

void SetNonChildStgIter(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (r->mnInfo->ownerType != 57) continue;
    // Sits 1000 below the cost from SetNFLinksStg: priority 100 now gives -70000.
    if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = 10 * Priority(mi, r) - 71000;
    if (Link* x = r->mnInfo->excessStoLink) x->mlInfo->cost = 1;
    if (Link* out = r->m->resOutLink) out->mlInfo->hi = 10000000;
    ForInflowAccrualLinks(r, [](Link* a) { a->mlInfo->hi = a->mrlInfo->lnkSeasStorageCap; });
  }
}

// Shares the flow of an accrual link over its owners in proportion to cap_own, none getting more
// than its remaining room. The fraction lost in rounding is kept in biasFrac and handed to the
// next distribution.
void DistributePos(Model* mi) {
  const bool quiet = mi->mInfo->Iteration < 5;
  ForAccrualLinks(mi, [quiet](Link* a) {
    diststr* list = nullptr;
    std::int64_t room = 0;
    const bool groups = a->m->numberOfGroups > 0;
    ForChain(a->mlInfo->cLinkL, [&](Link* o) {
      // On a link with groups the members are passed over, because the group account accrues for
      // them.
      if (groups && o->m->groupNumber > 0) return;
      MrlInfo& r = *o->mrlInfo;
      // Evaporation charged this step frees room in the season's accrual. Space an account lent
      // to last fill is kept for the last-fill water that pays it back, as the right's season
      // room keeps it; filled here too, the payback would find the account full and be lost.
      const std::int32_t hi = std::max(0, r.cap_own - r.prevownacrul - std::max(0, r.contribLast) + r.current_evap);
      // With cap_own 1000, 700 accrued, 50 lent to last fill and 10 evaporated, the room is 260.
      // The evaporation is the value from before this pass, as DistributeNeg runs later.
      Add(list, r.cap_own, 0, hi, o, r.biasFrac);
      room += hi;
    });
    if (!list) return;
    // Flow beyond the combined room is credited to no account. The room is summed in 64 bits, and
    // the minimum with the 32-bit flow makes the cast fit.
    const std::int32_t amount = static_cast<std::int32_t>(std::min<std::int64_t>(a->mlInfo->flow, room));
    DistributeProportional(amount, 0, list, quiet);
    for (diststr* d = list; d; d = d->next) {
      d->referencePtr->mrlInfo->current_accrual = d->returnValWhole;
      d->referencePtr->mrlInfo->biasFrac = d->returnValFrac;
    }
    FreeAll(list);
  });
}

// Charges the losses of a reservoir to its accounts by their mean storage over the step, then
// passes the part borne by rented and last-fill water back to its contributors.
void DistributeNeg(Model* mi) {
  for (Node* res : mi->mInfo->resList) {
    const int type = res->mnInfo->ownerType;
    // Child reservoirs are left out unless they are of type 57 or 58.
    if (res->mnInfo->parent && type != 57 && type != 58) continue;
    diststr* list = nullptr;
    ForInflowAccrualLinks(res, [&](Link* a) {
      // These two totals are built up with += further down, so they must start at zero for the
      // pass.
      a->mrlInfo->current_rent_evap = 0;
      a->mrlInfo->current_last_evap = 0;
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        MrlInfo& r = *o->mrlInfo;
        // The mean of the storage at the start of the step and its projected end.
        const std::int32_t end =
            std::max(0, r.prevstglft + r.currentLastAccrual + r.current_accrual - r.current_evap - o->mlInfo->flow0);
        // The mean serves as both weight and upper limit, so an account is never asked for more
        // than it held on average. With 100 at the start, 20 accrued and 40 released, the end is
        // 80 and the weight 90.
        const std::int32_t w = (r.prevstglft + end) / 2;
        Add(list, w, 0, w, o, r.biasFrac);
        r.current_rent_evap = 0;
      });
      ForChain(a->mlInfo->rLinkL, [&](Link* o) {
        MrlInfo& r = *o->mrlInfo;
        // Accounts in this chain are projected without any accrual; evaporation and release alone
        // lower their end value.
        const std::int32_t w = (r.prevstglft + std::max(0, r.prevstglft - r.current_evap - o->mlInfo->flow0)) / 2;
        Add(list, w, 0, w, o, r.biasFrac);
      });
    });
    if (list) {
      // Seepage leaves the stored water as evaporation does, and so does what a link that is
      // neither an owner link nor the outflow link takes out of the reservoir: both are charged
      // alike, by the accounts' storage.
      const Link* seep = res->mnInfo->gwoutLink;
      // A negative evpt is a net gain and reduces the loss, whereas seepage and the flows added
      // below count only when positive.
      std::int64_t loss = static_cast<std::int64_t>(res->mnInfo->evpt) + (seep ? std::max(0, seep->mlInfo->flow) : 0);
      ForChain(res->out, [&](Link* l) {
        const MlInfo& r = *l->mlInfo;
        if (!r.isArtificial && !r.isOwnerLink && l != res->m->resOutLink) loss += std::max(0, r.flow);
      });
      DistributeProportional(static_cast<std::int32_t>(std::min<std::int64_t>(loss, INT32_MAX)), 0, list, true);
      for (diststr* d = list; d; d = d->next) {
        Link* o = d->referencePtr;
        MrlInfo& r = *o->mrlInfo;
        // DistributePos stores its rounding remainder as it is; here it is subtracted, because
        // this amount leaves the account.
        r.biasFrac -= d->returnValFrac;
        r.current_evap = d->returnValWhole;
        // Accounts with a negative irent hold contributed water. Their charge is collected on the
        // accrual link, apart for last fill and rent, ready for the payback below.
        if (r.irent < 0 && o->m->accuralLink) {
          MrlInfo& acc = *o->m->accuralLink->mrlInfo;
          if (o->m->lastFill > 0) acc.current_last_evap += r.current_evap;
          else acc.current_rent_evap += r.current_evap;
        }
      }
      FreeAll(list);
    }
    // Evaporation of water held for rent or last fill goes back to those who contributed it.
    ForInflowAccrualLinks(res, [&](Link* a) {
      if (a->mlInfo->isArtificial) return;
      MrlInfo& ar = *a->mrlInfo;
      if (ar.current_rent_evap <= 0 && ar.current_last_evap <= 0) return;
      diststr* rent = nullptr;
      diststr* last = nullptr;
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        const MrlInfo& r = *o->mrlInfo;
        // Contributors share in proportion to what they gave and can't be charged beyond it.
        // Contributions of 30 and 10 split an evaporation of 4 into 3 and 1.
        if (r.contribRent > 0) Add(rent, r.contribRent, 0, r.contribRent, o, 0);
        if (r.contribLast > 0) Add(last, r.contribLast, 0, r.contribLast, o, 0);
      });
      if (rent && ar.current_rent_evap > 0) {
        DistributeProportional(ar.current_rent_evap, 0, rent, true);
        for (diststr* d = rent; d; d = d->next) d->referencePtr->mrlInfo->current_rent_evap = d->returnValWhole;
      }
      if (last && ar.current_last_evap > 0) {
        DistributeProportional(ar.current_last_evap, 0, last, true);
        for (diststr* d = last; d; d = d->next) d->referencePtr->mrlInfo->current_last_evap = d->returnValWhole;
      }
      FreeAll(rent);
      FreeAll(last);
    });
  }
}

// ---- Natural-flow step --------------------------------------------------------------------------

void SaveOwnerFlows(Model* mi) {
  // DistributeNeg reads flow0 as the owner's release, so that value survives when a later solve
  // changes flow.
  ForOwners(mi, [](Link* o) {
    o->mlInfo->flow0 = o->mlInfo->flow;
    o->mrlInfo->hibnd = o->mlInfo->hi;
  });
}

// Records how far owners fall short of their bound. From iteration 4 a mismatch merely raises
// hasAccumsht; amounts are recorded from iteration 10, or from 12 for owners without upsOwner. A
// nonzero relaxAccrual turns all of this off.
void CalculateAccumsht(Model* mi) {
  if (mi->relaxAccrual != 0) return;
  MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  if (it >= 4)
    ForOwners(mi, [&info](Link* o) {
      if (o->mlInfo->hi != o->mlInfo->flow) info.hasAccumsht = true;
    });
  if (it < 10) return;
  ForOwners(mi, [it](Link* o) {
    const MlInfo& l = *o->mlInfo;
    if (l.hi == l.flow) return;
    if (!o->m->upsOwner && it < 12) return;
    if (l.hi - l.flow <= 0) return;
    MrlInfo& r = *o->mrlInfo;
    const double f = ChannelLossFactor(o);
    // Keeps the largest shortage and the smallest delivery seen, both raised by the channel loss.
    // With hi 100, flow 80 and a coefficient of 0.1 they are about 22.2 and 88.9 before rounding.
    r.accumsht = std::max(r.accumsht, SaturatedRound(f * (l.hi - l.flow)));
    r.accumshtMaxDeliv = std::min(r.accumshtMaxDeliv, SaturatedRound(f * l.flow));
  });
}

// Takes back the storage step's settings: lower bounds return to zero and accrual links regain the
// cost kept in csave.
void SetNFLinksNatFlow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  ForAccrualLinks(mi, [](Link* a) {
    a->mlInfo->lo = 0;
    a->mlInfo->cost = a->mrlInfo->csave;
  });
  // Closes the outflow of reservoirs with storage rights. SetNonChildNFIter must run afterwards,
  // as it reopens type 57 up to fldflow.
  for (Node* r : info.resList)
    if (HoldsStorageRights(r))
      if (Link* out = r->m->resOutLink) out->mlInfo->hi = 0;
  for (int k = 0; k < info.lastFillLinkListLen; ++k) {
    Link* lf = info.lastFillLinkList[static_cast<std::size_t>(k)];
    lf->mlInfo->hi = lf->mrlInfo->contribLast;
    lf->mlInfo->cost = lf->m->cost;
  }
  for (Node* r : info.resList) {
    if (!IsStandAloneReservoir(r)) continue;
    Link* s = r->mnInfo->spillLink;
    Link* t = r->mnInfo->targetLink;
    // One unit dearer than the target link, so water goes into storage before it spills.
    if (s && t) s->mlInfo->cost = t->mlInfo->cost + 1;
  }
  for (int k = 0; k < info.demListLen; ++k) {
    ForChain(info.demList[static_cast<std::size_t>(k)]->in, [](Link* l) {
      MlInfo& r = *l->mlInfo;
      if (r.isArtificial || l->m->flagStorageStepOnly) return;
      // The remaining links are those the storage step gave a floor or an owner cost. The floor is
      // dropped, and owner links are shut so that no stored water is delivered in this step.
      if (!r.isOwnerLink && r.cost >= 0) return;
      r.lo = 0;
      if (r.isOwnerLink) r.hi = 0;
    });
  }
}

void SetNonChildNFIter(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (r->mnInfo->ownerType != 57) continue;
    const std::int32_t p = Priority(mi, r);
    if (Link* s = r->mnInfo->spillLink) {
      s->mlInfo->hi = 100000000;
      // Again one above the target cost set below: priority 100 gives -48999 for spilling and
      // -49000 for storing.
      s->mlInfo->cost = 10 * p - 49999;
    }
    if (Link* t = r->mnInfo->targetLink) t->mlInfo->cost = 10 * p - 50000;
    if (Link* x = r->mnInfo->excessStoLink) x->mlInfo->cost = 1;
    if (Link* out = r->m->resOutLink) out->mlInfo->hi = r->mnInfo->fldflow;
  }
}

void ResetAccumsht(Model* mi) {
  mi->mInfo->hasAccumsht = false;
  ForOwners(mi, [](Link* o) {
    o->mrlInfo->accumsht = 0;
    // A high starting value lets the first recorded delivery win the minimum in CalculateAccumsht,
    // as zero does for the maximum of accumsht.
    o->mrlInfo->accumshtMaxDeliv = 99999999;
  });
}

// ---- End of step --------------------------------------------------------------------------------

void UpdateAccrualStglft(Model* mi) {
  ForOwners(mi, [](Link* o) {
    if (IsRealGroupMember(o)) return;
    MrlInfo& r = *o->mrlInfo;
    // A non-negative irent marks an account with its own right, limited by cap_own. The others are
    // limited by the water contributed to them.
    if (r.irent >= 0) {
      const std::int64_t accrued = static_cast<std::int64_t>(r.prevownacrul) + r.current_accrual + r.currentLastAccrual - r.current_evap;
      // Accrual above the right is cut from the season total and from storage alike. With 900
      // accrued before, 150 new, 10 evaporated and cap_own 1000, the cut is 40; 500 stored before
      // then becomes 600, ahead of releases.
      const std::int64_t cut = std::max<std::int64_t>(0, accrued - r.cap_own);
      r.own_accrual = static_cast<std::int32_t>(std::min<std::int64_t>(accrued, r.cap_own));
      const std::int64_t left =
          static_cast<std::int64_t>(r.current_accrual) + r.currentLastAccrual + r.prevstglft - r.current_evap - cut;
      r.stglft = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::max(0, r.cap_own)));
      std::int64_t release = o->mlInfo->flow;
      if (r.groupID > 0) {
        // A group account pays for the releases of its members.
        release = 0;
        // Members are matched by group number against this account's groupID. The group account's
        // own link flow isn't used, and without an accrual link the release stays zero.
        if (const Link* acc = o->m->accuralLink)
          ForChain(acc->mlInfo->cLinkL, [&](Link* member) {
            if (member->m->groupNumber == r.groupID) release += member->mlInfo->flow;
          });
      }
      // The account pays for the water lost on the way as well as for the delivery; without a loss
      // link the release is charged unchanged.
      const std::int64_t charged =
          o->m->linkChannelLoss ? SaturatedRound(ChannelLossFactor(o) * static_cast<double>(release)) : release;
      r.stglft = static_cast<std::int32_t>(std::clamp<std::int64_t>(r.stglft - charged, 0, std::max(0, r.cap_own)));
    } else {
      // Magnitudes are used, so the sign of the contributions doesn't affect the limit.
      const std::int32_t pool = std::abs(r.contribRent) + std::abs(r.contribLast);
      r.own_accrual = std::min(r.own_accrual, pool);
      const std::int64_t left = static_cast<std::int64_t>(r.current_accrual) + r.prevstglft - o->mlInfo->flow - r.current_evap;
      r.stglft = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, pool));
    }
    // The accrual is now part of the balances. Calling this function again would rebuild stglft
    // from prevstglft without it.
    r.current_accrual = 0;
  });
  ForAccrualLinks(mi, [](Link* a) {
    const int groups = a->m->numberOfGroups;
    if (groups <= 0) return;
    ForChain(a->mlInfo->cLinkL, [groups](Link* o) {
      const int g = o->m->groupNumber;
      // Members have no balances of their own, so theirs are zeroed here; the main pass above
      // skipped them. Group numbers outside 1 to the link's group count are left alone.
      if (g < 1 || g > groups) return;
      MrlInfo& r = *o->mrlInfo;
      r.own_accrual = r.stglft = r.prevstglft = r.current_accrual = r.prevownacrul = 0;
    });
  });
}

void SetAccrualLnkTotals(Model* mi) {
  ForAccrualLinks(mi, [](Link* a) {
    MrlInfo& r = *a->mrlInfo;
    r.own_accrual = a->SumOwnAccrual();
    // lnktot also counts the space lent to last fill, in addition to what the owners accrued
    // themselves.
    r.lnktot = r.own_accrual + a->SumContribLast();
    r.stglft = a->SumStglft();
  });
}

// ---- Sums ---------------------------------------------------------------------------------------

void CalcSumStgAccrual(Model* /*mi*/, Link* pLink) {
  MrlInfo& a = *pLink->mrlInfo;
  // Cleared before the check, so a link without owners reports an error and leaves a sum of zero
  // rather than an old one.
  a.sumPrevOwnAcrul = 0;
  if (!pLink->mlInfo->cLinkL || !pLink->mlInfo->cLinkL->link) {
    Model::FireOnErrorGlobal(Replace0(Msg::kSumStgAccrualProblem, pLink->number));
    return;
  }
  std::int64_t sum = 0;
  ForChain(pLink->mlInfo->cLinkL, [&sum](Link* o) {
    if (CountsForSums(o)) sum += o->mrlInfo->prevownacrul;
  });
  a.sumPrevOwnAcrul = static_cast<std::int32_t>(sum);
}

// Totals last-fill contributions on the accrual link. Negative values are logged and set to zero
// in the owner's account itself, so the correction outlasts the sum.
void CalcSumLastFill(Model* /*mi*/, Link* pLink) {
  MrlInfo& a = *pLink->mrlInfo;
  a.contribLast = a.contribLastThisSeason = 0;
  if (!pLink->mlInfo->cLinkL || !pLink->mlInfo->cLinkL->link) {
    Model::FireOnErrorGlobal(Replace0(Msg::kSumLastFillProblem, pLink->number));
    return;
  }
  bool named = false;
  // Prints the link name ahead of its first bad account and not again for further ones.
  const auto nameOnce = [&] {
    if (!named) DebugLine() << pLink->name << Msg::kCalcSumLastFill << '\n';
    named = true;
  };
  std::int64_t last = 0, season = 0;
  ForChain(pLink->mlInfo->cLinkL, [&](Link* o) {
    if (!CountsForSums(o)) return;
    MrlInfo& r = *o->mrlInfo;
    if (r.contribLast < 0) {
      nameOnce();
      DebugLine() << o->name << Msg::kContribLast << r.contribLast << '\n';
      r.contribLast = 0;
    }
    if (r.contribLastThisSeason < 0) {
      nameOnce();
      DebugLine() << o->name << Msg::kContribLastThisSeason << r.contribLastThisSeason << '\n';
      r.contribLastThisSeason = 0;
    }
    last += r.contribLast;
    season += r.contribLastThisSeason;
  });
  a.contribLast = static_cast<std::int32_t>(last);
  a.contribLastThisSeason = static_cast<std::int32_t>(season);
}

// ---- Accrual bounds below target ----------------------------------------------------------------

void SetNonChildRel0(Model* mi) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  for (Node* res : mi->mInfo->resList) {
    MnInfo& rn = *res->mnInfo;
    if (rn.targetcontent.empty() || (rn.ownerType != 57 && rn.ownerType != 58)) continue;
    const std::int32_t target = TargetOf(res, step);
    const std::int32_t gain = rn.evpt < 0 ? -rn.evpt : 0;
    const std::int32_t start = rn.start;
    Link* lf = rn.resLastFillLink;
    // The target is already met, so all accrual is shut off. A start of 950 with a gain of 60
    // meets a target of 1000.
    if (static_cast<std::int64_t>(start) + gain >= target) {
      ForInflowAccrualLinks(res, [](Link* a) { a->mlInfo->hi = a->mlInfo->lo = 0; });
      if (lf) lf->mlInfo->hi = lf->mlInfo->lo = 0;
      continue;
    }
    // The last-fill link is shared by the reservoir's accrual links, so its totals are cleared
    // once here and added up in the loop below.
    if (lf) lf->mrlInfo->current_last_evap = lf->mrlInfo->contribLast = lf->mrlInfo->contribLastThisSeason = 0;
    std::int64_t evap = 0;
    diststr* list = nullptr;
    ForInflowAccrualLinks(res, [&](Link* a) {
      MrlInfo& ar = *a->mrlInfo;
      std::int64_t ce = 0, cre = 0, cl = 0, cls = 0, cle = 0;
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        // The group account stands in for its members; counting both would double the charges.
        if (IsRealGroupMember(o)) return;
        const MrlInfo& r = *o->mrlInfo;
        ce += r.current_evap;
        cre += r.current_rent_evap;
        cl += r.contribLast;
        cls += r.contribLastThisSeason;
        cle += r.current_last_evap;
      });
      ar.current_evap = static_cast<std::int32_t>(ce);
      ar.current_rent_evap = static_cast<std::int32_t>(cre);
      evap += ce + cre;
      if (lf) {
        lf->mrlInfo->contribLast += static_cast<std::int32_t>(cl);
        lf->mrlInfo->contribLastThisSeason += static_cast<std::int32_t>(cls);
        lf->mrlInfo->current_last_evap += static_cast<std::int32_t>(cle);
      }
      // Both sums must be refreshed before the room is worked out, as it subtracts sumPrevOwnAcrul
      // and contribLast.
      CalcSumStgAccrual(mi, a);
      CalcSumLastFill(mi, a);
      const std::int64_t cap = HasVariableCapacity(a, step) ? a->mlInfo->hiVariable(step, 0) : 99999999;
      // Evaporated water may be stored again, so it adds to the room. A capacity of 1000 with 700
      // accrued, 50 contributed to last fill and 10 evaporated leaves 260, or less if the link's
      // own capacity is smaller.
      std::int64_t room = static_cast<std::int64_t>(ar.lnkSeasStorageCap) - ar.sumPrevOwnAcrul - ar.contribLast +
                          ar.current_rent_evap + ar.current_evap;
      room = std::min(cap, room);
      if (room < 0) {
        DebugLine() << Msg::kOverride150 << room << Msg::kLink << ' ' << a->number << Msg::kLinkSeasCap << ' '
                  << ar.lnkSeasStorageCap << Msg::kLinkSumPrev << ' ' << ar.sumPrevOwnAcrul << Msg::kLinkContribLast
                  << ' ' << ar.contribLast << Msg::kLinkRentEvap << ' ' << ar.current_rent_evap << Msg::kLinkEvap << ' '
                  << ar.current_evap << '\n'
                  << Msg::kConstraintHiZero << '\n';
        room = 0;
      }
      // The link cost takes the place of the weight, since DistributeByPriority ranks the entries
      // by it.
      Add(list, a->mlInfo->cost, 0, static_cast<std::int32_t>(room), a, 0);
    });
    if (lf) {
      MrlInfo& lr = *lf->mrlInfo;
      evap += lr.current_last_evap;
      // Last fill may replace what was contributed plus what has evaporated from it.
      std::int64_t room = static_cast<std::int64_t>(lr.contribLast) + lr.current_last_evap;
      if (room < 0) {
        DebugLine() << Msg::kOverride181 << room << Msg::kLink << ' ' << lf->number << Msg::kLinkContribLast << ' '
                  << lr.contribLast << Msg::kLinkLastEvap << ' ' << lr.current_last_evap << '\n'
                  << Msg::kConstraintHiZero << '\n';
        room = 0;
      }
      Add(list, lf->mlInfo->cost, 0, static_cast<std::int32_t>(room), lf, 0);
    }
    if (list) {
      // Water to reach the target plus this step's evaporation charges, to the rights in order of
      // their cost. A gain credited to the accounts cannot make the need negative.
      const std::int64_t need = std::max<std::int64_t>(static_cast<std::int64_t>(target) + evap, start);
      // With target 1000, start 900 and charges of 20, the need is 1020, which is 120 above the
      // start. With start 980 and a credit of 50, the need is raised from 950 to 980 and nothing
      // is left to share.
      DistributeByPriority(static_cast<std::int32_t>(std::min<std::int64_t>(need, 2000000000)), start, list, true);
      for (diststr* d = list; d; d = d->next) {
        Link* l = d->referencePtr;
        if (d->returnValWhole < 0)
          DebugLine() << Msg::kRel0NegativeShare << l->number << Msg::kReturnValWhole << d->returnValWhole << '\n'
                    << Msg::kLinkHiZero << '\n';
        // The share becomes the upper bound, so the solver may deliver less but can't fill past
        // the need.
        l->mlInfo->hi = std::max(0, d->returnValWhole);
        l->mlInfo->lo = 0;
      }
      FreeAll(list);
    }
    // Reached only while the reservoir is below its target: what it holds is kept back from the
    // outflow link.
    if (Link* out = res->m->resOutLink) out->mlInfo->hi = 0;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
