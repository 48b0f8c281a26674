#pragma once
// Texts of the network builders (the engine's and the reduced one of this library), kept in one
// place so they stay exactly as hosts expect them.

namespace Kwe::Fluvix::FluvixModel::Messages {

inline constexpr const char* kExchangeAndWatch = " You can't have BOTH exchange credit node AND watch links";
inline constexpr const char* kNeedBypassLink = "Need a bypass link for node ";
inline constexpr const char* kNeedOutflowLink = "Need an outflow link for node ";
// printf format: node name, node number.
inline constexpr const char* kBypassManyReturns =
    "Error: Node '%s' (%ld) contains bypass link and more than one return location\n";
inline constexpr const char* kReservoirPrefix = "Reservoir ";
inline constexpr const char* kLastFillContributor = " has last fill contributor ";
inline constexpr const char* kLastFillRenter = " has last fill renter ";
inline constexpr const char* kNoLastFillLink = " but no last fill link\n";

}  // namespace Kwe::Fluvix::FluvixModel::Messages
