// The work-record pools: what a record holds when it is taken and given back, that the pools
// refill themselves, that a distribution in the steady state creates nothing, and the member
// nodes of summation constraints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/accounting/distribution_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;

DistributionPools& Pools() { return DistributionPools::ProcessWide(); }

TEST(Pools, InitGivesSeventyFiveFreshRecordsEach) {
  diststr* held = diststrPop();  // a caller's record survives a re-initialisation
  held->extra = 3;
  diststrInit();
  sortstrInit();
  EXPECT_EQ(Pools().freeDistStrCount, 75);
  EXPECT_EQ(Pools().freeSortStrCount, 75);
  int n = 0;
  for (const diststr* d = Pools().freeListDistStr; d; d = d->next, ++n) {
    EXPECT_EQ(d->extra, 0);
    EXPECT_EQ(d->referencePtr, nullptr);
  }
  EXPECT_EQ(n, 75);
  EXPECT_EQ(held->extra, 3);
  diststrPush(held);
  EXPECT_EQ(Pools().freeDistStrCount, 76);
}

TEST(Pools, AnEmptyPoolCreatesZeroedRecords) {
  diststrFree();
  sortstrFree();
  EXPECT_EQ(Pools().freeListDistStr, nullptr);
  EXPECT_EQ(Pools().freeSortStrCount, 0);
  const auto created = Pools().createdDistStr;
  diststr* d = diststrPop();
  EXPECT_EQ(Pools().createdDistStr, created + 1);
  EXPECT_EQ(d->constraintHi, 0);
  EXPECT_EQ(d->biasFrac, 0);
  EXPECT_EQ(d->referencePtrN, nullptr);
  EXPECT_EQ(d->next, nullptr);
  sortstr* s = sortstrPop();
  EXPECT_EQ(s->next, nullptr);
  diststrPush(d);
  sortstrPush(s);
  EXPECT_EQ(diststrPop(), d);  // the pool hands out its head
  diststrPush(d);
  diststrInit();
  sortstrInit();
}

TEST(Pools, AllocSetsWeightAndBoundsAndFreeClearsTheResults) {
  diststrInit();
  Link owner;
  diststr* list = nullptr;
  fake_alloc_diststr(list, 7, -2, 40);
  EXPECT_EQ(Pools().freeDistStrCount, 74);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->extra, 7);
  EXPECT_EQ(list->constraintLo, -2);
  EXPECT_EQ(list->constraintHi, 40);
  EXPECT_EQ(list->next, nullptr);
  diststr* first = list;
  first->referencePtr = &owner;
  first->biasFrac = 0.3f;
  first->returnValWhole = 12;
  first->returnValFrac = -0.25f;
  first->remove_from_consideration = 1;
  fake_alloc_diststr(list, 1, 0, 5);
  EXPECT_EQ(list->next, first);  // pushed at the head

  fake_free_diststr(list);
  fake_free_diststr(list);
  EXPECT_EQ(list, nullptr);
  fake_free_diststr(list);  // nothing to do on an empty list
  EXPECT_EQ(Pools().freeDistStrCount, 75);

  // The record comes back first, with its results and bias cleared and its reference kept.
  fake_alloc_diststr(list, 2, 0, 9);
  EXPECT_EQ(list, first);
  EXPECT_EQ(list->returnValWhole, 0);
  EXPECT_EQ(list->returnValFrac, 0);
  EXPECT_EQ(list->biasFrac, 0);
  EXPECT_EQ(list->remove_from_consideration, 0);
  EXPECT_EQ(list->referencePtr, &owner);
  fake_free_diststr(list);
}

TEST(Pools, SortedCandidatesComeFromTheirPool) {
  sortstrInit();
  sortstr* head = nullptr;
  push_alloc_sorted(head, 0.5f);
  push_alloc_sorted(head, 0.25f);
  EXPECT_EQ(Pools().freeSortStrCount, 73);
  EXPECT_EQ(head->value, 0.25f);
  EXPECT_EQ(head->next->value, 0.5f);
  EXPECT_EQ(pop_alloc_sorted(&head), 1);
  EXPECT_EQ(pop_alloc_sorted(&head), 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(pop_alloc_sorted(&head), 0);
  EXPECT_EQ(Pools().freeSortStrCount, 75);

  Reports reports;
  EXPECT_EQ(pop_alloc_sorted(nullptr), 0);
  EXPECT_THAT(reports.errors, ElementsAre("pop_alloc_sorted: Memory address of head is NULL\n"));
}

// Every routine on a list of 60 records (with rounding units to place) leaves both pools as full
// as before and creates no record.
TEST(Pools, ADistributionInTheSteadyStateCreatesNothing) {
  diststrInit();
  sortstrInit();
  const auto dist = Pools().createdDistStr;
  const auto sort = Pools().createdSortStr;
  const auto nodes = Pools().createdMemberNodes;
  for (int routine = 0; routine < 5; ++routine) {
    std::vector<Rec> recs;
    for (int i = 0; i < 60; ++i)
      recs.push_back({1 + i % 7, routine == 1 ? -50 : 0, routine == 1 ? 0 : 50, 0.01f * static_cast<float>(i % 5)});
    DistList list(recs);
    auto* c = new DistConstraint();
    c->SetHi(100);
    for (int i = 0; i < 5; ++i) {
      c->AddMemberCredit();
      c->GetMemberListCredit()->distItem = list.At(i);
      list.At(i)->lossFactorCredit = 1.5f;
    }
    switch (routine) {
      case 0: DistributeProportional(1001, 0, list.head, true); break;
      case 1: DistributeEqualAmounts(0, 997, list.head, true); break;
      case 2: DistributeByPriority(700, 0, list.head, true); break;
      case 3: DistributeWithSummationConstraints(700, 0, list.head, c, true); break;
      default: DistributeWithSummationConstraintsChloss(700, 0, list.head, c, true); break;
    }
    delete c;
  }
  EXPECT_EQ(Pools().createdDistStr, dist);
  EXPECT_EQ(Pools().createdSortStr, sort);
  EXPECT_EQ(Pools().freeDistStrCount, 75);
  EXPECT_EQ(Pools().freeSortStrCount, 75);
  // The first constraint may have filled the node pool; after that nothing more.
  EXPECT_LE(Pools().createdMemberNodes, nodes + 9);
}

TEST(Constraints, MemberNodesComeFromAPoolRefilledNineAtATime) {
  DistConstraint::CleanUp();
  EXPECT_EQ(Pools().heapCount, 0);
  DistList list({{1, 0, 10}, {2, 0, 10}});
  {
    DistConstraint c;
    EXPECT_EQ(Pools().heapCount, 9);
    EXPECT_EQ(c.GetHi(), 0);
    EXPECT_EQ(c.GetNext(), nullptr);
    EXPECT_EQ(c.GetMemberList(), nullptr);
    for (int i = 0; i < 10; ++i) {
      c.AddMember();
      c.GetMemberList()->distItem = list.At(i % 2);
    }
    EXPECT_EQ(Pools().heapCount, 8);  // emptied after nine, refilled with nine for the tenth
    c.AddMemberCharge();
    c.GetMemberListCharge()->distItem = list.At(0);
    c.AddMemberCredit();
    c.GetMemberListCredit()->distItem = list.At(1);
    EXPECT_EQ(c.GetMemberListCharge()->distItem, list.At(0));
    EXPECT_EQ(c.GetMemberListCredit()->distItem, list.At(1));
    EXPECT_EQ(c.GetMemberList()->distItem, list.At(1));  // the newest member is the head
    EXPECT_EQ(Pools().heapCount, 6);
    DistConstraint other;
    c.SetNext(&other);
    c.SetHi(40);
    EXPECT_EQ(c.GetNext(), &other);
    EXPECT_EQ(c.GetHi(), 40);
  }
  EXPECT_EQ(Pools().heapCount, 18);  // every member back in the pool
  DistConstraint::Initialize();
  EXPECT_EQ(Pools().heapCount, 5);
  {
    DistConstraint c;
    c.AddMember();
    c.DeleteAllMembers();
    EXPECT_EQ(c.GetMemberList(), nullptr);
    EXPECT_EQ(Pools().heapCount, 5);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
