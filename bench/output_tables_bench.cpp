// The result tables on a basin of 1 000 nodes and 3 000 links: recording one solved step (what the
// loop pays every step) and flushing 14 held steps to the two CSV files (what it pays every 14th
// step). The peer formats the same rows with snprintf into the same kind of file, in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphassist/model_output_support.h"
#include "libfluvix/model/model.h"

namespace fm = Kwe::Fluvix::FluvixModel;
using Kwe::Fluvix::GraphAssist::ModelOutputSupport;

namespace {

constexpr int kNodes = 1000;
constexpr int kLinksPerNode = 3;
constexpr int kHeldSteps = 14;  // the loop's default batch: noTimeStepsInMemory + 2

// Builds the network and writable result records that the three benchmarks share. Each benchmark
// makes its own Basin outside the timed loop, so neither construction nor removal of the directory
// is measured. The directory name is fixed, so two Basins alive at once would share it, and the
// first destroyed would delete the other's files.
struct Basin {
  std::unique_ptr<fm::Model> m = std::make_unique<fm::Model>();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "fluvix_output_tables_bench";

  Basin() {
    std::filesystem::create_directories(dir);
    m->fname = (dir / "bench.xy").string();
    m->accuracy = 1;
    auto& tm = *m->TimeStepManager;
    // The dates are set before UpdateTimeStepsInfo, which is passed only the step length. 1200
    // months run from January 1900 to January 2000, far beyond the 14 steps used.
    tm.startingDate = tm.dataStartDate = fm::Date::FromYmd(1900, 1, 1);
    tm.endingDate = tm.dataEndDate = tm.startingDate.AddMonths(1200);
    tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);
    std::vector<fm::Node*> nodes;
    for (int i = 0; i < kNodes; ++i) {
      fm::Node* n = m->AddNewNode(true);
      n->name = "Node " + std::to_string(i);
      const int kind = i % 10;
      // Every ten nodes give one reservoir, three demands, five non-storage nodes and one sink:
      // 100, 300, 500 and 100 of the 1000.
      n->SetNodeType(kind == 0   ? fm::NodeTypes::Reservoir
                     : kind < 4  ? fm::NodeTypes::Demand
                     : kind == 9 ? fm::NodeTypes::Sink
                                 : fm::NodeTypes::NonStorage);
      // Solve writes through mnInfo, so every node needs one before the first step.
      n->mnInfo = std::make_unique<fm::MnInfo>();
      nodes.push_back(n);
    }
    std::vector<fm::Link*> links;
    for (int i = 0; i < kNodes; ++i)
      for (int k = 1; k <= kLinksPerNode; ++k) {
        // Node i links to the nodes 7, 14 and 21 places on, wrapping at the end: node 995 gets
        // links to 2, 9 and 16. No offset is a multiple of kNodes, so no link loops back to its
        // own node.
        fm::Link* l =
            m->AddRealLink(nodes[static_cast<std::size_t>(i)], nodes[static_cast<std::size_t>((i + k * 7) % kNodes)]);
        l->name = "Link " + std::to_string(links.size());
        l->mlInfo = std::make_unique<fm::MlInfo>();
        l->mrlInfo = std::make_unique<fm::MrlInfo>();
        links.push_back(l);
      }
    // Built after all nodes and links are added, because it takes the model's next node and link
    // numbers.
    m->mInfo = std::make_unique<fm::MinfoStr>(m->NextNodeNum, m->NextLinkNum);
    auto& info = *m->mInfo;
    info.realNodesList = nodes;
    info.realNodesListLen = kNodes;
    info.outputNodeList = nodes;
    info.outputNodeListLen = kNodes;
    info.outputLinkList = links;
    info.outputLinkListLen = static_cast<std::int32_t>(links.size());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Basin() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int Objects() const { return m->mInfo->outputNodeListLen + m->mInfo->outputLinkListLen; }

  // Results that change with the step, so every value has a few digits.
  void Solve(int t) {
    auto& info = *m->mInfo;
    info.CurrentModelTimeStepIndex = t;
    // The monthly arrays are indexed by month, so step 12 writes slot 0 again. A step must
    // therefore be recorded before a later one reuses its slot.
    info.MonthIndex = t % 12;
    const auto i = static_cast<std::size_t>(info.MonthIndex);
    for (int k = 0; k < info.outputLinkListLen; ++k) {
      fm::Link* l = info.outputLinkList[static_cast<std::size_t>(k)];
      l->mlInfo->flow = 1000 * t + k;
      l->mlInfo->hi = 299999999;
      l->mrlInfo->link_flow[i] = 1000 * t + k + 17;
    }
    for (int k = 0; k < info.outputNodeListLen; ++k) {
      fm::MnInfo& r = *info.outputNodeList[static_cast<std::size_t>(k)]->mnInfo;
      r.stend = 50000 + t + k;
      r.upstrm_release[i] = 2000 + k;
      r.downstrm_release[i] = 1900 + k;
    }
  }
  void Record(ModelOutputSupport& out) {
    out.AddLinksOutput(m.get());
    out.AddNodesOutput(m.get());
  }
};

// Clearing after every 14th step keeps the tables from growing with the iteration count. The
// clearing is timed too, spread over those 14 steps.
void BM_RecordOneStep(benchmark::State& state) {
  Basin b;
  ModelOutputSupport out(b.m.get(), false);
  int t = 0;
  for (auto _ : state) {
    b.Record(out);
    if (++t % kHeldSteps == 0) out.ClearOutputTables();  // as a flush leaves them
  }
  state.SetItemsProcessed(state.iterations() * b.Objects());
}
BENCHMARK(BM_RecordOneStep)->Unit(benchmark::kMicrosecond);

void BM_FlushHeldSteps(benchmark::State& state) {
  Basin b;
  ModelOutputSupport out(b.m.get(), false);
  for (auto _ : state) {
    // Filling the tables is left out of the time, so only the flush counts. One iteration covers
    // 14 steps of 4000 objects, or 56000 items.
    state.PauseTiming();
    for (int t = 0; t < kHeldSteps; ++t) {
      b.Solve(t);
      b.Record(out);
    }
    state.ResumeTiming();
    out.FlushOutputToCSV(b.m.get(), true);  // final, so every batch starts a fresh file
  }
  state.SetItemsProcessed(state.iterations() * kHeldSteps * b.Objects());
  // Each iteration rewrites the files, so their final size is the output of one flush and is
  // multiplied by the iterations. They must be read while the Basin still exists.
  state.SetBytesProcessed(static_cast<std::int64_t>(
      state.iterations() * (std::filesystem::file_size(ModelOutputSupport::NodesFileName(*b.m)) +
                            std::filesystem::file_size(ModelOutputSupport::LinksFileName(*b.m)))));
}
BENCHMARK(BM_FlushHeldSteps)->Unit(benchmark::kMillisecond);

// Peer: the same number of rows and numeric columns, each value through snprintf("%.2f").
void BM_PeerSnprintfRows(benchmark::State& state) {
  Basin b;
  const std::string path = (b.dir / "peer.csv").string();
  constexpr int kNodeValues = 24, kLinkValues = 11;
  for (auto _ : state) {
    // Opening and closing are timed, and "wb" truncates, so the file size read at the end is that
    // of one pass.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    char buf[32];
    for (int t = 0; t < kHeldSteps; ++t) {
      for (int k = 0; k < b.m->mInfo->outputNodeListLen; ++k) {
        std::fprintf(f, "1900-01-01,%d,%d,Node %d,demand", t, k, k);
        for (int c = 0; c < kNodeValues; ++c) {
          std::snprintf(buf, sizeof buf, ",%.2f", (50000 + t + k + c) / 100.0);
          std::fputs(buf, f);
        }
        std::fputc('\n', f);
      }
      for (int k = 0; k < b.m->mInfo->outputLinkListLen; ++k) {
        std::fprintf(f, "1900-01-01,%d,%d,Link %d,Node %d,Node %d,link", t, k, k, k, k);
        for (int c = 0; c < kLinkValues; ++c) {
          std::snprintf(buf, sizeof buf, ",%.2f", (1000 * t + k + c) / 100.0);
          std::fputs(buf, f);
        }
        std::fputc('\n', f);
      }
    }
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kHeldSteps * b.Objects());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}
BENCHMARK(BM_PeerSnprintfRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
