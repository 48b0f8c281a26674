// What the pages say the engine does not simulate, or which basins it refuses: every such sentence
// of every page is listed below with a basin that shows it, which check and run must then refuse
// with the page's words. A sentence of that kind that is not listed fails the test, so a claim
// that goes stale (the process now runs) is found rather than left in the docs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "cli/check_command.h"
#include "cli/run_command.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli::DocsTest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Sentence {
  std::string page;
  std::string text;  // on one line, spaces collapsed
};

// The sentences of every page, with line breaks and runs of spaces made one space.
std::vector<Sentence> Sentences() {
  std::vector<Sentence> all;
  for (const auto& e : fs::directory_iterator(Source("docs"))) {
    if (e.path().extension() != ".md") continue;
    std::string text = std::regex_replace(Text(e.path()), std::regex("\\s+"), " ");
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool end = (text[i] == '.' || text[i] == ';') && (i + 1 == text.size() || text[i + 1] == ' ');
      if (!end && i + 1 != text.size()) continue;
      all.push_back({e.path().filename().string(), text.substr(start, i + 1 - start)});
      start = i + 2;
    }
  }
  return all;
}

bool IsLimitClaim(const std::string& s) {
  static const std::regex claim(
      "(not|cannot|can't|does not|do not) (be )?simulat|not supported|unsupported|"
      "refuses? (a |such a |the |this |any )?(basin|group|process|network)|(basin|group|network)s? (is|are) refused",
      std::regex::icase);
  return std::regex_search(s, claim);
}

struct Claim {
  const char* words;     // in each sentence the claim covers
  std::string basin;     // a model file that uses what the sentence names
  const char* message;   // what check and run say about it
};

std::string GroupWithoutAccounts() {
  return R"({"formatVersion": 1, "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-03-01",
    "startingDate": "1980-01-01", "endingDate": "1980-03-01"},
  "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
            {"name": "Lake", "type": "Reservoir", "max_volume": 100}, {"name": "Acct", "type": "Reservoir", "max_volume": 50},
            {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "fill", "from": "J", "to": "Lake"}, {"name": "out", "from": "Lake", "to": "Sea"}],
  "reservoirGroups": [{"mother": "Lake", "children": ["Acct"]}]})";
}

const std::vector<Claim>& Claims() {
  static const std::vector<Claim> claims = {
      {"refuse a basin without a sink",
       R"({"formatVersion": 1, "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-03-01",
         "startingDate": "1980-01-01", "endingDate": "1980-03-01"},
         "nodes": [{"name": "J", "adaInflowsM": [["1980-01-01", 10]]}, {"name": "Delta"}],
         "links": [{"name": "river", "from": "J", "to": "Delta"}]})",
       "the basin has no sink: water that reaches node 'Delta' has nowhere to go (no open link leaves it)"},
  };
  return claims;
}

class LimitClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fluvix-limit-claims-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LimitClaims, EverySentenceThatSaysABasinIsRefusedIsShownByABasinThatIs) {
  std::vector<int> used(Claims().size(), 0);
  int found = 0;
  for (const Sentence& s : Sentences()) {
    if (!IsLimitClaim(s.text)) continue;
    ++found;
    bool covered = false;
    for (std::size_t i = 0; i < Claims().size(); ++i)
      if (s.text.find(Claims()[i].words) != std::string::npos) {
        covered = true;
        ++used[i];
      }
    EXPECT_TRUE(covered) << s.page << ": \"" << s.text
                         << "\" says the program refuses or does not simulate something: list it here with a basin "
                            "that shows it, or take it out of the page if the program now runs it";
  }
  EXPECT_GT(found, 0);
  for (std::size_t i = 0; i < Claims().size(); ++i) {
    const Claim& c = Claims()[i];
    SCOPED_TRACE(c.words);
    EXPECT_GT(used[i], 0) << "no page says this any more; take it out of the list";
    const fs::path file = dir_ / "basin.json";
    std::ofstream(file) << c.basin;
    std::ostringstream out, err;
    EXPECT_EQ(CheckModelFile(file.string(), out, err), kCheckInvalid);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    RunOptions o;
    o.file = file.string();
    o.outDir = (dir_ / "out").string();
    o.progress = false;
    std::ostringstream runOut, runErr;
    EXPECT_NE(RunModel(o, runOut, runErr), kRunCompleted);
    EXPECT_THAT(runErr.str(), HasSubstr(c.message));
  }
}

// What the pages once said was refused and now runs: the basin the import page names.
TEST_F(LimitClaims, TheImportPagesBasinWithLagRecordsChecksAndRuns) {
  const fs::path model = Source("examples/scratch/with-lags.json");
  const std::string page = std::regex_replace(Text(Source("docs/import.md")), std::regex("\\s+"), " ");
  ASSERT_THAT(page, HasSubstr("`examples/scratch/with-lags.json`, with the lag records of the town's pumping and "
                              "infiltration, runs its twelve months"));
  std::ostringstream out, err;
  EXPECT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  RunOptions o;
  o.file = model.string();
  o.outDir = (dir_ / "out").string();
  o.progress = false;
  std::ostringstream runOut, runErr;
  ASSERT_EQ(RunModel(o, runOut, runErr), kRunCompleted) << runErr.str();
  EXPECT_THAT(runOut.str(), HasSubstr("steps completed      12 of 12"));
}

// What the how-to page says runs: a reservoir group whose children hold no storage accounts.
TEST_F(LimitClaims, AGroupWithoutAccountsChecksAndRunsAsTheHowToPageSays) {
  const std::string page = std::regex_replace(Text(Source("docs/how-to-model.md")), std::regex("\\s+"), " ");
  ASSERT_THAT(page, HasSubstr("child reservoirs (reservoir groups with or without accounts)"));
  const fs::path file = dir_ / "basin.json";
  std::ofstream(file) << GroupWithoutAccounts();
  std::ostringstream out, err;
  EXPECT_EQ(CheckModelFile(file.string(), out, err), kCheckValid) << err.str();
  RunOptions o;
  o.file = file.string();
  o.outDir = (dir_ / "out").string();
  o.progress = false;
  std::ostringstream runOut, runErr;
  EXPECT_EQ(RunModel(o, runOut, runErr), kRunCompleted) << runErr.str();
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli::DocsTest
