#include "engine/driver/process_coverage.h"

#include "engine/driver/driver_messages.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

std::string FirstProcessNotSimulated(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // A mother stores what her children's accounts hold; with no account among them there is
  // nothing that would target or hold her water.
  for (int i = 0; i < info.parentListLen; ++i) {
    const Node* p = info.parentList[static_cast<std::size_t>(i)];
    if (p->mnInfo->ownerType != 56) return "child reservoirs without storage accounts (node " + p->name + ")";
  }
  return {};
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
