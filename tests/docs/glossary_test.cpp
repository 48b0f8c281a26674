// The glossary names fields and routines and the files that set and read them: every name must
// still be in the code and every file must still exist, so a rename or a move shows up here.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli::DocsTest {
namespace {

namespace fs = std::filesystem;

// Every identifier of the engine's and the data model's sources.
std::set<std::string> CodeIdentifiers() {
  std::set<std::string> ids;
  const std::regex word("[A-Za-z_][A-Za-z0-9_]*");
  for (const char* top : {"engine", "libfluvix"}) {
    for (const auto& e : fs::recursive_directory_iterator(Source(top))) {
      const auto ext = e.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string text = Text(e.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        ids.insert(it->str());
    }
  }
  return ids;
}

TEST(GlossaryPage, EveryNameIsInTheCodeAndEveryFileExists) {
  const std::string page = Text(Source("docs/glossary.md"));
  ASSERT_FALSE(page.empty());
  const std::set<std::string> ids = CodeIdentifiers();
  const std::regex row("^\\| ([^|]*)\\|(.*)$");
  const std::regex name("`([A-Za-z_][A-Za-z0-9_]*)`");
  const std::regex file("`?((?:libfluvix/)?[a-z_]+/[a-z_]+\\.(?:cpp|h))`?");
  std::vector<std::string> missingNames, missingFiles;
  std::size_t names = 0, files = 0;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const std::string first = m[1].str(), rest = m[2].str();
    for (auto it = std::sregex_iterator(first.begin(), first.end(), name); it != std::sregex_iterator(); ++it, ++names)
      if (!ids.count((*it)[1].str())) missingNames.push_back((*it)[1].str());
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), file); it != std::sregex_iterator(); ++it, ++files) {
      const std::string rel = (*it)[1].str();
      const fs::path p = rel.rfind("libfluvix/", 0) == 0 ? Source(rel) : Source("engine/" + rel);
      if (!fs::exists(p)) missingFiles.push_back(rel);
    }
  }
  EXPECT_GT(names, 50u);  // the tables were read
  EXPECT_GT(files, 30u);
  EXPECT_TRUE(missingNames.empty()) << ::testing::PrintToString(missingNames);
  EXPECT_TRUE(missingFiles.empty()) << ::testing::PrintToString(missingFiles);
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli::DocsTest
