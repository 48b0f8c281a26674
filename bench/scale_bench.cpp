// Large generated basins (monthly, no return flows) run as a user would: the fast solver over the
// whole run and, beside it on another core, the exact solver until the fast run ends, to show how
// far it gets in that time. Each run is a child process of its own, so that its peak resident
// memory is its own.
// Reported per basin: the solver network's nodes and arcs, each run's seconds, steps and peak
// memory. Runs of several sizes give memory per node and arc (see bench/README.md).
//
//   scale_bench --benchmark_filter='ScaleRun/nodes:200000/'
//   scale_bench --benchmark_filter='ScaleRun/nodes:1000000/'

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/temp_folder.h"
#include "engine/driver/fluvix.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

using Clock = std::chrono::steady_clock;

using FluvixBench::TempFolder;

// What a child run reported: the steps it began, and at its end the rest.
struct RunResult {
  int steps = 0;  // steps begun
  bool ended = false;
  double seconds = 0, cpuSeconds = 0;
  long peakKiB = 0;
  long nodes = 0, arcs = 0, solves = 0, totalSteps = 0;
};

void WriteLine(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// The child: loads and runs the model, writing "s STEP" as each step begins and "r ..." at the end.
[[noreturn]] void RunChild(int fd, const std::string& file, bool fast) {
  std::cout.rdbuf(nullptr);  // the run's date lines
  fm::ModelFileResult r = fm::LoadModelFile(file);
  if (!r.ok()) _exit(2);
  fm::Model& m = *r.model;
  m.solver = fast ? 1 : 0;
  int lastStep = -1;
  long solves = 0;
  m.IterTop.Add([&] {
    if (!m.mInfo || m.mInfo->CurrentModelTimeStepIndex == lastStep) return;
    lastStep = m.mInfo->CurrentModelTimeStepIndex;
    WriteLine(fd, "s " + std::to_string(lastStep + 1) + "\n");
  });
  m.IterBottom.Add([&] { ++solves; });
  const Clock::time_point t0 = Clock::now();
  fm::Fluvix::RunSolver(&m);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::ostringstream out;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  out << "r " << seconds << " " << cpu << " " << usage.ru_maxrss << " " << m.NextNodeNum - 1 << " " << m.NextLinkNum - 1 << " "
      << solves << " " << m.TimeStepManager->noModelTimeSteps() << "\n";
  WriteLine(fd, out.str());
  _exit(0);
}

// A child run and what it has written so far.
class ChildRun {
 public:
  ChildRun(const std::string& file, bool fast) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::cout.flush();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(fds[0]);
      RunChild(fds[1], file, fast);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun() { Stop(); }

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  const RunResult& result() const { return result_; }

  // Reads what is there; at the end of the output, waits for the child.
  void Read() {
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      Finish(false);
      return;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::istringstream line(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      char kind = 0;
      line >> kind;
      if (kind == 's') line >> result_.steps;
      if (kind == 'r') {
        line >> result_.seconds >> result_.cpuSeconds >> result_.peakKiB >> result_.nodes >> result_.arcs >>
            result_.solves >> result_.totalSteps;
        result_.ended = true;
      }
    }
  }
  // Kills a child still running; its result keeps the steps it had begun.
  void Stop() {
    if (fd_ < 0) return;
    kill(pid_, SIGKILL);
    Finish(true);
  }

 private:
  void Finish(bool killed) {
    close(fd_);
    fd_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result_.ended = false;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
  RunResult result_;
};

// The fast and the exact run side by side, each in a process of its own on a core of its own;
// the exact one is stopped when the fast one ends.
void RunSideBySide(const std::string& file, bool withExact, RunResult& fast, RunResult& exact) {
  ChildRun f(file, true);
  std::unique_ptr<ChildRun> second = withExact ? std::make_unique<ChildRun>(file, false) : nullptr;
  if (!second) {
    while (f.open()) f.Read();
    fast = f.result();
    return;
  }
  ChildRun& e = *second;
  while (f.open()) {
    pollfd p[2] = {{f.fd(), POLLIN, 0}, {e.open() ? e.fd() : -1, POLLIN, 0}};
    if (poll(p, 2, -1) <= 0) continue;
    if (p[0].revents != 0) f.Read();
    if (e.open() && p[1].revents != 0) e.Read();
  }
  e.Stop();
  fast = f.result();
  exact = e.result();
}

// range(0) real nodes, range(1) years, range(2) 1 for demands that also pump from the aquifer and
// canals that lose to it (more arcs per node, for telling memory per arc from memory per node).
// Above 200 000 nodes the exact run is left out: it would not finish a step in that time, and two
// runs of that size need twice the memory.
void BM_ScaleRun(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const int years = static_cast<int>(state.range(1));
  const bool groundwater = state.range(2) != 0;
  const TempFolder dir("fluvix-scale-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes " + std::to_string(nodes) + " --years " + std::to_string(years) +
                              " --timestep Monthly --no-returns" + (groundwater ? " --groundwater 1 --channel-loss 1" : "") +
                              " --out '" + file + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("the basin generator failed");
    return;
  }
  RunResult fast, exact;
  const bool withExact = nodes <= 200000;
  for (auto _ : state) {
    RunSideBySide(file, withExact, fast, exact);
  }
  if (!fast.ended) {
    state.SkipWithError("the fast run did not reach its end");
    return;
  }
  state.counters["real_nodes"] = nodes;
  state.counters["network_nodes"] = static_cast<double>(fast.nodes);
  state.counters["network_arcs"] = static_cast<double>(fast.arcs);
  state.counters["steps"] = static_cast<double>(fast.totalSteps);
  state.counters["solves_per_step"] = static_cast<double>(fast.solves) / static_cast<double>(fast.totalSteps);
  state.counters["fast_s"] = fast.seconds;
  // The machine may be shared: the processor time the run itself took (loading included).
  state.counters["fast_cpu_s"] = fast.cpuSeconds;
  state.counters["fast_peak_MiB"] = static_cast<double>(fast.peakKiB) / 1024.0;
  state.counters["fast_s_per_step"] = fast.seconds / static_cast<double>(fast.totalSteps);
  state.counters["fast_peak_bytes_per_network_node"] =
      static_cast<double>(fast.peakKiB) * 1024.0 / static_cast<double>(std::max(1L, fast.nodes));
  if (!withExact) return;
  // Steps the exact run had finished when the fast run ended (all of them when it ended first).
  state.counters["exact_steps_in_fast_time"] = exact.ended ? static_cast<double>(exact.totalSteps)
                                                           : static_cast<double>(std::max(0, exact.steps - 1));
  if (exact.ended) {
    state.counters["exact_s"] = exact.seconds;
    state.counters["exact_cpu_s"] = exact.cpuSeconds;
  }
}

}  // namespace

BENCHMARK(BM_ScaleRun)
    ->ArgNames({"nodes", "years", "groundwater"})
    ->Args({25000, 10, 0})
    ->Args({25000, 10, 1})
    ->Args({50000, 10, 0})
    ->Args({50000, 10, 1})
    ->Args({100000, 10, 0})
    ->Args({200000, 10, 0})
    // About 12 GB: run it alone, by hand.
    ->Args({1000000, 10, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
