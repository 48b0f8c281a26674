// The solver on the networks the engine itself builds: generated basins of 1 000, 10 000 and
// 50 000 real nodes are built by the network builder and run to their first solve, whose bounds and
// costs are captured. RELAX-IV, LEMON's NetworkSimplex and its CostScaling then solve that same
// network in this run. Only the solver call is timed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/driver/fluvix.h"
#include "engine/solver/dimacs.h"
#include "engine/solver/relax_solver.h"
#include "lemon_peer.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

// A tree of tributaries draining to one sink, with on-stream reservoirs, junction inflows and
// demands diverting from the river; one month is simulated.
std::unique_ptr<fm::Model> GenerateBasin(int realNodes, unsigned seed) {
  std::mt19937 rng(seed);
  // Each draw advances the one generator, so the basin depends on the seed and on the order of the
  // calls: adding, dropping or moving a draw changes everything generated after it.
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto m = std::make_unique<fm::Model>();
  auto& tm = *m->TimeStepManager;
  tm.startingDate = tm.dataStartDate = fm::Date::FromYmd(2000, 6, 1);
  tm.endingDate = tm.dataEndDate = fm::Date::FromYmd(2000, 7, 1);
  tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);
  const fm::Date start = tm.startingDate;

  fm::Node* outlet = m->AddNewNode(true);
  outlet->SetNodeType(fm::NodeTypes::Sink);
  // The counts add up to realNodes with the sink included: 1000 gives 250 demands, 749 river nodes
  // and 1 outlet.
  const int demands = realNodes / 4;
  const int river = realNodes - demands - 1;
  std::vector<fm::Node*> rivers;
  auto link = [&](fm::Node* a, fm::Node* b, int cap) { m->AddRealLink(a, b)->m->maxConstant = cap; };
  for (int i = 0; i < river; ++i) {
    fm::Node* down = outlet;
    if (!rivers.empty()) {
      const int n = static_cast<int>(rivers.size());
      // Seven draws in ten join one of the 20 newest river nodes, which grows long branches; the
      // rest join any earlier one. Only nodes already in the list can be picked, so the tree has
      // no cycles and every path ends at the outlet.
      down = uniform(0, 9) < 7 ? rivers[uniform(std::max(0, n - 20), n - 1)] : rivers[uniform(0, n - 1)];
    }
    fm::Node* node = m->AddNewNode(true);
    // About 6 in 100 river nodes become reservoirs, never the first one, and about half of the
    // others get an inflow.
    if (i > 0 && uniform(0, 99) < 6) {
      node->SetNodeType(fm::NodeTypes::Reservoir);
      // All volumes derive from the capacity: a draw of 40 gives 40000, with a minimum of 4000, a
      // start of 20000 and a target of 36000.
      const int cap = uniform(5, 200) * 1000;
      node->m->max_volume = cap;
      node->m->min_volume = cap / 10;
      node->m->starting_volume = cap / 2;
      node->m->priority[0] = uniform(40, 94);
      node->m->adaTargetsM.setDate(0, start);
      node->m->adaTargetsM.setDataL(0, 0, cap * 9 / 10);
    } else if (uniform(0, 1) == 0) {
      node->m->adaInflowsM.setDate(0, start);
      node->m->adaInflowsM.setDataL(0, 0, uniform(20, 1600));
    }
    link(node, down, 299999999);
    rivers.push_back(node);
  }
  for (int d = 0; d < demands; ++d) {
    fm::Node* source = rivers[uniform(0, static_cast<int>(rivers.size()) - 1)];
    fm::Node* node = m->AddNewNode(true);
    node->SetNodeType(fm::NodeTypes::Demand);
    const int size = uniform(10, 900);
    node->m->demr[0] = uniform(1, 89);
    node->m->adaDemandsM.setDate(0, start);
    node->m->adaDemandsM.setDataL(0, 0, size);
    // The diversion can carry twice the demand, so a demand of 300 gets a link of 600 and its own
    // link never limits the delivery.
    link(source, node, size * 2);
  }
  return m;
}

struct Captured {
  int realNodes = 0;
  fm::DimacsNetwork network;
  std::unique_ptr<FluvixTestPeers::LemonPeer> lemon;
};

// Runs the model until its first solve and copies that solve's network.
std::unique_ptr<Captured> Capture(int realNodes) {
  auto c = std::make_unique<Captured>();
  c->realNodes = realNodes;
  // The fixed seed gives all three solvers the same basin for a given size.
  auto m = GenerateBasin(realNodes, 11);
  // The run writes its result tables beside the model file: keep them out of the working folder.
  const auto dir = std::filesystem::temp_directory_path() / ("fluvix-basin-network-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  m->fname = (dir / "basin.xy").string();
  bool done = false;
  // The callback can fire again as the run goes on; the flag keeps later solves from appending a
  // second set of arcs. It captures locals by reference, which holds because the run ends inside
  // this function.
  m->IterBottom.Add([&] {
    if (done) return;
    done = true;
    const fm::MinfoStr& info = *m->mInfo;
    fm::DimacsNetwork& net = c->network;
    net.nodeCount = m->NextNodeNum - 1;
    // With no supply at any node the problem is a circulation: flow comes only from the lower
    // bounds and the costs.
    net.supply.assign(static_cast<std::size_t>(net.nodeCount), 0);
    // Links are numbered from 1, so link k lands at index k - 1 in all five arc arrays, which must
    // grow together.
    for (int k = 1; k < m->NextLinkNum; ++k) {
      const fm::Link* l = info.lList[static_cast<std::size_t>(k)];
      net.startNode.push_back(l->from->number);
      net.endNode.push_back(l->to->number);
      net.lower.push_back(l->mlInfo->lo);
      net.upper.push_back(l->mlInfo->hi);
      net.cost.push_back(l->mlInfo->cost);
    }
  });
  std::ostringstream quiet;
  auto* saved = std::cout.rdbuf(quiet.rdbuf());
  fm::Fluvix::RunSolver(m.get());
  // The console buffer has to be back in place before quiet is destroyed, or std::cout would write
  // to a dead buffer.
  std::cout.rdbuf(saved);
  std::filesystem::remove_all(dir);
  FluvixTestPeers::PeerNetwork peer{c->network.nodeCount, c->network.supply, c->network.startNode,
                                    c->network.endNode,  c->network.lower,  c->network.upper,
                                    c->network.cost};
  // Built once here, outside the timed loops of the two peer benchmarks.
  c->lemon = std::make_unique<FluvixTestPeers::LemonPeer>(peer);
  return c;
}

std::map<int, std::unique_ptr<Captured>>& Networks() {
  static std::map<int, std::unique_ptr<Captured>> nets;
  return nets;
}

Captured& Get(int realNodes) {
  // A new size starts as a null slot and is captured on first use; later calls, including the
  // library's repeated calls of one benchmark, reuse it. References into a std::map survive later
  // insertions, so the result stays valid.
  auto& slot = Networks()[realNodes];
  if (!slot) slot = Capture(realNodes);
  return *slot;
}

void Label(benchmark::State& state, const Captured& c) {
  state.counters["nodes"] = static_cast<double>(c.network.nodeCount);
  state.counters["arcs"] = static_cast<double>(c.network.ArcCount());
}

void BM_RelaxIV(benchmark::State& state) {
  Captured& c = Get(static_cast<int>(state.range(0)));
  fm::RelaxSolverBlocks solver;
  std::ostringstream log;
  solver.SetLog(log);
  for (auto _ : state) {
    // The network is loaded afresh before each solve, within the timed loop.
    fm::LoadDimacsNetwork(c.network, solver);
    solver.Solve();
    if (!solver.Feasible()) state.SkipWithError("infeasible");
  }
  Label(state, c);
}

void BM_NetworkSimplex(benchmark::State& state) {
  Captured& c = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto r = c.lemon->NetworkSimplex();
    if (!r.optimal) state.SkipWithError("not optimal");
    benchmark::DoNotOptimize(r.objective);
  }
  Label(state, c);
}

void BM_CostScaling(benchmark::State& state) {
  Captured& c = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto r = c.lemon->CostScaling();
    if (!r.optimal) state.SkipWithError("not optimal");
    benchmark::DoNotOptimize(r.objective);
  }
  Label(state, c);
}

}  // namespace

// The three registrations share the same sizes, so each network is captured once and serves all
// three solvers.
BENCHMARK(BM_RelaxIV)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkSimplex)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostScaling)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
