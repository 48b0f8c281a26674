#include "engine/driver/process_coverage.h"

#include "engine/driver/driver_messages.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Storage accounts run in reservoirs on their own: accrual, charges and releases to demands. What
// joins them later is refused by name.
std::string StorageAccountsNotSimulated(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  if (info.childListLen > 0) return "child reservoirs";
  if (info.hasFTOwners) return "storage accounts serving flow-through demands";
  if (mi->accBalanceDates.Count() > 0) return "balancing of storage accounts on balance dates";
  if (mi->rentPoolDates.Count() > 0) return "the rental pool of storage accounts (rent dates)";
  if (info.lastFillLinkListLen > 0) return "last fill of storage accounts (link " + info.lastFillLinkList[0]->name + ")";
  for (const Node* r : info.resList) {
    if (r->mnInfo->ownerType == 0) continue;
    if (r->m->sysnum != 0 || r->mnInfo->ownerType == 57)
      return "reservoir systems of storage accounts (node " + r->name + ")";
    if (r->m->lastFillLink || r->mnInfo->resLastFillLink) return "last fill of storage accounts (node " + r->name + ")";
  }
  for (int k = 0; k < info.ownerListLen; ++k) {
    const Link* o = info.ownerList[static_cast<std::size_t>(k)];
    if (o->mrlInfo->irent != 0) return "the rental pool of storage accounts (link " + o->name + ")";
    if (o->m->lastFill > 0) return "last fill of storage accounts (link " + o->name + ")";
    if (o->to && o->to->m && o->to->m->pdstrm) return "storage accounts serving flow-through demands (link " + o->name + ")";
  }
  for (int k = 0; k < info.accrualLinkListLen; ++k) {
    const Link* a = info.accrualLinkList[static_cast<std::size_t>(k)];
    if (a->mlInfo->rLinkL && a->mlInfo->rLinkL->link)
      return "the rental pool of storage accounts (link " + a->name + ")";
  }
  return {};
}

}  // namespace

std::string FirstProcessNotSimulated(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  if (info.ownerListLen > 0) {
    std::string missing = StorageAccountsNotSimulated(mi);
    if (!missing.empty()) return missing;
  }
  if (info.childListLen > 0) return "child reservoirs";
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[i];
    if (l->m->loss_coef > 0 && l->m->loss_coef < 1) return "channel losses (link " + l->name + ")";
  }
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[i];
    const Mnode& m = *n->m;
    if (m.idstrmx[0] || m.pdstrm) return "flow-through demands (node " + n->name + ")";
    if (n->NodeType() == NodeTypes::Reservoir && n->RESnext && n->RESnext != n) return "child reservoirs";
  }
  return {};
}

void RequireSimulatedProcesses(Model* mi) {
  const std::string missing = FirstProcessNotSimulated(mi);
  if (!missing.empty()) throw FluvixException(std::string(DriverMessages::kNotSimulated) + missing);
}

void RequireSimulatedBackRouting(Model* mi) {
  const Link* first = mi->routingLinks ? mi->routingLinks->link : nullptr;
  if (!first) return;
  throw FluvixException(std::string(DriverMessages::kNotSimulated) + "back-routing of routing links (link " + first->name + ")");
}

}  // namespace Kwe::Fluvix::FluvixModel
