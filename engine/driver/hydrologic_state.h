#pragma once
// Wet/dry state of every hydrologic-state table at the start of a step, its propagation to the
// nodes and storage-right links that refer to a table; with the calendar predicates of
// calendar_dates.h, which decide on which steps balancing, accrual and the rental pool happen.

#include "libfluvix/common/date.h"
#include "libfluvix/model/calendar_dates.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Recomputes StateLevelIndex of every table for mi->mInfo->CurrentModelTimeStepIndex.
void SetHydTableIndex(Model* mi);
// The state of one table from the combined relative storage of its reservoirs at step `step`.
// Returns previous when the fraction is exactly the first bound (no test applies).
int HydStateFromFraction(const HydrologicStateTable& t, int column, float fraction, int previous);

// The node's hydStateIndex: the state of the table it names (m.hydTable), 0 without one.
void SetNodeHydStateIndex(Model* mi, Node* n);
// The same for every reservoir, every demand, and (in mrlInfo) every owner link.
void SetResNodeHydStateIndex(Model* mi);
void SetDemandNodeHydStateIndex(Model* mi);
void SetOwnerLinksHydStateIndex(Model* mi);

// The four above, in the order a pass start needs them.
void TimeStepInit(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
