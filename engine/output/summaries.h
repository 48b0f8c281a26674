#pragma once
// After a step has converged: the step's results copied from the working fields into the output
// arrays (12-entry buffers at the step's position i in its output year, and run-length arrays at
// the model step), each demand's shortage, and the roll-over of the storage accounts.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Each demand's and sink's shortage of the step (ishtm at the model step).
void BuildShortageArray(Model* mi);
// Clears the storage-left and accrual buffers of every link at position i.
void ZeroLinkStoreAccrualArrays(Model* mi, int i);
// Every real link's flow and channel loss into its buffers at position i.
void CalcLinkFlows(Model* mi, int i);
// Every reservoir's start and end storage (at the model step), and its inflow, target, spill,
// evaporation, seepage, groundwater flows, releases, head and power at position i.
void SummarizeReservoirOutput(Model* mi, int i);
// Every real node's inflow, releases, flow-through returns, shortage and groundwater flows at i.
void SummarizeNodeOutputArrays(Model* mi, int i);
// Rolls every account's storage left and accrual over to the next step (prevstglft,
// prevownacrul); group members keep theirs.
void UpdatePrevstglft(Model* mi);
// Every owner link's storage left and accrual into its buffers at position i.
void PrepareOwnerOutput(Model* mi, int i);

}  // namespace Kwe::Fluvix::FluvixModel
