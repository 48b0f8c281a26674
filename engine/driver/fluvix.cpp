#include "engine/driver/fluvix.h"

namespace Kwe::Fluvix::FluvixModel {

#ifndef FLUVIX_VERSION
#define FLUVIX_VERSION "0.0.0"
#endif

std::string Fluvix::Version() { return FLUVIX_VERSION; }

void ModelStatusMsg(const char* text) { Model::FireOnMessageGlobal(text); }

}  // namespace Kwe::Fluvix::FluvixModel
