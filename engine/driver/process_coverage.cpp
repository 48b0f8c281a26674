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

std::string BackRoutingNotSimulated(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  // With storage accounts a few basins still leave water made or a node a unit out of balance:
  // where holding a routing outlet to the same-step share its reach returned has no solution, and
  // where a flow-through return or the evaporation settles differently between the last two
  // solves of a step.
  if (info.ownerListLen > 0) {
    const Link* o = info.ownerList[0];
    return "back-routing with storage accounts" + (o ? " (link " + o->name + ")" : std::string());
  }
  return {};
}

void RequireSimulatedBackRouting(Model* mi) {
  const std::string missing = BackRoutingNotSimulated(mi);
  if (!missing.empty()) throw FluvixException(std::string(DriverMessages::kNotSimulated) + missing);
}

}  // namespace Kwe::Fluvix::FluvixModel
