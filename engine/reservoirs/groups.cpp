/*
 * Splits the storage of a reservoir group into the mother's own part and the parts of her
 * children, and carries the own part from step to step. InitGroupStorages seeds ownStend from the
 * starting volumes; StartGroupStorages then turns ownStend into ownStart and rebuilds the mother's
 * whole start from it. NodeStart and NodeEvaporation pick the own or the whole figure for a node.
 */
#include "engine/reservoirs/groups.h"

#include <algorithm>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

template <class F>
std::int64_t OverChildren(const MinfoStr& info, const Node* mother, F f) {
  // Summed in 64 bits because several 32-bit volumes together can exceed the 32-bit range; callers
  // that store the result clamp it.
  std::int64_t sum = 0;
  for (int k = 0; k < info.childListLen; ++k) {
    const Node* c = info.childList[static_cast<std::size_t>(k)];
    if (c->myMother == mother) sum += f(c);
  }
  return sum;
}

std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -2147483647, 2147483647)); }

}  // namespace

bool IsGroupMother(const Node* n) {
  return n->mnInfo && n->mnInfo->parent && n->RESnext && n->RESnext != n;
}

std::int32_t NodeStart(const Node* n) { return IsGroupMother(n) ? n->mnInfo->ownStart : n->mnInfo->start; }

std::int32_t NodeEvaporation(const Node* n) { return IsGroupMother(n) ? n->mnInfo->ownEvap : n->mnInfo->evpt; }

std::string GroupStartingVolumeProblem(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  for (const Node* r : info.resList) {
    if (!IsGroupMother(r)) continue;
    const std::int64_t children = OverChildren(info, r, [](const Node* c) { return c->m->starting_volume; });
    if (children <= r->m->starting_volume) continue;
    return "Reservoir " + r->name + " starts with " + std::to_string(r->m->starting_volume) +
           " (starting_volume), less than her child reservoirs start with (" + std::to_string(children) +
           "): a mother's starting_volume is the water of the whole reservoir, her children's included";
  }
  return {};
}

void RequireGroupStartingVolumes(Model* mi) {
  const std::string problem = GroupStartingVolumeProblem(mi);
  if (!problem.empty()) throw FluvixException(problem);
}

void InitGroupStorages(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  for (Node* r : info.resList) {
    if (!IsGroupMother(r)) continue;
    const std::int64_t children = OverChildren(info, r, [](const Node* c) { return c->m->starting_volume; });
    // A starting_volume of 100 with children at 30 and 50 leaves ownStend at 20; children that
    // exceed the mother leave 0, not a negative storage.
    r->mnInfo->ownStend = Clamp32(std::max<std::int64_t>(0, r->m->starting_volume - children));
  }
}

void StartGroupStorages(Model* mi) {
  const MinfoStr& info = *mi->mInfo;
  for (Node* r : info.resList) {
    if (!IsGroupMother(r)) continue;
    MnInfo& m = *r->mnInfo;
    m.ownStart = m.ownStend;
    m.ownEvap = 0;
    // The children's starts must already be set for this step: an own part of 20 with children at
    // 25 and 45 gives a start of 90.
    m.start = Clamp32(m.ownStart + OverChildren(info, r, [](const Node* c) { return c->mnInfo->start; }));
  }
}

void BoundGroupStorage(Node* mother) {
  if (!mother->mnInfo) return;
  if (Link* l = mother->mnInfo->groupStorageLink) l->mlInfo->hi = std::max(0, mother->m->max_volume);
}

}  // namespace Kwe::Fluvix::FluvixModel
