#pragma once
// `fluvix check FILE`: validates a model file and prints a one-screen summary of the basin.

#include <iosfwd>
#include <string>

namespace Kwe::Fluvix::Cli {

inline constexpr int kCheckValid = 0;
inline constexpr int kCheckInvalid = 1;

// The summary goes to out; each error goes to err as one line "FILE:/json/pointer: message".
// Returns kCheckValid or kCheckInvalid.
int CheckModelFile(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace Kwe::Fluvix::Cli
