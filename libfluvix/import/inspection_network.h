#pragma once
// The reduced network builder of the data-model library: run-time records, run-time lists and the
// storage-account structure of a model, for inspection, without closing the network for a solve
// (no artificial links at all). The engine never calls it and builds its own network instead.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class NetworkInspection {
 public:
  // Precondition: mi->mInfo is a fresh MinfoStr(mi->NextNodeNum, mi->NextLinkNum).
  // 0 when the lists were built, 1 when a check failed (the reason has been reported).
  // Named like the engine's builder but class-wide, so the two never meet at link time.
  static int setnet(Model* mi);
};

}  // namespace Kwe::Fluvix::FluvixModel
