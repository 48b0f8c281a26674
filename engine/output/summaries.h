#pragma once
// After a step has converged: the step's results copied from the working fields into the output
// arrays (12-entry buffers at the step's position i in its output year, and run-length arrays at
// the model step), each demand's shortage, and the roll-over of the storage accounts.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

void BuildShortageArray(Model* mi);
void ZeroLinkStoreAccrualArrays(Model* mi, int i);
void CalcLinkFlows(Model* mi, int i);
void SummarizeReservoirOutput(Model* mi, int i);
void SummarizeNodeOutputArrays(Model* mi, int i);
void UpdatePrevstglft(Model* mi);
void PrepareOwnerOutput(Model* mi, int i);

}  // namespace Kwe::Fluvix::FluvixModel
