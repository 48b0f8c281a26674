#pragma once
// What the benchmarks write goes into a folder of their own under the system's temporary one.

#include <stdlib.h>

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

}  // namespace FluvixBench
