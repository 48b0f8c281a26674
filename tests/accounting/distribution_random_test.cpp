// Random lists for the properties every caller relies on: shares stay within their bounds, they
// never add up to more than the amount, they add up to all of it when there is room, priorities
// are strict, summation limits hold, and the same input always gives the same split.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/accounting/distribution_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Cases per test. Each test seeds its own mt19937 with a constant, so a failing case number can be
// reached again with the same standard library; the distributions' output may differ between
// libraries.
constexpr int kCases = 3000;

// Outcome of one run, copied out of the list before its records return to the pool. The defaulted
// == compares the floats exactly, without a tolerance.
struct Split {
  std::vector<int> whole;
  std::vector<float> frac;
  bool operator==(const Split&) const = default;
};

// Builds a fresh list for each call, so two calls share nothing but the pool. The final true keeps
// an amount larger than the room from being reported or raised as a failure.
Split RunProportional(const std::vector<Rec>& recs, std::int32_t plus, std::int32_t minus) {
  DistList list(recs);
  DistributeProportional(plus, minus, list.head, true);
  return {list.Whole(), list.Frac()};
}

// One to eight records, bounded to [-b, 0] for a removal and [0, b] for a gain. A small maxWeight
// makes equal and zero weights frequent.
std::vector<Rec> RandomRecs(std::mt19937& rng, bool removal, int maxWeight) {
  std::uniform_int_distribution<int> count(1, 8), weight(0, maxWeight), bound(0, 300);
  std::uniform_real_distribution<float> bias(-0.99f, 0.99f);
  std::vector<Rec> recs(static_cast<std::size_t>(count(rng)));
  for (Rec& r : recs) {
    // The bound is drawn twice: a first draw under 30 forces 0, about one record in ten, otherwise
    // a second, independent draw is the bound.
    const int b = bound(rng) < 30 ? 0 : bound(rng);
    r = removal ? Rec{weight(rng), -b, 0, bias(rng)} : Rec{weight(rng), 0, b, bias(rng)};
  }
  return recs;
}

TEST(RandomProportional, SharesStayInBoundsAndAddUpToTheAmount) {
  std::mt19937 rng(20261223);
  for (int t = 0; t < kCases; ++t) {
    // Removal follows t % 3 and the weight range t % 2, so any six consecutive cases cover both
    // directions with both ranges.
    const bool removal = t % 3 == 0;
    const std::vector<Rec> recs = RandomRecs(rng, removal, t % 2 ? 5 : 1000);
    std::int64_t room = 0;
    for (const Rec& r : recs) room += removal ? -r.lo : r.hi;
    // Going up to 20 past the total room also exercises amounts that cannot be placed in full.
    const std::int32_t d = std::uniform_int_distribution<std::int32_t>(0, static_cast<std::int32_t>(room) + 20)(rng);
    const Split split = removal ? RunProportional(recs, 0, d) : RunProportional(recs, d, 0);
    SCOPED_TRACE("case " + std::to_string(t) + " amount " + std::to_string(removal ? -d : d));

    std::int64_t sum = 0;
    bool everyWeightedAtBound = true;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      // Signs are flipped for a removal so that the same checks serve both directions.
      const int s = removal ? -split.whole[i] : split.whole[i];
      const int top = removal ? -recs[i].lo : recs[i].hi;
      EXPECT_GE(s, 0) << "record " << i;
      EXPECT_LE(s, top) << "record " << i;
      // The remainder includes the carried bias: a bias of -0.99 less a rounding unit gives -1.99,
      // still inside the limit.
      EXPECT_LT(std::abs(split.frac[i]), 2.0f) << "record " << i;
      sum += s;
      // A zero weight earns no share of its own unless all weights are 0, when the split is equal.
      // Room left on such a record therefore does not oblige the routine to place the whole
      // amount.
      const bool weighted = recs[i].extra > 0 || std::all_of(recs.begin(), recs.end(), [](const Rec& r) { return r.extra == 0; });
      if (weighted && s < top) everyWeightedAtBound = false;
    }
    EXPECT_LE(sum, d);
    // All of it while a weighted record has room.
    if (!everyWeightedAtBound) {
      EXPECT_EQ(sum, d);
    }

    // Two records of equal weight that both kept room differ by at most the rounding unit.
    for (std::size_t i = 0; i < recs.size(); ++i)
      for (std::size_t j = i + 1; j < recs.size(); ++j) {
        const int si = std::abs(split.whole[i]), sj = std::abs(split.whole[j]);
        const int ti = removal ? -recs[i].lo : recs[i].hi, tj = removal ? -recs[j].lo : recs[j].hi;
        // A record at its bound is left out because its share was cut: weights 1 and 1 with bounds
        // 10 and 100 can rightly end at 10 and 30.
        if (recs[i].extra == recs[j].extra && recs[i].extra > 0 && si < ti && sj < tj) {
          EXPECT_LE(std::abs(si - sj), 1);
        }
      }

    // The same input gives the same split, whatever the pool held before.
    const Split again = removal ? RunProportional(recs, 0, d) : RunProportional(recs, d, 0);
    EXPECT_TRUE(again == split);
    // EXPECT failures do not stop the loop, so this ends the test after the first bad case instead
    // of repeating messages for thousands more.
    if (HasFailure()) return;
  }
}

// Eleven possible priorities over up to eight records make ties common. Priority 9999999 marks a
// record that is not served; as the priority is drawn again after the test for 5, an ordinary 5
// can still occur.
std::vector<Rec> RandomRights(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(1, 8), priority(-5, 5), bound(0, 100);
  std::vector<Rec> recs(static_cast<std::size_t>(count(rng)));
  for (Rec& r : recs) r = {priority(rng) == 5 ? 9999999 : priority(rng), 0, bound(rng) < 10 ? 0 : bound(rng)};
  return recs;
}

// Record i is served before record j: smaller priority, or equal and nearer the head.
bool ServedBefore(const std::vector<Rec>& recs, std::size_t i, std::size_t j) {
  // Index order is list order, since DistList pushes in reverse, so i < j means nearer the head.
  // Of two different records, exactly one comes before the other.
  return recs[i].extra < recs[j].extra || (recs[i].extra == recs[j].extra && i < j);
}

TEST(RandomPriority, HigherRightsAreFullBeforeLowerOnesGetWater) {
  std::mt19937 rng(7);
  for (int t = 0; t < kCases; ++t) {
    const std::vector<Rec> recs = RandomRights(rng);
    const std::int32_t d = std::uniform_int_distribution<std::int32_t>(0, 500)(rng);
    DistList list(recs);
    DistributeByPriority(d, 0, list.head, true);
    const std::vector<int> whole = list.Whole();
    SCOPED_TRACE("case " + std::to_string(t));
    std::int64_t sum = 0, eligible = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_GE(whole[i], 0);
      EXPECT_LE(whole[i], recs[i].hi);
      if (recs[i].extra == 9999999) {
        EXPECT_EQ(whole[i], 0);
      } else {
        // Only served priorities count as room: bounds 50 and 30 plus an unserved 100 give 80.
        eligible += recs[i].hi;
      }
      sum += whole[i];
      for (std::size_t j = 0; j < recs.size(); ++j)
        if (j != i && recs[j].extra != 9999999 && ServedBefore(recs, i, j) && whole[j] > 0) {
          // With tied bounds of 30 and 30 and an amount of 40, the split must be 30 and 10; any
          // water in the second proves the first is full.
          EXPECT_EQ(whole[i], recs[i].hi);
        }
    }
    // Unlike the proportional split, nothing may be left over while a served record has room, so
    // the total is exact.
    EXPECT_EQ(sum, std::min<std::int64_t>(d, eligible));
    DistList again(recs);
    DistributeByPriority(d, 0, again.head, true);
    EXPECT_EQ(again.Whole(), whole);
    if (HasFailure()) return;
  }
}

// Even cases run the plain routine and odd cases the one with losses. Limits may overlap, have no
// members or be 0, and there may be none at all, which passes a null chain.
TEST(RandomSummation, LimitsHoldAndTheAmountIsNeverExceeded) {
  std::mt19937 rng(11);
  for (int t = 0; t < kCases; ++t) {
    const bool chloss = t % 2 == 1;
    const std::vector<Rec> recs = RandomRights(rng);
    DistList list(recs);
    // Up to three limits over random plain members.
    std::uniform_int_distribution<int> limitCount(0, 3), limit(0, 120), coin(0, 1);
    std::uniform_real_distribution<float> lossFactor(1.0f, 1.5f);
    // With losses, every other record counts against its limits by release / factor.
    std::vector<float> factor(recs.size(), 1.0f);
    for (std::size_t i = 0; i < recs.size(); ++i)
      if (chloss && i % 2 == 1) factor[i] = lossFactor(rng);
    // Set on all records, but only those with a factor other than 1 join a credit list below.
    // Without losses all factors are 1, so all members are plain, the only kind that routine
    // counts.
    for (std::size_t i = 0; i < recs.size(); ++i) list.At(static_cast<int>(i))->lossFactorCredit = factor[i];
    std::vector<std::vector<std::size_t>> members;
    std::vector<int> his;
    DistConstraint* chain = nullptr;
    for (int k = limitCount(rng); k > 0; --k) {
      auto* c = new DistConstraint();
      c->SetHi(limit(rng));
      // members and his grow together in creation order, so index k means the same limit in both,
      // although the chain itself runs newest first.
      members.emplace_back();
      for (std::size_t i = 0; i < recs.size(); ++i)
        if (coin(rng)) {
          if (factor[i] != 1.0f) {
            c->AddMemberCredit();
            c->GetMemberListCredit()->distItem = list.At(static_cast<int>(i));
          } else {
            c->AddMember();
            c->GetMemberList()->distItem = list.At(static_cast<int>(i));
          }
          members.back().push_back(i);
        }
      his.push_back(c->GetHi());
      c->SetNext(chain);
      chain = c;
    }
    const std::int32_t d = std::uniform_int_distribution<std::int32_t>(0, 500)(rng);
    if (chloss) DistributeWithSummationConstraintsChloss(d, 0, list.head, chain, true);
    else DistributeWithSummationConstraints(d, 0, list.head, chain, true);
    const std::vector<int> whole = list.Whole();
    while (chain) {
      // The next pointer is read before the delete, since the constraint holding it is gone
      // afterwards.
      DistConstraint* n = chain->GetNext();
      delete chain;
      chain = n;
    }
    SCOPED_TRACE("case " + std::to_string(t) + (chloss ? " with losses" : ""));
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_GE(whole[i], 0);
      EXPECT_LE(whole[i], recs[i].hi);
      if (recs[i].extra == 9999999) {
        EXPECT_EQ(whole[i], 0);
      }
      sum += whole[i];
    }
    // Only an upper limit can be checked here, because binding limits may leave water unplaced
    // even when records have room.
    EXPECT_LE(sum, d);
    for (std::size_t k = 0; k < members.size(); ++k) {
      // A share of 31 with factor 1.25 is 24.8, plus 0.4999999 gives about 25.3, so it counts as
      // 25 against the limit.
      std::int64_t used = 0;
      // In the limit's units: + 0.4999999 and truncated, as the routine counts them.
      for (std::size_t i : members[k])
        used += factor[i] == 1.0f ? whole[i] : static_cast<int>(static_cast<float>(whole[i]) / factor[i] + 0.4999999f);
      EXPECT_LE(used, his[k]) << "limit " << k;
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
