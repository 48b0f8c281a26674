#pragma once
// Routing regions over the network topology: the parts of a basin that routing links (loss
// coefficient 1 or more, whose water arrives over later steps) cut apart, and how those parts
// follow each other downstream.
//
// Traversals are iterative (basins reach tens of thousands of nodes) and never follow the engine's
// artificial links, which join every node to the closure nodes.

#include <cstdint>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::GraphAssist {

namespace fm = Kwe::Fluvix::FluvixModel;

class NetTopology {
 public:
  // Sets backRRegionID = regionID on start and on every node reachable from it upstream
  // (downstream) without crossing a routing link, whatever region those nodes had before.
  static void MarkRoutingRegionNetworkUpStream(fm::Model* m, fm::Node* start, std::int32_t regionID);
  static void MarkRoutingRegionNetworkDownStream(fm::Model* m, fm::Node* start, std::int32_t regionID);

  // Links the regions 1..R (R = nextRegion.size() - 1, taken from the nodes' backRRegionID) into
  // one tree and returns its root, the most downstream region B:
  //   nextRegion[r] = the region r passes its water to (following it from any region ends at B;
  //                   nextRegion[B] = 0);
  //   coef(r, k)    = the share of a unit leaving r that reaches nextRegion[r] k steps later: the
  //                   routing link's lag factors, or 1 at k = 0 where a plain link joins them;
  //   flags[r]      = r is an end of an inverted edge: r cannot reach B downstream and is tied to
  //                   the region upstream of it (nextRegion[r]) through the routing link between
  //                   them; flags[r] && flags[nextRegion[r]] marks such an edge, whose coef row
  //                   the caller replaces by its reciprocal. (A plain edge between two regions
  //                   that each end some inverted edge reads the same way; one flag per region
  //                   cannot tell them apart.)
  // B is a region without downstream neighbour (preferring those of newRegions), the one that
  // most regions drain to. Parts of the network not joined to B at all are attached to it with a
  // same-step row. coef must have at least R + 1 rows and flags R + 1 entries; row B is not written.
  static std::int32_t MostDownStreamRegionNo(fm::Model* m, fm::Array2D<float>& coef,
                                             const std::vector<std::int32_t>& newRegions, std::vector<bool>& flags,
                                             std::vector<std::int32_t>& nextRegion);
};

}  // namespace Kwe::Fluvix::GraphAssist
