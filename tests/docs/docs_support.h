#pragma once
// What the pages' tests share: files of the source tree read whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Kwe::Fluvix::Cli::DocsTest {

inline std::filesystem::path Source(const std::string& rel) { return std::filesystem::path(FLUVIX_SOURCE_DIR) / rel; }

inline std::string Text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace Kwe::Fluvix::Cli::DocsTest
