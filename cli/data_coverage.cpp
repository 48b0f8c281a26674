/*
 * Finds the series whose last row a run goes on using after its data have ended. For each node
 * series and link capacity, Check works out the date up to which the last row still counts, then
 * walks the run's time steps and tallies those on or after it. Series with at least one such step
 * are returned with their place in the file, and ToString turns an entry into a message.
 */
#include "cli/data_coverage.h"

#include <algorithm>

#include "libfluvix/modelfile/model_file_fields.h"

namespace Kwe::Fluvix::Cli {

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

// The date a series' next row would have had: the last row plus the spacing of the last two
// (in whole months when both fall on the same day of the month).
fm::Date EndOfLastRow(const fm::TimeSeries& ts) {
  // Needs at least two rows; Check returns early for fewer.
  const int n = ts.getSize();
  const fm::Date last = ts.getDate(n - 1), prev = ts.getDate(n - 2);
  // Rows at 1991-11-01 and 1991-12-01 are 1 month apart, giving 1992-01-01. Counting their 30 days
  // instead would give 1991-12-31, a day short.
  if (last.Day() == prev.Day()) return last.AddMonths((last.Year() - prev.Year()) * 12 + last.Month() - prev.Month());
  return last.AddDays(prev.DaysUntil(last));
}

void Check(const fm::TimeSeries& ts, const std::string& owner, const char* field, const std::string& pointer,
           const fm::TimeManager& tm, fm::Date dataEnd, std::vector<SeriesPastItsData>& out) {
  if (ts.getSize() < 2 || !ts.VariesByYear) return;
  const fm::Date last = ts.getDate(ts.getSize() - 1);
  // The cap at dataEnd comes first, then the floor of one day after the last row, so a step on the
  // last row's own date is never counted as past the data.
  const fm::Date end = std::max(std::min(EndOfLastRow(ts), dataEnd), last.AddDays(1));
  SeriesPastItsData s{owner, field, pointer + "/" + field, last, 0, {}, false};
  int runSteps = 0;
  for (int i = 0; i < tm.noModelTimeSteps(); ++i) {
    const fm::Date d = tm.Index2Date(i, fm::TypeIndexes::ModelIndex);
    // Steps without a real date are left out of runSteps as well, or the comparison with s.steps
    // below could not match.
    if (d.IsMin()) continue;
    ++runSteps;
    if (d < end) continue;
    if (s.steps++ == 0) s.firstStep = d;
  }
  // Every dated step lies past the data. The test for s.steps > 0 keeps a run without dated steps
  // from matching as 0 == 0.
  s.beforeTheRun = s.steps > 0 && s.steps == runSteps;
  if (s.steps > 0) out.push_back(std::move(s));
}

}  // namespace

// Numbers start at 1 and JSON array indexes at 0, so node 1 is "/nodes/0".
std::string NodePointer(const fm::Node& n) { return "/nodes/" + std::to_string(n.number - 1); }
std::string LinkPointer(const fm::Link& l) { return "/links/" + std::to_string(l.number - 1); }

std::string SeriesPastItsData::ToString() const {
  if (beforeTheRun)
    return owner + " " + field + ": the series ends before the run begins (last row " + lastRow.ToIsoString() +
           "): all " + std::to_string(steps) + (steps == 1 ? " step" : " steps") + " from " + firstStep.ToIsoString() +
           " take that row's values";
  return owner + " " + field + ": the run reads past its data (last row " + lastRow.ToIsoString() + "): " +
         std::to_string(steps) + (steps == 1 ? " step" : " steps") + " from " + firstStep.ToIsoString() +
         " take that row's values";
}

std::vector<SeriesPastItsData> SeriesReadPastTheirData(const fm::Model& m, fm::Date dataEnd) {
  std::vector<SeriesPastItsData> out;
  if (!m.TimeStepManager) return out;
  const fm::TimeManager& tm = *m.TimeStepManager;
  std::vector<const fm::Node*> nodes;  // in file order (the list runs newest first)
  for (const fm::Node* n = m.firstNode; n; n = n->next) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end(), [](const fm::Node* a, const fm::Node* b) { return a->number < b->number; });
  for (const fm::Node* n : nodes)
    for (const auto& f : fm::ModelFileFields::NodeSeries())
      Check((*n->m).*f.member, "node '" + n->name + "'", f.name, NodePointer(*n), tm, dataEnd, out);
  for (const fm::Link* l = m.firstLink; l; l = l->next)
    Check(l->m->maxVariable, "link '" + l->name + "'", "maxVariable", LinkPointer(*l), tm, dataEnd, out);
  return out;
}

}  // namespace Kwe::Fluvix::Cli
