/*
 * Builds a model's run-time records first, then the lists in its mInfo, then the storage-account
 * structure that rests on both. The order matters: the list builders and the loops here read
 * mnInfo and mlInfo, so these are made before anything else looks at a node or link. A result of 1
 * comes from two places. A bypass node with several return locations stops the work at once, so
 * the steps after it do not run, while last-fill problems are looked for only when everything has
 * been built.
 */
#include "libfluvix/import/inspection_network.h"

#include <algorithm>

#include "libfluvix/model/network_lists.h"

namespace Kwe::Fluvix::FluvixModel {

int NetworkInspection::setnet(Model* mi) {
  MinfoStr& info = *mi->mInfo;

  // Capacities as stored: every link with a capacity series counts as variable.
  info.variableCapLinkListLen = 0;
  for (Link* l = mi->firstLink; l; l = l->next)
    if (l->m->maxVariable.getSize() > 0) NetworkLists::Append(info.variableCapLinkList, info.variableCapLinkListLen, l);

  for (Node* n = mi->firstNode; n; n = n->next) n->mnInfo = std::make_unique<MnInfo>();
  for (Link* l = mi->firstLink; l; l = l->next) {
    l->mlInfo = std::make_unique<MlInfo>();
    l->mrlInfo = std::make_unique<MrlInfo>();
    l->mlInfo->cost = l->m->cost;
    l->mlInfo->lo = l->m->min;
    l->mlInfo->hi = l->m->maxConstant;
  }
  mi->maxLags = std::min(mi->nlags, kMaxLagFactors);

  info.realNodesListLen = 0;
  for (Node* n = mi->firstNode; n; n = n->next) NetworkLists::Append(info.realNodesList, info.realNodesListLen, n);
  info.realLinkListLen = 0;
  for (Link* l = mi->firstLink; l; l = l->next) {
    NetworkLists::Append(info.realLinkList, info.realLinkListLen, l);
    l->mlInfo->isReach = true;
  }

  info.Initialize(mi);
  NetworkLists::BuildDemandList(mi);
  NetworkLists::BuildReservoirLists(mi);
  NetworkLists::BuildOwnerList(mi, {.distinguishSystem = false, .statesWithoutTables = 0});

  if (info.ownerListLen > 0) {
    for (int i = 0; i < info.realNodesListLen; ++i) {
      Node* n = info.realNodesList[static_cast<std::size_t>(i)];
      if (!NetworkLists::IsBypassing(*n)) continue;
      if (NetworkLists::ReturnLocationCount(*n) > 1) {
        Model::FireOnMessageGlobal(NetworkLists::BypassManyReturnsText(*n));
        return 1;
      }
      // Reached with at most one return location. Inflow links that name no accrual link keep the
      // flag they had.
      for (LinkList* c = n->in; c; c = c->next)
        if (c->link && c->link->m->accuralLink) c->link->m->flagStorageStepOnly = 1;
    }
  }

  NetworkLists::BuildLastFillLinks(mi, {55, 57});
  // A storage reservoir's outflow is the link that accrues to itself.
  for (Node* n = mi->firstNode; n; n = n->next) {
    const int t = n->mnInfo->ownerType;
    if (t != 55 && t != 57) continue;
    for (LinkList* c = n->out; c; c = c->next) {
      Link* l = c->link;
      if (l && !l->mlInfo->isArtificial && l->from && l->from->NodeType() == NodeTypes::Reservoir &&
          l->m->accuralLink == l) {
        // The first match in the order of the outflow list wins; a node without a match keeps the
        // resOutLink it had.
        n->m->resOutLink = l;
        break;
      }
    }
  }

  NetworkLists::BuildAccrualStructure(mi);
  NetworkLists::BuildAccrualLinkList(mi);
  NetworkLists::BuildNodeIndex(mi);
  info.hasFTOwners = NetworkLists::HasFlowThroughOwners(*mi);
  NetworkLists::BuildOwnerChanlossList(mi);
  return NetworkLists::ReportLastFillProblems(mi) ? 1 : 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
