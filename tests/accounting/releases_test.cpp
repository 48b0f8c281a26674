// Releases from storage accounts to short demands, and the crediting of a net evaporation gain:
// the routines on small networks built by setnet, and basins run through the operating loop.
// Expected values are worked by hand in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership.h"
#include "engine/accounting/releases.h"
#include "engine/driver/process_coverage.h"
#include "engine/network/utils.h"
#include "tests/accounting/account_basin.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// ---- The release step on one demand served by two accounts -----------------------------------

class SharedDemand : public ::testing::Test {
 protected:
  void SetUp() override {
    b.Build();
    a = b.L("ownA");
    o2 = b.L("ownB");
    d = b.N("D");
    r = b.N("R");
    b.model->mInfo->CurrentModelTimeStepIndex = 0;
    b.model->mInfo->Iteration = 1;
    ASSERT_EQ(a->m->cost, -10);
    ASSERT_EQ(o2->m->cost, -5);
  }
  // The demand has been given `delivered` by the natural-flow solve.
  void Delivered(int delivered) { d->mnInfo->demLink->mlInfo->flow = delivered; }
  AccountBasin b{"shared_demand.json"};
  Link* a = nullptr;
  Link* o2 = nullptr;
  Node* d = nullptr;
  Node* r = nullptr;
};

// Short by 80 - 0, balances 50 and 100: the -10 owner is served first with all it holds (50), the
// -5 owner with what is left of the shortage (30). Both go out of the reservoir (demout 80) by
// their own links, which leave it: the outflow link stays closed (no forced release).
TEST_F(SharedDemand, OwnersServeTheShortageInTheirOrderWithinTheirBalances) {
  Delivered(0);
  a->mrlInfo->prevstglft = 50;
  o2->mrlInfo->prevstglft = 100;
  SetDemandReleases(b.model);
  EXPECT_EQ(a->mlInfo->hi, 50);
  EXPECT_EQ(o2->mlInfo->hi, 30);
  EXPECT_EQ(r->mnInfo->demout, 80);
  EXPECT_EQ(r->m->resOutLink->mlInfo->hi, 0);
}

// The same releases (50 by ownA, 30 by ownB) with owner links that start at J, below the dam:
// their water leaves the reservoir by its outflow link, opened by what they release there. Opened
// for releases by links that leave the reservoir, it would let each of them leave twice.
TEST(OutflowAllowance, OnlyReleasesByOwnerLinksBelowTheReservoirOpenItsOutflowLink) {
  struct Case {
    const char* name;
    std::vector<const char*> belowTheDam;
    int outflow;
  };
  const std::vector<Case> cases = {
      {"both leave the reservoir", {}, 0}, {"ownB starts at J", {"ownB"}, 30}, {"both start at J", {"ownA", "ownB"}, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountBasin b("shared_demand.json");
    for (const char* name : c.belowTheDam) {
      Link* l = b.L(name);
      Utils::DisConnectFromNode(l);
      Utils::ConnectFromNode(l, b.N("J"));
    }
    b.Build();
    b.model->mInfo->CurrentModelTimeStepIndex = 0;
    b.model->mInfo->Iteration = 1;
    b.N("D")->mnInfo->demLink->mlInfo->flow = 0;
    b.L("ownA")->mrlInfo->prevstglft = 50;
    b.L("ownB")->mrlInfo->prevstglft = 100;
    SetDemandReleases(b.model);
    EXPECT_EQ(b.L("ownA")->mlInfo->hi, 50);
    EXPECT_EQ(b.L("ownB")->mlInfo->hi, 30);
    EXPECT_EQ(b.N("R")->mnInfo->demout, 80);
    EXPECT_EQ(b.N("R")->m->resOutLink->mlInfo->hi, c.outflow);
  }
}

// The balance is prevstglft + current_accrual + currentLastAccrual - current_evap:
// A 20 + 15 + 0 - 5 = 30, B 100 - 10 = 90. Delivered 30 of 80 leaves 50: A 30, B 20.
TEST_F(SharedDemand, TheBalanceCountsThisStepsAccrualAndEvaporation) {
  Delivered(30);
  a->mrlInfo->prevstglft = 20;
  a->mrlInfo->current_accrual = 15;
  a->mrlInfo->current_evap = 5;
  o2->mrlInfo->prevstglft = 100;
  o2->mrlInfo->current_evap = 10;
  SetDemandReleases(b.model);
  EXPECT_EQ(a->mlInfo->hi, 30);
  EXPECT_EQ(o2->mlInfo->hi, 20);
  EXPECT_EQ(r->mnInfo->demout, 50);
}

// A demand already served (80 of 80 delivered) makes no records: its owners stay closed even if
// they were open before, and the reservoir allows no owner release.
TEST_F(SharedDemand, ADemandThatIsNotShortKeepsItsOwnersClosed) {
  Delivered(80);
  a->mrlInfo->prevstglft = 50;
  o2->mrlInfo->prevstglft = 100;
  a->mlInfo->hi = o2->mlInfo->hi = 7;
  r->mnInfo->demout = 9;
  SetDemandReleases(b.model);
  EXPECT_EQ(a->mlInfo->hi, 0);
  EXPECT_EQ(o2->mlInfo->hi, 0);
  EXPECT_EQ(r->mnInfo->demout, 0);
  EXPECT_EQ(r->m->resOutLink->mlInfo->hi, 0);
}

// A link both owners name as their upstream constraint has 30 of its capacity left (hi 100, flow
// 70): together they get at most 30, the senior first.
TEST_F(SharedDemand, OwnersSharingAnUpstreamLinkTakeNoMoreThanItsCapacityLeft) {
  Delivered(0);
  a->mrlInfo->prevstglft = 50;
  o2->mrlInfo->prevstglft = 100;
  Link* u = b.L("bypass");
  u->mlInfo->hi = 100;
  u->mlInfo->flow = 70;
  a->m->linkConstraintUPS = o2->m->linkConstraintUPS = u;
  SetDemandReleases(b.model);
  EXPECT_EQ(a->mlInfo->hi, 30);
  EXPECT_EQ(o2->mlInfo->hi, 0);
  EXPECT_EQ(a->touched, 0);
  EXPECT_EQ(o2->touched, 0);
}

// Late in the pass (iteration 12) an owner is offered what the network showed it can deliver:
// min(accumshtMaxDeliv 40, balance 100 - accumsht 20) = 40; before that (iteration 11) its whole
// balance. The senior holds nothing here.
TEST_F(SharedDemand, LateInThePassAnOwnerIsOfferedOnlyWhatItCanDeliver) {
  Delivered(0);
  a->mrlInfo->prevstglft = 0;
  o2->mrlInfo->prevstglft = 100;
  o2->mrlInfo->accumsht = 20;
  o2->mrlInfo->accumshtMaxDeliv = 40;
  struct Case {
    int iteration;
    int hi;
  };
  for (const Case c : {Case{11, 80}, Case{12, 40}}) {
    SCOPED_TRACE(c.iteration);
    b.model->mInfo->Iteration = c.iteration;
    SetDemandReleases(b.model);
    EXPECT_EQ(o2->mlInfo->hi, c.hi);
    EXPECT_EQ(a->mlInfo->hi, 0);
  }
}

// B releases through a canal that loses 10 per cent (F = 1 + 0.1 + 0.01 + 0.001 + 0.0001 =
// 1.1111): a shortage of 100 takes rnd(100 x 1.1111) = 111 from its account, of which
// rnd(111 / 1.1111) = 100 arrive; the 11 lost are charged to storage on the canal, whose from-node
// has a channel-loss link of its own. The reservoir lets all 111 go.
TEST_F(SharedDemand, AReleaseThroughALossyCanalTakesTheLossFromTheAccount) {
  Delivered(0);
  d->mnInfo->nodedemand(0, 0) = 100;
  a->mrlInfo->prevstglft = 0;
  o2->mrlInfo->prevstglft = 900;
  Link* canal = b.L("bypass");
  canal->m->loss_coef = 0.1f;
  canal->from->mnInfo->chanLossLink = b.L("JOut");
  o2->m->linkChannelLoss = canal;
  SetDemandReleases(b.model);
  EXPECT_EQ(o2->mlInfo->hi, 100);
  EXPECT_EQ(canal->mrlInfo->attributeLossToStg, 11);
  EXPECT_EQ(r->mnInfo->demout, 111);
}

// Members of a group hold nothing themselves and draw together on their group's account (150):
// A (cost -10) short by 100 is served first and takes 100; B (cost -5) short by 80 gets the
// 150 - 100 = 50 left.
TEST(ReleasesGroups, MembersOfAGroupDrawTogetherOnTheGroupsAccount) {
  AccountBasin b("group_account.json");
  b.Build();
  b.model->mInfo->CurrentModelTimeStepIndex = 0;
  b.model->mInfo->Iteration = 1;
  Link* a = b.L("ownA");
  Link* o2 = b.L("ownB");
  a->m->cost = -10;
  o2->m->cost = -5;
  b.N("DA")->mnInfo->nodedemand(0, 0) = 100;
  b.N("DB")->mnInfo->nodedemand(0, 0) = 80;
  ASSERT_EQ(b.L("fill.Group1")->mrlInfo->prevstglft, 150);
  SetDemandReleases(b.model);
  EXPECT_EQ(a->mlInfo->hi, 100);
  EXPECT_EQ(o2->mlInfo->hi, 50);
  EXPECT_EQ(b.N("R")->mnInfo->demout, 150);
}

// ---- Negative evaporation ----------------------------------------------------------------------

class NegativeEvaporation : public ::testing::Test {
 protected:
  void SetUp() override {
    b.Build();
    a = b.L("ownA");
    o2 = b.L("ownB");
    r = b.N("R");
    ASSERT_TRUE(r->mnInfo->parent);
    ASSERT_EQ(a->mrlInfo->cap_own, 300);
    ASSERT_EQ(o2->mrlInfo->cap_own, 100);
  }
  AccountBasin b{"two_owners.json"};
  Link* a = nullptr;
  Link* o2 = nullptr;
  Node* r = nullptr;
};

// A gain of 12 goes by cap_own - contribLast (300, 94) into each account's space not set aside
// for last fill (A 300 - 298 = 2, B 100 - 90 - 6 = 4): 12 x 300/394 = 9.1 overflows A's 2, the
// rest goes to B, which fills its 4; the 6 left go to the last-fill contributions (B's 6). At an
// even iteration (a natural-flow step) nothing is credited.
TEST_F(NegativeEvaporation, AGainFillsTheAccountsSpaceThenTheirLastFill) {
  r->mnInfo->evpt = -12;
  a->mrlInfo->prevstglft = 298;
  o2->mrlInfo->prevstglft = 90;
  o2->mrlInfo->contribLast = 6;
  a->mrlInfo->current_evap = o2->mrlInfo->current_evap = 1;
  struct Case {
    int iteration;
    int evapA, evapB;
  };
  for (const Case c : {Case{2, 1, 1}, Case{3, 1 - 2, 1 - 4 - 6}}) {
    SCOPED_TRACE(c.iteration);
    b.model->mInfo->Iteration = c.iteration;
    DistribNegEvap(b.model);
    EXPECT_EQ(a->mrlInfo->current_evap, c.evapA);
    EXPECT_EQ(o2->mrlInfo->current_evap, c.evapB);
  }
}

// With room enough, a gain of 20 splits by capacity owned: 15 and 5.
TEST_F(NegativeEvaporation, AGainSplitsByCapacityOwned) {
  r->mnInfo->evpt = -20;
  b.model->mInfo->Iteration = 1;
  DistribNegEvap(b.model);
  EXPECT_EQ(a->mrlInfo->current_evap, -15);
  EXPECT_EQ(o2->mrlInfo->current_evap, -5);
  // A loss is left to the evaporation split.
  r->mnInfo->evpt = 20;
  DistribNegEvap(b.model);
  EXPECT_EQ(a->mrlInfo->current_evap, -15);
}

TEST_F(NegativeEvaporation, TheOwnerListHasARecordPerAccount) {
  a->mrlInfo->prevstglft = 100;
  o2->mrlInfo->contribLast = 30;
  diststr* list = nullptr;
  BuildOwnerDistList(list, r, 0);
  std::map<std::string, std::pair<int, int>> got;  // weight, upper bound
  for (diststr* d = list; d; d = d->next) got[d->referencePtr->name] = {d->extra, d->constraintHi};
  while (list) fake_free_diststr(list);
  EXPECT_EQ(got["ownA"], std::make_pair(300, 200));
  EXPECT_EQ(got["ownB"], std::make_pair(70, 70));
  BuildOwnerDistList(list, r, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->referencePtr, o2);
  EXPECT_EQ(list->extra, 30);
  EXPECT_EQ(list->constraintHi, 30);
  EXPECT_EQ(list->next, nullptr);
  while (list) fake_free_diststr(list);
}

// ---- Through the operating loop ----------------------------------------------------------------

// Two releases of one step, each through its own owner, each charged to the account that called
// for it. January to April the right's 100 a month splits 75 / 25 by capacity owned; from May A's
// demand takes 100 a month and B's 40, with no inflow:
//   end of step   Jan Feb Mar Apr May Jun Jul
//   A              75 150 225 300 200 100   0
//   B              25  50  75 100  60  20   0   (July: B holds 20 of the 40 asked for)
//   storage       100 200 300 400 260 120   0
TEST(ReleasesRun, TwoOwnersReleaseInADrySeasonEachChargedForItsOwnCall) {
  AccountBasin run("two_owners_dry.json");
  run.RunLoop("R");
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(75, 150, 225, 300, 200, 100, 0));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(25, 50, 75, 100, 60, 20, 0));
  EXPECT_THAT(run.Flows("ownA"), ::testing::ElementsAre(0, 0, 0, 0, 100, 100, 100));
  EXPECT_THAT(run.Flows("ownB"), ::testing::ElementsAre(0, 0, 0, 0, 40, 40, 20));
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(100, 200, 300, 400, 260, 120, 0));
  for (const AccountStep& s : run.accounts) EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
  // Nothing of the owners' water leaves the reservoir except to their demands.
  EXPECT_THAT(run.Flows("release"), ::testing::Each(0));
  EXPECT_EQ(RunBasin::Shortages(run.N("DB")).at(6), 20);
  EXPECT_EQ(RunBasin::Shortages(run.N("DA")).at(6), 0);
}

// Two demands short by 100 and 40 draw on their accounts under a shared limit of 50 (the canal's
// capacity, which carries nothing): the -10 owner A takes all 50 each month, B nothing.
//   end of step   Jan Feb Mar
//   A             250 200 150
//   B             100 100 100
//   storage       350 300 250
TEST(ReleasesRun, TwoDemandsDrawInOwnerOrderUnderASharedLinkLimit) {
  RunBasin run("shared_limit.json");
  run.Run();
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Flows("ownA"), ::testing::ElementsAre(50, 50, 50));
  EXPECT_THAT(run.Flows("ownB"), ::testing::ElementsAre(0, 0, 0));
  EXPECT_THAT(run.Flows("canal"), ::testing::Each(0));
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(350, 300, 250));
  EXPECT_EQ(run.L("ownA")->mrlInfo->stglft, 150);
  EXPECT_EQ(run.L("ownB")->mrlInfo->stglft, 100);
  EXPECT_THAT(RunBasin::Shortages(run.N("DA")), ::testing::ElementsAre(50, 50, 50));
  EXPECT_THAT(RunBasin::Shortages(run.N("DB")), ::testing::ElementsAre(40, 40, 40));
}

// The engine entry runs the same basin to its end: nothing refuses accounts in a reservoir on its
// own, and the releases are those worked above.
TEST(ReleasesRun, TheEngineEntryRunsAReservoirWithAccountsOnItsOwn) {
  RunBasin run("two_owners_dry.json");
  run.Run();
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  ASSERT_EQ(run.results.size(), 7u);
  EXPECT_THAT(run.Flows("ownA"), ::testing::ElementsAre(0, 0, 0, 0, 100, 100, 100));
  EXPECT_THAT(run.Flows("ownB"), ::testing::ElementsAre(0, 0, 0, 0, 40, 40, 20));
  EXPECT_EQ(run.L("ownA")->mrlInfo->stglft, 0);
  EXPECT_EQ(run.L("ownB")->mrlInfo->stglft, 0);
}

// One demand short by 80 a month on two accounts holding 50 (cost -10) and 100 (cost -5):
//   January: A gives all its 50, B the other 30      -> A 0, B 70, storage 70
//   February: A has nothing; B gives its 70          -> A 0, B 0, storage 0, 10 short
//   March: nothing left                              -> 80 short
TEST(ReleasesRun, AShortDemandDrawsOnItsAccountsInOwnerOrder) {
  AccountBasin run("shared_demand.json");
  run.RunLoop("R");
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Flows("ownA"), ::testing::ElementsAre(50, 0, 0));
  EXPECT_THAT(run.Flows("ownB"), ::testing::ElementsAre(30, 70, 0));
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(0, 0, 0));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(70, 0, 0));
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(70, 0, 0));
  for (const AccountStep& s : run.accounts) EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
  EXPECT_THAT(RunBasin::Shortages(run.N("D")), ::testing::ElementsAre(0, 10, 80));
}

// The reservoir evaporates -0.25 x 100 = -25 a month: evpt -25, a net gain of 25 (a gain rounds
// like a loss of its size). It is credited to the accounts by capacity owned (300 and 100, with
// room enough): 18.75 and 6.25, the remaining unit to the larger remainder: 19 and 6 a month.
//   end of step   Jan Feb Mar
//   A             169 188 207
//   B              56  62  68
//   storage       225 250 275
TEST(ReleasesRun, ANetEvaporationGainIsCreditedToTheAccounts) {
  AccountBasin run("two_owners_gain.json");
  run.RunLoop("R");
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(225, 250, 275));
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(169, 188, 207));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(56, 62, 68));
  for (const AccountStep& s : run.accounts) EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
}

// Accounts run whatever they serve, flow-through demands with a bypass credit among them.
TEST(ReleasesCoverage, NoAccountIsRefused) {
  struct Case {
    const char* name;
    void (*change)(AccountBasin&);
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"plain", [](AccountBasin&) {}, ""},
      {"balance date", [](AccountBasin& b) { b.model->accBalanceDates.Add(Date::FromYmd(1980, 4, 1)); },
       ""},
      {"rent date", [](AccountBasin& b) { b.model->rentPoolDates.Add(Date::FromYmd(1980, 4, 1)); }, ""},
      {"renter", [](AccountBasin& b) { b.L("ownB")->mrlInfo->irent = -1; }, ""},
      {"last-fill contributor", [](AccountBasin& b) { b.L("ownA")->m->lastFill = 1; }, ""},
      {"reservoir system", [](AccountBasin& b) { b.N("R")->m->sysnum = 2; },
       ""},
      {"flow-through owners", [](AccountBasin& b) { b.model->mInfo->hasFTOwners = true; }, ""},
      {"owner of a demand with a bypass link", [](AccountBasin& b) { b.L("ownA")->to->m->pdstrm = b.L("ownB"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountBasin b("two_owners.json");
    b.Build();
    c.change(b);
    EXPECT_EQ(FirstProcessNotSimulated(b.model), c.refusal);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
