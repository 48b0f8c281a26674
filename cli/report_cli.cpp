// `fluvix report RESULTS --out report.html`: the report is drawn by the Python package (matplotlib),
// so the command hands its arguments to `python3 -m fluvix.report` and passes its status on.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace Kwe::Fluvix::Cli {

namespace {

struct ReportOptions {
  std::string results;
  std::string out = "report.html";
  std::vector<std::string> links;
};

int RunReport(const ReportOptions& o) {
#ifndef FLUVIX_PYTHON_DIR
  std::cerr << "fluvix: error: the report is drawn by the Python package fluvix, which this build leaves out "
               "(it needs pybind11; see FLUVIX_BUILD_PYTHON)\n";
  (void)o;
  return 1;
#else
  const std::string python = FLUVIX_PYTHON;
  std::vector<std::string> args = {python, "-m", "fluvix.report", o.results, "--out", o.out};
  for (const auto& l : o.links) {
    args.push_back("--link");
    args.push_back(l);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::cerr << "fluvix: error: cannot start python3: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (pid == 0) {
    std::string path = FLUVIX_PYTHON_DIR;
    if (const char* old = std::getenv("PYTHONPATH"); old && *old) path += std::string(":") + old;
    ::setenv("PYTHONPATH", path.c_str(), 1);
    ::execvp(argv[0], argv.data());
    std::cerr << "fluvix: error: cannot run python3 for the report: " << std::strerror(errno) << "\n";
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}

}  // namespace

void AddReportCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("report", "Write an HTML report of a run's results (needs the Python package)");
  auto o = std::make_shared<ReportOptions>();
  cmd->add_option("RESULTS", o->results,
                  "The run's nodes table (NAME_nodes.csv), or the folder that holds one run's tables")
      ->required();
  cmd->add_option("--out", o->out, "The HTML file to write (default report.html)");
  cmd->add_option("--link", o->links, "A link whose flow-duration curve to draw (repeatable; default: the largest)");
  cmd->callback([&exitCode, o] { exitCode = RunReport(*o); });
}

}  // namespace Kwe::Fluvix::Cli
