#pragma once
// `fluvix run FILE`: loads a model file, runs the simulation, writes the outputs and a summary.

#include <functional>
#include <iosfwd>
#include <string>

namespace Kwe::Fluvix::FluvixModel {
class Model;
}

namespace Kwe::Fluvix::Cli {

inline constexpr int kRunCompleted = 0;
inline constexpr int kRunFailed = 1;
inline constexpr int kRunBadModel = 2;
inline constexpr int kRunInfeasible = 3;

struct RunOptions {
  std::string file;
  std::string outDir;  // empty: beside the model file
  bool backRouting = false;
  std::string solver;        // "exact", "fast" or "warm" ("lemon" for tests: the fast solver's oracle);
                             // empty: the model file's settings.solver
  bool verifySolves = false; // re-solve each fast or warm solve exactly and compare objectives
  bool quiet = false;
  bool verbose = false;
  bool progress = true;  // a progress bar, only when standard error is a terminal
  bool allowOutsidePaths = false;  // CSV series paths may leave the model file's folder
  bool tieCheck = true;  // look for equal-cost allocations after each step's final solve
  std::string dumpSolves;  // non-empty: record every solve's flows and open arcs in this file
  // A host's own callbacks on the model's events, added after the command's and before the run.
  std::function<void(FluvixModel::Model&)> attach;
  bool rulesApplied = false;  // the host runs the rule module the model names
  std::string year;  // the summary's years: "calendar", "water", or empty for the model's own
};

// Messages go to err, the closing summary to out. Returns one of the exit codes above.
int RunModel(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Kwe::Fluvix::Cli
