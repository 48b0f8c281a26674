/*
 * Supplies the texts that Model raises through its error event and that the array loaders throw as
 * FluvixException. Failed lookups and removals are reported and the call returns, while a missing
 * time axis, missing records or an undefined node type stops the load. The inline constants can be
 * included from many sources without duplicate definitions.
 */
#pragma once
// Message texts of the data model, kept in one place so they stay exactly as hosts expect them.

namespace Kwe::Fluvix::FluvixModel::Messages {

inline constexpr const char* kInvalidNodeType = "Error: invalid node type";
// Ends in a space because the name or number sought is appended, as in "Could not find node 12".
inline constexpr const char* kCouldNotFindNode = "Could not find node ";
inline constexpr const char* kCouldNotFindLink = "Could not find link ";
inline constexpr const char* kRemoveNullLink = "Attempted to remove a NULL link from Model.";
inline constexpr const char* kRemoveNullNode = "Attempted to remove a NULL node from Model.";
inline constexpr const char* kRemoveNonReservoir = "Error in RemoveReservoir --- found a non-reservoir.";
inline constexpr const char* kWaterRightNotNegative = "link has water right but not negative cost";
inline constexpr const char* kSumOwnAccrualOnly = "SumOwnAccrual is for accrual links only";
inline constexpr const char* kSumStglftOnly = "SumStglft is for accrual links only";
inline constexpr const char* kSumOwnAccrualNeeds = "SumOwnAccrual needs mlInfo and mrlInfo";
inline constexpr const char* kSumStglftNeeds = "SumStglft needs mlInfo and mrlInfo";
inline constexpr const char* kReportTypeUndefined = "LinkReportInfoType type is undefined";
inline constexpr const char* kReportOnlyCoded = " ReportLink is only coded for accrual, owner, and rent links";
// Also thrown when a time manager exists but has no data steps.
inline constexpr const char* kTimeStepManagerUndefined = "TimeStepManager must be defined before you can load data arrays";
inline constexpr const char* kArraysNeedRecords = "Cannot load time series arrays until n->m and n->mnInfo are defined";
inline constexpr const char* kNodeTypeUndefined = "Node type is undefined";
// Raised once per negative element, without the series name; hosts read that from
// seriesBeingChecked.
inline constexpr const char* kNegativeElement = " Array element is negative, setting to zero";
inline constexpr const char* kNoHydDates = "No Hydrologic State Table Dates defined";
inline constexpr const char* kHydDatesProblem = " Problem with dates in Hydrologic State Table";

}  // namespace Kwe::Fluvix::FluvixModel::Messages
