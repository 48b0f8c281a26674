#include "engine/hydrology/channel_loss.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/routing/routing.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

bool IsLossLink(const Link* l) { return l->m->loss_coef > 0 && l->m->loss_coef < 1; }

// From this iteration on a slowly settling loss is given a wider tolerance.
constexpr int kLooseLossIteration = 46;

}  // namespace

bool chanloss(Model* mi, Model* mi1) {
  MinfoStr& info = *mi->mInfo;
  const bool lookAhead = mi->backRouting && mi1 && mi1 != mi && mi1->mInfo;
  const MinfoStr* info1 = lookAhead ? mi1->mInfo.get() : nullptr;
  const int it = info.Iteration;
  for (int i = 0; i < info.realNodesListLen; ++i)
    if (Link* c = info.realNodesList[i]->mnInfo->chanLossLink) c->mlInfo->hi = c->mlInfo->lo = 0;
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[i];
    if (IsLossLink(l) && l->m->returnNode) l->m->returnNode->mnInfo->clossreturn = 0;
  }
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    if (!IsLossLink(l)) continue;
    const double c = l->m->loss_coef;
    // flow is what the link delivered after the loss: the gross withdrawal is flow / (1 - c).
    // Saturated: a host may set a coefficient near 1, whose factor c / (1 - c) is huge (the
    // model file keeps it at most 0.5).
    const std::int32_t L = SaturatedTruncate(c / (1.0 - c) * l->mlInfo->flow, 0.5);
    if (Link* out = l->from->mnInfo->chanLossLink) out->mlInfo->hi = SaturatedTruncate(static_cast<double>(out->mlInfo->hi) + L);
    // An owner link's bound is the release the accounting sets on each storage step, already net
    // of the loss it is charged; taking the loss off it again would close it on natural-flow
    // steps below 0, which the bounds check reads as open.
    if (!l->mlInfo->isOwnerLink)
      l->mlInfo->hi = SaturatedTruncate(static_cast<double>(l->mlInfo->hi) + l->mrlInfo->closs - L);
    l->mrlInfo->closs = L;
  }
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    Node* rn = l->m->returnNode;
    if (!IsLossLink(l) || !rn) continue;
    // On the back-routing network the loss is in the time frame of the link's region and comes
    // back in its return node's: the same factor as a demand's return between them.
    const Link* l1 = lookAhead && i < info1->realLinkListLen ? info1->realLinkList[i] : nullptr;
    const float factor = l1 && l1->number == l->number && l1->from && l1->m->returnNode
                             ? Routing::RFactorForReturnFlow(l1->from->backRRegionID, l1->m->returnNode->backRRegionID)
                             : 1.0f;
    const std::int32_t amount = SaturatedRound(static_cast<double>(l->m->lagfactors[0] * factor) * l->mrlInfo->closs +
                                      l->mrlInfo->linkPrevflow[0]);
    if (Link* g = rn->mnInfo->gwrtnLink) {
      g->mlInfo->lo += amount;
      g->mlInfo->hi += amount;
    }
    rn->mnInfo->clossreturn += amount;
  }
  bool settled = true;
  const double tolerance = mi->gw_cp + (it >= kLooseLossIteration ? 0.1 : 0.0);
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    if (!IsLossLink(l)) continue;
    MrlInfo& r = *l->mrlInfo;
    if (r.closs0 != r.closs) {
      const std::int32_t d = std::abs(r.closs0 - r.closs);
      const std::int32_t m = std::max(r.closs0, r.closs);
      if (m > 0 && static_cast<double>(d) / m > tolerance && d > 1) settled = false;
      const std::string line = "Link:" + l->name + "  convg:" + std::to_string(d) + "  Flow" +
                               std::to_string(l->mlInfo->flow) + "\tLoss:" + std::to_string(m);
      if (it > mi->maxit - 10) DebugLine() << line << '\n';
      if (it > 50) Model::FireOnMessageGlobal(line);
    }
    r.closs0 = r.closs;
  }
  return settled;
}

}  // namespace Kwe::Fluvix::FluvixModel
