#pragma once
// Flow-through demands hand on a share of the water delivered to them to downstream return
// locations within the time step. The delivery of the last solve becomes forced inflow at the
// locations on the next solve, until the deliveries settle. With storage owners the amounts are
// kept apart for natural-flow and storage solves, and a second storage step may follow each
// storage step.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class FlowThrough {
 public:
  static void ZeroFlowThrus(Model* mi);
  static void StorageFlowOnlyLinks2nditer(Model* mi, bool finish2nd);
  static void ManageFlowThroughReturnLinks(Model* mi, std::int32_t nmown, std::int32_t iodd);
  static void SetSTGStepHiToNFFlow(Model* mi, std::int32_t iodd);
  static void SecondSTGStepSetflagStorageStepOnlyLO(Model* mi);
  static void SecondSTGStepSetOwnerLinkLo(Model* mi);
  static void Set2ndSTGstepNFlinks2flow(Model* mi);
  static void AfterSecondSTGStepResetflowThruSTGLink(Model* mi);
  static void CalcFlowThroughsV2iter(Model* mi, std::int32_t nmown, std::int32_t iodd, bool extraStorageStep, Model* mi1);
  static void CalcFlowThroughsV2convg(Model* mi, std::int32_t nmown, std::int32_t iodd, bool& convg);
  static std::int32_t HasWatchLogic(const Node* n);
  static bool IsFlowThrough(const Node* n) { return n->m->idstrmx[0] != nullptr; }
};

}  // namespace Kwe::Fluvix::FluvixModel
