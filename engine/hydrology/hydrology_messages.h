/*
 * Holds the fixed report texts and two small builders that put a node or link number into a
 * sentence. The constants are plain character pointers, so a caller wraps one in std::string
 * before joining anything to it with +.
 */
#pragma once
// The texts the return-flow, routing and groundwater processes report, word for word.

#include <string>

namespace Kwe::Fluvix::FluvixModel::HydrologyMessages {

// demands appends the node number directly, so node 12 reads "Node no.12".
inline constexpr const char* kMinGroundwaterAboveBound = "Min flow in Groundwater Link > than max bound, Node no.";
inline constexpr const char* kPercolationIter20 = "Not Converged: __ percolation diff iter >20";
inline constexpr const char* kPercolation = "Not Converged: __ percolation diff";
// This and the three labels after it each start a line of their own in the percolation report.
inline constexpr const char* kIter = " iter = ";
inline constexpr const char* kPredepit = "predepit= ";
inline constexpr const char* kTotaldep = "totaldep = ";
inline constexpr const char* kIdiff = "idiff = ";
inline constexpr const char* kMissingRoutLink = "Problem with routing - missing rout link";
inline constexpr const char* kMissingRoutLinkNode = "Problem with routing - missing rout link Node: ";
// gwater prints a 0 or 1 right after each of these five labels, hence the trailing space.
inline constexpr const char* kSeepageConv = "seepageConv ";
inline constexpr const char* kDemandsConv = "demandsConv ";
inline constexpr const char* kPumpConv = "pumpConv ";
inline constexpr const char* kChanLossConv = "chanLossConv ";
inline constexpr const char* kRoutConv = "routConv ";
inline constexpr const char* kPartialFlowsNotWritten = "The partial-flow file was not written: ";

// "node: N" after a convergence report; a routing link without a return node.
inline std::string NodeNumber(int number) { return "node: " + std::to_string(number); }
inline std::string MissingReturnNode(int link) { return "Link " + std::to_string(link) + " is missing its return node."; }

}  // namespace Kwe::Fluvix::FluvixModel::HydrologyMessages
