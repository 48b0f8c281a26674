#include "engine/routing/routing.h"

#include <string>
#include <vector>

#include "engine/network/utils.h"
#include "libfluvix/model/runtime_records.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
const std::string kEndRouting = "EndRouting";
const std::string kZeroFlowLink = "ZeroFlowLink";
}  // namespace

void Routing::CreateListRoutingLinks(Model* mi) {
  FreeLinkListChain(mi->routingLinks);
  mi->routingLinks = nullptr;
  LinkList** tail = &mi->routingLinks;
  for (Link* l = mi->firstLink; l; l = l->next) {
    if (!l->m || l->m->loss_coef != 1.0f) continue;
    *tail = new LinkList(l);
    tail = &(*tail)->next;
  }
}

void Routing::AddRoutingLinksStructure(Model* mi) {
  std::vector<Link*> routing;
  for (Link* l = mi->firstLink; l; l = l->next)
    if (l->m && l->m->loss_coef >= 1) routing.push_back(l);
  for (Link* l : routing) {
    const std::string end = kEndRouting + std::to_string(l->number);
    // A model prepared once already ends the link at its own node.
    if (!l->to || l->to->name == end) continue;
    Node* old = l->to;
    Node* n = mi->AddNewNode(true);
    n->name = end;
    n->description.clear();
    Link* z = mi->AddRealLink(n, old);
    z->name = kZeroFlowLink + std::to_string(l->number);
    z->mrlInfo = std::make_unique<MrlInfo>();
    Utils::DisConnectToNode(l);
    Utils::ConnectToNode(l, n);
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
