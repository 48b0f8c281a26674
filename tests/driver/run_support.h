#pragma once
// Small basins, read from model files, run end to end through the engine entry. Every solved step is checked at the
// Converged event: each node of the solver network balances and each flow lies within its bounds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/fluvix.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

// The results of one converged step, by object name.
struct StepResult {
  std::map<std::string, int> flow;     // real links
  std::map<std::string, int> storage;  // reservoirs: end storage
  int iterations = 0;
  int month = 0;  // position in the output year
};

class RunBasin {
 public:
  // Loads tests/driver/basins/<file>; outputs go to a fresh temporary folder named after the test.
  explicit RunBasin(const std::string& file) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / "fluvix-driver-tests" /
           (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::filesystem::path source = std::filesystem::path(FLUVIX_SOURCE_DIR) / "tests" / "driver" / "basins" / file;
    std::ifstream in(source);
    std::stringstream text;
    text << in.rdbuf();
    ModelFileResult loaded = LoadModelString(text.str(), (dir_ / file).string(), source.parent_path().string());
    for (const ModelFileError& e : loaded.errors) ADD_FAILURE() << e.ToString();
    owned_ = loaded.ok() ? std::move(loaded.model) : std::make_unique<Model>();
    model = owned_.get();
    model->OnFluvixError.Add([this](const std::string& s) { errors.push_back(s); });
    model->OnMessage.Add([this](const std::string& s) { messages.push_back(s); });
    model->Converged.Add([this] { Record(); });
  }
  ~RunBasin() { std::filesystem::remove_all(dir_); }

  Node* N(const std::string& name) const { return model->FindNode(name); }
  Link* L(const std::string& name) const { return model->FindLink(name); }
  const std::filesystem::path& Folder() const { return dir_; }

  void Run(bool backRouting = false) { Fluvix::RunSolver(model, backRouting); }

  // Flow of a named real link, or storage of a named reservoir, at every step.
  std::vector<int> Flows(const std::string& link) const {
    std::vector<int> out;
    for (const auto& s : results) out.push_back(s.flow.at(link));
    return out;
  }
  std::vector<int> Months() const {
    std::vector<int> out;
    for (const auto& s : results) out.push_back(s.month);
    return out;
  }
  // Moves the run to [start, end) in steps of `kind`, keeping the data start of the file.
  void Retime(Date start, Date end, FluvixRunTimeStep kind) {
    TimeManager& tm = *model->TimeStepManager;
    tm.startingDate = start;
    tm.endingDate = tm.dataEndDate = end;
    model->timeStep = kind;
    tm.UpdateTimeStepsInfo(kind);
  }
  std::vector<int> Storages(const std::string& reservoir) const {
    std::vector<int> out;
    for (const auto& s : results) out.push_back(s.storage.at(reservoir));
    return out;
  }
  static std::vector<int> Shortages(const Node* n) { return n->mnInfo->ishtm; }

  Model* model = nullptr;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  std::vector<StepResult> results;
  std::vector<std::string> balanceFaults;  // "step 2: node 7 in 10 out 12", "link 5 flow 3 outside [0, 2]"

 private:
  void Record() {
    const MinfoStr& info = *model->mInfo;
    const int step = info.CurrentModelTimeStepIndex;
    std::vector<long long> net(static_cast<std::size_t>(model->NextNodeNum) + 1, 0);
    for (int k = 1; k <= info.lListLen; ++k) {
      const Link* l = info.lList[static_cast<std::size_t>(k)];
      const MlInfo& r = *l->mlInfo;
      if (r.flow < r.lo || r.flow > r.hi)
        balanceFaults.push_back("step " + std::to_string(step) + ": link " + std::to_string(l->number) + " flow " +
                                std::to_string(r.flow) + " outside [" + std::to_string(r.lo) + ", " +
                                std::to_string(r.hi) + "]");
      net[static_cast<std::size_t>(l->from->number)] -= r.flow;
      net[static_cast<std::size_t>(l->to->number)] += r.flow;
    }
    for (std::size_t n = 1; n < net.size(); ++n)
      if (net[n] != 0)
        balanceFaults.push_back("step " + std::to_string(step) + ": node " + std::to_string(n) + " imbalance " +
                                std::to_string(net[n]));
    StepResult s;
    s.iterations = info.Iteration;
    s.month = info.MonthIndex;
    for (int k = 0; k < info.realLinkListLen; ++k)
      s.flow[info.realLinkList[k]->name] = info.realLinkList[k]->mlInfo->flow;
    for (const Node* r : info.resList) s.storage[r->name] = r->mnInfo->stend;
    if (static_cast<int>(results.size()) == step) results.push_back(s);
    else if (step >= 0 && step < static_cast<int>(results.size())) results[static_cast<std::size_t>(step)] = s;
  }

  std::unique_ptr<Model> owned_;
  std::filesystem::path dir_;
};

}  // namespace Kwe::Fluvix::FluvixModel::Testing
