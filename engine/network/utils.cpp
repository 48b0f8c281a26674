#include "engine/network/utils.h"

#include <vector>

namespace Kwe::Fluvix::FluvixModel {

namespace {
void PushHead(LinkList*& head, Link* l) {
  auto* cell = new LinkList(l);
  cell->next = head;
  head = cell;
}

void DropLastCell(LinkList*& head, const Link* l) {
  LinkList** hit = nullptr;
  // hit holds the address of the pointer leading to the cell, so unlinking the head needs no
  // special case.
  for (LinkList** cell = &head; *cell; cell = &(*cell)->next)
    if ((*cell)->link == l) hit = cell;
  if (!hit) return;
  LinkList* dead = *hit;
  *hit = dead->next;
  delete dead;
}
}  // namespace

void Utils::ConnectFromNode(Link* link, Node* node) {
  link->from = node;
  PushHead(node->out, link);
}

void Utils::ConnectToNode(Link* link, Node* node) {
  link->to = node;
  PushHead(node->in, link);
}

void Utils::DisConnectFromNode(Link* link) {
  if (link->from) DropLastCell(link->from->out, link);
}

void Utils::DisConnectToNode(Link* link) {
  if (link->to) DropLastCell(link->to->in, link);
}

void Utils::CompactLinkLists(Model* mi) {
  // All new cells are made before any old one is freed, so that the allocator hands out fresh
  // memory in order rather than the holes the old cells leave.
  std::vector<LinkList*> old;
  for (Node* n = mi->firstNode; n; n = n->next) {
    for (LinkList** head : {&n->in, &n->out}) {
      old.push_back(*head);
      LinkList** tail = head;
      for (const LinkList* c = old.back(); c; c = c->next) {
        *tail = new LinkList(c->link);
        tail = &(*tail)->next;
      }
    }
  }
  for (LinkList* chain : old) FreeLinkListChain(chain);
}

}  // namespace Kwe::Fluvix::FluvixModel
