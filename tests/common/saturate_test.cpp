// Computed amounts become 32-bit quantities without wrapping: beyond the range they stop at its
// end, with the sign they had.

#include "libfluvix/common/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Saturate, RoundingKeepsTheEnginesBiasAndStopsAtTheRangeEnds) {
  struct Case {
    double v;
    std::int32_t want;
  } cases[] = {
      {0.5, 0},          {0.5000001, 1},  {2.4, 2},    {-2.4, -1},  // + 0.4999999, then toward zero
      {2147483646.0, 2147483646},  {2147483647.0, kMax}, {5e10, kMax}, {1e300, kMax},
      {-2147483648.0, -2147483647}, {-2147483649.0, kMin}, {-5e10, kMin}, {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax}, {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturatedRound(c.v), c.want) << c.v;
}

TEST(Saturate, PriorityCostsAreTenTimesThePriorityPlusTheOffsetWithinThirtyTwoBits) {
  EXPECT_EQ(PriorityCost(100, -50000), -49000);
  EXPECT_EQ(PriorityCost(4999, -50000), -10);
  EXPECT_EQ(PriorityCost(-99999, -71000), -1070990);
  EXPECT_EQ(PriorityCost(kMax, -50000), kMax);  // 10 p would wrap to a very senior cost
  EXPECT_EQ(PriorityCost(kMin, -50000), kMin);
  EXPECT_EQ(PriorityCost(214748364, 0), 2147483640);
  EXPECT_EQ(PriorityCost(214748365, 0), kMax);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
