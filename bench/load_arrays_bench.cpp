// Loading the run arrays: every series of every node sampled at every model step. The cached
// lookup keeps a load linear in steps plus rows; the peer samples the same series with a binary
// search per step (the plain alternative without the cache), on the same model in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "libfluvix/model/model.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

constexpr int kNodes = 10000;

// kNodes nodes over `steps` monthly steps: junctions with inflow, demands with two-state demands,
// reservoirs with targets and evaporation, sinks. Series are monthly for the whole run.
std::unique_ptr<fm::Model> MakeBasin(int steps) {
  auto m = std::make_unique<fm::Model>();
  const fm::Date start = fm::Date::FromYmd(1900, 1, 1);
  auto& tm = *m->TimeStepManager;
  tm.startingDate = tm.dataStartDate = start;
  tm.endingDate = tm.dataEndDate = start.AddMonths(steps);
  tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);
  for (int i = 0; i < kNodes; ++i) {
    fm::Node* n = m->AddNewNode(true);
    n->mnInfo = std::make_unique<fm::MnInfo>();
    const int kind = i % 10;
    auto fillInt = [&](fm::TimeSeries& ts, int states) {
      for (int r = 0; r < steps; ++r) {
        ts.setDate(r, start.AddMonths(r));
        for (int s = 0; s < states; ++s) ts.setDataL(r, s, (i + r * 7 + s) % 500);
      }
      ts.VariesByYear = true;
    };
    if (kind < 4) {
      fillInt(n->m->adaInflowsM, 1);
    } else if (kind < 7) {
      n->SetNodeType(fm::NodeTypes::Demand);
      fillInt(n->m->adaDemandsM, 2);
    } else if (kind < 9) {
      n->SetNodeType(fm::NodeTypes::Reservoir);
      fillInt(n->m->adaTargetsM, 1);
      for (int r = 0; r < steps; ++r) {
        n->m->adaEvaporationsM.setDate(r, start.AddMonths(r));
        n->m->adaEvaporationsM.setDataF(r, 0, 0.1f);
      }
      n->m->adaEvaporationsM.VariesByYear = true;
    } else {
      n->SetNodeType(fm::NodeTypes::Sink);
    }
  }
  return m;
}

void BM_LoadArraysFromTimeSeries(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  auto m = MakeBasin(steps);
  for (auto _ : state) {
    m->LoadArraysFromTimeSeries();
    benchmark::DoNotOptimize(m->firstNode->mnInfo.get());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kNodes) * steps,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// Peer: the same arrays filled by a binary search of each series at each step date.
void FillBySearch(const fm::TimeManager& tm, const fm::TimeSeries& ts, fm::Array2D<std::int32_t>& a, int rows,
                  int cols) {
  if (ts.getSize() == 0) return;
  a.Resize(rows, cols);
  const fm::SeriesTable& t = ts.GetDataTable();
  for (int i = 0; i < rows; ++i) {
    const fm::Date d = tm.Index2Date(i, fm::TypeIndexes::ModelIndex);
    int lo = 0, hi = t.RowCount();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (t.GetDate(mid) <= d) lo = mid + 1;
      else hi = mid;
    }
    const int r = std::max(0, lo - 1);
    for (int c = 0; c < cols; ++c) a(i, c) = ts.getDataL(r, c);
  }
}

void BM_PeerBinarySearchLoad(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  auto m = MakeBasin(steps);
  const fm::TimeManager& tm = *m->TimeStepManager;
  for (auto _ : state) {
    for (fm::Node* n = m->firstNode; n; n = n->next) {
      fm::MnInfo& info = *n->mnInfo;
      switch (n->NodeType()) {
        case fm::NodeTypes::NonStorage: FillBySearch(tm, n->m->adaInflowsM, info.inflow, steps, 1); break;
        case fm::NodeTypes::Demand: FillBySearch(tm, n->m->adaDemandsM, info.nodedemand, steps, 2); break;
        case fm::NodeTypes::Reservoir: FillBySearch(tm, n->m->adaTargetsM, info.targetcontent, steps, 1); break;
        default: info.nodedemand.Resize(steps, 1, 99999999); break;
      }
    }
    benchmark::DoNotOptimize(m->firstNode->mnInfo.get());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kNodes) * steps,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// 300, 600, 1200 monthly steps: the time per load should double with the steps.
BENCHMARK(BM_LoadArraysFromTimeSeries)->Arg(300)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBinarySearchLoad)->Arg(300)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
