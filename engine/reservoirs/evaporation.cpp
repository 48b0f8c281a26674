#include "engine/reservoirs/evaporation.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

template <class T>
T At(const std::vector<T>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : T{};
}

std::int32_t Round(double v) { return SaturatedRound(v); }

bool HasChildren(const Node* r) { return r->RESnext && r->RESnext != r; }

std::int32_t TargetAt(const Node* r, int step) {
  const Array2D<std::int32_t>& t = r->mnInfo->targetcontent;
  if (t.empty() || step >= t.Rows()) return 0;
  int c = r->mnInfo->hydStateIndex;
  if (c < 0 || c >= t.Cols()) c = 0;
  return t(step, c);
}

std::int32_t FlowOf(const Link* l) { return l ? l->mlInfo->flow : 0; }

// Sharing a mother's evaporation among its child accounts needs the proportional distribution of
// the storage accounting; until it exists such basins are refused before the run.
[[noreturn]] void ChildrenNotSimulated(const Node* r) {
  throw FluvixException("Reservoir " + r->name + " has child reservoirs, which the engine cannot simulate yet");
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
  q = SaturatedTruncate(h0 + std::trunc(f * (static_cast<double>(h1) - h0) + 0.4999999));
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
  evap = Round(0.5 * (static_cast<double>(a1) + a2) * rate);
  const std::int32_t held = FlowOf(r.targetLink) + FlowOf(r.excessStoLink) + FlowOf(r.evapLink);
  if (evap > held) evap = held;
  if (r.hydraulicCapNode) {
    if (mi->mInfo->Iteration > mi->mInfo->SMOOTHHYDCAP) {
      hydCap = std::min(r.hydCap, Round(0.5 * (static_cast<double>(h1) + h2)));
    } else {
      const std::int32_t mean = Round((static_cast<double>(startContents) + endContents) * 0.5);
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
    if (!r.parent || r.targetcontent.empty()) continue;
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
    if (n->mnInfo->parent && HasChildren(n)) ChildrenNotSimulated(n);
}

bool EndStorageSettled(std::int32_t stend, std::int32_t stend0, double pcent, int iteration) {
  const std::int64_t d = std::abs(static_cast<std::int64_t>(stend) - stend0);
  const std::int32_t m = std::max(stend, stend0);
  // A tolerance relative to the storage, and a few units while the storage is small.
  return d <= pcent * m || d <= (iteration <= 20 ? 1 : 5);
}

void EstimateIterEvap(Model* mi, int iodd, int nmown, bool& convg) {
  MinfoStr& info = *mi->mInfo;
  if (nmown > 0) {
    if (iodd == 0) return;
    for (Node* n : info.resList)
      if (n->mnInfo->evapLink) n->mnInfo->evapLink->mlInfo->hi = 0;
  }
  // What the solved flows leave in the reservoir once the step's evaporation estimate is taken.
  auto endStorage = [](const Node* n) {
    const MnInfo& r = *n->mnInfo;
    std::int32_t s = FlowOf(r.targetLink) + FlowOf(r.excessStoLink);
    if (r.evpt > 0) s += FlowOf(r.evapLink) - r.evpt;
    return std::clamp(s, 0, std::max(0, n->m->max_volume));
  };
  for (int pass = 0; pass < 10; ++pass) {
    for (Node* n : info.resList) {
      if (n->mnInfo->parent && HasChildren(n)) ChildrenNotSimulated(n);
      n->mnInfo->stend = endStorage(n);
    }
    EstimateStartingEvap(mi, 0);
  }
  // The last pass re-estimated the evaporation from its end storage; when the estimate still moves
  // by a rounding unit, an end storage left from the old estimate would not balance with the
  // evaporation the step reports. The end storage follows the final estimate.
  for (Node* n : info.resList) n->mnInfo->stend = endStorage(n);
  for (Node* n : info.resList) {
    MnInfo& r = *n->mnInfo;
    if (!EndStorageSettled(r.stend, r.stend0, info.pcent, info.Iteration)) {
      const std::int32_t d = std::abs(r.stend - r.stend0);
      convg = false;
      if (mi->maxit - info.Iteration < 10) std::cout << " node idiff" << n->name << ' ' << d << '\n';
    }
    r.stend0 = r.stend;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
