#pragma once
// The engine's entry class.

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class Fluvix {
 public:
  Fluvix() = default;
  // The engine's version, "major.minor.patch".
  static std::string Version();
};

// Raises text as a message on the reference model.
void ModelStatusMsg(const char* text);

}  // namespace Kwe::Fluvix::FluvixModel
