/*
 * Pins down a date list that keeps insertion order, accepts duplicates and searches from the
 * front, with an indexer that writes in place and throws outside its range.
 */
#include "libfluvix/time/date_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/common/date_printer.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

TEST(DateList, AddIndexAndRemoveTheFirstEqualDate) {
  DateList l;
  EXPECT_EQ(l.Add(D(1980, 4, 1)), 0);
  EXPECT_EQ(l.Add(D(1980, 10, 1)), 1);
  EXPECT_EQ(l.Add(D(1980, 4, 1)), 2);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.IndexOf(D(1980, 10, 1)), 1);
  EXPECT_EQ(l.IndexOf(D(1980, 4, 1)), 0);
  EXPECT_EQ(l.IndexOf(D(1981, 4, 1)), -1);

  // Only the copy at index 0 goes; the later dates move down one place, so the duplicate from
  // index 2 ends at 1.
  EXPECT_TRUE(l.Remove(D(1980, 4, 1)));
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l[0], D(1980, 10, 1));
  EXPECT_EQ(l[1], D(1980, 4, 1));
  EXPECT_FALSE(l.Remove(D(1999, 1, 1)));
  EXPECT_EQ(l.Count(), 2);
}

TEST(DateList, IndexerSetsInPlaceAndChecksItsRange) {
  DateList l;
  l.Add(D(1980, 1, 1));
  l[0] = D(1980, 2, 1);
  EXPECT_EQ(l.IndexOf(D(1980, 2, 1)), 0);
  EXPECT_EQ(l.IndexOf(D(1980, 1, 1)), -1);
  // With one element, 1 is the first index past the end.
  EXPECT_THROW((void)l[1], std::out_of_range);
  EXPECT_THROW((void)l[-1], std::out_of_range);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
