#pragma once
// Which processes of a built basin this engine build can simulate. Channel losses, flow-through
// demands, back-routing and parts of storage accounting come with later subsystems; a basin that
// needs them is refused before the time loop instead of being simulated without them.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// The first process mi needs that is not available, or empty. Call after setnet.
std::string FirstProcessNotSimulated(Model* mi);
// Throws FluvixException naming that process.
void RequireSimulatedProcesses(Model* mi);

// What back-routing of this basin needs and this build does not simulate ("" when nothing).
std::string BackRoutingNotSimulated(Model* mi);
// Throws FluvixException naming it.
void RequireSimulatedBackRouting(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
