/*
 * Holds the wording that reports refused input, failed splits and traces for three ways of sharing
 * an amount over a list of bounded records: proportionally, by priority, and by priority under
 * summation constraints. Some texts have numbered placeholders to substitute, while others are
 * plain. The last two belong to the sorted list helpers.
 */
#pragma once
// Every text the distribution routines report; {0}..{2} are replaced by decimal integers.

namespace Kwe::Fluvix::FluvixModel::DistributionMessages {

inline constexpr const char* kNullList = "bad news!  distList is null in constraint:DistributeProportional(..)";
inline constexpr const char* kBadBoundsProportional = "Bad bounds in DistributeProportional routine";
// Has no placeholder, so a number has to be appended after the trailing blank instead of
// substituted.
inline constexpr const char* kUnableExcess = "Unable to distribute water: amount of excess = ";
inline constexpr const char* kDistribution = "Distribution = {0} - {1}";
inline constexpr const char* kRecordLink = "Link {0}, constraintL {1}, constraintH {2}";
// A record that stands for a node rather than a link.
inline constexpr const char* kRecordNode = "Node {0}, constraintL {1}, constraintH {2}";
inline constexpr const char* kUnable = "Unable to distribute water";

inline constexpr const char* kBadNumbersPriority = "Internal Fluvix error, bad numbers in DistributeByPriority";
inline constexpr const char* kBadBoundsPriority = "Bad bounds in DistributeByPriority routine";
inline constexpr const char* kUnablePriority = "unable to distribute by priority: Excess = {0}";

inline constexpr const char* kBadNumbersSummation = "error - bad numbers in DistributeWithSummationConstraints";
// Reports the same condition as the text above and differs from it in the prefix alone.
inline constexpr const char* kBadNumbersSummationChloss =
    "Internal Fluvix error, bad numbers in DistributeWithSummationConstraints";
inline constexpr const char* kBadBoundsSummation = "Bad bounds in DistributeWithSummationConstraints routine";
inline constexpr const char* kUnableSummation = "unable to distribute by priority with summation constraints: Excess = {0}";

inline constexpr const char* kSortAllocFailed = "failed memory chunk allocation in push_alloc_sorted";
// Ends in its own newline, unlike the other texts here.
inline constexpr const char* kPopNullHead = "pop_alloc_sorted: Memory address of head is NULL\n";

}  // namespace Kwe::Fluvix::FluvixModel::DistributionMessages
