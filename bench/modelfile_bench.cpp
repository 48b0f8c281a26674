// Loading a large model file: 10 000 nodes, 20 000 links, 30 years of daily data (1980-2009).
// Daily inflow and demand series come from two wide CSV files, the way a script would write them;
// reservoirs carry inline monthly patterns. The peers in the same run separate the phases: the
// plain nlohmann-json parse of the same model file, and reading the CSV files alone. The model
// is generated once with a fixed seed into a temporary directory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "libfluvix/modelfile/csv_series.h"
#include "libfluvix/modelfile/model_file.h"

namespace {

using namespace Kwe::Fluvix::FluvixModel;

constexpr int kNodes = 10000;
constexpr int kLinks = 20000;
constexpr int kReservoirs = 400;
constexpr int kDemands = 2600;
constexpr int kSinks = 100;
constexpr int kInflowSeries = 2000;  // daily, from inflows.csv
constexpr int kDemandSeries = 1000;  // daily, from demands.csv

class Lcg {
 public:
  std::uint64_t Next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return s_ >> 17;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t s_ = 12345;
};

struct Workload {
  std::filesystem::path dir;
  std::string modelFile;
  std::vector<std::string> csvFiles;
  std::size_t modelBytes = 0, csvBytes = 0;

  Workload() {
    dir = std::filesystem::temp_directory_path() / ("fluvix-modelfile-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Generate();
  }
  ~Workload() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static std::string NodeName(int i) { return "n" + std::to_string(i); }

  void Generate() {
    Lcg rng;
    std::vector<Date> days;
    for (Date d = Date::FromYmd(1980, 1, 1); d < Date::FromYmd(2010, 1, 1); d = d.AddDays(1)) days.push_back(d);

    // Types by position: reservoirs, demands, sinks, then junctions and inflow points.
    auto type = [](int i) {
      if (i < kReservoirs) return "Reservoir";
      if (i < kReservoirs + kDemands) return "Demand";
      if (i < kReservoirs + kDemands + kSinks) return "Sink";
      return "NonStorage";
    };
    const int firstJunction = kReservoirs + kDemands + kSinks;

    std::ostringstream js;
    js << "{\"formatVersion\": 1, \"name\": \"Benchmark basin\",\n"
          " \"settings\": {\"timeStep\": \"Daily\"},\n"
          " \"time\": {\"dataStartDate\": \"1980-01-01\", \"dataEndDate\": \"2010-01-01\", "
          "\"startingDate\": \"1980-01-01\", \"endingDate\": \"2010-01-01\"},\n"
          " \"nodes\": [\n";
    for (int i = 0; i < kNodes; ++i) {
      js << "  {\"name\": \"" << NodeName(i) << "\", \"type\": \"" << type(i) << "\"";
      if (i < kReservoirs) {
        js << ", \"max_volume\": 100000, \"starting_volume\": 50000, \"priority\": [" << 10 + rng.Below(50) << "]"
           << ", \"adaEvaporationsM\": [";
        for (int m = 1; m <= 12; ++m) js << (m > 1 ? ", " : "") << "[\"1980-" << (m < 10 ? "0" : "") << m << "-01\", 0." << m << "]";
        js << "], \"adaTargetsM\": [[\"1980-01-01\", 60000], [\"1980-06-01\", 90000], [\"1980-10-01\", 70000]]";
      } else if (i < kReservoirs + kDemands) {
        js << ", \"demr\": [" << 10 + rng.Below(90) << "], \"idstrmx\": [\"" << NodeName(firstJunction + rng.Below(kNodes - firstJunction))
           << "\"], \"idstrmfraction\": [0.3]";
        if (i - kReservoirs < kDemandSeries)
          js << ", \"adaDemandsM\": {\"csv\": \"demands.csv\", \"columns\": \"" << NodeName(i) << "\"}";
      } else if (i >= firstJunction && i - firstJunction < kInflowSeries) {
        js << ", \"adaInflowsM\": {\"csv\": \"inflows.csv\", \"columns\": \"" << NodeName(i) << "\"}";
      }
      js << (i + 1 < kNodes ? "},\n" : "}\n");
    }
    js << " ],\n \"links\": [\n";
    for (int k = 0; k < kLinks; ++k) {
      const int from = rng.Below(kNodes);
      int to = rng.Below(kNodes);
      if (to == from) to = (to + 1) % kNodes;
      js << "  {\"name\": \"l" << k << "\", \"from\": \"" << NodeName(from) << "\", \"to\": \"" << NodeName(to)
         << "\", \"maxConstant\": " << 1000 + rng.Below(100000) << ", \"cost\": " << rng.Below(200) - 100 << "}"
         << (k + 1 < kLinks ? ",\n" : "\n");
    }
    js << " ]\n}\n";
    modelFile = (dir / "model.json").string();
    const std::string text = js.str();
    std::ofstream(modelFile, std::ios::binary) << text;
    modelBytes = text.size();

    auto writeCsv = [&](const std::string& name, int first, int count) {
      std::string out = "Date";
      for (int c = 0; c < count; ++c) out += "," + NodeName(first + c);
      out += '\n';
      for (const Date& d : days) {
        out += d.ToIsoString();
        for (int c = 0; c < count; ++c) {
          out += ',';
          out += std::to_string(rng.Below(5000));
        }
        out += '\n';
      }
      const std::string path = (dir / name).string();
      std::ofstream(path, std::ios::binary) << out;
      csvFiles.push_back(path);
      csvBytes += out.size();
    };
    writeCsv("inflows.csv", firstJunction, kInflowSeries);
    writeCsv("demands.csv", kReservoirs, kDemandSeries);
  }
};

const Workload& TheWorkload() {
  static Workload w;
  return w;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void SetCounters(benchmark::State& state) {
  const Workload& w = TheWorkload();
  state.counters["model_MB"] = static_cast<double>(w.modelBytes) / 1e6;
  state.counters["csv_MB"] = static_cast<double>(w.csvBytes) / 1e6;
}

// Everything: read, parse, validate, build 10 000 nodes and 20 000 links, read the CSV files and
// build 3 000 daily series of 10 958 rows plus the inline ones.
void BM_LoadModelFile(benchmark::State& state) {
  const Workload& w = TheWorkload();
  for (auto _ : state) {
    ModelFileResult r = LoadModelFile(w.modelFile);
    if (!r.ok()) {
      state.SkipWithError(r.errors.front().ToString().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.model->NodeCount());
  }
  SetCounters(state);
}
BENCHMARK(BM_LoadModelFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peer: read the model file and parse it with nlohmann-json's own DOM parser, nothing else.
void BM_PeerNlohmannParseModelFile(benchmark::State& state) {
  const Workload& w = TheWorkload();
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(ReadAll(w.modelFile));
    benchmark::DoNotOptimize(doc.size());
  }
  SetCounters(state);
}
BENCHMARK(BM_PeerNlohmannParseModelFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Phase: the two CSV files alone, every column parsed.
void BM_ReadCsvSeriesFiles(benchmark::State& state) {
  const Workload& w = TheWorkload();
  for (auto _ : state) {
    for (const auto& f : w.csvFiles) {
      CsvSeriesFile csv = ReadCsvSeriesFile(f, nullptr);
      benchmark::DoNotOptimize(csv.dates.size());
    }
  }
  SetCounters(state);
}
BENCHMARK(BM_ReadCsvSeriesFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
