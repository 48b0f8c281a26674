// `fluvix report RESULTS --out report.html`: the report is drawn by the Python package (matplotlib),
// so the command hands its arguments to `python3 -m fluvix.report` and passes its status on.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_files.h"
#include "cli/python_module.h"

namespace Kwe::Fluvix::Cli {

namespace {

struct ReportOptions {
  std::string results;
  std::string out = "report.html";
  std::vector<std::string> links;
};

int RunReport(const ReportOptions& o) {
  // The tables it reads are refused by the report itself, which finds them.
  if (const std::string why = RefuseOutputFile(o.out, "--out", {o.results}, "the report"); !why.empty()) {
    std::cerr << "fluvix: error: " << why << "\n";
    return 1;
  }
  std::vector<std::string> args = {o.results, "--out", o.out};
  for (const auto& l : o.links) {
    args.push_back("--link");
    args.push_back(l);
  }
  return RunPythonModule("fluvix.report", args, "the report", o.out);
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
