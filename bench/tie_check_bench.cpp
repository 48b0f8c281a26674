// The tie check's share of a run: a basin from examples/generate_basin.py (monthly, with return
// flows) run with the check and, as its peer in the same binary, without it, at 1 000 and 10 000
// nodes, under the exact and the fast solver. Reported: the run's seconds, the check's seconds
// and share of the loop, the groups it recorded, and for the fast solver how often its own
// potentials gave the prices (fast_prices_own) and how often the exact solver had to
// (fast_prices_exact).
//
//   tie_check_bench --benchmark_filter='TieCheck/nodes:1000/'

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "bench/temp_folder.h"
#include "engine/driver/fluvix.h"
#include "engine/driver/operate.h"
#include "engine/solver/solver_interface.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

void BM_TieCheck(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const bool fast = state.range(1) == 1;
  const bool check = state.range(2) == 1;
  const int years = nodes >= 10000 ? 2 : 10;
  const FluvixBench::TempFolder dir("fluvix-tie-bench");
  const std::string file = (dir.path() / "basin.json").string();
  if (!FluvixBench::GenerateBasin(FLUVIX_PYTHON3, FLUVIX_SOURCE_DIR, file, nodes, years, 3)) {
    state.SkipWithError("the basin generator failed");
    return;
  }
  state.SetLabel(std::string(fast ? "fast" : "exact") + (check ? ", tie check" : ", no tie check"));
  std::streambuf* console = std::cout.rdbuf(nullptr);  // the run's date lines
  double loop = 0, solver = 0, ties = 0;
  std::int64_t groups = 0, steps = 0, solves = 0;
  const fm::FastPriceCounts before = fm::FastPrices();
  for (auto _ : state) {
    state.PauseTiming();
    fm::ModelFileResult r = fm::LoadModelFile(file);
    if (!r.ok()) {
      state.SkipWithError("the model file did not load");
      break;
    }
    r.model->tieCheck = check;
    state.ResumeTiming();
    fm::Fluvix::RunSolver(r.model.get(), false, fast ? fm::SolverChoice::Fast : fm::SolverChoice::Exact);
    const fm::RunStatistics& s = fm::LastRunStatistics(r.model.get());
    loop += s.loopSeconds;
    solver += s.solverSeconds;
    ties += s.tieCheckSeconds;
    solves += s.solves;
    state.PauseTiming();
    groups += static_cast<std::int64_t>(r.model->mInfo->ties.size());
    steps = r.model->TimeStepManager->noModelTimeSteps();
    r.model.reset();
    state.ResumeTiming();
  }
  std::cout.rdbuf(console);
  if (state.error_occurred()) return;
  if (solves < steps * state.iterations() || steps == 0) {
    state.SkipWithError("the run did not reach its end");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["run_s"] = (loop + solver) / runs;
  state.counters["tie_check_s"] = ties / runs;
  state.counters["tie_check_share"] = ties / (loop + solver);
  state.counters["tie_ms_per_step"] = 1000.0 * ties / runs / static_cast<double>(steps);
  state.counters["tie_groups"] = static_cast<double>(groups) / runs;
  state.counters["fast_prices_own"] = static_cast<double>(fm::FastPrices().own - before.own) / runs;
  state.counters["fast_prices_exact"] = static_cast<double>(fm::FastPrices().exact - before.exact) / runs;
}

}  // namespace

BENCHMARK(BM_TieCheck)
    ->ArgNames({"nodes", "fast", "check"})
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
