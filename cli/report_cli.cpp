// `fluvix report RESULTS --out report.html` and `fluvix compare RUN_A RUN_B --out compare.html`: the
// pages are drawn by the Python package (matplotlib), so the commands hand their arguments to
// `python3 -m fluvix.report` (`fluvix.compare`) and pass its status on.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_files.h"
#include "cli/python_module.h"

namespace Kwe::Fluvix::Cli {

namespace {

// What the user gave for `fluvix report`. An empty string or list means the option was not given;
// it is then left off the module's command line, so the default is chosen there.
struct ReportOptions {
  std::string results;
  std::string out = "report.html";
  std::vector<std::string> links;
  std::string model;
  std::string year;
};

struct CompareOptions {
  std::string a;
  std::string b;
  std::string out = "compare.html";
  std::string modelA;
  std::string modelB;
  std::string year;
};

// Refuses an unusable output before Python starts and returns 1; otherwise the module's status is
// the result.
int RunReport(const ReportOptions& o) {
  // The tables it reads are refused by the report itself, which finds them.
  if (const std::string why = RefuseOutputFile(o.out, "--out", {o.results}, "the report"); !why.empty()) {
    std::cerr << "fluvix: error: " << why << "\n";
    return 1;
  }
  // Each argument is an element of its own, with no shell between, so spaces in paths need no
  // quoting. Links x and y give RESULTS --out report.html --link x --link y.
  std::vector<std::string> args = {o.results, "--out", o.out};
  for (const auto& l : o.links) {
    args.push_back("--link");
    args.push_back(l);
  }
  if (!o.model.empty()) args.insert(args.end(), {"--model", o.model});
  if (!o.year.empty()) args.insert(args.end(), {"--year", o.year});
  // The output path goes along a second time so that, should the runner be killed, its partial
  // file can be removed and the message can say that the page is not written.
  return RunPythonModule("fluvix.report", args, "the report", o.out);
}

int RunCompare(const CompareOptions& o) {
  // Both runs count as inputs, so the page can replace neither of them.
  if (const std::string why = RefuseOutputFile(o.out, "--out", {o.a, o.b}, "the comparison"); !why.empty()) {
    std::cerr << "fluvix: error: " << why << "\n";
    return 1;
  }
  std::vector<std::string> args = {o.a, o.b, "--out", o.out};
  if (!o.modelA.empty()) args.insert(args.end(), {"--model-a", o.modelA});
  if (!o.modelB.empty()) args.insert(args.end(), {"--model-b", o.modelB});
  if (!o.year.empty()) args.insert(args.end(), {"--year", o.year});
  return RunPythonModule("fluvix.compare", args, "the comparison", o.out);
}

const char* const kYearHelp =
    "calendar, or water (years from the model's accrual date); default: as the model, water years when its "
    "accrual date is not 1 January, as the run summary";

}  // namespace

void AddReportCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("report", "Write an HTML report of a run's results (needs the Python package)");
  // Shared with the callback, which keeps the options alive: CLI11 writes into them while parsing,
  // after this function has returned.
  auto o = std::make_shared<ReportOptions>();
  cmd->add_option("RESULTS", o->results,
                  "The run's nodes table (NAME_nodes.csv), or the folder that holds one run's tables")
      ->required();
  cmd->add_option("--out", o->out, "The HTML file to write (default report.html)");
  cmd->add_option("--link", o->links, "A link whose flow-duration curve to draw (repeatable; default: the largest)");
  cmd->add_option("--model", o->model, "The model file, for units, years, positions and minimums (default: NAME.json "
                                       "beside the tables)");
  // Checked during parsing, so another word ends as a usage error before the report starts.
  cmd->add_option("--year", o->year, kYearHelp)->check(CLI::IsMember({"calendar", "water"}));
  cmd->callback([&exitCode, o] { exitCode = RunReport(*o); });
}

void AddCompareCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("compare", "Write an HTML page of two runs side by side (needs the Python package)");
  auto o = std::make_shared<CompareOptions>();
  cmd->add_option("RUN_A", o->a, "Run a: its nodes table (NAME_nodes.csv), or the folder of its tables")->required();
  cmd->add_option("RUN_B", o->b, "Run b, the same way")->required();
  cmd->add_option("--out", o->out, "The HTML file to write (default compare.html)");
  cmd->add_option("--model-a", o->modelA, "Run a's model file (default: NAME.json beside its tables)");
  cmd->add_option("--model-b", o->modelB, "Run b's model file (default: NAME.json beside its tables)");
  cmd->add_option("--year", o->year, kYearHelp)->check(CLI::IsMember({"calendar", "water"}));
  // exitCode is held by reference and must outlive the parse; main returns it once parsing is
  // over.
  cmd->callback([&exitCode, o] { exitCode = RunCompare(*o); });
}

}  // namespace Kwe::Fluvix::Cli
