/*
 * Puts a run's outcome into words a modeller can match with the model file: result tables for the
 * closing summary, a list of open ties, and readings of the engine's infeasibility messages.
 * PrintRunResults reads the per-step arrays the solves left on demand and reservoir nodes, up to
 * the number of completed steps, and adds tables by year when the run is longer than one year.
 * PrintTies merges the tie records kept in the model's mInfo. ExplainEngineReport works during the
 * run instead: it recognises a message by its text and describes the flows and bounds the links
 * hold at that moment, so it has to be called as the message arrives. All of this only reads the
 * model.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <vector>

#include "cli/model_terms.h"
#include "engine/driver/driver_messages.h"
#include "libfluvix/time/time_manager.h"

namespace Kwe::Fluvix::Cli {

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

namespace msg = fm::DriverMessages;

// A list or table shows every demand or reservoir up to kAll of them, else the kShown largest.
constexpr std::size_t kAll = 12, kShown = 10;


// The leading space belongs to the suffix, so a title can append it unconditionally and stay
// unchanged when the model names no unit.
std::string InUnits(const std::string& label) { return label.empty() ? "" : " (" + label + ")"; }

// A flow with its unit, for sentences.
std::string Flow(const fm::Model& m, long long v) {
  // A sentence needs a noun after the number, so a model without a flow unit gets the plain word
  // "units".
  return Amount(m, v) + " " + (m.defaultFlowUnits.empty() ? std::string("units") : m.defaultFlowUnits);
}

// "a", "a and b", "a, b and c".
std::string Joined(const std::vector<std::string>& parts) {
  // An empty list gives an empty string, which would leave a hole in a sentence; callers whose
  // list can be empty test for that first and put in words of their own.
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) s += i + 1 == parts.size() ? " and " : ", ";
    s += parts[i];
  }
  return s;
}

void PrintUnits(const fm::Model& m, std::ostream& out) {
  const std::string& flow = m.defaultFlowUnits;
  const std::string& storage = m.defaultStorageUnits;
  std::string text;
  if (flow.empty() && storage.empty())
    text = "model units (settings.defaultFlowUnits and defaultStorageUnits can name them)";
  else
    text = "flows " + (flow.empty() ? std::string("in model units") : flow) + " per time step, storage " +
           (storage.empty() ? std::string("in model units") : storage);
  if (m.accuracy != 0) text += "; the model holds hundredths (settings.accuracy), shown with two decimals";
  out << "  units                " << text << "\n";
}

// Demands and reservoirs, in number order, which is the order of the model file.
std::vector<const fm::Node*> NodesOfType(const fm::Model& m, fm::NodeTypes type) {
  std::vector<const fm::Node*> nodes;
  // The null checks here are what lets the printing functions follow n->m and n->mnInfo without
  // checks of their own. Nodes without a name are left out because a row could not identify them.
  for (const fm::Node* n = m.firstNode; n; n = n->next)
    if (!n->name.empty() && n->mnInfo && n->m && n->NodeType() == type) nodes.push_back(n);
  std::stable_sort(nodes.begin(), nodes.end(), [](const fm::Node* a, const fm::Node* b) { return a->number < b->number; });
  return nodes;
}

// Lists (name, value) rows: all of them when few, else the largest ones and a line for the rest.
void PrintRows(const fm::Model& m, const std::string& title, const char* what,
               std::vector<std::pair<std::string, long long>> rows, std::ostream& out) {
  if (rows.empty()) return;
  out << "  " << title << "\n";
  std::size_t shown = rows.size();
  // Twelve rows are all printed in file order; thirteen are sorted by value and give ten rows and
  // a line for the other three. The gap between the two limits means that the closing line stands
  // for at least three rows.
  if (rows.size() > kAll) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    shown = kShown;
  }
  for (std::size_t i = 0; i < shown; ++i) out << "    " << rows[i].first << "  " << Amount(m, rows[i].second) << "\n";
  if (shown < rows.size()) {
    // The rows held back are still summed, so the printed rows and this amount together make up
    // the full total.
    long long rest = 0;
    for (std::size_t i = shown; i < rows.size(); ++i) rest += rows[i].second;
    out << "    ... and " << rows.size() - shown << " more " << what << ", together " << Amount(m, rest) << "\n";
  }
}

// ---- Years ----

// The model's year: the calendar year, or, when the model moves its accrual date (the day storage
// rights start anew) off 1 January, the water year that starts on that day.
struct YearRule {
  int month = 1;
  int day = 1;
  bool water = false;
};

// Only "calendar" overrides the model. An empty value and "water" both follow the accrual date,
// which is why YearOptionError has to turn down "water" when that date gives no water year. A
// minimum date means accrual is off and leaves the default of 1 January.
YearRule RuleOf(const fm::Model& m, const std::string& year = "") {
  YearRule r;
  if (year == "calendar" || m.accrualDate.IsMin()) return r;
  r.month = m.accrualDate.Month();
  // Monthly models match the accrual date by its month alone.
  r.day = m.timeStep == fm::FluvixRunTimeStep::Monthly ? 1 : m.accrualDate.Day();
  // Tested after the monthly adjustment: an accrual date of 15 January in a monthly model becomes
  // 1 January, and so gives calendar years.
  r.water = r.month != 1 || r.day != 1;
  return r;
}

// The day is cut to the length of the month in that year: a rule of 29 February starts on 28
// February in 2003 and on 29 February in 2004.
fm::Date YearStart(int year, const YearRule& r) {
  return fm::Date::FromYmd(year, r.month, std::min(r.day, fm::Date::DaysInMonth(year, r.month)));
}

struct Year {
  int start = 0;  // the calendar year in which it starts
  int first = 0;  // its steps, first to last
  int last = 0;
  bool partial = false;  // the run covers only part of it
  std::string label;
};

// The years of the completed steps; empty when they span a year or less.
std::vector<Year> YearsOf(const fm::Model& m, int completed, const YearRule& rule) {
  std::vector<Year> years;
  if (!m.TimeStepManager || completed <= 0) return years;
  const fm::TimeManager& tm = *m.TimeStepManager;
  const fm::Date runStart = tm.Index2Date(0, fm::TypeIndexes::ModelIndex);
  // The end is exclusive. After a stopped run it is the date of the first step that was not
  // completed; after a full run no such step exists, so the time manager's own ending date is
  // used.
  const fm::Date runEnd =
      completed >= tm.noModelTimeSteps() ? tm.endingDate : tm.Index2Date(completed, fm::TypeIndexes::ModelIndex);
  // A run from 1 January 2001 to 1 January 2002 returns nothing here, since its yearly table would
  // only repeat the totals; one that ends on 1 February 2002 gets two years.
  if (runEnd <= runStart.AddYears(1)) return years;
  for (int i = 0; i < completed; ++i) {
    const fm::Date d = tm.Index2Date(i, fm::TypeIndexes::ModelIndex);
    // With a rule of 1 October, 15 September 2003 is before the start day and belongs to the year
    // that began in 2002, while 1 October 2003 opens year 2003.
    const bool before = d.Month() < rule.month || (d.Month() == rule.month && d.Day() < rule.day);
    const int y = before ? d.Year() - 1 : d.Year();
    // Steps come in date order, so comparing with the last year in the list is enough to notice a
    // new one.
    if (years.empty() || years.back().start != y) {
      Year year;
      year.start = y;
      year.first = i;
      year.partial = d > YearStart(y, rule);
      years.push_back(year);
    }
    years.back().last = i;
  }
  // The last year is whole only if the run reaches the start of the next. A water year begun on 1
  // October 2004 needs a run end of at least 1 October 2005; a run that ends on 1 January 2005
  // marks it partial.
  if (!years.empty() && YearStart(years.back().start + 1, rule) > runEnd) years.back().partial = true;
  for (Year& y : years) {
    char buf[32];
    // A water year carries both calendar years, the second cut to two digits: a start of 2004
    // gives "2004-05", and 1999 gives "1999-00".
    if (rule.water) std::snprintf(buf, sizeof buf, "%d-%02d", y.start, (y.start + 1) % 100);
    else std::snprintf(buf, sizeof buf, "%d", y.start);
    // The asterisk is part of the label, so it counts in the column width; PrintYearTable explains
    // it under the table.
    y.label = std::string(buf) + (y.partial ? "*" : "");
  }
  return years;
}

// Months count from 1, so 1 is January and 12 is December.
std::string MonthName(int month) {
  static const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  return kNames[(month - 1) % 12];
}

std::string YearsText(const YearRule& r) {
  if (!r.water) return "calendar years";
  return "water years from " + std::to_string(r.day) + " " + MonthName(r.month) + " (time.accrualDate)";
}

// A table with a row per year and a column per name; values[c][y].
void PrintYearTable(const fm::Model& m, const std::vector<Year>& years, const std::vector<std::string>& names,
                    const std::vector<std::vector<long long>>& values, std::ostream& out) {
  // Four is the width of the heading "year", the least this column can have.
  std::size_t yearWidth = 4;
  for (const Year& y : years) yearWidth = std::max(yearWidth, y.label.size());
  // Each column becomes as wide as its name or its longest formatted amount. The outer index of
  // values is the column, and every inner list must hold one value per entry of years, because the
  // rows below index it without a check.
  std::vector<std::size_t> width(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    width[c] = names[c].size();
    for (long long v : values[c]) width[c] = std::max(width[c], Amount(m, v).size());
  }
  auto pad = [](const std::string& s, std::size_t w, bool left) {
    // Sizes are unsigned, so a text longer than the column has to be caught before the
    // subtraction, which would otherwise wrap to a huge fill.
    const std::string fill(w > s.size() ? w - s.size() : 0, ' ');
    return left ? s + fill : fill + s;
  };
  out << "    " << pad("year", yearWidth, true);
  for (std::size_t c = 0; c < names.size(); ++c) out << "  " << pad(names[c], width[c], false);
  out << "\n";
  for (std::size_t y = 0; y < years.size(); ++y) {
    out << "    " << pad(years[y].label, yearWidth, true);
    for (std::size_t c = 0; c < names.size(); ++c) out << "  " << pad(Amount(m, values[c][y]), width[c], false);
    out << "\n";
  }
  if (std::any_of(years.begin(), years.end(), [](const Year& y) { return y.partial; }))
    out << "    * the run covers only part of this year\n";
}

// The positions of the kShown largest by key when there are more than kAll, else all, in file order.
template <class Key>
std::vector<std::size_t> Chosen(std::size_t count, Key key) {
  // The result holds positions in the caller's list, not values. Up to kAll entries they keep the
  // list's order; above that they run from the largest key down, and the stable sort leaves equal
  // keys in file order. Callers learn that something was left out by comparing the result's size
  // with their own count.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (count <= kAll) return order;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
  order.resize(kShown);
  return order;
}

// A step outside the array reads as 0, so an array shorter than the number of steps is never read
// past its end.
std::int32_t At(const std::vector<std::int32_t>& v, int t) {
  return t >= 0 && t < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(t)] : 0;
}

void PrintShortageByYear(const fm::Model& m, const std::vector<const fm::Node*>& demands,
                         const std::vector<long long>& totals, const std::vector<Year>& years, const YearRule& rule,
                         std::ostream& out) {
  if (demands.empty()) return;
  // The totals must be in the same order as the demands: one position indexes both here and below.
  const auto chosen = Chosen(demands.size(), [&](std::size_t i) { return totals[i]; });
  out << "  shortage by year" << InUnits(m.defaultFlowUnits) << ", " << YearsText(rule);
  if (chosen.size() < demands.size()) {
    // Starts from the total of all demands and takes off the chosen ones, which leaves the
    // shortage of those not shown.
    long long rest = std::accumulate(totals.begin(), totals.end(), 0LL);
    for (std::size_t i : chosen) rest -= totals[i];
    out << ": the " << chosen.size() << " demands with the largest total shortage; " << demands.size() - chosen.size()
        << " more not shown, short " << Amount(m, rest) << " together";
  }
  out << "\n";
  std::vector<std::string> names;
  std::vector<std::vector<long long>> values;
  for (std::size_t i : chosen) {
    names.push_back(demands[i]->name);
    std::vector<long long> byYear;
    for (const Year& y : years) {
      // Both ends of a year's step range are included, and the sum is wider than the 32-bit step
      // values so that a long year does not overflow it.
      long long s = 0;
      for (int t = y.first; t <= y.last; ++t) s += At(demands[i]->mnInfo->ishtm, t);
      byYear.push_back(s);
    }
    values.push_back(std::move(byYear));
  }
  PrintYearTable(m, years, names, values, out);
}

void PrintStorageByYear(const fm::Model& m, const std::vector<const fm::Node*>& reservoirs,
                        const std::vector<Year>& years, const YearRule& rule, std::ostream& out) {
  if (reservoirs.empty()) return;
  // Ranked by capacity and not by stored volume, so the choice does not depend on how full the
  // reservoirs were.
  const auto chosen = Chosen(reservoirs.size(), [&](std::size_t i) { return reservoirs[i]->m->max_volume; });
  out << "  end-of-year storage" << InUnits(m.defaultStorageUnits) << ", " << YearsText(rule)
      << ", at the end of each year's last step";
  if (chosen.size() < reservoirs.size())
    out << ": the " << chosen.size() << " largest reservoirs by capacity (max_volume); "
        << reservoirs.size() - chosen.size() << " more not shown";
  out << "\n";
  std::vector<std::string> names;
  std::vector<std::vector<long long>> values;
  for (std::size_t i : chosen) {
    names.push_back(reservoirs[i]->name);
    std::vector<long long> byYear;
    // Storage is a level, not an amount per step, so each year takes the value of its last step
    // where the shortage table adds up all steps. For a year cut short, that is the last completed
    // step in it.
    for (const Year& y : years) byYear.push_back(At(reservoirs[i]->mnInfo->end_storage, y.last));
    values.push_back(std::move(byYear));
  }
  PrintYearTable(m, years, names, values, out);
}

// Reservoirs that ended steps below their minimum volume: the engine keeps that volume at a cost,
// not as a bound, so forced releases and evaporation can take a reservoir below it.
void PrintBelowMinimum(const fm::Model& m, const std::vector<const fm::Node*>& reservoirs, int completed,
                       std::ostream& out) {
  // The fields first and lowest mean something only once steps is above 0; reservoirs that never
  // fell below their minimum are dropped before printing.
  struct Below {
    const fm::Node* n;
    int steps = 0;
    int first = -1;
    std::int32_t lowest = 0;
  };
  std::vector<Below> below;
  for (const fm::Node* r : reservoirs) {
    const std::int32_t min = r->m->min_volume;
    // Without a positive minimum there is no level to report against.
    if (min <= 0) continue;
    Below b{r};
    for (int t = 0; t < completed; ++t) {
      const std::int32_t s = At(r->mnInfo->end_storage, t);
      if (s >= min) continue;
      // The first low step sets the lowest value without a comparison, as the initial 0 would
      // otherwise win. With a minimum of 100 and end storages of 80, 60 and 70, lowest becomes 80,
      // then 60, and stays there.
      if (b.steps++ == 0 || s < b.lowest) b.lowest = s;
      if (b.first < 0) b.first = t;
    }
    if (b.steps > 0) below.push_back(b);
  }
  if (below.empty()) return;
  // Ranked by the number of low steps, not by how far the storage fell.
  const auto chosen = Chosen(below.size(), [&](std::size_t i) { return below[i].steps; });
  out << "  steps that ended below the minimum volume (min_volume)";
  if (chosen.size() < below.size())
    out << ": the " << chosen.size() << " reservoirs with the most such steps; " << below.size() - chosen.size()
        << " more not shown";
  out << "\n";
  const fm::TimeManager& tm = *m.TimeStepManager;
  for (std::size_t i : chosen) {
    const Below& b = below[i];
    out << "    " << b.n->name << "  " << b.steps << " of " << completed << (completed == 1 ? " step" : " steps")
        << " below " << Amount(m, b.n->m->min_volume) << "; the first is step " << b.first << " ("
        << tm.Index2Date(b.first, fm::TypeIndexes::ModelIndex).ToIsoString() << "), the lowest end storage "
        << Amount(m, b.lowest) << "\n";
  }
}

// Reservoirs (or reservoir systems, on their first reservoir) whose storage accounts ended steps
// holding more than they stored, beyond the rounding of the accounts' splits; the run warned at
// the first such step.
void PrintAccountsAboveStorage(const fm::Model& m, const std::vector<const fm::Node*>& reservoirs, int completed,
                               std::ostream& out) {
  bool any = false;
  for (const fm::Node* r : reservoirs) {
    const fm::MnInfo& ri = *r->mnInfo;
    // The counts were gathered during the run and are only printed here. The heading waits for the
    // first reservoir that has any, so a run without such steps prints nothing.
    if (ri.accountsAboveSteps <= 0) continue;
    if (!any) out << "  storage accounts that held more than their reservoir (warnings)\n";
    any = true;
    const int first = ri.accountsAboveFirstStep;
    out << "    " << r->name << (r->m->sysnum > 0 ? " (reservoir system " + std::to_string(r->m->sysnum) + ")" : "")
        << "  " << ri.accountsAboveSteps << " of " << completed << (completed == 1 ? " step" : " steps")
        << "; the first is step " << first << " ("
        << m.TimeStepManager->Index2Date(first, fm::TypeIndexes::ModelIndex).ToIsoString() << "), at most "
        << Amount(m, ri.accountsAboveMost) << " above\n";
  }
}

// ---- Infeasible steps ----

bool IsReal(const fm::Link* l) { return l && l->mlInfo && !l->mlInfo->isArtificial; }

// The routing link a node of the engine's routing structure ends, or null: the engine ends every
// routing link (loss_coef 1 or more) at a node of its own and joins that node to the link's
// old end by a link of its own; neither is in the model file.
const fm::Link* RoutingLinkEndingAt(const fm::Node* v) {
  if (!v) return nullptr;
  for (const fm::LinkList* c = v->in; c; c = c->next) {
    const fm::Link* l = c->link;
    // The engine's node is recognised by its name together with its incoming link: routing link 7
    // must end at a node called "EndRouting7". A node that has such a name but no matching routing
    // link into it is treated as an ordinary one.
    if (l && l->m && l->m->loss_coef >= 1 && v->name == "EndRouting" + std::to_string(l->number)) return l;
  }
  return nullptr;
}

// The engine's link from a routing link's end on to the link's old end, or null.
const fm::Link* SameStepLinkFrom(const fm::Node* v) {
  const fm::Link* routing = RoutingLinkEndingAt(v);
  if (!routing) return nullptr;
  // Matched by name in the same way: for routing link 7 this is the link "ZeroFlowLink7". Other
  // links out of the same node are passed over.
  for (const fm::LinkList* c = v->out; c; c = c->next)
    if (IsReal(c->link) && c->link->name == "ZeroFlowLink" + std::to_string(routing->number)) return c->link;
  return nullptr;
}

// The link of the model file that l is, or carries the water of: a routing link for the engine's
// link on from its end.
const fm::Link* UserLink(const fm::Link* l) {
  if (!l) return nullptr;
  const fm::Link* routing = RoutingLinkEndingAt(l->from);
  // Only that one onward link is replaced by its routing link. Any other link that leaves the
  // routing link's end is returned as it is.
  return routing && SameStepLinkFrom(l->from) == l ? routing : l;
}

// Where a link of the model file ends in the model file.
const fm::Node* UserEnd(const fm::Link& l) {
  // For a routing link this steps over the engine's end node to the node the modeller connected;
  // for other links it is simply the link's own end.
  const fm::Link* on = SameStepLinkFrom(l.to);
  return on ? on->to : l.to;
}

// A link's bound this step, read as the reason no more water passes it.
std::string Blocked(const fm::Model& m, const fm::Link& shown, const fm::MlInfo& r);

std::string StepText(const fm::Model& m) {
  // Reads the time manager without a check; ExplainEngineReport makes sure that there is one
  // before it builds any text.
  const int step = m.mInfo ? m.mInfo->CurrentModelTimeStepIndex : 0;
  return "step " + std::to_string(step) + " (" +
         m.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex).ToIsoString() + ")";
}

// A node has only some of the engine's links, so a missing one counts as no flow.
std::int32_t FlowOf(const fm::Link* l) { return l && l->mlInfo ? l->mlInfo->flow : 0; }

// A link's capacity in a step may be what is left of its seasonal volume limit.
std::string SeasonalLimit(const fm::Model& m, const fm::Link& l) {
  if (!l.m || l.m->lnkallow <= 0) return "";
  return " (its seasonal volume limit, lnkallow, is " + Amount(m, l.m->lnkallow) + ")";
}

// What flows into a node in the diagnostic solve: its inflow (and a reservoir's starting storage)
// and its links in.
std::vector<std::string> Sources(const fm::Model& m, const fm::Node& v, bool capacities, int depth = 0) {
  std::vector<std::string> parts;
  const fm::MnInfo& ni = *v.mnInfo;
  // The lower bound of the inflow link is the water forced into the node. For a reservoir it
  // includes the starting storage, which is taken off again below: a bound of 350 with a start of
  // 300 reads as starting storage 300 and inflow 50.
  const std::int32_t supplied = ni.infLink && ni.infLink->mlInfo ? ni.infLink->mlInfo->lo : 0;
  const bool reservoir = v.NodeType() == fm::NodeTypes::Reservoir;
  const std::int32_t start = reservoir ? ni.start : 0;
  if (start > 0) parts.push_back("its starting storage " + Amount(m, start));
  if (supplied - start > 0) parts.push_back("its inflow " + Amount(m, supplied - start));
  for (const fm::LinkList* c = v.in; c; c = c->next) {
    const fm::Link* l = c->link;
    if (!IsReal(l)) continue;
    const fm::MlInfo& r = *l->mlInfo;
    // When explaining a surplus, only links that brought water matter. When explaining a
    // shortfall, an empty link is listed as well, because the reason it is empty is what the
    // modeller needs.
    if (r.flow <= 0 && !capacities) continue;
    // Water of a routing link arrives through the engine's link on from its end; the bound that
    // holds it back is the routing link's.
    const fm::Link& shown = *UserLink(l);
    // The amount comes from the link that reaches the node, but the bounds come from the link the
    // modeller knows; for a routing link these are two different records.
    const fm::MlInfo& bound = shown.mlInfo ? *shown.mlInfo : r;
    std::string part = Amount(m, r.flow) + " through " + Quoted(shown.name);
    if (bound.lo > 0) part += " (its minimum, min, is " + Amount(m, bound.lo) + ")";
    if (capacities) {
      const std::string blocked = Blocked(m, shown, bound);
      part += blocked;
      // A link with room to spare passes on all that reaches it: what holds the water back is
      // upstream, along a chain of junctions.
      const fm::Node* up = shown.from;
      // Limits the recursion. The test against v below only stops a link that leads straight back
      // to this node, so on a longer ring of junctions this depth is what ends the walk.
      constexpr int kLongestChain = 8;
      int ins = 0;
      for (const fm::LinkList* c2 = up ? up->in : nullptr; c2; c2 = c2->next) ins += IsReal(c2->link) ? 1 : 0;
      // The walk goes upstream only where the answer can be a single chain: the link has room, and
      // it starts at a junction with at most one real link in. A reservoir, a demand or a meeting
      // of several links ends it. For a link carrying 5 of 100 from such a junction, the text goes
      // on with what that junction takes in.
      if (blocked.empty() && up && up != &v && up->mnInfo && up->NodeType() == fm::NodeTypes::NonStorage &&
          !RoutingLinkEndingAt(up) && ins <= 1 && depth < kLongestChain) {
        const std::vector<std::string> above = Sources(m, *up, true, depth + 1);
        part += " from " + Quoted(up->name) + ", which takes in only " +
                (above.empty() ? std::string("nothing (no inflow this step, and no link brings water to it)")
                               : Joined(above));
      }
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string Blocked(const fm::Model& m, const fm::Link& shown, const fm::MlInfo& r) {
  // Closed has to be tested before full: with a capacity of 0 and a flow of 0 the second test
  // would hold too and call the link full.
  if (r.hi <= 0) return ", closed this step (its capacity is " + Amount(m, r.hi) + ")" + SeasonalLimit(m, shown);
  if (r.flow >= r.hi) return ", full at its capacity this step" + SeasonalLimit(m, shown);
  return "";
}

bool HasRealLink(const fm::LinkList* c) {
  for (; c; c = c->next)
    if (IsReal(c->link)) return true;
  return false;
}

// Water at v that cannot leave it.
std::string Surplus(const fm::Model& m, const fm::Node& v, long long units) {
  std::vector<std::string> sources = Sources(m, v, false);
  std::vector<std::string> exits;
  const fm::MnInfo& ni = *v.mnInfo;
  const fm::NodeTypes type = v.NodeType();
  if (type == fm::NodeTypes::Reservoir) {
    // Storage is split over two links, up to the target and above it. The cast makes the sum
    // 64-bit, so two large 32-bit flows cannot overflow.
    const long long stored = static_cast<long long>(FlowOf(ni.targetLink)) + FlowOf(ni.excessStoLink);
    exits.push_back("it stores " + Amount(m, stored) + " of its max_volume " + Amount(m, v.m->max_volume));
    if (FlowOf(ni.spillLink) > 0) exits.push_back("spills " + Amount(m, FlowOf(ni.spillLink)));
  }
  if ((type == fm::NodeTypes::Demand || type == fm::NodeTypes::Sink) && ni.demLink)
    exits.push_back("its demand takes " + Amount(m, FlowOf(ni.demLink)));
  for (const fm::LinkList* c = v.out; c; c = c->next) {
    const fm::Link* l = c->link;
    if (!IsReal(l)) continue;
    const fm::Node* end = UserEnd(*l);
    // Closed comes before full for the same reason as in Blocked. A link that is neither has room
    // left, so the text points on to its end in the model file, where the water is held up.
    if (l->mlInfo->hi <= 0)
      exits.push_back(Quoted(l->name) + " is closed this step (its capacity is " + Amount(m, l->mlInfo->hi) + ")" +
                      SeasonalLimit(m, *l));
    else if (l->mlInfo->flow >= l->mlInfo->hi)
      exits.push_back(Quoted(l->name) + " carries " + Amount(m, l->mlInfo->flow) + ", full at its capacity this step" +
                      SeasonalLimit(m, *l));
    else exits.push_back(Quoted(l->name) + " carries " + Amount(m, l->mlInfo->flow) + ", all that can go on from its end " +
                         Quoted(end ? end->name : ""));
  }
  // Together with the loop, which adds one entry for each real link, this keeps the list of exits
  // from being empty, so the sentence below needs no fallback for it.
  if (!HasRealLink(v.out)) exits.push_back("no link leaves it");
  return Flow(m, units) + " at " + NodeInModelTerms(v) + " have nowhere to go: it takes in " +
         (sources.empty() ? std::string("nothing of its own") : Joined(sources)) + ", and " + Joined(exits);
}

// Water that v must pass on and does not get.
std::string Shortfall(const fm::Model& m, const fm::Node& v, long long units) {
  std::vector<std::string> forced;
  const fm::MnInfo& ni = *v.mnInfo;
  for (const fm::LinkList* c = v.out; c; c = c->next) {
    const fm::Link* l = c->link;
    // Only a lower bound above 0 forces water out of the node; the other links may stay empty and
    // explain nothing.
    if (!l || !l->mlInfo || l->mlInfo->lo <= 0) continue;
    const std::string lo = Amount(m, l->mlInfo->lo);
    // The engine's own links are told apart by comparing them with those recorded on the node, so
    // that each bound is named by its role, such as evaporation or storage. What matches none of
    // them gets the general wording.
    if (IsReal(l)) forced.push_back(Quoted(l->name) + " must carry at least its minimum (min) of " + lo);
    else if (l == ni.evapLink) forced.push_back("its evaporation of " + lo + " must leave it");
    else if (l == ni.targetLink || l == ni.excessStoLink) forced.push_back("it must store at least " + lo);
    else if (l == ni.demLink) forced.push_back("its demand must take at least " + lo);
    else forced.push_back("one of the engine's own links out of it must carry at least " + lo);
  }
  // Asks for capacities too, so that each incoming link also says why it brings no more.
  std::vector<std::string> sources = Sources(m, v, true);
  std::string s = NodeInModelTerms(v) + " is " + Flow(m, units) + " short of what it must pass on: " +
                  (forced.empty() ? std::string("its links out") : Joined(forced)) + ", but it takes in only ";
  // Returns early because the ending already covers missing links; going on would say it twice.
  if (sources.empty()) return s + "nothing: it has no inflow this step and no link brings water to it";
  s += Joined(sources);
  if (!HasRealLink(v.in)) s += ", and no link brings water to it";
  return s;
}

// "Excess water entering node 12, 50 units" -> (12, 50).
bool ParseExcess(const std::string& text, const char* prefix, int& node, long long& units) {
  if (text.rfind(prefix, 0) != 0) return false;
  // Both numbers must be read for a match, and text after the second one is ignored. A failed
  // parse may still have changed node or units, so they are valid only when the result is true.
  return std::sscanf(text.c_str() + std::char_traits<char>::length(prefix), "%d, %lld", &node, &units) == 2;
}

}  // namespace

std::string YearOptionError(const fm::Model& m, const std::string& year) {
  // An empty answer means the option can be used. RuleOf is called without the option here, so it
  // tells what the model's own accrual date gives.
  if (year != "water" || RuleOf(m).water) return "";
  return std::string("water years start on the accrual date (time.accrualDate), but ") +
         (m.accrualDate.IsMin() ? "accrual is off (time.accrualDate null)" : "its accrual date is 1 January") +
         "; use calendar years";
}

void PrintRunResults(const fm::Model& m, int completed, std::ostream& out, const std::string& year) {
  PrintUnits(m, out);
  // The units line is printed even for a run that stopped in its first step; everything after it
  // needs at least one completed step.
  if (completed <= 0) return;
  const auto demands = NodesOfType(m, fm::NodeTypes::Demand);
  const auto reservoirs = NodesOfType(m, fm::NodeTypes::Reservoir);
  // The totals are kept apart from the printable rows because PrintRows takes those rows over and
  // may reorder them, while the yearly table still needs the totals in the order of the demands.
  std::vector<long long> totals;
  std::vector<std::pair<std::string, long long>> shortages, storages;
  for (const fm::Node* d : demands) {
    long long total = 0;
    for (int t = 0; t < completed; ++t) total += At(d->mnInfo->ishtm, t);
    totals.push_back(total);
    shortages.emplace_back(d->name, total);
  }
  for (const fm::Node* r : reservoirs) storages.emplace_back(r->name, r->mnInfo->stend);
  PrintRows(m, "total shortage by demand" + InUnits(m.defaultFlowUnits), "demands", std::move(shortages), out);
  PrintRows(m, "end storage by reservoir" + InUnits(m.defaultStorageUnits), "reservoirs", std::move(storages), out);
  const YearRule rule = RuleOf(m, year);
  const std::vector<Year> years = YearsOf(m, completed, rule);
  if (!years.empty()) {
    PrintShortageByYear(m, demands, totals, years, rule, out);
    PrintStorageByYear(m, reservoirs, years, rule, out);
  }
  PrintBelowMinimum(m, reservoirs, completed, out);
  PrintAccountsAboveStorage(m, reservoirs, completed, out);
}

std::string NodeInModelTerms(const fm::Node& v) {
  // The engine's end node has a name the modeller never wrote, so it is described through the
  // routing link that ends there.
  if (const fm::Link* routing = RoutingLinkEndingAt(&v)) return "the end of routing link " + Quoted(routing->name);
  return "node " + Quoted(v.name);
}

namespace {

// One group of objects the tie check found open, over the steps it was open in.
struct TieGroup {
  // These objects identify the group: records whose lists are equal are merged into one.
  std::vector<fm::TieObject> objects;
  std::vector<std::int32_t> priorities;
  int steps = 0;
  // Starts at -1 so that a record from step 0 counts as a new step.
  int lastStep = -1;
  long long largest = 0;
};

std::string PriorityText(const std::vector<std::int32_t>& p) {
  std::vector<std::string> parts;
  for (std::int32_t v : p) parts.push_back(std::to_string(v));
  return (p.size() == 1 ? "priority " : "priorities ") + Joined(parts);
}

std::string TieLine(const fm::Model& m, const TieGroup& g, int steps) {
  std::vector<std::string> priced, all;
  for (const fm::TieObject& o : g.objects) {
    // Demands and reservoirs are the objects with a priority; links and spills only offer ways for
    // the water to go.
    const bool p = o.kind == fm::TieObject::Kind::Demand || o.kind == fm::TieObject::Kind::Reservoir;
    const std::string name = o.kind == fm::TieObject::Kind::Spill   ? "the spill of " + o.name
                             : o.kind == fm::TieObject::Kind::Link ? Quoted(o.name)
                                                                   : o.name;
    if (p) priced.push_back(name);
    all.push_back(name);
  }
  const std::string when = " in " + std::to_string(g.steps) + " of " + std::to_string(steps) + " steps, up to " +
                           Flow(m, g.largest);
  // Two or more priced objects compete for the water, so the advice is about their priorities,
  // even if links are part of the tie. With fewer, the choice lies between routes, and the advice
  // is to give one of them a cost.
  if (priced.size() >= 2)
    return Joined(priced) + " draw on the same water at " + PriorityText(g.priorities) + when +
           ": give them different priorities, or share it with a split";
  return Joined(all) + " can carry the same water at the same cost" + when + ": give one of the ways a cost";
}

}  // namespace

void PrintTies(const fm::Model& m, std::ostream& out) {
  if (!m.mInfo || !m.TimeStepManager) return;
  std::vector<TieGroup> groups;
  for (const fm::TieRecord& t : m.mInfo->ties) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const TieGroup& g) { return g.objects == t.objects; });
    if (it == groups.end()) {
      groups.push_back({t.objects, {}, 0, -1, 0});
      // Adding to the vector may move its elements, so the iterator is taken again from the new
      // end.
      it = groups.end() - 1;
    }
    for (std::int32_t p : t.priorities)
      if (std::find(it->priorities.begin(), it->priorities.end(), p) == it->priorities.end()) it->priorities.push_back(p);
    // Counts steps, not records: records from steps 4, 4 and 7 give 2. This relies on the records
    // of one step following each other within a group.
    if (it->lastStep != t.step) ++it->steps;
    it->lastStep = t.step;
    it->largest = std::max<long long>(it->largest, t.amount);
  }
  if (groups.empty()) return;
  for (TieGroup& g : groups) std::sort(g.priorities.begin(), g.priorities.end());
  std::stable_sort(groups.begin(), groups.end(), [](const TieGroup& a, const TieGroup& b) {
    // The ties open in the most steps come first, and among equals those with the larger amount.
    return a.steps != b.steps ? a.steps > b.steps : a.largest > b.largest;
  });
  const int steps = m.TimeStepManager->noModelTimeSteps();
  out << "  ties: the priorities leave these allocations open (another of the same cost exists;\n"
      << "  another solver may choose it; step by step in the ties table)\n";
  const std::size_t shown = groups.size() <= kAll ? groups.size() : kShown;
  for (std::size_t i = 0; i < shown; ++i) out << "    " << TieLine(m, groups[i], steps) << "\n";
  if (shown < groups.size()) out << "    ... and " << groups.size() - shown << " more groups\n";
}

InfeasibilityNote ExplainEngineReport(const fm::Model& m, const std::string& report) {
  InfeasibilityNote note;
  // An empty note tells the caller that there is nothing to add. The same empty note is returned
  // for every message not recognised below, so ordinary errors pass through unexplained.
  if (!m.mInfo || !m.TimeStepManager) return note;
  // This text may stand inside a longer message, so it is searched for, while the next two must
  // match the whole message.
  if (report.find(msg::kNoFeasibleSolution) != std::string::npos) {
    note.line = "fluvix: " + StepText(m) +
                " cannot keep every fixed bound at once (inflows, link minimums and capacities); to find where, the "
                "engine lets water out of and into every node and solves again";
    return note;
  }
  if (report == msg::kFixedInfeasibility) {
    note.line = "fluvix: those spill links are the engine's own, not links of the model; each line below names a node "
                "where water has nowhere to go or is missing";
    return note;
  }
  if (report == msg::kInternalError) {
    note.line = "fluvix: the engine could not locate what makes " + StepText(m) +
                " infeasible, even with water let out of and into every node; the text is not about the size of the "
                "model";
    // The line follows the message at once; the recap is collected by RunModel and repeated after
    // the summary if the run ends as infeasible.
    note.recap = "the engine could not locate the cause";
    return note;
  }
  int number = 0;
  long long units = 0;
  const bool entering = ParseExcess(report, msg::kExcessEntering, number, units);
  // The second parse runs only when the first has failed, so past this line entering alone tells a
  // surplus from a shortfall, and number and units come from the parse that matched.
  if (!entering && !ParseExcess(report, msg::kExcessLeaving, number, units)) return note;
  const fm::Node* v = m.FindNode(number, true);
  // Surplus and Shortfall follow both pointers without checking them.
  if (!v || !v->mnInfo || !v->m) return note;
  // With back-routing the diagnostic solve may be the back-routing network's, whose flows this
  // model does not hold.
  if (m.backRouting) {
    // Only the node is named here, with no sources or exits, since those would be read from flows
    // that may belong to another solve.
    note.recap = "node " + std::to_string(number) + " is " + NodeInModelTerms(*v);
    note.line = "fluvix: in " + StepText(m) + " " + note.recap;
    return note;
  }
  note.recap = entering ? Surplus(m, *v, units) : Shortfall(m, *v, units);
  note.line = "fluvix: in " + StepText(m) + " " + note.recap;
  return note;
}

}  // namespace Kwe::Fluvix::Cli
