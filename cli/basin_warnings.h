#pragma once
// What `fluvix check` warns about: things a model file may say that the engine runs as written
// but that are almost always a mistake. Each warning names its object and where it is in the file.
//
// - a link out of a sink (water that reaches a sink leaves the basin);
// - a node without links (other than the mother of a reservoir group);
// - a demand that no water can reach: no path of links that are not closed for good (a capacity
//   of 0 in every row) from a node with a positive inflow or a reservoir with a starting volume;
// - a CSV series with a gap in its dates: two rows further apart than the closest rows of the
//   series (the steps between take the first row's values), counted in months when every row
//   falls on the same day of the month, else in model time steps from the data start; a series
//   within one year also counts the step from its last row to its repeat a year after its first;
// - a series that the run reads past its data (data_coverage.h);
// - link minimums out of a reservoir that take it below min_volume even in the best case: from
//   the run's start, the reservoir and every reservoir upstream of it hold what they hold above
//   their min_volume and gain, each step, every inflow of every node upstream of it (the
//   reservoir's own included) and keep no more than they can hold above min_volume; the first step
//   in which that water is less than the sum of the minimums of the reservoir's links (those that
//   do not lead back upstream of it) is reported.
//   Evaporation, other demands and minimums elsewhere are left out, so a reservoir that is
//   reported cannot keep its minimum volume whatever the run does (short of a negative
//   evaporation rate, a gain).
// - an accrual link (named by an owner link's accuralLink) with a cost that is not negative, which
//   the engine does not list among its accrual links, or without a seasonal capacity (lnkallow)
//   while accrual is not relaxed, so that its rights store nothing beyond their evaporation;
// - demands of one priority (demr, in some hydrologic-state column), neither served by a storage
//   account (an owner link into it), that draw on the same water:
//   a node with a positive inflow or a reservoir with a starting volume lies upstream of both
//   along links that are not closed for good. When that water runs short the priorities leave
//   the split open (the run's tie check says where it did). Capacities, other demands and
//   return flows are left out, so a warned pair may never tie in a run.
// - what the run never reads (IgnoredSettings): a series that the node's kind does not load,
//   hydrologic-state values of a series that is loaded with one column, and priorities by state
//   under settings.runType Explicit_Targets; import nodes, which no process reads yet; lag lists
//   that no process of their node feeds, with settings.useLags 0 the lag tables the computed
//   factors replace, and with settings.useLags 1 a link's spyldc, transc and distc, from which
//   only computed factors are made; settings.backRouting in a basin without a routing link
//   (loss_coef 1 or more).

#include <string>
#include <vector>

#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {

struct BasinWarning {
  std::string pointer;  // "/links/2", "/nodes/0/adaInflowsM"
  std::string text;     // begins with the object: "link 'L' ...", "node 'A' adaInflowsM: ..."
};

// Warnings about the model of `loaded` as read (before any run), grouped in the order above and
// in file order within a group.
std::vector<BasinWarning> BasinWarnings(const FluvixModel::ModelFileResult& loaded);

// What the network builder refuses around storage accounts, found in the model as read so that
// `fluvix check` can say where and in the modeller's terms, and all of them at once (the builder
// stops at the first):
// - a reservoir that holds accounts (the end of an owner link's accrual link) without a bypass
//   link (resBypassL) or an outflow link (resOutLink); a child reservoir with accounts needs only
//   the outflow link and her mother only the bypass link;
// - an owner link filled last (lastFill) in a reservoir that has no last-fill link among its
//   in-links (lastFillLink), or that is a mother of accounts, which has none.
struct BasinError {
  std::string pointer;
  std::string text;
  std::string engineText;  // the builder's own report of the same finding ("" when it prints it elsewhere)
};
std::vector<BasinError> StorageAccountErrors(const FluvixModel::Model& m);

// A basin without a sink whose water reaches a non-storage node that no open link leaves: every
// step with water there is infeasible, so `check` and `run` refuse it up front.
std::vector<BasinError> NoSinkErrors(const FluvixModel::Model& m);

// The last group above alone: what `fluvix run` warns about before it starts, since the run
// would otherwise pass over those values without a word.
std::vector<BasinWarning> IgnoredSettings(const FluvixModel::Model& m);

// Back-routing asked for (by `what`: the setting or the run's option) in a basin without a routing
// link, where it has nothing to act on; empty text when there is a routing link.
BasinWarning BackRoutingWithoutRoutingLink(const FluvixModel::Model& m, const std::string& what);

}  // namespace Kwe::Fluvix::Cli
