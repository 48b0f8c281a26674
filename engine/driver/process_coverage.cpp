#include "engine/driver/process_coverage.h"

#include "engine/driver/driver_messages.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

std::string FirstProcessNotSimulated(Model*) {
  return {};  // reservoir groups run with or without storage accounts
}

void RequireSimulatedProcesses(Model* mi) {
  const std::string missing = FirstProcessNotSimulated(mi);
  if (!missing.empty()) throw FluvixException(std::string(DriverMessages::kNotSimulated) + missing);
}

std::string BackRoutingNotSimulated(Model*) {
  return {};  // routing links, channel losses, flow-through demands and storage accounts all run
}

void RequireSimulatedBackRouting(Model* mi) {
  const std::string missing = BackRoutingNotSimulated(mi);
  if (!missing.empty()) throw FluvixException(std::string(DriverMessages::kNotSimulated) + missing);
}

}  // namespace Kwe::Fluvix::FluvixModel
