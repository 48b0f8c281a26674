/*
 * Loads a model file, describes it and reports everything that would keep it from running. The
 * loaded model goes through two phases: the summary, the warnings and the located errors are taken
 * from it as read, and then Preflight prepares the same object for a run. The summary waits in a
 * buffer until both phases pass, so a refused file gives only error lines and status 1. The
 * command registration binds the options and stores the resulting status.
 */
#include "cli/check_command.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "cli/basin_warnings.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/preflight.h"
#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_fields.h"

namespace Kwe::Fluvix::Cli {

namespace {

using namespace Kwe::Fluvix::FluvixModel;

// Tally for one series field. The map in PrintSummary creates it on first use, so the zero
// defaults are what the counting starts from.
struct SeriesCount {
  int count = 0;
  int multiState = 0;
  int byYear = 0;
  long long rows = 0;
};

// Adds one series to its field's tally; an empty one leaves the tally untouched. Two series of 12
// and 24 rows give a count of 2 and 36 rows.
void Count(SeriesCount& c, const TimeSeries& ts) {
  if (ts.getSize() == 0) return;
  ++c.count;
  c.rows += ts.getSize();
  // Two columns still count as a plain series; from three on the series is reported as given by
  // hydrologic state.
  if (ts.getNumCol() > 2) ++c.multiState;
  if (ts.VariesByYear) ++c.byYear;
}

// Walks the node list and the link list once each to fill the tallies, then writes the lines from
// them. It must see the model before Preflight does.
void PrintSummary(const std::string& file, const Model& m, Date dataEnd, std::ostream& out) {
  std::map<NodeTypes, int> byType;
  int groups = 0;
  std::map<std::string, SeriesCount> series;  // by field, in a stable order
  for (const Node* n = m.firstNode; n; n = n->next) {
    ++byType[n->NodeType()];
    // A group is counted once, at its mother: children have myMother set, and a node whose RESnext
    // is null or itself has no partner.
    if (!n->myMother && n->RESnext && n->RESnext != n) ++groups;
    // Indexing the map makes an entry for the field even when the series is empty; the printing
    // loop skips those entries.
    for (const auto& f : ModelFileFields::NodeSeries()) Count(series[f.name], (*n->m).*f.member);
  }
  int routing = 0, owner = 0;
  int constantCap = 0, varyingCap = 0, unlimited = 0;
  for (const Link* l = m.firstLink; l; l = l->next) {
    // A one-row capacity series is a constant capacity (maxConstant in the file).
    const int capRows = l->m->maxVariable.getSize();
    // Links with 0, 1 and 12 capacity rows add one each to unlimited, constant and varying, but
    // only the last also enters the series table, with its 12 rows.
    if (capRows == 0) ++unlimited;
    else if (capRows == 1) ++constantCap;
    else {
      ++varyingCap;
      Count(series["maxVariable"], l->m->maxVariable);
    }
    // Routing and owner are tested separately, so a link that is both counts in both.
    if (l->m->loss_coef >= 1.0f) ++routing;
    if (l->m->accuralLink) ++owner;
  }

  const TimeManager& tm = *m.TimeStepManager;
  out << file << ": valid (format version " << kModelFormatVersion << ")\n";
  out << "  name          " << m.name << '\n';
  out << "  nodes         " << m.NodeCount();
  const char* sep = ": ";
  for (NodeTypes t : {NodeTypes::Reservoir, NodeTypes::NonStorage, NodeTypes::Demand, NodeTypes::Sink}) {
    // names.at throws for a type it lacks, so a type added to the loop's list needs an entry here
    // too. A type absent from the basin prints as 0.
    static const std::map<NodeTypes, const char*> names = {{NodeTypes::Reservoir, "Reservoir"},
                                                          {NodeTypes::NonStorage, "NonStorage"},
                                                          {NodeTypes::Demand, "Demand"},
                                                          {NodeTypes::Sink, "Sink"}};
    out << sep << byType[t] << ' ' << names.at(t);
    sep = ", ";
  }
  out << '\n';
  out << "  links         " << m.LinkCount();
  if (routing || owner) out << " (" << routing << " routing, " << owner << " storage-right owner)";
  out << '\n';
  if (m.LinkCount())
    out << "  capacities    " << constantCap << " constant, " << varyingCap << " varying, " << unlimited << " unlimited\n";
  if (groups) out << "  res. groups   " << groups << '\n';
  if (!m.rulesModule.empty()) out << "  rules         " << m.rulesModule << " (runs only with --rules)\n";
  // A null step name is replaced by "?" because a null char pointer must not be streamed. The note
  // on the data appears only when the run ends strictly later than dataEnd, not on the same date.
  out << "  time axis     " << (TimeStepName(m.timeStep) ? TimeStepName(m.timeStep) : "?") << ", " << tm.startingDate.ToIsoString() << " to "
      << tm.endingDate.ToIsoString() << ", " << tm.noModelTimeSteps() << " steps; data from "
      << tm.dataStartDate.ToIsoString() << " to " << dataEnd.ToIsoString()
      << (tm.endingDate > dataEnd ? " (the run ends after the data)" : "") << '\n';
  if (!m.HydStateTables.empty()) {
    out << "  state tables  " << m.HydStateTables.size();
    sep = ": ";
    for (const auto& t : m.HydStateTables) {
      // Bounds separate the states, so there is one state more than bounds: 2 bounds make 3
      // states.
      out << sep << (t.TableName.empty() ? "(unnamed)" : t.TableName) << " " << (t.NumHydBounds() + 1) << " states";
      sep = ", ";
    }
    out << '\n';
  }
  int total = 0;
  for (const auto& [_, c] : series) total += c.count;
  out << "  series        " << total << (total ? ":" : "") << '\n';
  for (const auto& [name, c] : series) {
    if (!c.count) continue;
    // setw holds for one output only, but left stays in force, so right is set again before the
    // count.
    out << "    " << std::left << std::setw(20) << name << std::right << std::setw(6) << c.count << "  " << c.rows
        << " rows";
    if (c.multiState) out << ", " << c.multiState << " by hydrologic state";
    if (c.byYear) out << ", " << c.byYear << " varying by year";
    out << '\n';
  }
}

}  // namespace

// Returns before touching the model when loading failed.
int CheckModelFile(const std::string& file, std::ostream& out, std::ostream& err, const ModelLoadOptions& options) {
  ModelFileResult r = LoadModelFile(file, options);
  if (!r.ok()) {
    for (const auto& e : r.errors) err << e.ToString() << '\n';
    err << file << ": " << r.errors.size() << (r.errors.size() == 1 ? " error" : " errors") << '\n';
    return kCheckInvalid;
  }
  // Both read the model as the file gives it; the run's preparation below changes it for good.
  std::ostringstream summary;
  PrintSummary(file, *r.model, r.dataEndDate, summary);
  const std::vector<BasinWarning> warnings = BasinWarnings(r);

  // Also gathered before Preflight, so that these checks see the model as the file gives it.
  std::vector<BasinError> accounts = StorageAccountErrors(*r.model);
  for (BasinError& e : NoSinkErrors(*r.model)) accounts.push_back(std::move(e));

  const PreflightReport run = Preflight(r.model.get());
  // Either source of errors is enough to refuse the file, even when Preflight itself reports none.
  if (!run.ok() || !accounts.empty()) {
    // The located reports say what the builder says, where it is in the file: its own line for
    // the same finding is not repeated.
    std::size_t count = 0;
    for (const auto& e : accounts) {
      err << file << ":" << e.pointer << ": " << e.text << '\n';
      ++count;
    }
    for (const auto& e : run.errors) {
      // The match is on the exact text, so engineText must stay identical to the builder's message
      // or the finding is printed and counted twice. With 2 located errors and 2 builder lines,
      // one of them a repeat, the total is 3.
      if (std::any_of(accounts.begin(), accounts.end(), [&](const BasinError& a) { return a.engineText == e; })) continue;
      // The builder's general line when its reason went to standard error (a last-fill renter).
      if (!accounts.empty() && e == DriverMessages::kNetworkError) continue;
      err << file << ": " << e << '\n';
      ++count;
    }
    err << file << ": " << count << (count == 1 ? " error" : " errors") << " (the run would stop before its first step)\n";
    return kCheckInvalid;
  }
  out << summary.str();
  for (const auto& w : warnings) err << file << ":" << w.pointer << ": warning: " << w.text << '\n';
  for (const auto& w : run.warnings) err << file << ": warning: " << w << '\n';
  return kCheckValid;
}

// The parser writes through references to file and options after this function has returned, so
// both are shared pointers that the callback copies. exitCode is held by reference and must
// outlive the parsing.
void AddCheckCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("check", "Validate a model file and print a summary of the basin");
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<ModelLoadOptions>();
  cmd->add_option("FILE", *file, "Model file (JSON)")->required();
  cmd->add_flag("--allow-outside-paths", options->allowOutsidePaths,
                "Let CSV series paths leave the model file's folder (absolute paths, ../)");
  cmd->footer(
      "Exit status: 0 valid, 1 errors (one line each: FILE:/json/pointer: message, or FILE: message for what the "
      "run would refuse before its first step). Warnings (FILE:/json/pointer: warning: ...) leave the status 0.");
  cmd->callback([&exitCode, file, options] { exitCode = CheckModelFile(*file, std::cout, std::cerr, *options); });
}

}  // namespace Kwe::Fluvix::Cli
