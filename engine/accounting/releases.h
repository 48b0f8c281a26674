#pragma once
// Releases from storage accounts to the demands they serve. At each storage step a demand that the
// natural-flow step left short draws on its owner links in the order of the owners' costs, within
// the accounts' balances, the shared link capacities and its shortage; the result becomes each
// owner link's upper bound (net of channel losses) and the outflow allowance (demout) of the
// reservoir that stores the water. A net evaporation gain of a reservoir is credited here too.

#include <cstdint>

#include "engine/accounting/constraint.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Start of a run: owner flows and bounds cleared; rent links seed their contributions.
void ClearDemandReleases(Model* mi);

// Storage step: the hi of every owner link entering an ordinary demand, and the demout and outflow
// bound of every stand-alone reservoir. Demands with a flow-through return are left to the
// flow-through release step.
void SetDemandReleases(Model* mi);

// The second storage step of flow-through demands with owners: the same for the owner links
// entering flow-through demands, against the delivery of the first storage solve, then trims what
// a bypassing demand would get beyond its demand.
void SetDemandReleasesFlowThrough(Model* mi);

// Odd iterations only: the negative evaporation (a gain) of each parent reservoir goes to the
// accounts of its children (or its own), first into space not set aside for last fill, then into
// last-fill contributions.
void DistribNegEvap(Model* mi);
// The same at any iteration: the end of a step credits the gain of its last solve.
void CreditNegEvap(Model* mi);

// One record per account of n's accrual links (real group members excepted). toLast 0: weight
// cap_own - contribLast, bounds 0 and the account's empty space outside last fill; toLast 1:
// weight and bound contribLast, for accounts that hold some.
void BuildOwnerDistList(diststr*& distList, Node* n, std::int32_t toLast);

}  // namespace Kwe::Fluvix::FluvixModel
