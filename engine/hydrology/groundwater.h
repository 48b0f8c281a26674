#pragma once
// The groundwater pool: every iteration its links are reset and set again from the last solve by
// reservoir seepage, routing lags, demand infiltration and pumping depletion.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One groundwater iteration; convg receives whether every groundwater amount has settled.
void gwater(Model* mi, std::int32_t& maxd2, bool& convg, Model* mi1);
bool seepage(Model* mi, std::int32_t& totsep);
bool pump(Model* mi, std::int32_t& totdep);
// Splits a demand just reset between its demand link and its infiltration link.
void GWCalculateDemandLinks(Model* mi, Node* n);
// Pumping that serves only storage steps is closed on natural-flow steps.
void GWStorageStepOnly(Model* mi, std::int32_t iodd);

}  // namespace Kwe::Fluvix::FluvixModel
