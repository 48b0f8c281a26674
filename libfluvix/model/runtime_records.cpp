/*
 * Manages the lifetime of the run records: who frees which chain, how references to a node or link
 * are dropped before it is freed, and how the model-wide lists are sized. The Forget methods null
 * matching pointers, compact the lists and unlink chain cells. In MinfoStr they also discard the
 * flat loop arrays, which hold raw pointers into other records. Arrays then rebuilds these on the
 * next call, and otherwise returns the cached set while the network's counts are unchanged.
 */
#include "libfluvix/model/runtime_records.h"

#include <algorithm>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

FLUVIX_RECORD_POOL(MnInfo)
FLUVIX_RECORD_POOL(MlInfo)
FLUVIX_RECORD_POOL(MrlInfo)

namespace {
template <class T>
void ClearIfEqual(T*& ref, const T* target) {
  if (ref == target) ref = nullptr;
}

// Entries of a fixed-capacity list that name a freed object are removed and the rest moved up.
template <class T>
void DropEntries(std::vector<T*>& list, std::int32_t* len, const T* target, int firstIndex = 0) {
  // Compacts in place and keeps the order. Dropping A from A, B, A, C with length 4 leaves B, C,
  // two nulls and length 2. Without a length field the list itself is shortened instead.
  const int n = len ? *len : static_cast<int>(list.size());
  int w = firstIndex;
  for (int r = firstIndex; r < n && r < static_cast<int>(list.size()); ++r)
    if (list[r] != target) list[w++] = list[r];
  for (int r = w; r < n && r < static_cast<int>(list.size()); ++r) list[r] = nullptr;
  if (len) *len = w;
  else list.resize(w);
}
}  // namespace

// Removes all matching cells, not just the first. After a delete the loop does not advance,
// because the slot already holds the next cell to test.
void DropLinkCells(LinkList*& head, const Link* l) {
  for (LinkList** cell = &head; *cell;) {
    if ((*cell)->link == l) {
      LinkList* dead = *cell;
      *cell = dead->next;
      delete dead;
    } else {
      cell = &(*cell)->next;
    }
  }
}

MnInfo::~MnInfo() { FreeLinkListChain(balanceLinks); }

void MnInfo::Forget(const Node* n) {
  ClearIfEqual(hydraulicCapNode, n);
  ClearIfEqual(resBalanceNode, n);
  ClearIfEqual(flowThruAllocNode, n);
}

void MnInfo::Forget(const Link* l) {
  for (Link** ref : {&outLetL, &hydraulicCapLink, &resLastFillLink, &spillLink, &targetLink, &evapLink,
                     &excessStoLink, &gwoutLink, &gwrtnLink, &demLink, &infLink, &chanLossLink, &routingLink,
                     &flowThroughReturnLink, &flowThruReleaseLink, &flowThruSTGLink})
    ClearIfEqual(*ref, l);
  // The chain owns its cells but not the links, so only the cell goes here.
  DropLinkCells(balanceLinks, l);
}

MlInfo::~MlInfo() {
  FreeLinkListChain(cLinkL);
  FreeLinkListChain(rLinkL);
}

void MlInfo::Forget(const Link* l) {
  DropLinkCells(cLinkL, l);
  DropLinkCells(rLinkL, l);
}

MinfoStr::MinfoStr(int nnn, int nln)
    : demList(nnn),
      childList(nnn),
      parentList(nnn),
      ownerList(nln),
      realNodesList(nnn),
      importNodes(nnn),
      inflowNodes(nnn),
      realLinkList(nln),
      variableCapLinkList(nln),
      accrualLinkList(nln),
      lastFillLinkList(nln),
      nList(2 * static_cast<std::size_t>(nnn) + 5),
      lList(2 * static_cast<std::size_t>(nnn) + nln + 35010),
      outputNodeList(nnn),
      outputLinkList(nln),
      ownerChanlossList(nln) {
  ownerChanlossListLen = 0;
  // The constructor takes the next free numbers, so the count of existing objects is one less. The
  // entries themselves start as null and are filled later.
  realNodesListLen = nnn - 1;
  realLinkListLen = nln - 1;
}

bool MinfoStr::Initialize(Model* mi) {
  // The nodes are added to the model in this order, each with its run record at once. artGroupN is
  // not created here and stays null.
  for (Node** slot : {&artInflowN, &artStorageN, &artDemandN, &artSpillN, &artMassN, &artGroundWatN}) {
    Node* n = mi->AddNewNode(false);
    n->mnInfo = std::make_unique<MnInfo>();
    *slot = n;
  }
  SMOOTHHYDCAP = 20;
  GWSMOOTH = 500;
  ACCUMSHTLIMIT = 30;
  SMOOTHFLOTHRU = 40;
  SMOOTHOPER = 30;
  return true;
}

void MinfoStr::Forget(const Node* n) {
  for (Node** ref : {&artInflowN, &artStorageN, &artDemandN, &artSpillN, &artMassN, &artGroupN, &artGroundWatN})
    ClearIfEqual(*ref, n);
  DropEntries(demList, &demListLen, n);
  DropEntries(resList, nullptr, n);
  DropEntries(childList, &childListLen, n);
  DropEntries(parentList, &parentListLen, n);
  DropEntries(realNodesList, &realNodesListLen, n);
  DropEntries(importNodes, &importNodesLen, n);
  DropEntries(inflowNodes, &inflowNodesLen, n);
  DropEntries(outputNodeList, &outputNodeListLen, n);
  // Solver lists are indexed by number from 1; the remaining nodes were renumbered, so shift them too.
  std::int32_t len = nListLen + 1;
  // Slot 0 is unused, so the length passed in is one more than the count. With 3 nodes len is 4,
  // dropping one brings it to 3, and nListLen becomes 2.
  DropEntries(nList, &len, n, 1);
  nListLen = std::max(0, len - 1);
  // Resetting also puts the built counts back to -1, which forces a rebuild even if a later
  // addition restores the old counts.
  arrays_ = LoopArrays{};
}

void MinfoStr::Forget(const Link* l) {
  for (Link** ref : {&stoToMassBal, &demToMassBal, &spillToMassBal, &massBalToInf, &infToGwater, &gwaterToInf})
    ClearIfEqual(*ref, l);
  DropEntries(ownerList, &ownerListLen, l);
  DropEntries(realLinkList, &realLinkListLen, l);
  DropEntries(variableCapLinkList, &variableCapLinkListLen, l);
  DropEntries(accrualLinkList, &accrualLinkListLen, l);
  DropEntries(lastFillLinkList, &lastFillLinkListLen, l);
  DropEntries(outputLinkList, &outputLinkListLen, l);
  DropEntries(ownerChanlossList, &ownerChanlossListLen, l);
  std::int32_t len = lListLen + 1;
  DropEntries(lList, &len, l, 1);
  lListLen = std::max(0, len - 1);
  arrays_ = LoopArrays{};
}

const LoopArrays& MinfoStr::Arrays(const Model& mi) {
  LoopArrays& a = arrays_;
  // The returned reference shows the new content after a rebuild, so pointers taken from the
  // arrays must not be kept across network changes.
  if (a.builtNodes_ == mi.NextNodeNum && a.builtLinks_ == mi.NextLinkNum && a.builtArcs_ == lListLen &&
      a.builtInflows_ == inflowNodesLen && a.builtReal_ == realNodesListLen)
    return a;
  a = LoopArrays{};
  a.arcs.reserve(static_cast<std::size_t>(std::max(0, lListLen)));
  // Every part takes only what its pass would read: a network still being built may lack some.
  for (int k = 1; k <= lListLen; ++k) {
    const Link* l = lList[static_cast<std::size_t>(k)];
    // A missing link still pushes a null, or arcs[k - 1] would no longer match lList[k].
    a.arcs.push_back(l ? l->mlInfo.get() : nullptr);
  }
  for (const Node* n = mi.firstNode; n; n = n->next) {
    // The slot is the node's index in nodes, taken before the push. A link with flow 7 from slot 0
    // to slot 1 yields a -1 cell and a +1 cell, so summing sign times flow gives -7 and 7.
    const auto slot = static_cast<std::int32_t>(a.nodes.size());
    a.nodes.push_back(n);
    for (const LinkList* c = n->in; c && c->link; c = c->next)
      if (c->link->mlInfo) a.cells.push_back({c->link->mlInfo.get(), slot, 1});
    for (const LinkList* c = n->out; c && c->link; c = c->next)
      if (c->link->mlInfo) a.cells.push_back({c->link->mlInfo.get(), slot, -1});
  }
  for (const Link* l = mi.firstLink; l; l = l->next)
    if (l->mlInfo && !l->mlInfo->isArtificial && l->mrlInfo) a.natural.emplace_back(l->mlInfo.get(), l->mrlInfo.get());
  for (int i = 0; i < inflowNodesLen; ++i) {
    const Node* n = inflowNodes[static_cast<std::size_t>(i)];
    if (const Link* l = n && n->mnInfo ? n->mnInfo->infLink : nullptr) a.inflows.push_back(l->mlInfo.get());
  }
  // The address of pcap is stored, so a later change of its value is seen without a rebuild.
  for (int i = 0; i < realNodesListLen; ++i)
    if (const Node* n = realNodesList[static_cast<std::size_t>(i)]; n && n->m) a.pumpCapacities.push_back(&n->m->pcap);
  if (const Node* pool = artGroundWatN)
    for (const LinkList* c = pool->out; c && c->link; c = c->next)
      if (c->link != gwaterToInf) a.aquiferReturns.push_back(c->link->mlInfo.get());
  // The counts are recorded last, so a build cut short by an exception leaves them at -1 and is
  // repeated.
  a.builtNodes_ = mi.NextNodeNum;
  a.builtLinks_ = mi.NextLinkNum;
  a.builtArcs_ = lListLen;
  a.builtInflows_ = inflowNodesLen;
  a.builtReal_ = realNodesListLen;
  return a;
}

const char* TieObject::KindName() const {
  switch (kind) {
    case Kind::Demand: return "demand";
    case Kind::Reservoir: return "reservoir";
    case Kind::Spill: return "spill";
    case Kind::Link: return "link";
  }
  return "link";
}

}  // namespace Kwe::Fluvix::FluvixModel
