/*
 * Runs a Python module in a child process, waits for it and returns its exit status. A build
 * without FLUVIX_PYTHON_DIR only prints an error and returns 1.
 */
#include "cli/python_module.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace Kwe::Fluvix::Cli {

int RunPythonModule(const std::string& module, const std::vector<std::string>& args, const std::string& what) {
#ifndef FLUVIX_PYTHON_DIR
  std::cerr << "fluvix: error: " << what << " is done by the Python package fluvix, which this build leaves out "
               "(it needs pybind11; see FLUVIX_BUILD_PYTHON)\n";
  (void)module;
  (void)args;
  return 1;
#else
  std::vector<std::string> all = {FLUVIX_PYTHON, "-m", module};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of all, so all must stay unchanged until execvp.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::cerr << "fluvix: error: cannot start python3: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (pid == 0) {
    std::string path = FLUVIX_PYTHON_DIR;
    // An empty PYTHONPATH adds no colon, since a trailing one would make an empty search entry.
    if (const char* old = std::getenv("PYTHONPATH"); old && *old) path += std::string(":") + old;
    ::setenv("PYTHONPATH", path.c_str(), 1);
    ::execvp(argv[0], argv.data());
    // Reached only if execvp fails; _exit then skips the exit handlers inherited from the parent.
    std::cerr << "fluvix: error: cannot run python3 for " << what << ": " << std::strerror(errno) << "\n";
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  // A child killed by a signal has no exit status, so it counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}

}  // namespace Kwe::Fluvix::Cli
