// The rental pool and last fill on rental_pool.json: one right on R with the contributors ownA
// (rent limit 30), ownB (20), the renter renter (40), the last-fill contributor ownC (25) and the
// last-fill renter lastRenter (25); refill is R's last-fill link. Account figures are set by hand
// and the expected ones worked from the rules in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/accounting/rental_pool.h"
#include "tests/accounting/account_basin.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

class RentalPool : public ::testing::Test {
 protected:
  void SetUp() override { b.Build(); }
  MrlInfo& A(const char* name) { return *b.L(name)->mrlInfo; }
  void Hold(const char* name, int cap, int left) {
    MrlInfo& r = A(name);
    r.cap_own = cap;
    r.stglft = r.prevstglft = r.own_accrual = r.prevownacrul = left;
  }
  AccountBasin b{"rental_pool.json"};
};

TEST_F(RentalPool, RolesFollowTheSignOfTheRentLimit) {
  EXPECT_EQ(A("ownA").irent, 1);
  EXPECT_EQ(A("ownC").irent, 1);
  EXPECT_EQ(A("renter").irent, -1);
  EXPECT_EQ(A("lastRenter").irent, -1);
  EXPECT_EQ(b.model->mInfo->lastFillLinkListLen, 1);
  EXPECT_EQ(b.N("R")->mnInfo->resLastFillLink, b.L("refill"));
}

// A rent date, both pools of the right at once.
TEST_F(RentalPool, ARentDateMovesTheSmallerOfSupplyAndDemand) {
  struct Case {
    const char* what;
    int renterLimit, ownBLent;
    int wantRenter, wantA, wantB;
  };
  const Case cases[] = {
      // offers 30 + 20, request 40: the request is met, the offers give 40 x 30/50, 40 x 20/50.
      {"supply above demand", -40, 0, 40, 24, 16},
      // request 100 against offers 30 + 20: every offer goes whole.
      {"demand above supply", -100, 0, 50, 30, 20},
      // ownB has lent its whole limit already and offers nothing: ownA's 30 go whole.
      {"a contributor at its limit", -40, 20, 30, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.L("renter")->m->rentLimit[0] = c.renterLimit;
    Hold("ownA", 300, 200);
    Hold("ownB", 200, 100);
    Hold("ownC", 100, 100);
    Hold("renter", 0, 0);
    Hold("lastRenter", 0, 0);
    A("ownA").contribRent = 0;
    A("ownB").contribRent = c.ownBLent;
    A("renter").contribRent = A("lastRenter").contribLast = A("ownC").contribLastThisSeason = 0;
    RentPool(b.model);
    EXPECT_EQ(A("renter").stglft, c.wantRenter);
    EXPECT_EQ(A("renter").prevstglft, c.wantRenter);
    EXPECT_EQ(A("renter").contribRent, -c.wantRenter);
    EXPECT_EQ(A("renter").cap_own, c.wantRenter);
    EXPECT_EQ(A("ownA").stglft, 200 - c.wantA);
    EXPECT_EQ(A("ownA").contribRent, c.wantA);
    EXPECT_EQ(A("ownB").stglft, 100 - c.wantB);
    EXPECT_EQ(A("ownB").contribRent, c.ownBLent + c.wantB);
    EXPECT_EQ(b.L("fill")->mrlInfo->rentaval, c.wantA + c.wantB == 0 ? 0 : (c.ownBLent ? 30 : 50));
    // The last-fill pool: ownC's 25 to lastRenter, counted this season.
    EXPECT_EQ(A("lastRenter").stglft, 25);
    EXPECT_EQ(A("lastRenter").contribLast, -25);
    EXPECT_EQ(A("ownC").stglft, 75);
    EXPECT_EQ(A("ownC").contribLastThisSeason, 25);
    // Lending moves water between accounts: the paper total is unchanged.
    EXPECT_EQ(A("ownA").stglft + A("ownB").stglft + A("ownC").stglft + A("renter").stglft + A("lastRenter").stglft, 400);
  }
}

// The limit of the account's hydrologic state counts under conditional rules; with explicit
// targets the first entry does.
TEST_F(RentalPool, TheRentLimitIsTheOneOfTheAccountsHydrologicState) {
  struct Case {
    const char* what;
    FluvixRunType runType;
    int want;
  };
  const Case cases[] = {
      {"conditional rules: state 1", FluvixRunType::Conditional_Rules, 10},
      {"explicit targets: the first entry", FluvixRunType::Explicit_Targets, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.model->runType = c.runType;
    b.L("renter")->m->rentLimit[1] = -10;
    A("renter").hydStateIndex = 1;
    EXPECT_EQ(std::abs(RentLimitOf(b.model, b.L("renter"))), c.want);
    Hold("ownA", 300, 200);
    Hold("ownB", 200, 100);
    Hold("renter", 0, 0);
    A("ownA").contribRent = A("ownB").contribRent = A("renter").contribRent = 0;
    RentPool(b.model);
    EXPECT_EQ(A("renter").stglft, c.want);
    EXPECT_EQ(A("ownA").contribRent + A("ownB").contribRent, c.want);
  }
}

// 50 through the last-fill link against claims of 60 (ownA) and 40 (ownC): 30 and 20, paid off
// at the end of the step; without claims nothing is credited; the storage steps only credit.
TEST_F(RentalPool, LastFillWaterIsCreditedByClaimAndPaysThemBack) {
  struct Case {
    const char* what;
    int claimA, claimC, solves;
    int creditA, creditC;
  };
  const Case cases[] = {
      {"claims of 60 and 40", 60, 40, 1, 30, 20},
      {"no claims", 0, 0, 1, 0, 0},
      {"claims beyond the water", 20, 10, 3, 20, 10},
      {"a natural-flow step credits nothing", 60, 40, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.L("refill")->mlInfo->flow = 50;
    A("ownA").contribLast = c.claimA;
    A("ownC").contribLast = c.claimC;
    A("ownA").currentLastAccrual = A("ownB").currentLastAccrual = A("ownC").currentLastAccrual = 0;
    UpdateLastFillToOwners(b.model, c.solves);
    EXPECT_EQ(A("ownA").currentLastAccrual, c.creditA);
    EXPECT_EQ(A("ownC").currentLastAccrual, c.creditC);
    EXPECT_EQ(A("ownB").currentLastAccrual, 0);
    UpdateContribLast(b.model);
    EXPECT_EQ(A("ownA").contribLast, c.claimA - c.creditA);
    EXPECT_EQ(A("ownC").contribLast, c.claimC - c.creditC);
  }
}

// The accrual date: renter holds 25 of water lent by ownA (10) and ownB (40): back 5 and 20,
// each capped at what it owns; lastRenter's water is dropped with its pool; ownC's 15 lent to
// last fill this season join its 10 outstanding.
TEST_F(RentalPool, TheAccrualDateReturnsUnusedRentAndShiftsLastFillContributions) {
  struct Case {
    const char* what;
    int capB;
    int wantA, wantB;
  };
  const Case cases[] = {
      {"returned by what each lent", 200, 105, 120},
      {"capped at the capacity owned", 110, 105, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hold("ownA", 300, 100);
    Hold("ownB", c.capB, 100);
    Hold("ownC", 100, 50);
    Hold("renter", 50, 25);
    Hold("lastRenter", 25, 5);
    A("ownA").contribRent = 10;
    A("ownB").contribRent = 40;
    A("renter").contribRent = -50;
    A("lastRenter").contribLast = -25;
    A("ownC").contribLast = 10;
    A("ownC").contribLastThisSeason = 15;
    PutBackUnusedRentStglft(b.model);
    ShiftContribLast(b.model);
    EXPECT_EQ(A("ownA").stglft, c.wantA);
    EXPECT_EQ(A("ownB").stglft, c.wantB);
    EXPECT_EQ(A("ownA").contribRent, 0);
    EXPECT_EQ(A("ownB").contribRent, 0);
    EXPECT_EQ(A("ownB").own_accrual, std::max(100, c.wantB));
    for (const char* renter : {"renter", "lastRenter"}) {
      EXPECT_EQ(A(renter).stglft, 0);
      EXPECT_EQ(A(renter).prevstglft, 0);
      EXPECT_EQ(A(renter).own_accrual, 0);
      EXPECT_EQ(A(renter).contribRent, 0);
      EXPECT_EQ(A(renter).contribLast, 0);
    }
    EXPECT_EQ(A("ownC").stglft, 50);
    EXPECT_EQ(A("ownC").contribLast, 25);
    EXPECT_EQ(A("ownC").contribLastThisSeason, 0);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
