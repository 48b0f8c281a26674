#include "cli/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/data_coverage.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/fluvix.h"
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

std::string Units(const fm::Model& m, long long v) {
  if (m.accuracy == 0) return std::to_string(v);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v) / 100.0);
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
    err_ << "\r[" << bar << "] " << static_cast<int>(done * 100) << "%  " << date.ToIsoString() << "  step "
         << step + 1 << "/" << total;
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
  long long maxIterationHits = 0;
  long long errors = 0;  // every report on the error channel: warnings and errors alike
  bool ended = false;
  bool networkRejected = false;
  bool infeasible = false;
  bool outputFailed = false;  // a result file could not be written
  std::vector<std::string> excess;  // the spill-tracking report of an infeasible step
};

// The result files of this run: the tables of the output-support service, complete or not.
std::vector<fs::path> OutputsOf(const fm::Model& m) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const std::string& name : {GraphAssist::ModelOutputSupport::NodesFileName(m),
                                  GraphAssist::ModelOutputSupport::LinksFileName(m)}) {
    for (const fs::path& p : {fs::path(name), fs::path(name + ".partial")})
      if (fs::exists(p, ec)) found.push_back(p);
  }
  return found;
}

// After a failed run, the files this run finished are renamed NAME.partial too: they hold only the
// steps before the failure and must not look like the results of a whole run.
std::vector<fs::path> MarkIncomplete(const std::vector<fs::path>& finished) {
  std::vector<fs::path> renamed;
  std::error_code ec;
  for (const auto& p : finished) {
    if (p.extension() == ".partial") {
      renamed.push_back(p);
      continue;
    }
    fs::path partial = p;
    partial += ".partial";
    fs::rename(p, partial, ec);
    if (!ec) renamed.push_back(partial);
  }
  return renamed;
}

// Lists (name, value) rows: all of them when few, else the largest ones and a line for the rest.
void PrintRows(const fm::Model& m, const char* title, const char* what,
               std::vector<std::pair<std::string, long long>> rows, std::ostream& out) {
  if (rows.empty()) return;
  constexpr std::size_t kAll = 12, kShown = 10;
  out << "  " << title << "\n";
  std::size_t shown = rows.size();
  if (rows.size() > kAll) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    shown = kShown;
  }
  for (std::size_t i = 0; i < shown; ++i) out << "    " << rows[i].first << "  " << Units(m, rows[i].second) << "\n";
  if (shown < rows.size()) {
    long long rest = 0;
    for (std::size_t i = shown; i < rows.size(); ++i) rest += rows[i].second;
    out << "    ... and " << rows.size() - shown << " more " << what << ", together " << Units(m, rest) << "\n";
  }
}

void PrintSummary(const fm::Model& m, const RunCounters& c, double seconds, const std::vector<fs::path>& outputs,
                  bool complete, const std::vector<SeriesPastItsData>& pastData, std::ostream& out) {
  const int steps = m.TimeStepManager ? m.TimeStepManager->noModelTimeSteps() : 0;
  const int completed = c.ended ? steps : (c.solves > 0 && m.mInfo ? m.mInfo->CurrentModelTimeStepIndex : 0);
  out << "Run summary\n";
  out << "  steps completed      " << completed << " of " << steps << "\n";
  out << "  solves               " << c.solves << "\n";
  out << "  iteration-limit hits " << c.maxIterationHits << "\n";
  out << "  warnings and errors  " << c.errors << "\n";
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.2f s", seconds);
  out << "  elapsed              " << (seconds < 60 ? std::string(secs) : Clock(seconds)) << "\n";
  if (!pastData.empty()) {
    out << "  series read past their data (warnings)\n";
    for (const auto& s : pastData) out << "    " << s.ToString() << "\n";
  }
  if (!outputs.empty()) {
    out << (complete ? "  output files\n" : "  incomplete output files (steps before the failure)\n");
    for (const auto& p : outputs) out << "    " << p.string() << "\n";
  }
  if (c.solves == 0) return;
  // Demands and reservoirs in number order, which is the order of the model file.
  std::map<int, const fm::Node*> byNumber;
  for (const fm::Node* n = m.firstNode; n; n = n->next)
    if (!n->name.empty() && n->mnInfo) byNumber[n->number] = n;
  std::vector<std::pair<std::string, long long>> shortages, storages;
  for (const auto& [num, n] : byNumber) {
    if (n->NodeType() == fm::NodeTypes::Demand) {
      long long total = 0;
      for (int v : n->mnInfo->ishtm) total += v;
      shortages.emplace_back(n->name, total);
    } else if (n->NodeType() == fm::NodeTypes::Reservoir) {
      storages.emplace_back(n->name, n->mnInfo->stend);
    }
  }
  PrintRows(m, "total shortage by demand", "demands", std::move(shortages), out);
  PrintRows(m, "end storage by reservoir", "reservoirs", std::move(storages), out);
}

// The loop's step-by-step progress (the step's date, its last iteration, table flushes): the
// progress bar stands for them unless --verbose asks for them.
bool IsPerStepMessage(const std::string& s) {
  if (s.rfind(msg::kLastIter, 0) == 0 || s == msg::kWritingTables) return true;
  return fm::Date::ParseUs(s).has_value() && s.find(' ') == std::string::npos;
}

// "Excess water entering node 12, 50 units" -> the same with the node's name after its number.
std::string NameTheNode(const fm::Model& m, const std::string& line) {
  const auto at = line.find("node ");
  if (at == std::string::npos) return line;
  const auto numStart = at + 5;
  const auto numEnd = line.find(',', numStart);
  if (numEnd == std::string::npos) return line;
  int number = 0;
  try {
    number = std::stoi(line.substr(numStart, numEnd - numStart));
  } catch (const std::exception&) {
    return line;
  }
  const fm::Node* n = m.FindNode(number, true);
  if (!n || n->name.empty()) return line;
  return line.substr(0, numEnd) + " ('" + n->name + "')" + line.substr(numEnd);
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
  // Before the run: the engine's own lookups leave the series as they are, but say so up front.
  const std::vector<SeriesPastItsData> pastData = SeriesReadPastTheirData(model, loaded.dataEndDate);

  // Outputs are named after the model file; --out moves them by moving the name.
  const fs::path modelPath = fs::path(o.file);
  fs::path outDir = o.outDir.empty() ? modelPath.parent_path() : fs::path(o.outDir);
  if (outDir.empty()) outDir = ".";
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (!fs::is_directory(outDir)) {
    err << "fluvix: error: cannot create the output folder " << outDir.string() << "\n";
    return kRunFailed;
  }
  model.fname = (outDir / modelPath.filename()).string();

  RunCounters counters;
  const bool tty = o.progress && !o.quiet && isatty(STDERR_FILENO);
  ProgressBar bar(err, tty);
  const int totalSteps = model.TimeStepManager->noModelTimeSteps();

  auto* ref = fm::Model::RefModel();
  fm::Model& reports = ref ? *ref : model;
  reports.OnFluvixError.Add([&](const std::string& s) {
    ++counters.errors;
    if (s.find(msg::kNoFeasibleSolution) != std::string::npos) counters.infeasible = true;
    if (s.rfind(GraphAssist::kCouldNotWrite, 0) == 0 || s.rfind(GraphAssist::kCouldNotRename, 0) == 0)
      counters.outputFailed = true;
    if (s.rfind(msg::kExcessEntering, 0) == 0 || s.rfind(msg::kExcessLeaving, 0) == 0) counters.excess.push_back(s);
    bar.Clear();
    err << "error: " << s;
    // The engine's text names no series; the loader says which one it is checking.
    if (!model.seriesBeingChecked.empty()) err << " (" << model.seriesBeingChecked << ")";
    err << "\n";
  });
  reports.OnMessage.Add([&](const std::string& s) {
    if (s.find(msg::kMaxIterations) != std::string::npos) ++counters.maxIterationHits;
    if (s.find(msg::kNetworkError) != std::string::npos) counters.networkRejected = true;
    if (o.quiet || (!o.verbose && IsPerStepMessage(s))) return;
    bar.Clear();
    err << s << "\n";
  });
  model.IterBottom.Add([&] { ++counters.solves; });
  model.IterTop.Add([&] {
    if (!model.mInfo) return;
    const int step = model.mInfo->CurrentModelTimeStepIndex;
    if (o.verbose) {
      bar.Clear();
      err << "step " << step + 1 << " iteration " << model.mInfo->Iteration << "\n";
    }
    bar.Update(step, totalSteps, model.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex));
  });
  model.End.Add([&] { counters.ended = true; });

  const auto started = std::chrono::steady_clock::now();
  int status = kRunCompleted;
  {
    // The engine's step-by-step lines on standard output are shown with --verbose, on standard error.
    NullBuffer discard;
    StreamRedirect redirect(std::cout, o.verbose ? err.rdbuf() : static_cast<std::streambuf*>(&discard));
    try {
      fm::Fluvix::RunSolver(&model, o.backRouting || model.backRouting);
    } catch (const fm::FluvixException& e) {
      bar.Clear();
      err << "fluvix: error: " << e.what() << "\n";
      status = kRunFailed;
    } catch (const std::bad_alloc&) {
      bar.Clear();
      err << "fluvix: error: out of memory\n";
      status = kRunFailed;
    } catch (const std::exception& e) {
      bar.Clear();
      err << "fluvix: error: " << e.what() << "\n";
      status = kRunFailed;
    }
  }
  bar.Clear();
  if (status == kRunCompleted && counters.ended && counters.outputFailed) status = kRunFailed;
  if (status == kRunCompleted && !counters.ended) {
    if (counters.networkRejected) status = kRunBadModel;
    else if (counters.infeasible) status = kRunInfeasible;
    else status = kRunFailed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  auto outputs = OutputsOf(model);
  if (status != kRunCompleted) outputs = MarkIncomplete(outputs);
  if (!counters.networkRejected)
    PrintSummary(model, counters, seconds, outputs, status == kRunCompleted, pastData, out);
  switch (status) {
    case kRunInfeasible: {
      const int step = model.mInfo ? model.mInfo->CurrentModelTimeStepIndex : 0;
      err << "fluvix: the run stopped at an infeasible time step, step " << step + 1 << " ("
          << model.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex).ToIsoString() << ")\n";
      for (const auto& line : counters.excess) err << "  " << NameTheNode(model, line) << "\n";
      break;
    }
    case kRunBadModel:
      err << "fluvix: the network was rejected (see the errors above); nothing was run\n";
      break;
    case kRunFailed:
      if (counters.outputFailed) err << "fluvix: the run's result files could not all be written (see above)\n";
      else err << "fluvix: the run failed\n";
      break;
    default:
      break;
  }
  return status;
}

}  // namespace Kwe::Fluvix::Cli
