// The five distribution routines on cases worked by hand from their rules: rounding by largest
// remainder with carried biases, bounds that bind, zero weights, removals, priorities and their
// ties, summation limits with and without channel-loss factors, and water that cannot be placed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "tests/accounting/distribution_support.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr float kNoFrac = -99;  // "do not check this remainder"

struct ProportionalCase {
  const char* name;
  std::int32_t plus;
  std::int32_t minus;
  std::vector<Rec> recs;  // head first
  std::vector<int> whole;
  std::vector<float> frac;  // empty: not checked
};

void PrintTo(const ProportionalCase& c, std::ostream* os) { *os << c.name; }

class Proportional : public ::testing::TestWithParam<ProportionalCase> {};

TEST_P(Proportional, SharesAndRemaindersAreTheHandWorkedOnes) {
  const ProportionalCase& c = GetParam();
  Reports reports;
  DistList list(c.recs);
  DistributeProportional(c.plus, c.minus, list.head, false);
  EXPECT_THAT(list.Whole(), ElementsAreArray(c.whole));
  if (!c.frac.empty()) {
    const std::vector<float> got = list.Frac();
    ASSERT_EQ(got.size(), c.frac.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      if (c.frac[i] != kNoFrac) {
        EXPECT_NEAR(got[i], c.frac[i], 1e-6) << "record " << i;
      }
  }
  EXPECT_THAT(reports.errors, IsEmpty());
  // Bounds are as the caller set them, also after a removal.
  for (std::size_t i = 0; i < c.recs.size(); ++i) {
    EXPECT_EQ(list.At(static_cast<int>(i))->constraintLo, c.recs[i].lo);
    EXPECT_EQ(list.At(static_cast<int>(i))->constraintHi, c.recs[i].hi);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Proportional,
    ::testing::Values(
        // 2.5 each; two rounding units, to the first two keys of 0.5 (an equal key does not displace).
        ProportionalCase{"TenOverFourEqual", 10, 0, {{1, 0, 100}, {1, 0, 100}, {1, 0, 100}, {1, 0, 100}},
                         {3, 3, 2, 2}, {-0.5f, -0.5f, 0.5f, 0.5f}},
        // 10/3 in single precision leaves 0.33333325 each, whose sum falls short of the one unit
        // the whole parts miss: the unit is counted in integers and goes to the head.
        ProportionalCase{"TenOverThreeAddsUpToTen", 10, 0, {{1, 0, 100}, {1, 0, 100}, {1, 0, 100}},
                         {4, 3, 3}, {-0.66666675f, 0.33333325f, 0.33333325f}},
        // A charge of 15 by storage 16094 and 6898: 10.4997 and 4.5003, one unit to round, and
        // it goes to the larger remainder. Summed in single precision the two fell short of 1.
        ProportionalCase{"AChargeIsChargedInFull", 15, 0, {{16094, 0, 16094}, {6898, 0, 6898}}, {10, 5},
                         {0.499739f, -0.499739f}},
        // 2 over weights of 23000: 1.3913 and 0.6087, and the unit left to the larger remainder.
        // An amount under 3 units is split too, however large the weights.
        ProportionalCase{"TwoUnitsOverLargeWeights", 2, 0, {{16000, 0, 100000}, {7000, 0, 100000}}, {1, 1},
                         {0.3913043f, -0.3913043f}},
        // 127 by weights 560, 59, 447: the first stops at 42, then the third at 73, and the last
        // 2.09 units, less than 3, still go to the one record with room: 12.
        ProportionalCase{"ALeftoverBelowThreeUnitsIsPlaced", 127, 0, {{560, 0, 42}, {59, 0, 174}, {447, 0, 73}},
                         {42, 12, 73}, {0, kNoFrac, 0}},
        // Carried biases rank the remainders: keys 0.5, 0.5, 0.7, 0.6.
        ProportionalCase{"BiasesPickTheUnits", 10, 0,
                         {{1, 0, 100, 0}, {1, 0, 100, 0}, {1, 0, 100, 0.2f}, {1, 0, 100, 0.1f}},
                         {2, 2, 3, 3}, {0.5f, 0.5f, -0.3f, -0.4f}},
        // Keys 0.5, 0.5, 0.6, 0.3: the 0.6 pushes out the later 0.5, the head keeps its unit.
        ProportionalCase{"AHigherKeyDisplacesTheLaterOfTwoEqual", 10, 0,
                         {{1, 0, 100, 0}, {1, 0, 100, 0}, {1, 0, 100, 0.1f}, {1, 0, 100, -0.2f}},
                         {3, 2, 3, 2}, {-0.5f, 0.5f, -0.4f, 0.5f}},
        // 25 per weight unit; the first stops at 10 and its 15 go to the others by weight.
        ProportionalCase{"ABoundBindsAndTheRestIsShared", 100, 0, {{1, 0, 10}, {1, 0, 100}, {2, 0, 100}},
                         {10, 30, 60}, {0, 0, 0}},
        // Weights 2:1:1 of 6 with the first bounded at 1: 1, 2.5, 2.5. The bounded record's bias
        // of 0.9 is the largest key, but it has no room: the unit goes to the next key.
        ProportionalCase{"ARecordAtItsBoundTakesNoRoundingUnit", 6, 0,
                         {{2, 0, 1, 0.9f}, {1, 0, 100, 0}, {1, 0, 100, 0}}, {1, 3, 2}, {0, -0.5f, 0.5f}},
        // A zero weight takes part in the rounding with its bias alone.
        ProportionalCase{"AZeroWeightWithRoomCanTakeAUnit", 5, 0,
                         {{0, 0, 100, 0.6f}, {2, 0, 100, 0}, {2, 0, 100, 0}}, {1, 2, 2}, {-0.4f, 0.5f, 0.5f}},
        // Every weight 0: 5 each, so 4 each of 12; the first is held at 2 and its 2 go to the others.
        ProportionalCase{"AllWeightsZeroShareEqually", 12, 0, {{0, 0, 2}, {0, 0, 100}, {0, 0, 100}}, {2, 5, 5},
                         {0, 0, 0}},
        // A removal: the mirror of a gain of 10, remainders negated too.
        ProportionalCase{"RemovalIsTheMirrorOfAGain", 0, 10,
                         {{1, -100, 0}, {1, -100, 0}, {1, -100, 0}, {1, -100, 0}}, {-3, -3, -2, -2},
                         {0.5f, 0.5f, -0.5f, -0.5f}},
        // A removal stops at the lower bound: -5 each, the first held at -2, its 3 from the other.
        ProportionalCase{"RemovalStopsAtTheLowerBound", 3, 13, {{1, -2, 0}, {1, -100, 0}}, {-2, -8}, {0, 0}},
        // The minus amount is taken off the plus amount.
        ProportionalCase{"PlusLessMinus", 14, 4, {{1, 0, 100}, {1, 0, 100}, {1, 0, 100}, {1, 0, 100}},
                         {3, 3, 2, 2}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Proportional, NothingToDistributeClearsWholeSharesOnly) {
  DistList list({{1, 0, 10}, {3, 0, 10}});
  list.At(0)->returnValWhole = 7;
  list.At(0)->returnValFrac = 0.25f;
  list.At(1)->returnValWhole = 2;
  DistributeProportional(5, 5, list.head, false);
  EXPECT_THAT(list.Whole(), ElementsAre(0, 0));
  EXPECT_THAT(list.Frac(), ElementsAre(0.25f, 0.0f));
}

TEST(Proportional, ANullListIsAFailure) {
  try {
    DistributeProportional(10, 0, nullptr, true);
    FAIL() << "no failure";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "bad news!  distList is null in constraint:DistributeProportional(..)");
  }
}

TEST(Proportional, InvertedBoundsAreReportedAndTheDistributionGoesOn) {
  Reports reports;
  DistList list({{1, 5, 3}, {1, 0, 100}});
  DistributeProportional(10, 0, list.head, true);
  EXPECT_THAT(reports.errors, ElementsAre("Bad bounds in DistributeProportional routine"));
  EXPECT_THAT(list.Whole(), ElementsAre(3, 7));
}

// Both records at their bound of 5 with the rest of the amount left over.
struct ExcessCase {
  const char* name;
  std::int32_t amount;
  bool ignore;
  std::vector<std::string> errors;
  bool fails;
};

void PrintTo(const ExcessCase& c, std::ostream* os) { *os << c.name; }

class UnplacedWater : public ::testing::TestWithParam<ExcessCase> {};

TEST_P(UnplacedWater, IsReportedAndAboveFiveThousandIsAFailure) {
  const ExcessCase& c = GetParam();
  Reports reports;
  Link a, b;
  a.number = 4;
  b.number = 9;
  DistList list({{1, 0, 5}, {1, 0, 5}});
  list.At(0)->referencePtr = &a;
  list.At(1)->referencePtr = &b;
  if (c.fails) {
    try {
      DistributeProportional(c.amount, 0, list.head, c.ignore);
      FAIL() << "no failure";
    } catch (const FluvixException& e) {
      EXPECT_STREQ(e.what(), "Unable to distribute water");
    }
  } else {
    DistributeProportional(c.amount, 0, list.head, c.ignore);
    EXPECT_THAT(list.Whole(), ElementsAre(5, 5));
  }
  EXPECT_THAT(reports.errors, ElementsAreArray(c.errors));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnplacedWater,
    ::testing::Values(
        ExcessCase{"FourThousandReported", 4010, false,
                   {"Unable to distribute water: amount of excess = 4000", "Distribution = 4010 - 0"}, false},
        ExcessCase{"SixThousandFails", 6010, false,
                   {"Unable to distribute water: amount of excess = 6000", "Distribution = 6010 - 0",
                    "Link 4, constraintL 0, constraintH 5", "Link 9, constraintL 0, constraintH 5",
                    "Unable to distribute water"},
                   true},
        ExcessCase{"IgnoredQuietly", 6010, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnplacedWater, OneThousandthOfTheAmountIsQuiet) {
  Reports reports;
  DistList list({{1, 0, 4995}, {1, 0, 4995}});
  DistributeProportional(10000, 0, list.head, false);
  EXPECT_THAT(list.Whole(), ElementsAre(4995, 4995));
  EXPECT_THAT(reports.errors, IsEmpty());
  DistList more({{1, 0, 4995}, {1, 0, 4995}});
  DistributeProportional(10001, 0, more.head, false);
  EXPECT_THAT(reports.errors, ElementsAre("Unable to distribute water: amount of excess = 11", "Distribution = 10001 - 0"));
}

TEST(EqualAmounts, EveryWeightBecomesFive) {
  DistList list({{7, 0, 100}, {1, 0, 100}, {0, 0, 1}});
  DistributeEqualAmounts(9, 0, list.head, true);
  // 3 each; the last stops at 1 and its 2 go to the other two.
  EXPECT_THAT(list.Whole(), ElementsAre(4, 4, 1));
  EXPECT_EQ(list.At(0)->extra, 5);
  EXPECT_EQ(list.At(2)->extra, 0);  // consumed at its bound
}

// ---------------------------------------------------------------------------------------------

struct PriorityCase {
  const char* name;
  std::int32_t plus;
  std::int32_t minus;
  std::vector<Rec> recs;  // extra = priority
  std::vector<int> whole;
  std::vector<std::string> errors;  // with distErrorIgnore false
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class ByPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ByPriority, ServesInPriorityOrderUpToEachBound) {
  const PriorityCase& c = GetParam();
  Reports reports;
  DistList list(c.recs);
  DistributeByPriority(c.plus, c.minus, list.head, false);
  EXPECT_THAT(list.Whole(), ElementsAreArray(c.whole));
  EXPECT_THAT(reports.errors, ElementsAreArray(c.errors));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByPriority,
    ::testing::Values(
        PriorityCase{"ThreeRights", 100, 0, {{10, 0, 60}, {5, 0, 30}, {20, 0, 50}}, {60, 30, 10}, {}},
        PriorityCase{"ZeroBoundIsNeverServed", 100, 0, {{1, 0, 0}, {5, 0, 30}}, {0, 30},
                     {"unable to distribute by priority: Excess = 70"}},
        PriorityCase{"TieGoesToTheHead", 40, 0, {{5, 0, 30}, {5, 0, 30}}, {30, 10}, {}},
        PriorityCase{"NoPriorityIsNotServed", 100, 0, {{1, 0, 50}, {9999999, 0, 100}, {2, 0, 30}}, {50, 0, 30},
                     {"unable to distribute by priority: Excess = 20"}},
        PriorityCase{"NegativeCostsMostNegativeFirst", 70, 0, {{-49990, 0, 50}, {-50000, 0, 50}}, {20, 50}, {}},
        PriorityCase{"MinusAmount", 100, 30, {{1, 0, 50}, {2, 0, 50}}, {50, 20}, {}},
        PriorityCase{"NothingToDistribute", 30, 30, {{1, 0, 50}}, {0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByPriority, ARecordWithAShareAlreadyIsNotServedAgain) {
  DistList list({{1, 0, 50}, {2, 0, 50}});
  list.At(0)->returnValWhole = 7;
  DistributeByPriority(60, 0, list.head, true);
  EXPECT_THAT(list.Whole(), ElementsAre(7, 50));
}

TEST(ByPriority, LessThanNothingIsAnInternalError) {
  Reports reports;
  DistList list({{1, 0, 50}});
  EXPECT_THROW(
      {
        try {
          DistributeByPriority(10, 20, list.head, true);
        } catch (const FluvixException& e) {
          EXPECT_STREQ(e.what(), "Internal Fluvix error, bad numbers in DistributeByPriority");
          throw;
        }
      },
      FluvixException);
  EXPECT_THAT(reports.errors, ElementsAre("Internal Fluvix error, bad numbers in DistributeByPriority"));
}

TEST(ByPriority, InvertedBoundsNameTheLinkStepAndIteration) {
  Reports reports;
  Model run;
  run.mInfo = std::make_unique<MinfoStr>(3, 3);
  run.mInfo->CurrentModelTimeStepIndex = 4;
  run.mInfo->Iteration = 2;
  Link l;
  l.number = 3;
  Node n;
  n.number = 8;
  DistList list({{1, 10, 5}, {2, 7, 6}});
  list.At(0)->referencePtr = &l;
  list.At(1)->referencePtrN = &n;
  const Testing::DebugLines debugLines;
  {
    const DistributionRunScope scope(&run);
    DistributeByPriority(20, 0, list.head, true);
  }
  const std::string out = debugLines.Text();
  EXPECT_EQ(out,
            "constraintHi 5\nconstraintLo 10\nlink 3\nTimeStepIndex 4\nIteration 2\n"
            "constraintHi 6\nconstraintLo 7\nnode 8\n");
  EXPECT_THAT(reports.errors, ElementsAre("Bad bounds in DistributeByPriority routine",
                                          "Bad bounds in DistributeByPriority routine"));
  EXPECT_THAT(list.Whole(), ElementsAre(5, 6));
  EXPECT_EQ(DistributionPools::ProcessWide().runModel, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Summation constraints. A constraint is written as its limit and the list positions of its
// members; the chain is given newest first, as callers build it.

enum class List { Plain, Charge, Credit };
struct Member {
  int index;
  List list = List::Plain;
};
struct Limit {
  std::int32_t hi;
  std::vector<Member> members;
};

class Chain {
 public:
  Chain(const DistList& recs, const std::vector<Limit>& limits) {
    for (auto it = limits.rbegin(); it != limits.rend(); ++it) {
      auto* c = new DistConstraint();
      c->SetHi(it->hi);
      for (const Member& m : it->members) {
        if (m.list == List::Plain) {
          c->AddMember();
          c->GetMemberList()->distItem = recs.At(m.index);
        } else if (m.list == List::Charge) {
          c->AddMemberCharge();
          c->GetMemberListCharge()->distItem = recs.At(m.index);
        } else {
          c->AddMemberCredit();
          c->GetMemberListCredit()->distItem = recs.At(m.index);
        }
      }
      c->SetNext(head);
      head = c;
    }
  }
  ~Chain() {
    while (head) {
      DistConstraint* n = head->GetNext();
      delete head;
      head = n;
    }
  }
  DistConstraint* head = nullptr;
};

struct SummationCase {
  const char* name;
  bool chloss;
  std::int32_t amount;
  std::vector<Rec> recs;
  std::vector<float> charge;  // lossFactorCharge per record (empty: 0)
  std::vector<float> credit;  // lossFactorCredit per record
  std::vector<Limit> limits;
  std::vector<int> whole;
  std::vector<std::string> errors;
};

void PrintTo(const SummationCase& c, std::ostream* os) { *os << c.name; }

class Summation : public ::testing::TestWithParam<SummationCase> {};

TEST_P(Summation, EachShareStaysWithinTheRoomOfItsLimits) {
  const SummationCase& c = GetParam();
  Reports reports;
  DistList list(c.recs);
  for (std::size_t i = 0; i < c.recs.size(); ++i) {
    list.At(static_cast<int>(i))->lossFactorCharge = c.charge.empty() ? 0 : c.charge[i];
    list.At(static_cast<int>(i))->lossFactorCredit = c.credit.empty() ? 0 : c.credit[i];
    list.At(static_cast<int>(i))->returnValWhole = 9;  // cleared by the routine
  }
  Chain chain(list, c.limits);
  if (c.chloss)
    DistributeWithSummationConstraintsChloss(c.amount, 0, list.head, chain.head, false);
  else
    DistributeWithSummationConstraints(c.amount, 0, list.head, chain.head, false);
  EXPECT_THAT(list.Whole(), ElementsAreArray(c.whole));
  EXPECT_THAT(reports.errors, ElementsAreArray(c.errors));
}

// F(0.1) = 1 + 0.1 + 0.01 + 0.001 + 0.0001 in single precision.
const float kF01 = 1.0f + 0.1f + 0.01f + 0.001f + 0.0001f;

INSTANTIATE_TEST_SUITE_P(
    Cases, Summation,
    ::testing::Values(
        SummationCase{"LimitOfFortyOverTwoOfThirty", false, 100, {{1, 0, 30}, {2, 0, 30}, {3, 0, 50}}, {}, {},
                      {{40, {{0}, {1}}}}, {30, 10, 50}, {"unable to distribute by priority with summation constraints: Excess = 10"}},
        SummationCase{"ZeroRoomServesZeroOnce", false, 100, {{1, 0, 30}, {2, 0, 30}}, {}, {}, {{30, {{0}, {1}}}},
                      {30, 0}, {"unable to distribute by priority with summation constraints: Excess = 70"}},
        SummationCase{"TheSmallestRoomOfTheBindingLimits", false, 100, {{1, 0, 40}, {2, 0, 40}, {3, 0, 5}}, {}, {},
                      {{25, {{1}}}, {50, {{0}, {1}}}}, {40, 10, 5}, {"unable to distribute by priority with summation constraints: Excess = 45"}},
        SummationCase{"AmountRunsOut", false, 35, {{1, 0, 30}, {2, 0, 30}}, {}, {}, {{100, {{0}, {1}}}}, {30, 5}, {}},
        SummationCase{"TieGoesToTheHead", false, 100, {{4, 0, 30}, {4, 0, 30}}, {}, {}, {{40, {{0}, {1}}}},
                      {30, 10}, {"unable to distribute by priority with summation constraints: Excess = 60"}},
        SummationCase{"OnlyPlainMembersCountWithoutLosses", false, 100, {{1, 0, 30}, {2, 0, 30}}, {}, {},
                      {{40, {{0, List::Credit}, {1}}}}, {30, 30}, {"unable to distribute by priority with summation constraints: Excess = 40"}},
        // Shortage 100 delivered through a loss of 0.1: 111 released; the release then counts as
        // rnd(111 / F) = 100 and leaves the second owner no room.
        SummationCase{"CreditMemberReleasesWhatIsLost", true, 200000000, {{-10, 0, 1000}, {-5, 0, 1000}}, {},
                      {kF01, kF01}, {{100, {{0, List::Credit}, {1, List::Credit}}}}, {111, 0},
                      {"unable to distribute by priority with summation constraints: Excess = 199999889"}},
        // Charge member with factor 2 against a limit of 10: 20; it counts as 10, the plain
        // member then has no room.
        SummationCase{"ChargeMemberCountsByItsFactor", true, 200000000, {{1, 0, 100}, {2, 0, 100}}, {2.0f, 0}, {},
                      {{10, {{0, List::Charge}, {1}}}}, {20, 0},
                      {"unable to distribute by priority with summation constraints: Excess = 199999980"}},
        // First limit: room 10, factor 1, binds (10 < 15). The second has room 8 with factor 2
        // (16, not binding) but a smaller room: it decides, min(rnd(16), 15) = 15.
        SummationCase{"ASmallerRoomAfterTheFirstBindingLimitDecides", true, 15, {{1, 0, 15}}, {}, {2.0f},
                      {{10, {{0}}}, {8, {{0, List::Credit}}}}, {15}, {}},
        // The same limits the other way round: the non-binding one comes first and is passed over.
        SummationCase{"ANonBindingLimitBeforeTheFirstBindingOneIsPassedOver", true, 15, {{1, 0, 15}}, {}, {2.0f},
                      {{8, {{0, List::Credit}}}, {10, {{0}}}}, {10},
                      {"unable to distribute by priority with summation constraints: Excess = 5"}},
        // In several lists of one limit, the last list searched (credit) gives the factor.
        SummationCase{"TheCreditListDecidesTheFactor", true, 100, {{1, 0, 100}}, {3.0f}, {2.0f},
                      {{10, {{0}, {0, List::Charge}, {0, List::Credit}}}}, {20},
                      {"unable to distribute by priority with summation constraints: Excess = 80"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadNumbersCase {
  bool chloss;
  const char* text;
};

class SummationBadNumbers : public ::testing::TestWithParam<BadNumbersCase> {};

TEST_P(SummationBadNumbers, AreReportedAndAFailure) {
  Reports reports;
  DistList list({{1, 0, 50}});
  try {
    if (GetParam().chloss)
      DistributeWithSummationConstraintsChloss(1, 2, list.head, nullptr, true);
    else
      DistributeWithSummationConstraints(1, 2, list.head, nullptr, true);
    FAIL() << "no failure";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), GetParam().text);
  }
  EXPECT_THAT(reports.errors, ElementsAre(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(BothVariants, SummationBadNumbers,
                         ::testing::Values(BadNumbersCase{false, "error - bad numbers in DistributeWithSummationConstraints"},
                                           BadNumbersCase{true, "Internal Fluvix error, bad numbers in DistributeWithSummationConstraints"}));

TEST(Summation, InvertedBoundsNameTheirLinkOrNode) {
  Reports reports;
  Link l;
  l.number = 12;
  Node n;
  n.number = 5;
  DistList list({{1, 9, 4}, {2, 9, 3}});
  list.At(0)->referencePtr = &l;
  list.At(1)->referencePtrN = &n;
  const Testing::DebugLines debugLines;
  DistributeWithSummationConstraintsChloss(10, 0, list.head, nullptr, true);
  EXPECT_EQ(debugLines.Text(), "link 12\nnode 5\n");
  EXPECT_THAT(reports.errors, ElementsAre("Bad bounds in DistributeWithSummationConstraints routine",
                                          "Bad bounds in DistributeWithSummationConstraints routine"));
  EXPECT_THAT(list.Whole(), ElementsAre(4, 3));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
