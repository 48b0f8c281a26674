/*
 * Keeps lag entries as hand-linked chains and gives node records their starting values. Walks
 * follow next until null, so callers must keep the head, including the new one RemoveFromList may
 * return. A node frees its two chains when it is destroyed.
 */
#include "libfluvix/model/static_records.h"

namespace Kwe::Fluvix::FluvixModel {

FLUVIX_RECORD_POOL(Mnode)
FLUVIX_RECORD_POOL(Mlink)

// ---- LagInfo --------------------------------------------------------------------------------

void LagInfo::Defaults() {
  next = nullptr;
  numLags = 0;
  location = nullptr;
  percent = 1.0f;
}

bool LagInfo::Initialize(Node* n, const float* factors) {
  location = n;
  if (factors) {
    int last = -1;
    for (int i = 0; i < kMaxLagFactors; ++i)
      if (factors[i] != 0.0f) last = i;
    // The count runs through the last nonzero factor, gaps included: nonzero at 0 and 4 gives 5.
    // With none, or just index 0, numLags keeps its earlier value.
    if (last >= 1) numLags = last + 1;
  }
  return true;
}

int LagInfo::GetListLength() const {
  int n = 0;
  for (const LagInfo* e = this; e; e = e->next) ++n;
  return n;
}

LagInfo* LagInfo::GetIndexed(int k) {
  LagInfo* e = this;
  for (int i = 0; i < k && e->next; ++i) e = e->next;
  return e;
}

void LagInfo::Add(LagInfo* entry) {
  LagInfo* tail = this;
  while (tail->next) tail = tail->next;
  // entry must not already be in this list: the link would close a loop and the walks would not
  // end.
  tail->next = entry;
}

// x keeps its next pointer; clear it before FreeChain(x), or the entries after x are freed too.
LagInfo* LagInfo::RemoveFromList(LagInfo* x) {
  if (x == this) return next;
  for (LagInfo* e = this; e->next; e = e->next) {
    if (e->next == x) {
      e->next = x->next;
      break;
    }
  }
  return this;
}

void LagInfo::FreeChain(LagInfo* head) {
  while (head) {
    LagInfo* nxt = head->next;
    delete head;
    head = nxt;
  }
}

LagInfo* LagInfo::CopyChain(const LagInfo* head) {
  LagInfo* first = nullptr;
  LagInfo* last = nullptr;
  for (const LagInfo* e = head; e; e = e->next) {
    auto* c = new LagInfo();
    c->location = e->location;
    c->percent = e->percent;
    c->numLags = e->numLags;
    c->lagInfoData = e->lagInfoData;
    if (last) last->next = c;
    else first = c;
    last = c;
  }
  return first;
}

// ---- AnnotateList ---------------------------------------------------------------------------

int AnnotateList::IndexOf(std::int32_t id) const {
  // With duplicate IDs the lowest position wins.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ID == id) return static_cast<int>(i);
  return -1;
}

// ---- Mnode / Mlink --------------------------------------------------------------------------

Mnode::Mnode() { Defaults(); }

Mnode::~Mnode() {
  LagInfo::FreeChain(pumpLagi);
  LagInfo::FreeChain(infLagi);
}

void Mnode::Defaults() {
  // Overwrites the entries present; the vector keeps its size.
  for (auto& p : priority) p = 100;
  for (auto& p : demr) p = 100;
  idstrmfraction.fill(1.0f);
  watchFactors.fill(1.0f);
  hydTable = 0;
}

std::array<WatchLinks*, 7> Mnode::WatchLinkArrays() {
  // These point into this node and dangle once it is destroyed.
  return {&watchMaxLinks, &watchMinLinks, &watchLnLinks, &watchLogLinks, &watchExpLinks, &watchSqrLinks, &watchPowLinks};
}

Mlink::Mlink() = default;

}  // namespace Kwe::Fluvix::FluvixModel
