// `fluvix ensemble SCENARIOS.json --out RESULTS.nc`: the ensemble is run by the Python package on
// Dask, so the command hands its arguments to `python3 -m fluvix.ensemble` and passes its status on.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_files.h"
#include "cli/python_module.h"

namespace Kwe::Fluvix::Cli {

namespace {

// Zero, empty or false means that the option was not given; RunEnsemble then leaves it out and the
// Python side applies its own default.
struct EnsembleOptions {
  std::string scenarios;
  std::string out;
  int workers = 0;
  int threadsPerWorker = 0;
  std::string scheduler;
  std::string members;
  std::string variables;
  bool noProgress = false;
  bool allowOutsidePaths = false;
  bool rules = false;
};

// Checks the output paths, takes the lock, then runs the Python module. A refused path or a busy
// lock returns 1 before Python starts; otherwise the module's status is the result.
int RunEnsemble(const EnsembleOptions& o) {
  // The files it reads are refused by the runner, which finds them.
  const std::filesystem::path lockPath = o.out + ".lock";
  // Both the results file and its lock file are checked, before the lock is taken: for --out r.nc
  // these are r.nc and r.nc.lock.
  for (const std::filesystem::path& p : {std::filesystem::path(o.out), lockPath})
    if (const std::string why = RefuseOutputFile(p, "--out", {}, "the ensemble"); !why.empty()) {
      std::cerr << "fluvix: error: " << why << "\n";
      return 1;
    }
  // One ensemble at a time writes a file, as one run at a time writes a model's tables. A missing
  // folder is the runner's error.
  OutputLock lock;
  // The lock is a local of the whole function so that it lives through the Python run at the end;
  // in a narrower scope it would be destroyed before the ensemble starts.
  std::string holder, reason;
  // A bare file name has an empty parent path, which would not test as a directory, so "." stands
  // in for it.
  const std::filesystem::path folder = lockPath.has_parent_path() ? lockPath.parent_path() : ".";
  std::error_code ec;
  // The overload with an error code returns false on failure instead of throwing.
  const bool lockable = std::filesystem::is_directory(folder, ec);
  // Without a folder Acquire is not called, and Locked merely means carry on: nothing is held in
  // that case.
  switch (lockable ? lock.Acquire(lockPath, holder, reason) : OutputLock::Result::Locked) {
    case OutputLock::Result::Locked:
      break;
    case OutputLock::Result::Busy:
      std::cerr << "fluvix: error: another ensemble" << (holder.empty() ? "" : " (process " + holder + ")")
                << " is writing " << o.out << " (lock " << lockPath.filename().string()
                << "); wait for it to end, or write elsewhere with --out\n";
      return 1;
    // Failing to get a lock is no reason to stop, unlike a lock held by another process: the run
    // goes on after the warning.
    case OutputLock::Result::Unavailable:
      std::cerr << "fluvix: warning: cannot lock " << lockPath.string() << " (" << reason
                << "); another ensemble could replace these results\n";
      break;
  }
  // Flag and value are separate elements, so a value with spaces stays one argument. With 4
  // workers and nothing else set, the list is the scenario file, --out, its path, --workers, 4.
  std::vector<std::string> args = {o.scenarios, "--out", o.out};
  if (o.workers > 0) args.insert(args.end(), {"--workers", std::to_string(o.workers)});
  if (o.threadsPerWorker > 0) args.insert(args.end(), {"--threads-per-worker", std::to_string(o.threadsPerWorker)});
  if (!o.scheduler.empty()) args.insert(args.end(), {"--scheduler", o.scheduler});
  if (!o.members.empty()) args.insert(args.end(), {"--members", o.members});
  if (!o.variables.empty()) args.insert(args.end(), {"--variables", o.variables});
  if (o.noProgress) args.push_back("--no-progress");
  if (o.allowOutsidePaths) args.push_back("--allow-outside-paths");
  if (o.rules) args.push_back("--rules");
  return RunPythonModule("fluvix.ensemble", args, "the ensemble", o.out);
}

}  // namespace

// The options live in a shared object because the parser fills them, and the callback reads them,
// after this function has returned.
void AddEnsembleCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("ensemble", "Run the members of a scenario file on Dask into one netCDF file "
                                             "(needs the Python package)");
  auto o = std::make_shared<EnsembleOptions>();
  cmd->add_option("SCENARIOS", o->scenarios, "The scenario file (JSON, docs/ensembles.md)")->required();
  cmd->add_option("--out", o->out, "The netCDF file to write (RESULTS.nc)")->required();
  // The range starts at 1, so a 0 in the options can only be the default and is free to mean "not
  // given"; --workers 0 is refused while parsing.
  cmd->add_option("--workers", o->workers, "Worker processes of the local cluster (default: the machine's cores)")
      ->check(CLI::Range(1, 4096));
  cmd->add_option("--threads-per-worker", o->threadsPerWorker,
                  "Threads of each worker of the local cluster, each running a member at a time (default 1)")
      ->check(CLI::Range(1, 4096));
  cmd->add_option("--scheduler", o->scheduler, "Address of a running Dask scheduler (tcp://HOST:PORT) to use "
                                               "instead of a local cluster");
  cmd->add_option("--members", o->members, "Only these members, by name, comma-separated");
  cmd->add_option("--variables", o->variables, "Only these result columns, comma-separated (default: all)");
  cmd->add_flag("--no-progress", o->noProgress, "No progress bar");
  cmd->add_flag("--allow-outside-paths", o->allowOutsidePaths,
                "Let the model file and the overrides read CSV files outside their folders");
  cmd->add_flag("--rules", o->rules,
                "Run the rule modules the scenario file's members or the model file name (Python code from "
                "their folders; docs/rules.md)");
  // The copy of the pointer keeps the options alive, while exitCode is the caller's variable and
  // must still exist when parsing runs the callback.
  cmd->callback([&exitCode, o] { exitCode = RunEnsemble(*o); });
}

}  // namespace Kwe::Fluvix::Cli
