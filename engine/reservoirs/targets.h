#pragma once
// Storage priorities of reservoirs and the bounds and costs of their storage tiers.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Target-link costs of reservoirs without storage owners.
void SetResTargetCosts(Model* mi);
// Closes every tier link, then sets them as for iteration 0.
void PrepReservoirTargetBalancingConstruct(Model* mi);
void UpdateReservoirTargetBalancingConstruct(Model* mi, int iter);

}  // namespace Kwe::Fluvix::FluvixModel
