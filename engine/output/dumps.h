#pragma once
// Diagnostic dumps of the solver network's arcs and the mass-balance check of a solve.
//
// Nothing is dumped unless asked for: a node list ("NDUMP", "ndump.txt", NAME.nd, NAME.nd.txt)
// turns on the per-node dump into "DUMPFILE", a marker ("ARCDUMP", "arcdump.txt", NAME.ad,
// NAME.ad.txt) the all-arc dump into "arcdump"; an infeasible step forces the latter on. Every
// one of these names is taken in the folder of the model's file name (the run's output folder),
// so triggers and dumps of one run never meet those of a run elsewhere. The state is
// process-wide: one run at a time.

#include <cstdint>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

inline constexpr const char* kDumpFileName = "DUMPFILE";
inline constexpr const char* kArcDumpFileName = "arcdump";
inline constexpr const char* kSecondStorageStep = "second stg step";
inline constexpr const char* kAfterSolveMain = "after relx, mi1";
inline constexpr const char* kAfterSolveBackRouting = "after relx, mi2";
inline constexpr const char* kDuringNormalIterations = "During Normal iter sequence";
inline constexpr const char* kBeforeSpillAdded = "Before spill added";
inline constexpr const char* kAfterSpillAdded = "After spill added";
inline constexpr const char* kInfeasibleBeforeSpill = "Infeasible solution - Before spill added";
inline constexpr const char* kFixedSeeArcdump = "Fixed infeasibility - Look at the spill links and arcdump file";
inline constexpr const char* kFixedSeeSpillLinks = "Fixed infeasibility - Look at the spill links added to each node";
inline constexpr const char* kUnfixedInfeasibility = "Unfixed infeasibility - Unknown error";
// "sum failed for node {0}, by {1}" and "Total infeas sum {0}".
inline constexpr const char* kSumFailed = "sum failed for node ";
inline constexpr const char* kSumFailedBy = ", by ";
inline constexpr const char* kTotalInfeasSum = "Total infeas sum ";
// "Iteration {0} is messed"
inline constexpr const char* kIterationMessedPrefix = "Iteration ";
inline constexpr const char* kIterationMessedSuffix = " is messed";

// How a link is shown in a per-node dump (1 plain, 2 inflow, 3 target, 4 final storage, 5 demand,
// 7 spill, 8 to groundwater, 9 from groundwater, 10 evaporation, 11 flow-through return).
int getLinkDumpType(const Link* l);
// One dump line of l in the format of its type.
std::string LinkDumpLine(const Link* l, int type);

// The per-node dump: on the first call looks for a node-list trigger file (NDUMP, ndump.txt,
// NAME.nd, NAME.nd.txt) and opens the dump file; then writes the listed nodes' links after label.
void dumpmlb(const char* label, Model* mi);
// The arc dump: on the first call looks for a trigger file (ARCDUMP, arcdump.txt, NAME.ad,
// NAME.ad.txt); while one was found, writes every link after label.
void dumpAll(const char* label, Model* mi);
// Switches the arc dump on without a trigger file (the infeasible step's report).
void setDumpAll(Model* mi);
// Reports, after label, every node whose inflows and outflows differ; 1 if any does, else 0.
std::int32_t DumpInfeasNodes(const char* label, Model* mi);
// Closes the per-node dump and forgets its node list and triggers.
void closefpdumpmlb();
// Closes the arc dump.
void closefpLocal();

}  // namespace Kwe::Fluvix::FluvixModel
