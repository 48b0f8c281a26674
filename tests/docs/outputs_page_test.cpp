// The excerpts of the "Outputs" page come from a run of the current code: the small example basin
// with the text files on, and with the dump triggers in its output folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using DocsTest::Source;
using DocsTest::Text;

// The first n lines of a file, each with its newline.
std::string FirstLines(const fs::path& p, int n) {
  std::istringstream in(Text(p));
  std::string out;
  for (std::string line; n-- > 0 && std::getline(in, line);) out += line + "\n";
  return out;
}

class OutputsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fluvix-outputs-page-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "out");
    std::string model = Text(Source("examples/small-basin.json"));
    const std::string version = R"("formatVersion": 1,)";
    ASSERT_NE(model.find(version), std::string::npos);
    model.replace(model.find(version), version.size(), version + R"( "output": {"ver7OutputFiles": true},)");
    std::ofstream(dir_ / "small-basin.json") << model;
    fs::copy_file(Source("examples/small-basin-inflows.csv"), dir_ / "small-basin-inflows.csv");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run() {
    RunOptions o;
    o.file = (dir_ / "small-basin.json").string();
    o.outDir = (dir_ / "out").string();
    o.quiet = true;
    o.progress = false;
    std::ostringstream out, err;
    const int status = RunModel(o, out, err);
    EXPECT_EQ(status, kRunCompleted) << err.str();
    return status;
  }

  fs::path dir_;
  const std::string page_ = Text(Source("docs/outputs.md"));
};

TEST_F(OutputsPage, TextFileExcerptsAreTheFirstLinesOfARun) {
  ASSERT_EQ(Run(), kRunCompleted);
  for (const char* ext : {"OUT", "ACC", "DEM", "GW", "FLO", "RES"}) {
    SCOPED_TRACE(ext);
    EXPECT_THAT(page_, HasSubstr("```\n" + FirstLines(dir_ / "out" / (std::string("small-basin.") + ext), 4) + "```"));
  }
}

TEST_F(OutputsPage, DumpExcerptsAreThoseOfARun) {
  std::ofstream(dir_ / "out" / "ARCDUMP") << "";
  std::ofstream(dir_ / "out" / "NDUMP") << "3\n0\n";
  ASSERT_EQ(Run(), kRunCompleted);
  // The arcs after the header line of the first all-arc block.
  std::istringstream arcs(Text(dir_ / "out" / "arcdump"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(arcs, line) && lines.size() < 8;) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  std::string block;
  for (std::size_t k = 3; k < 8; ++k) block += lines[k] + "\n";
  EXPECT_THAT(page_, HasSubstr("```\n" + block + "```"));
  EXPECT_THAT(page_, HasSubstr("```\n" + FirstLines(dir_ / "out" / "DUMPFILE", 17) + "```"));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
