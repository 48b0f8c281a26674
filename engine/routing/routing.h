#pragma once
// The routing links of a basin and the structure they need before the network is built.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class Routing {
 public:
  // mi->routingLinks = every link whose loss_coef is exactly 1, in link order.
  static void CreateListRoutingLinks(Model* mi);
  // Ends every link with loss_coef 1 or more at a node of its own ("EndRouting" + number), joined
  // to its old to-node by "ZeroFlowLink" + number, which carries the same-step share on.
  static void AddRoutingLinksStructure(Model* mi);
};

}  // namespace Kwe::Fluvix::FluvixModel
