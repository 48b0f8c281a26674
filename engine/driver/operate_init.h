#pragma once
// Resets and preparations of the working records at fixed points of the operating loop: once per
// run, at each step or pass start, inside the iteration and at the end of a pass. Each walks one
// run-time list and sets a few fields; the loop decides when each runs.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include "libfluvix/common/date.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class OperateInit {
 public:
  // Once per run
  static int HasChannelLoss(Model* mi);
  static void Init_HydroConversionFactor(Model* mi);
  static void Init_stend(Model* mi);
  static void Init_link_flow_lnktot(Model* mi);
  static void Set_gwrtnLink_cost(Model* mi);

  // Once per step, before the passes
  static void Init_current_evap(Model* mi);
  static void Reset_accrualLinkList_cost(Model* mi);

  // Pass start
  static void ZeroNodeArrays(Model* mi);
  static void SetNode_start(Model* mi);
  static void Zero_accrualLink_flow(Model* mi);
  static void Zero_demLink_lo(Model* mi);
  static void Set_realLink_lo_hi(Model* mi);
  // Restarts the seasonal volumes of n when d starts main's season.
  static void CheckSeasonCapDate(Model* n, Model* main, Date d);
  static void Set_maxVariableCapacity(Model* mi);
  static void Check_hi_SeasonCap(Model* mi);
  static void Zero_demout_fldflow(Model* mi);
  static void Zero_ownerLinks_hi(Model* mi);
  static void ChannelLossConvgFlag(Model* mi);
  static void Zero_ideep(Model* mi);
  static void ShiftStend(Model* mi);
  static void ZeroCloss(Model* mi);
  static void ResetOwnerLinkCost(Model* mi);

  // Inside the iteration
  static void CalculateOwnerAccumsht(Model* mi);
  static void BypassCreditLinksSaveData(Model* mi);
  static void ExchangeLimitLinksSaveData(Model* mi, int nmown, int iodd);

  // End of a pass
  static void SetAccrual2Stglft(Model* mi);
  static void UpdateLnkTot(Model* mi, int month);

  // True when d starts the season of seasonal link volumes.
  static bool IsSeasonStart(const Model* main, Date d);
};

// Inflow links deliver exactly the start storage plus the step's water (and, after the first
// solve, the returns prepared for the next step kind).
void UpdateInflow(Model* mi, int iodd, int nmown);
// Notes the flow-through return each inflow link carried in the solve just made. The returns are
// recomputed from that solve's deliveries for the next one, so after the last solve they can
// differ from what entered the network by the rounding of a delivery that moved within tolerance.
void KeepSolvedInflowReturns(Model* mi);
// Every demand node's nuse from its demand table.
void SetDemandNodeDemand(Model* mi);

// nodedemand-style lookup: 0 without a table or outside it. A table with fewer columns than the
// state falls back to column 0 (a single-column series applies in every state).
std::int32_t StateValue(const Array2D<std::int32_t>& a, int row, int column);
// The node's demand at step `step` in its current hydrologic state.
std::int32_t NodeDemandNow(const Node* n, int step);

}  // namespace Kwe::Fluvix::FluvixModel
