// The fast solver (the network simplex that keeps its basis) beside a cold solve by LEMON's
// NetworkSimplex of the very same networks: those of the first steps of a generated basin's run
// (monthly, with its default return flows), captured solve by solve. Per size:
//   BM_LemonCold     LEMON's NetworkSimplex (block search, its default) on each network, the
//                    graph built beforehand: the per-solve cost of solving from scratch;
//   BM_Fast          the fast solver through the run's sequence of networks, as the engine
//                    hands them over (every arc set, then Solve), its first solve cold;
//   BM_FastOracle    the LEMON-based oracle of the fast solver's choice among optima (the fast
//                    backend before), cold on each network.
// At the end a table gives each per-solve time beside LEMON's cold one and the growth exponent
// of each from the smallest to the largest size run.
//
//   simplex_bench --benchmark_filter='/100000$'
//   simplex_bench --dump_dimacs=FOLDER     also writes every captured network as a DIMACS file

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "engine/driver/fluvix.h"
#include "engine/solver/network_simplex.h"
#include "engine/solver/solver_interface.h"
#include "engine/solver/warm_simplex.h"
#include "lemon_peer.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 2;  // steps captured per basin

struct Network {
  std::int64_t nodes = 0;
  std::vector<std::int32_t> from, to, lo, hi, cost;  // arc k at index k - 1
};

struct Capture {
  std::vector<Network> solves;
};

struct StopRun {};

std::string gDumpFolder;

void WriteDimacs(const Network& net, const std::filesystem::path& file) {
  std::ofstream out(file);
  out << "c one solve of a generated basin's run, as the engine hands it to its solver\n";
  out << "p min " << net.nodes << " " << net.from.size() << "\n";
  for (std::size_t k = 0; k < net.from.size(); ++k)
    out << "a " << net.from[k] << " " << net.to[k] << " " << net.lo[k] << " " << net.hi[k] << " " << net.cost[k] << "\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Runs a generated basin of realNodes nodes until kSteps steps are solved, keeping every solve's
// network.
const Capture& Captured(int realNodes) {
  static std::map<int, std::unique_ptr<Capture>> cache;
  auto& slot = cache[realNodes];
  if (slot) return *slot;
  slot = std::make_unique<Capture>();
  const FluvixBench::TempFolder dir("fluvix-simplex-bench");
  const std::string file = (dir.path() / "basin.json").string();
  const std::string command = std::string(FLUVIX_PYTHON3) + " " FLUVIX_SOURCE_DIR "/examples/generate_basin.py" +
                              " --nodes " + std::to_string(realNodes) + " --years 1 --timestep Monthly --out '" +
                              file + "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("the basin generator failed");
  fm::ModelFileResult r = fm::LoadModelFile(file);
  if (!r.ok()) throw std::runtime_error("the generated basin does not load");
  fm::Model& m = *r.model;
  Capture& c = *slot;
  fm::SetSolveObserver([&c](fm::Model* mi) {
    if (mi->mInfo->CurrentModelTimeStepIndex >= kSteps) throw StopRun{};
    const fm::MinfoStr& info = *mi->mInfo;
    Network net;
    net.nodes = mi->NextNodeNum - 1;
    for (std::int32_t k = 1; k < mi->NextLinkNum; ++k) {
      const fm::Link* l = info.lList[static_cast<std::size_t>(k)];
      net.from.push_back(l->from->number);
      net.to.push_back(l->to->number);
      net.lo.push_back(l->mlInfo->lo);
      net.hi.push_back(l->mlInfo->hi);
      net.cost.push_back(l->mlInfo->cost);
    }
    c.solves.push_back(std::move(net));
  });
  std::streambuf* saved = std::cout.rdbuf(nullptr);  // the run's date lines
  try {
    fm::Fluvix::RunSolver(&m, false, fm::SolverChoice::Fast);
  } catch (const StopRun&) {
  }
  std::cout.rdbuf(saved);
  fm::SetSolveObserver({});
  if (!gDumpFolder.empty()) {
    std::filesystem::create_directories(gDumpFolder);
    for (std::size_t i = 0; i < c.solves.size(); ++i)
      WriteDimacs(c.solves[i], std::filesystem::path(gDumpFolder) /
                                   ("basin" + std::to_string(realNodes) + "-solve" + std::to_string(i + 1) + ".min"));
  }
  return c;
}

FluvixTestPeers::PeerNetwork Peer(const Network& net) {
  FluvixTestPeers::PeerNetwork p;
  p.nodeCount = net.nodes;
  p.supply.assign(static_cast<std::size_t>(net.nodes), 0);
  p.startNode.assign(net.from.begin(), net.from.end());
  p.endNode.assign(net.to.begin(), net.to.end());
  p.lower.assign(net.lo.begin(), net.lo.end());
  p.upper.assign(net.hi.begin(), net.hi.end());
  p.cost.assign(net.cost.begin(), net.cost.end());
  return p;
}

template <class Solver>
void Load(Solver& s, const Network& net) {
  s.BeginNetwork(net.nodes, static_cast<std::int64_t>(net.from.size()));
  for (std::size_t k = 0; k < net.from.size(); ++k)
    s.SetArc(static_cast<std::int64_t>(k + 1), net.from[k], net.to[k], net.lo[k], net.hi[k], net.cost[k]);
}

// Seconds per solve, by benchmark and size, for the closing table.
std::map<std::string, std::map<int, double>> gPerSolve;

void Report(benchmark::State& state, const char* name, int nodes, double seconds, std::size_t solves) {
  const double perSolve = seconds / static_cast<double>(solves);
  gPerSolve[name][nodes] = perSolve;
  state.counters["ms_per_solve"] = perSolve * 1e3;
  state.counters["solves"] = static_cast<double>(solves);
}

void BM_LemonCold(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const Capture& c = Captured(nodes);
  double seconds = 0;
  for (auto _ : state) {
    seconds = 0;
    for (const Network& net : c.solves) {
      const FluvixTestPeers::LemonPeer peer(Peer(net));
      const Clock::time_point t0 = Clock::now();
      const FluvixTestPeers::PeerResult r = peer.NetworkSimplex();
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      if (!r.optimal) state.SkipWithError("LEMON found no optimum");
    }
    state.SetIterationTime(seconds);
  }
  Report(state, "LEMON NetworkSimplex, cold", nodes, seconds, c.solves.size());
  state.counters["network_nodes"] = static_cast<double>(c.solves.front().nodes);
  state.counters["network_arcs"] = static_cast<double>(c.solves.front().from.size());
}

void BM_Fast(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const Capture& c = Captured(nodes);
  double seconds = 0, first = 0;
  std::int64_t pivots = 0, cut = 0, firstPivots = 0;
  for (auto _ : state) {
    fm::WarmSimplexSolver fast;
    const Clock::time_point t0 = Clock::now();
    pivots = cut = 0;
    for (std::size_t i = 0; i < c.solves.size(); ++i) {
      const Clock::time_point s0 = Clock::now();
      Load(fast, c.solves[i]);
      if (!fast.Solve()) state.SkipWithError("the fast solver found no optimum");
      if (i == 0) {
        first = std::chrono::duration<double>(Clock::now() - t0).count();
        firstPivots = fast.Stats().pivots;
      } else {
        pivots += fast.Stats().pivots;
        cut += fast.Stats().cut;
      }
      if (std::getenv("FLUVIX_BENCH_TRACE"))
        std::fprintf(stderr, "solve %zu: pivots %ld cut %ld ms %.2f\n", i + 1, static_cast<long>(fast.Stats().pivots),
                     static_cast<long>(fast.Stats().cut), std::chrono::duration<double>(Clock::now() - s0).count() * 1e3);
    }
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  Report(state, "fast (kept basis)", nodes, seconds, c.solves.size());
  if (c.solves.size() > 1)
    gPerSolve["fast, solves after the first"][nodes] = (seconds - first) / static_cast<double>(c.solves.size() - 1);
  state.counters["first_solve_ms"] = first * 1e3;
  state.counters["first_solve_pivots"] = static_cast<double>(firstPivots);
  const double later = static_cast<double>(std::max<std::size_t>(1, c.solves.size() - 1));
  state.counters["later_pivots_per_solve"] = static_cast<double>(pivots) / later;
  state.counters["later_cut_per_solve"] = static_cast<double>(cut) / later;
}

void BM_FastOracle(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const Capture& c = Captured(nodes);
  double seconds = 0;
  for (auto _ : state) {
    seconds = 0;
    for (const Network& net : c.solves) {
      // A solver of its own per network: every solve builds its graph and solves cold.
      fm::NetworkSimplexSolver oracle;
      const Clock::time_point t0 = Clock::now();
      Load(oracle, net);
      if (!oracle.Solve()) state.SkipWithError("the oracle found no optimum");
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.SetIterationTime(seconds);
  }
  Report(state, "fast oracle (LEMON, perturbed costs)", nodes, seconds, c.solves.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {10000, 25000, 50000, 100000, 200000}) b->Arg(n);
  b->ArgName("nodes")->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_LemonCold)->Apply(Sizes);
BENCHMARK(BM_Fast)->Apply(Sizes);
BENCHMARK(BM_FastOracle)->Apply(Sizes);

void PrintTable() {
  const auto& lemon = gPerSolve["LEMON NetworkSimplex, cold"];
  if (lemon.empty()) return;
  std::printf("\n| solver | nodes | ms per solve | / LEMON cold |\n|---|---:|---:|---:|\n");
  for (const auto& [name, bySize] : gPerSolve)
    for (const auto& [nodes, t] : bySize) {
      const auto l = lemon.find(nodes);
      std::printf("| %s | %d | %.2f | %s |\n", name.c_str(), nodes, t * 1e3,
                  l == lemon.end() ? "" : std::to_string(t / l->second).substr(0, 5).c_str());
    }
  std::printf("\n| solver | growth exponent (per solve, smallest to largest size) |\n|---|---:|\n");
  for (const auto& [name, bySize] : gPerSolve) {
    if (bySize.size() < 2) continue;
    const auto& [n0, t0] = *bySize.begin();
    const auto& [n1, t1] = *bySize.rbegin();
    std::printf("| %s (%d to %d) | %.2f |\n", name.c_str(), n0, n1, std::log(t1 / t0) / std::log(double(n1) / n0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--dump_dimacs=", 0) == 0) gDumpFolder = a.substr(14);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
