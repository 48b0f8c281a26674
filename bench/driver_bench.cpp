// Whole runs of basins of about 1 000 real nodes over 1 200 monthly steps (100 years): one built
// here in code, and a pair from examples/generate_basin.py, with reservoirs that hold storage
// accounts and its peer of the same seed without them; and a generated basin of 10 000 nodes with
// the text files off and on. Reported per run: solves per second and
// per step, and the split of the loop's time between the solver and everything else (bounds,
// costs, process updates, account bookkeeping, summaries and output tables).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/temp_folder.h"
#include "engine/driver/fluvix.h"
#include "engine/driver/operate.h"
#include "engine/solver/solver_interface.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"
#ifdef FLUVIX_LEMON_PEER
#include "lemon_peer.h"
#endif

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

using FluvixBench::TempFolder;

// Runs the model `make` builds once per iteration (building it is not timed) and reports the
// counters every run of this file reports.
// Runs the basin generator's command line; a failure skips the benchmark.
bool Generate(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  state.SkipWithError("the basin generator failed");
  return false;
}

// Loads a generated model file; a failure skips the benchmark with the first error.
fm::ModelFileResult LoadOrSkip(benchmark::State& state, const std::string& file) {
  fm::ModelFileResult r = fm::LoadModelFile(file);
  if (!r.ok()) state.SkipWithError(r.errors.empty() ? "the model file did not load" : r.errors[0].ToString().c_str());
  return r;
}

template <class Make>
void RunAndReport(benchmark::State& state, Make make) {
  fm::OutputControlInfo::ResetDefaults();
  std::streambuf* console = std::cout.rdbuf(nullptr);  // the run's date lines
  int realNodes = 0, steps = 0;
  double solver = 0, loop = 0, solverCpu = 0, loopCpu = 0;
  std::int64_t solves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<fm::Model> m = make();
    if (!m) break;
    realNodes = m->real_nodes;
    state.ResumeTiming();
    fm::Fluvix::RunSolver(m.get());
    const fm::RunStatistics& s = fm::LastRunStatistics();
    solver += s.solverSeconds;
    loop += s.loopSeconds;
    solverCpu += s.solverCpuSeconds;
    loopCpu += s.loopCpuSeconds;
    solves += s.solves;
    state.PauseTiming();
    steps = m->TimeStepManager->noModelTimeSteps();
    m.reset();
    state.ResumeTiming();
  }
  std::cout.rdbuf(console);
  if (state.error_occurred()) return;
  // A refused or stopped run solves less than once a step: its figures would mean nothing.
  if (solves < static_cast<std::int64_t>(steps) * state.iterations() || steps == 0) {
    state.SkipWithError("the run did not reach its end");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["real_nodes"] = realNodes;
  state.counters["solves"] = benchmark::Counter(static_cast<double>(solves), benchmark::Counter::kAvgIterations);
  state.counters["solves_per_step"] = static_cast<double>(solves) / runs / steps;
  state.counters["solves_per_s"] = static_cast<double>(solves) / (solver + loop);
  state.counters["solver_share"] = solver / (solver + loop);
  state.counters["loop_share"] = loop / (solver + loop);
  state.counters["loop_per_solver"] = loop / solver;
  state.counters["loop_ms_per_solve"] = 1000.0 * loop / static_cast<double>(solves);
  state.counters["solver_ms_per_solve"] = 1000.0 * solver / static_cast<double>(solves);
  // Processor time, which a loaded machine disturbs less than the wall clock.
  state.counters["loop_cpu_ms_per_solve"] = 1000.0 * loopCpu / static_cast<double>(solves);
  state.counters["solver_cpu_ms_per_solve"] = 1000.0 * solverCpu / static_cast<double>(solves);
}

void BM_RunBasin(benchmark::State& state) {
  const TempFolder dir("fluvix-driver-bench");
  const int units = static_cast<int>(state.range(0));
  RunAndReport(state, [&] { return Basin(units, (dir.path() / "bench.json").string()); });
}

// examples/generate_basin.py with 1 000 nodes over 100 monthly years; with owners (1), every
// reservoir holds two storage accounts (and gains an inlet); with renters (2), each also lends to a
// rental-pool lease and a last-fill lease and has a last-fill link. Without return flows, which the
// accounts do not take yet.
void BM_RunGeneratedBasin(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool owners = kind != 0;
  const TempFolder dir("fluvix-generated-bench");
  const std::string file = (dir.path() / (owners ? "owned.json" : "peer.json")).string();
  std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                        " --nodes 1000 --years 100 --timestep Monthly --no-returns" +
                        (owners ? " --owners 1" : "") + (kind == 2 ? " --renters" : "") + " --out '" + file +
                        "' >/dev/null";
  if (!Generate(state, command)) return;
  state.SetLabel(kind == 2 ? "owned reservoirs with renters and last fill" : owners ? "owned reservoirs" : "peer, no owners");
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    return std::move(r.model);
  });
}

// examples/generate_basin.py's default basin, whose demands return part of their water over the
// next steps through a lag table, over `years` monthly years; the lagged variant adds routing
// reaches, pumping and seepage, the lossy one canals losing water on the way (a third of the
// diversions) and demands handing their return on in the same step (flow-through demands), and
// the peer is the same basin without return flows.
void BM_RunGeneratedReturns(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const int years = static_cast<int>(state.range(1));
  // 0 peer, 1 returns, 2 returns + routing + groundwater, 3 channel losses + flow-through demands
  const int kind = static_cast<int>(state.range(2));
  const TempFolder dir("fluvix-returns-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const char* options[] = {" --no-returns", "", " --routing 0.1 --groundwater 0.2", " --channel-loss 0.3 --flow-through"};
  std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                        " --nodes " + std::to_string(nodes) + " --years " + std::to_string(years) +
                        " --timestep Monthly" + options[kind] + " --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  const char* labels[] = {"peer, no return flows", "return flows", "return flows, routing, groundwater",
                          "channel losses, flow-through demands"};
  state.SetLabel(labels[kind]);
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    return std::move(r.model);
  });
}

// examples/generate_basin.py with 1 000 nodes over 100 monthly years and a tenth of its reaches
// routing links, run without (0) and with (1) back-routing, which solves the look-ahead network
// before every main step; the lossy basin (kind 1) adds canals losing water on the way (a third
// of the diversions) and demands handing their return on in the same step; the owned basin
// (kind 2) storage accounts in 60 % of its reservoirs. solves counts both networks' solves;
// look_ahead_solves those of the look-ahead network alone.
void BM_RunGeneratedRouting(benchmark::State& state) {
  const bool backRouting = state.range(0) != 0;
  const bool lossy = state.range(1) == 1;
  const bool owned = state.range(1) == 2;
  const TempFolder dir("fluvix-routing-bench");
  const std::string file = (dir.path() / "routed.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes 1000 --years 100 --timestep Monthly --routing 0.1" +
                              (lossy ? " --channel-loss 0.3 --flow-through" : "") + (owned ? " --owners 0.6" : "") +
                              " --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  const std::string basin = lossy   ? "routing links, channel losses, flow-through demands"
                            : owned ? "routing links, storage accounts"
                                    : "routing links";
  state.SetLabel(basin + (backRouting ? ", back-routing" : ", single network"));
  std::int64_t lookAhead = 0;
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    r.model->backRouting = backRouting;
    r.model->BackRoutIterBottom.Add([&](fm::Model*, const fm::Array2D<float>*) { ++lookAhead; });
    return std::move(r.model);
  });
  if (!state.error_occurred())
    state.counters["look_ahead_solves"] = benchmark::Counter(static_cast<double>(lookAhead), benchmark::Counter::kAvgIterations);
}

// The text files' cost: examples/generate_basin.py with 10 000 nodes (no return flows, which the
// run refuses), run with the text files off and on. Reported: the time the loop spent writing the
// text files, its share of the run and the bytes written; the wall times of the off and on runs
// of the same basin are the pair to compare.
void BM_TextFiles(benchmark::State& state) {
  const int years = static_cast<int>(state.range(0));
  const bool text = state.range(1) != 0;
  const TempFolder dir("fluvix-text-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes 10000 --years " + std::to_string(years) +
                              " --timestep Monthly --no-returns --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  state.SetLabel(text ? "text files on" : "text files off");
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    fm::OutputControlInfo::ver7OutputFiles = text;
    return std::move(r.model);
  });
  if (state.error_occurred()) return;
  const fm::RunStatistics& last = fm::LastRunStatistics();
  // One run per benchmark: the last run's statistics are the run's.
  const double textSeconds = last.textSeconds;
  const double runSeconds = last.solverSeconds + last.loopSeconds;
  std::uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() != ".json" && e.path().extension() != ".csv") bytes += e.file_size();
  state.counters["text_s"] = textSeconds;
  state.counters["text_share"] = textSeconds / runSeconds;
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  fm::OutputControlInfo::ResetDefaults();
}

// Routing links with storage accounts and back-routing at 10 000 nodes: examples/generate_basin.py
// with a tenth of its reaches routing links and accounts in 60 % of its reservoirs over 12 monthly
// steps, run with back-routing (kind 2) and without (kind 1), beside the plain basin of the same
// seed (kind 0, return flows only) as the peer. main_solves_per_step counts the main network's
// solves alone (the look-ahead's are look_ahead_solves_per_step); iteration_limit_steps the steps
// that ended at the iteration limit.
void BM_RoutingConvergence(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const TempFolder dir("fluvix-convergence-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes 10000 --years 1 --timestep Monthly" +
                              (kind > 0 ? " --routing 0.1 --owners 0.6" : "") + " --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  const char* labels[] = {"plain basin (peer)", "routing, accounts", "routing, accounts, back-routing"};
  state.SetLabel(labels[kind]);
  std::int64_t mainSolves = 0, lookAhead = 0, limits = 0;
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    // Every report goes to the reference model, the first one alive: this one, or the count is void.
    if (fm::Model::RefModel() != r.model.get()) {
      state.SkipWithError("the run's model is not the reference model");
      return nullptr;
    }
    r.model->OnFluvixError.Add([&](const std::string& m) {
      if (m == "Ran into maximum iterations") ++limits;
    });
    r.model->solver = 1;
    r.model->backRouting = kind == 2;
    r.model->IterBottom.Add([&] { ++mainSolves; });
    r.model->BackRoutIterBottom.Add([&](fm::Model*, const fm::Array2D<float>*) { ++lookAhead; });
    return std::move(r.model);
  });
  if (state.error_occurred()) return;
  const double steps = 12.0 * static_cast<double>(state.iterations());
  state.counters["main_solves_per_step"] = static_cast<double>(mainSolves) / steps;
  state.counters["look_ahead_solves_per_step"] = static_cast<double>(lookAhead) / steps;
  state.counters["iteration_limit_steps"] = static_cast<double>(limits) / static_cast<double>(state.iterations());
}

// Daily steps: examples/generate_basin.py's default basin of 10 000 nodes over one daily year
// (366 steps) under the fast (1) and the warm (2) solver. seconds_per_year is the run's wall time
// for the year; thirty_years_min what 30 such years take at that rate (the run is linear in its
// steps), the figure to hold against 3 minutes.
void BM_DailyRun(benchmark::State& state) {
  const int solver = static_cast<int>(state.range(0));
  const TempFolder dir("fluvix-daily-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes 10000 --years 1 --timestep Daily --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  state.SetLabel(solver == 1 ? "fast" : "warm");
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    r.model->solver = solver;
    return std::move(r.model);
  });
  if (state.error_occurred()) return;
  const fm::RunStatistics& last = fm::LastRunStatistics();
  const double year = last.solverSeconds + last.loopSeconds;
  state.counters["seconds_per_year"] = year;
  state.counters["thirty_years_min"] = 30.0 * year / 60.0;
  state.counters["loop_ms_per_step"] = 1000.0 * last.loopSeconds / 366.0;
  state.counters["solver_ms_per_step"] = 1000.0 * last.solverSeconds / 366.0;
}

}  // namespace

// 450 reaches: 450 junctions, 450 demands, 90 reservoirs and the sink = 991 real nodes.
// The exact, the fast and the warm solver on the same generated basin, one after the other in
// this run: range(0) real nodes, range(1) the settings.solver (0 exact, 1 fast, 2 warm). Basins of
// 1 000 nodes run 10 monthly years, up to 10 000 nodes 2, larger ones 1, so that the exact runs
// stay within minutes.
void BM_RunGeneratedBasinSolver(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const int solver = static_cast<int>(state.range(1));
  const int years = nodes <= 1000 ? 10 : nodes <= 10000 ? 2 : 1;
  const TempFolder dir("fluvix-solver-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes " + std::to_string(nodes) + " --years " + std::to_string(years) +
                              " --timestep Monthly --no-returns --out '" + file + "' >/dev/null";
  if (!Generate(state, command)) return;
  const char* labels[] = {"exact", "fast", "warm"};
  state.SetLabel(labels[solver]);
  const fm::WarmSolveCounts before = fm::WarmSolves();
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    r.model->solver = solver;
    return std::move(r.model);
  });
  // The share of the warm solver's solves that started from the network's last solution.
  const fm::WarmSolveCounts& after = fm::WarmSolves();
  const auto warm = static_cast<double>(after.warm - before.warm);
  const auto cold = static_cast<double>(after.cold - before.cold);
  if (solver == 2 && !state.error_occurred() && warm + cold > 0) state.counters["warm_share"] = warm / (warm + cold);
}

// The loop around the solver as the basin grows: examples/generate_basin.py's default basin (with
// return flows) of range(0) real nodes over 12 monthly steps under the fast solver. The loop's
// milliseconds per solve beside the solver's show whether the work around the solve stays linear.
void BM_LoopScale(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const TempFolder dir("fluvix-loop-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes " + std::to_string(nodes) + " --years 1 --timestep Monthly --out '" + file +
                              "' >/dev/null";
  if (!Generate(state, command)) return;
#ifdef FLUVIX_LEMON_PEER
  // The peer: the network of the first solve of the sixth step, solved cold by LEMON's
  // NetworkSimplex after the run.
  auto captured = std::make_shared<FluvixTestPeers::PeerNetwork>();
#endif
  RunAndReport(state, [&]() -> std::unique_ptr<fm::Model> {
    fm::ModelFileResult r = LoadOrSkip(state, file);
    if (!r.ok()) return nullptr;
    r.model->solver = 1;
#ifdef FLUVIX_LEMON_PEER
    fm::Model* m = r.model.get();
    m->IterBottom.Add([m, captured] {
      const fm::MinfoStr& info = *m->mInfo;
      if (info.CurrentModelTimeStepIndex != 5 || captured->nodeCount != 0) return;
      captured->nodeCount = m->NextNodeNum - 1;
      captured->supply.assign(static_cast<std::size_t>(captured->nodeCount), 0);
      for (int k = 1; k <= info.lListLen; ++k) {
        const fm::Link* l = info.lList[static_cast<std::size_t>(k)];
        captured->startNode.push_back(l->from->number);
        captured->endNode.push_back(l->to->number);
        captured->lower.push_back(l->mlInfo->lo);
        captured->upper.push_back(l->mlInfo->hi);
        captured->cost.push_back(l->mlInfo->cost);
      }
    });
#endif
    return std::move(r.model);
  });
#ifdef FLUVIX_LEMON_PEER
  if (state.error_occurred() || captured->nodeCount == 0) return;
  const FluvixTestPeers::LemonPeer peer(*captured);
  double best = 0;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto result = peer.NetworkSimplex();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!result.optimal) {
      state.SkipWithError("the peer found the captured network infeasible");
      return;
    }
    best = k == 0 ? ms : std::min(best, ms);
  }
  state.counters["peer_ms_per_solve"] = best;
  state.counters["loop_per_peer"] = state.counters["loop_cpu_ms_per_solve"] / best;
  state.counters["solver_per_peer"] = state.counters["solver_cpu_ms_per_solve"] / best;
#endif
}

BENCHMARK(BM_RunBasin)->Arg(450)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// A tenth of the basin, for comparing how the split scales with size.
BENCHMARK(BM_RunBasin)->Arg(45)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// The basin with storage accounts and renters, the same without renters, then their peer.
BENCHMARK(BM_RunGeneratedBasin)->ArgName("owners")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// Return flows on 1 000 nodes over 1 200 monthly steps and on 10 000 nodes over 120 (1 200 steps
// of the large basin take too long for a routine run; the figures are per solve and per step),
// each after its peer.
BENCHMARK(BM_RunGeneratedReturns)
    ->ArgNames({"nodes", "years", "kind"})
    ->Args({1000, 100, 0})
    ->Args({1000, 100, 1})
    ->Args({1000, 100, 2})
    ->Args({1000, 100, 3})
    ->Args({10000, 10, 0})
    ->Args({10000, 10, 1})
    ->Args({10000, 10, 2})
    ->Args({10000, 10, 3})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// 10 000 nodes over 1 200 monthly steps, the text files off and on (about half an hour each on
// the development machine), and the same basin over 120 steps for a quicker look.
BENCHMARK(BM_RunGeneratedRouting)
    ->ArgNames({"backRouting", "kind"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_TextFiles)->ArgNames({"years", "text"})->Args({100, 0})->Args({100, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TextFiles)->ArgNames({"years", "text"})->Args({10, 0})->Args({10, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Exact beside fast and warm at 1 000 and 10 000 real nodes.
BENCHMARK(BM_RunGeneratedBasinSolver)->ArgNames({"nodes", "solver"})->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// The warm solver beside the fast one on a basin of 100 000 real nodes over 12 monthly steps (a few
// minutes; the exact solver would take much longer). Its own name, so that the filter Solver leaves it out.
BENCHMARK(BM_RunGeneratedBasinSolver)->Name("BM_LargeBasin")->ArgNames({"nodes", "solver"})
    ->ArgsProduct({{100000}, {1, 2}})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// 10 000, 30 000 and 100 000 real nodes (about three minutes); its own name, out of the Solver filter.
BENCHMARK(BM_LoopScale)->ArgName("nodes")->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseRealTime();

// The plain peer first, then routing with accounts without and with back-routing (about two minutes).
BENCHMARK(BM_RoutingConvergence)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)
    ->UseRealTime();
// 10 000 nodes over a daily year, fast then warm (about a minute).
BENCHMARK(BM_DailyRun)->ArgName("solver")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
