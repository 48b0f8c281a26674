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

namespace Kwe::Fluvix::FluvixModel {

// Child (account) reservoirs: at iteration 0 and on storage steps their targets and the bounds of
// the links that fill them are reconciled with the target of their mother.
void SetTarget(Model* mi);
// Sums over n's children without own target (and n itself when n is a child); gives each such
// child the target its forced flows project.
void CalcChildrenReservoirStateWithAccrual(Model* mi, Node* n, std::int32_t& sumChildStart, std::int32_t& sumChildTargets,
                                           std::int32_t& sumChildFOutflow, std::int32_t& sumChildFInflow,
                                           std::int32_t& sumChildDemandRelease, std::int32_t& sumChildEvap);
// Brings n's group to n's own target (or its children's sum) from what its free children will
// hold without more water: a shortfall opens their accrual links by priority within each one's
// room; an excess closes them and lowers their targets in proportion, released as fldflow.
void DoTargetingOperation(Model* mi, Node* n, std::int32_t sumChildStart, std::int32_t sumChildTargets,
                          std::int32_t sumChildFOutflow, std::int32_t sumChildFInflow, std::int32_t sumChildDemandRelease,
                          std::int32_t sumChildEvap);
// Natural-flow-step flows into and out of a child that no storage right controls.
std::int32_t CalcChildForcedInflow(const Node* nChild);
std::int32_t CalcChildForcedOutflow(const Node* nChild);

}  // namespace Kwe::Fluvix::FluvixModel
