#pragma once
// Tail-water and turbine-efficiency lookups and the mean hydropower of a reservoir over a step,
// computed for the output after the step has converged.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

inline constexpr const char* kCannotInterpolate = "Can't interpolate line y=c for 2 x's.";

// Tail-water elevation z at release x.
void TailWaterElev(std::int32_t x, float& z, const Node* n);
// Turbine efficiency at head hd and flow qpo; qpo becomes the flow the table allows.
float surfcalc(const Node* n, float hd, std::int32_t& qpo, Model* m);
// The line through (x1, y1) and (x2, y2) at x; y1 when x1 = x2.
float interpolate(float x, float x1, float y1, float x2, float y2, Model* mi);
// The demands that take water straight from each reservoir (demDirect), in the demand list's
// order: gathered once for all reservoirs of a step.
using DirectDemands = std::unordered_map<const Node*, std::vector<const Node*>>;
DirectDemands DirectDemandsByReservoir(const Model* mi);
// Mean power of the current step into avg_hydropower[mon]; also the head, and the release
// (iprel) and bypass (ipinf) of a parent reservoir. direct holds the demands n serves directly.
void CalcMeanHydroPower(Model* mi, Node* n, int mon, const std::vector<const Node*>& direct);

}  // namespace Kwe::Fluvix::FluvixModel
