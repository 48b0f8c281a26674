/*
 * Brings the account balances of a reservoir system into line with the water its reservoirs
 * physically hold. The sums compare the two sides: end storage of the reservoirs against storage
 * left in the accounts, and the kinds of room the accounts still have. A surplus in the accounts
 * is taken off owners and rent links together; missing water is given out in two stages, between
 * accrual links by cost and then among the owners of each. Builders turn accounts into
 * distribution records, the split writes a share into each record, and the update routines post
 * those shares before the records go back to the pool.
 */
#include "engine/accounting/reservoir_system.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "engine/accounting/ownership.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// A list ends at the first cell without a link, so a head cell that carries no link counts as an
// empty list.
template <class F>
void ForChain(LinkList* head, F f) {
  for (LinkList* c = head; c && c->link; c = c->next) f(c->link);
}

template <class F>
void ForInflowAccrualLinks(const Node* r, F f) {
  ForChain(r->in, [&](Link* l) {
    if (l->mlInfo->isAccrualLink) f(l);
  });
}

// The owners the system's sums and lists see: no real group members, no empty accounts.
template <class F>
void ForSystemOwners(Link* accrual, F f) {
  ForChain(accrual->mlInfo->cLinkL, [&](Link* o) {
    if (!IsRealGroupMember(o) && o->mrlInfo->cap_own > 0) f(o);
  });
}

// Owner types 0 and 56 both keep a reservoir out of the system's list, whatever its system number.
bool HasOwners(const Node* r) {
  return r->NodeType() == NodeTypes::Reservoir && r->mnInfo->ownerType != 0 && r->mnInfo->ownerType != 56;
}

// Adds at the tail, so records keep the order of the reservoirs and their links. Both pointers
// must start null. The weight is a cost in lists of accrual links and a volume in lists of
// accounts, so the two kinds need different splits.
void Append(diststr*& head, diststr*& tail, std::int32_t weight, std::int32_t lo, std::int32_t hi, Link* ref) {
  diststr* d = diststrPop();
  *d = diststr{};  // the priority split adds to returnValWhole, so a reused record starts clean
  d->extra = weight;
  d->constraintLo = lo;
  d->constraintHi = hi;
  d->referencePtr = ref;
  (tail ? tail->next : head) = d;
  tail = d;
}

// Records go back clean: the priority split adds to a record's returnValWhole without clearing
// it, so a share left on a pooled record would reach the next user of the pool.
void Release(diststr* list) {
  while (list) fake_free_diststr(list);
}

// Room left after stored water and everything lent out. With cap_own 100, stglft 40, contribRent
// 10, contribLast 20 and contribLastThisSeason 5, it is 25. The result can be negative, so callers
// clamp it or skip the account.
std::int32_t SpaceNotRented(const MrlInfo& o) {
  return o.cap_own - o.stglft - o.contribRent - o.contribLast - o.contribLastThisSeason;
}

// Water in rent links occupies the same right's capacity but is missing from the owners' stglft,
// so the builders subtract it from the owners' summed space.
std::int32_t RentLinksStglft(Link* accrual) {
  std::int32_t sum = 0;
  ForChain(accrual->mlInfo->rLinkL, [&](Link* p) { sum += p->mrlInfo->stglft; });
  return sum;
}

}  // namespace

// Appends without clearing the list, so adding the same system twice would count its reservoirs
// twice in every sum. Numbers of zero or below are refused with a message and leave the list as it
// was.
void ReservoirSystem::AddReservoirs(std::int32_t num, const std::vector<Node*>& resList) {
  if (num <= 0) {
    Model::FireOnMessageGlobal("AddReservoirs is intended for sysnum > zero");
    return;
  }
  for (Node* r : resList)
    if (HasOwners(r) && r->m->sysnum == num) ReservoirList.push_back(r);
}

bool ReservoirSystem::HasRentLinks() const {
  bool any = false;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) { any = any || (a->mlInfo->rLinkL && a->mlInfo->rLinkL->link); });
  return any;
}

std::int32_t ReservoirSystem::SumStorageEnd() const {
  std::int32_t sum = 0;
  for (const Node* r : ReservoirList) sum += r->mnInfo->stend;
  return sum;
}

// Counts owners and rent links alike, since both hold water in the reservoirs. A negative balance
// is logged and left out rather than allowed to offset another account's water.
std::int32_t ReservoirSystem::SumStorageLeft() const {
  std::int32_t sum = 0;
  const auto add = [&sum](Link* o) {
    const std::int32_t v = o->mrlInfo->stglft;
    if (v < 0) DebugLine() << " Link " << o->number << " " << o->name << " stglft " << v << '\n';
    else sum += v;
  };
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      ForSystemOwners(a, add);
      ForChain(a->mlInfo->rLinkL, add);
    });
  return sum;
}

// Clamped account by account, so an overcommitted one cannot hide another's room: spaces of 30 and
// -10 give 30, not 20.
std::int32_t ReservoirSystem::SumSpaceNotRented() const {
  std::int32_t sum = 0;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) { ForSystemOwners(a, [&](Link* o) { sum += std::max(0, SpaceNotRented(*o->mrlInfo)); }); });
  return sum;
}

std::int32_t ReservoirSystem::SumContribLast() const {
  std::int32_t sum = 0;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      ForSystemOwners(a, [&](Link* o) {
        if (o->mrlInfo->contribLast > 0) sum += o->mrlInfo->contribLast;
      });
    });
  return sum;
}

// Only accounts with an outstanding contribution count. One with cap_own 100, stglft 50 and
// contribLast 20 adds 30; one with no contribLast adds nothing, however empty it is.
std::int32_t ReservoirSystem::SumNonContribLastSpace() const {
  std::int32_t sum = 0;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      ForSystemOwners(a, [&](Link* o) {
        const MrlInfo& m = *o->mrlInfo;
        if (m.contribLast > 0) sum += std::max(0, m.cap_own - m.stglft - m.contribLast);
      });
    });
  return sum;
}

// Each record is bounded by the water its account holds, so a reduction cannot ask for more than
// is there. Owners weigh by capacity, rent links by the water they took over.
diststr* ReservoirSystem::BuildDistributionListAllStglft() const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      // Group members excluded, but empty accounts take part here.
      ForChain(a->mlInfo->cLinkL, [&](Link* o) {
        if (IsRealGroupMember(o)) return;
        if (o->mrlInfo->stglft > 0) Append(head, tail, o->mrlInfo->cap_own, 0, o->mrlInfo->stglft, o);
      });
      if (a->mrlInfo->stglft <= 0) return;
      ForChain(a->mlInfo->rLinkL, [&](Link* p) {
        // A rent link's contributions are negative, hence the absolute values; added with their
        // signs they would give no usable weight.
        const std::int32_t w = std::abs(p->mrlInfo->contribRent) + std::abs(p->mrlInfo->contribLast);
        if (w > 0 && p->mrlInfo->stglft > 0) Append(head, tail, w, 0, p->mrlInfo->stglft, p);
      });
    });
  return head;
}

// One record per right, bounded by the sum of its owners' positive contributions, so the first
// split never gives a right more than its owners can be paid back.
diststr* ReservoirSystem::BuildDistributionListOfContribLastAccrualLinks() const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      std::int32_t sum = 0;
      ForSystemOwners(a, [&](Link* o) { sum += std::max(0, o->mrlInfo->contribLast); });
      if (sum > 0) Append(head, tail, a->m->cost, 0, sum, a);
    });
  return head;
}

// Weight and bound are both the contribution, so payback is proportional: contributions of 30 and
// 10 share 20 units as 15 and 5.
diststr* ReservoirSystem::BuildDistributionListOfContribLastOwnerLinks(Link* accrual) const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  ForSystemOwners(accrual, [&](Link* o) {
    const std::int32_t c = o->mrlInfo->contribLast;
    if (c > 0) Append(head, tail, c, 0, c, o);
  });
  return head;
}

diststr* ReservoirSystem::BuildDistributionListOfSpaceNotRentedAccrualLinks() const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      std::int32_t space = 0;
      ForSystemOwners(a, [&](Link* o) { space += std::max(0, SpaceNotRented(*o->mrlInfo)); });
      if (space > 0) Append(head, tail, a->m->cost, 0, space, a);
    });
  return head;
}

// Weighted by capacity but bounded by free room, so a large account that is nearly full takes only
// what still fits.
diststr* ReservoirSystem::BuildDistributionListOfSpaceNotRentedOwnerLinks(Link* accrual) const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  ForSystemOwners(accrual, [&](Link* o) {
    const std::int32_t space = SpaceNotRented(*o->mrlInfo);
    if (space > 0) Append(head, tail, o->mrlInfo->cap_own, 0, space, o);
  });
  return head;
}

// Owner spaces of 50 and 20 with 30 units held in rent links leave the right a bound of 40.
diststr* ReservoirSystem::BuildDistributionListOfAccrualLinksMinusContribLast() const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      std::int32_t space = 0;
      ForSystemOwners(a, [&](Link* o) {
        const MrlInfo& m = *o->mrlInfo;
        space += std::max(0, m.cap_own - m.stglft - m.contribLast);
      });
      space -= RentLinksStglft(a);
      if (space > 0) Append(head, tail, a->m->cost, 0, space, a);
    });
  return head;
}

// Rent-link water is not deducted here, because the right's own bound has already limited the
// amount that reaches this list.
diststr* ReservoirSystem::BuildDistributionListOfOwnerLinksMinusContribLast(Link* accrual) const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  ForSystemOwners(accrual, [&](Link* o) {
    const MrlInfo& m = *o->mrlInfo;
    const std::int32_t space = m.cap_own - m.stglft - m.contribLast;
    if (space > 0) Append(head, tail, m.cap_own, 0, space, o);
  });
  return head;
}

// Ignores last-fill contributions, so water placed this way may use room set aside for them;
// CheckSums2Capown then cuts the contributions back.
diststr* ReservoirSystem::BuildDistributionListOfSpace2FillAccrualLinks() const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  for (const Node* r : ReservoirList)
    ForInflowAccrualLinks(r, [&](Link* a) {
      std::int32_t space = 0;
      ForSystemOwners(a, [&](Link* o) { space += std::max(0, o->mrlInfo->cap_own - o->mrlInfo->stglft); });
      space -= RentLinksStglft(a);
      if (space > 0) Append(head, tail, a->m->cost, 0, space, a);
    });
  return head;
}

// The gap itself is the weight, so the emptiest accounts take the largest shares, whatever their
// capacity.
diststr* ReservoirSystem::BuildDistributionListOfSpace2FillOwnerLinks(Link* accrual) const {
  diststr* head = nullptr;
  diststr* tail = nullptr;
  ForSystemOwners(accrual, [&](Link* o) {
    const std::int32_t space = o->mrlInfo->cap_own - o->mrlInfo->stglft;
    if (space > 0) Append(head, tail, space, 0, space, o);
  });
  return head;
}

// prevstglft follows stglft, otherwise the next step would start from the balance before the
// reduction. The season's accrual is left alone.
void ReservoirSystem::UpdateStorageLeftMinus(diststr* list) {
  for (diststr* d = list; d; d = d->next) {
    MrlInfo& o = *d->referencePtr->mrlInfo;
    o.stglft = std::max(0, o.stglft - d->returnValWhole);
    o.prevstglft = o.stglft;
  }
}

// Water given to an account counts as accrual too, and the previous-step fields follow so that the
// next step starts from the new balance.
void ReservoirSystem::UpdateStorageLeftPlus(diststr* list) {
  for (diststr* d = list; d; d = d->next) {
    MrlInfo& o = *d->referencePtr->mrlInfo;
    o.stglft += d->returnValWhole;
    o.own_accrual += d->returnValWhole;
    o.stglft = std::min(o.stglft, o.cap_own);
    o.prevstglft = o.stglft;
    // stglft is capped first, so it can serve as the lower limit here without passing cap_own.
    // With cap_own 100, stglft 90, own_accrual 60 and a share of 20, both fields end at 100.
    o.own_accrual = std::min(std::max(o.own_accrual, o.stglft), o.cap_own);
    o.prevownacrul = o.own_accrual;
  }
}

void ReservoirSystem::UpdateContribLast(diststr* list) {
  for (diststr* d = list; d; d = d->next) {
    MrlInfo& o = *d->referencePtr->mrlInfo;
    o.contribLast = std::max(0, o.contribLast - d->returnValWhole);
  }
}

// Keeps stored water plus last-fill contributions within capacity, with stored water taking
// precedence. At cap_own 100, stglft 95 and contribLast 20, free is -15 and contribLast drops to
// 5.
void ReservoirSystem::CheckSums2Capown(diststr* list) {
  for (diststr* d = list; d; d = d->next) {
    Link* l = d->referencePtr;
    MrlInfo& o = *l->mrlInfo;
    if (o.stglft > o.cap_own) {
      DebugLine() << l->name << " stglft " << o.stglft << " > capown " << o.cap_own << " truncating" << '\n';
      o.stglft = o.prevstglft = o.cap_own;
      o.contribLast = o.contribLastThisSeason = 0;
      continue;
    }
    std::int32_t free = o.cap_own - o.stglft - o.contribLast - o.contribLastThisSeason;
    // Outstanding contributions give way before this season's, and the loop stops once the overrun
    // is covered.
    for (std::int32_t* c : {&o.contribLast, &o.contribLastThisSeason}) {
      if (free >= 0) break;
      if (*c > 0) {
        const std::int32_t cut = std::min(*c, -free);
        *c -= cut;
        free += cut;
      }
    }
    if (free < 0)
      DebugLine() << l->name << " overallocated Capown " << o.cap_own << " stglft " << o.stglft << " contribLast "
                << o.contribLast << " contribLastTS " << o.contribLastThisSeason << '\n';
  }
}

// Expects sumStglft to be the larger: accounts of 500 against 460 in the reservoirs lose 40
// between them. The sign is not checked here, so the caller must compare first.
void ReservoirSystem::ReduceStglft2Stend(std::int32_t sumStglft, std::int32_t sumStend) {
  diststr* list = BuildDistributionListAllStglft();
  if (!list) return;
  DistributeProportional(sumStglft - sumStend, 0, list, true);
  UpdateStorageLeftMinus(list);
  Release(list);
}

namespace {

// Between rights by accrual-link cost (most negative first), then within each right in
// proportion over its owner list, applied to the accounts.
template <class Owners, class Apply>
void GiveByRightThenOwner(std::int32_t amount, diststr* links, Owners owners, Apply apply) {
  // Takes over the list of rights and releases it at the end, so callers must not use it
  // afterwards. A null list means no right has room.
  if (!links) return;
  DistributeByPriority(amount, 0, links, true);
  for (diststr* d = links; d; d = d->next) {
    if (d->returnValWhole <= 0) continue;
    // Shares live in the records themselves, so they must be applied to the accounts before the
    // list is released.
    diststr* list = owners(d->referencePtr);
    if (!list) continue;
    DistributeProportional(d->returnValWhole, 0, list, true);
    apply(list);
    Release(list);
  }
  Release(links);
}

}  // namespace

void ReservoirSystem::DistributeExcess2ContribLast(std::int32_t space2fill) {
  if (space2fill <= 0) return;
  const std::int32_t total = SumContribLast();
  if (total <= 0) return;
  GiveByRightThenOwner(std::min(total, space2fill), BuildDistributionListOfContribLastAccrualLinks(),
                       [this](Link* a) { return BuildDistributionListOfContribLastOwnerLinks(a); },
                       [](diststr* l) {
                         // The contribution is paid off before the capacity check. In the other
                         // order the credited water would count both as stored and as still owed,
                         // and a full account would lose the same amount of contribLast twice.
                         UpdateStorageLeftPlus(l);
                         UpdateContribLast(l);
                         CheckSums2Capown(l);
                       });
}

void ReservoirSystem::DistributeExcess2SpaceNotRented(std::int32_t space2fill) {
  if (space2fill <= 0) return;
  // The sum only tells whether there is any room; the whole amount is passed on, and the bounds in
  // the records limit what each right and owner takes.
  if (std::min(SumSpaceNotRented(), space2fill) <= 0) return;
  GiveByRightThenOwner(space2fill, BuildDistributionListOfSpaceNotRentedAccrualLinks(),
                       [this](Link* a) { return BuildDistributionListOfSpaceNotRentedOwnerLinks(a); },
                       [](diststr* l) {
                         UpdateStorageLeftPlus(l);
                         CheckSums2Capown(l);
                       });
}

// Nothing is returned, so a caller that needs to know what was left over has to sum the accounts
// again.
void ReservoirSystem::DistributeExcess2Space2Fill(std::int32_t space2fill) {
  if (space2fill <= 0) return;
  GiveByRightThenOwner(space2fill, BuildDistributionListOfSpace2FillAccrualLinks(),
                       [this](Link* a) { return BuildDistributionListOfSpace2FillOwnerLinks(a); },
                       [](diststr* l) {
                         UpdateStorageLeftPlus(l);
                         CheckSums2Capown(l);
                       });
}

void ReservoirSystem::DistributeExcess2NonContribLast(std::int32_t space2fill) {
  if (space2fill <= 0) return;
  diststr* links = BuildDistributionListOfAccrualLinksMinusContribLast();
  if (!links) return;
  // The amount is limited by the room of accounts with outstanding contributions, though the lists
  // also offer the room of owners without any.
  GiveByRightThenOwner(std::min(space2fill, SumNonContribLastSpace()), links,
                       [this](Link* a) { return BuildDistributionListOfOwnerLinksMinusContribLast(a); },
                       [](diststr* l) {
                         UpdateStorageLeftPlus(l);
                         CheckSums2Capown(l);
                       });
}

}  // namespace Kwe::Fluvix::FluvixModel
