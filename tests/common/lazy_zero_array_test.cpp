/*
 * Checks that a LazyZeroArray gets its storage at the first write and that this is invisible to
 * readers, copies and comparisons.
 */
#include <gtest/gtest.h>

#include "libfluvix/common/lazy_zero_array.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

TEST(LazyZeroArray, ReadsAsZerosWithoutStorageUntilWritten) {
  LazyZeroArray<float, 1200> a;
  // Reads go through a const reference, since indexing the array itself is what allocates.
  const auto& view = a;
  EXPECT_EQ(view.size(), 1200u);
  EXPECT_EQ(view[1199], 0.0f);
  EXPECT_EQ(view.end() - view.begin(), 1200);
  EXPECT_FALSE(a.allocated());  // const reads allocate nothing
  a[7] = 0.5f;
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(view[7], 0.5f);
  EXPECT_EQ(view[8], 0.0f);
}

TEST(LazyZeroArray, CopiesAreDeepAndCompareByValue) {
  LazyZeroArray<int, 16> a, empty;
  a[3] = 4;
  LazyZeroArray<int, 16> b = a;
  b[3] = 5;
  EXPECT_EQ(a[3], 4);
  EXPECT_FALSE(a == b);
  b[3] = 4;
  EXPECT_TRUE(a == b);
  LazyZeroArray<int, 16> zeros;
  zeros[0] = 0;  // allocated but all zero: equal to an unallocated array
  EXPECT_TRUE(zeros == empty);
  // Assigning an array without storage leaves the target without storage too, not with a block of
  // zeros.
  b = empty;
  EXPECT_FALSE(b.allocated());
  EXPECT_TRUE(b == empty);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
