#pragma once
// `fluvix import MODEL.json SCRATCH_DIR --out FILLED.json`: fills a model file's network from a
// directory of scratch files and writes the complete model file. `fluvix export MODEL.json DIR`:
// writes the model's lag records as the lag files "pform.dat" (pumping) and "iform.dat"
// (infiltration).

#include <iosfwd>
#include <string>

namespace Kwe::Fluvix::Cli {

inline constexpr int kScratchDone = 0;
inline constexpr int kScratchFailed = 1;
inline constexpr int kScratchBadModel = 2;

struct ImportOptions {
  std::string model;
  std::string scratchDir;
  std::string out;
  bool allowOutsidePaths = false;
};

// The summary goes to out; every problem to err, one line each ("FILE:LINE: message"). Nothing is
// written when a scratch file has an error: the filled model would lack what the file holds.
int ImportScratch(const ImportOptions& options, std::ostream& out, std::ostream& err);

struct ExportOptions {
  std::string model;
  std::string dir;
  bool allowOutsidePaths = false;
};

int ExportLagFiles(const ExportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Kwe::Fluvix::Cli
