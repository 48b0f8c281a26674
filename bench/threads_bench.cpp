// N runs of a generated basin at once, on N threads of one process and in N processes: the peers
// of one run, for basins of 1 000 and 10 000 nodes. Each batch runs in processes of its own, so
// that its peak memory is its own: the one process of the threads, beside the sum of the N
// processes. Reported per batch: its wall time (the benchmark's time), runs per second (N = 1 is
// one run alone, so the speed-up of N is runs_per_s over that of N = 1) and peak_MB.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/temp_folder.h"
#include "engine/driver/fluvix.h"
#include "libfluvix/modelfile/model_file.h"

namespace fm = Kwe::Fluvix::FluvixModel;
namespace fs = std::filesystem;

namespace {

// One generated basin per size, for the whole benchmark run.
const fs::path& BasinOf(int nodes) {
  static const FluvixBench::TempFolder dir("fluvix-threads-bench");
  static std::map<int, fs::path> files;
  auto it = files.find(nodes);
  if (it != files.end()) return it->second;
  const fs::path file = dir.path() / ("basin" + std::to_string(nodes) + ".json");
  if (!FluvixBench::GenerateBasin(FLUVIX_PYTHON3, FLUVIX_SOURCE_DIR, file.string(), nodes, nodes <= 1000 ? 5 : 1, 7))
    return files[nodes] = fs::path();
  return files[nodes] = file;
}

// Loads and runs the basin from a copy in folder (its tables go there); true when it completed.
bool RunOnce(const fs::path& basin, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path model = folder / basin.filename();
  fs::copy_file(basin, model, fs::copy_options::overwrite_existing);
  fm::ModelFileResult r = fm::LoadModelFile(model.string());
  return r.ok() && fm::Fluvix::Run(r.model.get()).Completed();
}

// Runs body in a child process.
template <class Body>
pid_t Spawn(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

// The child's peak resident memory in kB, or -1 when it failed.
long WaitPeak(pid_t pid) {
  int status = 0;
  rusage use{};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return use.ru_maxrss;
}

void Batch(benchmark::State& state, bool threads) {
  const int nodes = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const fs::path& basin = BasinOf(nodes);
  if (basin.empty()) {
    state.SkipWithError("the basin generator failed");
    return;
  }
  const FluvixBench::TempFolder work("fluvix-threads-bench-runs");
  double peakKb = 0, seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    long peak = 0;
    if (threads) {
      peak = WaitPeak(Spawn([&] {
        std::atomic<int> completed{0};
        std::vector<std::thread> pool;
        for (int k = 0; k < n; ++k)
          pool.emplace_back([&, k] { completed += RunOnce(basin, work.path() / std::to_string(k)) ? 1 : 0; });
        for (std::thread& t : pool) t.join();
        return completed == n;
      }));
    } else {
      std::vector<pid_t> children;
      for (int k = 0; k < n; ++k) children.push_back(Spawn([&, k] { return RunOnce(basin, work.path() / std::to_string(k)); }));
      for (pid_t c : children) {
        const long p = WaitPeak(c);
        peak = peak < 0 || p < 0 ? -1 : peak + p;
      }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
    seconds += wall;
    if (peak < 0) {
      state.SkipWithError("a run did not complete");
      return;
    }
    peakKb = static_cast<double>(peak);
  }
  state.SetLabel(threads ? "threads of one process" : "processes");
  state.counters["runs_per_s"] = static_cast<double>(n) * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_MB"] = peakKb / 1024.0;
}

void BM_RunsOnThreads(benchmark::State& state) { Batch(state, true); }
void BM_RunsInProcesses(benchmark::State& state) { Batch(state, false); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int nodes : {1000, 10000})
    for (int n : {1, 2, 4}) b->Args({nodes, n});
  b->ArgNames({"nodes", "runs"})->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
}

BENCHMARK(BM_RunsOnThreads)->Apply(Sizes);
BENCHMARK(BM_RunsInProcesses)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
