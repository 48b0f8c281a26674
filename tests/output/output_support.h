#pragma once
// A small basin written as a model file into a fresh temporary folder and run through the engine
// entry, for the tests of the text files and the dumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/fluvix.h"
#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/output/output_control_info.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

class OutputRun {
 public:
  OutputRun() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / "fluvix-output-tests" /
           (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~OutputRun() {
    std::filesystem::remove_all(dir_);
  }
  OutputRun(const OutputRun&) = delete;
  OutputRun& operator=(const OutputRun&) = delete;

  // Loads the model text as the file `name` of the folder; false (with the errors reported) if it does not load.
  bool Load(const std::string& text, const std::string& name = "basin.json") {
    ModelFileResult loaded = LoadModelString(text, (dir_ / name).string(), dir_.string());
    for (const ModelFileError& e : loaded.errors) ADD_FAILURE() << e.ToString();
    if (!loaded.ok()) return false;
    owned_ = std::move(loaded.model);
    model = owned_.get();
    model->OnFluvixError.Add([this](const std::string& s) { errors.push_back(s); });
    model->OnMessage.Add([this](const std::string& s) { messages.push_back(s); });
    model->IterBottom.Add([this] { ++solves; });
    return true;
  }
  void Run() { Fluvix::RunSolver(model, false); }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string Text(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(Text(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The files of the folder other than the model file, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() != ".json") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Model* model = nullptr;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  long solves = 0;

 private:
  std::unique_ptr<Model> owned_;
  std::filesystem::path dir_;
};

}  // namespace Kwe::Fluvix::FluvixModel::Testing
