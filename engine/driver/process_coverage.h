#pragma once
// Which processes of a built basin this engine build can simulate. Hydrology (return flows,
// groundwater, channel losses, routing), storage accounting and child reservoirs come with later
// subsystems; a basin that needs them is refused before the time loop instead of being simulated
// without them.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// The first process mi needs that is not available, or empty. Call after setnet.
std::string FirstProcessNotSimulated(Model* mi);
// Throws FluvixException naming that process.
void RequireSimulatedProcesses(Model* mi);

// The groundwater iteration of a basin without aquifer processes (no seepage, infiltration,
// pumping, lagged returns, channel loss or routing, which RequireSimulatedProcesses ensures):
// every link out of the groundwater pool is bounded by its node's pumping capacity, every link
// into it is closed, nothing is routed through the mass balance (the result is 0), and the
// iteration counts as converged from the second solve on, as the full iteration does when all
// its steps are empty.
int GroundwaterWithoutAquifer(Model* n, bool& convgw);

}  // namespace Kwe::Fluvix::FluvixModel
