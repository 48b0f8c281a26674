// Ownership and accrual bookkeeping: the routines on small networks built by setnet, and a basin
// whose two rights accrue through a wet season, run through the operating loop. Expected values
// are worked by hand from the accounting rules in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership.h"
#include "engine/driver/operate.h"
#include "engine/driver/operate_init.h"
#include "engine/driver/operate_iter.h"
#include "engine/driver/process_coverage.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "engine/output/summaries.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/accounting/account_basin.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// ---- The basin through the loop ---------------------------------------------------------------

// 100 units a month reach the reservoir, whose target (1000) asks for all of it. The senior right
// (cost -30) takes all it may before the junior (cost -20): 100 a month until its season cap of
// 300 is reached after March, then the junior 100 a month until its 200 after May; from June both
// rights are full and their links are closed below target, so the water passes the bypass.
//   end of step   Jan Feb Mar Apr May Jun Jul
//   A (senior)    100 200 300 300 300 300 300
//   B (junior)      0   0   0 100 200 200 200
//   storage       100 200 300 400 500 500 500
TEST(OwnershipRun, TwoRightsAccrueInRightOrderAndTheAccountsHoldTheStorage) {
  AccountBasin b("two_rights.json");
  // Accounts in a reservoir on its own are simulated: the engine entry runs this basin.
  b.Build();
  EXPECT_EQ(FirstProcessNotSimulated(b.model), "");

  AccountBasin run("two_rights.json");
  run.RunLoop("R");
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(100, 200, 300, 300, 300, 300, 300));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(0, 0, 0, 100, 200, 200, 200));
  for (const AccountStep& s : run.accounts) {
    EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
    EXPECT_EQ(s.accrual.at("ownA"), s.stglft.at("ownA"));  // nothing released: accrued = held
  }
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(100, 200, 300, 400, 500, 500, 500));
  EXPECT_THAT(run.Flows("senior"), ::testing::ElementsAre(100, 100, 100, 0, 0, 0, 0));
  EXPECT_THAT(run.Flows("junior"), ::testing::ElementsAre(0, 0, 0, 100, 100, 0, 0));
  // With owner links a step ends only after a storage solve, and not before 8 solves.
  for (const StepResult& s : run.results) {
    EXPECT_GE(s.iterations, 8);
    EXPECT_EQ(s.iterations % 2, 0);
  }
}


// One right (season cap 400) shared by A (300) and B (100): 100 a month splits 75 / 25 by
// capacity owned until both accounts are full after April; then the right has no room left below
// target and the inflow passes.
TEST(OwnershipRun, TwoOwnersShareTheirRightByCapacityOwned) {
  AccountBasin run("two_owners.json");
  run.RunLoop("R");
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(75, 150, 225, 300, 300, 300));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(25, 50, 75, 100, 100, 100));
  for (const AccountStep& s : run.accounts) EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
  EXPECT_THAT(run.Flows("fill"), ::testing::ElementsAre(100, 100, 100, 100, 0, 0));
  // The totals on the right follow its owners.
  EXPECT_EQ(run.L("fill")->mrlInfo->stglft, 400);
  EXPECT_EQ(run.L("fill")->mrlInfo->own_accrual, 400);
}

// ---- The routines, on the two-owner network ---------------------------------------------------

class OwnershipRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    b.Build();
    fill = b.L("fill");
    a = b.L("ownA");
    o2 = b.L("ownB");
    r = b.N("R");
  }
  MrlInfo& A() { return *a->mrlInfo; }
  MrlInfo& B() { return *o2->mrlInfo; }
  AccountBasin b{"two_owners.json"};
  Link* fill = nullptr;
  Link* a = nullptr;
  Link* o2 = nullptr;
  Node* r = nullptr;
};

TEST_F(OwnershipRoutines, TheBuilderMakesAStandAloneReservoirWithOneRightAndTwoAccounts) {
  EXPECT_EQ(r->mnInfo->ownerType, 58);
  EXPECT_TRUE(IsStandAloneReservoir(r));
  EXPECT_FALSE(IsSystemReservoir(r));
  EXPECT_TRUE(fill->mlInfo->isAccrualLink);
  EXPECT_EQ(fill->mrlInfo->lnkSeasStorageCap, 400);
  EXPECT_EQ(A().cap_own, 300);
  EXPECT_EQ(B().cap_own, 100);
}

// The accrual split: weights cap_own (300, 100), each up to its room cap_own - prevownacrul +
// current_evap, of min(flow, sum of rooms).
TEST_F(OwnershipRoutines, AccrualSplitsByCapacityOwnedWithinEachRoom) {
  struct Case {
    const char* what;
    int flow, prevA, prevB, evapA, evapB;
    int wantA, wantB;
  };
  const Case cases[] = {
      {"ample room: 100 x 3/4 and x 1/4", 100, 0, 0, 0, 0, 75, 25},
      {"A full: all of it to B up to its room", 100, 300, 0, 0, 0, 0, 100},
      {"rooms 50 and 100 bind: the split never exceeds their sum", 400, 250, 0, 0, 0, 50, 100},
      {"evaporation charged frees room", 100, 300, 100, 20, 0, 20, 0},
      {"both full: nothing", 100, 300, 100, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill->mlInfo->flow = c.flow;
    A().prevownacrul = c.prevA;
    B().prevownacrul = c.prevB;
    A().current_evap = c.evapA;
    B().current_evap = c.evapB;
    A().biasFrac = B().biasFrac = 0;
    b.model->mInfo->Iteration = 5;
    DistributePos(b.model);
    EXPECT_EQ(A().current_accrual, c.wantA);
    EXPECT_EQ(B().current_accrual, c.wantB);
  }
  EXPECT_THAT(b.errors, ::testing::IsEmpty());
}

// 100 units split 2:1 are 66.67 and 33.33: the unit left over goes to the larger remainder, and
// the remainders are carried (A was rounded up, so it carries a negative fraction).
TEST_F(OwnershipRoutines, AccrualRoundingCarriesTheRemainder) {
  A().cap_own = 200;
  fill->mlInfo->flow = 100;
  b.model->mInfo->Iteration = 1;
  DistributePos(b.model);
  EXPECT_EQ(A().current_accrual, 67);
  EXPECT_EQ(B().current_accrual, 33);
  EXPECT_LT(A().biasFrac, 0);
  EXPECT_GT(B().biasFrac, 0);
}

// End of step for one contract account (cap 500 unless stated):
//   own_accrual = prevownacrul + accrual - evap, cut to cap_own (X the excess);
//   stglft = clamp(accrual + prevstglft - evap - X, 0, cap) - rnd(F x release), clamped again.
TEST_F(OwnershipRoutines, StorageLeftIsChargedWithEvaporationReleasesAndTheCapacityCut) {
  struct Case {
    const char* what;
    int cap, prevAcc, prevStg, accrual, evap, release;
    float loss;
    int wantAccrual, wantStglft;
  };
  const Case cases[] = {
      {"450 + 80 exceeds 500: 30 is cut", 500, 450, 450, 80, 0, 0, 0, 500, 500},
      {"a release is charged to its owner", 500, 200, 200, 0, 0, 50, 0, 200, 150},
      {"a release through a loss of 0.1 costs rnd(100 x 1.1111) = 111", 500, 200, 200, 0, 0, 100, 0.1f, 200, 89},
      {"evaporation lowers both", 500, 200, 200, 0, 10, 0, 0, 190, 190},
      {"more released than held leaves 0", 500, 50, 50, 0, 0, 80, 0, 50, 0},
  };
  Link* lossy = b.L("bypass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    A().cap_own = c.cap;
    A().prevownacrul = c.prevAcc;
    A().prevstglft = c.prevStg;
    A().current_accrual = c.accrual;
    A().current_evap = c.evap;
    A().currentLastAccrual = 0;
    a->mlInfo->flow = c.release;
    lossy->m->loss_coef = c.loss;
    a->m->linkChannelLoss = c.loss > 0 ? lossy : nullptr;
    UpdateAccrualStglft(b.model);
    EXPECT_EQ(A().own_accrual, c.wantAccrual);
    EXPECT_EQ(A().stglft, c.wantStglft);
    EXPECT_EQ(A().current_accrual, 0);
  }
}

// A dry spell of two steps, starting from full accounts (A 300, B 100, reservoir 400).
// Step 1: evaporation 20 split by the accounts' mean storage (300, 100): 15 and 5; A calls for
// 40, B for nothing. A = 300 - 15 - 40 = 245, B = 100 - 5 = 95.
// Step 2: evaporation 10; the natural-flow step saw A release 106 and B 62, so the weights are
// (245 + (245 - 106)) / 2 = 192 and (95 + (95 - 62)) / 2 = 64: 7.5 and 2.5. The spare unit goes to
// the record nearer the head of the list on the tie, A's (the accounts are listed newest first,
// B then A, and each record is pushed at the head): 8 and 2. Both release what they called for:
// A = 245 - 8 - 106 = 131, B = 95 - 2 - 62 = 31.
// The reservoir lost 20 + 40 + 10 + 168: 400 - 238 = 162 = 131 + 31.
TEST_F(OwnershipRoutines, ADrySpellChargesEvaporationByShareAndEachReleaseToItsOwner) {
  for (Link* o : {a, o2}) {
    MrlInfo& m = *o->mrlInfo;
    m.prevstglft = m.prevownacrul = m.stglft = m.own_accrual = m.cap_own;
  }
  struct Step {
    int evap, flow0A, flow0B, releaseA, releaseB;
    int evapA, evapB, stgA, stgB;
  };
  const Step steps[] = {{20, 0, 0, 40, 0, 15, 5, 245, 95}, {10, 106, 62, 106, 62, 8, 2, 131, 31}};
  int storage = 400;
  for (const Step& s : steps) {
    OperateInit::Init_current_evap(b.model);
    r->mnInfo->evpt = s.evap;
    a->mlInfo->flow0 = s.flow0A;
    o2->mlInfo->flow0 = s.flow0B;
    DistributeNeg(b.model);
    EXPECT_EQ(A().current_evap, s.evapA);
    EXPECT_EQ(B().current_evap, s.evapB);
    a->mlInfo->flow = s.releaseA;
    o2->mlInfo->flow = s.releaseB;
    UpdateAccrualStglft(b.model);
    SetAccrualLnkTotals(b.model);
    UpdatePrevstglft(b.model);
    storage -= s.evap + s.releaseA + s.releaseB;
    EXPECT_EQ(A().stglft, s.stgA);
    EXPECT_EQ(B().stglft, s.stgB);
    EXPECT_EQ(A().stglft + B().stglft, storage);
    EXPECT_EQ(fill->mrlInfo->stglft, storage);
  }
}

TEST_F(OwnershipRoutines, TheStorageStepFixesTheAccrualAndOpensTheOutflowToTheReleases) {
  MlInfo& f = *fill->mlInfo;
  f.flow = 70;
  f.hi = 300;
  f.cost = -123;
  r->mnInfo->fldflow = 5;
  r->mnInfo->demout = 12;
  a->mlInfo->hi = o2->mlInfo->hi = 9;
  SetNFLinksStg(b.model);
  EXPECT_EQ(f.lo, 70);
  EXPECT_EQ(f.hi, 70);
  EXPECT_EQ(fill->mrlInfo->csave, -123);
  EXPECT_EQ(a->mlInfo->hi, 0);
  EXPECT_EQ(o2->mlInfo->hi, 0);
  // Owners before every other use; the higher link number gets the lower cost on a tie.
  EXPECT_EQ(a->mlInfo->cost, -200000 - a->number + a->m->cost);
  EXPECT_LT(o2->mlInfo->cost, a->mlInfo->cost);
  EXPECT_EQ(r->m->resOutLink->mlInfo->hi, 17);

  f.cost = 0;
  SetNFLinksNatFlow(b.model);
  EXPECT_EQ(f.lo, 0);
  EXPECT_EQ(f.cost, -123);
  EXPECT_EQ(r->m->resOutLink->mlInfo->hi, 0);
  EXPECT_EQ(r->mnInfo->spillLink->mlInfo->cost, r->mnInfo->targetLink->mlInfo->cost + 1);
}

// Shortfalls count from iteration 10 for an owner marked upstream, from 12 for the others:
// allowed 100, delivered 60 gives accumsht 40 and accumshtMaxDeliv 60.
TEST_F(OwnershipRoutines, ShortfallsCountOnlyLateInThePass) {
  struct Case {
    int iteration;
    bool ups;
    bool wantFlag;
    int wantSht, wantMax;
  };
  const Case cases[] = {
      {3, true, false, 0, 99999999},
      {4, false, true, 0, 99999999},
      {10, false, true, 0, 99999999},
      {10, true, true, 40, 60},
      {12, false, true, 40, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iteration);
    b.model->mInfo->Iteration = 0;
    DistribStorage(b.model, 1);  // below iteration 2 the shortfalls start afresh
    b.model->mInfo->Iteration = c.iteration;
    a->m->upsOwner = c.ups;
    a->mlInfo->hi = 100;
    a->mlInfo->flow = 60;
    o2->mlInfo->hi = o2->mlInfo->flow = 0;
    CalculateAccumsht(b.model);
    EXPECT_EQ(b.model->mInfo->hasAccumsht, c.wantFlag);
    EXPECT_EQ(A().accumsht, c.wantSht);
    EXPECT_EQ(A().accumshtMaxDeliv, c.wantMax);
    EXPECT_EQ(B().accumsht, 0);
  }
}

// 50 below target with two rights of cost -30 (room 40) and -20 (room 100): 40 and 10; at target
// both close.
TEST(OwnershipRel0, RightsBelowTargetOpenInCostOrderUpToTheirRoom) {
  AccountBasin b("two_rights.json");
  b.Build();
  Link* senior = b.L("senior");
  Link* junior = b.L("junior");
  Node* r = b.N("R");
  b.model->mInfo->CurrentModelTimeStepIndex = 0;
  senior->mlInfo->cost = -30;
  junior->mlInfo->cost = -20;
  b.L("ownA")->mrlInfo->prevownacrul = 260;  // 300 - 260 = 40
  b.L("ownB")->mrlInfo->prevownacrul = 100;  // 200 - 100 = 100
  r->mnInfo->evpt = 0;
  r->mnInfo->start = 950;
  r->m->resOutLink->mlInfo->hi = 7;
  SetNonChildRel0(b.model);
  EXPECT_EQ(senior->mlInfo->hi, 40);
  EXPECT_EQ(junior->mlInfo->hi, 10);
  EXPECT_EQ(senior->mrlInfo->sumPrevOwnAcrul, 260);
  EXPECT_EQ(r->m->resOutLink->mlInfo->hi, 0);

  r->mnInfo->start = 990;
  r->mnInfo->evpt = -10;  // a net gain counts toward the target
  SetNonChildRel0(b.model);
  EXPECT_EQ(senior->mlInfo->hi, 0);
  EXPECT_EQ(junior->mlInfo->hi, 0);
}

// A right without owners is reported by both sums, which then give zero; a negative contribution
// to last fill is reset on its owner.
TEST(OwnershipSums, SumsOverTheOwnersOfARight) {
  AccountBasin b("two_owners.json");
  b.Build();
  Link* fill = b.L("fill");
  b.L("ownA")->mrlInfo->prevownacrul = 120;
  b.L("ownB")->mrlInfo->prevownacrul = 30;
  b.L("ownA")->mrlInfo->contribLast = -4;
  b.L("ownB")->mrlInfo->contribLast = 6;
  b.L("ownB")->mrlInfo->contribLastThisSeason = 2;
  CalcSumStgAccrual(b.model, fill);
  CalcSumLastFill(b.model, fill);
  EXPECT_EQ(fill->mrlInfo->sumPrevOwnAcrul, 150);
  EXPECT_EQ(fill->mrlInfo->contribLast, 6);
  EXPECT_EQ(fill->mrlInfo->contribLastThisSeason, 2);
  EXPECT_EQ(b.L("ownA")->mrlInfo->contribLast, 0);

  Link* bare = b.L("bypass");
  bare->mrlInfo->sumPrevOwnAcrul = bare->mrlInfo->contribLast = 9;
  CalcSumStgAccrual(b.model, bare);
  CalcSumLastFill(b.model, bare);
  EXPECT_EQ(bare->mrlInfo->sumPrevOwnAcrul, 0);
  EXPECT_EQ(bare->mrlInfo->contribLast, 0);
  const std::string n = std::to_string(bare->number);
  EXPECT_THAT(b.errors, ::testing::IsSupersetOf({"Might be a problem with CalcSumStgAccrual and link " + n,
                                                 "Might be a problem with CalcSumLastFill and link " + n}));
}


// The same right with 10 units evaporating every month (area 100 at any storage, 0.1 a month).
// Each storage step splits the accrual 75 / 25 and then the evaporation by the accounts' mean
// storage w = (prevstglft + max(0, prevstglft + accrual - current_evap - flow0)) / 2, current_evap
// being the previous storage iteration's charge (0 at the first), the spare unit of the rounding
// to the larger remainder (to the record nearer the head, A's, on a tie):
//   Jan: w (0 + 75) / 2 = 37, (0 + 25) / 2 = 12: 7.55, 2.45 -> 8, 2; again with charges 8, 2:
//        33, 11: 7.5, 2.5 -> 8, 2.                                          A 67,  B 23
//   Feb: (67 + 142) / 2 = 104, (23 + 48) / 2 = 35: 7.48, 2.52 -> 7, 3; then 101, 34: 7, 3.
//                                                                           A 135, B 45
//   Mar: 172, 57: 7.51, 2.49 -> 8, 2; then 168, 56: 7.5, 2.5 -> 8, 2.       A 202, B 68
//   Apr: 239, 80: 7.49, 2.51 -> 7, 3; then 236, 79: 7, 3.                   A 270, B 90
// Storage 90, 180, 270, 360: the accounts hold all of it. From May the accounts are near full:
// an accrual that would carry an account past its capacity is cut, and the reservoir may then
// hold water no account owns, so there only the weaker rule holds: no account above its capacity
// and the accounts together never above the storage.
TEST(OwnershipRun, EvaporationIsChargedToTheAccountsByTheirShares) {
  AccountBasin run("two_owners_evaporation.json");
  run.RunLoop("R");
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.N("R")->mnInfo->reservoir_evaporation, ::testing::ElementsAre(10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0));
  ASSERT_EQ(run.accounts.size(), 6u);
  const std::vector<int> a = run.Stglft("ownA");
  const std::vector<int> b = run.Stglft("ownB");
  EXPECT_THAT(std::vector<int>(a.begin(), a.begin() + 4), ::testing::ElementsAre(67, 135, 202, 270));
  EXPECT_THAT(std::vector<int>(b.begin(), b.begin() + 4), ::testing::ElementsAre(23, 45, 68, 90));
  for (std::size_t k = 0; k < run.accounts.size(); ++k) {
    SCOPED_TRACE(k);
    const AccountStep& s = run.accounts[k];
    EXPECT_LE(s.stglft.at("ownA"), 300);
    EXPECT_LE(s.stglft.at("ownB"), 100);
    if (k < 4) EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
    else EXPECT_LE(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
  }
}

// Relaxed accrual on a system reservoir: each right opens to its season room cap -
// sumPrevOwnAcrul + evaporation charged - contribLast (senior 300 - 260 = 40, junior 200 - 250 < 0:
// reported, and closed), and the last-fill link to what the rights set aside for it (3 + 4) plus
// its evaporation (2), the same at every natural-flow step rather than growing with each.
TEST(OwnershipRelax, SystemRightsOpenToTheirSeasonRoomAndLastFillToItsContributions) {
  AccountBasin b("two_rights.json");
  b.Build();
  Node* r = b.N("R");
  r->mnInfo->ownerType = 57;
  r->m->sysnum = 1;
  Link* lastFill = b.L("toX");
  r->mnInfo->resLastFillLink = lastFill;
  lastFill->mrlInfo->current_last_evap = 2;
  b.model->mInfo->CurrentModelTimeStepIndex = 0;
  MrlInfo& a = *b.L("ownA")->mrlInfo;
  MrlInfo& o2 = *b.L("ownB")->mrlInfo;
  a.prevownacrul = 260;
  o2.prevownacrul = 250;
  a.contribLast = 3;
  o2.contribLast = 4;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    b.errors.clear();
    OperateIter::SetResAccrualRelaxNFstep(b.model);
    EXPECT_EQ(b.L("senior")->mlInfo->hi, 40 - 3);
    EXPECT_EQ(b.L("junior")->mlInfo->hi, 0);
    EXPECT_EQ(lastFill->mlInfo->hi, 3 + 4 + 2);
    EXPECT_THAT(b.errors, ::testing::ElementsAre("junior lnkSeasonStorageCap 200 sumPrevOwnAcrul 250 evap 0 contribLast 4"));
  }
}

// A group account pays for its members: A releases 30 and B 20 from the group's 150, which keeps
// 100; the members hold nothing themselves after the step.
TEST(OwnershipGroups, AGroupAccountPaysForTheCombinedReleasesOfItsMembers) {
  AccountBasin b("group_account.json");
  b.Build();
  Link* group = b.L("fill.Group1");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->mrlInfo->cap_own, 200);
  EXPECT_EQ(group->mrlInfo->prevstglft, 150);
  Link* a = b.L("ownA");
  Link* o2 = b.L("ownB");
  EXPECT_TRUE(IsRealGroupMember(a));
  EXPECT_FALSE(IsRealGroupMember(group));
  a->mlInfo->flow = 30;
  o2->mlInfo->flow = 20;
  a->mrlInfo->stglft = o2->mrlInfo->stglft = 5;  // stale values the step must clear
  UpdateAccrualStglft(b.model);
  EXPECT_EQ(group->mrlInfo->stglft, 100);
  EXPECT_EQ(group->mrlInfo->own_accrual, 150);
  for (Link* m : {a, o2}) {
    EXPECT_EQ(m->mrlInfo->stglft, 0);
    EXPECT_EQ(m->mrlInfo->prevstglft, 0);
    EXPECT_EQ(m->mrlInfo->own_accrual, 0);
  }
  // The accrual split leaves the members out: all 40 of a fill goes to the group's account.
  b.L("fill")->mlInfo->flow = 40;
  b.model->mInfo->Iteration = 5;
  DistributePos(b.model);
  EXPECT_EQ(group->mrlInfo->current_accrual, 40);
  EXPECT_EQ(a->mrlInfo->current_accrual, 0);
}

// A rent link holds at most what was contributed to the pool and to last fill: 30 held plus 50
// accrued is cut to |contribRent| + |contribLast| = 40 + 0.
TEST_F(OwnershipRoutines, ARentLinkHoldsNoMoreThanItsContributions) {
  B().irent = -1;
  B().contribRent = -40;
  B().contribLast = 0;
  B().prevstglft = 30;
  B().own_accrual = 70;
  B().current_accrual = 50;
  o2->mlInfo->flow = 0;
  UpdateAccrualStglft(b.model);
  EXPECT_EQ(B().stglft, 40);
  EXPECT_EQ(B().own_accrual, 40);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
