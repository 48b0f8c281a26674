#pragma once
// Routing-region marking over the network topology.

#include <cstdint>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::GraphAssist {

namespace fm = Kwe::Fluvix::FluvixModel;

class NetTopology {
 public:
  // Sets backRRegionID = regionID on every node reachable from start upstream (downstream)
  // without crossing a routing link.
  static void MarkRoutingRegionNetworkUpStream(fm::Model* m, fm::Node* start, std::int32_t regionID);
  static void MarkRoutingRegionNetworkDownStream(fm::Model* m, fm::Node* start, std::int32_t regionID);
  // Returns the most downstream region; fills nextRegion, coef and flags.
  static std::int32_t MostDownStreamRegionNo(fm::Model* m, fm::Array2D<float>& coef,
                                             const std::vector<std::int32_t>& newRegions,
                                             std::vector<bool>& flags, std::vector<std::int32_t>& nextRegion);
};

}  // namespace Kwe::Fluvix::GraphAssist
