// Hydrologic-state selection at a step start and the calendar predicates of balancing, accrual
// and the rental pool.

#include <gtest/gtest.h>

#include <memory>

#include "engine/driver/hydrologic_state.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Two reservoirs of capacity 100 and 300 watched by one table, on a monthly axis from 1/1/1985.
class HydState : public ::testing::Test {
 protected:
  // The order matters: the dates come before UpdateTimeStepsInfo, which derives the axis from
  // them, and the reservoirs come before the run record and the table that refer to them.
  void SetUp() override {
    TimeManager& tm = *c.model.TimeStepManager;
    tm.startingDate = tm.dataStartDate = Date::FromYmd(1985, 1, 1);
    tm.endingDate = tm.dataEndDate = Date::FromYmd(1986, 1, 1);
    tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
    r1 = Res("R1", 100);
    r2 = Res("R2", 300);
    // The record takes the node and link counters as they stand, so both reservoirs must already
    // be in the model.
    c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum);
    HydrologicStateTable t;
    t.Reservoirs = {r1, r2};
    // One row per bound and one column per season. Two bounds separate three states: 0 below 0.3,
    // 1 between them and 2 above 0.6.
    t.hydBounds.Resize(2, 1);
    t.hydBounds(0, 0) = 0.3f;
    t.hydBounds(1, 0) = 0.6f;
    // The model holds a copy of t, so the tests change bounds and state through table() instead.
    c.model.HydStateTables.push_back(t);
  }
  // The run-time record is made by hand because no run prepares it here. Its forecast has 12 rows,
  // one per monthly step of 1985, so StateAt accepts steps 0 to 11.
  Node* Res(const std::string& name, int capacity) {
    Node* n = c.AddNode(name, NodeTypes::Reservoir);
    n->m->max_volume = capacity;
    n->mnInfo = std::make_unique<MnInfo>();
    n->mnInfo->forcast.Resize(12, 1);
    return n;
  }
  // Runs the selection for one step with the given storages and forecasts. The state left by an
  // earlier call is an input too, since the selection may keep it, so a test that depends on it
  // sets StateLevelIndex first.
  int StateAt(int step, int s1, int f1, int s2, int f2) {
    c.model.mInfo->CurrentModelTimeStepIndex = step;
    r1->mnInfo->start = s1;
    r1->mnInfo->forcast(step, 0) = f1;
    r2->mnInfo->start = s2;
    r2->mnInfo->forcast(step, 0) = f2;
    SetHydTableIndex(&c.model);
    return table().StateLevelIndex;
  }
  // Looks the table up on each call; a reference kept across a push_back on HydStateTables could
  // dangle.
  HydrologicStateTable& table() { return c.model.HydStateTables[0]; }

  CapturedModel c;
  Node* r1 = nullptr;
  Node* r2 = nullptr;
};

TEST_F(HydState, RelativeStorageWithForecastPicksTheState) {
  struct Case {
    int s1, f1, s2, f2, previous, state;
  } cases[] = {
      {50, 30, 100, 20, 0, 1},  // (50 + 30 + 100 + 20) / 400 = 0.5
      {50, 0, 30, 0, 2, 0},     // 0.2: below the first bound
      {200, 0, 80, 0, 0, 2},    // 0.7: above the last bound
      {120, 0, 0, 0, 2, 2},     // exactly the first bound: no test applies, the state is kept
      {120, 0, 120, 0, 0, 1},   // exactly the last bound 0.6 belongs to the state below it
  };
  for (const Case& k : cases) {
    // The previous state differs from the expected one except in the case that tests keeping it,
    // so a selection that did nothing would fail the other four.
    table().StateLevelIndex = k.previous;
    EXPECT_EQ(StateAt(0, k.s1, k.f1, k.s2, k.f2), k.state) << k.s1 << "/" << k.s2;
  }
}

TEST_F(HydState, NegativeBoundAndEmptyCapacityGiveStateZero) {
  // The ratio is 200 / 400 = 0.5, which lies between -1 and 0.6 and would otherwise mean state 1.
  table().hydBounds(0, 0) = -1.0f;
  table().StateLevelIndex = 2;
  EXPECT_EQ(StateAt(0, 50, 30, 100, 20), 0);
  r1->m->max_volume = r2->m->max_volume = 0;
  // The stale 2 is put back so that the second 0 has to come from the selection and not from the
  // check before.
  table().StateLevelIndex = 2;
  EXPECT_EQ(StateAt(0, 50, 30, 100, 20), 0);
}

TEST_F(HydState, SeasonalPeriodFollowsTheStepDate) {
  // A water year: October to March uses column 0, April to September column 1.
  table().hydDates.Add(Date::FromYmd(1979, 10, 1));
  // The period dates lie in 1979 and 1980 while the run is in 1985, so only their month and day
  // can decide the column.
  table().hydDates.Add(Date::FromYmd(1980, 4, 1));
  table().hydBounds.Resize(2, 2);
  table().hydBounds(0, 0) = 0.3f, table().hydBounds(1, 0) = 0.6f;
  table().hydBounds(0, 1) = 0.1f, table().hydBounds(1, 1) = 0.2f;
  // All three calls have the same ratio of 0.5, so a different answer can only come from the
  // column in use.
  EXPECT_EQ(StateAt(4, 50, 30, 100, 20), 2);   // 1 May 1985: column 1, 0.5 > 0.2
  EXPECT_EQ(StateAt(11, 50, 30, 100, 20), 1);  // 1 Dec 1985: column 0
  EXPECT_EQ(StateAt(0, 50, 30, 100, 20), 1);   // 1 Jan 1985: still the October period
}

TEST_F(HydState, NodesAndOwnerLinksTakeTheStateOfTheirTable) {
  HydrologicStateTable second;
  second.StateLevelIndex = 3;
  c.model.HydStateTables.push_back(second);
  table().StateLevelIndex = 1;
  Node* d = c.AddNode("D", NodeTypes::Demand);
  d->mnInfo = std::make_unique<MnInfo>();
  // Table numbers count from 1: number 2 finds the second table with its state 3. Zero, a negative
  // number and a number past the last table all give state 0. The 9 written before each call shows
  // that the index is really overwritten.
  for (auto [tableNo, state] : {std::pair{0, 0}, {1, 1}, {2, 3}, {3, 0}, {-1, 0}}) {
    d->m->hydTable = tableNo;
    d->mnInfo->hydStateIndex = 9;
    SetNodeHydStateIndex(&c.model, d);
    EXPECT_EQ(d->mnInfo->hydStateIndex, state) << "table " << tableNo;
  }
  Link* own = c.AddLink("own", r1, d);
  own->mrlInfo = std::make_unique<MrlInfo>();
  own->m->hydTable = 2;
  MinfoStr& info = *c.model.mInfo;
  // The owner list is filled by hand from index 0, and ownerListLen tells how many entries are
  // visited.
  info.ownerList[0] = own;
  info.ownerListLen = 1;
  SetOwnerLinksHydStateIndex(&c.model);
  EXPECT_EQ(own->mrlInfo->hydStateIndex, 3);
}

// The year never matters. A monthly step on 1 June matches a balance date of 15 June, while a
// weekly or daily step must fall on the 15th itself.
TEST(CalendarPredicates, MonthlyStepsMatchTheMonthAndFinerStepsTheDay) {
  Model m;
  m.accBalanceDates.Add(Date::FromYmd(1990, 6, 15));
  m.rentPoolDates.Add(Date::FromYmd(1990, 3, 1));
  struct Case {
    FluvixRunTimeStep kind;
    Date d;
    bool balance, rent;
  } cases[] = {
      {FluvixRunTimeStep::Monthly, Date::FromYmd(1985, 6, 1), true, false},
      {FluvixRunTimeStep::Monthly, Date::FromYmd(1985, 7, 1), false, false},
      {FluvixRunTimeStep::Monthly, Date::FromYmd(2001, 3, 1), false, true},
      {FluvixRunTimeStep::Weekly, Date::FromYmd(1985, 6, 15), true, false},
      {FluvixRunTimeStep::Weekly, Date::FromYmd(1985, 6, 8), false, false},
      {FluvixRunTimeStep::Daily, Date::FromYmd(1985, 3, 1), false, true},
      {FluvixRunTimeStep::Daily, Date::FromYmd(1985, 3, 2), false, false},
  };
  for (const Case& c : cases) {
    m.timeStep = c.kind;
    // Both predicates run on each case, so one that read the other's date list would be caught.
    EXPECT_EQ(IsBalanceDate(&m, c.d), c.balance) << c.d.ToShortString();
    EXPECT_EQ(IsRentDate(&m, c.d), c.rent) << c.d.ToShortString();
  }
}

TEST(CalendarPredicates, AccrualDateAtTheMinimumDisablesAccrual) {
  Model m;
  m.accrualDate = Date::MinValue();
  // Monthly steps compare the month alone, so without a special case any January step would match
  // the minimum date.
  m.timeStep = FluvixRunTimeStep::Monthly;
  EXPECT_FALSE(IsAccrualDate(&m, Date::FromYmd(1985, 1, 1)));  // the minimum date is 1 January
  m.accrualDate = Date::FromYmd(1990, 10, 1);
  EXPECT_TRUE(IsAccrualDate(&m, Date::FromYmd(2000, 10, 1)));
  m.timeStep = FluvixRunTimeStep::Daily;
  EXPECT_TRUE(IsAccrualDate(&m, Date::FromYmd(2000, 10, 1)));
  EXPECT_FALSE(IsAccrualDate(&m, Date::FromYmd(2000, 10, 2)));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
