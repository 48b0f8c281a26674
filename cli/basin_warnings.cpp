#include "cli/basin_warnings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "cli/data_coverage.h"
#include "cli/model_terms.h"
#include "libfluvix/model/network_lists.h"
#include "libfluvix/model/network_messages.h"
#include "libfluvix/model/routing_lags.h"
#include "libfluvix/modelfile/model_file_fields.h"

namespace Kwe::Fluvix::Cli {

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

// Real nodes and links of a model as read, in file order, with their links by end.
struct Graph {
  std::vector<fm::Node*> nodes;
  std::vector<fm::Link*> links;
  std::unordered_map<const fm::Node*, std::size_t> index;
  std::vector<std::vector<const fm::Link*>> out, in;  // by node index

  explicit Graph(const fm::Model& m) {
    for (fm::Node* n = m.firstNode; n; n = n->next) nodes.push_back(n);
    std::sort(nodes.begin(), nodes.end(), [](const fm::Node* a, const fm::Node* b) { return a->number < b->number; });
    for (std::size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = i;
    out.resize(nodes.size());
    in.resize(nodes.size());
    for (fm::Link* l = m.firstLink; l; l = l->next) {
      links.push_back(l);
      if (!l->from || !l->to || !index.count(l->from) || !index.count(l->to)) continue;
      out[index[l->from]].push_back(l);
      in[index[l->to]].push_back(l);
    }
  }
  std::size_t At(const fm::Node* n) const { return index.at(n); }
};

const char* KindName(const fm::Node& n) {
  switch (n.NodeType()) {
    case fm::NodeTypes::Reservoir: return "reservoir";
    case fm::NodeTypes::Demand: return "demand";
    case fm::NodeTypes::Sink: return "sink";
    default: return "node";
  }
}


bool AnyValue(const fm::TimeSeries& ts, bool (*test)(std::int32_t)) {
  const fm::SeriesTable& t = ts.GetDataTable();
  for (int r = 0; r < t.RowCount(); ++r)
    for (int s = 0; s < t.ValueColumnCount(); ++s)
      if (test(t.GetInt(r, s))) return true;
  return false;
}

// A capacity of 0 (or less) in every row closes a link for good; no rows is no limit.
bool ClosedForGood(const fm::Link& l) {
  return l.m->maxVariable.getSize() > 0 && !AnyValue(l.m->maxVariable, [](std::int32_t v) { return v > 0; });
}

bool IsSource(const fm::Node& n) {
  if (AnyValue(n.m->adaInflowsM, [](std::int32_t v) { return v > 0; })) return true;
  return n.NodeType() == fm::NodeTypes::Reservoir && n.m->starting_volume > 0;
}

// Nodes reached from `start` along links that are not closed for good, downstream (forward) or
// upstream.
std::vector<bool> Reach(const Graph& g, const std::vector<std::size_t>& start, bool forward) {
  std::vector<bool> seen(g.nodes.size(), false);
  std::vector<std::size_t> todo = start;
  for (std::size_t s : start) seen[s] = true;
  while (!todo.empty()) {
    const std::size_t i = todo.back();
    todo.pop_back();
    for (const fm::Link* l : forward ? g.out[i] : g.in[i]) {
      if (ClosedForGood(*l)) continue;
      const std::size_t j = g.At(forward ? l->to : l->from);
      if (!seen[j]) {
        seen[j] = true;
        todo.push_back(j);
      }
    }
  }
  return seen;
}

void Structure(const Graph& g, std::vector<BasinWarning>& out) {
  for (const fm::Link* l : g.links)
    if (l->from && l->from->NodeType() == fm::NodeTypes::Sink)
      out.push_back({LinkPointer(*l), "link " + Quoted(l->name) + " leaves sink " + Quoted(l->from->name) +
                                          ": water that reaches a sink leaves the basin, so a link out of one is "
                                          "usually a link with its ends swapped"});
  // The mother of a reservoir group keeps her water in her children's accounts and needs no links
  // of her own.
  const auto isMother = [](const fm::Node& n) { return !n.myMother && n.RESnext && n.RESnext != &n; };
  for (std::size_t i = 0; i < g.nodes.size(); ++i)
    if (g.out[i].empty() && g.in[i].empty() && !isMother(*g.nodes[i]))
      out.push_back({NodePointer(*g.nodes[i]), std::string(KindName(*g.nodes[i])) + " " + Quoted(g.nodes[i]->name) +
                                                   " has no links"});
  std::vector<std::size_t> sources;
  for (std::size_t i = 0; i < g.nodes.size(); ++i)
    if (IsSource(*g.nodes[i])) sources.push_back(i);
  const std::vector<bool> reached = Reach(g, sources, true);
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const fm::Node& n = *g.nodes[i];
    if (n.NodeType() != fm::NodeTypes::Demand || reached[i] || (g.out[i].empty() && g.in[i].empty())) continue;
    out.push_back({NodePointer(n), "demand " + Quoted(n.name) +
                                       " has no link that can supply it: no path of open links reaches it from a "
                                       "node with inflow or a reservoir with a starting volume"});
  }
}

// The owner and field of every series of the model, for naming the series a CSV file gave.
std::map<const fm::TimeSeries*, std::string> SeriesNames(const Graph& g) {
  std::map<const fm::TimeSeries*, std::string> names;
  for (const fm::Node* n : g.nodes)
    for (const auto& f : fm::ModelFileFields::NodeSeries())
      names[&((*n->m).*f.member)] = "node " + Quoted(n->name) + " " + f.name;
  for (const fm::Link* l : g.links) names[&l->m->maxVariable] = "link " + Quoted(l->name) + " maxVariable";
  return names;
}

std::string Steps(int n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }
std::string Months(int n) { return std::to_string(n) + (n == 1 ? " month" : " months"); }

void CsvGaps(const fm::ModelFileResult& loaded, const Graph& g, std::vector<BasinWarning>& out) {
  const fm::TimeManager& tm = *loaded.model->TimeStepManager;
  const auto names = SeriesNames(g);
  for (const fm::CsvSeriesSource& src : loaded.csvSeries) {
    const fm::TimeSeries& ts = *src.series;
    const int n = ts.getSize();
    if (n < 1) continue;
    std::vector<fm::Date> rows;
    for (int r = 0; r < n; ++r) rows.push_back(ts.getDate(r));
    // A series within one year repeats: its last row holds until the first comes round again.
    const fm::Date repeat = rows.front().AddYears(1);
    const bool wraps = !ts.VariesByYear && rows.back() < repeat;
    if (wraps) rows.push_back(repeat);
    if (rows.size() < 2) continue;

    // How far apart the rows are: in months when they all fall on one day of the month (months
    // differ in length, so a monthly series on daily steps is not uneven), else in model steps
    // from the data start, counting those that begin after a row, up to and including the next.
    std::vector<int> apart(rows.size() - 1, 0);
    const bool inMonths = std::all_of(rows.begin(), rows.end(), [&](fm::Date d) { return d.Day() == rows[0].Day(); });
    if (inMonths) {
      for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        apart[i] = (rows[i + 1].Year() - rows[i].Year()) * 12 + rows[i + 1].Month() - rows[i].Month();
    } else {
      fm::Date step = tm.dataStartDate;
      std::size_t k = 0;
      while (k + 1 < rows.size()) {
        if (step <= rows[k]) {
          step = tm.IncrementIniDate(step);
        } else if (step <= rows[k + 1]) {
          ++apart[k];
          step = tm.IncrementIniDate(step);
        } else {
          ++k;
        }
      }
    }
    const int unit = *std::min_element(apart.begin(), apart.end());
    // Rows closer than the model's steps: no step goes without its row. Monthly steps are the
    // longest, so rows a month or more apart always leave steps between them.
    if (unit < 1) continue;
    int gaps = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < apart.size(); ++i)
      if (apart[i] > unit && gaps++ == 0) first = i;
    if (!gaps) continue;

    const auto line = [&](std::size_t r) { return " (line " + std::to_string(src.lines[r]) + ")"; };
    const std::string next = first + 1 < static_cast<std::size_t>(n)
                                 ? rows[first + 1].ToIsoString() + line(first + 1)
                                 : "its repeat from " + rows[first + 1].ToIsoString();
    const auto name = names.find(&ts);
    std::string text = (name != names.end() ? name->second : src.pointer) + ": " + src.file +
                       " has a gap in its dates: no row between " + rows[first].ToIsoString() + line(first) + " and " +
                       next + ", where its rows are otherwise " + (inMonths ? Months(unit) : Steps(unit)) + " apart; the steps between take the " +
                       "values of " + rows[first].ToIsoString();
    if (gaps > 1) text += " (" + std::to_string(gaps) + " gaps in all)";
    out.push_back({src.pointer, std::move(text)});
  }
}

// The largest value of a series in force on d over its hydrologic states; 0 before its rows.
long long LargestOn(fm::TimeSeries& ts, fm::Date d) {
  if (ts.getSize() == 0 || d < ts.getDate(0)) return 0;
  const int row = ts.GetTsIndex(d);
  long long v = 0;
  for (int s = 0; s + 1 < ts.getNumCol(); ++s) v = std::max<long long>(v, ts.getDataL(row, s));
  return v;
}

void MinimumVolumes(const fm::Model& m, const Graph& g, std::vector<BasinWarning>& out) {
  const fm::TimeManager& tm = *m.TimeStepManager;
  std::vector<fm::Date> steps;
  for (int i = 0; i < tm.noModelTimeSteps(); ++i) steps.push_back(tm.Index2Date(i, fm::TypeIndexes::ModelIndex));
  std::vector<std::vector<long long>> inflow(g.nodes.size());  // by node, per run step; filled when needed
  const auto inflowOf = [&](std::size_t i) -> const std::vector<long long>& {
    std::vector<long long>& v = inflow[i];
    if (v.empty() && !steps.empty()) {
      // The series' lookup cache changes; its rows do not.
      fm::TimeSeries& ts = g.nodes[i]->m->adaInflowsM;
      for (const fm::Date& d : steps) v.push_back(std::max(0LL, LargestOn(ts, d)));
    }
    return v;
  };

  for (std::size_t r = 0; r < g.nodes.size(); ++r) {
    const fm::Node& res = *g.nodes[r];
    if (res.NodeType() != fm::NodeTypes::Reservoir) continue;
    if (std::none_of(g.out[r].begin(), g.out[r].end(), [](const fm::Link* l) { return l->m->min > 0; })) continue;
    const std::vector<bool> upstream = Reach(g, {r}, false);
    long long minimums = 0;
    std::string links;
    for (const fm::Link* l : g.out[r]) {
      if (l->m->min <= 0 || upstream[g.At(l->to)]) continue;  // water that comes back is not lost
      minimums += l->m->min;
      links += (links.empty() ? "" : ", ") + Quoted(l->name) + " " + Amount(m, l->m->min);
    }
    if (minimums == 0) continue;
    long long held = 0, room = 0;  // above min_volume, in the reservoir and those upstream of it
    for (std::size_t u = 0; u < g.nodes.size(); ++u) {
      const fm::Node& n = *g.nodes[u];
      if (!upstream[u] || n.NodeType() != fm::NodeTypes::Reservoir) continue;
      held += std::max(0, n.m->starting_volume - n.m->min_volume);
      room += std::max(0, n.m->max_volume - n.m->min_volume);
    }
    held = std::min(held, room);
    // Only the nodes with an inflow series add water: a large basin has many more without.
    std::vector<std::size_t> sources;
    for (std::size_t u = 0; u < g.nodes.size(); ++u)
      if (upstream[u] && g.nodes[u]->m->adaInflowsM.getSize() > 0) sources.push_back(u);
    for (std::size_t t = 0; t < steps.size(); ++t) {
      long long water = held;
      for (std::size_t u : sources) water += inflowOf(u)[t];
      if (water < minimums) {
        // Storage stops at empty: with no minimum volume to go below, the step has no solution.
        const bool floor = res.m->min_volume > 0;
        out.push_back({NodePointer(res),
                       "reservoir " + Quoted(res.name) + ": the minimums of the links out of it (" + links + ") need " +
                           Amount(m, minimums) + " a step, more than it can give" +
                           (floor ? " above its min_volume " + Amount(m, res.m->min_volume) : std::string()) +
                           " from " + steps[t].ToIsoString() + " (step " + std::to_string(t) +
                           ") even if all the water upstream of it reaches it: " +
                           (floor ? "it ends that step below its minimum volume"
                                  : "that step has no feasible solution")});
        break;
      }
      held = std::min(room, water - minimums);
    }
  }
}

// Accrual links that cannot fill their rights as the owners expect.
void AccrualLinks(const fm::Model& m, std::vector<BasinWarning>& out) {
  std::vector<const fm::Link*> accrual;
  std::map<const fm::Link*, std::string> ownersOf;
  for (const fm::Link* l = m.firstLink; l; l = l->next) {
    const fm::Link* acc = l->m->accuralLink;
    if (!acc || acc == l) continue;
    std::string& names = ownersOf[acc];
    if (names.empty()) accrual.push_back(acc);
    names += (names.empty() ? "" : ", ") + Quoted(l->name);
  }
  std::sort(accrual.begin(), accrual.end(), [](const fm::Link* a, const fm::Link* b) { return a->number < b->number; });
  for (const fm::Link* a : accrual) {
    const std::string who = "link " + Quoted(a->name) + ", the accrual link of " + ownersOf[a];
    if (a->m->cost >= 0)
      out.push_back({LinkPointer(*a) + "/cost",
                     who + ", has cost " + std::to_string(a->m->cost) +
                         ": a storage right fills through a link with a negative cost, its place in the order of "
                         "rights; the engine does not list this one among the accrual links"});
    if (a->m->lnkallow == 0 && m.relaxAccrual == 0)
      out.push_back({LinkPointer(*a) + "/lnkallow",
                     who + ", has no lnkallow: on an accrual link it is the most its rights may store in one "
                           "accrual season, so they store no more than what replaces their evaporation"});
  }
}

}  // namespace

std::vector<BasinError> StorageAccountErrors(const fm::Model& m) {
  // Owner types as the builder gives them, link by link in file order (a later owner link may turn
  // a reservoir with accounts into the mother of a child with accounts, or back); each reservoir
  // keeps the first owner link that gave it accounts, to name in the message.
  enum Kind { kChild = 55, kMother = 56, kInSystem = 57, kAlone = 58 };
  std::unordered_map<const fm::Node*, int> kind;
  std::unordered_map<const fm::Node*, const fm::Link*> firstOwner;
  std::vector<const fm::Link*> owners;
  for (const fm::Link* l = m.firstLink; l; l = l->next) {
    const fm::Link* acc = l->m->accuralLink;
    if (!acc || acc == l || !acc->to) continue;
    owners.push_back(l);
    const fm::Node* r = acc->to;
    if (r->myMother) {
      kind[r] = kChild;
      kind[r->myMother] = kMother;
      firstOwner.emplace(r->myMother, l);
    } else {
      kind[r] = r->m->sysnum != 0 ? kInSystem : kAlone;
    }
    firstOwner.emplace(r, l);
  }

  const auto because = [&](const fm::Node* r) {
    const fm::Link* l = firstOwner.at(r);
    const fm::Link* acc = l->m->accuralLink;
    std::string why = "owner link " + Quoted(l->name) + " fills through " + Quoted(acc->name);
    if (acc->to != r) why = "child reservoir " + Quoted(acc->to->name) + " holds storage accounts (" + why + ")";
    else why = "it holds storage accounts (" + why + ")";
    return why;
  };
  std::vector<const fm::Node*> nodes;
  for (const fm::Node* n = m.firstNode; n; n = n->next) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end(), [](const fm::Node* a, const fm::Node* b) { return a->number < b->number; });

  std::vector<BasinError> out;
  for (const fm::Node* r : nodes) {
    const auto k = kind.find(r);
    if (r->NodeType() != fm::NodeTypes::Reservoir || k == kind.end()) continue;
    const std::string who = std::string(k->second == kChild ? "child reservoir " : "reservoir ") + Quoted(r->name);
    if (!r->m->resBypassL && k->second != kChild)
      out.push_back({NodePointer(*r),
                     who + " has no bypass link (resBypassL): " + because(r) +
                         ", and the run needs the link that carries the river past " +
                         (k->second == kMother ? "the mother of accounts" : "a reservoir with accounts") +
                         " (the engine stops with \"" + fm::Messages::kNeedBypassLink + r->name + "\")",
                     fm::Messages::kNeedBypassLink + r->name});
    if (!r->m->resOutLink && k->second != kMother)
      out.push_back({NodePointer(*r),
                     who + " has no outflow link (resOutLink): " + because(r) +
                         ", and the run needs the link that releases its water downstream (the engine stops with \"" +
                         fm::Messages::kNeedOutflowLink + r->name + "\")",
                     fm::Messages::kNeedOutflowLink + r->name});
  }

  // Last fill: the builder finds a reservoir's last-fill link among its in-links, for reservoirs
  // with accounts that are not a mother.
  const bool tables = !m.HydStateTables.empty();
  for (const fm::Link* l : owners) {
    if (l->m->lastFill == 0) continue;
    const fm::Node* r = l->m->accuralLink->to;
    if (r->NodeType() != fm::NodeTypes::Reservoir) continue;
    const int k = kind.count(r) ? kind.at(r) : 0;
    const fm::Link* lf = r->m->lastFillLink;
    if (k != kMother && lf && lf->to == r) continue;
    // A renter (the last non-zero rent limit of its states is negative) is reported on standard
    // error by the builder, a contributor on the message channel.
    int states = tables && l->m->hydTable != 0 ? fm::NetworkLists::TableStates(m, l->m->hydTable, 1) : 1;
    states = std::min(states, fm::kRentStates);
    int rent = 0;
    for (int s = 0; s < states; ++s)
      if (const std::int32_t v = l->m->rentLimit[static_cast<std::size_t>(s)]) rent = v < 0 ? -1 : 1;
    std::string why = k == kMother ? "it is the mother of child reservoirs with accounts, which keep last fill themselves"
                      : lf          ? "its lastFillLink " + Quoted(lf->name) + " does not end at it"
                                    : "set its lastFillLink to the link into it that fills last";
    out.push_back({LinkPointer(*l) + "/lastFill",
                   "owner link " + Quoted(l->name) + (rent < 0 ? " rents last-fill water" : " contributes to last fill") +
                       " (lastFill) in reservoir " + Quoted(r->name) + ", which has no last-fill link: " + why,
                   rent < 0 ? std::string()
                            : fm::Messages::kReservoirPrefix + r->name + fm::Messages::kLastFillContributor + l->name +
                                  " but no last fill link"});
  }
  return out;
}

namespace {

// With settings.useLags 0 the run computes the lag factors before its first step: the tables of
// demands and reservoirs are always replaced, a link's only when it has spyldc (a routing link's
// Muskingum X).
void LagTablesReplaced(const fm::Model& m, const std::vector<const fm::Node*>& nodes, std::vector<BasinWarning>& out) {
  if (m.useLags != 0) return;
  const std::string why = ": settings.useLags is 0, so the run computes these factors ";
  for (const fm::Node* n : nodes) {
    const bool demand = n->NodeType() == fm::NodeTypes::Demand, reservoir = n->NodeType() == fm::NodeTypes::Reservoir;
    if (!demand && !reservoir) continue;
    for (const auto& [field, head] : {std::pair{"infLagi", n->m->infLagi}, std::pair{"pumpLagi", n->m->pumpLagi}}) {
      int k = 0;
      for (const fm::LagInfo* e = head; e; e = e->next, ++k) {
        if (e->lagInfoData.empty()) continue;
        out.push_back({NodePointer(*n) + "/" + field + "/" + std::to_string(k) + "/lagInfoData",
                       std::string(KindName(*n)) + " " + Quoted(n->name) + " " + field + " lagInfoData" + why +
                           "from the node's aquifer (spyld, trans, Distance) and ignores the ones given"});
      }
    }
  }
  for (const fm::Link* l = m.firstLink; l; l = l->next) {
    if (l->m->spyldc <= 0 || !l->m->lagfactors.allocated()) continue;
    const auto& f = l->m->lagfactors;
    if (std::none_of(f.begin(), f.end(), [](float x) { return x != 0.0f; })) continue;
    out.push_back({LinkPointer(*l) + "/lagfactors",
                   "link " + Quoted(l->name) + " lagfactors" + why +
                       (l->m->loss_coef >= 1 ? "by Muskingum routing (spyldc, transc, distc)" : "from the aquifer (spyldc, transc, distc)") +
                       " and ignores the ones given"});
  }
}

}  // namespace

std::vector<BasinWarning> IgnoredSettings(const fm::Model& m) {
  // The series each kind of node loads into its run arrays, and how many state columns each
  // reads (0: one per hydrologic state).
  struct Read {
    const char* field;
    int columns;
  };
  auto reads = [](fm::NodeTypes t) -> std::vector<Read> {
    switch (t) {
      case fm::NodeTypes::Reservoir:
        return {{"adaTargetsM", 0},       {"adaEvaporationsM", 1}, {"adaGeneratingHrsM", 1},
                {"adaForcastsM", 1},      {"adaInfiltrationsM", 1}, {"adaInflowsM", 1}};
      case fm::NodeTypes::NonStorage: return {{"adaInflowsM", 1}};
      case fm::NodeTypes::Demand: return {{"adaInfiltrationsM", 1}, {"adaDemandsM", 0}};
      default: return {};
    }
  };
  const std::string oneColumn = ": only the first value of each row is read; this series does not vary by hydrologic state";
  std::vector<BasinWarning> out;
  std::vector<const fm::Node*> nodes;
  for (const fm::Node* n = m.firstNode; n; n = n->next) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end(), [](const fm::Node* a, const fm::Node* b) { return a->number < b->number; });
  for (const fm::Node* n : nodes) {
    const std::string who = std::string(KindName(*n)) + " " + Quoted(n->name) + " ";
    const auto kindReads = reads(n->NodeType());
    for (const auto& f : fm::ModelFileFields::NodeSeries()) {
      const fm::TimeSeries& ts = (*n->m).*f.member;
      if (ts.getSize() == 0) continue;
      const std::string where = NodePointer(*n) + "/" + f.name;
      auto r = std::find_if(kindReads.begin(), kindReads.end(), [&](const Read& x) { return f.name == std::string(x.field); });
      if (r == kindReads.end())
        out.push_back({where, who + f.name + ": " + (n->NodeType() == fm::NodeTypes::NonStorage ? std::string("a non-storage node") : std::string("a ") + KindName(*n)) + " does not read this series; the run ignores it"});
      else if (r->columns == 1 && ts.getNumCol() > 2)
        out.push_back({where, who + f.name + oneColumn});
    }
    // Lag lists that no process of the node feeds.
    const bool demand = n->NodeType() == fm::NodeTypes::Demand, reservoir = n->NodeType() == fm::NodeTypes::Reservoir;
    if (n->m->infLagi && !(demand && n->m->adaInfiltrationsM.getSize() > 0) && !(reservoir && n->m->seepg > 0))
      out.push_back({NodePointer(*n) + "/infLagi",
                     who + "infLagi: nothing " + (reservoir ? "seeps from it (no seepg)" : demand ? "infiltrates from it (no adaInfiltrationsM)" : "infiltrates or seeps from a " + std::string(KindName(*n))) +
                         ", so the run never uses these returns"});
    if (n->m->pumpLagi && !(demand && n->m->pcap > 0))
      out.push_back({NodePointer(*n) + "/pumpLagi",
                     who + "pumpLagi: " + (demand ? std::string("the demand does not pump (no pcap)") : "only a demand pumps") +
                         ", so the run never uses these depletions"});
    if (n->m->import > 0)
      out.push_back({NodePointer(*n) + "/import",
                     who + "import: no process reads import nodes yet; the run treats it as any other node"});
    if (m.runType != fm::FluvixRunType::Conditional_Rules) {
      const bool demand = n->NodeType() == fm::NodeTypes::Demand, reservoir = n->NodeType() == fm::NodeTypes::Reservoir;
      if ((demand && n->m->demr.size() > 1) || (reservoir && n->m->priority.size() > 1)) {
        const char* field = demand ? "demr" : "priority";
        out.push_back({NodePointer(*n) + "/" + field,
                       who + field + ": only the first priority is read; priorities by hydrologic state need "
                                     "settings.runType \"Conditional_Rules\""});
      }
    }
  }
  for (const fm::Link* l = m.firstLink; l; l = l->next)
    if (l->m->maxVariable.getNumCol() > 2)
      out.push_back({LinkPointer(*l) + "/maxVariable", "link " + Quoted(l->name) + " maxVariable" + oneColumn});
  for (const fm::Link* l = m.firstLink; l; l = l->next) {
    const std::string names = fm::IgnoredLagFields(m, *l);
    if (names.empty()) continue;
    out.push_back({LinkPointer(*l) + "/" + names.substr(0, names.find(',')),
                   "link " + Quoted(l->name) + " " + names + ": settings.useLags is 1, so the run takes the link's lag factors from lagfactors and ignores " +
                       (l->m->loss_coef >= 1 ? "the Muskingum fields (spyldc X, transc K, distc the routing interval)" : "the aquifer fields (spyldc, transc, distc)") +
                       "; set settings.useLags 0 to compute the factors from them"});
  }
  LagTablesReplaced(m, nodes, out);
  if (m.backRouting) {
    BasinWarning w = BackRoutingWithoutRoutingLink(m, "settings.backRouting");
    if (!w.text.empty()) out.push_back({"/settings/backRouting", std::move(w.text)});
  }
  return out;
}

std::vector<BasinError> NoSinkErrors(const fm::Model& m) {
  const Graph g(m);
  for (const fm::Node* n : g.nodes)
    if (n->NodeType() == fm::NodeTypes::Sink) return {};
  std::vector<std::size_t> sources;
  for (std::size_t i = 0; i < g.nodes.size(); ++i)
    if (IsSource(*g.nodes[i])) sources.push_back(i);
  const std::vector<bool> reached = Reach(g, sources, true);
  // Demands and reservoirs take water in; a junction that water reaches must pass all of it on.
  std::vector<const fm::Node*> ends;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    if (!reached[i] || g.nodes[i]->NodeType() != fm::NodeTypes::NonStorage) continue;
    if (std::none_of(g.out[i].begin(), g.out[i].end(), [](const fm::Link* l) { return !ClosedForGood(*l); }))
      ends.push_back(g.nodes[i]);
  }
  if (ends.empty()) return {};
  std::string names;
  for (std::size_t i = 0; i < ends.size(); ++i)
    names += (i == 0 ? "" : i + 1 == ends.size() ? " and " : ", ") + Quoted(ends[i]->name);
  const bool one = ends.size() == 1;
  return {{NodePointer(*ends.front()),
           "the basin has no sink: water that reaches " + std::string(one ? "node " : "nodes ") + names +
               " has nowhere to go (no open link leaves " + (one ? "it" : "them") +
               "); make the basin's outlet a node of \"type\": \"Sink\", or link " + (one ? "it" : "them") +
               " to one",
           ""}};
}

BasinWarning BackRoutingWithoutRoutingLink(const fm::Model& m, const std::string& what) {
  // The engine's routing links: loss_coef 1 or more.
  for (const fm::Link* l = m.firstLink; l; l = l->next)
    if (l->m && l->m->loss_coef >= 1.0f) return {};
  return {"", what + ": back-routing has no routing link to act on (no link has loss_coef 1 or more); the run is the same "
                     "without it"};
}

// Demands of one priority (in some state column) whose links upstream reach a common source: a
// node with inflow or a reservoir with water at the start. Reported once per group of such
// demands, with the first shared source.
void EqualPriorities(const Graph& g, std::vector<BasinWarning>& out) {
  std::vector<std::size_t> demands;
  std::size_t columns = 1;
  // A demand with a storage account is served by its account's releases, not by its priority.
  auto hasAccount = [&](std::size_t i) {
    return std::any_of(g.in[i].begin(), g.in[i].end(), [](const fm::Link* l) { return l->m && l->m->accuralLink; });
  };
  for (std::size_t i = 0; i < g.nodes.size(); ++i)
    if (g.nodes[i]->NodeType() == fm::NodeTypes::Demand && !g.nodes[i]->m->demr.empty() && !hasAccount(i)) {
      demands.push_back(i);
      columns = std::max(columns, g.nodes[i]->m->demr.size());
    }
  if (demands.size() < 2) return;
  // Each demand's upstream sources as a bit set over the sources in node order, so that a pair's
  // first shared source is the lowest bit of the two sets' intersection.
  std::vector<std::size_t> sourceNodes;
  for (std::size_t n = 0; n < g.nodes.size(); ++n)
    if (IsSource(*g.nodes[n])) sourceNodes.push_back(n);
  const std::size_t words = (sourceNodes.size() + 63) / 64;
  std::vector<std::vector<std::uint64_t>> upstream;
  for (std::size_t d : demands) {
    const std::vector<bool> reach = Reach(g, {d}, false);
    std::vector<std::uint64_t>& bits = upstream.emplace_back(words, 0);
    for (std::size_t k = 0; k < sourceNodes.size(); ++k)
      if (reach[sourceNodes[k]]) bits[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  // The first source upstream of both demands (by node order), or g.nodes.size() when none is.
  auto shared = [&](std::size_t a, std::size_t b) {
    for (std::size_t w = 0; w < words; ++w)
      if (const std::uint64_t x = upstream[a][w] & upstream[b][w])
        return sourceNodes[w * 64 + static_cast<std::size_t>(std::countr_zero(x))];
    return g.nodes.size();
  };
  auto priority = [&](std::size_t d, std::size_t column) {
    const std::vector<std::int32_t>& p = g.nodes[d]->m->demr;
    return p[column < p.size() ? column : 0];
  };
  std::vector<bool> reported(demands.size(), false);
  for (std::size_t column = 0; column < columns; ++column) {
    for (std::size_t a = 0; a < demands.size(); ++a) {
      if (reported[a]) continue;
      std::vector<std::size_t> group{a};
      std::size_t source = g.nodes.size();
      for (std::size_t b = a + 1; b < demands.size(); ++b) {
        if (reported[b] || priority(demands[a], column) != priority(demands[b], column)) continue;
        if (const std::size_t n = shared(a, b); n != g.nodes.size()) {
          if (source == g.nodes.size()) source = n;
          group.push_back(b);
        }
      }
      if (group.size() < 2) continue;
      std::vector<std::string> names;
      for (std::size_t k : group) {
        reported[k] = true;
        names.push_back(Quoted(g.nodes[demands[k]]->name));
      }
      std::string list;
      for (std::size_t k = 0; k < names.size(); ++k)
        list += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
      out.push_back({NodePointer(*g.nodes[demands[a]]) + "/demr",
                     "demands " + list + " have the same priority (" + std::to_string(priority(demands[a], column)) +
                         ") and draw on the same water (from " + Quoted(g.nodes[source]->name) +
                         "): when it runs short the priorities do not say which goes short, and another solver may "
                         "choose otherwise; give them different priorities, or share the water with a split"});
    }
  }
}

std::vector<BasinWarning> BasinWarnings(const fm::ModelFileResult& loaded) {
  std::vector<BasinWarning> out;
  if (!loaded.model || !loaded.model->TimeStepManager) return out;
  const fm::Model& m = *loaded.model;
  const Graph g(m);
  Structure(g, out);
  CsvGaps(loaded, g, out);
  for (const SeriesPastItsData& s : SeriesReadPastTheirData(m, loaded.dataEndDate)) out.push_back({s.pointer, s.ToString()});
  MinimumVolumes(m, g, out);
  AccrualLinks(m, out);
  // With equal shares the run gives such demands the same fraction: no choice is left open.
  if (m.equalShares == 0) EqualPriorities(g, out);
  if (m.equalShares == 0 && m.equalShareSegments != 100)
    out.push_back({"/settings/equalShareSegments",
                   "settings.equalShareSegments slices demands only for equal shares, and equalShares is 0: the run "
                   "does not use it"});
  for (BasinWarning& w : IgnoredSettings(m)) out.push_back(std::move(w));
  return out;
}

}  // namespace Kwe::Fluvix::Cli
