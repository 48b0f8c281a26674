#pragma once
// What the benchmarks write goes into a folder of their own under the system's temporary one;
// the basins they run come from the project's generator.

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace FluvixBench {

// A folder of its own under the system's temporary one, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a generated basin of the given size to file with the project's generator; false when the
// generator failed. python3 and source are the interpreter and the project's root.
inline bool GenerateBasin(const std::string& python3, const std::string& source, const std::string& file, int nodes,
                          int years, int seed) {
  const std::string command = python3 + " " + source + "/examples/generate_basin.py --nodes " + std::to_string(nodes) +
                              " --years " + std::to_string(years) + " --seed " + std::to_string(seed) + " --out '" +
                              file + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace FluvixBench
