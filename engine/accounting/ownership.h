#pragma once
// Ownership and accrual bookkeeping of storage accounts. An accrual link stores water in a
// reservoir under a right; its owner links hold the accounts (capacity owned, accrual this season,
// storage left) and release to demands. Each step alternates a natural-flow solve (even
// iterations: accounts release nothing, rights compete for inflow) and a storage solve (odd
// iterations: accruals are held, split among the accounts, and accounts release).
//
// Every routine reads the flows of the previous solve and writes bounds, costs and account
// fields of mi. Amounts are model units; rnd(x) is SaturatedRound(x), the usual rounding.
// The short names (stglft, prevownacrul, cap_own, ...) are explained in docs/glossary.md.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Dispatcher: iodd > 0 sets the storage step and splits accrual and evaporation; iodd 0 saves the
// storage-step flows and sets the natural-flow step. Below iteration 2 the shortfalls are reset.
void DistribStorage(Model* mi, std::int32_t iodd);

// Storage step: the bounds and costs of accrual, owner and rent links, so that accounts release
// and accruals are held.
void SetNFLinksStg(Model* mi);
// Storage step: the costs of the reservoirs of a reservoir system.
void SetNonChildStgIter(Model* mi);
// Storage step: each accrual link's flow split into its owners' current_accrual.
void DistributePos(Model* mi);
// Storage step: each reservoir's evaporation split into its owners' current_evap, then the rent
// links' evaporation into the contributors' shares.
void DistributeNeg(Model* mi);

// Natural-flow step: every owner link keeps the storage step's flow (flow0) and bound (hibnd).
void SaveOwnerFlows(Model* mi);
// Natural-flow step: the release shortfalls (accumsht) of the owner links that use them.
void CalculateAccumsht(Model* mi);
// Natural-flow step: the bounds and costs of accrual, owner and rent links, so that rights
// compete for inflow and accounts release nothing.
void SetNFLinksNatFlow(Model* mi);
// Natural-flow step: the costs of the reservoirs of a reservoir system.
void SetNonChildNFIter(Model* mi);
// Clears the release shortfalls at the start of a step's iterations.
void ResetAccumsht(Model* mi);

// End of step: the new storage left of every account, then the totals on the accrual links.
void UpdateAccrualStglft(Model* mi);
void SetAccrualLnkTotals(Model* mi);

// Sums over the ordinary owners of one accrual link.
void CalcSumStgAccrual(Model* mi, Link* pLink);
void CalcSumLastFill(Model* mi, Link* pLink);

// Natural-flow step without relaxed accrual: accrual and last-fill bounds of reservoirs without
// mother from the room left below their target.
void SetNonChildRel0(Model* mi);

// The water an owner link's account may give this step: its balance left from the last step, this
// step's accruals and last fill, less its evaporation (negative when evaporation exceeds it).
std::int64_t AccountBalance(const Link* owner);
// The factor that turns a release measured at the demand into water taken from the account:
// 1 + c + c^2 + c^3 + c^4 with c the loss of the owner's channel-loss link, else 1.
double ChannelLossFactor(const Link* owner);

// Account roles of a reservoir: a system reservoir is balanced with others of its reservoir
// system; a stand-alone one keeps the accrual its natural-flow step found.
bool IsSystemReservoir(const Node* r);
bool IsStandAloneReservoir(const Node* r);
// A reservoir that holds storage rights (its own accounts, or a child's as their mother). The
// account steps bound only these reservoirs' outflow links: any other keeps its link's capacity.
bool HoldsStorageRights(const Node* r);
// An owner link that belongs to a group of its accrual link and holds nothing itself.
bool IsRealGroupMember(const Link* owner);

}  // namespace Kwe::Fluvix::FluvixModel
