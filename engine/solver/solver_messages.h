/*
 * Supplies the format strings for an infeasible network, for stops during the solution steps and
 * for failed checks on prices and flows, as inline constants that several source files can include
 * without duplicate definitions.
 */
#pragma once
// Fixed texts of the solver's diagnostic lines; {0}..{4} are replaced by decimal integers.

namespace Kwe::Fluvix::FluvixModel::SolverMessages {

inline constexpr const char* kInfeasible = "PROBLEM IS FOUND TO BE INFEASIBLE.";
inline constexpr const char* kExogenousInto = "EXOGENOUS FLOW INTO NODE {0}.";
inline constexpr const char* kExogenousOutOf = "EXOGENOUS FLOW OUT OF NODE {0}.";
inline constexpr const char* kExitCapacity = "EXIT DURING CAPACITY ADJUSTMENT.";
inline constexpr const char* kNoBreakpoint = "NO BREAKPOINT IS LEFT AND DUAL ASCENT IS STILL POSSIBLE.";
inline constexpr const char* kExitInitial = "EXIT DURING PERFORMING SINGLE NODE RELAXATION ITERATIONS.";
inline constexpr const char* kDecreasedUnbounded = "THE DUAL COST CAN BE DECREASED WITHOUT BOUND.";
inline constexpr const char* kIncreasedUnbounded = "THE DUAL COST CAN BE INCREASED WITHOUT BOUND.";
inline constexpr const char* kExitSingleNode = "EXIT DURING A SINGLE NODE ITERATION AT NODE {0}.";
inline constexpr const char* kExitMultinode = "EXIT DURING TRYING MULTI-NODE PRICE CHANGE.";

// The numbers in braces select the argument, so argument order matters: 7 and -3 give "NONZERO
// DEFICIT AT NODE 7 = -3."
inline constexpr const char* kNonzeroDeficit = "NONZERO DEFICIT AT NODE {0} = {1}.";
inline constexpr const char* kSlacknessViolated = "COMPLEMENTARY SLACKNESS VIOLATED AT ARC {0}: {1}, {2}, {3}.";
inline constexpr const char* kDualPriceUnassigned = "ERR: DUAL PRICE AT NODE {0} NOT ASSIGNED: dfct = {1}.";
// Ends in a colon because the indented detail text below continues it; that text takes five
// values, in the order its labels name them.
inline constexpr const char* kIncorrectDualPrices = "ERR: INCORRECT DUAL PRICES AT ARC {0}:";
inline constexpr const char* kIncorrectDualPricesDetail = "     x, rc, cost, pstart, pend = {0}, {1}, {2}, {3}, {4}.";

}  // namespace Kwe::Fluvix::FluvixModel::SolverMessages
