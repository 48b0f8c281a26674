/*
 * Sets the costs and upper bounds that steer reservoir storage toward its targets: the target
 * link's cost, the balancing tiers, and the targets of child reservoirs. SetTarget drives the
 * child part. For each mother, CalcChildrenReservoirStateWithAccrual projects the storage of
 * children without their own target and sums the group, then DoTargetingOperation compares that
 * with the target and either opens accrual links to fill the gap or cuts the projected targets.
 * The two share the targetcontent cells of the current step, so the projection must be redone
 * before each targeting pass.
 */
#include "engine/reservoirs/targets.h"

#include <algorithm>
#include <vector>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/network_lists.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Tier links in the order of their chain; they are parallel, so the order only breaks solver ties.
std::vector<Link*> TierLinks(const Node* r) {
  std::vector<Link*> out;
  for (LinkList* c = r->mnInfo->balanceLinks; c && c->link; c = c->next) out.push_back(c->link);
  return out;
}

}  // namespace

// Only reservoirs with ownerType 0 and a target link get a cost here. The priority is picked by
// hydrologic state; explicit-target runs and states outside the list use the first entry, and an
// empty list counts as priority 0.
void SetResTargetCosts(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (r->mnInfo->ownerType != 0 || !r->mnInfo->targetLink) continue;
    const auto& p = r->m->priority;
    int s = mi->runType == FluvixRunType::Explicit_Targets ? 0 : r->mnInfo->hydStateIndex;
    if (s < 0 || s >= static_cast<int>(p.size())) s = 0;
    r->mnInfo->targetLink->mlInfo->cost = PriorityCost(p.empty() ? 0 : p[static_cast<std::size_t>(s)], -50000);
  }
}

void UpdateReservoirTargetBalancingConstruct(Model* mi, int iter) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  for (Node* r : mi->mInfo->resList) {
    const ResBalance* b = r->m->resBalance.get();
    if (!b || !r->mnInfo->balanceLinks || !r->mnInfo->balanceLinks->link) continue;
    const std::vector<Link*> tiers = TierLinks(r);
    const int owner = r->mnInfo->ownerType;
    // Owner types 55, 57 and 58 use the tiers only on odd iterations. On even ones their tier
    // links are opened wide at zero cost, so the tiers express no preference between storage
    // levels.
    const bool tierMode = iter % 2 != 0 || (owner != 55 && owner != 57 && owner != 58);
    if (!tierMode) {
      for (Link* l : tiers) {
        l->mlInfo->cost = 0;
        l->mlInfo->hi = 99999999;
      }
      continue;
    }
    double base = r->m->max_volume;
    if (!b->PercentBasedOnMaxCapacity) {
      const Array2D<std::int32_t>& t = r->mnInfo->targetcontent;
      if (t.empty()) throw FluvixException("The reservoir node " + r->name + " does not have targets defined");
      int c = r->mnInfo->hydStateIndex;
      if (c < 0 || c >= t.Cols()) c = 0;
      // A step past the last target row has a base of 0, which closes the tiers except a first one
      // sized by min_volume.
      base = step < t.Rows() ? t(step, c) : 0;
    }
    // Links without a matching priority are not written in tier mode and keep the bounds they
    // already have.
    const int count = std::min(static_cast<int>(tiers.size()), static_cast<int>(b->incrPriorities.size()));
    double p = 0;
    for (int i = 0; i < count; ++i) {
      MlInfo& l = *tiers[static_cast<std::size_t>(i)]->mlInfo;
      const double pct = i < static_cast<int>(b->targetPercentages.size()) ? b->targetPercentages[i] : 0.0;
      // Percentages are cumulative, and each link takes only the slice above p, the level reached
      // so far. With base 1000 and percentages 20, 50, 100 the bounds are 200, 300, 500. A
      // min_volume of 300 replaces the first slice and moves p to 30, giving 300, 200, 500.
      if (i == 0) {
        if (r->m->min_volume > 0) {
          l.hi = r->m->min_volume;
          p = base != 0 ? r->m->min_volume / base * 100.0 : 0.0;
        } else {
          l.hi = SaturatedRound(base * pct / 100.0);
          p = pct;
        }
      } else {
        l.hi = SaturatedRound(base * std::max(pct - p, 0.0) / 100.0);
        // p never falls, so a percentage below the level already covered gives a link of zero
        // width, and later slices do not count the same storage twice.
        p = std::max(p, pct);
      }
      l.cost = b->incrPriorities[static_cast<std::size_t>(i)];
    }
  }
}

void PrepReservoirTargetBalancingConstruct(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (!r->m->resBalance) continue;
    // Closing the links first matters for those the update skips in tier mode; iteration 0 then
    // sets the rest, with owner types 55, 57 and 58 starting wide open.
    for (LinkList* c = r->mnInfo->balanceLinks; c && c->link; c = c->next) c->link->mlInfo->hi = 0;
  }
  UpdateReservoirTargetBalancingConstruct(mi, 0);
}

namespace {

// Accrual links are flagged by the builder; a link whose right is itself counts too.
bool IsAccrual(const Link* l) { return l->mlInfo->isAccrualLink || l->m->accuralLink == l; }

template <class F>
void ForInflowAccrualLinks(const Node* r, F f) {
  for (LinkList* c = r->in; c && c->link; c = c->next)
    if (IsAccrual(c->link)) f(c->link);
}

// A state outside the table reads column 0, so tables with a single column serve every hydrologic
// state.
int Column(const Array2D<std::int32_t>& t, int state) { return state >= 0 && state < t.Cols() ? state : 0; }

// The target of r for this step, read in the hydrologic state of the reservoir being reconciled.
std::int32_t* TargetCell(Model* mi, Node* r, const Node* by) {
  // Reading a child in the state of `by` matches the column CalcChildrenReservoirStateWithAccrual
  // wrote its projection to. Returns null without a table or past its last row, so callers must
  // check.
  Array2D<std::int32_t>& t = r->mnInfo->targetcontent;
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  if (t.empty() || step >= t.Rows()) return nullptr;
  return &t(step, Column(t, by->mnInfo->hydStateIndex));
}

// A child's own target is its target series; the reservoir being reconciled owns its target when
// it has a target table.
bool HasOwnTarget(const Node* c, const Node* n) {
  return c == n ? !c->mnInfo->targetcontent.empty() : c->mnInfo->targetExists;
}

// The children of n without own target, in child-list order.
std::vector<Node*> FreeChildrenOf(Model* mi, const Node* n) {
  std::vector<Node*> out;
  const MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.childListLen; ++i) {
    Node* c = info.childList[static_cast<std::size_t>(i)];
    if (c->myMother == n && !c->mnInfo->targetExists) out.push_back(c);
  }
  return out;
}

// The record is reset in full before use, since records pushed back by ReleaseRecords can carry an
// old link, node or next pointer.
diststr* NewRecord(std::int32_t weight, std::int32_t lo, std::int32_t hi) {
  diststr* d = diststrPop();
  *d = diststr{};
  d->extra = weight;
  d->constraintLo = lo;
  d->constraintHi = hi;
  return d;
}

void ReleaseRecords(diststr* list) {
  while (list) {
    diststr* next = list->next;
    diststrPush(list);
    list = next;
  }
}

void SetTargetLinkHi(Node* c, std::int32_t target) {
  if (c->mnInfo->targetLink) c->mnInfo->targetLink->mlInfo->hi = target;
}

void SetEvapLinkHi(Node* c) {
  // The bound is floored at 0, so a negative evpt (a net gain) closes the link instead of giving
  // it a negative capacity.
  if (c->mnInfo->evapLink) c->mnInfo->evapLink->mlInfo->hi = std::max(c->mnInfo->evpt, 0);
}

void CloseAccrualLinks(Node* c) {
  ForInflowAccrualLinks(c, [](Link* a) { a->mlInfo->hi = 0; });
}

}  // namespace

// Uses flow0 of the real links that are neither accrual nor last-fill links, because water through
// those two is what DoTargetingOperation is about to decide.
std::int32_t CalcChildForcedInflow(const Node* nChild) {
  std::int32_t sum = 0;
  for (LinkList* c = nChild->in; c && c->link; c = c->next) {
    const Link* l = c->link;
    if (!l->mlInfo->isArtificial && !IsAccrual(l) && !l->mlInfo->isLastFillLink) sum += l->mlInfo->flow0;
  }
  return sum;
}

// An owner link leaving the child carries a release already counted in the child's demout; counted
// here as well, the child's projected storage would lose each release twice.
std::int32_t CalcChildForcedOutflow(const Node* nChild) {
  std::int32_t sum = 0;
  for (LinkList* c = nChild->out; c && c->link; c = c->next) {
    const Link* l = c->link;
    if (!l->mlInfo->isArtificial && !IsAccrual(l) && !l->mlInfo->isOwnerLink) sum += l->mlInfo->flow0;
  }
  return sum;
}

void CalcChildrenReservoirStateWithAccrual(Model* mi, Node* n, std::int32_t& sumChildStart, std::int32_t& sumChildTargets,
                                           std::int32_t& sumChildFOutflow, std::int32_t& sumChildFInflow,
                                           std::int32_t& sumChildDemandRelease, std::int32_t& sumChildEvap) {
  sumChildStart = sumChildTargets = sumChildFOutflow = sumChildFInflow = sumChildDemandRelease = sumChildEvap = 0;
  MinfoStr& info = *mi->mInfo;
  const int step = info.CurrentModelTimeStepIndex;
  for (int i = 0; i < info.childListLen; ++i) {
    Node* c = info.childList[static_cast<std::size_t>(i)];
    // n itself is included when it is in the child list, so a child with its own target can be
    // handled as a group of its own.
    if (c->myMother != n && c != n) continue;
    MnInfo& ci = *c->mnInfo;
    // A child with its own target adds only that target. Its start, flows and evaporation stay out
    // of the sums because DoTargetingOperation subtracts its target from the group's before
    // looking at the others.
    if (ci.targetExists && c != n) {
      const Array2D<std::int32_t>& t = ci.targetcontent;
      if (!t.empty() && step < t.Rows()) sumChildTargets += t(step, Column(t, ci.hydStateIndex));
      continue;
    }
    ForInflowAccrualLinks(c, [mi](Link* a) {
      CalcSumStgAccrual(mi, a);
      CalcSumLastFill(mi, a);
      // current_evap is rebuilt from the links in cLinkL on each call; DoTargetingOperation later
      // adds it back to the room left on the accrual link.
      std::int32_t evap = 0;
      for (LinkList* o = a->mlInfo->cLinkL; o && o->link; o = o->next) evap += o->link->mrlInfo->current_evap;
      a->mrlInfo->current_evap = evap;
    });
    const std::int32_t in = CalcChildForcedInflow(c);
    const std::int32_t out = CalcChildForcedOutflow(c);
    if (c != n) {
      Array2D<std::int32_t>& t = ci.targetcontent;
      // As many rows as the run arrays: with back-routing the look-ahead reads targets past the last step.
      const TimeManager* tm = mi->TimeStepManager.get();
      if (t.empty()) t.Resize(tm ? tm->noModelTimeSteps() + tm->noBackRAdditionalTSteps() : 0, std::max(1, NetworkLists::TableStates(*mi, n->m->hydTable, 1)), 0);
      // Projected end storage without further filling: start 100, inflow 20, outflow 5, demout 30
      // and evpt 2 give 83. It is assigned, not added, which discards the adjustments of an
      // earlier targeting pass.
      if (step < t.Rows()) t(step, Column(t, n->mnInfo->hydStateIndex)) = ci.start + in - out - ci.demout - ci.evpt;
    }
    sumChildStart += ci.start;
    sumChildFOutflow += out;
    sumChildFInflow += in;
    sumChildDemandRelease += ci.demout;
    sumChildEvap += ci.evpt;
  }
}

void DoTargetingOperation(Model* mi, Node* n, std::int32_t sumChildStart, std::int32_t sumChildTargets,
                          std::int32_t sumChildFOutflow, std::int32_t sumChildFInflow, std::int32_t sumChildDemandRelease,
                          std::int32_t sumChildEvap) {
  // Without a target of its own for this step, n aims at the sum of its children's targets, so X
  // below reduces to -V.
  const std::int32_t* own = HasOwnTarget(n, n) ? TargetCell(mi, n, n) : nullptr;
  const std::int32_t T = own ? *own : sumChildTargets;
  // What the free children will hold without further filling: start plus the forced inflow, less
  // the forced outflow, the releases and the evaporation.
  const std::int32_t V = sumChildStart - sumChildEvap - sumChildDemandRelease - sumChildFOutflow + sumChildFInflow;
  // X is the water still to be stored by the free children: T = 1000, child targets of 300 and V =
  // 500 leave 200 to fill. A negative X is storage to take off their targets.
  const std::int32_t X = T - sumChildTargets - V;

  std::vector<Node*> free = FreeChildrenOf(mi, n);
  std::vector<Node*> freeAndSelf = free;
  freeAndSelf.push_back(n);

  if (X > 0) {
    diststr* head = nullptr;
    diststr* tail = nullptr;
    DistConstraint* constraints = nullptr;
    const auto append = [&](diststr* d, DistConstraint* c) {
      (tail ? tail->next : head) = d;
      tail = d;
      c->AddMember();
      c->GetMemberList()->distItem = d;
    };
    for (Node* c : freeAndSelf) {
      c->mnInfo->fldflow = 0;
      // One constraint per node covers its accrual links and its last-fill record together, so
      // their joint fill is bounded by max_volume and not just each link by its own room.
      auto* room = new DistConstraint();
      room->SetHi(c->m->max_volume);
      room->SetNext(constraints);
      constraints = room;
      std::int32_t contribLast = 0;
      bool any = false;
      ForInflowAccrualLinks(c, [&](Link* a) {
        if (a->mlInfo->isArtificial) return;
        const MrlInfo& r = *a->mrlInfo;
        // Room left under the seasonal cap, with evaporated water refillable and last-fill water
        // held back: cap 500, accrued 350, evaporation 10 and contribLast 40 leave 120.
        diststr* d = NewRecord(a->m->cost, 0,
                               std::max(0, r.lnkSeasStorageCap - r.sumPrevOwnAcrul + r.current_evap - r.contribLast));
        d->referencePtr = a;
        append(d, room);
        contribLast += r.contribLast;
        any = true;
      });
      // The contribLast held back from the accrual links is offered here through the last-fill
      // link of n, under the same node constraint.
      if (any && n->m->lastFillLink) {
        Link* lf = n->m->lastFillLink;
        diststr* d = NewRecord(lf->m->cost, 0, contribLast);
        d->referencePtr = lf;
        append(d, room);
      }
    }
    if (head) DistributeWithSummationConstraints(X, 0, head, constraints, true);
    std::vector<Node*> filled;
    for (diststr* d = head; d; d = d->next) {
      Link* a = d->referencePtr;
      a->mlInfo->hi = d->returnValWhole;
      Node* to = a->to;
      if (to->mnInfo->spillLink) to->mnInfo->spillLink->mlInfo->hi = to->mnInfo->demout;
      std::int32_t* target = TargetCell(mi, to, n);
      // Water given to an accrual link raises the projected target of the node it enters. A node
      // with its own target keeps that figure, and only its link bounds are refreshed.
      if (target && !HasOwnTarget(to, n)) *target += d->returnValWhole;
      if (target) SetTargetLinkHi(to, *target);
      SetEvapLinkHi(to);
      filled.push_back(to);
    }
    // Negative targets are floored only after every record is added, since several can enter one
    // node: -50 with 30 and 40 ends at 20, while flooring after the first would end at 40.
    for (Node* to : filled) {
      std::int32_t* target = TargetCell(mi, to, n);
      if (target && *target < 0) {
        *target = 0;
        SetTargetLinkHi(to, 0);
      }
    }
    if (mi->relaxAccrual) {
      // Relaxed accrual replaces the targets of free children in a numbered system, in list order
      // and regardless of accrual room: 700 remaining with max volumes 500 and 400 gives 500 and
      // 200. Children reached after the water runs out keep the target set above.
      std::int32_t remaining = T - sumChildTargets;
      for (Node* c : free) {
        if (remaining <= 0) break;
        if (c->m->sysnum <= 0) continue;
        std::int32_t* target = TargetCell(mi, c, n);
        if (!target) continue;
        *target = std::min(remaining, c->m->max_volume);
        SetTargetLinkHi(c, *target);
        SetEvapLinkHi(c);
        remaining -= *target;
      }
    }
    // The constraints were allocated in this branch and are owned by it; their members point at
    // the records, which go back to the pool only afterwards.
    while (constraints) {
      DistConstraint* next = constraints->GetNext();
      delete constraints;
      constraints = next;
    }
    ReleaseRecords(head);
  } else if (X < 0) {
    // The group already projects more than its target, so no node may accrue.
    for (Node* c : freeAndSelf) {
      c->mnInfo->fldflow = 0;
      CloseAccrualLinks(c);
    }
    diststr* head = nullptr;
    diststr* tail = nullptr;
    for (Node* c : free) {
      const std::int32_t* target = TargetCell(mi, c, n);
      // The weight is max_volume and the upper bound is the projected storage, so a larger child
      // takes a larger share, limited to what it is expected to hold. A missing or negative target
      // gives a bound of 0.
      diststr* d = NewRecord(c->m->max_volume, 0, std::max(0, target ? *target : 0));
      d->referencePtrN = c;
      (tail ? tail->next : head) = d;
      tail = d;
    }
    if (head) {
      DistributeProportional(0, X, head, false);
      for (diststr* d = head; d; d = d->next) {
        Node* c = d->referencePtrN;
        std::int32_t* target = TargetCell(mi, c, n);
        if (!target) continue;
        *target -= d->returnValWhole;
        SetTargetLinkHi(c, *target);
        // fldflow keeps the amount taken off the child's target; the other two branches leave it
        // at 0.
        c->mnInfo->fldflow = d->returnValWhole;
      }
    }
    ReleaseRecords(head);
  } else {
    // The projection meets the target exactly: accrual stays closed and the target links take the
    // projected figures unchanged.
    for (Node* c : freeAndSelf) {
      c->mnInfo->fldflow = 0;
      CloseAccrualLinks(c);
      if (const std::int32_t* target = TargetCell(mi, c, n)) SetTargetLinkHi(c, *target);
    }
  }
}

void SetTarget(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  std::int32_t start = 0, targets = 0, out = 0, in = 0, release = 0, evap = 0;
  for (int p = 0; p < info.parentListLen; ++p) {
    Node* mother = info.parentList[static_cast<std::size_t>(p)];
    CalcChildrenReservoirStateWithAccrual(mi, mother, start, targets, out, in, release, evap);
    for (int i = 0; i < info.childListLen; ++i) {
      Node* c = info.childList[static_cast<std::size_t>(i)];
      if (c->myMother != mother || !c->mnInfo->targetExists) continue;
      // Children with their own target are settled before the mother, each with itself as the
      // group, so its accrual links can fill toward that target.
      CalcChildrenReservoirStateWithAccrual(mi, c, start, targets, out, in, release, evap);
      DoTargetingOperation(mi, c, start, targets, out, in, release, evap);
    }
    // The sums are computed again because the loop above reuses the same variables for each child,
    // and the mother's pass needs fresh projections of her free children.
    CalcChildrenReservoirStateWithAccrual(mi, mother, start, targets, out, in, release, evap);
    DoTargetingOperation(mi, mother, start, targets, out, in, release, evap);
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
