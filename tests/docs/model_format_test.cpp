// The complete example of the model-file guide runs, and the figures the guide quotes from its run
// are those of a run of the current code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "cli/run_command.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using DocsTest::Source;
using DocsTest::Text;

// The first JSON block after a heading, and the prose between the two.
struct Section {
  std::string prose, json;
};

// The heading must fill a whole line that follows a newline. The search for the block runs on past
// later headings, so a section without JSON would take the next section's. A missing heading,
// block or closing fence gives two empty strings.
Section SectionOf(const std::string& page, const std::string& heading) {
  const std::size_t at = page.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  const std::size_t open = page.find("```json\n", at);
  // 8 is the length of the opening fence with its newline. A failed search is carried on in close,
  // since npos + 8 would wrap round to 7 and search from there.
  const std::size_t close = open == std::string::npos ? open : page.find("\n```", open + 8);
  if (close == std::string::npos) return {};
  return {page.substr(at, open - at), page.substr(open + 8, close - open - 8)};
}

// The number after "name" in a summary line of the run ("    Clear Lake  9417").
std::string Figure(const std::string& summary, const std::string& name) {
  std::smatch m;
  // The name goes into the pattern unescaped, so it must hold no regex characters. Only spaces may
  // stand between it and the number: "Town" skips a "Town Account  120" line.
  const std::regex line("\n +" + name + " +(-?[0-9]+)\n");
  return std::regex_search(summary, m, line) ? m[1].str() : "";
}

TEST(ModelFormatGuide, CompleteExampleRunsAsTheGuideSays) {
  const Section s = SectionOf(Text(Source("docs/model-format.md")), "## Complete example");
  ASSERT_FALSE(s.json.empty());
  const fs::path dir = fs::temp_directory_path() / ("fluvix-model-format-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the model is on disk before the
  // run reads it.
  std::ofstream(dir / "basin.json") << s.json;
  fs::copy_file(Source("examples/small-basin-inflows.csv"), dir / "small-basin-inflows.csv");
  RunOptions o;
  o.file = (dir / "basin.json").string();
  o.outDir = (dir / "out").string();
  o.quiet = true;
  o.progress = false;
  std::ostringstream out, err;
  // The status is kept so that the folder is removed before a failed assertion can leave the test.
  const int status = RunModel(o, out, err);
  fs::remove_all(dir);
  ASSERT_EQ(status, kRunCompleted) << err.str();
  const std::string summary = out.str();
  EXPECT_THAT(summary, HasSubstr("warnings and errors  0"));

  std::smatch m;
  ASSERT_TRUE(std::regex_search(summary, m, std::regex("steps completed +([0-9]+) of ([0-9]+)")));
  const int steps = std::stoi(m[1].str());
  ASSERT_TRUE(std::regex_search(summary, m, std::regex("solves +([0-9]+)")));
  const int solves = std::stoi(m[1].str());
  // Stops the test before a division by zero below.
  ASSERT_GT(steps, 0);
  // Keeps the quotient quoted from the guide exact: 84 solves in 12 steps would read as 7 each.
  EXPECT_EQ(solves % steps, 0) << "every step takes the same number of solves";
  EXPECT_THAT(s.prose, HasSubstr("its " + std::to_string(steps) + " monthly steps with " + std::to_string(solves / steps) +
                                 " solves each"));
  EXPECT_THAT(s.prose, HasSubstr(std::to_string(solves) + " in all"));
  // A demand missing from the summary gives "", which fails here too.
  for (const char* demand : {"Valley Farms", "Town"}) EXPECT_EQ(Figure(summary, demand), "0") << demand;
  EXPECT_THAT(s.prose, HasSubstr("no demand is short"));
  EXPECT_THAT(s.prose, HasSubstr("Clear Lake holds " + Figure(summary, "Clear Lake") + " acre-feet: " +
                                 Figure(summary, "Farm Account") + " in the farms' account and " +
                                 Figure(summary, "Town Account") + " in the town's"));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
