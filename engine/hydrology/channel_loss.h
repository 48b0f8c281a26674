#pragma once
// Channel losses: a link with 0 < loss_coef < 1 loses a fixed share of the water entering it to
// the groundwater pool. The loss depends on the solved flow, so each iteration imposes the loss of
// the last solve and the iterations go on until the losses settle.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One channel-loss iteration; true when every loss link's loss has settled. mi1 is the main
// network when mi is the back-routing network.
bool chanloss(Model* mi, Model* mi1 = nullptr);

}  // namespace Kwe::Fluvix::FluvixModel
