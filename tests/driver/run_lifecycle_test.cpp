// The run as the host sees it: the order of events and messages, the iteration counts that the
// convergence rules imply, the iteration limit and the Converged veto, a rejected network and an
// infeasible step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/accounting/constraint.h"
#include "engine/driver/fluvix.h"
#include "engine/driver/preflight.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Records every event and report in order: events by name, messages as "msg:", errors as "err:".
class Journal {
 public:
  explicit Journal(Model& m) {
    for (auto [ev, name] : std::vector<std::pair<Event<>*, const char*>>{
             {&m.Init, "Init"},
             {&m.PreTimeSeriesLoad, "PreTimeSeriesLoad"},
             {&m.PostTimeSeriesLoad, "PostTimeSeriesLoad"},
             {&m.IterTop, "IterTop"},
             {&m.IterBottom, "IterBottom"},
             {&m.Converged, "Converged"},
             {&m.PreBalance, "PreBalance"},
             {&m.PostBalance, "PostBalance"},
             {&m.End, "End"}})
      ev->Add([this, n = std::string(name)] { lines.push_back(n); });
    m.OnMessage.Add([this](const std::string& s) { lines.push_back("msg:" + s); });
    m.OnFluvixError.Add([this](const std::string& s) { lines.push_back("err:" + s); });
  }
  std::vector<std::string> lines;
};

// The notifications of one plain step that converges after `solves` solves.
void AppendStep(std::vector<std::string>& out, const std::string& date, int solves) {
  out.push_back("msg:" + date);
  for (int i = 0; i < solves; ++i) {
    out.push_back("IterTop");
    out.push_back("IterBottom");
  }
  out.push_back("Converged");
  out.push_back("msg:             Last Iter: " + std::to_string(solves));
}

class Lifecycle : public ::testing::TestWithParam<bool> {};

TEST_P(Lifecycle, NormalRunRaisesEveryNotificationInOrder) {
  const bool backRouting = GetParam();
  RunBasin b("river_to_sea.json");
  Journal journal(*b.model);
  b.Run(backRouting);

  std::vector<std::string> expected{"msg:PROGRAM  FLUVIX    --  RIVER BASIN SIMULATION PACKAGE",
                                    "msg:Initializing model structures...",
                                    "Init",
                                    std::string("msg:Backrouting flag: ") + (backRouting ? "True" : "False"),
                                    "msg:Backrouting with storage accounts flag: False",
                                    "PreTimeSeriesLoad",
                                    "PostTimeSeriesLoad",
                                    "msg:Solving network..."};
  AppendStep(expected, "3/1/1985", 7);
  AppendStep(expected, "4/1/1985", 7);
  expected.insert(expected.end(), {"End", "msg:Successful completion of program FLUVIX.",
                                   "msg:Releasing model resources...", "elapsed", "msg:Done"});
  ASSERT_EQ(journal.lines.size(), expected.size());
  EXPECT_THAT(journal.lines[expected.size() - 2], MatchesRegex("msg:Done \\(Elapsed: [0-9]+\\.[0-9][0-9] mins\\.\\)"));
  journal.lines[expected.size() - 2] = "elapsed";
  EXPECT_THAT(journal.lines, ElementsAreArray(expected));
  // Without routing links a back-routing request runs the single network and is cleared.
  EXPECT_FALSE(b.model->backRouting);
  EXPECT_THAT(b.Flows("river"), ElementsAre(10, 10));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBackRoutingRequest, Lifecycle, ::testing::Bool());

// Each run starts with full distribution pools, and the pools name no model after it.
TEST(Lifecycle, RunStartsWithFreshDistributionPools) {
  RunBasin b("river_to_sea.json");
  diststrFree();
  sortstrFree();
  b.Run();
  const DistributionPools& pools = DistributionPools::Of(b.model);
  EXPECT_EQ(pools.freeDistStrCount, 75);
  EXPECT_EQ(pools.freeSortStrCount, 75);
  EXPECT_EQ(pools.runModel, nullptr);
}

TEST(Lifecycle, RejectedNetworkStopsAfterTheBuilderReport) {
  RunBasin b("storage_account_without_bypass.json");
  Journal journal(*b.model);
  b.Run();

  EXPECT_THAT(journal.lines, ElementsAre("msg:PROGRAM  FLUVIX    --  RIVER BASIN SIMULATION PACKAGE",
                                         "msg:Initializing model structures...", "Init",
                                         "msg:Backrouting flag: False", "err:Need a bypass link for node R",
                                         "msg:Encountered error - exiting..."));
}

// A mother's starting_volume is the whole reservoir: below her children's, her own part would
// start negative. The model file says so at its place; a host that builds the model itself is
// stopped before the time loop.
TEST(Lifecycle, AMotherStartingBelowHerChildrenIsRefusedBeforeTheTimeLoop) {
  RunBasin b("child_reservoirs_without_accounts.json");
  b.N("Lake")->m->starting_volume = 20;
  b.N("Acct")->m->starting_volume = 30;
  Journal journal(*b.model);
  try {
    b.Run();
    FAIL() << "the run should be refused";
  } catch (const FluvixException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Reservoir Lake starts with 20 (starting_volume), less than her child reservoirs "
                                    "start with (30)"));
  }
  EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains("PreTimeSeriesLoad")));
}

// The entry says how the run ended: completed, stopped at an infeasible step, or failed with the
// builder's or the error's own text (Run returns what RunSolver throws).
TEST(Lifecycle, TheRunSaysHowItEnded) {
  struct Case {
    const char* file;
    void (*edit)(RunBasin&);
    RunStatus::Outcome outcome;
    std::int32_t step;
    const char* reason;
  };
  const Case cases[] = {
      {"river_to_sea.json", nullptr, RunStatus::Outcome::Completed, -1, ""},
      {"dead_end.json", nullptr, RunStatus::Outcome::Infeasible, 1, ""},
      {"storage_account_without_bypass.json", nullptr, RunStatus::Outcome::Failed, -1, "Need a bypass link for node "},
      {"child_reservoirs_without_accounts.json",
       [](RunBasin& b) {
         b.N("Lake")->m->starting_volume = 20;
         b.N("Acct")->m->starting_volume = 30;
       },
       RunStatus::Outcome::Failed, -1, "Reservoir Lake starts with 20 (starting_volume)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    if (c.edit) c.edit(b);
    const RunStatus s = Fluvix::Run(b.model);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.Completed(), c.outcome == RunStatus::Outcome::Completed);
    EXPECT_EQ(s.step, c.step);
    if (*c.reason) EXPECT_THAT(s.reason, HasSubstr(c.reason));
    else EXPECT_EQ(s.reason, "");
  }
}

// The preparation alone, as `fluvix check` runs it: what would stop the run is returned, the
// entry's own progress reports are not raised, and the host's subscriptions are as they were.
TEST(Lifecycle, PreflightReturnsWhatWouldStopTheRunBeforeItsFirstStep) {
  struct Case {
    const char* file;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"river_to_sea.json", {}},
      {"storage_account_without_bypass.json", {"Need a bypass link for node R"}},
      {"back_routing.json", {}},
      {"child_reservoirs_without_accounts.json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    Journal journal(*b.model);
    const std::size_t errorSubscribers = b.model->OnFluvixError.size();
    const std::size_t messageSubscribers = b.model->OnMessage.size();
    const PreflightReport report = Preflight(b.model);
    EXPECT_EQ(report.errors, c.errors);
    EXPECT_EQ(report.ok(), c.errors.empty());
    EXPECT_THAT(report.warnings, ::testing::IsEmpty());
    EXPECT_EQ(b.model->OnFluvixError.size(), errorSubscribers);
    EXPECT_EQ(b.model->OnMessage.size(), messageSubscribers);
    for (const std::string& line : journal.lines) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("Encountered error")));
      EXPECT_THAT(line, ::testing::Not(HasSubstr("Backrouting")));
    }
    // A basin that would run is prepared as far as the run's first step: network built, arrays loaded.
    if (c.errors.empty()) {
      EXPECT_THAT(journal.lines, ElementsAre("PreTimeSeriesLoad", "PostTimeSeriesLoad"));
      ASSERT_NE(b.model->mInfo, nullptr);
      EXPECT_GT(b.model->mInfo->realLinkListLen, 0);
    }
  }
}

struct IterationCase {
  const char* name;
  int maxit;
  int nomaxitmessage;
  int vetoes;  // Converged callbacks that clear convgWatch
  int solves;
  std::vector<std::string> errors;
};

class Iterations : public ::testing::TestWithParam<IterationCase> {};

TEST_P(Iterations, SolvesPerStepFollowTheConvergenceRules) {
  const IterationCase& c = GetParam();
  RunBasin b("river_to_sea.json");
  b.model->maxit = c.maxit;
  b.model->nomaxitmessage = c.nomaxitmessage;
  int solves = 0, converged = 0, vetoesLeft = c.vetoes;
  std::vector<int> solvesPerStep;
  b.model->IterBottom.Add([&] { ++solves; });
  b.model->Converged.Add([&] {
    ++converged;
    if (vetoesLeft > 0 && b.model->mInfo->CurrentModelTimeStepIndex == 0) {
      --vetoesLeft;
      b.model->mInfo->convgWatch = false;
      return;
    }
    solvesPerStep.push_back(solves);
    solves = 0;
  });
  b.Run();

  EXPECT_THAT(solvesPerStep, ElementsAre(c.solves + c.vetoes, c.solves));
  EXPECT_EQ(converged, 2 + c.vetoes);
  EXPECT_EQ(b.model->mInfo->Iteration, c.solves);
  std::vector<std::string> firstStepErrors(b.errors.begin(), b.errors.begin() + std::min(b.errors.size(), c.errors.size()));
  EXPECT_THAT(firstStepErrors, ElementsAreArray(c.errors));
  EXPECT_EQ(b.errors.size(), 2 * c.errors.size());
  EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Iterations,
    ::testing::Values(
        // i <= 6 never ends a pass without storage rights: 7 solves.
        IterationCase{"plain", 100, 0, 0, 7, {}},
        // A veto clears convgWatch once: one more solve, and Converged is raised again.
        IterationCase{"veto", 100, 0, 1, 7, {}},
        // The limit 5 forces the end after 6 solves, with its report; below maxit 10 the first
        // solve's unconverged groundwater is warned about.
        IterationCase{"limit",
                      5,
                      0,
                      0,
                      6,
                      {"No convergence GW iter: 0", "Ran into maximum iterations", "      Month 1", "      Year 1985",
                       " convgw = True", " convgWatch = True", " convgFTHRU = True", " convgSTEND = True"}},
        IterationCase{"limitQuiet", 5, 1, 0, 6, {"No convergence GW iter: 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutputYearCase {
  const char* name;
  FluvixRunTimeStep kind;
  Date start, end;
  std::vector<int> months;
};

class OutputYears : public ::testing::TestWithParam<OutputYearCase> {};

TEST_P(OutputYears, StepsArePlacedInOutputYearsFromTheStartOfTheRun) {
  const OutputYearCase& c = GetParam();
  RunBasin b("river_to_sea.json");
  b.Retime(c.start, c.end, c.kind);
  b.Run();
  EXPECT_THAT(b.Months(), ElementsAreArray(c.months));
  EXPECT_TRUE(b.balanceFaults.empty()) << b.balanceFaults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputYears,
    ::testing::Values(
        // 24 months from October: two output years, October at 0 and September at 11.
        OutputYearCase{"monthlyFromOctober", FluvixRunTimeStep::Monthly, Date::FromYmd(1985, 10, 1),
                       Date::FromYmd(1987, 10, 1), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // Daily output years have 7 steps.
        OutputYearCase{"daily", FluvixRunTimeStep::Daily, Date::FromYmd(1985, 3, 1), Date::FromYmd(1985, 3, 10),
                       {0, 1, 2, 3, 4, 5, 6, 0, 1}},
        OutputYearCase{"weekly", FluvixRunTimeStep::Weekly, Date::FromYmd(1985, 3, 1), Date::FromYmd(1985, 6, 7),
                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputTables, AreFlushedAfterEveryFourteenthStepAndAtTheEnd) {
  RunBasin b("river_to_sea.json");
  b.Retime(Date::FromYmd(1985, 3, 1), Date::FromYmd(1987, 9, 1), FluvixRunTimeStep::Monthly);  // 30 steps
  std::vector<int> flushedAfter;
  int step = 0;
  b.model->OnMessage.Add([&](const std::string& s) {
    if (s.find("Last Iter") != std::string::npos) ++step;
    if (s == "writing Ver8 output") flushedAfter.push_back(step);
  });
  b.Run();
  EXPECT_THAT(flushedAfter, ElementsAre(14, 28));
}

struct InfeasibleCase {
  const char* name;
  const char* file;  // the second step cannot be balanced
  std::string report;
  // The mass-balance check of the infeasible solve: the solver stops with every flow inside its
  // bounds, so the fixed inflow and the links held at their minimums leave these imbalances.
  std::vector<std::string> unbalanced;
  const char* total;
};

class Infeasible : public ::testing::TestWithParam<InfeasibleCase> {};

TEST_P(Infeasible, StepIsDiagnosedWithSpillTrackingLinksAndTheRunEndsWithoutEnd) {
  const InfeasibleCase& c = GetParam();
  RunBasin b(c.file);
  Journal journal(*b.model);
  b.Run();

  ASSERT_EQ(b.N("J")->number, 1);
  std::vector<std::string> errors;
  for (const auto& l : journal.lines)
    if (l.rfind("err:", 0) == 0) errors.push_back(l.substr(4));
  // The check after the failed solve, its repetition before the spill links go in, then the diagnosis.
  std::vector<std::string> expected{"During Normal iter sequence"};
  const auto check = [&] {
    expected.insert(expected.end(), c.unbalanced.begin(), c.unbalanced.end());
    expected.push_back(c.total);
  };
  check();
  expected.push_back("Iteration 0 is messed");
  expected.push_back(" !!! No Feasible Solution in Current Period !!! Bye!");
  expected.push_back("Before spill added");
  check();
  expected.push_back("Fixed infeasibility - Look at the spill links added to each node");
  expected.push_back(c.report);
  EXPECT_THAT(errors, ElementsAreArray(expected));
  EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains("End")));
  EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains("msg:Successful completion of program FLUVIX.")));
  EXPECT_THAT(journal.lines, ::testing::Contains("msg:2/1/1980"));
  EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains("msg:3/1/1980")));
  EXPECT_EQ(journal.lines.back(), "msg:Done");
  EXPECT_EQ(b.results.size(), 1u);  // only the first step converged
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Infeasible,
    ::testing::Values(
        // J (1) takes its 50 from the engine's inflow node (3) and has no way out.
        InfeasibleCase{"noOutlet", "dead_end.json", "Excess water entering node 1, 50 units",
                       {"sum failed for node 3, by -50", "sum failed for node 1, by 50"}, "Total infeas sum 0"},
        // J (1) takes 50 from the inflow node (3) and passes the outlet's minimum 80 to Sea (2).
        InfeasibleCase{"outletMinimumTooHigh", "outlet_minimum.json", "Excess water leaving node 1, 30 units",
                       {"sum failed for node 3, by -50", "sum failed for node 2, by 80", "sum failed for node 1, by -30"},
                       "Total infeas sum 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
