// A whole run of a generated basin: about 1 000 real nodes over 1 200 monthly steps (100 years).
// Reported per run: solves per second and the split of the loop's time between the solver and
// everything else (bounds, costs, process updates, summaries and output tables).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "engine/driver/fluvix.h"
#include "engine/driver/operate.h"
#include "libfluvix/model/model.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

constexpr int kSteps = 1200;

void Series(fm::Model& m, fm::TimeSeries& ts, int columns, int base, int swing, int phase) {
  fm::SeriesTable table(false, columns);
  fm::Date d = m.TimeStepManager->dataStartDate;
  for (int r = 0; r < kSteps; ++r, d = d.AddMonths(1)) {
    const int row = table.AddRow(d);
    const double season = std::sin((r % 12 + phase) * 3.14159265 / 6.0);
    const double wetYear = (r / 12) % 7 < 3 ? 1.3 : 0.8;
    for (int c = 0; c < columns; ++c)
      table.SetInt(row, c, std::max(0, static_cast<int>(wetYear * (base + swing * season)) + 15 * c));
  }
  ts.setDataL(table, m.TimeStepManager->dataStartDate);
}

// A main river of `units` reaches. Each reach has a junction with local inflow and a demand that
// returns nothing; every fifth reach passes through a reservoir with a seasonal target; demands
// alternate in priority and every third demand switches with the wet/dry state of the first
// reservoirs. The river ends in a sink.
std::unique_ptr<fm::Model> Basin(int units, const std::string& file) {
  auto m = std::make_unique<fm::Model>();
  fm::TimeManager& tm = *m->TimeStepManager;
  tm.startingDate = tm.dataStartDate = fm::Date::FromYmd(1900, 1, 1);
  tm.endingDate = tm.dataEndDate = fm::Date::FromYmd(2000, 1, 1);
  m->timeStep = fm::FluvixRunTimeStep::Monthly;
  tm.UpdateTimeStepsInfo(m->timeStep);
  m->fname = file;
  auto node = [&](const std::string& name, fm::NodeTypes t) {
    fm::Node* n = m->AddNewNode(true);
    n->name = name;
    n->SetNodeType(t);
    return n;
  };
  auto link = [&](const std::string& name, fm::Node* a, fm::Node* b) {
    fm::Link* l = m->AddRealLink(a, b);
    l->name = name;
    return l;
  };
  fm::HydrologicStateTable table;
  table.hydBounds.Resize(1, 1, 0.5f);
  fm::Node* upstream = nullptr;
  for (int i = 0; i < units; ++i) {
    const std::string id = std::to_string(i);
    fm::Node* j = node("J" + id, fm::NodeTypes::NonStorage);
    Series(*m, j->m->adaInflowsM, 1, 40, 30, i % 12);
    if (upstream) link("river" + id, upstream, j);
    fm::Node* d = node("D" + id, fm::NodeTypes::Demand);
    d->m->demr = {1 + i % 40};
    const bool switching = i % 3 == 0;
    Series(*m, d->m->adaDemandsM, switching ? 2 : 1, 25, 20, (i + 6) % 12);
    if (switching) d->m->hydTable = 1;
    link("div" + id, j, d);
    upstream = j;
    if (i % 5 == 4) {
      fm::Node* r = node("R" + id, fm::NodeTypes::Reservoir);
      r->m->max_volume = 3000;
      r->m->starting_volume = 1500;
      r->m->priority = {50 + i % 30};
      Series(*m, r->m->adaTargetsM, 1, 1800, 900, i % 12);
      link("in" + id, j, r);
      upstream = r;
      if (table.Reservoirs.size() < 4) table.Reservoirs.push_back(r);
    }
  }
  m->HydStateTables.push_back(table);
  link("mouth", upstream, node("Sea", fm::NodeTypes::Sink));
  return m;
}

void BM_RunBasin(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() / "fluvix-driver-bench";
  std::filesystem::create_directories(dir);
  fm::OutputControlInfo::ResetDefaults();
  std::streambuf* console = std::cout.rdbuf(nullptr);  // the run's date lines
  int realNodes = 0;
  double solver = 0, loop = 0;
  std::int64_t solves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = Basin(units, (dir / "bench.json").string());
    realNodes = m->real_nodes;
    state.ResumeTiming();
    fm::Fluvix::RunSolver(m.get());
    const fm::RunStatistics& s = fm::LastRunStatistics();
    solver += s.solverSeconds;
    loop += s.loopSeconds;
    solves += s.solves;
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  std::cout.rdbuf(console);
  std::filesystem::remove_all(dir);
  state.counters["real_nodes"] = realNodes;
  state.counters["solves"] = benchmark::Counter(static_cast<double>(solves), benchmark::Counter::kAvgIterations);
  state.counters["solves_per_s"] = static_cast<double>(solves) / (solver + loop);
  state.counters["solver_share"] = solver / (solver + loop);
  state.counters["loop_share"] = loop / (solver + loop);
  state.counters["loop_ms_per_solve"] = 1000.0 * loop / static_cast<double>(solves);
  state.counters["solver_ms_per_solve"] = 1000.0 * solver / static_cast<double>(solves);
}

}  // namespace

// 450 reaches: 450 junctions, 450 demands, 90 reservoirs and the sink = 991 real nodes.
BENCHMARK(BM_RunBasin)->Arg(450)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// A tenth of the basin, for comparing how the split scales with size.
BENCHMARK(BM_RunBasin)->Arg(45)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
