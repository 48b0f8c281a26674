// What equal shares cost: a basin from examples/generate_basin.py (monthly, demand priorities
// drawn from 1..89, so many demands share one) run with settings.equalShares and, as its peer in
// the same binary, without it, at 1 000 and 10 000 nodes, under the exact and the fast solver.
// Reported: the run's seconds, the solver's seconds, the links and the arcs the solver got in each
// step's last solve, on average (the slices of demands that share a priority are the difference), and the tie
// groups the check still recorded.
//
//   equal_shares_bench --benchmark_filter='EqualShares/nodes:1000/'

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

void BM_EqualShares(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const bool fast = state.range(1) == 1;
  const bool equal = state.range(2) == 1;
  const int years = nodes >= 10000 ? 2 : 10;
  const FluvixBench::TempFolder dir("fluvix-equal-shares-bench");
  const std::string file = (dir.path() / "basin.json").string();
  if (!FluvixBench::GenerateBasin(FLUVIX_PYTHON3, FLUVIX_SOURCE_DIR, file, nodes, years, 3)) {
    state.SkipWithError("the basin generator failed");
    return;
  }
  state.SetLabel(std::string(fast ? "fast" : "exact") + (equal ? ", equal shares" : ", as specified"));
  std::streambuf* console = std::cout.rdbuf(nullptr);  // the run's date lines
  double loop = 0, solver = 0;
  std::int64_t groups = 0, steps = 0, solves = 0, links = 0, arcs = 0, slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fm::ModelFileResult r = fm::LoadModelFile(file);
    if (!r.ok()) {
      state.SkipWithError("the model file did not load");
      break;
    }
    fm::Model* m = r.model.get();
    m->tieCheck = true;
    m->equalShares = equal ? 1 : 0;
    // Each step's last solve's arcs, read where the step has converged.
    m->Converged.Add([&] {
      const std::vector<fm::SolverArcLink> a = fm::LastSolveArcLinks(m);
      links = m->NextLinkNum - 1;
      arcs += static_cast<std::int64_t>(a.size()) - 1;
      for (const fm::SolverArcLink& x : a) slices += x.slice ? 1 : 0;
    });
    state.ResumeTiming();
    fm::Fluvix::RunSolver(m, false, fast ? fm::SolverChoice::Fast : fm::SolverChoice::Exact);
    const fm::RunStatistics& s = fm::LastRunStatistics(m);
    loop += s.loopSeconds;
    solver += s.solverSeconds;
    solves += s.solves;
    state.PauseTiming();
    groups += static_cast<std::int64_t>(m->mInfo->ties.size());
    steps = m->TimeStepManager->noModelTimeSteps();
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
  state.counters["solver_s"] = solver / runs;
  state.counters["links"] = static_cast<double>(links);
  state.counters["solver_arcs"] = static_cast<double>(arcs) / runs / static_cast<double>(steps);
  state.counters["slice_arcs"] = static_cast<double>(slices) / runs / static_cast<double>(steps);
  state.counters["tie_groups"] = static_cast<double>(groups) / runs;
}

}  // namespace

BENCHMARK(BM_EqualShares)
    ->ArgNames({"nodes", "fast", "equal"})
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
