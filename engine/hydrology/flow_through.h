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
  // Step start: clears every flow-through amount and return.
  static void ZeroFlowThrus(Model* mi);
  // The links that flow only in the second storage step: closed at iteration 0 and when finish2nd
  // (their bound kept in hibnd), reopened otherwise.
  static void StorageFlowOnlyLinks2nditer(Model* mi, bool finish2nd);
  // Switches a bypassing demand between its demand link and its return link for the next solve.
  static void ManageFlowThroughReturnLinks(Model* mi, std::int32_t nmown, std::int32_t iodd);
  // Pins the links whose storage flow must equal their natural flow to the natural-flow solve's
  // flow before a storage solve, and restores them after it.
  static void SetSTGStepHiToNFFlow(Model* mi, std::int32_t iodd);
  // Second storage step: the storage-step-only links keep at least the first storage solve's flow.
  static void SecondSTGStepSetflagStorageStepOnlyLO(Model* mi);
  // Second storage step: the owner links keep at least the first storage solve's flow.
  static void SecondSTGStepSetOwnerLinkLo(Model* mi);
  // Second storage step: the demands' priced inflow links keep at least the first storage solve's
  // flow (within their bound).
  static void Set2ndSTGstepNFlinks2flow(Model* mi);
  // After the second storage step: reopens the child reservoirs' flow-through storage links.
  static void AfterSecondSTGStepResetflowThruSTGLink(Model* mi);
  // After a solve: the return amounts of every flow-through demand from its solved delivery, forced
  // in at its return locations on the next solve (mi1: the main network, for routing factors).
  static void CalcFlowThroughsV2iter(Model* mi, std::int32_t nmown, std::int32_t iodd, bool extraStorageStep, Model* mi1);
  // Right after it: clears convg when a flow-through amount has not settled.
  static void CalcFlowThroughsV2convg(Model* mi, std::int32_t nmown, std::int32_t iodd, bool& convg);
  // 1 when the node has any watch link (its demand is computed from them), else 0.
  static std::int32_t HasWatchLogic(const Node* n);
  // The demand hands on part of its delivery within the step (it has a return location).
  static bool IsFlowThrough(const Node* n) { return n->m->idstrmx[0] != nullptr; }
};

}  // namespace Kwe::Fluvix::FluvixModel
