/*
 * Computes the mean power a reservoir generates over a step from its release, its head and a
 * turbine-efficiency table. CalcMeanHydroPower gathers the turbine flow, gets the tail water from
 * TailWaterElev and the efficiency from surfcalc, and stores power and head on the node. Both
 * lookups hold the end values of their tables beyond the last breakpoint. The demand lists it
 * needs come from DirectDemandsByReservoir, so the demand list is walked once and not again for
 * each reservoir.
 */
#include "engine/reservoirs/hydropower.h"

#include <algorithm>

#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

template <class T>
T At(const std::vector<T>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : T{};
}

// A host may hand over an efficiency table smaller than its breakpoints; missing cells read 0.
float Eff(const Mnode& m, int row, int col) {
  return row >= 0 && row < m.efft.Rows() && col >= 0 && col < m.efft.Cols() ? m.efft(row, col) : 0.0f;
}

std::int32_t FlowOf(const Link* l) { return l && l->mlInfo ? l->mlInfo->flow : 0; }

// Row of an exact match of x in the increasing breakpoints b, or -1 with `below` the last
// breakpoint under x. Values at or above the last breakpoint match the last one; x is at or above
// b[0] here.
template <class T>
int Bracket(const std::vector<T>& b, double x, int& below) {
  // For breakpoints 10, 20, 30 and x = 25 this returns -1 with below = 1. Because x at or above
  // the last breakpoint returns early, below + 1 is a valid index whenever the result is -1. The
  // vector must not be empty.
  const int last = static_cast<int>(b.size()) - 1;
  below = 0;
  if (x >= static_cast<double>(b[static_cast<std::size_t>(last)])) return last;
  for (int i = 0; i <= last; ++i) {
    const double v = static_cast<double>(b[static_cast<std::size_t>(i)]);
    if (v == x) return i;
    if (v > x) break;
    below = i;
  }
  return -1;
}

}  // namespace

void TailWaterElev(std::int32_t x, float& z, const Node* n) {
  const Mnode& m = *n->m;
  int len = 0;
  // The table ends at its last positive flow, so trailing zero padding is ignored: flows 0, 100,
  // 200, 0, 0 give len = 3.
  for (int i = 0; i < static_cast<int>(m.flowpts.size()); ++i)
    if (m.flowpts[static_cast<std::size_t>(i)] > 0) len = i + 1;
  if (len == 0) {
    z = 0;
    return;
  }
  if (len == 1) {
    z = At(m.twelevpts, 0);
    return;
  }
  int j = 0;
  for (; j < len; ++j) {
    const std::int32_t f = m.flowpts[static_cast<std::size_t>(j)];
    if (f == x) {
      z = At(m.twelevpts, j);
      return;
    }
    if (f > x) break;
  }
  if (j == 0) {
    z = At(m.twelevpts, 0);
    return;
  }
  if (j == len) {
    z = At(m.twelevpts, len - 1);
    return;
  }
  // Here flowpts[j - 1] < x < flowpts[j]. With flows 100 and 200, elevations 10 and 12 and x =
  // 150, z is 11.
  const double f0 = m.flowpts[static_cast<std::size_t>(j - 1)], f1 = m.flowpts[static_cast<std::size_t>(j)];
  const double t0 = At(m.twelevpts, j - 1), t1 = At(m.twelevpts, j);
  z = static_cast<float>(t0 + (f1 == f0 ? 0.0 : (x - f0) / (f1 - f0) * (t1 - t0)));
}

float interpolate(float x, float x1, float y1, float x2, float y2, Model* mi) {
  if (x1 == x2) {
    if (y1 != y2) mi->FireOnError(kCannotInterpolate);
    return y1;
  }
  // Anchored at the second point: (10, 0.6) and (20, 0.8) at x = 15 give 0.8 + 0.2 * (-5) / 10 =
  // 0.7.
  return y2 + (y2 - y1) * (x - x2) / (x2 - x1);
}

float surfcalc(const Node* n, float hd, std::int32_t& qpo, Model* m) {
  const Mnode& t = *n->m;
  if (t.ht.empty() || t.qt.empty()) return 0;
  double Q = qpo;
  if (t.ht.size() == 1 && t.qt.size() == 1) {
    // A one-cell table has nothing to interpolate, so it acts as a threshold: the head may equal
    // its breakpoint, but the flow must exceed its own. Otherwise the efficiency is 0 and qpo
    // stays as it was.
    if (hd >= t.ht[0] && Q > t.qt[0]) {
      qpo = t.qt[0];
      return Eff(t, 0, 0);
    }
    return 0;
  }
  if (hd < t.ht[0] || Q < t.qt[0]) return 0;
  const double lastFlow = t.qt.back();
  if (Q > lastFlow) Q = lastFlow;
  int i0 = 0, k0 = 0;
  const int row = Bracket(t.ht, hd, i0);
  const int col = Bracket(t.qt, Q, k0);
  qpo = SaturatedTruncate(Q, 0.499);
  const float q = static_cast<float>(Q);
  auto qAt = [&](int k) { return static_cast<float>(t.qt[static_cast<std::size_t>(k)]); };
  auto hAt = [&](int i) { return t.ht[static_cast<std::size_t>(i)]; };
  if (row >= 0 && col >= 0) return Eff(t, row, col);
  if (row >= 0) return interpolate(q, qAt(k0), Eff(t, row, k0), qAt(k0 + 1), Eff(t, row, k0 + 1), m);
  if (col >= 0) return interpolate(hd, hAt(i0), Eff(t, i0, col), hAt(i0 + 1), Eff(t, i0 + 1, col), m);
  // Bilinear case: interpolate along the head at both neighbouring flows, then along the flow.
  // Midway between 0.6 and 0.7 at the lower flow and 0.8 and 0.9 at the higher one, e0 = 0.65, e1
  // = 0.85 and the result is 0.75.
  const float e0 = interpolate(hd, hAt(i0), Eff(t, i0, k0), hAt(i0 + 1), Eff(t, i0 + 1, k0), m);
  const float e1 = interpolate(hd, hAt(i0), Eff(t, i0, k0 + 1), hAt(i0 + 1), Eff(t, i0 + 1, k0 + 1), m);
  return interpolate(q, qAt(k0), e0, qAt(k0 + 1), e1, m);
}

DirectDemands DirectDemandsByReservoir(const Model* mi) {
  DirectDemands direct;
  for (int k = 0; k < mi->mInfo->demListLen; ++k) {
    const Node* d = mi->mInfo->demList[k];
    if (d->m->demDirect) direct[d->m->demDirect].push_back(d);
  }
  return direct;
}

void CalcMeanHydroPower(Model* mi, Node* n, int mon, const std::vector<const Node*>& direct) {
  const Mnode& m = *n->m;
  MnInfo& r = *n->mnInfo;
  if (mon < 0 || mon >= 12) return;
  const auto pos = static_cast<std::size_t>(mon);
  const double div = mi->accuracy ? 100.0 : 1.0;
  const int t = mi->mInfo->CurrentModelTimeStepIndex;

  double Q = (m.resOutLink ? FlowOf(m.resOutLink) : r.downstrm_release[pos]) / div;
  if (r.parent) {
    if (m.resBypassL) {
      Q += FlowOf(m.resBypassL) / div;
      r.ipinf = FlowOf(m.resBypassL);
    }
    // Water taken straight from the reservoir by the demands it serves directly passes no turbine.
    double W = 0;
    if (Q > 0) {
      for (const Node* d : direct) {
        for (const LinkList* c = d->in; c && c->link; c = c->next) {
          const Link* l = c->link;
          if (l->mlInfo && !l->mlInfo->isArtificial && l->mlInfo->flow > 0) W += l->mlInfo->flow;
        }
      }
    }
    // W is in stored flow units like downstrm_release, so it is divided by div only when taken
    // from Q. With accuracy on, no outlet link and no bypass, a release of 5000 and W = 1000 give
    // iprel = 4000 and Q = 50 - 10 = 40.
    r.iprel = SaturatedRound(r.downstrm_release[pos] - W);
    if (!m.resOutLink) Q = std::max(0.0, Q - W / div);
  }

  // The lower bound on the hours also keeps the peak-generation division by hours away from zero.
  const bool generates = !r.generatinghours.empty() && t >= 0 && t < r.generatinghours.Rows() &&
                         r.generatinghours(t, 0) >= 0.0001f;
  if (!generates) {
    r.avg_hydropower[pos] = 0;
    // A step without generation has no head of its own; an earlier step's would be reported.
    r.head = 0;
    return;
  }
  const float hours = r.generatinghours(t, 0);

  std::int32_t q = SaturatedRound(Q);
  float tw = m.elev;
  if (std::any_of(m.twelevpts.begin(), m.twelevpts.end(), [](float v) { return v > 0; })) TailWaterElev(q, tw, n);
  r.head = r.avg_elevation - tw;
  // The stored head may be negative when the tail water stands above the reservoir; only the power
  // calculation uses the value floored at 0.
  const float head = std::max(r.head, 0.0f);
  const float e = !m.ht.empty() && !m.qt.empty() ? surfcalc(n, head, q, mi) : 0.0f;

  const TimeManager& tm = *mi->TimeStepManager;
  const int days = tm.Index2Date(t, TypeIndexes::ModelIndex).DaysUntil(tm.Index2EndDate(t, TypeIndexes::ModelIndex));
  if (days <= 0) {
    r.avg_hydropower[pos] = 0;
    return;
  }
  // Q is a volume for the step. Peak generation squeezes it into the generating hours: 30 days
  // with 240 hours scales it by 720 / 240 = 3. The next division turns it into a mean rate per
  // second.
  if (m.peakGeneration) Q *= days * 24.0 / hours;
  Q /= days * 86400.0;
  const double power = mi->mInfo->pcnf * Q * head * e;
  r.avg_hydropower[pos] = power > m.powmax + kRoundingBias ? m.powmax : static_cast<float>(power);
}

}  // namespace Kwe::Fluvix::FluvixModel
