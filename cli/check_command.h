#pragma once
// `fluvix check FILE`: validates a model file and prints a one-screen summary of the basin.

#include <iosfwd>
#include <string>

#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {

inline constexpr int kCheckValid = 0;
inline constexpr int kCheckInvalid = 1;

// The summary goes to out; each error goes to err as one line "FILE:/json/pointer: message".
// Returns kCheckValid or kCheckInvalid.
// A series that the run reads past its last row is a warning on err ("FILE: warning: ...").
int CheckModelFile(const std::string& file, std::ostream& out, std::ostream& err,
                   const FluvixModel::ModelLoadOptions& options = {});

}  // namespace Kwe::Fluvix::Cli
