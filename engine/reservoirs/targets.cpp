#include "engine/reservoirs/targets.h"

#include <algorithm>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Tier links in the order of their chain; they are parallel, so the order only breaks solver ties.
std::vector<Link*> TierLinks(const Node* r) {
  std::vector<Link*> out;
  for (LinkList* c = r->mnInfo->balanceLinks; c && c->link; c = c->next) out.push_back(c->link);
  return out;
}

std::int32_t Round(double v) { return SaturatedRound(v); }

}  // namespace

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
      base = step < t.Rows() ? t(step, c) : 0;
    }
    const int count = std::min(static_cast<int>(tiers.size()), static_cast<int>(b->incrPriorities.size()));
    double p = 0;
    for (int i = 0; i < count; ++i) {
      MlInfo& l = *tiers[static_cast<std::size_t>(i)]->mlInfo;
      const double pct = i < static_cast<int>(b->targetPercentages.size()) ? b->targetPercentages[i] : 0.0;
      if (i == 0) {
        if (r->m->min_volume > 0) {
          l.hi = r->m->min_volume;
          p = base != 0 ? r->m->min_volume / base * 100.0 : 0.0;
        } else {
          l.hi = Round(base * pct / 100.0);
          p = pct;
        }
      } else {
        l.hi = Round(base * std::max(pct - p, 0.0) / 100.0);
        p = std::max(p, pct);
      }
      l.cost = b->incrPriorities[static_cast<std::size_t>(i)];
    }
  }
}

void PrepReservoirTargetBalancingConstruct(Model* mi) {
  for (Node* r : mi->mInfo->resList) {
    if (!r->m->resBalance) continue;
    for (LinkList* c = r->mnInfo->balanceLinks; c && c->link; c = c->next) c->link->mlInfo->hi = 0;
  }
  UpdateReservoirTargetBalancingConstruct(mi, 0);
}

}  // namespace Kwe::Fluvix::FluvixModel
