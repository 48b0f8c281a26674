// Reservoir systems and their balancing: systems built from the system numbers, and the paper
// storage of the accounts reconciled with the physical storage on balance dates. Expected values
// are worked by hand in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/accounting/constraint.h"
#include "engine/accounting/reservoir_system.h"
#include "engine/driver/operate.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "libfluvix/common/fluvix_exception.h"
#include "engine/reservoirs/res_system_list.h"
#include "tests/accounting/account_basin.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// R1 and R3 form system 2, R2 a system of its own; R4 has no owners.
class ReservoirSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    sortstrInit();
    diststrInit();
    b.model->mInfo = std::make_unique<MinfoStr>(b.model->NextNodeNum, b.model->NextLinkNum);
    ASSERT_EQ(setnet(b.model), 0);
    b.model->LoadArraysFromTimeSeries();
    prepnet(b.model);
  }
  MrlInfo& Own(int k) { return *b.L("own" + std::to_string(k))->mrlInfo; }
  MnInfo& Res(int k) { return *b.N("R" + std::to_string(k))->mnInfo; }

  RunBasin b{"reservoir_systems.json"};
  DistributionRunScope scope_{b.model};
};

TEST_F(ReservoirSystems, SystemsFollowTheSystemNumbersOfOwnedReservoirs) {
  EXPECT_TRUE(ResSystemList::ReservoirNodeHasOwners(b.N("R1")));
  EXPECT_FALSE(ResSystemList::ReservoirNodeHasOwners(b.N("R4")));  // ownerType 0
  EXPECT_FALSE(ResSystemList::ReservoirNodeHasOwners(b.N("I1")));  // not a reservoir

  // The node chain runs newest first, and so does the reservoir list.
  ASSERT_THAT(b.model->mInfo->resList, ::testing::ElementsAre(b.N("R4"), b.N("R3"), b.N("R2"), b.N("R1")));
  ResSystemList list(b.model);
  // R4 has no owners; R3 opens system 2 and takes R1 with it, in list order; R2 (number 0) stands
  // alone; R1 finds system 2 already there.
  ASSERT_EQ(list.ResSystemArray.size(), 2u);
  EXPECT_EQ(list.ResSystemArray[0].sysnum, 2);
  EXPECT_THAT(list.ResSystemArray[0].ReservoirList, ::testing::ElementsAre(b.N("R3"), b.N("R1")));
  EXPECT_EQ(list.ResSystemArray[1].sysnum, 0);
  EXPECT_THAT(list.ResSystemArray[1].ReservoirList, ::testing::ElementsAre(b.N("R2")));
  EXPECT_TRUE(ResSystemList::AllreadyHaveSystem(2, list.ResSystemArray));
  EXPECT_FALSE(ResSystemList::AllreadyHaveSystem(3, list.ResSystemArray));

  ReservoirSystem zero(0);
  zero.AddReservoirs(0, b.model->mInfo->resList);
  EXPECT_TRUE(zero.ReservoirList.empty());
  EXPECT_THAT(b.messages, ::testing::Contains("AddReservoirs is intended for sysnum > zero"));
}

TEST_F(ReservoirSystems, PhysicalAndPaperSums) {
  ResSystemList list(b.model);
  const ReservoirSystem& s = list.ResSystemArray[0];
  Res(1).stend = 300;
  Res(3).stend = 250;
  Res(2).stend = 999;  // another system
  Own(1).stglft = 200;
  Own(3).stglft = 120;
  EXPECT_EQ(s.SumStorageEnd(), 550);
  EXPECT_EQ(s.SumStorageLeft(), 320);
  Own(3).stglft = -5;  // a negative account is not counted
  EXPECT_EQ(s.SumStorageLeft(), 200);
  EXPECT_FALSE(s.HasRentLinks());
}

// System 2: own1 (cap 500, senior right) in R1, own3 (cap 500, junior right) in R3; R2's system
// stays at 0 physical and 0 paper, so it is never touched.
TEST_F(ReservoirSystems, BalancingOnBalanceDates) {
  struct Case {
    const char* what;
    Date date;
    int stend1, stend3, left1, left3;
    int want1, want3, wantAccrual1;
    std::vector<std::string> wantMessages;
    bool balanced;
  };
  const Date april = Date::FromYmd(1980, 4, 1), october = Date::FromYmd(1980, 10, 1), may = Date::FromYmd(1980, 5, 1);
  const Case cases[] = {
      // paper 800 > physical 700: the 100 comes off by cap_own 500:500, 50 each.
      {"phys < paper reduces", april, 400, 300, 500, 300, 450, 250, 100, {}, true},
      // physical 600 > paper 300: the space to fill is 300 behind the senior right and 400 behind
      // the junior; the senior takes all 300 of the excess. Accrual 100 + 300, raised to the 500
      // now held.
      {"phys > paper fills space by right order", april, 300, 300, 200, 100, 500, 100, 500, {}, true},
      // physical 1400, paper 300: all the space (300 + 400) is filled, paper 1000; 400 are left.
      {"excess beyond all space is reported", april, 700, 700, 200, 100, 500, 500, 500,
       {" System 2 Physical= 1400 Paper = 1000"}, true},
      {"the same on the accrual date, without the leading blank", october, 700, 700, 200, 100, 500, 500, 500,
       {"System 2 Physical= 1400 Paper = 1000"}, true},
      {"equal storages are untouched", april, 300, 200, 300, 200, 300, 200, 100, {}, true},
      {"no balance date: no balancing", may, 400, 300, 500, 300, 500, 300, 100, {}, false},
  };
  ResSystemList list(b.model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.messages.clear();
    Res(1).stend = c.stend1;
    Res(3).stend = c.stend3;
    Own(1).stglft = Own(1).prevstglft = c.left1;
    Own(3).stglft = Own(3).prevstglft = c.left3;
    Own(1).own_accrual = Own(1).prevownacrul = 100;
    Own(3).own_accrual = Own(3).prevownacrul = 100;
    std::vector<std::string> events;
    b.model->PreBalance.Clear();
    b.model->PostBalance.Clear();
    b.model->PreBalance.Add([&] { events.push_back("pre " + std::to_string(Own(1).stglft) + " " + std::to_string(Own(3).stglft)); });
    b.model->PostBalance.Add([&] { events.push_back("post " + std::to_string(Own(1).stglft) + " " + std::to_string(Own(3).stglft)); });
    BalanceReservoirSystems(b.model, list, c.date);
    EXPECT_EQ(Own(1).stglft, c.want1);
    EXPECT_EQ(Own(3).stglft, c.want3);
    EXPECT_EQ(Own(1).prevstglft, c.want1);
    EXPECT_EQ(Own(1).own_accrual, c.wantAccrual1);
    EXPECT_THAT(b.messages, ::testing::ElementsAreArray(c.wantMessages));
    if (c.balanced) {
      // The events stand around the balancing: before it the old accounts, after it the new.
      EXPECT_THAT(events, ::testing::ElementsAre("pre " + std::to_string(c.left1) + " " + std::to_string(c.left3),
                                                 "post " + std::to_string(c.want1) + " " + std::to_string(c.want3)));
    } else {
      EXPECT_THAT(events, ::testing::IsEmpty());
    }
    EXPECT_EQ(Own(2).stglft, 0);
  }
}

// The edge case of the reduction: accounts of 600 and 400 holding all of paper 1000, physical 900.
TEST_F(ReservoirSystems, ReductionIsProportionalToCapacityOwned) {
  ResSystemList list(b.model);
  ReservoirSystem& s = list.ResSystemArray[0];
  Own(1).cap_own = 600;
  Own(3).cap_own = 400;
  Own(1).stglft = 600;
  Own(3).stglft = 400;
  s.ReduceStglft2Stend(1000, 900);  // 100 x 600/1000 = 60, x 400/1000 = 40
  EXPECT_EQ(Own(1).stglft, 540);
  EXPECT_EQ(Own(3).stglft, 360);
}


// Balancing a reservoir with rent links (rental_pool.json, R on its own): ownA owns 400 and holds
// 100, 30 of its space lent to renter (which holds the 30); ownB owns 200 and holds 100; ownC owns
// 200, holds 50 and has a last-fill claim of 50. Paper 280.
//   off the accrual date, 530: the claim first (ownC 100, claim 0), then the 200 left to the
//     space not lent (270, 100, 100) by capacity 400 : 200 : 200 -> 100, 50, 50.
//   off the accrual date, 900: claim 50, then all 470 of unlent space; the rest of ownA's space
//     is the renter's water, so 100 are left over.
//   accrual date, 380: the space beside the claims first, at most ownC's 200 - 50 - 50 = 100:
//     by capacity 50, 25, 25; the claim stays.
//   accrual date, 480: the same 100, then 50 of the 100 left pay the claim; 50 are left over.
TEST(ReservoirSystemRent, ExcessWaterGoesToClaimsAndSpaceInTheOrderOfTheDate) {
  struct Case {
    const char* what;
    bool accrualDate;
    int stend;
    int a, b, c, claim;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"claims, then space not lent", false, 530, 200, 150, 150, 0, {}},
      {"beyond the space not lent", false, 900, 370, 200, 200, 0, {" System 0 Physical= 900 Paper = 800"}},
      {"accrual date: space beside the claims", true, 380, 150, 125, 75, 50, {}},
      {"accrual date: then the claims", true, 480, 150, 125, 125, 0, {"System 0 Physical= 480 Paper = 430"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountBasin b("rental_pool.json");
    b.Build();
    const auto set = [&b](const char* name, int cap, int left, int rent, int claim) {
      MrlInfo& r = *b.L(name)->mrlInfo;
      r.cap_own = cap;
      r.stglft = r.prevstglft = r.own_accrual = r.prevownacrul = left;
      r.contribRent = rent;
      r.contribLast = claim;
    };
    set("ownA", 400, 100, 30, 0);
    set("ownB", 200, 100, 0, 0);
    set("ownC", 200, 50, 0, 50);
    set("renter", 30, 30, -30, 0);
    b.N("R")->mnInfo->stend = c.stend;
    ResSystemList list(b.model);
    ASSERT_EQ(list.ResSystemArray.size(), 1u);
    ASSERT_TRUE(list.ResSystemArray[0].HasRentLinks());
    if (c.accrualDate) list.BalanceAccrualDate();
    else list.BalanceNonAccrualDate();
    EXPECT_EQ(b.L("ownA")->mrlInfo->stglft, c.a);
    EXPECT_EQ(b.L("ownB")->mrlInfo->stglft, c.b);
    EXPECT_EQ(b.L("ownC")->mrlInfo->stglft, c.c);
    EXPECT_EQ(b.L("ownC")->mrlInfo->contribLast, c.claim);
    EXPECT_EQ(b.L("renter")->mrlInfo->stglft, 30);  // rented water is not the owners' to fill
    EXPECT_THAT(b.messages, ::testing::ElementsAreArray(c.messages));
    if (c.messages.empty()) {
      EXPECT_EQ(list.ResSystemArray[0].SumStorageLeft(), c.stend);
    }
  }
}

// The pool hands its records back clean: the priority split adds to a record's share without
// clearing it, so a share left on a pooled record would be served again by its next user.
TEST(ReservoirSystemRent, DistributionRecordsGoBackToThePoolWithoutTheirShares) {
  AccountBasin b("rental_pool.json");
  b.Build();
  b.L("ownA")->mrlInfo->cap_own = 400;
  b.L("ownA")->mrlInfo->stglft = 100;
  b.L("ownB")->mrlInfo->cap_own = b.L("ownC")->mrlInfo->cap_own = 0;  // ownA's space alone
  b.N("R")->mnInfo->stend = 300;
  ResSystemList list(b.model);
  list.BalanceNonAccrualDate();  // 200 of excess into ownA's space
  ASSERT_EQ(b.L("ownA")->mrlInfo->stglft, 300);
  diststr* fresh = nullptr;
  for (int k = 0; k < 8; ++k) fake_alloc_diststr(fresh, 1, 0, 10);
  for (diststr* d = fresh; d; d = d->next) EXPECT_EQ(d->returnValWhole, 0);
  DistributeByPriority(5, 0, fresh, true);
  int served = 0;
  for (diststr* d = fresh; d; d = d->next) served += d->returnValWhole;
  EXPECT_EQ(served, 5);
  while (fresh) fake_free_diststr(fresh);
}

// Through the operating loop (without the engine entry, which still refuses owner links): the two
// rights of 300 (ownA) and 200 (ownB) fill by 100 a month, so at the end of April storage is 400,
// A holds 300 and B 100. On the balance date the PreBalance handler takes 40 off B's paper (held
// and accrued); the balancing between the events gives the physical excess 40 back to the only
// space left, B's, as held and accrued water, so B still fills to its 200 afterwards.
TEST(BalancingInTheLoop, PreBalanceAndPostBalanceStandAroundTheBalancingOfTheBalanceDate) {
  RunBasin b("two_rights.json");
  DistributionRunScope scope(b.model);
  b.model->accBalanceDates.Add(Date::FromYmd(1980, 4, 1));
  sortstrInit();
  diststrInit();
  b.model->mInfo = std::make_unique<MinfoStr>(b.model->NextNodeNum, b.model->NextLinkNum);
  ASSERT_EQ(setnet(b.model), 0);
  b.model->LoadArraysFromTimeSeries();
  prepnet(b.model);
  std::vector<std::string> seen;
  const auto accounts = [&b] {
    return std::to_string(b.L("ownA")->mrlInfo->stglft) + "/" + std::to_string(b.L("ownB")->mrlInfo->stglft) + " of " +
           std::to_string(b.N("R")->mnInfo->stend);
  };
  b.model->PreBalance.Add([&] {
    b.L("ownB")->mrlInfo->stglft -= 40;
    b.L("ownB")->mrlInfo->own_accrual -= 40;
    seen.push_back("pre step " + std::to_string(b.model->mInfo->CurrentModelTimeStepIndex) + " " + accounts());
  });
  b.model->PostBalance.Add([&] { seen.push_back("post " + accounts()); });
  operate(b.model, b.model);
  EXPECT_THAT(seen, ::testing::ElementsAre("pre step 3 300/60 of 400", "post 300/100 of 400"));
  EXPECT_THAT(b.balanceFaults, ::testing::IsEmpty());
  EXPECT_EQ(b.L("ownB")->mrlInfo->stglft, 200);  // and it goes on filling to its 200
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
