#pragma once
// Bounds and costs that depend on the iteration, set before every solve, and the watch and
// exchange-limit convergence test after it.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class OperateIter {
 public:
  // Mass balance and groundwater
  static void SetMassBalBoundsCost(Model* mi);
  static void IterZeroSet_gwoutLink(Model* mi);
  // The bound ceiling of this iteration (MinfoStr::boundCeiling): 299999999, or the water that can
  // enter the network in this step (inflow links and pumping capacity) when that is more. Throws
  // when that water does not fit the 32-bit flows.
  static void SetBoundCeiling(Model* mi);
  // Demand-link costs from the priorities; total receives the sum of the demand links' hi, at
  // most the bound ceiling.
  static void Set_gwoutLink_cost(Model* mi, int& total);
  static void Set_gwrtnLink_hi_lo_cost(Model* mi);

  // Demands
  static void SetDemandLinkHi(Model* mi, bool realTimeIteration);
  static void ExchangeDems(Model* mi);
  static void ExchangeLimitLinksSetDemands(Model* mi, int nmown, int iodd, int newiter);
  static void ExchangeLimitLinksSetLinks(Model* mi, int nmown, int iodd, int newiter);
  static void CheckFlowThruSMOOTHBOUND(Model* mi);

  // Channel loss: the storage water's share
  static void Set_chanLossLink_hiNF(Model* mi);
  static void Set_chanLossLink_hiSTG(Model* mi);

  // Reservoirs
  static void SetRes_costNFstep(Model* mi);
  // Relaxed accrual, natural-flow step: the accrual links of system reservoirs open to the room
  // left in their season, and the last-fill link to what was set aside for it.
  static void SetResAccrualRelaxNFstep(Model* mi);
  static void SetResCostSysnumRelaxAccrualSTGstep(Model* mi);
  static void SetResCostNoSysnumNoRelaxAccrualSTGstep(Model* mi);
  static void SetResOutLink_fldflow(Model* mi);
  static void CheckTargetLinkHIltLO(Model* mi);

  // All links
  static void CheckLinksLOandHIbounds(Model* mi);
  static void StorageFlowOnlyLinks(Model* mi, int iodd);
  static void SaveNFStepFlow(Model* mi, int month);

  // After the solve; both write convgWatch, the exchange-limit verdict last.
  static void WatchLinksUpdateConvg(Model* mi, int nmown, int iodd, int iter, bool& convgWatch);
  static void ExchangeLimitLinksUpdateConvg(Model* mi, int nmown, int iodd, int iter, bool& convgWatch);

  // The watch demand of a demand node from the saved flows of its watch links, rounded half up,
  // never negative. hasWatch is false (and the result 0) for a node without watch links.
  static std::int32_t WatchDemand(const Model* mi, const Node* n, bool& hasWatch);
  // One item of the watch/exchange convergence test: the new value of convgWatch.
  static bool WatchConvergenceStep(std::int32_t newValue, std::int32_t current, int iter, bool convgWatch);
};

// The watch and exchange-limit setters visit few objects of a large basin; while a scope lives
// they walk lists of just those objects of mi, found once. Without a scope they scan the network.
class WatchListsScope {
 public:
  explicit WatchListsScope(Model* mi);
  ~WatchListsScope();
  WatchListsScope(const WatchListsScope&) = delete;
  WatchListsScope& operator=(const WatchListsScope&) = delete;

 private:
  Model* mi_;
};

// The links of the real nodes' watch arrays, and the real links limited by an exchange-limit link.
const std::vector<Link*>& WatchedLinks(Model* mi);
const std::vector<Link*>& ExchangeLimitedLinks(Model* mi);

// The node's state column for priorities: its hydrologic state under Conditional_Rules, else 0.
int StateColumn(const Model* mi, const Node* n);
// A per-state priority entry; states beyond the given entries use entry 0.
std::int32_t PriorityAt(const std::vector<std::int32_t>& p, int column);
// The node's demand cell of the current step, creating the demand table when it is empty.
std::int32_t& DemandCell(Model* mi, Node* n);

}  // namespace Kwe::Fluvix::FluvixModel
