// Table lookups of reservoir geometry, tail water and turbine efficiency, each case worked by hand
// from the tables in the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/reservoirs/evaporation.h"
#include "engine/reservoirs/hydropower.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Geometry, AreaElevationAndOutletCapacityFromTheTable) {
  CapturedModel c;
  Node* r = c.AddNode("R", NodeTypes::Reservoir);
  r->m->cpoints = {0, 1000, 3000};
  r->m->apoints = {0, 100, 301};
  r->m->epoints = {100, 110, 120};
  r->m->hpoints = {0, 500, 1000};
  struct Case {
    std::int32_t x;
    float area, elevation;
    std::int32_t capacity;
  };
  const Case cases[] = {
      {-5, 0, 100, 0},        // below the table: the first row
      {0, 0, 100, 0},         // exact points give their row unrounded
      {1000, 100, 110, 500},
      {3000, 301, 120, 1000},
      {5000, 301, 120, 1000},  // above the table: the last row
      // f = 1000 / 2000 = 0.5: area 100 + trunc(100.5 + 0.4999999) = 200, elevation 115,
      // capacity 500 + trunc(250 + 0.4999999) = 750
      {2000, 200, 115, 750},
      // f = 333 / 2000 = 0.1665: area 100 + trunc(33.4665 + 0.4999999) = 133; the elevation is
      // not rounded: 110 + 1.665; capacity 500 + trunc(83.25 + 0.4999999) = 583
      {1333, 133, 111.665f, 583},
      // f = 0.01: area trunc(1 + 0.4999999) = 1, elevation 100.1, capacity trunc(5.4999999) = 5
      {10, 1, 100.1f, 5},
      // f = 0.0025: the area increment 0.5025 rounds to 1, the capacity increment 1.25 to 1
      {1005, 101, 110.025f, 501},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    float y = -1, z = -1;
    std::int32_t q = -1;
    area(k.x, y, z, q, r);
    EXPECT_FLOAT_EQ(y, k.area);
    EXPECT_NEAR(z, k.elevation, 1e-4);
    EXPECT_EQ(q, k.capacity);
  }
}

TEST(Geometry, TablesWithoutAPositiveStorageOrWithOneRow) {
  CapturedModel c;
  Node* r = c.AddNode("R", NodeTypes::Reservoir);
  float y = -1, z = -1;
  std::int32_t q = -1;
  r->m->cpoints = {0};
  r->m->apoints = {40};
  r->m->epoints = {7};
  area(10, y, z, q, r);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(q, 99999999);  // no outlet limit

  r->m->cpoints = {500};
  r->m->apoints = {50};
  r->m->epoints = {10};
  r->m->hpoints = {20};
  for (std::int32_t x : {0, 500, 900}) {
    area(x, y, z, q, r);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(z, 10);
    EXPECT_EQ(q, 20);
  }
}

TEST(Geometry, TailWaterElevationIgnoresEntriesAfterTheLastPositiveFlow) {
  CapturedModel c;
  Node* r = c.AddNode("R", NodeTypes::Reservoir);
  r->m->flowpts = {100, 300, 0};
  r->m->twelevpts = {50, 54, 99};
  struct Case {
    std::int32_t x;
    float z;
  };
  // Between the points: 50 + (x - 100) / 200 * 4.
  for (const Case& k : {Case{50, 50}, Case{100, 50}, Case{200, 52}, Case{250, 53}, Case{300, 54}, Case{1000, 54}}) {
    SCOPED_TRACE(k.x);
    float z = -1;
    TailWaterElev(k.x, z, r);
    EXPECT_FLOAT_EQ(z, k.z);
  }
  float z = -1;
  r->m->flowpts = {200};
  r->m->twelevpts = {7};
  TailWaterElev(5000, z, r);
  EXPECT_EQ(z, 7);
  r->m->flowpts = {0, 0};
  TailWaterElev(5000, z, r);
  EXPECT_EQ(z, 0);
}

TEST(Geometry, InterpolateThroughTwoPointsAndReportsAVerticalLine) {
  CapturedModel c;
  EXPECT_FLOAT_EQ(interpolate(3, 1, 10, 5, 30, &c.model), 20);
  EXPECT_FLOAT_EQ(interpolate(7, 1, 10, 5, 30, &c.model), 40);  // beyond the points: the same line
  EXPECT_FLOAT_EQ(interpolate(1, 1, 10, 5, 30, &c.model), 10);
  EXPECT_FLOAT_EQ(interpolate(9, 2, 4, 2, 4, &c.model), 4);  // one point: no line needed
  EXPECT_THAT(c.errors, IsEmpty());
  EXPECT_FLOAT_EQ(interpolate(9, 2, 4, 2, 6, &c.model), 4);
  EXPECT_THAT(c.errors, ElementsAre("Can't interpolate line y=c for 2 x's."));
}

TEST(Geometry, TurbineEfficiencyFromTheHeadAndFlowTable) {
  CapturedModel c;
  Node* r = c.AddNode("R", NodeTypes::Reservoir);
  r->m->ht = {60, 90};
  r->m->qt = {1000, 3000};
  r->m->efft = Array2D<float>(2, 2);
  r->m->efft(0, 0) = 0.80f;
  r->m->efft(0, 1) = 0.88f;
  r->m->efft(1, 0) = 0.86f;
  r->m->efft(1, 1) = 0.92f;
  struct Case {
    float head;
    std::int32_t flow;
    float efficiency;
    std::int32_t flowUsed;
  };
  const Case cases[] = {
      {60, 1000, 0.80f, 1000},   // both exact
      {90, 3000, 0.92f, 3000},
      {100, 5000, 0.92f, 3000},  // above both tables: the last row and column; the flow is lowered
      {75, 1000, 0.83f, 1000},   // flow exact: 0.80 + 15 / 30 * 0.06
      {60, 2000, 0.84f, 2000},   // head exact: 0.80 + 1000 / 2000 * 0.08
      {90, 1500, 0.875f, 1500},  // head exact, last row: 0.86 + 0.25 * 0.06
      {95, 2000, 0.89f, 2000},   // head above the table counts as the last row
      // neither: at head 75 the columns give 0.83 and 0.88 + 0.5 * 0.04 = 0.90; halfway: 0.865
      {75, 2000, 0.865f, 2000},
      {50, 2000, 0, 2000},  // below the first head or flow: no generation, the flow is kept
      {75, 500, 0, 500},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.head << " " << k.flow);
    std::int32_t q = k.flow;
    EXPECT_NEAR(surfcalc(r, k.head, q, &c.model), k.efficiency, 1e-6);
    EXPECT_EQ(q, k.flowUsed);
  }
  EXPECT_THAT(c.errors, IsEmpty());
}

TEST(Geometry, OnePointEfficiencyTableNeedsAFlowAboveItsPoint) {
  CapturedModel c;
  Node* r = c.AddNode("R", NodeTypes::Reservoir);
  r->m->ht = {60};
  r->m->qt = {1000};
  r->m->efft = Array2D<float>(1, 1);
  r->m->efft(0, 0) = 0.9f;
  struct Case {
    float head;
    std::int32_t flow;
    float efficiency;
    std::int32_t flowUsed;
  };
  for (const Case& k : {Case{60, 1500, 0.9f, 1000}, Case{80, 1001, 0.9f, 1000}, Case{60, 1000, 0, 1000},
                        Case{59, 1500, 0, 1500}}) {
    SCOPED_TRACE(::testing::Message() << k.head << " " << k.flow);
    std::int32_t q = k.flow;
    EXPECT_FLOAT_EQ(surfcalc(r, k.head, q, &c.model), k.efficiency);
    EXPECT_EQ(q, k.flowUsed);
  }
}

// A reservoir with the table 0..1000 of storage: area 0..100, elevation 100..110, outlet 0..100.
// Over a step from 600 to 400 at 0.1 per unit of area: areas 60 and 40, evaporation
// trunc(0.5 * 100 * 0.1 + 0.4999999) = 5 unless less water was left in the reservoir. Until
// iteration 20 the outlet capacity is the table's at the mean storage 500 (50), whose area and
// elevation then stand for the start: area (50 + 40) / 2 = 45, mean elevation (105 + 104) / 2.
// After it the capacity is the mean of the two ends' capacities (50), never above the last one.
TEST(Geometry, EvaporationAndOutletCapacityOfOneStep) {
  struct Case {
    const char* name;
    float rate;
    std::int32_t held;  // what the last solve left in the reservoir
    int iteration;
    bool outlet;
    std::int32_t lastCapacity;
    std::int32_t evap, capacity;
    float area, elevation;
  };
  const Case cases[] = {
      {"first iterations", 0.1f, 1000, 0, true, 0, 5, 50, 45, 104.5f},
      {"at most the water left", 0.1f, 3, 20, true, 0, 3, 50, 45, 104.5f},
      {"after the smoothing iteration, from a lower capacity", 0.1f, 1000, 21, true, 45, 5, 45, 50, 105},
      {"after the smoothing iteration, from a higher capacity", 0.1f, 1000, 21, true, 70, 5, 50, 50, 105},
      {"no outlet limit", 0.1f, 1000, 0, false, 0, 5, -7, 50, 105},
      // a gain rounds like a loss of its size: -trunc(5 + 0.4999999) = -5, never cut
      {"negative rate", -0.1f, 0, 0, false, 0, -5, -7, 50, 105},
      // -2.5 is -2, as 2.5 is 2 (+ 0.4999999 leaves a half unit below the next whole)
      {"negative rate of a half unit", -0.05f, 0, 0, false, 0, -2, -7, 50, 105},
      // -2.6 is -3, as 2.6 is 3
      {"negative rate above a half unit", -0.052f, 0, 0, false, 0, -3, -7, 50, 105},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedModel c;
    Node* r = c.AddNode("R", NodeTypes::Reservoir);
    Node* store = c.AddNode("S", NodeTypes::NonStorage);
    c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum + 1);
    c.model.mInfo->SMOOTHHYDCAP = 20;
    c.model.mInfo->Iteration = k.iteration;
    r->m->cpoints = {0, 1000};
    r->m->apoints = {0, 100};
    r->m->epoints = {100, 110};
    r->m->hpoints = {0, 100};
    r->mnInfo = std::make_unique<MnInfo>();
    MnInfo& ri = *r->mnInfo;
    ri.evaporationrate = Array2D<float>(1, 1, k.rate);
    ri.targetLink = c.AddLink("target", r, store);
    ri.targetLink->mlInfo = std::make_unique<MlInfo>();
    ri.targetLink->mlInfo->flow = k.held;
    if (k.outlet) ri.hydraulicCapNode = store;
    ri.hydCap = k.lastCapacity;
    std::int32_t evap = 0, capacity = -7;
    CalculateNodeEvapAndHydCap(r, &c.model, 600, 400, evap, capacity);
    EXPECT_EQ(evap, k.evap);
    EXPECT_EQ(capacity, k.capacity);
    EXPECT_FLOAT_EQ(ri.area, k.area);
    EXPECT_FLOAT_EQ(ri.avg_elevation, k.elevation);
    EXPECT_FLOAT_EQ(ri.endElevation, 104);
  }
}

// With the default tolerance of 1 %: a reservoir has settled when its end storage moved by at most
// 1 % of the larger of the two, or by at most 1 unit during the first 20 iterations and 5 after.
TEST(EndStorage, SettlesWithinTheRelativeToleranceOrAFewUnits) {
  struct Case {
    std::int32_t stend, stend0;
    int iteration;
    bool settled;
  };
  const Case cases[] = {
      {1000, 1002, 3, true},    // 2 units, within 10.02
      {1002, 1000, 3, true},
      {0, 1, 3, true},          // an empty reservoir: 1 unit is settled
      {0, 2, 3, false},         // 2 are not during the first 20 iterations
      {0, 2, 20, false},
      {0, 2, 21, true},         // after them up to 5 units are
      {0, 5, 21, true},
      {0, 6, 21, false},
      {100, 102, 20, false},    // 2 units above 1.02
      {1000, 1011, 30, false},  // 11 units above 10.11 and 5
      {1000, 1010, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stend << " from " << c.stend0 << " at iteration " << c.iteration);
    EXPECT_EQ(EndStorageSettled(c.stend, c.stend0, 0.01, c.iteration), c.settled);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
