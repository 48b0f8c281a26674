#pragma once
// Every text the run driver reports, in one place: hosts match on them.

#include <cstdint>
#include <string>

namespace Kwe::Fluvix::FluvixModel::DriverMessages {

// Run lifecycle
inline constexpr const char* kBanner = "PROGRAM  FLUVIX    --  RIVER BASIN SIMULATION PACKAGE";
inline constexpr const char* kInitializing = "Initializing model structures...";
inline constexpr const char* kBackRoutingFlag = "Backrouting flag: ";
inline constexpr const char* kStorageAccountsFlag = "Backrouting with storage accounts flag: ";
inline constexpr const char* kNetworkError = "Encountered error - exiting...";
inline constexpr const char* kDoneLoading = "Done loading TimeSeries arrays";
inline constexpr const char* kSolving = "Solving network...";
inline constexpr const char* kReleasing = "Releasing model resources...";
inline constexpr const char* kDone = "Done";
inline constexpr const char* kBackRoutingNetworkName = "Back-Routing Network";
inline constexpr const char* kBackRoutingFileSuffix = "BR.xy";
inline constexpr const char* kTrue = "True";
inline constexpr const char* kFalse = "False";

// Operating loop
inline constexpr const char* kTriggerBackRouting = "-> Triggering Back-Routing Logic";
inline constexpr const char* kLastIter = "             Last Iter: ";
inline constexpr const char* kEndRouting = "->End Routing Iteration";
inline constexpr const char* kBeginRouting = "->Begin Routing Iteration";
inline constexpr const char* kOutputResults = "Output the results of current ";
inline constexpr const char* kWritingTables = "writing Ver8 output";
inline constexpr const char* kSuccess = "Successful completion of program FLUVIX.";

// Iterations
inline constexpr const char* kNoGwConvergence = "No convergence GW iter: ";
inline constexpr const char* kIterationMessed = "Iteration 0 is messed";
inline constexpr const char* kNoFeasibleSolution = " !!! No Feasible Solution in Current Period !!! Bye!";
inline constexpr const char* kMaxIterations = "Ran into maximum iterations";
inline constexpr const char* kSixBlanks = "      ";
inline constexpr const char* kConvgw = " convgw = ";
inline constexpr const char* kConvgWatch = " convgWatch = ";
inline constexpr const char* kConvgFthru = " convgFTHRU = ";
inline constexpr const char* kConvgStend = " convgSTEND = ";
// The flows of one step are 32-bit integers; the hub links carry all the water of a step.
inline std::string TooMuchWater(std::int64_t water, int step) {
  return "The basin takes in " + std::to_string(water) + " units in time step " + std::to_string(step) +
         " (inflow, starting storage, returns and pumping capacity), more than a 32-bit flow can carry (2147483647)";
}

// Infeasible step
inline constexpr const char* kMainActive = "mi1 is active";
inline constexpr const char* kBackRoutingActive = "mi2 is active";
inline constexpr const char* kFixedInfeasibility = "Fixed infeasibility - Look at the spill links added to each node";
inline constexpr const char* kExcessEntering = "Excess water entering node ";   // + from, ", " + flow + " units"
inline constexpr const char* kExcessLeaving = "Excess water leaving node ";     // + to, ", " + flow + " units"
inline constexpr const char* kUnits = " units";
inline constexpr const char* kInternalError = "Internal Fluvix Error.  Too many Nodes or Links";

// Watch and exchange-limit convergence diagnostics
inline constexpr const char* kWatchNotConverged = "(iter, nodenum, difference, current amount) =";
inline constexpr const char* kExchangeLimitIter = " ExchangeLimitLink iter linknum = ";
inline constexpr const char* kExchangeLimitFlow0 = " flow0 ";
inline constexpr const char* kExchangeLimitHi = " hi ";

// Processes of the basin that this build cannot simulate yet; the run is refused rather than
// producing allocations that silently leave them out.
inline constexpr const char* kNotSimulated = "This basin uses a process the engine cannot simulate yet: ";

}  // namespace Kwe::Fluvix::FluvixModel::DriverMessages
