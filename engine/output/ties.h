#pragma once
// The tie check of a step: after the step's final solve, the groups of demands, reservoirs,
// spills and links between which the same-cost allocations of that solve move water, with the
// priorities they share and the most that could move. Appended to mi->mInfo->ties.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Records the open groups of mi's last solve as step `step`. Does nothing when that solve was
// not mi's or was infeasible. Groups that hold only the engine's own arcs, or the arcs of a single
// object, are not recorded: no choice between the model's objects is open there.
void RecordTies(Model* mi, std::int32_t step);

}  // namespace Kwe::Fluvix::FluvixModel
