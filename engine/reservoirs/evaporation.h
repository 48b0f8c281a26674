#pragma once
// Reservoir geometry lookups and the evaporation / outlet-capacity estimate that bounds each
// reservoir's evaporation, target, excess and hydraulic-capacity links around every solve.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Area y, elevation z and hydraulic capacity q at storage x.
void area(std::int32_t x, float& y, float& z, std::int32_t& q, const Node* n);
void CalculateNodeEvapAndHydCap(Node* n, Model* mi, std::int32_t startContents, std::int32_t endContents,
                                std::int32_t& evap, std::int32_t& hydCap);
// InitialGuess 1: at the step start, from the targets; 0: inside the iteration, from stend.
void EstimateStartingEvap(Model* mi, int InitialGuess);
// Whether an end storage that moved from stend0 to stend has settled at that iteration.
bool EndStorageSettled(std::int32_t stend, std::int32_t stend0, double pcent, int iteration);
// After a solve: end storages and evaporation; clears convg while end storages move.
void EstimateIterEvap(Model* mi, int iodd, int nmown, bool& convg);
// The end storages the solved flows leave, with the step's evaporation estimate as it stands.
void SettleEndStorages(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
