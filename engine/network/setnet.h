#pragma once
// Turns the host's network into a closed minimum-cost flow network: run-time records, artificial
// closure nodes and links, run-time lists and the storage-account structure.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// 0 when the network was built, 1 when it is invalid (the reason has been reported).
int setnet(Model* mi);

// Adds the flow-through allocation construct of child reservoirs that serve bypassing demands.
void NetworkTraceFTDemands(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
