#pragma once
// Commands written in the Python package run the system Python on it and pass its status on.

#include <string>
#include <vector>

namespace Kwe::Fluvix::Cli {

// Runs `python3 -m MODULE ARGS...` with the package found in the build tree first; `what` names
// its work in messages ("the ensemble"), `output` the file it writes. The module runs
// in a process group of its own: a stop signal to the command goes to the whole group, and the
// command waits for it. Returns the module's exit status, or 128 + the signal that stopped it.
int RunPythonModule(const std::string& module, const std::vector<std::string>& args, const std::string& what,
                    const std::string& output = "");

}  // namespace Kwe::Fluvix::Cli
