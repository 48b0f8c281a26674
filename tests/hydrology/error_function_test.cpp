#include "engine/hydrology/error_function.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Kwe::Fluvix::FluvixModel {
namespace {

// The series in single precision loses digits to cancellation as x grows towards 3.8, where the
// large-argument approximation takes over; the table gives the agreement with the exact function
// each range keeps.
TEST(ErrorFunction, FollowsTheExactFunctionAsCloseAsEachPartAllows) {
  struct Case {
    float x;
    double tolerance;
  };
  const Case cases[] = {{0.0f, 1e-7}, {0.1f, 1e-7}, {0.5f, 1e-7}, {1.0f, 3e-7}, {1.5f, 3e-7},
                        {2.0f, 3e-7}, {2.5f, 5e-7}, {3.9f, 3e-7}, {4.5f, 3e-7}, {8.0f, 3e-7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(errfc(c.x), std::erfc(static_cast<double>(c.x)), c.tolerance);
    EXPECT_FLOAT_EQ(errfc(c.x), 1.0f - errf(c.x));
  }
}

// Why the C library's erfc is not used: just below the switch the specified series is what the
// factors are made of, and it is not the library's value.
TEST(ErrorFunction, BelowTheSwitchTheSeriesIsUsedNotTheLibraryValue) {
  for (float x : {3.0f, 3.5f, 3.79f}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(errf(x), erfm(x));
    EXPECT_GT(std::fabs(errfc(x) - std::erfc(static_cast<double>(x))), 1e-5);
  }
  EXPECT_EQ(errf(3.81f), erfa(3.81f));
}

TEST(ErrorFunction, LargeArgumentPartIsTheNormalProbabilityApproximation) {
  // 26.2.17 is good to 7.5e-8 in P, so to 1.5e-7 in erf.
  for (float x : {0.5f, 1.0f, 2.0f, 3.0f, 4.0f}) EXPECT_NEAR(erfa(x), std::erf(static_cast<double>(x)), 1.5e-7) << x;
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
