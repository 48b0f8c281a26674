// Runs of different models on threads of one process: each run's tables and reports are those
// of the same run done alone, whatever runs beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_command.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/fluvix.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

namespace fs = std::filesystem;

struct Case {
  fs::path file;
  bool backRouting = false;
  SolverChoice solver = SolverChoice::Exact;
};

// What a run leaves: every file it wrote beside its model, and its reports but for the timer's.
struct Outcome {
  std::map<std::string, std::string> files;
  std::vector<std::string> reports;
  bool operator==(const Outcome&) const = default;
};

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the case's model from its own copy in folder.
Outcome RunIn(const Case& c, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path model = folder / c.file.filename();
  fs::copy_file(c.file, model, fs::copy_options::overwrite_existing);
  Outcome out;
  {
    ModelFileResult r = LoadModelFile(model.string());
    if (!r.ok()) {
      out.reports.push_back("did not load: " + r.errors.front().ToString());
      return out;
    }
    Model& m = *r.model;
    m.solver = static_cast<std::int32_t>(c.solver);
    m.OnFluvixError.Add([&](const std::string& s) { out.reports.push_back("error: " + s); });
    m.OnMessage.Add([&](const std::string& s) {
      if (s.find("Elapsed") == std::string::npos) out.reports.push_back(s);
    });
    Fluvix::RunSolver(&m, c.backRouting);
  }
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path() != model) out.files[e.path().filename().string()] = Contents(e.path());
  return out;
}

class ConcurrentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / "fluvix-concurrency-tests" / test->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every case alone, one after another, then all at once on a thread each: the same outcomes.
  void ExpectSameOnThreads(const std::vector<Case>& cases) {
    std::vector<Outcome> alone, together(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) alone.push_back(RunIn(cases[i], dir_ / ("alone" + std::to_string(i))));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i)
      threads.emplace_back([&, i] { together[i] = RunIn(cases[i], dir_ / ("together" + std::to_string(i))); });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].file.filename().string() + " case " + std::to_string(i));
      ASSERT_FALSE(alone[i].files.empty());
      EXPECT_GE(alone[i].files.size(), 2u);  // the nodes and links tables at least
      for (const auto& [name, text] : alone[i].files) {
        ASSERT_TRUE(together[i].files.count(name)) << name;
        EXPECT_TRUE(together[i].files.at(name) == text) << name << " differs";
      }
      EXPECT_EQ(together[i].files.size(), alone[i].files.size());
      EXPECT_EQ(together[i].reports, alone[i].reports);
      // A back-routing case ran its look-ahead network.
      const auto& r = alone[i].reports;
      EXPECT_EQ(std::find(r.begin(), r.end(), DriverMessages::kTriggerBackRouting) != r.end(), cases[i].backRouting);
    }
  }

  fs::path dir_;
};

const fs::path kBasins = fs::path(FLUVIX_SOURCE_DIR) / "tests" / "driver" / "basins";

TEST_F(ConcurrentRuns, TwoDifferentBasinsOnTwoThreadsGiveTheTablesOfTheirRunsAlone) {
  ExpectSameOnThreads({{kBasins / "back_routing.json", true, SolverChoice::Exact},
                       {kBasins / "rental_pool.json", false, SolverChoice::Exact}});
}

// Eight generated basins with routing links and storage accounts, over the three solvers, half
// with back-routing.
TEST_F(ConcurrentRuns, EightGeneratedBasinsOnEightThreadsWithEverySolverAndBackRouting) {
  std::vector<Case> cases;
  const SolverChoice solvers[] = {SolverChoice::Exact, SolverChoice::Fast, SolverChoice::Warm};
  for (int k = 0; k < 8; ++k) {
    const fs::path file = dir_ / ("generated" + std::to_string(k) + ".json");
    const std::string command = std::string(FLUVIX_PYTHON3) + " \"" FLUVIX_SOURCE_DIR "/examples/generate_basin.py\"" +
                                " --nodes 30 --years 1 --seed " + std::to_string(11 + k) +
                                " --routing 0.3 --owners 0.3 --out \"" + file.string() + "\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    cases.push_back({file, k % 2 == 0, solvers[k % 3]});
  }
  ExpectSameOnThreads(cases);
}

// The command's run, which the Python package calls on its threads: each thread's tables and
// messages are those of the same run alone.
TEST_F(ConcurrentRuns, TheCommandsRunOnThreadsWritesWhatItWritesAlone) {
  const std::vector<std::string> basins = {"back_routing.json", "two_owners.json", "routed_channel_loss.json"};
  struct Result {
    int status = -1;
    std::string messages;
    std::map<std::string, std::string> files;
  };
  const auto run = [&](std::size_t k, const std::string& tag) {
    const fs::path folder = dir_ / (tag + std::to_string(k));
    fs::create_directories(folder);
    const fs::path model = folder / basins[k];
    fs::copy_file(kBasins / basins[k], model);
    Cli::RunOptions o;
    o.file = model.string();
    o.outDir = (folder / "out").string();
    o.backRouting = k == 0;
    o.progress = false;
    o.verbose = true;  // the engine's diagnostic lines too
    std::ostringstream out, err;
    Result r;
    r.status = Cli::RunModel(o, out, err);
    r.messages = err.str();
    for (const auto& e : fs::directory_iterator(folder / "out")) r.files[e.path().filename().string()] = Contents(e.path());
    return r;
  };
  std::vector<Result> alone, together(basins.size());
  for (std::size_t k = 0; k < basins.size(); ++k) alone.push_back(run(k, "alone"));
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < basins.size(); ++k) threads.emplace_back([&, k] { together[k] = run(k, "together"); });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < basins.size(); ++k) {
    SCOPED_TRACE(basins[k]);
    EXPECT_EQ(alone[k].status, Cli::kRunCompleted) << alone[k].messages;
    EXPECT_EQ(together[k].status, alone[k].status);
    EXPECT_FALSE(alone[k].files.empty());
    EXPECT_TRUE(together[k].files == alone[k].files);
    // Every diagnostic and report line of the run's own, none of another's (the timer's aside).
    const auto lines = [](const std::string& text) {
      std::vector<std::string> v;
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);)
        if (l.find("Elapsed") == std::string::npos && l.find(" mins") == std::string::npos && l.find("arrays 0.") == std::string::npos)
          v.push_back(l);
      return v;
    };
    EXPECT_EQ(lines(together[k].messages), lines(alone[k].messages));
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
