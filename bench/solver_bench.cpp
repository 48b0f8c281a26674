// The RELAX-IV solver beside LEMON's NetworkSimplex and CostScaling on the reference
// min-cost-flow instances (DIMACS files read with the engine's own reader). Each run times the
// solver call only: for RELAX-IV loading the arrays and Solve(), for LEMON building the algorithm
// object on a prebuilt graph and run(). At the end a table gives, per instance, our time divided
// by NetworkSimplex's in this run, beside the reference ratio from the instances' README.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/solver/dimacs.h"
#include "engine/solver/relax_solver.h"
#include "lemon_peer.h"

namespace fm = Kwe::Fluvix::FluvixModel;
namespace fs = std::filesystem;

namespace {

// One reference file in both forms the benchmarks need: the network RELAX-IV is loaded from on
// each pass, and the LEMON peer built from it once, before any timing. The registered benchmarks
// keep raw pointers to these objects, so each lives behind a unique_ptr, whose target stays put
// when the vector grows, and must outlast the benchmark run.
struct Instance {
  std::string name;
  fm::DimacsNetwork network;
  std::unique_ptr<FluvixTestPeers::LemonPeer> lemon;
  long long objective = 0;  // from the README, 0 when not listed
};

using Instances = std::vector<std::unique_ptr<Instance>>;

// Hands the arrays over unchanged and in the same arc order, so the solvers work on identical
// numbers and their objectives can be compared.
std::unique_ptr<FluvixTestPeers::LemonPeer> MakeLemonPeer(const fm::DimacsNetwork& net) {
  FluvixTestPeers::PeerNetwork peer;
  peer.nodeCount = net.nodeCount;
  peer.supply = net.supply;
  peer.startNode = net.startNode;
  peer.endNode = net.endNode;
  peer.lower = net.lower;
  peer.upper = net.upper;
  peer.cost = net.cost;
  return std::make_unique<FluvixTestPeers::LemonPeer>(peer);
}

// Reference table of the README: file name -> (objective, ratio to NetworkSimplex).
std::map<std::string, std::pair<long long, std::string>> ReadReferenceTable(const fs::path& readme) {
  std::map<std::string, std::pair<long long, std::string>> table;
  std::ifstream in(readme);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != '|') continue;
    std::vector<std::string> cells;
    // The leading bar is cut first so that the file name lands in cell 0: "| a.min | 5 |" splits
    // into "a.min" and "5".
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) {
      const auto b = cell.find_first_not_of(' ');
      const auto e = cell.find_last_not_of(' ');
      // A blank cell is kept as an empty string, otherwise the later cells would shift and the
      // fixed positions 3 and 7 would point at the wrong columns.
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    if (cells.size() < 8 || cells[0].find(".min") == std::string::npos) continue;
    try {
      // stoll throws when the objective cell does not start with a number; that row is passed over
      // and reading goes on.
      table[cells[0]] = {std::stoll(cells[3]), cells[7]};
    } catch (const std::exception&) {
    }
  }
  return table;
}

// A mismatch marks the run as failed, and RatioReporter keeps no time for failed runs, so a wrong
// answer never enters the ratio table.
void CheckObjective(benchmark::State& state, const Instance& in, long long objective) {
  if (in.objective != 0 && objective != in.objective)
    state.SkipWithError(("objective " + std::to_string(objective) + " differs from the reference " +
                         std::to_string(in.objective))
                            .c_str());
}

void BM_RelaxIV(benchmark::State& state, const Instance* in) {
  fm::RelaxSolverBlocks solver;
  std::ostringstream log;
  solver.SetLog(log);
  for (auto _ : state) {
    // The one solver object serves all iterations, so the network is loaded again before each
    // Solve().
    fm::LoadDimacsNetwork(in->network, solver);
    solver.Solve();
    benchmark::DoNotOptimize(solver.Feasible());
  }
  long long objective = 0;
  // The solver counts arcs from 1 and the cost array from 0. Costs 3 and 5 with flows 2 and 4 give
  // 6 + 20 = 26. This sum comes after the timed loop.
  for (std::int64_t k = 1; k <= solver.ArcCount(); ++k)
    objective += in->network.cost[static_cast<std::size_t>(k - 1)] * solver.Flow(k);
  if (!solver.Feasible()) state.SkipWithError("RELAX-IV reported the instance infeasible");
  CheckObjective(state, *in, objective);
  state.counters["iterations"] = static_cast<double>(solver.Counters().iterations);
  state.counters["multinode"] = static_cast<double>(solver.Counters().multinodeIterations);
}

void BM_NetworkSimplex(benchmark::State& state, const Instance* in) {
  FluvixTestPeers::PeerResult result;
  // Only the last iteration's result is kept and checked, outside the timing.
  for (auto _ : state) result = in->lemon->NetworkSimplex();
  if (!result.optimal) state.SkipWithError("NetworkSimplex found no optimum");
  CheckObjective(state, *in, result.objective);
}

void BM_CostScaling(benchmark::State& state, const Instance* in) {
  FluvixTestPeers::PeerResult result;
  for (auto _ : state) result = in->lemon->CostScaling();
  if (!result.optimal) state.SkipWithError("CostScaling found no optimum");
  CheckObjective(state, *in, result.objective);
}

// Console output as usual, plus the real time per iteration of every run for the ratio table
// (the median when --benchmark_repetitions asks for several runs).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Single runs and the median share the same run name, so with repetitions the median,
      // reported after the single runs, replaces their time.
      if (run.run_type == Run::RT_Iteration || median)
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark that was filtered out or failed; the closing table reads that as no
  // time.
  double Time(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // FLUVIX_MCF_DIR names the instance folder when the source tree is not beside it.
  const char* const given = std::getenv("FLUVIX_MCF_DIR");
  // A variable that is set but empty counts as not set.
  const fs::path dir = given != nullptr && *given != '\0'
                           ? fs::path(given)
                           : fs::path(FLUVIX_SOURCE_DIR) / ".." / "shared" / "mcf";
  if (!fs::is_directory(dir)) {
    std::cerr << "Reference instances not found beside the source tree (../shared/mcf) nor in "
                 "FLUVIX_MCF_DIR; nothing to benchmark.\n";
    return 0;
  }
  const auto reference = ReadReferenceTable(dir / "README.md");

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".min") files.push_back(entry.path());
  // Smallest file first; this order carries through to registration and the closing table.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return fs::file_size(a) < fs::file_size(b);
  });

  Instances instances;
  for (const fs::path& file : files) {
    auto in = std::make_unique<Instance>();
    in->name = file.filename().string();
    in->network = fm::ReadDimacsFile(file.string());
    in->lemon = MakeLemonPeer(in->network);
    if (const auto it = reference.find(in->name); it != reference.end())
      in->objective = it->second.first;
    instances.push_back(std::move(in));
  }

  for (const auto& in : instances) {
    const Instance* p = in.get();
    // The closing table looks times up by these exact names. Options such as Iterations(3) append
    // a suffix to the run name, and the lookup would then find nothing.
    benchmark::RegisterBenchmark(("RelaxIV/" + p->name).c_str(), BM_RelaxIV, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("NetworkSimplex/" + p->name).c_str(), BM_NetworkSimplex, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("CostScaling/" + p->name).c_str(), BM_CostScaling, p)
        ->Unit(benchmark::kMillisecond);
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-24s %14s %14s %18s\n", "instance", "RelaxIV/NS", "reference", "CostScaling/NS");
  for (const auto& in : instances) {
    const double relax = reporter.Time("RelaxIV/" + in->name);
    const double ns = reporter.Time("NetworkSimplex/" + in->name);
    const double cs = reporter.Time("CostScaling/" + in->name);
    // Without both times there is no ratio, so the row is left out; a missing CostScaling time
    // alone prints as 0.00. With 30 ms for RELAX-IV and 20 ms for NetworkSimplex the first ratio
    // is 1.50.
    if (relax <= 0 || ns <= 0) continue;
    const auto it = reference.find(in->name);
    std::printf("%-24s %14.2f %14s %18.2f\n", in->name.c_str(), relax / ns,
                it == reference.end() ? "-" : it->second.second.c_str(), cs > 0 ? cs / ns : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
