// Storage accounts run end to end through the engine entry: child reservoirs targeted from their
// mother, and the balancing of reservoir systems on a balance date. Expected figures are worked
// by hand from the rules in the comments; every node balances at every converged step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The storage left of every owner at the end of every step: read when the next step's date is
// announced (before anything of that step, a rent date's lending too, touches it) and after the
// last step.
class AccountRun : public RunBasin {
 public:
  explicit AccountRun(const std::string& file) : RunBasin(file) {
    model->OnMessage.Add([this](const std::string& s) {
      if (s.empty() || s.find_first_not_of("0123456789/") != std::string::npos) return;
      if (dates_++ > 0) Snapshot(true);
    });
  }
  void RunToEnd(bool backRouting = false) {
    Run(backRouting);
    Snapshot(false);
  }
  std::vector<int> Left(const std::string& owner) const {
    std::vector<int> out;
    for (const auto& s : left_) out.push_back(s.at(owner));
    return out;
  }
  std::vector<int> Accrued(const std::string& owner) const {
    std::vector<int> out;
    for (const auto& s : accrued_) out.push_back(s.at(owner));
    return out;
  }

 private:
  void Snapshot(bool previous) {
    const MinfoStr& info = *model->mInfo;
    std::map<std::string, int> left, accrued;
    for (int k = 0; k < info.ownerListLen; ++k) {
      const MrlInfo& r = *info.ownerList[static_cast<std::size_t>(k)]->mrlInfo;
      left[info.ownerList[static_cast<std::size_t>(k)]->name] = previous ? r.prevstglft : r.stglft;
      accrued[info.ownerList[static_cast<std::size_t>(k)]->name] = previous ? r.prevownacrul : r.own_accrual;
    }
    left_.push_back(left);
    accrued_.push_back(accrued);
  }
  std::vector<std::map<std::string, int>> left_, accrued_;
  int dates_ = 0;
};

// Lake (target 600) holds C1 (senior right fill1, season 400) and C2 (junior right fill2, season
// 300); 250 arrive each month. At each step the mother's target less what her children hold is
// laid on the rights in right order, each up to its season's room:
//   Jan: 600 - 0   = 600 -> fill1 400, fill2 200; 250 arrive: fill1 250.
//   Feb: 600 - 250 = 350 -> fill1 150 (400 - 250), fill2 200; fill1 150, fill2 100.
//   Mar: 600 - 500 = 100 -> fill1 0, fill2 100; fill2 100, the other 150 pass the lake.
//   Apr: 600 - 600 = 0; everything passes the lake.
// With D1 calling for 100 in April, own1 releases it from C1 (C1 300). The projected storage is
// 600 - 100, so 100 of target is laid on the rights: fill1 has used its season, fill2 (room 100)
// takes 100 and C2 holds 300; 150 pass the lake.
TEST(ChildAccountsRun, TheMothersTargetFillsHerChildrenInRightOrder) {
  struct Case {
    const char* name;
    int aprilDemand;
    std::vector<int> c1, c2, bypass, own1;
  };
  const std::vector<Case> cases = {
      {"nobody calls for water", 0, {250, 400, 400, 400}, {0, 100, 200, 200}, {0, 0, 150, 250}, {0, 0, 0, 0}},
      {"a call on the senior account in April", 100, {250, 400, 400, 300}, {0, 100, 200, 300}, {0, 0, 150, 150},
       {0, 0, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRun b("child_accounts.json");
    if (c.aprilDemand > 0) {
      TimeSeries& d = b.N("D1")->m->adaDemandsM;
      d.setDataL(1, c.aprilDemand);
      d.setDate(1, Date::FromYmd(1980, 4, 1));
    }
    b.RunToEnd();
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    ASSERT_EQ(b.results.size(), 4u);
    EXPECT_EQ(b.Storages("C1"), c.c1);
    EXPECT_EQ(b.Storages("C2"), c.c2);
    EXPECT_EQ(b.Flows("bypass"), c.bypass);
    EXPECT_EQ(b.Flows("own1"), c.own1);
    // The mother holds what her children hold; each child's account holds the child's water.
    std::vector<int> lake;
    for (std::size_t t = 0; t < c.c1.size(); ++t) lake.push_back(c.c1[t] + c.c2[t]);
    EXPECT_EQ(b.Storages("Lake"), lake);
    EXPECT_EQ(b.Left("own1"), c.c1);
    EXPECT_EQ(b.Left("own2"), c.c2);
  }
}

// Nothing flows in the basin; only the balancing of 1 January (the second step) moves water
// between the accounts. R1 holds a1 (owns 700) and b1 (300) of the senior right, R2 holds a2 (500)
// of the junior one; a1, b1 start with 100, a2 with 200.
//   excess in R1 on its own (R1 300, paper 200): 100 to the space to fill, 600 : 200 -> 75, 25.
//   paper above R1 (R1 150, paper 200): 50 taken by capacity owned, 700 : 300 -> 35, 15.
//   system of R1 and R2, excess in R2 (200 + 300 against 400): the 100 go to the senior right
//   first, whose room is 800 -> 75, 25 to a1, b1; a2 keeps 200 though R2 holds 300.
//   system, paper above physical (200 + 50 against 400): 150 taken by capacity owned
//   700 : 300 : 500 -> 70, 30, 50.
//   the balance date is also the accrual date: as the first case, and the accruals restart at the
//   balanced storage left.
TEST(BalancingRun, TheBalanceDateReconcilesEachSystemsAccountsWithItsStorage) {
  struct Case {
    const char* name;
    int r1, r2, sysnum;
    bool accrualDate;
    int a1, b1, a2;
    std::vector<std::string> warnings;  // until the balance date the accounts hold what they started with
  };
  const std::string above = "storage accounts hold more than their reservoir: the accounts of ";
  const std::vector<Case> cases = {
      {"excess in a reservoir on its own", 300, 200, 0, false, 175, 125, 200, {}},
      {"paper above a reservoir on its own", 150, 200, 0, false, 65, 85, 200,
       {above + "reservoir 'R1' hold 200 at the end of step 0 (1979-12-01), 50 more than the 150 stored"}},
      {"excess in a system", 200, 300, 1, false, 175, 125, 200, {}},
      {"paper above a system", 200, 50, 1, false, 30, 70, 150,
       {above + "reservoirs 'R2', 'R1' (reservoir system 1) hold 400 at the end of step 0 (1979-12-01), 150 more than "
                "the 250 stored"}},
      {"balance on the accrual date", 300, 200, 0, true, 175, 125, 200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRun b("balancing.json");
    b.N("R1")->m->starting_volume = c.r1;
    b.N("R2")->m->starting_volume = c.r2;
    b.N("R1")->m->sysnum = b.N("R2")->m->sysnum = c.sysnum;
    if (c.accrualDate) b.model->accrualDate = Date::FromYmd(1980, 1, 1);
    std::vector<std::string> events;
    b.model->PreBalance.Add([&] { events.push_back("pre " + std::to_string(b.model->mInfo->CurrentModelTimeStepIndex)); });
    b.model->PostBalance.Add([&] { events.push_back("post " + std::to_string(b.model->mInfo->CurrentModelTimeStepIndex)); });
    b.RunToEnd();
    EXPECT_EQ(b.errors, c.warnings);
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    EXPECT_THAT(events, ElementsAre("pre 1", "post 1"));
    EXPECT_EQ(b.Storages("R1"), (std::vector<int>{c.r1, c.r1}));
    EXPECT_EQ(b.Storages("R2"), (std::vector<int>{c.r2, c.r2}));
    // December is no balance date: the accounts keep their starting water.
    EXPECT_THAT(b.Left("a1"), ElementsAre(100, c.a1));
    EXPECT_THAT(b.Left("b1"), ElementsAre(100, c.b1));
    EXPECT_THAT(b.Left("a2"), ElementsAre(200, c.a2));
    // After the balancing each system's accounts add up to its storage.
    if (c.sysnum == 0) {
      EXPECT_EQ(c.a1 + c.b1, c.r1);
      EXPECT_EQ(c.a2, c.r2);
    } else {
      EXPECT_EQ(c.a1 + c.b1 + c.a2, c.r1 + c.r2);
    }
    if (c.accrualDate) {
      EXPECT_THAT(b.Accrued("a1"), ElementsAre(100, c.a1));
    }
  }
}

// The same lake with an area of 100 at every storage and 0.1 of evaporation a month: 10 a month,
// shared among the children by their mean storage of the step and charged to their accounts.
//   Jan: the lake holds 250 after the solve, in C1: 10 evaporate, all from C1 (its mean storage
//        (0 + 240) / 2 = 120, C2's 0). fill1 takes the 250 arriving: C1 250 - 10 = 240.
//   Feb: C1 (240 + 400) / 2 = 320, C2 (0 + 80) / 2 = 40: 8.89, 1.11 -> 9, 1. Target 600 less the
//        projected 240 - 10: 370 on the rights, fill1 up to 400 - 240 + 9 = 169, fill2 the rest;
//        of the 250, fill1 169 and fill2 81: C1 240 + 169 - 9 = 400, C2 81 - 1 = 80.
//   Mar: 400 and 140: 7.41, 2.59 -> 7, 3. 600 - (480 - 10) = 130 on the rights: fill1 7 (its
//        evaporation), fill2 123; 120 pass. C1 400, C2 200.
//   Apr: 400 and 200: 6.67, 3.33 -> 7, 3. fill1 7, fill2 3; 240 pass.
TEST(ChildAccountsRun, TheMothersEvaporationIsSharedByHerChildrensStorage) {
  AccountRun b("child_accounts.json");
  Mnode& lake = *b.N("Lake")->m;
  lake.cpoints = {0, 1000};
  lake.apoints = {100, 100};
  lake.epoints = {0, 10};
  lake.adaEvaporationsM = TimeSeries(true);
  lake.adaEvaporationsM.setDataF(0, 0, 0.1f);
  lake.adaEvaporationsM.setDate(0, Date::FromYmd(1980, 1, 1));
  b.RunToEnd();
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
  const auto evaporation = [&b](const char* name) {
    const auto& e = b.N(name)->mnInfo->reservoir_evaporation;
    return std::vector<int>(e.begin(), e.begin() + 4);
  };
  EXPECT_THAT(evaporation("Lake"), ElementsAre(10, 10, 10, 10));
  EXPECT_THAT(evaporation("C1"), ElementsAre(10, 9, 7, 7));
  EXPECT_THAT(evaporation("C2"), ElementsAre(0, 1, 3, 3));
  EXPECT_THAT(b.Storages("C1"), ElementsAre(240, 400, 400, 400));
  EXPECT_THAT(b.Storages("C2"), ElementsAre(0, 80, 200, 200));
  EXPECT_THAT(b.Storages("Lake"), ElementsAre(240, 480, 600, 600));
  EXPECT_THAT(b.Flows("fill1"), ElementsAre(250, 169, 7, 7));
  EXPECT_THAT(b.Flows("fill2"), ElementsAre(0, 81, 123, 3));
  EXPECT_THAT(b.Flows("bypass"), ElementsAre(0, 0, 120, 240));
  EXPECT_EQ(b.Left("own1"), b.Storages("C1"));
  EXPECT_EQ(b.Left("own2"), b.Storages("C2"));
}

// A reservoir group is one physical reservoir, the mother, whose children are its accounts: her
// storage is her own part (water in no child) plus her children's, at the start and the end of
// every step; water that reaches her directly joins her own part, which alone carries into her
// next start; her evaporation (area 100 x 0.1 = 10 a month) is shared among her own part and her
// children by their mean storage ((start + end) / 2). Figures per step, own part | A | B:
//
// Without accounts (group_own_part.json): Lake 315 of which A 140, B 130, own 315 - 270 = 45;
// 40 reach Lake, A releases 20 to Town.
//   Jan: means (45 + 83) / 2 = 64, (140 + 116) / 2 = 128, (130 + 126) / 2 = 128 of 320: 2, 4, 4.
//        Ends 45 + 40 - 2 = 83, 140 - 20 - 4 = 116, 130 - 4 = 126; Lake 325.
//   Feb: means 101, 104, 124 of 329: 3.07, 3.16, 3.77 -> 3, 3, 3 and the unit left to B: 3, 3, 4.
//        Ends 120, 93, 122; Lake 335.
//   Mar: means 138, 82, 120 of 340: 4.06, 2.41, 3.53 -> 4, 2, 3 and the unit to B: 4, 2, 4.
//        Ends 156, 71, 118; Lake 345.
// With accounts (group_own_part_accounts.json): Lake 585 of which A 200 (ownA's), own 385; 40
// reach Lake, 100 arrive at River. The lake's target (1000) asks the right fill for more than its
// room, which is its season (300) less what ownA accrued (200 to start with) plus the evaporation
// the account is charged this step.
//   Jan: means (385 + 419) / 2 = 402, (200 + 276) / 2 = 238 of 640: 6.28, 3.72 -> 6, 4. fill takes
//        300 - 200 + 4 = 104 of the 100 there are; ownA releases 20. Ends 419, 276; Lake 695.
//   Feb: means 436, 268 of 704: 6.19, 3.81 -> 6, 4; fill 300 - 296 + 4 = 8. Ends 453, 260; Lake 713.
//   Mar: means 469, 250 of 719: 6.52, 3.48 -> 7, 3; fill 300 - 300 + 3 = 3. Ends 486, 240; Lake 726.
TEST(ReservoirGroupRun, TheMotherIsTheWholeReservoirAndKeepsWhatReachesHerDirectly) {
  struct Case {
    const char* file;
    std::vector<int> lakeStart, lakeEnd, lakeEvap, ownEvap;
    std::map<std::string, std::vector<int>> childEnd, childEvap;
    std::vector<int> fill;  // empty: no account
  };
  const std::vector<Case> cases = {
      {"group_own_part.json", {315, 325, 335}, {325, 335, 345}, {10, 10, 10}, {2, 3, 4},
       {{"A", {116, 93, 71}}, {"B", {126, 122, 118}}}, {{"A", {4, 3, 2}}, {"B", {4, 4, 4}}}, {}},
      {"group_own_part_accounts.json", {585, 695, 713}, {695, 713, 726}, {10, 10, 10}, {6, 6, 7},
       {{"A", {276, 260, 240}}}, {{"A", {4, 4, 3}}}, {100, 8, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    AccountRun b(c.file);
    b.RunToEnd();
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    const MnInfo& lake = *b.N("Lake")->mnInfo;
    const auto steps = [](const std::vector<int>& v) { return std::vector<int>(v.begin(), v.begin() + 3); };
    const auto evaporation = [&b](const char* name) {
      const auto& e = b.N(name)->mnInfo->reservoir_evaporation;
      return std::vector<int>(e.begin(), e.begin() + 3);
    };
    EXPECT_EQ(steps(lake.start_storage), c.lakeStart);
    EXPECT_EQ(steps(lake.end_storage), c.lakeEnd);
    EXPECT_EQ(evaporation("Lake"), c.lakeEvap);
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(t);
      // Her own part: her storage less her children's; it changes by her inflow and her share alone.
      int ownStart = lake.start_storage[t], ownEnd = lake.end_storage[t], childrenEvap = 0;
      for (const auto& [name, ends] : c.childEnd) {
        const MnInfo& child = *b.N(name)->mnInfo;
        ownStart -= child.start_storage[t];
        ownEnd -= child.end_storage[t];
        childrenEvap += evaporation(name.c_str())[t];
        EXPECT_EQ(child.start_storage[t], t == 0 ? b.N(name)->m->starting_volume : child.end_storage[t - 1]) << name;
      }
      EXPECT_EQ(ownEnd, ownStart + 40 - c.ownEvap[t]);
      EXPECT_EQ(c.lakeEvap[t], c.ownEvap[t] + childrenEvap);
    }
    for (const auto& [name, ends] : c.childEnd) {
      EXPECT_EQ(steps(b.N(name)->mnInfo->end_storage), ends) << name;
      EXPECT_EQ(evaporation(name.c_str()), c.childEvap.at(name)) << name;
    }
    EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(0, 0, 0));
    if (!c.fill.empty()) {
      EXPECT_EQ(b.Flows("fill"), c.fill);
      EXPECT_EQ(b.Flows("ownA"), (std::vector<int>{20, 20, 20}));
      EXPECT_EQ(b.Left("ownA"), c.childEnd.at("A"));
    }
  }
}

// group_full.json by hand: the whole reservoir holds 500 at most. A keeps its 200 (its target),
// so Lake's own part has room for 300 however much her own target asks: of her 200 + 300 in
// January she keeps 300 and lets 200 go to Sea, in February all 300 that arrive.
TEST(ReservoirGroupRun, TheMotherAndHerChildrenTogetherHoldNoMoreThanHerMaxVolume) {
  AccountRun b("group_full.json");
  b.RunToEnd();
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
  EXPECT_THAT(b.Storages("Lake"), ElementsAre(500, 500));
  EXPECT_THAT(b.Storages("A"), ElementsAre(200, 200));
  EXPECT_THAT(b.Flows("out"), ElementsAre(200, 300));
}

// group_accounts_lookahead.json: with back-routing the look-ahead of the last steps runs past the
// end of the run, where A's targets come from its mother's as in every other position; A holds
// more than the room it has left above it, so with no target there it would have nowhere to keep
// its water. The run completes, every node balances and the account holds what A holds.
TEST(ReservoirGroupRun, AChildWithAccountsIsTargetedInTheLookAheadPastTheLastStep) {
  AccountRun b("group_accounts_lookahead.json");
  b.RunToEnd(true);
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
  ASSERT_EQ(b.results.size(), 3u);
  std::vector<int> a = b.Storages("A");
  a.resize(3);
  std::vector<int> left = b.Left("ownA");
  left.resize(3);
  EXPECT_EQ(left, a);
  for (const int s : b.Storages("Lake")) EXPECT_LE(s, 1000);
}

// The shipped child-reservoir example: every node balances at every step, every step ends after a
// storage step, and the accounts hold what the lake holds after the balancing of its first 1 April.
// (The evaporation bounds are re-estimated after the last solve, so a converged evaporation flow
// may stand a unit off its new bound; only the node balances are checked.)
TEST(ChildAccountsRun, TheShippedExampleBalancesEveryNodeAtEveryStep) {
  AccountRun b("../../../examples/accounts/two-owners.json");
  b.model->fname = (b.Folder() / "two-owners.json").string();
  b.RunToEnd();
  EXPECT_THAT(b.errors, IsEmpty());
  std::vector<std::string> imbalances;
  for (const std::string& f : b.balanceFaults)
    if (f.find("imbalance") != std::string::npos) imbalances.push_back(f);
  EXPECT_THAT(imbalances, IsEmpty());
  ASSERT_EQ(b.results.size(), 24u);
  for (const StepResult& s : b.results) {
    EXPECT_GE(s.iterations, 8);
    EXPECT_EQ(s.iterations % 2, 0);
  }
  EXPECT_EQ(b.Storages("Clear Lake"), b.Storages("Clear Lake Accounts"));
  const int april = 3;
  EXPECT_EQ(b.Left("Farm Account")[april] + b.Left("Town Account")[april], b.Storages("Clear Lake Accounts")[april]);
}

// R1 and R3 form system 2, R2 stands alone, R4 has no owners; 100 arrive above each in each month.
// Every right has room (season 500, capacity 1000, target 1000), so each reservoir keeps its 100 a
// month and each account accrues it: 100, then 200. When D1 (served by own1 from R1, in the
// system) calls for 50 in February, own1 releases them: R1 and own1 hold 150.
TEST(BalancingRun, AccountsOfSystemReservoirsAccrueWhatTheirReservoirsStoreAndPayTheirReleases) {
  for (const int call : {0, 50}) {
    SCOPED_TRACE(call);
    AccountRun b("reservoir_systems.json");
    if (call > 0) {
      TimeSeries& d = b.N("D1")->m->adaDemandsM;
      d.setDataL(1, call);
      d.setDate(1, Date::FromYmd(1980, 2, 1));
    }
    b.RunToEnd();
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    EXPECT_THAT(b.Storages("R1"), ElementsAre(100, 200 - call));
    EXPECT_THAT(b.Left("own1"), ElementsAre(100, 200 - call));
    EXPECT_THAT(b.Flows("own1"), ElementsAre(0, call));
    for (const char* r : {"R2", "R3", "R4"}) EXPECT_THAT(b.Storages(r), ElementsAre(100, 200)) << r;
    for (const char* o : {"own2", "own3"}) EXPECT_THAT(b.Left(o), ElementsAre(100, 200)) << o;
    for (const char* l : {"bypass1", "bypass2", "bypass3", "release1", "release2", "release3"})
      EXPECT_THAT(b.Flows(l), ElementsAre(0, 0)) << l;
  }
}

// Basins that settle at once end each step at the earliest the convergence rules allow: with
// owner links only after a storage step and not before 8 solves, without them after 7.
TEST(AccountsRunIterations, OwnerLinksHoldEveryStepOpenForEightSolves) {
  struct Case {
    const char* file;
    int solves;
  };
  const std::vector<Case> cases = {{"child_accounts.json", 8}, {"balancing.json", 8}, {"two_owners.json", 8}, {"river_to_sea.json", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    b.Run();
    ASSERT_FALSE(b.results.empty());
    for (const StepResult& s : b.results) EXPECT_EQ(s.iterations, c.solves);
    EXPECT_THAT(b.balanceFaults, IsEmpty());
  }
}

// The rental pool through the engine entry. ownA (owns 200, holds 200) lends up to 50 to renter
// on the rent date 1 March; renter's demand calls for 30 in March; 1 May is the accrual date.
//   Mar: ownA offers min(50, 200) = 50, renter asks 50: renter holds 50 (cap 50), ownA 150.
//        renter releases 30 to DR: renter 20; R 200 - 30 = 170.
//   May (end of the accrual-date step): the 20 renter did not use go back to ownA, 170; the
//        accrual restarts at 170.
//   Jun: the right's season of 200 has room 30 again: 30 of the inflow accrue to ownA, 200.
TEST(RentalPoolRun, ARentDateLendsWaterAndTheAccrualDateReturnsWhatWasNotUsed) {
  // No routing link: back-routing, asked for, changes nothing.
  for (const bool backRouting : {false, true}) {
    SCOPED_TRACE(backRouting ? "back-routing asked for" : "without back-routing");
    AccountRun b("rent_run.json");
    b.RunToEnd(backRouting);
    EXPECT_FALSE(b.model->storageAccountsWithBackRouting);
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    ASSERT_EQ(b.results.size(), 6u);
    EXPECT_THAT(b.Left("ownA"), ElementsAre(200, 200, 150, 150, 170, 200));
    EXPECT_THAT(b.Left("renter"), ElementsAre(0, 0, 20, 20, 0, 0));
    EXPECT_THAT(b.Flows("renter"), ElementsAre(0, 0, 30, 0, 0, 0));
    EXPECT_THAT(b.Flows("fill"), ElementsAre(0, 0, 0, 0, 0, 30));
    const std::vector<int> storage = b.Storages("R");
    EXPECT_THAT(storage, ElementsAre(200, 200, 170, 170, 170, 200));
    // The accounts, rented water included, hold the reservoir's water at the end of every step.
    for (std::size_t t = 0; t < storage.size(); ++t)
      EXPECT_EQ(b.Left("ownA")[t] + b.Left("renter")[t], storage[t]) << "step " << t;
  }
}

// Last fill through the engine entry. ownC (owns 200, holds 100, contributes to last fill up to
// 40) lends 40 to the last-fill renter lastRenter on 1 February; DL calls for 30 of it. 1 April is
// the accrual and balance date; inflow of 100 a month starts in May; refill is R's last-fill link.
//   Feb: ownC 60 (contributed 40 this season), lastRenter 40 - 30 = 10; R 70.
//   Apr: the renter's 10 are taken off it; ownC's 40 become an outstanding last-fill claim.
//        Balancing: R 70 against paper 60: the 10 go to ownC's space beside its claim: 70.
//   May: the right's season room is 200 - 70 - 40 = 90, the last-fill link's 40 (the claim):
//        fill 90 first (cost -10), refill the other 10, credited to ownC: 70 + 90 + 10 = 170,
//        claim 30.
//   Jun: the season is used up (200 - 170 - 30 = 0); refill brings the 30 of the claim: 200,
//        claim 0; the other 70 pass.
TEST(LastFillRun, LastFillWaterPaysBackTheContributionLentToALastFillRenter) {
  AccountRun b("last_fill_run.json");
  b.RunToEnd();
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
  ASSERT_EQ(b.results.size(), 6u);
  EXPECT_THAT(b.Left("ownC"), ElementsAre(100, 60, 60, 70, 170, 200));
  EXPECT_THAT(b.Left("lastRenter"), ElementsAre(0, 10, 10, 0, 0, 0));
  EXPECT_THAT(b.Flows("lastRenter"), ElementsAre(0, 30, 0, 0, 0, 0));
  EXPECT_THAT(b.Flows("fill"), ElementsAre(0, 0, 0, 0, 90, 0));
  EXPECT_THAT(b.Flows("refill"), ElementsAre(0, 0, 0, 0, 10, 30));
  EXPECT_THAT(b.Flows("bypass"), ElementsAre(0, 0, 0, 0, 0, 70));
  EXPECT_EQ(b.L("ownC")->mrlInfo->contribLast, 0);
  const std::vector<int> storage = b.Storages("R");
  EXPECT_THAT(storage, ElementsAre(100, 70, 70, 70, 170, 200));
  for (std::size_t t = 0; t < storage.size(); ++t)
    EXPECT_EQ(b.Left("ownC")[t] + b.Left("lastRenter")[t], storage[t]) << "step " << t;
}

// Accounts in one reservoir leave the outflow link of a reservoir without accounts alone. The pond
// fills its account with the creek's 100 a month (100, 200, 300). Lake, with no accounts, keeps
// its target of 8000 and releases through its penstock, its resOutLink: 7000 + 2000 - 8000 = 1000
// in January, 1000 of the 1000 arriving in February and March; the town takes its 300 of it.
// Power as worked for the same lake without accounts in the basin (run_basin_test): head 75,
// efficiency 0.865, 3686.99330 * 1000 / 2678400 * 75 * 0.865 = 89.30469 in January; head 80,
// 0.873333, 102.80888 in February; March has no generating hours.
TEST(AccountsBesideOtherReservoirs, AReservoirWithoutAccountsReleasesThroughItsOutflowLink) {
  AccountRun b("outlet_beside_accounts.json");
  b.RunToEnd();
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
  ASSERT_EQ(b.results.size(), 3u);
  EXPECT_THAT(b.Flows("penstock"), ElementsAre(1000, 1000, 1000));
  EXPECT_THAT(b.Flows("town intake"), ElementsAre(300, 300, 300));
  EXPECT_THAT(b.Flows("river"), ElementsAre(700, 700, 700));
  EXPECT_THAT(b.Storages("Lake"), ElementsAre(8000, 8000, 8000));
  EXPECT_THAT(RunBasin::Shortages(b.N("Town")), ElementsAre(0, 0, 0));
  const MnInfo& lake = *b.N("Lake")->mnInfo;
  EXPECT_NEAR(lake.avg_hydropower[0], 89.30469f, 1e-3);
  EXPECT_NEAR(lake.avg_hydropower[1], 102.80888f, 1e-3);
  EXPECT_EQ(lake.avg_hydropower[2], 0);
  EXPECT_THAT(b.Storages("Pond"), ElementsAre(100, 200, 300));
  EXPECT_THAT(b.Left("farm account"), ElementsAre(100, 200, 300));
}

// Account water is released for its owner only. Lake's 400 are all the farm's; the farm calls for
// 100 a month and the account releases them through its owner link, which leaves the lake: 300,
// 200, 100 in lake and account alike. Low Lake below stores before Lake does (priority 60 against
// Lake's 100) or after it (150); either way no water leaves by Lake's outflow link, and Low Lake,
// which nothing else reaches, stays empty.
TEST(AccountsBesideOtherReservoirs, AnAccountReleasesOnlyForItsOwnerWhateverStoresBelow) {
  for (const int priority : {60, 150}) {
    SCOPED_TRACE(priority);
    AccountRun b("account_above_senior_storage.json");
    b.N("Low Lake")->m->priority = {priority};
    b.RunToEnd();
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    ASSERT_EQ(b.results.size(), 3u);
    EXPECT_THAT(b.Flows("farm account"), ElementsAre(100, 100, 100));
    EXPECT_THAT(b.Flows("lake release"), ElementsAre(0, 0, 0));
    EXPECT_THAT(b.Flows("river"), ElementsAre(0, 0, 0));
    EXPECT_THAT(b.Storages("Lake"), ElementsAre(300, 200, 100));
    EXPECT_THAT(b.Left("farm account"), ElementsAre(300, 200, 100));
    EXPECT_THAT(b.Storages("Low Lake"), ElementsAre(0, 0, 0));
    EXPECT_THAT(RunBasin::Shortages(b.N("Farm")), ElementsAre(0, 0, 0));
  }
}

// Water that leaves the account reservoir other than by an owner's release is charged to the
// accounts by their storage, as evaporation is; with one account, all of it.
//   The mill (as senior as the farm) draws 50 a month through its own link: 400 - 100 - 50 = 250,
//   then 100; in March the mill takes 50 of the 100 at the natural-flow step, the account pays
//   them and has 50 left for the farm, which is short 50: 0.
//   Seepage of 0.05 of the mean storage: 0.05 x (400 + 283) / 2 = 17.075 -> 17, 400 - 100 - 17 =
//   283; 0.05 x (283 + 172) / 2 = 11.375 -> 11, 172; 0.05 x (172 + 66) / 2 = 5.95 -> 6, 66.
TEST(AccountsBesideOtherReservoirs, AnAccountPaysForWhatLeavesItsReservoirOtherwise) {
  struct Case {
    const char* name;
    int mill;
    float seepg;
    std::vector<int> lake, mill_intake, farm, farmShortage;
  };
  const std::vector<Case> cases = {
      {"a diversion of its own from the lake", 50, 0, {250, 100, 0}, {50, 50, 50}, {100, 100, 50}, {0, 0, 50}},
      {"seepage", 0, 0.05f, {283, 172, 66}, {0, 0, 0}, {100, 100, 100}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRun b("account_above_senior_storage.json");
    b.N("Mill")->m->adaDemandsM.setDataL(0, c.mill);
    b.N("Lake")->m->seepg = c.seepg;
    b.RunToEnd();
    EXPECT_THAT(b.errors, IsEmpty());
    EXPECT_THAT(b.balanceFaults, IsEmpty());
    ASSERT_EQ(b.results.size(), 3u);
    EXPECT_EQ(b.Storages("Lake"), c.lake);
    EXPECT_EQ(b.Left("farm account"), c.lake);
    EXPECT_EQ(b.Flows("mill intake"), c.mill_intake);
    EXPECT_EQ(b.Flows("farm account"), c.farm);
    std::vector<int> shortage = RunBasin::Shortages(b.N("Farm"));
    shortage.resize(3);
    EXPECT_EQ(shortage, c.farmShortage);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
