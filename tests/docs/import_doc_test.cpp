// The scratch-file page: the command output it quotes is what the commands print for the example
// in examples/scratch, the filled series and the lag file it shows are what they write, and the
// run's figure is the run's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "cli/check_command.h"
#include "cli/run_command.h"
#include "cli/scratch_command.h"
#include "libfluvix/output/output_control_info.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using DocsTest::Source;
using DocsTest::Text;

// The lines quoted after "$ COMMAND" in the page, up to the end of the block.
std::string Quoted(const std::string& page, const std::string& command) {
  const std::string head = "$ " + command + "\n";
  const std::size_t at = page.find(head);
  if (at == std::string::npos) return "(not quoted: " + command + ")";
  const std::size_t from = at + head.size();
  return page.substr(from, page.find("```", from) - from);
}

// Runs the commands in a copy of the example, as the page does, from its folder.
class ImportPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("fluvix-import-doc-" + std::to_string(rd()));
    fs::create_directories(dir_);
    fs::copy(Source("examples/scratch"), dir_, fs::copy_options::recursive);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  const std::string page = Text(Source("docs/import.md"));
  fs::path dir_, old_;
};

TEST_F(ImportPage, QuotesWhatImportPrintsAndWrites) {
  ImportOptions o{"network.json", "files", "basin.json"};
  std::ostringstream out, err;
  ASSERT_EQ(ImportScratch(o, out, err), kScratchDone) << err.str();
  EXPECT_EQ(out.str(), Quoted(page, "fluvix import network.json files --out basin.json"));

  // The creek's inflow as the page gives it.
  const std::string open = "```json\n";
  const std::size_t at = page.find(open);
  ASSERT_NE(at, std::string::npos);
  const std::string fragment = page.substr(at + open.size(), page.find("\n```", at) - at - open.size());
  const auto shown = nlohmann::json::parse("{" + fragment + "}");
  const auto filled = nlohmann::json::parse(Text("basin.json"));
  EXPECT_EQ(filled["nodes"][0]["name"], "Creek");
  EXPECT_EQ(filled["nodes"][0]["adaInflowsM"], shown["adaInflowsM"]);

  std::ostringstream co, ce;
  EXPECT_EQ(CheckModelFile("basin.json", co, ce), kCheckValid) << ce.str();
  RunOptions r;
  r.file = "basin.json";
  r.outDir = "results";
  r.progress = false;
  std::ostringstream ro, re;
  ASSERT_EQ(RunModel(r, ro, re), kRunCompleted) << re.str();
  const std::string claim = "the town is short by ";
  const std::size_t c = page.find(claim);
  ASSERT_NE(c, std::string::npos);
  const std::string figure = page.substr(c + claim.size(), page.find(' ', c + claim.size()) - c - claim.size());
  EXPECT_THAT(ro.str(), HasSubstr("    Town  " + figure + "\n"));
  EXPECT_THAT(ro.str(), HasSubstr("    Lake  0\n"));
}

TEST_F(ImportPage, QuotesWhatExportPrintsAndWrites) {
  ExportOptions o{"with-lags.json", "lagfiles"};
  std::ostringstream out, err;
  ASSERT_EQ(ExportLagFiles(o, out, err), kScratchDone) << err.str();
  EXPECT_EQ(out.str(), Quoted(page, "fluvix export with-lags.json lagfiles"));
  const std::string shown = page.substr(page.find("```text\nfrom:") + 8);
  EXPECT_EQ(Text("lagfiles/pform.dat"), shown.substr(0, shown.find("```")));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
