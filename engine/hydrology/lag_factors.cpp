/*
 * Works out how a unit of infiltration, pumping, seepage or channel loss spreads over the
 * following time steps. glover fills the lag lists of demands and reservoirs first and the links'
 * lagfactors last, so a routing reach that raises the position count n affects only links. Links
 * with loss_coef below 1 use the aquifer response, the others the Muskingum series. A specific
 * yield of 0 or less skips the calculation, leaving lists at zero and link factors as they were.
 */
#include "engine/hydrology/lag_factors.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/hydrology/error_function.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/time/time_manager.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr double kPiSquared = 9.869604400525171;
constexpr double kEightOverPiSquared = 0.8105694691850377;
constexpr int kMostLags = 1200;

// The exponential of the series, in single precision; far tails count as 0.
float Decay(float x) { return x < -200.0f ? 0.0f : expf(x); }

struct Aquifer {
  double diffusivity = 0;
  double distance = 0;
};

Aquifer UnitAquifer(const Model& mi, float trans, float spyld, float distance) {
  const bool metric = mi.iut != 0;
  const double t = metric ? trans * 10.76 : trans;
  const double d = metric ? distance * 3.28 : distance;
  // Callers rule out a zero spyld before this division. Since 10.76 is about 3.28 squared,
  // diffusivity over distance squared comes out nearly the same in either unit system.
  return {t / spyld, d};
}

void ResetLags(LagInfo* head, int n, bool setNumLags) {
  for (LagInfo* e = head; e; e = e->next) {
    e->lagInfoData.assign(static_cast<std::size_t>(n), 0.0f);
    if (setNumLags) e->numLags = n;
  }
}

void SetLags(LagInfo* head, const std::vector<float>& f) {
  // Copies without a length check, so ResetLags must first have sized the entries to at least
  // f.size().
  for (LagInfo* e = head; e; e = e->next) std::copy(f.begin(), f.end(), e->lagInfoData.begin());
}

std::string SumText(int n, float sum) {
  std::ostringstream s;
  s.precision(7);
  s << n << " Muskingum coefficients in use. Sum = " << sum;
  return s.str();
}

}  // namespace

double StepDays(FluvixRunTimeStep kind) {
  switch (kind) {
    case FluvixRunTimeStep::Monthly:
      return 30.4;
    case FluvixRunTimeStep::Weekly:
      return 7;
    case FluvixRunTimeStep::Daily:
      return 1;
    case FluvixRunTimeStep::TenDays:
      return 10;
    case FluvixRunTimeStep::FiveDays:
      return 5;
  }
  return 0;
}

std::vector<float> GloverBoundedFactors(double diffusivity, double distance, double dt, int n) {
  std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  if (out.empty()) return out;
  // A well on the stream returns at once; without transmissivity it never does.
  if (distance <= 0) {
    out[0] = 1.0f;
    return out;
  }
  const float a = static_cast<float>(diffusivity * dt * kPiSquared / (4.0 * distance * distance));
  for (int i = 0; i < n; ++i) {
    float s = 0;
    for (int k = 1; k <= 21; k += 2) {
      const float k2 = static_cast<float>(k * k);
      // Each position is the difference of the response at the two ends of its step, so the
      // factors telescope when summed; with the eleven odd terms used, the total tends to about
      // 0.982 as n grows.
      s += (Decay(-a * static_cast<float>(i) * k2) - Decay(-a * static_cast<float>(i + 1) * k2)) / k2;
    }
    out[static_cast<std::size_t>(i)] = static_cast<float>(kEightOverPiSquared * s);
  }
  return out;
}

float GloverBalmerShare(double diffusivity, double distance, double t) {
  if (t <= 0) return 0.0f;
  if (distance <= 0) return 1.0f;
  if (diffusivity <= 0) return 0.0f;
  return errfc(static_cast<float>(distance / std::sqrt(4.0 * diffusivity * t)));
}

float MuskingumFactors(float x, float k, float t, int positions, float* out) {
  x = std::min(x, 0.5f);
  // This limit keeps c0 from going negative and the next one does the same for c2; for positive t
  // they cannot conflict, because x is at most 0.5. With x 0.2, k 1 and t 1 the factors start
  // 0.231, 0.592, 0.137.
  if (x > 0) k = std::min(k, t / (2.0f * x));
  k = std::max(k, t / (2.0f * (1.0f - x)));
  const float dn = 2.0f * k * (1.0f - x) + t;
  if (!(dn > 0) || positions < 2) {
    // No routing interval: everything arrives in the same step.
    if (positions > 0) out[0] = 1.0f;
    return positions > 0 ? 1.0f : 0.0f;
  }
  const float c0 = (t - 2.0f * k * x) / dn;
  const float c1 = (t + 2.0f * k * x) / dn;
  const float c2 = (2.0f * k * (1.0f - x) - t) / dn;
  out[0] = c0;
  out[1] = c0 * c2 + c1;
  float sum = out[0] + out[1];
  // From here each factor is the one before times c2. Positions after the sum reaches 1 are not
  // written and keep what they held.
  for (int p = 2; p < positions && sum < 1.0f; ++p) {
    out[p] = out[p - 1] * c2;
    sum += out[p];
  }
  return sum;
}

void glover(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int steps = mi->TimeStepManager ? mi->TimeStepManager->noModelTimeSteps() : 0;
  // Even a run of two steps gets four positions.
  int n = std::max(4, std::min(mi->nlags, steps));
  const double dt = StepDays(mi->timeStep);

  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    Mnode& m = *d->m;
    ResetLags(m.infLagi, n, false);
    ResetLags(m.pumpLagi, n, false);
    if (m.spyld <= 0) continue;
    const Aquifer a = UnitAquifer(*mi, m.trans, m.spyld, m.Distance);
    const std::vector<float> f = GloverBoundedFactors(a.diffusivity, a.distance, dt, n);
    SetLags(m.infLagi, f);
    SetLags(m.pumpLagi, f);
  }

  for (Node* r : info.resList) {
    Mnode& m = *r->m;
    ResetLags(m.infLagi, n, true);
    ResetLags(m.pumpLagi, n, true);
    if (m.spyld <= 0) continue;
    const Aquifer a = UnitAquifer(*mi, m.trans, m.spyld, m.Distance);
    std::vector<float> f(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      f[static_cast<std::size_t>(i)] = GloverBalmerShare(a.diffusivity, a.distance, (i + 1) * dt) -
                                       GloverBalmerShare(a.diffusivity, a.distance, i * dt);
    SetLags(m.infLagi, f);
    SetLags(m.pumpLagi, f);
  }

  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    Mlink& m = *l->m;
    if (m.spyldc <= 0) continue;
    if (m.loss_coef < 1) {
      const Aquifer a = UnitAquifer(*mi, m.transc, m.spyldc, m.distc);
      // This runs one step behind the reservoirs' factors: position 0 is 0, as the share is 0 for
      // t <= 0, so none of the loss comes back in the step it occurs. At distance 0, position 1
      // takes all of it.
      for (int p = 0; p < n; ++p)
        m.lagfactors[static_cast<std::size_t>(p)] =
            GloverBalmerShare(a.diffusivity, a.distance, p * dt) - GloverBalmerShare(a.diffusivity, a.distance, (p - 1) * dt);
      continue;
    }
    // One lag count for the run: a reach that needs more positions widens them for the reaches after it.
    for (;;) {
      // For these links the aquifer fields serve as Muskingum parameters: spyldc as X, transc as K
      // and distc as T. A retry computes the series anew with n one higher, until the sum passes
      // 0.9995 or the cap ends the loop.
      const float sum = MuskingumFactors(m.spyldc, m.transc, m.distc, std::min(mi->maxLags, kMostLags), m.lagfactors.begin());
      if (sum > 0.9995f || mi->maxLags + 2 >= kMostLags) {
        Model::FireOnMessageGlobal(SumText(n, sum));
        break;
      }
      ++n;
      mi->maxLags = n;
      if (mi->maxLags >= kMostLags) {
        Model::FireOnMessageGlobal(SumText(n, sum));
        break;
      }
    }
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
