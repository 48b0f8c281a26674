#include "engine/hydrology/lag_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {
namespace {

// Share of a unit depletion reached by time t in a bounded aquifer (Glover), summed to many terms.
double GloverCumulative(double diffusivity, double distance, double t) {
  const double pi2 = M_PI * M_PI;
  double s = 0;
  for (int k = 1; k <= 4001; k += 2)
    s += std::exp(-static_cast<double>(k) * k * pi2 * diffusivity * t / (4 * distance * distance)) / (static_cast<double>(k) * k);
  return 1 - 8 / pi2 * s;
}

TEST(LagFactors, BoundedAquiferFactorsAreTheStepsOfTheAnalyticSolution) {
  struct Case {
    double diffusivity, distance, dt;
  };
  // From a fast aquifer (most water back within two steps) to a slow one.
  const Case cases[] = {{50000 / 0.2, 3000, 30.4}, {20000 / 0.15, 5000, 7}, {1000 / 0.1, 800, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const std::vector<float> f = GloverBoundedFactors(c.diffusivity, c.distance, c.dt, 8);
    ASSERT_EQ(f.size(), 8u);
    // The first position is cut at eleven terms of the series; from the second on the terms left
    // out are far below a float's precision.
    for (int i = 1; i < 8; ++i) {
      const double exact = GloverCumulative(c.diffusivity, c.distance, (i + 1) * c.dt) -
                           GloverCumulative(c.diffusivity, c.distance, i * c.dt);
      EXPECT_NEAR(f[static_cast<std::size_t>(i)], exact, 2e-6) << "position " << i;
    }
    EXPECT_NEAR(f[0], GloverCumulative(c.diffusivity, c.distance, c.dt), 0.03);
  }
}

TEST(LagFactors, InfiniteAquiferShareIsTheComplementaryErrorFunction) {
  const double D = 20000 / 0.2, L = 2000;
  for (double t : {7.0, 30.4, 91.2, 365.0}) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(GloverBalmerShare(D, L, t), std::erfc(L / std::sqrt(4 * D * t)), 5e-7);
  }
  EXPECT_EQ(GloverBalmerShare(D, L, 0), 0.0f);
  EXPECT_EQ(GloverBalmerShare(D, 0, 7), 1.0f);  // on the stream: everything at once
  EXPECT_EQ(GloverBalmerShare(0, L, 7), 0.0f);  // no transmissivity: nothing comes back
}

// The Muskingum equation O(t) = C0 I(t) + C1 I(t-1) + C2 O(t-1) run on a unit pulse, with the
// coefficients worked out by hand for each case.
std::vector<double> RoutePulse(double c0, double c1, double c2, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  double previousIn = 0, previousOut = 0;
  for (int t = 0; t < n; ++t) {
    const double in = t == 0 ? 1 : 0;
    out[static_cast<std::size_t>(t)] = c0 * in + c1 * previousIn + c2 * previousOut;
    previousIn = in;
    previousOut = out[static_cast<std::size_t>(t)];
  }
  return out;
}

TEST(LagFactors, MuskingumFactorsAreTheReachsResponseToAUnitPulse) {
  struct Case {
    float x, k, t;
    double c0, c1, c2;  // by hand
  };
  const Case cases[] = {
      // K within both limits: Dn = 2*2*0.8 + 1 = 4.2.
      {0.2f, 2.0f, 1.0f, 0.2 / 4.2, 1.8 / 4.2, 2.2 / 4.2},
      // No storage weighting: Dn = 2*3 + 1 = 7.
      {0.0f, 3.0f, 1.0f, 1.0 / 7, 1.0 / 7, 5.0 / 7},
      // K above T / 2X = 2 is cut to 2: Dn = 2*2*0.75 + 1 = 4, and C0 = (1 - 1) / 4 = 0.
      {0.25f, 4.0f, 1.0f, 0.0, 2.0 / 4, 2.0 / 4},
      // A longer interval: Dn = 2*5*0.9 + 2 = 11.
      {0.1f, 5.0f, 2.0f, 1.0 / 11, 3.0 / 11, 7.0 / 11},
      // X = 0.5 and K below T / (2(1 - X)) = 1: K is raised to 1, so C0 = 0 and C2 = 0.
      {0.5f, 0.2f, 1.0f, 0.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "X " << c.x << " K " << c.k);
    std::vector<float> f(40, 0.0f);
    const float sum = MuskingumFactors(c.x, c.k, c.t, 40, f.data());
    const std::vector<double> pulse = RoutePulse(c.c0, c.c1, c.c2, 40);
    double expectedSum = 0;
    for (std::size_t p = 0; p < f.size(); ++p) {
      if (f[p] == 0.0f && p > 1) break;
      EXPECT_NEAR(f[p], pulse[p], 1e-6) << "position " << p;
      expectedSum += pulse[p];
    }
    EXPECT_NEAR(sum, expectedSum, 1e-5);
  }
}

TEST(LagFactors, StepLengthsInDays) {
  EXPECT_DOUBLE_EQ(StepDays(FluvixRunTimeStep::Monthly), 30.4);
  EXPECT_DOUBLE_EQ(StepDays(FluvixRunTimeStep::Weekly), 7);
  EXPECT_DOUBLE_EQ(StepDays(FluvixRunTimeStep::Daily), 1);
  EXPECT_DOUBLE_EQ(StepDays(FluvixRunTimeStep::TenDays), 10);
  EXPECT_DOUBLE_EQ(StepDays(FluvixRunTimeStep::FiveDays), 5);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
