/*
 * Prepares a model's network for solving, copies it into a second model, and reads results back
 * per node. The copy creates all nodes and links first and then joins them by number, because
 * pointers taken from the source still lead into the source until they are looked up in the
 * duplicate. The spill functions work on a network that setnet has already closed: they rely on
 * its reservoir and real-node lists and its hub nodes, and they open or add arcs there. The
 * monthly release figures are summed from the flows held in the links' run records.
 */
#include "engine/network/prepare.h"

#include <algorithm>
#include <vector>

#include "engine/network/utils.h"
#include "libfluvix/model/network_lists.h"
#include "libfluvix/common/saturate.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
constexpr std::int32_t kSinkDemandPriority = 4999;
constexpr std::int32_t kSpillHi = 99999999;
constexpr std::int32_t kSpillBaseCost = 2999999;
// Above every other cost, so that tracking links carry only water that cannot go anywhere else.
constexpr std::int32_t kSpillTrackingCost = 288888888;
constexpr std::int32_t kSpillTrackingHi = 999999;

// Objects of the duplicate by number. Equivalent to Model::FindNode / FindLink by number (a miss
// reports the same text), without a list walk per reference.
class DuplicateIndex {
 public:
  // Reads the numbers once, so it must be built after every object of the duplicate has received
  // its source's number; objects added later are not in it.
  explicit DuplicateIndex(Model* mi2) : mi2_(mi2) {
    for (Node* n = mi2->firstNode; n; n = n->next) NetworkLists::PutAt(nodes_, n->number, n);
    for (Link* l = mi2->firstLink; l; l = l->next) NetworkLists::PutAt(links_, l->number, l);
  }
  Node* NodeAt(int number) const { return Lookup(nodes_, number); }
  Link* LinkAt(int number) const { return Lookup(links_, number); }

  // A null reference stays null. Otherwise the number is read from the object still pointed at, so
  // the source network has to be alive. A reference that already leads into the duplicate finds
  // itself again.
  void Fix(Node*& n) const {
    if (!n) return;
    Node* hit = NodeAt(n->number);
    n = hit ? hit : mi2_->FindNode(n->number);
  }
  void Fix(Link*& l) const {
    if (!l) return;
    Link* hit = LinkAt(l->number);
    l = hit ? hit : mi2_->FindLink(l->number);
  }

 private:
  template <class T>
  static T* Lookup(const std::vector<T*>& v, int number) {
    // A number outside the table gives null instead of an out-of-range read, which sends Fix to
    // the model's own search.
    return number >= 0 && number < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(number)] : nullptr;
  }
  Model* mi2_;
  std::vector<Node*> nodes_;
  std::vector<Link*> links_;
};

// Appends a cell at the tail of a chain, keeping the order of the source list.
void AppendCell(LinkList*& head, LinkList*& tail, Link* l) {
  auto* cell = new LinkList(l);
  if (tail) tail->next = cell;
  else head = cell;
  tail = cell;
}

Node* LastNode(const Model& mi) {
  Node* n = mi.firstNode;
  while (n && n->next) n = n->next;
  // Null for a model without nodes, so the backward loops over src->prev simply do not run.
  return n;
}

int ModelSteps(const Model& mi) { return mi.TimeStepManager ? mi.TimeStepManager->noModelTimeSteps() : 0; }
}  // namespace

void prepnet(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int steps = ModelSteps(*mi);
  for (Node* r : info.resList) {
    Array2D<std::int32_t>& tc = r->mnInfo->targetcontent;
    if (tc.empty()) continue;
    // With 12 steps, a 12 x 1 table has 12 entries, which is not more than 12, so only column 0 is
    // clipped; a 12 x 3 table has 36 and takes its state count from TableStates, limited below to
    // the columns it really has.
    int states = 1;
    const int table = r->m->hydTable;
    // Only a table loaded with more than one state column is clipped beyond column 0.
    if (!mi->HydStateTables.empty() && table > 0 && static_cast<long long>(tc.Rows()) * tc.Cols() > steps)
      states = NetworkLists::TableStates(*mi, table, 1);
    states = std::min(states, tc.Cols());
    const int rows = std::min(steps, tc.Rows());
    for (int t = 0; t < rows; ++t)
      for (int s = 0; s < states; ++s) tc(t, s) = std::min(tc(t, s), r->m->max_volume);
  }
  for (Node* n = mi->firstNode; n; n = n->next) {
    if (n->NodeType() != NodeTypes::Sink) continue;
    // A sink without demand priorities has no entry 0 to write to, so one is made first. Further
    // entries keep their values.
    if (n->m->demr.empty()) n->m->demr.resize(1);
    n->m->demr[0] = kSinkDemandPriority;
  }
}

void FixLinkReference(Model* mi2, Link*& l) {
  if (l) l = mi2->FindLink(l->number);
}

void FixNodeReference(Model* mi2, Node*& n) {
  if (n) n = mi2->FindNode(n->number);
}

void DupNetwork(Model* mi, Model* mi2) {
  // 1. Nodes, oldest first: the duplicate prepends, so its list ends in the source's order.
  for (Node* src = LastNode(*mi); src; src = src->prev) {
    Node* n = mi2->AddNewNode(true);
    n->CopyData(*src);
    // The source's number replaces the one given at creation, because every later step pairs the
    // two networks by number.
    n->number = src->number;
    n->m->selected = src->m->selected;
    n->name = src->name;
    n->description = src->description;
    n->type = src->type;
    n->backRRegionID = src->backRRegionID;
    n->parentFlag = src->parentFlag;
    n->numChildren = src->numChildren;
    // The duplicate starts with an empty run record; no flows or lists of the source's run come
    // along.
    n->mnInfo = std::make_unique<MnInfo>();
    // These three pointers still lead to nodes of mi until step 5 replaces them.
    n->myMother = src->myMother;
    n->RESnext = src->RESnext;
    n->RESprev = src->RESprev;
    // Not part of the node copy, but re-pointed below like every other link reference.
    n->m->lastFillLink = src->m->lastFillLink;
  }
  // 2. Links, in list order.
  for (Link* src = mi->firstLink; src; src = src->next) {
    Link* l = mi2->AddNewLink(true);
    l->CopyData(*src);
    l->number = src->number;
    l->name = src->name;
    l->m->selected = src->m->selected;
    l->mlInfo = std::make_unique<MlInfo>();
  }

  // Built only now that both kinds of object exist and carry their final numbers.
  const DuplicateIndex dup(mi2);
  // 3. Adjacency, cell by cell in the source's order.
  for (Node* src = LastNode(*mi); src; src = src->prev) {
    Node* n = dup.NodeAt(src->number);
    // Cells the node already holds are dropped, since both lists are rebuilt whole; keeping them
    // would enter links twice.
    FreeLinkListChain(n->in);
    FreeLinkListChain(n->out);
    n->in = n->out = nullptr;
    for (auto [from, to] : {std::pair{src->in, &n->in}, std::pair{src->out, &n->out}}) {
      LinkList* tail = nullptr;
      for (LinkList* c = from; c; c = c->next)
        if (c->link) AppendCell(*to, tail, dup.LinkAt(c->link->number));
    }
  }
  // 4. Link ends.
  for (Link* src = mi->firstLink; src; src = src->next) {
    Link* l = dup.LinkAt(src->number);
    l->to = src->to ? dup.NodeAt(src->to->number) : nullptr;
    l->from = src->from ? dup.NodeAt(src->from->number) : nullptr;
  }
  // 5. References still pointing into mi.
  for (Link* l = mi2->firstLink; l; l = l->next) {
    Mlink& m = *l->m;
    for (Link** ref : {&m.accuralLink, &m.exchangeLimitLinks, &m.linkConstraintUPS, &m.linkConstraintDWS,
                       &m.linkChannelLoss})
      dup.Fix(*ref);
    dup.Fix(m.returnNode);
  }
  for (Node* n = mi2->firstNode; n; n = n->next) {
    Mnode& m = *n->m;
    for (Link** ref : {&m.lastFillLink, &m.pdstrm, &m.resBypassL, &m.resOutLink}) dup.Fix(*ref);
    for (auto* arr : m.WatchLinkArrays())
      for (Link*& w : *arr) dup.Fix(w);
    for (Node** ref : {&n->myMother, &n->RESnext, &n->RESprev, &m.demDirect}) dup.Fix(*ref);
    for (Node*& x : m.idstrmx) dup.Fix(x);
    dup.Fix(m.jdstrm);
    // The locations are rewritten in place, so these lag entries must belong to the duplicate and
    // not be shared with mi.
    for (LagInfo* head : {m.infLagi, m.pumpLagi})
      for (LagInfo* e = head; e; e = e->next) dup.Fix(e->location);
  }
  // 6. Settings.
  mi2->iut = mi->iut;
  mi2->timeStep = mi->timeStep;
  mi2->runType = mi->runType;
  mi2->solver = mi->solver;
  mi2->verifySolves = mi->verifySolves;
  mi2->equalShares = mi->equalShares;
  mi2->equalShareSegments = mi->equalShareSegments;
  mi2->iplot = mi->iplot;
  mi2->real_nodes = mi->real_nodes;
  mi2->Nyears = mi->Nyears;
  mi2->nlags = mi->nlags;
  mi2->useLags = mi->useLags;
  mi2->dimensions_x1 = mi->dimensions_x1;
  mi2->dimensions_y1 = mi->dimensions_y1;
  mi2->dimensions_x2 = mi->dimensions_x2;
  mi2->dimensions_y2 = mi->dimensions_y2;
  mi2->maxLags = mi->maxLags;
  mi2->maxit = mi->maxit;
  mi2->accuracy = mi->accuracy;
  mi2->backRouting = mi->backRouting;
  TimeManager& tm2 = *mi2->TimeStepManager;
  const TimeManager& tm = *mi->TimeStepManager;
  tm2.dataStartDate = tm.dataStartDate;
  tm2.startingDate = tm.startingDate;
  tm2.endingDate = tm.endingDate;
  tm2.dataEndDate = tm.dataEndDate;
  // Needs the four dates and mi2->timeStep in place, so it comes after all of them.
  tm2.UpdateTimeStepsInfo(mi2->timeStep);
  // 7. Hydrologic-state tables: reservoirs and bounds only; with no dates the copy reads the
  // bounds of the first column.
  mi2->HydStateTables.clear();
  for (const HydrologicStateTable& src : mi->HydStateTables) {
    HydrologicStateTable t;
    for (Node* r : src.Reservoirs) t.Reservoirs.push_back(r ? dup.NodeAt(r->number) : nullptr);
    t.hydBounds = src.hydBounds;
    mi2->HydStateTables.push_back(std::move(t));
  }
}

void SetupSpillLinks(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  // The cost rises for every reservoir, with or without a spill link, so it depends only on the
  // place in resList: the first gets 2999999, the third 3000001.
  std::int32_t cost = kSpillBaseCost;
  for (Node* r : info.resList) {
    // Reservoirs listed first spill first when spilling is otherwise equal.
    if (Link* s = r->mnInfo->spillLink) {
      s->mlInfo->hi = kSpillHi;
      s->mlInfo->cost = cost;
    }
    ++cost;
  }
  // The builder leaves artificial links with hi 0, so without this the spilled water could not
  // leave the spill node.
  if (info.spillToMassBal) info.spillToMassBal->mlInfo->hi = info.boundCeiling;
}

// Each call adds a new pair of links per real node without looking for earlier ones, so call it
// once for a built network.
void addSpillTrackingLinks(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  Node* hub = info.artMassN;
  auto track = [&](Node* from, Node* to) {
    Link* l = mi->AddNewLink(false);
    Utils::ConnectFromNode(l, from);
    Utils::ConnectToNode(l, to);
    l->mlInfo = std::make_unique<MlInfo>();
    l->mlInfo->isArtificial = true;
    l->mlInfo->hi = kSpillTrackingHi;
    l->mlInfo->cost = kSpillTrackingCost;
    NetworkLists::AppendNumbered(info.lList, info.lListLen, l);
  };
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* v = info.realNodesList[static_cast<std::size_t>(i)];
    // The first link takes surplus water out of the node, the second brings in what the node
    // lacks.
    track(v, hub);
    track(hub, v);
  }
}

void SetupStreamFlows(Node* n, int mon) {
  // Months run from 0 to 11; for any other value, or a node without a run record, nothing is
  // stored.
  if (mon < 0 || mon >= 12 || !n->mnInfo) return;
  long long downstream = 0;
  for (LinkList* c = n->out; c; c = c->next) {
    const Link* l = c->link;
    if (!l || !l->mlInfo || l->mlInfo->isArtificial || !l->mlInfo->isReach) continue;
    downstream += l->mlInfo->flow;
    // Channel loss leaves the upstream node through an arc of its own and is not in the link's
    // flow: flow 90 with loss 10 counts as 100 released.
    if (l->m->loss_coef < 1 && l->mrlInfo)
      downstream += SaturatedRound64(static_cast<double>(l->mrlInfo->closs));
  }
  long long upstream = 0;
  for (LinkList* c = n->in; c; c = c->next) {
    const Link* l = c->link;
    if (l && l->mlInfo && !l->mlInfo->isArtificial && l->mlInfo->isReach) upstream += l->mlInfo->flow;
  }
  MnInfo& ni = *n->mnInfo;
  const auto mo = static_cast<std::size_t>(mon);
  // The sums run in 64 bits and are narrowed only here, so many large flows cannot wrap around on
  // the way.
  ni.upstrm_release[mo] = SaturatedTruncate(static_cast<double>(upstream));
  ni.downstrm_release[mo] = SaturatedTruncate(static_cast<double>(downstream));
  ni.canal_in[mo] = ni.ipinf;
  ni.canal_out[mo] = ni.iprel;
}

}  // namespace Kwe::Fluvix::FluvixModel
