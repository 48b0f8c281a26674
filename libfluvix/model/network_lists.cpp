/*
 * Derives the run-time lists of MinfoStr by walking the model's node and link chains, and marks
 * owner, accrual and last-fill links on the way. Order matters: BuildOwnerList comes first,
 * because the last-fill, accrual-structure, flow-through and channel-loss steps read its ownerList
 * or the owner types it sets. BuildAccrualStructure then hangs each owner on its accrual link,
 * which BuildAccrualLinkList and ReportLastFillProblems rely on. Lists with a length field are
 * refilled in place, so entries past that length may be stale and readers must stop at it.
 */
#include "libfluvix/model/network_lists.h"

#include <algorithm>
#include <cstdio>

#include "libfluvix/model/network_messages.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
bool IsReservoir(const Node* n) { return n && n->NodeType() == NodeTypes::Reservoir; }

// Constant-time insert that also works on a null head, giving a one-cell chain. The chain ends up
// in reverse order of the calls: pushing A, B, C yields C, B, A.
void PushHead(LinkList*& head, Link* l) {
  auto* cell = new LinkList(l);
  cell->next = head;
  head = cell;
}
}  // namespace

int NetworkLists::TableStates(const Model& mi, int hydTable, int fallback) {
  // A number naming no table is treated as "no table" rather than read past the array.
  if (mi.HydStateTables.empty() || hydTable <= 0 || hydTable > static_cast<int>(mi.HydStateTables.size()))
    return fallback;
  // n bounds split the range into n + 1 states, so a table with 3 bounds has 4.
  return mi.HydStateTables[static_cast<std::size_t>(hydTable - 1)].NumHydBounds() + 1;
}

int NetworkLists::ReturnLocationCount(const Node& n) {
  // Null entries of idstrmx are unused slots and do not count.
  return static_cast<int>(std::count_if(n.m->idstrmx.begin(), n.m->idstrmx.end(), [](Node* x) { return x; }));
}

bool NetworkLists::IsBypassing(const Node& n) { return n.m->pdstrm && ReturnLocationCount(n) > 0; }

void NetworkLists::BuildDemandList(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  info.demListLen = 0;
  for (Node* n = mi->firstNode; n; n = n->next)
    if (n->NodeType() == NodeTypes::Demand || n->NodeType() == NodeTypes::Sink) Append(info.demList, info.demListLen, n);
}

void NetworkLists::BuildReservoirLists(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  info.resList.clear();
  for (Node* n = mi->firstNode; n; n = n->next)
    if (IsReservoir(n)) info.resList.push_back(n);

  info.childListLen = 0;
  for (Node* n : info.resList)
    if (n->myMother) Append(info.childList, info.childListLen, n);

  // A parent has no mother and shares its ring with another reservoir; a ring that leads straight
  // back to the node itself means no children.
  info.parentListLen = 0;
  for (Node* n : info.resList)
    if (!n->myMother && n->RESnext && n->RESnext != n) Append(info.parentList, info.parentListLen, n);

  info.importNodesLen = 0;
  for (Node* n = mi->firstNode; n; n = n->next)
    if (n->m->import > 0) Append(info.importNodes, info.importNodesLen, n);
}

void NetworkLists::BuildOwnerList(Model* mi, const OwnerRules& rules) {
  MinfoStr& info = *mi->mInfo;
  info.ownerListLen = 0;
  const bool hasTables = !mi->HydStateTables.empty();
  for (Link* l = mi->firstLink; l; l = l->next) {
    Link* acc = l->m->accuralLink;
    // A link that names itself as accrual link is not an owner, and artificial links are never
    // counted as owners.
    if (!acc || acc == l || l->mlInfo->isArtificial) continue;
    if (Node* r = acc->to) {
      if (r->myMother) {
        r->mnInfo->ownerType = 55;
        r->myMother->mnInfo->ownerType = 56;
      } else {
        r->mnInfo->ownerType = (!rules.distinguishSystem || r->m->sysnum != 0) ? 57 : 58;
      }
    }
    Append(info.ownerList, info.ownerListLen, l);
    l->mlInfo->isOwnerLink = true;

    // In a model with tables, a link without one has a single state, so only rentLimit[0] is read.
    // statesWithoutTables applies only when the model has no tables at all; 0 then skips the rent
    // flags.
    int states = hasTables ? (l->m->hydTable != 0 ? TableStates(*mi, l->m->hydTable, 1) : 1) : rules.statesWithoutTables;
    // One rent limit per state: a table with more states than limits is read only as far as they go.
    states = std::min(states, kRentStates);
    MrlInfo& r = *l->mrlInfo;
    // A later non-zero limit overrides irent and a zero leaves it as it was: limits -5, 0, 3 end
    // with irent 1, while -5, 0, 0 end with -1.
    for (int s = 0; s < states; ++s) {
      const std::int32_t limit = l->m->rentLimit[static_cast<std::size_t>(s)];
      if (limit < 0) {
        r.irent = -1;
        r.contribRent = 0;
      } else if (limit > 0) {
        r.irent = 1;
        r.contribRent = 0;
        r.contribLast = 0;
      }
    }
  }
}

void NetworkLists::BuildLastFillLinks(Model* mi, const std::vector<int>& ownerTypes) {
  MinfoStr& info = *mi->mInfo;
  info.lastFillLinkListLen = 0;
  for (Node* n = mi->firstNode; n; n = n->next) {
    // Cleared before the type test, so that a node failing the test keeps no link from an earlier
    // build.
    n->mnInfo->resLastFillLink = nullptr;
    if (std::find(ownerTypes.begin(), ownerTypes.end(), n->mnInfo->ownerType) == ownerTypes.end()) continue;
    for (LinkList* c = n->in; c; c = c->next) {
      Link* l = c->link;
      // The named last-fill link counts only if it really enters this node.
      if (!l || l != n->m->lastFillLink) continue;
      n->mnInfo->resLastFillLink = l;
      l->mlInfo->isLastFillLink = true;
      // With both bounds at zero the link can carry no flow until its upper bound is raised.
      l->mlInfo->hi = l->mlInfo->lo = l->mlInfo->flow = 0;
      Append(info.lastFillLinkList, info.lastFillLinkListLen, l);
    }
  }
}

// Sorts each owner into its accrual link's renter chain (negative irent) or contributor chain
// (everything else, positive irent included). It only adds cells, so the chains must be empty
// beforehand or owners would appear twice.
void NetworkLists::BuildAccrualStructure(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* owner = info.ownerList[static_cast<std::size_t>(i)];
    Link* acc = owner->m->accuralLink;
    acc->mlInfo->isAccrualLink = IsReservoir(acc->to);
    // Several owners may share one accrual link. With lnkallow 500, the first owner moves 500 and
    // zeroes the source; the second sees 0 and leaves the stored capacity alone.
    if (acc->mlInfo->isAccrualLink && acc->m->lnkallow != 0) {
      acc->mrlInfo->lnkSeasStorageCap = acc->m->lnkallow;
      acc->m->lnkallow = 0;
    }
    if (owner->mrlInfo->irent < 0) PushHead(acc->mlInfo->rLinkL, owner);
    else PushHead(acc->mlInfo->cLinkL, owner);
  }
}

// An accrual link that has only renters has an empty cLinkL and is left out.
void NetworkLists::BuildAccrualLinkList(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  info.accrualLinkListLen = 0;
  for (Link* l = mi->firstLink; l; l = l->next)
    if (IsReservoir(l->to) && l->m->cost < 0 && l->mlInfo->cLinkL && l->mlInfo->cLinkL->link)
      Append(info.accrualLinkList, info.accrualLinkListLen, l);
}

// Slot 0 stays unused because numbering starts at 1. The length is a node count, which equals the
// highest index only while the numbers have no gaps.
void NetworkLists::BuildNodeIndex(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  int count = 0;
  for (Node* n = mi->firstNode; n; n = n->next) {
    PutAt(info.nList, n->number, n);
    ++count;
  }
  info.nListLen = count;
}

bool NetworkLists::HasFlowThroughOwners(const Model& mi) {
  const MinfoStr& info = *mi.mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    const Node* d = info.ownerList[static_cast<std::size_t>(i)]->to;
    if (d && d->NodeType() == NodeTypes::Demand && IsBypassing(*d)) return true;
  }
  return false;
}

void NetworkLists::BuildOwnerChanlossList(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const auto owners = [&info](int i) { return info.ownerList[static_cast<std::size_t>(i)]; };
  // Marks may remain from an earlier build, so all candidates are reset before the second pass
  // uses touchedSorted to skip repeats.
  for (int i = 0; i < info.ownerListLen; ++i)
    if (Link* cl = owners(i)->m->linkChannelLoss) cl->m->touchedSorted = 0;
  info.ownerChanlossListLen = 0;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* cl = owners(i)->m->linkChannelLoss;
    if (!cl || cl->m->touchedSorted) continue;
    cl->m->touchedSorted = 1;
    Append(info.ownerChanlossList, info.ownerChanlossListLen, cl);
  }
}

// Needs the reservoir list, the last-fill links and the accrual structure. It does not stop at the
// first hit, so each offending link gets its own line.
bool NetworkLists::ReportLastFillProblems(Model* mi) {
  bool problem = false;
  for (Node* res : mi->mInfo->resList) {
    if (res->mnInfo->resLastFillLink) continue;
    for (LinkList* c = res->in; c; c = c->next) {
      Link* acc = c->link;
      if (!acc || !acc->mlInfo || !acc->mlInfo->isAccrualLink) continue;
      for (LinkList* o = acc->mlInfo->cLinkL; o; o = o->next) {
        if (!o->link || !o->link->m->lastFill) continue;
        Model::FireOnMessageGlobal(std::string(Messages::kReservoirPrefix) + res->name + Messages::kLastFillContributor +
                                   o->link->name + Messages::kNoLastFillLink);
        problem = true;
      }
      for (LinkList* o = acc->mlInfo->rLinkL; o; o = o->next) {
        if (!o->link || !o->link->m->lastFill) continue;
        const std::string text = std::string(Messages::kReservoirPrefix) + res->name + Messages::kLastFillRenter +
                                 o->link->name + Messages::kNoLastFillLink;
        DebugLine() << text;
        problem = true;
      }
    }
  }
  return problem;
}

std::string NetworkLists::BypassManyReturnsText(const Node& n) {
  // The first call only measures, and its result excludes the terminator. The buffer therefore
  // gets one extra byte, which the final resize drops. The cast to long matches the %ld in the
  // format.
  const int size = std::snprintf(nullptr, 0, Messages::kBypassManyReturns, n.name.c_str(), static_cast<long>(n.number));
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), Messages::kBypassManyReturns, n.name.c_str(), static_cast<long>(n.number));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace Kwe::Fluvix::FluvixModel
