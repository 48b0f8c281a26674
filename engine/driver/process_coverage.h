#pragma once
// Which processes of a built basin this engine build can simulate; a basin that needs one it
// cannot is refused before the time loop instead of being simulated without it.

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
