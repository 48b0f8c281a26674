/*
 * Holds the wording of the ownership bookkeeping's reports as compile-time C strings, so they need
 * no setup at start and can be used from any translation unit. Two are complete templates with a
 * {0} slot; the rest are fragments and short notices to be joined with names and values.
 */
#pragma once
// Every text the ownership bookkeeping reports; {0} is replaced by a decimal integer.

namespace Kwe::Fluvix::FluvixModel::OwnershipMessages {

inline constexpr const char* kSumStgAccrualProblem = "Might be a problem with CalcSumStgAccrual and link {0}";
inline constexpr const char* kSumLastFillProblem = "Might be a problem with CalcSumLastFill and link {0}";
// The spaces inside the quotes belong to the text: a fragment that ends in a space can take a
// value straight after it.
inline constexpr const char* kCalcSumLastFill = " CalcSumLastFill";
inline constexpr const char* kContribLast = " contribLast ";
inline constexpr const char* kContribLastThisSeason = " contribLastThisSeason ";

inline constexpr const char* kOverride150 = "Override SetNonChildRel0 150 constraintHi ";
inline constexpr const char* kOverride181 = "Override SetNonChildRel0 181 constraintHi ";
// These labels start with a space but do not end in one, so whatever is appended needs its own
// separator.
inline constexpr const char* kLink = " Link";
inline constexpr const char* kLinkSeasCap = " Link lnkSeasStorageCap";
inline constexpr const char* kLinkSumPrev = " Link sumPrevOwnAcrul";
inline constexpr const char* kLinkContribLast = " Link contribLast";
inline constexpr const char* kLinkRentEvap = " Link current_rent_evap";
inline constexpr const char* kLinkEvap = " Link current_evap";
inline constexpr const char* kLinkLastEvap = " Link current_last_evap";
inline constexpr const char* kConstraintHiZero = "constraintHi is set to zero";
inline constexpr const char* kRel0NegativeShare = "SetNonChildRel0 214 link ";
inline constexpr const char* kReturnValWhole = " dptr->returnValWhole ";
inline constexpr const char* kLinkHiZero = "link hi is set to zero";

// SetResAccrualRelaxNFstep: an accrual link whose season room is negative.
inline constexpr const char* kRelaxSeasCap = " lnkSeasonStorageCap ";
inline constexpr const char* kRelaxSumPrev = " sumPrevOwnAcrul ";
inline constexpr const char* kRelaxEvap = " evap ";
inline constexpr const char* kRelaxContribLast = " contribLast ";

}  // namespace Kwe::Fluvix::FluvixModel::OwnershipMessages
