#pragma once
// What `fluvix run` tells the modeller about a run's results and, when a step is infeasible, about
// where it failed, in the names and units of the model file.

#include <iosfwd>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::Cli {

// The results part of the run summary: the units, the total shortage of each demand and the end
// storage of each reservoir; for a run of more than a year the same by year; and the reservoirs
// that ended steps below their minimum volume. Only the first completedSteps steps have results.
// year: "calendar", "water" (from the accrual date), or empty for the model's own (water years
// when its accrual date is not 1 January).
void PrintRunResults(const FluvixModel::Model& m, int completedSteps, std::ostream& out,
                     const std::string& year = "");

// Why the model cannot count its years as `year` asks ("water" without an accrual date off
// 1 January), as one line; empty when it can.
std::string YearOptionError(const FluvixModel::Model& m, const std::string& year);

// The tie check's part of the run summary: each group of demands, reservoirs, spills and links
// whose allocation the priorities left open, in how many steps, the most that could move in one
// step, and what to change; nothing when the priorities decided every step.
void PrintTies(const FluvixModel::Model& m, std::ostream& out);

// The modeller's reading of one of the engine's infeasibility reports, for the line after it:
// which step (numbered as the result tables number it), which nodes and links, and which bound
// could not be met. "" for any other report. Called while the engine reports, so that the flows of
// its diagnostic solve are still in the model.
// A node as the model file knows it: "node 'Gorge'", or for the node the engine ends a routing
// link at, "the end of routing link 'Outlet'".
std::string NodeInModelTerms(const FluvixModel::Node& v);

struct InfeasibilityNote {
  std::string line;    // the whole line, "fluvix: ..."
  std::string recap;   // the same without the step, for the list at the end of the run; "" if none
};
InfeasibilityNote ExplainEngineReport(const FluvixModel::Model& m, const std::string& report);

}  // namespace Kwe::Fluvix::Cli
