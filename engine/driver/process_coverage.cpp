#include "engine/driver/process_coverage.h"

#include <algorithm>

#include "engine/driver/driver_messages.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

std::string FirstProcessNotSimulated(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // The accounts accrue and are charged, but an account cannot release to a demand yet: without
  // the demand releases every owner link stays closed, so no basin with owners runs correctly.
  if (info.ownerListLen > 0) return "storage accounts (owner links)";
  // Balancing gives excess water to accounts without the rent and last-fill orders.
  for (int k = 0; k < info.ownerListLen; ++k) {
    const Link* o = info.ownerList[k];
    if (o->mrlInfo->irent != 0) return "rental pool (link " + o->name + ")";
    if (o->m->lastFill > 0) return "last fill (link " + o->name + ")";
  }
  for (const Node* r : info.resList)
    if (r->m->lastFillLink) return "last fill (node " + r->name + ")";
  if (info.childListLen > 0) return "child reservoirs";
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[i];
    if (l->m->loss_coef >= 1) return "routing links (link " + l->name + ")";
    if (l->m->loss_coef > 0) return "channel losses (link " + l->name + ")";
  }
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[i];
    const Mnode& m = *n->m;
    const MnInfo& r = *n->mnInfo;
    if (m.idstrmx[0] || m.pdstrm) return "return flows (node " + n->name + ")";
    if (r.gwoutLink || m.pcap > 0 || m.infLagi || m.pumpLagi)
      return "groundwater infiltration, seepage or pumping (node " + n->name + ")";
    if (m.PartialFlows && std::any_of(m.PartialFlows->begin(), m.PartialFlows->end(), [](std::int32_t v) { return v != 0; }))
      return "partial flows of an earlier run (node " + n->name + ")";
    if (n->NodeType() == NodeTypes::Reservoir && n->RESnext && n->RESnext != n) return "child reservoirs";
  }
  return {};
}

void RequireSimulatedProcesses(Model* mi) {
  const std::string missing = FirstProcessNotSimulated(mi);
  if (!missing.empty()) throw FluvixException(std::string(DriverMessages::kNotSimulated) + missing);
}

int GroundwaterWithoutAquifer(Model* n, bool& convgw) {
  MinfoStr& info = *n->mInfo;
  if (Node* pool = info.artGroundWatN) {
    for (LinkList* c = pool->out; c && c->link; c = c->next) {
      Link* l = c->link;
      if (l == info.gwaterToInf) continue;
      l->mlInfo->lo = 0;
      l->mlInfo->hi = l->to->m ? l->to->m->pcap : 0;
    }
    for (LinkList* c = pool->in; c && c->link; c = c->next) {
      Link* l = c->link;
      if (l == info.infToGwater) continue;
      l->mlInfo->lo = l->mlInfo->hi = 0;
    }
  }
  convgw = info.Iteration > 0;
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
