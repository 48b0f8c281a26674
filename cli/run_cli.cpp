/*
 * Declares `fluvix run` and sends it down one of two paths: in this process through RunModel or,
 * with --rules, through the Python package. The parser fills one RunOptions for both; the rules
 * path turns it back into command-line arguments, so an option meant to work there too has to be
 * added in both places. The callback runs inside the parse, after the options are set, and leaves
 * the exit status in exitCode.
 */
#include <iostream>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/python_module.h"
#include "cli/run_command.h"

namespace Kwe::Fluvix::Cli {

namespace {

// The rules are Python: the package runs the model with them, as this command would run it.
int RunWithRules(const RunOptions& o) {
  // Options that were not given are left out, so the module applies its own defaults. A quiet run
  // of m.json with --year water becomes m.json --quiet --year water.
  std::vector<std::string> args = {o.file};
  if (!o.outDir.empty()) args.insert(args.end(), {"--out", o.outDir});
  if (!o.solver.empty()) args.insert(args.end(), {"--solver", o.solver});
  if (o.backRouting) args.push_back("--back-routing");
  if (o.verifySolves) args.push_back("--verify-solves");
  if (o.quiet) args.push_back("--quiet");
  if (o.verbose) args.push_back("--verbose");
  if (o.allowOutsidePaths) args.push_back("--allow-outside-paths");
  // The option exists only in its negative form, so it goes along when tieCheck is false.
  if (!o.tieCheck) args.push_back("--no-tie-check");
  if (!o.year.empty()) args.insert(args.end(), {"--year", o.year});
  return RunPythonModule("fluvix.rules", args, "the run with rules");
}

}  // namespace

void AddRunCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("run", "Run a model file and write its results");
  // The lambdas below hold copies of this pointer, since the options are written and read after
  // this function has returned.
  auto o = std::make_shared<RunOptions>();
  // A missing file is the loader's error, worded as `check` words it.
  cmd->add_option("FILE", o->file, "Model file (JSON)")->required();
  cmd->add_option("--out", o->outDir, "Folder for the output files (default: beside the model file)");
  cmd->add_flag("--back-routing", o->backRouting, "Run downstream-time back-routing where the network has routing links");
  // The check covers only what is typed after --solver: lemon is refused here and comes in through
  // --fast-oracle alone.
  cmd->add_option("--solver", o->solver,
                  "exact (RELAX-IV, the specified tie-breaks), fast (network simplex) or warm (RELAX-IV from "
                  "the network's last solution); fast and warm may take another optimum where alternatives "
                  "cost the same. Default: the model file's settings.solver")
      ->check(CLI::IsMember({"exact", "fast", "warm"}));
  // For the tests and benchmarks only, so not in the help: the fast solver's choice among optima
  // made by LEMON's network simplex, solving every network cold (the fast solver's oracle).
  cmd->add_flag("--fast-oracle", [o](std::int64_t) { o->solver = "lemon"; })->group("");
  cmd->add_flag("--verify-solves", o->verifySolves,
                "Solve every fast or warm solve again with the exact solver and stop when the objectives differ");
  auto* quiet = cmd->add_flag("--quiet,-q", o->quiet, "Show errors only");
  cmd->add_flag("--verbose,-v", o->verbose, "Also show a line per iteration")->excludes(quiet);
  cmd->add_flag("--allow-outside-paths", o->allowOutsidePaths,
                "Let CSV series paths leave the model file's folder (absolute paths, ../)");
  cmd->add_flag("--no-tie-check", [o](std::int64_t) { o->tieCheck = false; },
                "Do not look for equal-cost allocations after each step (no ties table, no ties in the summary)");
  cmd->add_option("--dump-solves", o->dumpSolves,
                  "Write every solve's arc flows and the arcs the tie check finds open in it to FILE, for "
                  "comparing solvers (large; slows the run)");
  cmd->add_option("--year", o->year,
                  "The summary's years: calendar, or water (from the model's accrual date); default: water years "
                  "when the accrual date is not 1 January, else calendar years")
      ->check(CLI::IsMember({"calendar", "water"}));
  cmd->add_flag("--no-progress", [o](std::int64_t) { o->progress = false; }, "No progress bar");
  // Kept apart from RunOptions: it picks the path, and neither side is told of it.
  auto rules = std::make_shared<bool>(false);
  auto* rulesFlag = cmd->add_flag("--rules", *rules,
                                  "Run the operating-rule module the model file names (Python code from the model's "
                                  "folder; needs the Python package; docs/rules.md)");
  // RunWithRules does not pass the dump file on, so the two together are refused rather than the
  // dump silently left out.
  cmd->get_option("--dump-solves")->excludes(rulesFlag);
  cmd->footer(
      "Exit status: 0 completed, 1 failure, 2 bad model file or rejected network, 3 stopped at an infeasible step.");
  // *rules is read when the callback runs, not now, when it is still false. Anything RunModel
  // throws passes through the parse to main's handlers.
  cmd->callback([&exitCode, o, rules] { exitCode = *rules ? RunWithRules(*o) : RunModel(*o, std::cout, std::cerr); });
}

}  // namespace Kwe::Fluvix::Cli
