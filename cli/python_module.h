#pragma once
// Commands written in the Python package run the system Python on it and pass its status on.

#include <string>
#include <vector>

namespace Kwe::Fluvix::Cli {

// Runs `python3 -m MODULE ARGS...` with the package found in the build tree first; `what` names
// the command in its messages. Returns the module's exit status.
int RunPythonModule(const std::string& module, const std::vector<std::string>& args, const std::string& what);

}  // namespace Kwe::Fluvix::Cli
