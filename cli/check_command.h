#pragma once
// `fluvix check FILE`: validates a model file and prints a one-screen summary of the basin.

#include <iosfwd>
#include <string>

#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {

inline constexpr int kCheckValid = 0;
inline constexpr int kCheckInvalid = 1;

// The summary goes to out; each error goes to err as one line "FILE:/json/pointer: message".
// A file that reads well is then prepared for its run as the engine prepares it (Preflight), and
// what would stop the run before its first step is an error too ("FILE: message", the engine's
// text). Returns kCheckValid or kCheckInvalid.
// What is legal but almost always a mistake (basin_warnings.h) is a warning on err, one line each:
// "FILE:/json/pointer: warning: ..."; the preparation's own reports are "FILE: warning: ...".
int CheckModelFile(const std::string& file, std::ostream& out, std::ostream& err,
                   const FluvixModel::ModelLoadOptions& options = {});

}  // namespace Kwe::Fluvix::Cli
