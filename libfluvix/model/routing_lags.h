#pragma once
// What a routing link (loss_coef 1 or more) needs of its lag factors. Its outlet takes out of the
// network the share 1 - lagfactors[0] of its flow in every step; that water must arrive at a later
// position the run uses (the first settings.nlags, at most 1200), or it would be lost, or arrive
// one step later than any factor says.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Why the factors of link `l` as given cannot route its water, or "" when they can (or when the
// run computes them: settings.useLags 0 with spyldc). The text names the fields to set.
std::string RoutingLagProblem(const Model& m, const Link& l);

// Whether the link's lag factors will be computed by Muskingum routing before the run.
bool RoutingLagsComputed(const Model& m, const Link& l);

// spyldc, transc and distc given while settings.useLags is 1: the run reads the link's lag factors
// and ignores them. Their names, "spyldc, transc" and so on, or "" when none is given.
std::string IgnoredLagFields(const Model& m, const Link& l);

}  // namespace Kwe::Fluvix::FluvixModel
