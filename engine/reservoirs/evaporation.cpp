#include "engine/reservoirs/evaporation.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "engine/accounting/constraint.h"
#include "engine/reservoirs/groups.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

template <class T>
T At(const std::vector<T>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : T{};
}

std::int32_t TargetAt(const Node* r, int step) {
  const Array2D<std::int32_t>& t = r->mnInfo->targetcontent;
  if (t.empty() || step >= t.Rows()) return 0;
  int c = r->mnInfo->hydStateIndex;
  if (c < 0 || c >= t.Cols()) c = 0;
  return t(step, c);
}

std::int32_t FlowOf(const Link* l) { return l ? l->mlInfo->flow : 0; }

// A child's target of the step, read at its mother's hydrologic state (the column the mother's
// targeting writes).
std::int32_t ChildTargetAt(const Node* c, const Node* mother, int step, bool& has) {
  const Array2D<std::int32_t>& t = c->mnInfo->targetcontent;
  has = !t.empty() && step < t.Rows();
  if (!has) return 0;
  int col = mother->mnInfo->hydStateIndex;
  if (col < 0 || col >= t.Cols()) col = 0;
  return t(step, col);
}

// The mother's evaporation is shared among her children and her own part by their mean storage;
// a net gain is shared alike and kept as a negative evaporation of each.
void ShareMotherEvaporation(Model* mi, Node* mother, bool initialGuess) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  const MinfoStr& info = *mi->mInfo;
  MnInfo& m = *mother->mnInfo;
  diststr* list = nullptr;
  // Her own part takes part only when it holds water, so that a mother whose water is all in her
  // children shares among them alone.
  const std::int32_t ownMean =
      initialGuess ? m.ownStart : static_cast<std::int32_t>((static_cast<std::int64_t>(m.ownStart) + m.ownStend) / 2);
  if (ownMean > 0) {
    fake_alloc_diststr(list, ownMean, 0, 2147483646);
    list->referencePtrN = mother;
    list->referencePtr = nullptr;
  }
  for (int k = 0; k < info.childListLen; ++k) {
    Node* c = info.childList[static_cast<std::size_t>(k)];
    if (c->myMother != mother) continue;
    const MnInfo& r = *c->mnInfo;
    bool has = false;
    const std::int32_t target = ChildTargetAt(c, mother, step, has);
    std::int32_t mean = r.start;
    if (initialGuess) {
      if (has) mean = static_cast<std::int32_t>((static_cast<std::int64_t>(r.start) + target) / 2);
    } else {
      mean = static_cast<std::int32_t>((static_cast<std::int64_t>(r.start) + r.stend) / 2);
    }
    fake_alloc_diststr(list, mean, 0, 2147483646);
    list->referencePtrN = c;
    list->referencePtr = nullptr;
  }
  if (!list) return;
  const std::int32_t motherEvap = m.evpt;
  const std::int32_t E = motherEvap < 0 ? SaturatedTruncate(-static_cast<double>(motherEvap)) : motherEvap;
  DistributeProportional(E, 0, list, true);
  // The split may leave a unit unplaced in its rounding; the reservoir loses what its parts lose.
  std::int64_t placed = 0;
  for (const diststr* d = list; d; d = d->next) placed += d->returnValWhole;
  if (placed != E) m.evpt = static_cast<std::int32_t>(motherEvap < 0 ? -placed : placed);
  m.ownEvap = 0;
  if (m.evapLink) m.evapLink->mlInfo->hi = 0;
  for (diststr* d = list; d; d = d->next) {
    Node* c = d->referencePtrN;
    MnInfo& r = *c->mnInfo;
    if (c == mother) {
      r.ownEvap = motherEvap >= 0 ? d->returnValWhole : -d->returnValWhole;
      if (r.evapLink && motherEvap >= 0) r.evapLink->mlInfo->hi = d->returnValWhole;
      continue;
    }
    bool has = false;
    const std::int32_t S = initialGuess ? r.start : ChildTargetAt(c, mother, step, has);
    const std::int32_t share = d->returnValWhole;
    if (r.targetLink) r.targetLink->mlInfo->hi = S;
    if (r.excessStoLink) r.excessStoLink->mlInfo->hi = std::max(0, c->m->max_volume - S);
    if (motherEvap >= 0) {
      r.evpt = share;
      if (r.evapLink) r.evapLink->mlInfo->hi = share;
    } else {
      r.evpt = -share;
      if (r.evapLink) r.evapLink->mlInfo->hi = 0;
    }
  }
  while (list) fake_free_diststr(list);
}

// What a reservoir's node holds at the end of the step by the last solve, its evaporation taken.
std::int32_t HeldAfterEvaporation(const Node* n) {
  const MnInfo& r = *n->mnInfo;
  const std::int32_t evaporation = NodeEvaporation(n);
  std::int32_t s = FlowOf(r.targetLink) + FlowOf(r.excessStoLink);
  // What the solve sent into the evaporation link beyond the final estimate stays in storage: a
  // share re-estimated to 0 (a child's, by rounding) would otherwise lose it from the balance.
  if (evaporation >= 0) s += FlowOf(r.evapLink) - evaporation;
  return s;
}

// The water the last solve left in a reservoir's node, before evaporation.
std::int64_t HeldBeforeEvaporation(const MnInfo& r) {
  return static_cast<std::int64_t>(FlowOf(r.targetLink)) + FlowOf(r.excessStoLink) + FlowOf(r.evapLink);
}

}  // namespace

void area(std::int32_t x, float& y, float& z, std::int32_t& q, const Node* n) {
  const Mnode& m = *n->m;
  const int len = static_cast<int>(m.cpoints.size());
  if (std::none_of(m.cpoints.begin(), m.cpoints.end(), [](std::int32_t c) { return c > 0; })) {
    q = 99999999;
    y = 0;
    z = 0;
    return;
  }
  auto row = [&](int j) {
    y = At(m.apoints, j);
    z = At(m.epoints, j);
    q = At(m.hpoints, j);
  };
  if (len == 1) return row(0);
  int j = 0;
  for (; j < len; ++j) {
    if (m.cpoints[j] == x) return row(j);
    if (m.cpoints[j] > x) break;
  }
  if (j == 0) return row(0);
  if (j == len) return row(len - 1);
  const double span = static_cast<double>(m.cpoints[j]) - m.cpoints[j - 1];
  const double f = span == 0 ? 0.0 : (static_cast<double>(x) - m.cpoints[j - 1]) / span;
  const float a0 = At(m.apoints, j - 1), a1 = At(m.apoints, j);
  const float e0 = At(m.epoints, j - 1), e1 = At(m.epoints, j);
  const std::int32_t h0 = At(m.hpoints, j - 1), h1 = At(m.hpoints, j);
  y = a0 + static_cast<float>(SaturatedRound(f * (a1 - a0)));
  z = static_cast<float>(e0 + f * (e1 - e0));
  q = SaturatedTruncate(h0 + std::trunc(f * (static_cast<double>(h1) - h0) + kRoundingBias));
}

void CalculateNodeEvapAndHydCap(Node* n, Model* mi, std::int32_t startContents, std::int32_t endContents,
                                std::int32_t& evap, std::int32_t& hydCap) {
  MnInfo& r = *n->mnInfo;
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  float a1 = 0, e1 = 0, a2 = 0, e2 = 0;
  std::int32_t h1 = 0, h2 = 0;
  area(startContents, a1, e1, h1, n);
  area(endContents, a2, e2, h2, n);
  const float rate = !r.evaporationrate.empty() && step < r.evaporationrate.Rows() ? r.evaporationrate(step, 0) : 0.0f;
  // A net gain rounds like a loss of the same size: the usual + 0.4999999 before truncation would
  // take a whole unit off an exact gain (-25 would become -24).
  const double v = 0.5 * (static_cast<double>(a1) + a2) * rate;
  evap = SymmetricRound(v);
  // A mother's water is in her node and in her children's.
  std::int64_t held = HeldBeforeEvaporation(r);
  if (IsGroupMother(n)) {
    const MinfoStr& info = *mi->mInfo;
    for (int k = 0; k < info.childListLen; ++k) {
      const Node* c = info.childList[static_cast<std::size_t>(k)];
      if (c->myMother == n) held += HeldBeforeEvaporation(*c->mnInfo);
    }
  }
  if (evap > held) evap = static_cast<std::int32_t>(held);
  if (r.hydraulicCapNode) {
    if (mi->mInfo->Iteration > mi->mInfo->SMOOTHHYDCAP) {
      hydCap = std::min(r.hydCap, SaturatedRound(0.5 * (static_cast<double>(h1) + h2)));
    } else {
      const std::int32_t mean = SaturatedRound((static_cast<double>(startContents) + endContents) * 0.5);
      area(mean, a1, e1, h1, n);
      hydCap = h1;
    }
  }
  r.area = (a1 + a2) * 0.5f;
  r.avg_elevation = 0.5f * (e1 + e2);
  r.endElevation = e2;
}

void EstimateStartingEvap(Model* mi, int InitialGuess) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  for (Node* n : mi->mInfo->resList) {
    MnInfo& r = *n->mnInfo;
    if (!r.parent) continue;
    BoundGroupStorage(n);
    if (r.targetcontent.empty()) {
      // Without targets the reservoir keeps no storage bounds here, but its outlet still passes
      // what its storage allows.
      if (!r.hydraulicCapNode) continue;
      std::int32_t evap = 0, hydCap = r.hydCap;
      const float area = r.area, elevation = r.avg_elevation, endElevation = r.endElevation;
      CalculateNodeEvapAndHydCap(n, mi, r.start, InitialGuess ? r.start : r.stend, evap, hydCap);
      r.area = area;
      r.avg_elevation = elevation;
      r.endElevation = endElevation;
      r.hydCap = hydCap;
      if (r.hydraulicCapLink) r.hydraulicCapLink->mlInfo->hi = hydCap;
      continue;
    }
    const std::int32_t T = TargetAt(n, step);
    std::int32_t end = r.stend;
    if (InitialGuess) end = step < r.targetcontent.Rows() ? T : r.start;
    std::int32_t evap = 0, hydCap = r.hydCap;
    CalculateNodeEvapAndHydCap(n, mi, r.start, end, evap, hydCap);
    const std::int32_t room = n->m->max_volume - T;
    if (r.targetLink) r.targetLink->mlInfo->hi = T;
    if (r.evapLink) r.evapLink->mlInfo->hi = evap > 0 ? evap : 0;
    if (r.excessStoLink) r.excessStoLink->mlInfo->hi = evap > 0 ? std::max(0, room) : room;
    r.evpt = evap;
    if (r.hydraulicCapNode) {
      r.hydCap = hydCap;
      if (r.hydraulicCapLink) r.hydraulicCapLink->mlInfo->hi = hydCap;
    }
  }
  for (Node* n : mi->mInfo->resList)
    if (IsGroupMother(n)) ShareMotherEvaporation(mi, n, InitialGuess != 0);
}

bool EndStorageSettled(std::int32_t stend, std::int32_t stend0, double pcent, int iteration) {
  const std::int64_t d = std::abs(static_cast<std::int64_t>(stend) - stend0);
  const std::int32_t m = std::max(stend, stend0);
  // A tolerance relative to the storage, and a few units while the storage is small.
  return d <= pcent * m || d <= (iteration <= 20 ? 1 : 5);
}

namespace {

// What the solved flows leave in the reservoir's node once the step's evaporation estimate is taken.
std::int32_t EndStorage(const Node* n) {
  return std::clamp(HeldAfterEvaporation(n), 0, std::max(0, n->m->max_volume));
}

// A mother keeps her own part, and holds it together with what her children hold.
void SetMotherEndStorage(const MinfoStr& info, Node* mother) {
  MnInfo& m = *mother->mnInfo;
  m.ownStend = EndStorage(mother);
  std::int64_t s = m.ownStend;
  for (int k = 0; k < info.childListLen; ++k) {
    const Node* c = info.childList[static_cast<std::size_t>(k)];
    if (c->myMother == mother && c->mnInfo->child) s += EndStorage(c);
  }
  m.stend = static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, 2147483647));
}

}  // namespace

void SettleEndStorages(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  for (Node* n : info.resList)
    if (IsGroupMother(n)) SetMotherEndStorage(info, n);
  for (Node* n : info.resList)
    if (!IsGroupMother(n)) n->mnInfo->stend = EndStorage(n);
}

void EstimateIterEvap(Model* mi, int iodd, int nmown, bool& convg) {
  MinfoStr& info = *mi->mInfo;
  if (nmown > 0) {
    if (iodd == 0) return;
    for (Node* n : info.resList)
      if (n->mnInfo->evapLink) n->mnInfo->evapLink->mlInfo->hi = 0;
  }
  for (int pass = 0; pass < 10; ++pass) {
    for (Node* n : info.resList) {
      if (!IsGroupMother(n)) continue;
      SetMotherEndStorage(info, n);
      EstimateStartingEvap(mi, 0);
    }
    for (Node* n : info.resList)
      if (!IsGroupMother(n)) n->mnInfo->stend = EndStorage(n);
    EstimateStartingEvap(mi, 0);
  }
  // The last pass re-estimated the evaporation from its end storage; when the estimate still moves
  // by a rounding unit, an end storage left from the old estimate would not balance with the
  // evaporation the step reports. The end storage follows the final estimate.
  SettleEndStorages(mi);
  for (Node* n : info.resList) {
    MnInfo& r = *n->mnInfo;
    if (!EndStorageSettled(r.stend, r.stend0, info.pcent, info.Iteration)) {
      const std::int32_t d = std::abs(r.stend - r.stend0);
      convg = false;
      if (mi->maxit - info.Iteration < 10) DebugLine() << " node idiff" << n->name << ' ' << d << '\n';
    }
    r.stend0 = r.stend;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
