#include "cli/run_command.h"

#include <sys/stat.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "cli/basin_warnings.h"
#include "cli/data_coverage.h"
#include "cli/model_terms.h"
#include "cli/output_files.h"
#include "cli/run_report.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/fluvix.h"
#include "engine/output/dumps.h"
#include "engine/output/solve_dump.h"
#include "engine/output/text_output.h"
#include "graphassist/model_output_support.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {

namespace fs = std::filesystem;
namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

namespace msg = Kwe::Fluvix::FluvixModel::DriverMessages;

// Discards what is written to it (standard output under --quiet).
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Puts a stream's buffer back when the run ends, however it ends.
class StreamRedirect {
 public:
  StreamRedirect(std::ostream& s, std::streambuf* to) : stream_(s), saved_(s.rdbuf(to)) {}
  ~StreamRedirect() { stream_.rdbuf(saved_); }
  StreamRedirect(const StreamRedirect&) = delete;
  StreamRedirect& operator=(const StreamRedirect&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
};

std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// A one-line progress bar over the time steps, redrawn at most ten times a second.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void Update(int step, int total, const fm::Date& date) {
    if (!enabled_ || total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100) && step + 1 < total) return;
    lastDraw_ = now;
    shown_ = true;
    const double done = static_cast<double>(step + 1) / total;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(done * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    err_ << "\r[" << bar << "] " << static_cast<int>(done * 100) << "%  " << date.ToIsoString() << "  " << step + 1
         << "/" << total << " steps";
    if (done > 0 && step > 0) err_ << "  left " << Clock(elapsed / done - elapsed);
    err_ << "   " << std::flush;
  }
  // Clears the bar so that a message can take the line.
  void Clear() {
    if (!shown_) return;
    err_ << "\r" << std::string(90, ' ') << "\r" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
};

struct RunCounters {
  long long solves = 0;
  long long lookAheadSolves = 0;  // of the back-routing network
  long long maxIterationHits = 0;
  long long lookAheadLimitHits = 0;  // of the back-routing network
  std::vector<int> limitSteps;       // main-network steps that ended at the iteration limit
  bool inLookAhead = false;          // the solves under way are the back-routing network's
  long long errors = 0;  // every report on the error channel: warnings and errors alike
  bool ended = false;
  bool networkRejected = false;
  bool infeasible = false;
  bool outputFailed = false;  // a result file could not be written
  std::vector<std::string> infeasibility;  // what the diagnosis of an infeasible step found, in the model's terms
  // The nodes the infeasible solve left out of balance (the engine's mass-balance check before the
  // spill links are added), as "node number, imbalance" in report order.
  bool inInfeasibleCheck = false;
  std::vector<std::pair<int, long long>> unbalanced;
  // "sum failed" lines shown and held back in the current mass-balance check: a large basin can
  // report tens of thousands of them, and the few first say as much as all.
  int sumFailedShown = 0;
  long long sumFailedHeld = 0;
};

// How many "sum failed" lines of one mass-balance check, and how many unbalanced nodes after the
// summary, are shown.
constexpr int kSumFailedShown = 10;
constexpr std::size_t kUnbalancedShown = 20;

// "sum failed for node N, by X" of the engine's mass-balance check.
bool ParseSumFailed(const std::string& s, int& node, long long& by) {
  const std::string prefix = fm::kSumFailed;
  if (s.rfind(prefix, 0) != 0) return false;
  return std::sscanf(s.c_str() + prefix.size(), "%d, by %lld", &node, &by) == 2;
}

std::string UnbalancedNodeLine(const fm::Model& m, int number, long long by) {
  const fm::Node* n = m.FindNode(number, true);
  std::string who = "the engine's own node " + std::to_string(number);
  if (n && !n->name.empty()) who = NodeInModelTerms(*n) + " (number " + std::to_string(number) + ")";
  return who + (by > 0 ? " receives " : " sends ") + Amount(m, by > 0 ? by : -by) + " more than " +
         (by > 0 ? "it sends" : "it receives") + " in the infeasible solve";
}

// The final and the .partial names of the result tables (the ties table with the tie check) and,
// when they are switched on, of the six text files, in that order.
std::vector<fs::path> TableNames(const fm::Model& m) {
  std::vector<std::string> finals{GraphAssist::ModelOutputSupport::NodesFileName(m),
                                  GraphAssist::ModelOutputSupport::LinksFileName(m)};
  if (m.tieCheck) finals.push_back(GraphAssist::ModelOutputSupport::TiesFileName(m));
  if (fm::OutputControlInfo::ver7OutputFiles)
    for (const std::string& name : fm::TextOutputFileNames(m.fname)) finals.push_back(name);
  std::vector<fs::path> names;
  for (const std::string& name : finals) {
    names.emplace_back(name);
    names.emplace_back(name + ".partial");
  }
  return names;
}

// The result files of this run. A complete run leaves the final names; any other leaves .partial
// files, and an earlier run's complete tables stay beside them untouched. A .partial file that was
// already there before the run (the same file) is not this run's.
struct RunOutputs {
  std::vector<fs::path> files;
  std::vector<fs::path> earlier;  // complete tables of an earlier run, kept after an incomplete one
};
RunOutputs OutputsOf(const fm::Model& m, bool complete, const std::vector<std::optional<FileId>>& before) {
  RunOutputs r;
  const auto names = TableNames(m);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const bool partial = k % 2 == 1;
    const auto id = IdOf(names[k]);
    if (!id) continue;
    if (complete && !partial) r.files.push_back(names[k]);
    else if (!complete && partial && !(before[k] && *before[k] == *id)) r.files.push_back(names[k]);
    else if (!complete && !partial) r.earlier.push_back(names[k]);
  }
  return r;
}

void PrintSummary(const fm::Model& m, const RunCounters& c, double seconds, const RunOutputs& outputs,
                  bool complete, const std::vector<SeriesPastItsData>& pastData,
                  const std::vector<BasinWarning>& ignored, const std::vector<BasinWarning>& modelWarnings,
                  const std::string& year, std::ostream& out) {
  const int steps = m.TimeStepManager ? m.TimeStepManager->noModelTimeSteps() : 0;
  const int completed = c.ended ? steps : (c.solves > 0 && m.mInfo ? m.mInfo->CurrentModelTimeStepIndex : 0);
  out << "Run summary\n";
  out << "  steps completed      " << completed << " of " << steps << "\n";
  out << "  solves               " << c.solves << "\n";
  if (c.lookAheadSolves > 0) out << "  look-ahead solves    " << c.lookAheadSolves << "\n";
  out << "  iteration-limit hits " << c.maxIterationHits;
  if (!c.limitSteps.empty()) {
    constexpr std::size_t kNamed = 10;
    out << " (step" << (c.limitSteps.size() == 1 ? " " : "s ");
    for (std::size_t k = 0; k < c.limitSteps.size() && k < kNamed; ++k) out << (k ? ", " : "") << c.limitSteps[k];
    if (c.limitSteps.size() > kNamed) out << " and " << c.limitSteps.size() - kNamed << " more";
    out << ")";
  }
  out << "\n";
  if (c.lookAheadLimitHits > 0) out << "  look-ahead at limit  " << c.lookAheadLimitHits << "\n";
  // The model file's warnings count as check counts them, with the run's own.
  out << "  warnings and errors  " << c.errors + static_cast<long long>(modelWarnings.size()) << "\n";
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.2f s", seconds);
  out << "  elapsed              " << (seconds < 60 ? std::string(secs) : Clock(seconds)) << "\n";
  if (!pastData.empty()) {
    out << "  series read past their data (warnings)\n";
    for (const auto& s : pastData) out << "    " << s.ToString() << "\n";
  }
  if (!ignored.empty()) {
    out << "  values the run does not read (warnings)\n";
    for (const auto& w : ignored) out << "    " << w.text << "\n";
  }
  // The rest of what check warns about, which the run goes on with as written.
  std::vector<const BasinWarning*> others;
  for (const auto& w : modelWarnings) {
    const bool shown = std::any_of(pastData.begin(), pastData.end(), [&](const SeriesPastItsData& s) { return s.ToString() == w.text; }) ||
                       std::any_of(ignored.begin(), ignored.end(), [&](const BasinWarning& i) { return i.text == w.text; });
    if (!shown) others.push_back(&w);
  }
  if (!others.empty()) {
    out << "  model file warnings (as fluvix check gives them)\n";
    for (const BasinWarning* w : others) out << "    " << w->pointer << ": " << w->text << "\n";
  }
  if (!outputs.files.empty()) {
    out << (complete ? "  output files\n" : "  incomplete output files (steps before the failure)\n");
    for (const auto& p : outputs.files) out << "    " << p.string() << "\n";
  }
  if (!outputs.earlier.empty()) {
    out << "  results of an earlier run, left as they were\n";
    for (const auto& p : outputs.earlier) out << "    " << p.string() << "\n";
  }
  if (c.solves > 0) PrintRunResults(m, completed, out, year);
  if (c.solves > 0 && m.tieCheck) PrintTies(m, out);
}

// The loop's step-by-step progress (the step's date, its last iteration, table flushes): the
// progress bar stands for them unless --verbose asks for them.
bool IsPerStepMessage(const std::string& s) {
  if (s.rfind(msg::kLastIter, 0) == 0 || s == msg::kWritingTables) return true;
  return fm::Date::ParseUs(s).has_value() && s.find(' ') == std::string::npos;
}

}  // namespace

int RunModel(const RunOptions& o, std::ostream& out, std::ostream& err) {
  fm::ModelLoadOptions loadOptions;
  loadOptions.allowOutsidePaths = o.allowOutsidePaths;
  fm::ModelFileResult loaded = fm::LoadModelFile(o.file, loadOptions);
  if (!loaded.ok()) {
    for (const auto& e : loaded.errors) err << e.ToString() << "\n";
    err << "fluvix: " << o.file << ": the model file has " << loaded.errors.size() << " error"
        << (loaded.errors.size() == 1 ? "" : "s") << "; nothing was run\n";
    return kRunBadModel;
  }
  fm::Model& model = *loaded.model;
  // Refused before solving: otherwise the first step with water stops with the engine's
  // imbalance lines, which do not say what is missing.
  if (const std::vector<BasinError> noSink = NoSinkErrors(model); !noSink.empty()) {
    for (const auto& e : noSink) err << o.file << ":" << e.pointer << ": " << e.text << "\n";
    err << "fluvix: " << o.file << ": the model file has " << noSink.size() << " error"
        << (noSink.size() == 1 ? "" : "s") << "; nothing was run\n";
    return kRunBadModel;
  }
  if (const std::string why = YearOptionError(model, o.year); !why.empty()) {
    err << "fluvix: error: --year water: " << why << "\n";
    return kRunFailed;
  }
  // Before the run: the engine's own lookups leave the series as they are, but say so up front.
  const std::vector<SeriesPastItsData> pastData = SeriesReadPastTheirData(model, loaded.dataEndDate);
  std::vector<BasinWarning> ignored = IgnoredSettings(model);
  if (o.backRouting && !model.backRouting) {
    BasinWarning w = BackRoutingWithoutRoutingLink(model, "--back-routing");
    if (!w.text.empty()) ignored.push_back(std::move(w));
  }
  if (!model.rulesModule.empty() && !o.rulesApplied)
    ignored.push_back({"/rules/module", "the model names the rule module '" + model.rulesModule +
                                            "'; it runs only with --rules, and this run does not apply it"});
  const std::vector<BasinWarning> modelWarnings = BasinWarnings(loaded);

  // Outputs are named after the model file; --out moves them by moving the name.
  const fs::path modelPath = fs::path(o.file);
  fs::path outDir = o.outDir.empty() ? modelPath.parent_path() : fs::path(o.outDir);
  if (outDir.empty()) outDir = ".";
  std::error_code ec;
  if (const std::string kind = NotARegularFile(outDir); fs::exists(outDir, ec) && kind != "a folder") {
    err << "fluvix: error: --out " << outDir.string() << " is " << (kind.empty() ? "a regular file" : kind)
        << ", not a folder; --out names the folder of the results\n";
    return kRunFailed;
  }
  fs::create_directories(outDir, ec);
  if (!fs::is_directory(outDir)) {
    err << "fluvix: error: cannot create the output folder " << outDir.string() << "\n";
    return kRunFailed;
  }
  model.fname = (outDir / modelPath.filename()).string();
  model.tieCheck = o.tieCheck;

  // Never write over a file the model reads, under whatever name it is reached.
  const fs::path lockPath = outDir / (GraphAssist::ModelOutputSupport::BaseNameString(model.fname) + "_tables.lock");
  {
    std::vector<fs::path> written = TableNames(model);
    written.push_back(lockPath);
    // The diagnostic dumps, written when their trigger files are there or a step is infeasible.
    written.push_back(outDir / fm::kDumpFileName);
    written.push_back(outDir / fm::kArcDumpFileName);
    if (!o.dumpSolves.empty()) written.push_back(fs::path(o.dumpSolves));
    std::vector<std::string> inputs = loaded.inputFiles;
    inputs.insert(inputs.begin(), o.file);
    for (const fs::path& w : written) {
      // A rename over a device or a pipe would replace it; one over a folder fails, and the run
      // says so at its end and keeps its .partial tables.
      if (const std::string kind = NotARegularFile(w); !kind.empty() && kind != "a folder") {
        err << "fluvix: error: the run would write " << w.string() << ", which is " << kind
            << ", not a regular file; write the results elsewhere with --out, or remove it\n";
        return kRunFailed;
      }
      if (const auto in = SameFileAmong(w, inputs)) {
        err << "fluvix: error: the run would write " << w.string() << ", which is the model's input " << *in
            << "; write the results elsewhere with --out, or rename the input\n";
        return kRunFailed;
      }
    }
  }
  // One run at a time writes a model's tables in a folder.
  OutputLock lock;
  {
    std::string holder, reason;
    switch (lock.Acquire(lockPath, holder, reason)) {
      case OutputLock::Result::Locked:
        break;
      case OutputLock::Result::Busy:
        err << "fluvix: error: another run" << (holder.empty() ? "" : " (process " + holder + ")")
            << " is writing the result tables of " << modelPath.filename().string() << " in " << outDir.string()
            << " (lock " << lockPath.filename().string() << "); wait for it to end, or use --out\n";
        return kRunFailed;
      case OutputLock::Result::Unavailable:
        // Runs still write files of their own; only the refusal of a second run is lost.
        if (!o.quiet)
          err << "fluvix: warning: cannot lock " << lockPath.string() << " (" << reason
              << "); another run could replace these results\n";
        break;
    }
  }
  std::vector<std::optional<FileId>> before;
  for (const fs::path& p : TableNames(model)) before.push_back(IdOf(p));

  RunCounters counters;
  const bool tty = o.progress && !o.quiet && isatty(STDERR_FILENO);
  ProgressBar bar(err, tty);
  const int totalSteps = model.TimeStepManager->noModelTimeSteps();

  auto* ref = fm::Model::RefModel();
  fm::Model& reports = ref ? *ref : model;
  reports.OnFluvixError.Add([&](const std::string& s) {
    ++counters.errors;
    // The engine reports the limit on this channel, one line of several per hit.
    if (s == msg::kMaxIterations) {
      if (counters.inLookAhead) {
        ++counters.lookAheadLimitHits;
      } else {
        ++counters.maxIterationHits;
        if (model.mInfo) counters.limitSteps.push_back(model.mInfo->CurrentModelTimeStepIndex);
      }
    }
    if (s.find(msg::kNoFeasibleSolution) != std::string::npos) counters.infeasible = true;
    if (s == fm::kBeforeSpillAdded) counters.inInfeasibleCheck = true;
    if (s.rfind(fm::kTotalInfeasSum, 0) == 0) counters.inInfeasibleCheck = false;
    if (int node = 0; counters.inInfeasibleCheck) {
      long long by = 0;
      if (ParseSumFailed(s, node, by)) counters.unbalanced.emplace_back(node, by);
    }
    if (s.rfind(GraphAssist::kCouldNotWrite, 0) == 0 || s.rfind(GraphAssist::kCouldNotRename, 0) == 0 ||
        s.rfind(fm::kCouldNotOpenOutput, 0) == 0)
      counters.outputFailed = true;
    bar.Clear();
    if (int node = 0; s.rfind(fm::kSumFailed, 0) == 0) {
      long long by = 0;
      if (ParseSumFailed(s, node, by) && counters.sumFailedShown++ >= kSumFailedShown) {
        ++counters.sumFailedHeld;
        return;
      }
    } else if (s.rfind(fm::kTotalInfeasSum, 0) == 0) {
      if (counters.sumFailedHeld > 0)
        err << "error: ... and " << counters.sumFailedHeld << " more nodes out of balance in this check\n";
      counters.sumFailedShown = 0;
      counters.sumFailedHeld = 0;
    }
    err << "error: " << s;
    // The engine's text names no series; the loader says which one it is checking.
    if (!model.seriesBeingChecked.empty()) err << " (" << model.seriesBeingChecked << ")";
    err << "\n";
    // The engine's infeasibility texts stay as they are; a line after each reads them for the modeller.
    const InfeasibilityNote note = ExplainEngineReport(model, s);
    if (!note.line.empty()) err << note.line << "\n";
    if (!note.recap.empty()) counters.infeasibility.push_back(note.recap);
  });
  // What --quiet hides before the first solve: the builder's reasons when it rejects the network.
  std::vector<std::string> quietBeforeSolving;
  reports.OnMessage.Add([&](const std::string& s) {
    if (s.find(msg::kNetworkError) != std::string::npos) counters.networkRejected = true;
    if (o.quiet && counters.solves == 0 && !IsPerStepMessage(s) && s != msg::kBanner && s != msg::kInitializing &&
        s.rfind(msg::kBackRoutingFlag, 0) != 0 && !s.empty())
      quietBeforeSolving.push_back(s);
    if (o.quiet || (!o.verbose && IsPerStepMessage(s))) return;
    bar.Clear();
    err << s << "\n";
  });
  model.IterBottom.Add([&] { ++counters.solves; });
  model.BackRoutIterBottom.Add([&](fm::Model*, const fm::Array2D<float>*) { ++counters.lookAheadSolves; });
  model.BackRoutIterTop.Add([&](fm::Model*, const fm::Array2D<float>*) { counters.inLookAhead = true; });
  model.IterTop.Add([&] {
    counters.inLookAhead = false;
    if (!model.mInfo) return;
    const int step = model.mInfo->CurrentModelTimeStepIndex;
    if (o.verbose) {
      bar.Clear();
      err << "step " << step << " iteration " << model.mInfo->Iteration << "\n";
    }
    bar.Update(step, totalSteps, model.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex));
  });
  model.End.Add([&] { counters.ended = true; });
  fm::SolveDump solveDump;
  if (!o.dumpSolves.empty() && !solveDump.Start(o.dumpSolves, &model)) {
    err << "fluvix: error: cannot write the solve record " << o.dumpSolves << "\n";
    return kRunFailed;
  }

  // Parsing the model file and checking it free far more than the model keeps; the allocator
  // keeps those pages unless asked, and the run's own arrays would come on top of them.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  if (o.attach) o.attach(model);
  const auto started = std::chrono::steady_clock::now();
  int status = kRunCompleted;
  bool reasonGiven = false;  // the failure's own line is out; no general line after it
  {
    // The engine's step-by-step lines on standard output are shown with --verbose, on standard error.
    NullBuffer discard;
    StreamRedirect redirect(std::cout, o.verbose ? err.rdbuf() : static_cast<std::streambuf*>(&discard));
    try {
      const fm::SolverChoice solver = o.solver.empty() ? static_cast<fm::SolverChoice>(model.solver)
                                      : o.solver == "fast" ? fm::SolverChoice::Fast
                                      : o.solver == "warm" ? fm::SolverChoice::Warm
                                      : o.solver == "lemon" ? fm::SolverChoice::FastLemon
                                                           : fm::SolverChoice::Exact;
      fm::Fluvix::RunSolver(&model, o.backRouting || model.backRouting, solver,
                            o.verifySolves || model.verifySolves != 0);
    } catch (const fm::FluvixException& e) {
      bar.Clear();
      err << "fluvix: error: " << e.what() << "\n";
      status = kRunFailed;
      reasonGiven = true;
    } catch (const std::bad_alloc&) {
      bar.Clear();
      err << "fluvix: error: out of memory\n";
      status = kRunFailed;
      reasonGiven = true;
    } catch (const std::exception& e) {
      bar.Clear();
      err << "fluvix: error: " << e.what() << "\n";
      status = kRunFailed;
      reasonGiven = true;
    }
  }
  if (!o.dumpSolves.empty() && !solveDump.Finish()) {
    bar.Clear();
    err << "fluvix: error: could not write the whole solve record " << o.dumpSolves << "\n";
    if (status == kRunCompleted) status = kRunFailed;
    reasonGiven = true;
  }
  // A run that failed inside the engine had no final flush: the steps it had finished, written or
  // still held, become .partial.
  if (auto* tables = static_cast<GraphAssist::ModelOutputSupport*>(model.OutputSupportClass)) {
    if (reasonGiven && !counters.ended) {
      try {
        tables->FlushOutputToCSV(&model, true);
      } catch (const std::exception&) {
        // What was written before stays; the failure's own line is out already.
      }
    }
    tables->AbandonOutput();
  }
  bar.Clear();
  if (status == kRunCompleted && counters.ended && counters.outputFailed) status = kRunFailed;
  if (status == kRunCompleted && !counters.ended) {
    if (counters.networkRejected) status = kRunBadModel;
    else if (counters.infeasible) status = kRunInfeasible;
    else status = kRunFailed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const RunOutputs outputs = OutputsOf(model, status == kRunCompleted, before);
  if (!counters.networkRejected)
    PrintSummary(model, counters, seconds, outputs, status == kRunCompleted, pastData, ignored, modelWarnings, o.year,
                 out);
  switch (status) {
    case kRunInfeasible: {
      const int step = model.mInfo ? model.mInfo->CurrentModelTimeStepIndex : 0;
      err << "fluvix: the run stopped at an infeasible time step: step " << step << " ("
          << model.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex).ToIsoString()
          << "), counted from 0 as in the tables' step column\n";
      for (const auto& line : counters.infeasibility) err << "  " << line << "\n";
      for (std::size_t k = 0; k < counters.unbalanced.size() && k < kUnbalancedShown; ++k)
        err << "  " << UnbalancedNodeLine(model, counters.unbalanced[k].first, counters.unbalanced[k].second) << "\n";
      if (counters.unbalanced.size() > kUnbalancedShown)
        err << "  ... and " << counters.unbalanced.size() - kUnbalancedShown << " more nodes out of balance\n";
      break;
    }
    case kRunBadModel:
      for (const auto& line : quietBeforeSolving) err << line << "\n";
      err << "fluvix: the network was rejected (see the errors above); nothing was run\n";
      break;
    case kRunFailed:
      if (counters.outputFailed) err << "fluvix: the run's result files could not all be written (see above)\n";
      else if (!reasonGiven) err << "fluvix: the run failed\n";
      break;
    default:
      break;
  }
  return status;
}

}  // namespace Kwe::Fluvix::Cli
