#include "engine/output/ties.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/driver/operate_iter.h"
#include "engine/solver/solver_interface.h"
#include "engine/solver/tie_check.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// What an arc of the solver stands for in the model file.
struct ArcOwner {
  TieObject object;
  bool priced = false;  // a demand's delivery or a reservoir's storage: its priority counts
  std::int32_t priority = 0;
};

std::vector<int> OwnersByArc(Model* mi, std::vector<ArcOwner>& owners) {
  const MinfoStr& info = *mi->mInfo;
  std::vector<int> ownerOf(static_cast<std::size_t>(mi->NextLinkNum), -1);
  // Arcs of one object share its entry.
  auto add = [&](TieObject::Kind kind, const std::string& name, bool priced, std::int32_t priority) {
    ArcOwner o;
    o.object.kind = kind;
    o.object.name = name;
    o.priced = priced;
    o.priority = priority;
    owners.push_back(o);
    return static_cast<int>(owners.size()) - 1;
  };
  auto own = [&](const Link* l, int owner) {
    if (l && l->number > 0 && l->number < mi->NextLinkNum) ownerOf[static_cast<std::size_t>(l->number)] = owner;
  };
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[static_cast<std::size_t>(i)];
    if (l && l->from != l->to) own(l, add(TieObject::Kind::Link, l->name, false, 0));
  }
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    if (!n || !n->mnInfo) continue;
    const MnInfo& r = *n->mnInfo;
    const int column = StateColumn(mi, n);
    if (r.demLink) own(r.demLink, add(TieObject::Kind::Demand, n->name, true, PriorityAt(n->m->demr, column)));
    if (r.targetLink || r.excessStoLink || r.outLetL || r.balanceLinks) {
      const int storage = add(TieObject::Kind::Reservoir, n->name, true, PriorityAt(n->m->priority, column));
      for (const Link* l : {r.targetLink, r.excessStoLink, r.outLetL}) own(l, storage);
      for (const LinkList* c = r.balanceLinks; c; c = c->next) own(c->link, storage);
    }
    if (r.spillLink) own(r.spillLink, add(TieObject::Kind::Spill, n->name, false, 0));
  }
  return ownerOf;
}

}  // namespace

void RecordTies(Model* mi, std::int32_t step) {
  std::vector<ResidualArc> arcs;
  if (!LastSolveResidual(mi, arcs)) return;
  const OpenFlows flows = FindOpenFlows(mi->NextNodeNum - 1, arcs);
  std::vector<ArcOwner> owners;
  std::vector<int> ownerOf = OwnersByArc(mi, owners);
  // Equal-share slices belong to their demand.
  const std::vector<SolverArcLink> arcLinks = LastSolveArcLinks(mi);
  if (arcLinks.size() == arcs.size()) {
    ownerOf.resize(arcs.size(), -1);
    for (std::size_t k = 1; k < arcs.size(); ++k) ownerOf[k] = ownerOf[static_cast<std::size_t>(arcLinks[k].link)];
  }
  // Open arcs of the model's objects, by component; and all open arcs of those components.
  std::map<std::int32_t, std::vector<std::size_t>> byComponent, openArcs;
  std::vector<unsigned char> marked(arcs.size(), 0);
  for (std::size_t k = 1; k < arcs.size() && k < ownerOf.size(); ++k) {
    if (!flows.open[k] || ownerOf[k] < 0) continue;
    marked[k] = 1;
    byComponent[flows.component[static_cast<std::size_t>(arcs[k].from)]].push_back(k);
  }
  if (byComponent.empty()) return;
  for (std::size_t k = 1; k < arcs.size(); ++k) {
    if (!flows.open[k]) continue;
    const std::int32_t c = flows.component[static_cast<std::size_t>(arcs[k].from)];
    if (byComponent.count(c)) openArcs[c].push_back(k);
  }
  for (const auto& [component, arcsOf] : byComponent) {
    TieRecord record;
    record.step = step;
    for (const std::size_t k : arcsOf) {
      const ArcOwner& o = owners[static_cast<std::size_t>(ownerOf[k])];
      if (std::find(record.objects.begin(), record.objects.end(), o.object) == record.objects.end())
        record.objects.push_back(o.object);
      if (o.priced && std::find(record.priorities.begin(), record.priorities.end(), o.priority) == record.priorities.end())
        record.priorities.push_back(o.priority);
    }
    // Demands and reservoirs lead: they are what the modeller gives priorities to. By name
    // within each kind, so that the same group reads the same whatever the numbering.
    std::sort(record.objects.begin(), record.objects.end(), [](const TieObject& a, const TieObject& b) {
      auto rank = [](TieObject::Kind k) {
        return k == TieObject::Kind::Demand || k == TieObject::Kind::Reservoir ? 0 : k == TieObject::Kind::Spill ? 1 : 2;
      };
      return rank(a.kind) != rank(b.kind) ? rank(a.kind) < rank(b.kind) : a.name < b.name;
    });
    // One object alone trades with no other: its own parallel arcs (a reservoir's storage below
    // and above target) split the same water among themselves.
    if (record.objects.size() < 2) continue;
    std::sort(record.priorities.begin(), record.priorities.end());
    record.amount = LargestOpenAmount(arcs, openArcs[component], marked);
    mi->mInfo->ties.push_back(std::move(record));
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
