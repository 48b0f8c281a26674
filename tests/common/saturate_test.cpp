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

// The rules that differ from the usual one, each beside it on the values where they part.
TEST(Saturate, TheOtherRoundingRulesPartFromTheUsualOneWhereTheyShould) {
  // Symmetric: a gain rounds as a loss of the same size does.
  struct Case {
    double v;
    std::int32_t usual, symmetric;
  } cases[] = {
      {-25.0, -24, -25}, {-2.6, -2, -3}, {-0.5, 0, 0}, {2.6, 3, 3}, {25.0, 25, 25}, {-1e300, kMin, -kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatedRound(c.v), c.usual) << c.v;
    EXPECT_EQ(SymmetricRound(c.v), c.symmetric) << c.v;
  }
  // In single precision the bias is added as a float: just above a half, the float sum reaches 1.
  const float justAboveHalf = std::nextafter(0.5f, 1.0f);
  EXPECT_EQ(SaturatedRound(static_cast<double>(justAboveHalf)), 0);
  EXPECT_EQ(SaturatedRoundFloat(justAboveHalf), 1);
  EXPECT_EQ(SaturatedRoundFloat(2.4f), 2);
  EXPECT_EQ(SaturatedRoundFloat(3e10f), kMax);
  // To 64 bits: the same bias, the wider range.
  EXPECT_EQ(SaturatedRound64(5e10 + 0.6), 50000000001LL);
  EXPECT_EQ(SaturatedRound64(2.4), 2);
  EXPECT_EQ(SaturatedRound64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(SaturatedRound64(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(SaturatedRound64(std::nan("")), 0);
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
