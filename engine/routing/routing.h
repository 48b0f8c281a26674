#pragma once
// The routing links of a basin, the structure they need before the network is built, and the
// routing regions the back-routing network is solved in: the parts of the basin between routing
// links, each with the series by which its water reaches the most downstream region.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::GraphAssist {
class ModelOutputSupport;
}

namespace Kwe::Fluvix::FluvixModel {

// Positions kept per region for the look-ahead solves (as many as a link has lag factors).
inline constexpr int kRegionPositions = 1200;

class RegionHolder {
 public:
  RegionHolder();

  std::int32_t regionID = 0;
  std::int32_t nextRegionID = 0;
  RegionHolder* nextUpS = nullptr;
  // Share of a unit entering the region at step 0 that reaches the most downstream region at step k.
  std::vector<float> R;
  std::int32_t Lags = 0;                  // leading zeros of R: the pure delay
  std::int32_t posLastNoPositiveLag = 0;  // end of the first non-zero run; 0 when it reaches the end
  Link* dwsLink = nullptr;
  Link* zeroFlowLink = nullptr;  // the main network's "ZeroFlowLink" of dwsLink
  bool invertedDirection = false;
  std::vector<std::int32_t> dwsLFlow, dwsLFlowNFOnly;
  std::vector<float> MinRTLinkFlow, MinRTLinkFlowNFOnly;
  std::vector<std::int32_t> linkPrevflow;

  // The current run's regions, highest number first, down to 1.
  static RegionHolder*& firstRegion();
  static RegionHolder* GetRegion(std::int32_t ID);
};

class Routing {
 public:
  // mi->routingLinks = every link whose loss_coef is exactly 1, in link order.
  static void CreateListRoutingLinks(Model* mi);
  // Ends every link with loss_coef 1 or more at a node of its own ("EndRouting" + number), joined
  // to its old to-node by "ZeroFlowLink" + number, which carries the same-step share on.
  static void AddRoutingLinksStructure(Model* mi);

  // Cuts the network at its routing links into regions 1..maxRegionID and gives each its series.
  static void SplitNetwork(Model* mi);
  // Prices the same-step path of every routing link out of the main network.
  static void BlockRoutingRegionFlow(Model* mi);
  // Owner links start the run with no de-routed storage flow for any look-ahead position.
  static void InitializeStorageWaterFromPreviousTSArrays(Model* mi);
  // Size of the look-ahead window, in extra time steps.
  static std::int32_t CalculateMaxLags(bool storageAccWithBackRouting);
  // Fills the run arrays of the extra time steps from the last model step.
  static void extendTimeSeries(Model* mi1, Model* mi2);
  // Reciprocal of a coefficient series: leading non-positive entries stay 0, the rest hold the
  // reciprocal power series, truncated to the same length.
  static std::vector<float> CoefMatrixInverseLT(const std::vector<float>& routingCoef);
  // Bounds of the back-routing network's links at look-ahead position NoNetsToCalculate.
  static void Set_realLink_lo_hi(Model* mi1, Model* mi2, std::int32_t NoNetsToCalculate,
                                 const GraphAssist::ModelOutputSupport& out);
  // The back-routing network's reservoirs with an outflow link pass on at least the inflow the
  // look-ahead adds beyond the main network's.
  static void SetMinOutflowReservoirs(Model* mi1, Model* mi2);
  // Reports routed water that still took the same-step path in the main network.
  static void BackRoutingErrorCheck(Model* mi1);

  // ---- Downstream-time routing: mi1 the main network, mi2 the back-routing network, k the
  // look-ahead position (model step mi1's current step + 1 + k), iodd 1 on storage iterations.
  // Share by which a return of a demand in region RDemand reaches region RReturn's frame.
  static float RFactorForReturnFlow(std::int32_t RDemand, std::int32_t RReturn);
  // The next steps' demands, inflows and reservoir data of mi1, in the bottom region's time frame.
  static void CalculateDWSRouting(Model* mi1, Model* mi2, std::int32_t k);
  static void SaveRoutedReturnFlows(Model* mi1);
  static void RestoreRoutedReturnFlows(Model* mi1);
  static void ReturnFlowLinksRoute(Model* mi1, Model* mi2, std::int32_t k);
  static void zeroFlowDWSRoutingLinks(Model* mi2);
  static void HandleNegativeReturns(Model* mi2);
  static void setMinFlowDWSLinksBRouting(Model* mi2, std::int32_t k, Model* mi1, std::int32_t iodd);
  static void SaveDWSTimeFlowsInRoutingLinks(Model* mi2, std::int32_t k, std::int32_t iodd, Model* mi1, std::int32_t mon);
  static void resetDemandShortagemi2(Model* mi2);
  static void resetMINdwsLFlows();
  static void RouteStorageOwnShipLinkFlows(Model* mi1, Model* mi2, std::int32_t k, std::int32_t iteration,
                                           std::int32_t iodd);
  // Storage steps of the main network: each account's release bounded by what the look-ahead
  // planned for this step, within what it can pay.
  static void RestoreStorageOwnShipLinkFlows(Model* mi1, std::int32_t iodd);
  // Storage steps of the main network: a reservoir releases what the look-ahead released from its
  // accounts for demands whose frame lies beyond a routing link, ahead of their step.
  static void ReleaseAccountsAhead(Model* mi1);
  // End of a main step: every routing outlet that took less than the same-step share returned for
  // its links gets that share as its minimum (and the links too, where they sent less); returns
  // the links changed with their old minimum.
  static std::vector<std::pair<Link*, std::int32_t>> HoldOutletsToReturnedShares(
      Model* mi1, std::vector<std::pair<Link*, std::int32_t>>& eased);
  // A look-ahead pass starts from the accounts the main network holds after its last step.
  static void CopyAccountsToLookAhead(Model* mi1, Model* mi2);
  // The main network's routing outlets take what the look-ahead sent down each routing link.
  static void CopyAllResultstoUPSTime(Model* mi1);

  // Every region's R as one table, rows 0..maxRegionID, of the current run.
  static Array2D<float>& RegRoutingCoef();
  static std::int32_t& maxRegionID();
  // Releases the regions of the current run.
  static void ClearRegions();
};

}  // namespace Kwe::Fluvix::FluvixModel
