/*
 * Moves stored water between the accounts of one right and keeps the record of who owes what.
 * RentPool gathers offers and requests per accrual link and Transfer shifts the smaller total;
 * PutBackUnusedRentStglft later empties the rent links and returns the water. For last fill,
 * CreditLastFillToOwners splits a link's flow into currentLastAccrual, UpdateContribLast subtracts
 * that from the outstanding contributions, and ShiftContribLast adds the season's new ones. The
 * functions share no state beyond the MrlInfo fields of the links, so the order of calls matters.
 */
#include "engine/accounting/rental_pool.h"

#include <algorithm>
#include <cstdlib>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

template <class F>
void ForChain(LinkList* head, F f) {
  for (LinkList* c = head; c && c->link; c = c->next) f(c->link);
}

bool HasRentLinks(const Link* a) { return a->mlInfo->rLinkL && a->mlInfo->rLinkL->link; }

// Records in the order they are added, each referring to its link.
struct List {
  // The list owns its records until the destructor hands them back. Pass it by reference, since a
  // copy would return the same records twice.
  diststr* head = nullptr;
  diststr* tail = nullptr;
  void Add(std::int32_t weight, std::int32_t hi, Link* ref) {
    // A pooled record can still hold values from its last use, so it is reset before the fields
    // are filled.
    diststr* d = diststrPop();
    *d = diststr{};
    d->extra = weight;
    d->constraintLo = 0;
    d->constraintHi = hi;
    d->referencePtr = ref;
    (tail ? tail->next : head) = d;
    tail = d;
  }
  void Proportional(std::int32_t amount) const {
    if (head) DistributeProportional(amount, 0, head, true);
  }
  ~List() {
    while (head) fake_free_diststr(head);  // clean, for the next user of the pool
  }
};

// A rent link takes x: its contribution (negative) grows in magnitude and its capacity follows.
void TakeRent(MrlInfo& p, std::int32_t x, std::int32_t MrlInfo::*contrib) {
  // Both balances move together, so the opening and the current storage of the step stay in line.
  // With a contribution of -30 and x = 20 the contribution becomes -50 and cap_own, own_accrual
  // and prevownacrul all become 50.
  p.prevstglft += x;
  p.stglft += x;
  p.*contrib -= x;
  p.cap_own = p.own_accrual = p.prevownacrul = std::abs(p.*contrib);
}

// Only storage and the contribution change; the giver keeps its cap_own and own_accrual, so the
// lent water can come back into the same space.
void GiveRent(MrlInfo& o, std::int32_t x, std::int32_t MrlInfo::*contrib) {
  o.prevstglft -= x;
  o.stglft -= x;
  o.*contrib += x;
}

// One pool of one accrual link: the smaller of supply and demand is moved, split in proportion
// over the longer side; the shorter side moves whole.
void Transfer(const List& offers, std::int32_t supply, const List& requests, std::int32_t demand,
              std::int32_t MrlInfo::*renterContrib, std::int32_t MrlInfo::*giverContrib) {
  // With supply 100 and demand 60 the offers are scaled down to 60 in total and every request is
  // met in full through its constraintHi. Weights equal the bounds and the amount never exceeds
  // their sum, so a proportional share stays within its bound.
  if (demand >= supply) {
    requests.Proportional(supply);
    for (diststr* d = requests.head; d; d = d->next) TakeRent(*d->referencePtr->mrlInfo, d->returnValWhole, renterContrib);
    for (diststr* d = offers.head; d; d = d->next) GiveRent(*d->referencePtr->mrlInfo, d->constraintHi, giverContrib);
  } else {
    offers.Proportional(demand);
    for (diststr* d = offers.head; d; d = d->next) GiveRent(*d->referencePtr->mrlInfo, d->returnValWhole, giverContrib);
    for (diststr* d = requests.head; d; d = d->next) TakeRent(*d->referencePtr->mrlInfo, d->constraintHi, renterContrib);
  }
}

// Leaves cap_own as it is; TakeRent derives it again from the contribution.
void EmptyRentLink(MrlInfo& p) {
  p.own_accrual = p.stglft = p.prevownacrul = p.prevstglft = 0;
  p.contribRent = p.contribLast = 0;
}

// The owners of the accrual links entering a reservoir, real group members excepted.
template <class F>
void ForReservoirOwners(Node* r, F f) {
  ForChain(r->in, [&](Link* a) {
    if (!a->mlInfo->isAccrualLink) return;
    ForChain(a->mlInfo->cLinkL, [&](Link* o) {
      if (!IsRealGroupMember(o)) f(o);
    });
  });
}

}  // namespace

std::int32_t RentLimitOf(const Model* mi, const Link* o) {
  // Any state outside the table falls back to the first limit, so the index below is always valid.
  int s = mi->runType == FluvixRunType::Conditional_Rules ? o->mrlInfo->hydStateIndex : 0;
  if (s < 0 || s >= kRentStates) s = 0;
  return o->m->rentLimit[static_cast<std::size_t>(s)];
}

void RentPool(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    Link* a = info.accrualLinkList[static_cast<std::size_t>(k)];
    if (!HasRentLinks(a)) continue;
    MrlInfo& ar = *a->mrlInfo;
    // The totals are rebuilt on each call. A right without rent links is skipped before this and
    // keeps its former values.
    ar.rentaval = ar.lastaval = ar.rentdem = ar.rentlast = 0;
    List rentOffers, lastOffers, rentRequests, lastRequests;
    ForChain(a->mlInfo->cLinkL, [&](Link* o) {
      MrlInfo& r = *o->mrlInfo;
      if (r.irent <= 0) return;
      const std::int32_t limit = RentLimitOf(mi, o);
      if (o->m->lastFill == 0) {
        // A limit of 100 with 30 already given and 50 in storage offers min(70, 50) = 50. The
        // outer max turns a negative balance into an offer of zero.
        const std::int32_t give = std::max(0, std::min(std::max(0, limit - r.contribRent), r.prevstglft));
        ar.rentaval += give;
        rentOffers.Add(give, give, o);
      } else {
        // Last-fill limits count by magnitude, and only what was given this season uses them up;
        // older debts in contribLast do not.
        const std::int32_t give = std::max(0, std::min(std::abs(limit) - r.contribLastThisSeason, r.prevstglft));
        ar.lastaval += give;
        lastOffers.Add(give, give, o);
      }
    });
    ForChain(a->mlInfo->rLinkL, [&](Link* p) {
      const MrlInfo& r = *p->mrlInfo;
      const std::int32_t limit = std::abs(RentLimitOf(mi, p));
      if (p->m->lastFill == 0) {
        // The contribution is negative, so adding it leaves the unused part of the limit: 100 with
        // -40 held asks for 60 more.
        const std::int32_t want = std::max(0, limit + r.contribRent);
        ar.rentdem += want;
        rentRequests.Add(want, want, p);
      } else {
        const std::int32_t want = std::max(0, limit + r.contribLast);
        ar.rentlast += want;
        lastRequests.Add(want, want, p);
      }
    });
    Transfer(rentOffers, ar.rentaval, rentRequests, ar.rentdem, &MrlInfo::contribRent, &MrlInfo::contribRent);
    // Givers book into contribLastThisSeason, not contribLast, so this season's gifts are not paid
    // back by last fill until ShiftContribLast moves them over.
    Transfer(lastOffers, ar.lastaval, lastRequests, ar.rentlast, &MrlInfo::contribLast, &MrlInfo::contribLastThisSeason);
  }
}

void UpdateLastFillToOwners(Model* mi, std::int32_t newiter) {
  if (newiter % 2 == 1) CreditLastFillToOwners(mi);
}

void CreditLastFillToOwners(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.lastFillLinkListLen; ++k) {
    Link* lf = info.lastFillLinkList[static_cast<std::size_t>(k)];
    List owners;
    ForReservoirOwners(lf->to, [&](Link* o) {
      // Accounts with nothing outstanding are listed too, with weight and bound zero, so that
      // their currentLastAccrual is also overwritten.
      const std::int32_t c = std::abs(o->mrlInfo->contribLast);
      owners.Add(c, c, o);
    });
    if (!owners.head) continue;
    owners.Proportional(lf->mlInfo->flow);
    // Assigned rather than added, so repeated solves within a step replace the credit instead of
    // piling it up.
    for (diststr* d = owners.head; d; d = d->next) d->referencePtr->mrlInfo->currentLastAccrual = d->returnValWhole;
  }
}

// Must run once per step, after the last credit: currentLastAccrual is not cleared here, and a
// second call would pay the same water off again.
void UpdateContribLast(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.lastFillLinkListLen; ++k)
    ForReservoirOwners(info.lastFillLinkList[static_cast<std::size_t>(k)]->to,
                       [](Link* o) { o->mrlInfo->contribLast -= o->mrlInfo->currentLastAccrual; });
}

void PutBackUnusedRentStglft(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    Link* a = info.accrualLinkList[static_cast<std::size_t>(k)];
    if (!HasRentLinks(a)) continue;
    List contributors;
    ForChain(a->mlInfo->cLinkL, [&](Link* o) {
      const std::int32_t c = std::abs(o->mrlInfo->contribRent);
      if (o->m->lastFill == 0 && o->mrlInfo->contribRent != 0) contributors.Add(c, c, o);
    });
    std::int32_t unused = 0;
    ForChain(a->mlInfo->rLinkL, [&](Link* p) {
      // Has to be read before EmptyRentLink zeroes stglft on the next line.
      if (p->m->lastFill == 0) unused += std::abs(p->mrlInfo->stglft);
      EmptyRentLink(*p->mrlInfo);
    });
    if (!contributors.head) continue;
    if (unused > 0) {
      contributors.Proportional(unused);
      for (diststr* d = contributors.head; d; d = d->next) d->referencePtr->mrlInfo->stglft += d->returnValWhole;
    }
    // Runs even when no rented water is left, because the season is settled either way and
    // contribRent must start again from zero. Storage is capped first, so that own_accrual is
    // raised no higher than cap_own on its account.
    for (diststr* d = contributors.head; d; d = d->next) {
      MrlInfo& o = *d->referencePtr->mrlInfo;
      o.stglft = std::min(o.stglft, o.cap_own);
      o.own_accrual = std::max(o.own_accrual, o.stglft);
      o.contribRent = 0;
    }
  }
  // Last-fill pools of rights without ordinary owners; those with owners were emptied above.
  for (Node* r : info.resList) {
    if (!r->mnInfo->resLastFillLink) continue;
    std::int32_t held = 0;
    List contributors;
    ForChain(r->in, [&](Link* a) {
      if (!a->mlInfo->isAccrualLink || !HasRentLinks(a)) return;
      ForChain(a->mlInfo->rLinkL, [&](Link* p) {
        if (p->m->lastFill <= 0) return;
        held += std::abs(p->mrlInfo->stglft);
        EmptyRentLink(*p->mrlInfo);
        p->mrlInfo->contribLastThisSeason = 0;
      });
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        const std::int32_t c = std::abs(o->mrlInfo->contribLastThisSeason);
        if (o->mrlInfo->contribLastThisSeason != 0) contributors.Add(c, c, o);
      });
    });
    if (!contributors.head || held <= 0) continue;
    contributors.Proportional(held);
    for (diststr* d = contributors.head; d; d = d->next) {
      MrlInfo& o = *d->referencePtr->mrlInfo;
      o.stglft = std::min(o.stglft + d->returnValWhole, o.cap_own);
      o.own_accrual = std::max(o.own_accrual, o.stglft);
      // An account that gave 40 and gets 25 back keeps 15, which ShiftContribLast then turns into
      // outstanding debt.
      o.contribLastThisSeason = std::max(0, o.contribLastThisSeason - d->returnValWhole);
    }
  }
}

void ShiftContribLast(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.accrualLinkListLen; ++k)
    ForChain(info.accrualLinkList[static_cast<std::size_t>(k)]->mlInfo->cLinkL, [](Link* o) {
      // Clearing the seasonal field after adding it means a repeated call adds nothing more.
      if (IsRealGroupMember(o) || o->m->lastFill <= 0) return;
      o->mrlInfo->contribLast += o->mrlInfo->contribLastThisSeason;
      o->mrlInfo->contribLastThisSeason = 0;
    });
}

}  // namespace Kwe::Fluvix::FluvixModel
