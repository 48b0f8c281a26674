// Small basins from model files, each with its allocation worked out by hand (see the comment in
// each file). Costs: a demand of priority p costs 10p - 50000, a reservoir's storage up to its
// target 10*100 - 50000 = -49000 (default priority 100), storage above the target 0, a sink -10,
// a spill about 3 000 000.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graphassist/model_output_support.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

void ExpectEveryStepBalanced(const RunBasin& b, std::size_t steps) {
  EXPECT_EQ(b.results.size(), steps);
  EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
}

TEST(RunBasin, SeniorDownstreamIsServedFirstAndTheJuniorIsShortInTheDryMonth) {
  RunBasin b("two_priorities.json");
  b.Run();

  EXPECT_THAT(b.Flows("toSenior"), ElementsAre(60, 60));
  EXPECT_THAT(b.Flows("toJunior"), ElementsAre(50, 20));
  EXPECT_THAT(b.Flows("toOutlet"), ElementsAre(40, 0));  // the sink takes what is left
  EXPECT_THAT(b.Flows("reach"), ElementsAre(100, 60));
  EXPECT_THAT(b.Shortages(b.N("Senior")), ElementsAre(0, 0));
  EXPECT_THAT(b.Shortages(b.N("Junior")), ElementsAre(0, 30));
  EXPECT_THAT(b.N("Junior")->mnInfo->demand, ElementsAre(50, 50));
  EXPECT_EQ(b.N("Junior")->mnInfo->demand_shortage[1], 30);
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 2);
}

TEST(RunBasin, ReservoirStoresTowardItsTargetAndCarriesStorageFromStepToStep) {
  RunBasin b("reservoir_target.json");
  b.Run();

  Node* r = b.N("R");
  EXPECT_THAT(b.Storages("R"), ElementsAre(250, 300, 300, 250));
  EXPECT_THAT(b.Flows("release"), ElementsAre(50, 50, 50, 50));
  EXPECT_THAT(b.Flows("river"), ElementsAre(0, 0, 50, 0));
  EXPECT_THAT(r->mnInfo->start_storage, ElementsAre(200, 250, 300, 300));
  EXPECT_THAT(r->mnInfo->end_storage, ElementsAre(250, 300, 300, 250));
  EXPECT_EQ(r->mnInfo->trg_storage[0], 300);
  EXPECT_EQ(r->mnInfo->unreg_inflow[2], 100);
  EXPECT_EQ(r->mnInfo->unreg_inflow[3], 0);
  EXPECT_EQ(r->mnInfo->downstrm_release[2], 100);  // town 50 + sea 50
  EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(0, 0, 0, 0));
  ExpectEveryStepBalanced(b, 4);
}

TEST(RunBasin, VariableCapacityLinkLimitsTheDiversionStepByStep) {
  RunBasin b("variable_capacity.json");
  b.Run();

  EXPECT_THAT(b.Flows("canal"), ElementsAre(30, 80, 0));
  EXPECT_THAT(b.Flows("river"), ElementsAre(70, 20, 100));
  EXPECT_THAT(b.Shortages(b.N("Farm")), ElementsAre(50, 0, 80));
  EXPECT_EQ(b.L("canal")->mrlInfo->link_flow[1], 80);
  ExpectEveryStepBalanced(b, 3);
}

TEST(RunBasin, ConstantCapacityFromTheModelFileLimitsTheDiversion) {
  RunBasin b("constant_capacity.json");
  b.Run();

  EXPECT_THAT(b.Flows("canal"), ElementsAre(30, 30));
  EXPECT_THAT(b.Flows("river"), ElementsAre(70, 70));
  EXPECT_THAT(b.Shortages(b.N("Farm")), ElementsAre(50, 50));
  EXPECT_EQ(b.L("canal")->mlInfo->hi, 30);
  ExpectEveryStepBalanced(b, 2);
}

// The hub links close the mass balance and so carry all the water of a step: 299999999 bounds
// them while the basin's water fits, and the water itself bounds them in a larger basin.
TEST(RunBasin, BoundCeilingIsTheUsualUnlessTheBasinHoldsMore) {
  struct Case {
    const char* file;
    std::int32_t ceiling;
  };
  for (const Case& c : {Case{"two_priorities.json", 299999999}, Case{"reservoir_target.json", 299999999},
                        Case{"large_reservoirs.json", 320001000}}) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    b.Run();
    EXPECT_TRUE(b.errors.empty()) << b.errors.front();
    ASSERT_FALSE(b.results.empty());
    const MinfoStr& info = *b.model->mInfo;
    EXPECT_EQ(info.boundCeiling, c.ceiling);
    for (const Link* hub : {info.stoToMassBal, info.massBalToInf, info.spillToMassBal}) EXPECT_EQ(hub->mlInfo->hi, c.ceiling);
    EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
  }
}

TEST(RunBasin, TwoReservoirsAboveTheUsualCeilingRunAndBalance) {
  RunBasin b("large_reservoirs.json");
  b.Run();

  EXPECT_THAT(b.Storages("Upper"), ElementsAre(160000000, 160000000, 160000000));
  EXPECT_THAT(b.Storages("Lower"), ElementsAre(160000000, 160000000, 160000000));
  EXPECT_THAT(b.Flows("river"), ElementsAre(1000, 1000, 1000));
  EXPECT_THAT(b.Flows("pipe"), ElementsAre(600, 600, 600));
  EXPECT_THAT(b.Flows("mouth"), ElementsAre(400, 400, 400));
  EXPECT_EQ(b.model->mInfo->stoToMassBal->mlInfo->flow, 320000000);
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 3);
}

// Returns through the aquifer count in the ceiling: storage and inflow alone fit it, but not with
// the farm's return of the step before.
TEST(RunBasin, ReturnsFromTheAquiferRaiseTheCeilingWithTheRestOfTheWater) {
  RunBasin b("large_returns.json");
  b.Run();
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  EXPECT_THAT(b.Flows("Farm Canal"), Each(60000000));
  EXPECT_THAT(b.Flows("Lower River to Sea"), ElementsAre(0, 60000000, 60000000, 60000000, 60000000, 60000000));
  EXPECT_THAT(b.Storages("Lake"), Each(250000000));
  EXPECT_EQ(b.model->mInfo->boundCeiling, 370000000);
  ExpectEveryStepBalanced(b, 6);
}

TEST(RunBasin, WaterBeyondThe32BitFlowsStopsTheRunWithAClearError) {
  RunBasin b("large_reservoirs.json");
  for (const char* r : {"Upper", "Lower"}) b.N(r)->m->max_volume = b.N(r)->m->starting_volume = 1100000000;
  try {
    b.Run();
    ADD_FAILURE() << "the run went on";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "The basin takes in 2200001000 units in time step 0 (inflow, starting storage, returns and "
                           "pumping capacity), more than a 32-bit flow can carry (2147483647)");
  }
  EXPECT_TRUE(b.results.empty());
}

TEST(RunBasin, SeasonalLinkVolumeRunsOutAndRestartsOnTheSeasonDate) {
  RunBasin b("seasonal_volume.json");
  b.Run();

  EXPECT_THAT(b.Flows("canal"), ElementsAre(40, 40, 40, 20, 0));
  EXPECT_THAT(b.Shortages(b.N("Farm")), ElementsAre(0, 0, 0, 20, 40));
  EXPECT_EQ(b.L("canal")->mrlInfo->lnktot, 100);
  ExpectEveryStepBalanced(b, 5);
}

TEST(RunBasin, WetAndDryStatesSwitchTheDemandAsTheReservoirDrains) {
  RunBasin b("wet_dry.json");
  b.Run();

  EXPECT_THAT(b.Flows("release"), ElementsAre(80, 80, 80, 80, 30, 30));
  EXPECT_THAT(b.Storages("R"), ElementsAre(720, 640, 560, 480, 450, 420));
  EXPECT_THAT(b.N("City")->mnInfo->demand, ElementsAre(80, 80, 80, 80, 30, 30));
  EXPECT_THAT(b.Shortages(b.N("City")), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(b.model->HydStateTables[0].StateLevelIndex, 0);
  ExpectEveryStepBalanced(b, 6);
}

TEST(RunBasin, ExchangeDemandTakesWhatItsPartnerReceived) {
  RunBasin b("exchange.json");
  b.Run();

  EXPECT_THAT(b.Flows("toPartner"), ElementsAre(30, 30));
  EXPECT_THAT(b.Flows("toExchange"), ElementsAre(30, 20));
  EXPECT_THAT(b.Flows("river"), ElementsAre(40, 0));
  EXPECT_THAT(b.N("Exchange")->mnInfo->demand, ElementsAre(30, 30));
  EXPECT_THAT(b.Shortages(b.N("Exchange")), ElementsAre(0, 10));
  ExpectEveryStepBalanced(b, 2);
}

TEST(RunBasin, ReservoirEvaporatesOverItsMeanSurfaceArea) {
  RunBasin b("evaporation.json");
  b.Run();

  Node* r = b.N("R");
  EXPECT_THAT(b.Storages("R"), ElementsAre(495, 490, 485));
  EXPECT_THAT(std::vector<int>(r->mnInfo->reservoir_evaporation.begin(), r->mnInfo->reservoir_evaporation.begin() + 3),
              ElementsAre(5, 5, 5));
  EXPECT_EQ(r->mnInfo->evapLink->mlInfo->flow, 5);
  EXPECT_FLOAT_EQ(r->mnInfo->area, 48.5f);  // (49 + 48) / 2 in the last month
  ExpectEveryStepBalanced(b, 3);
}

TEST(RunBasin, EndStorageFollowsAnEvaporationEstimateThatAlternates) {
  RunBasin b("evaporation_settling.json");
  b.Run();

  const MnInfo& r = *b.N("R")->mnInfo;
  for (std::size_t t = 0; t < 3; ++t)
    EXPECT_EQ(r.start_storage[t], r.end_storage[t] + r.reservoir_evaporation[t]) << "step " << t;
  EXPECT_EQ(r.start_storage[2], 389);
  EXPECT_EQ(r.end_storage[2], 291);
  EXPECT_EQ(r.reservoir_evaporation[2], 98);
  ExpectEveryStepBalanced(b, 3);
}

TEST(RunBasin, EvaporationBeyondThirtyTwoBitsTakesTheWholeStorageNotAGain) {
  RunBasin b("evaporation.json");
  // A host may set what the model file refuses: an area and rate whose product is 5e10.
  Node* r = b.N("R");
  r->m->apoints = {1e9f, 1e9f};
  r->m->adaEvaporationsM.setDataF(0, 0, 50.0f);
  b.Run();

  EXPECT_THAT(b.Storages("R"), ElementsAre(0, 0, 0));
  EXPECT_THAT(std::vector<int>(r->mnInfo->reservoir_evaporation.begin(), r->mnInfo->reservoir_evaporation.begin() + 3),
              ElementsAre(500, 0, 0));
  ExpectEveryStepBalanced(b, 3);
}

TEST(RunBasin, MinimumVolumeTierHoldsWaterAgainstASeniorDemand) {
  RunBasin b("minimum_volume.json");
  b.Run();

  EXPECT_THAT(b.Storages("R"), ElementsAre(100, 100));
  EXPECT_THAT(b.Flows("release"), ElementsAre(200, 0));
  EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(50, 250));
  ExpectEveryStepBalanced(b, 2);
}

TEST(RunBasin, OutletCapacityLimitsTheRelease) {
  RunBasin b("outlet_capacity.json");
  b.Run();

  EXPECT_THAT(b.Flows("release"), ElementsAre(50, 50));
  EXPECT_THAT(b.Storages("R"), ElementsAre(550, 500));
  EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(30, 30));
  EXPECT_EQ(b.N("R")->mnInfo->hydCap, 50);
  ExpectEveryStepBalanced(b, 2);
}

// Without targets the reservoir keeps nothing, but its outlet still passes what the storage of the
// step allows: 50 of January's 600 go to the town (30 short), the rest spills; February has
// nothing to release (80 short).
TEST(RunBasin, OutletCapacityLimitsTheReleaseOfAReservoirWithoutTargets) {
  RunBasin b("outlet_capacity.json");
  b.N("R")->m->adaTargetsM = TimeSeries();
  b.Run();

  EXPECT_THAT(b.Flows("release"), ElementsAre(50, 0));
  EXPECT_THAT(b.Storages("R"), ElementsAre(0, 0));
  EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(30, 80));
  EXPECT_EQ(b.N("R")->mnInfo->hydraulicCapLink->mlInfo->hi, 50);
  ExpectEveryStepBalanced(b, 2);
}

// The outlet passes a tenth of the storage at the mean storage of the step, rounded:
// January from 600: the first guess ends at the target 0, mean 300, capacity 30, so 570 is left;
// then mean 585 gives 58 (542 left), mean 571 gives 57 (543 left), mean trunc(571.5 + 0.4999999)
// = 571 gives 57 again. February from 543: 27, then mean 529 gives 53 (490 left), mean 516 gives
// 52 (491 left), mean 517 gives 52.
TEST(RunBasin, OutletCapacityFollowsTheMeanStorageOfTheStep) {
  RunBasin b("outlet_by_storage.json");
  b.Run();

  EXPECT_THAT(b.Flows("release"), ElementsAre(57, 52));
  EXPECT_THAT(b.Storages("R"), ElementsAre(543, 491));
  EXPECT_THAT(b.Shortages(b.N("Town")), ElementsAre(23, 28));
  EXPECT_EQ(b.N("R")->mnInfo->hydCap, 52);
  EXPECT_EQ(b.N("R")->mnInfo->hydraulicCapLink->mlInfo->hi, 52);
  ExpectEveryStepBalanced(b, 2);
}

// A negative rate is a gain, rounded as a loss of its size: -truncate(0.5 * (50 + 50) * 0.1 +
// 0.4999999) = -5 in January (areas 50 at 500 and at 505), February (50 at 505, 51 at 510: 5.05)
// and March (51 at 510 and at 515: 5.1). The gain enters with the inflow and stays above the
// target.
TEST(RunBasin, NegativeEvaporationIsAGainThatEntersWithTheInflow) {
  RunBasin b("evaporation.json");
  b.N("R")->m->adaEvaporationsM.setDataF(0, 0, -0.1f);
  b.Run();

  const MnInfo& r = *b.N("R")->mnInfo;
  EXPECT_THAT(b.Storages("R"), ElementsAre(505, 510, 515));
  EXPECT_THAT(std::vector<int>(r.reservoir_evaporation.begin(), r.reservoir_evaporation.begin() + 3), ElementsAre(-5, -5, -5));
  EXPECT_EQ(r.evapLink->mlInfo->hi, 0);
  EXPECT_EQ(r.evapLink->mlInfo->flow, 0);
  ExpectEveryStepBalanced(b, 3);
}

// Hydropower of the lake, by hand. pcnf = 9.8067 * 1233.486771 * 0.3048 = 3686.99330 (English
// units: acre-feet per second times feet gives kW). The elevation is 1000 + storage / 100.
// January: 7000 + 2000 in, the target keeps 8000, the penstock takes 1000. Mean elevation
// (1070 + 1080) / 2 = 1075; tail water at 1000: 995 + 500 / 1000 * 10 = 1000; head 75. Efficiency
// at head 75: 0.80 + 0.5 * 0.06 = 0.83 at 500 and 0.88 + 0.5 * 0.04 = 0.90 at 1500; at 1000:
// 0.865. Flow 1000 / (31 * 86400) s; power 3686.99330 * 1000 / 2678400 * 75 * 0.865 = 89.30469.
// February: 8000 + 1000, 1000 released; elevation 1080, head 80; efficiency 0.84 and
// 0.88 + 2/3 * 0.04 = 0.906667, at 1000: 0.873333; power 3686.99330 * 1000 / 2505600 * 80 *
// 0.873333 = 102.80888. March has no generating hours: power 0.
TEST(RunBasin, HydropowerFromTheHeadAndEfficiencyTables) {
  struct Case {
    const char* name;
    float powmax;
    bool peak;
    float january, february;
  };
  const Case cases[] = {
      {"mean flow", 1000, false, 89.30469f, 102.80888f},
      // peaking: the flow runs in 400 of the 744 (January) and 696 (February) hours
      {"peaking plant", 1000, true, 89.30469f * 744 / 400, 102.80888f * 696 / 400},
      {"capacity limits", 95, false, 89.30469f, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunBasin b("hydropower.json");
    Node* lake = b.N("Lake");
    lake->m->powmax = c.powmax;
    lake->m->peakGeneration = c.peak;
    b.Run();

    const MnInfo& r = *lake->mnInfo;
    EXPECT_THAT(b.Flows("penstock"), ElementsAre(1000, 1000, 1000));
    EXPECT_THAT(b.Storages("Lake"), ElementsAre(8000, 8000, 8000));
    EXPECT_NEAR(r.avg_hydropower[0], c.january, 1e-3);
    EXPECT_NEAR(r.avg_hydropower[1], c.february, 1e-3);
    EXPECT_EQ(r.avg_hydropower[2], 0);
    EXPECT_FLOAT_EQ(r.avg_head[0], 75);
    EXPECT_FLOAT_EQ(r.avg_head[1], 80);
    EXPECT_EQ(r.avg_head[2], 0);  // no generation, no head
    EXPECT_EQ(r.canal_out[0], 1000);
    EXPECT_EQ(r.canal_in[0], 0);
    EXPECT_TRUE(b.errors.empty()) << b.errors.front();
    ExpectEveryStepBalanced(b, 3);
  }
}

// The same month as January above, in hundredths and without an outflow link: the lake releases
// 130000 downstream, 30000 of it to the town it serves directly. Q = 130000 / 100 - 30000 / 100 =
// 1000 units, so the head (75), the efficiency (0.865) and the power (89.30469) are January's;
// the release shown without the direct withdrawal is 130000 - 30000 = 100000 hundredths.
TEST(RunBasin, HydropowerLeavesOutDirectWithdrawalsAndReadsHundredths) {
  RunBasin b("hydropower_direct.json");
  b.Run();

  const MnInfo& r = *b.N("Lake")->mnInfo;
  EXPECT_THAT(b.Flows("intake"), ElementsAre(30000));
  EXPECT_THAT(b.Flows("river"), ElementsAre(100000));
  EXPECT_EQ(r.downstrm_release[0], 130000);
  EXPECT_EQ(r.canal_out[0], 100000);
  EXPECT_FLOAT_EQ(r.avg_head[0], 75);
  EXPECT_NEAR(r.avg_hydropower[0], 89.30469f, 1e-3);
  EXPECT_TRUE(b.errors.empty()) << b.errors.front();
  ExpectEveryStepBalanced(b, 1);
}

TEST(RunBasin, ExchangeLimitLinkCarriesNoMoreThanItsLimitingLinkAndSettlesLate) {
  RunBasin b("exchange_limit.json");
  b.Run();

  EXPECT_THAT(b.Flows("toSenior"), ElementsAre(30, 30));
  EXPECT_THAT(b.Flows("toJunior"), ElementsAre(30, 30));
  EXPECT_THAT(b.Flows("river"), ElementsAre(40, 40));
  EXPECT_THAT(b.Shortages(b.N("Junior")), ElementsAre(50, 50));
  EXPECT_EQ(b.results[0].iterations, 11);
  EXPECT_EQ(b.results[1].iterations, 11);
  ExpectEveryStepBalanced(b, 2);
}

TEST(RunBasin, ResultTablesAreWrittenBesideTheModelFile) {
  RunBasin b("two_priorities.json");
  b.Run();
  int csv = 0;
  for (const auto& e : std::filesystem::directory_iterator(b.Folder())) csv += e.path().extension() == ".csv";
  EXPECT_GE(csv, 2);  // nodes and links
  EXPECT_NE(b.model->Results(), nullptr);
  EXPECT_EQ(b.model->OutputSupportClass, static_cast<void*>(b.model->Results()));
}

// A model keeps its result store when another model runs after it in the same process.
TEST(RunBasin, AModelsResultsOutliveTheNextRun) {
  auto first = std::make_unique<RunBasin>("two_priorities.json");
  first->Run();
  {
    RunBasin second("reservoir_target.json");
    second.Run();
    EXPECT_NE(second.model->Results(), first->model->Results());
  }
  const GraphAssist::ModelOutputSupport* tables = first->model->Results();
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->HeldSteps(), 0);  // flushed at the end of its own run
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
