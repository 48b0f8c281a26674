/*
 * Keeps the network as two doubly linked lists that own their nodes and links, and hands out their
 * numbers. Adding links an object in and numbers it. Removing takes it out of its list, closes the
 * gap in the numbers and clears what other objects still point to, and only then deletes it.
 * Reports from static code go to one reference model, chosen per thread during a run and per
 * process otherwise.
 */
#include "libfluvix/model/model.h"

#include <algorithm>
#include <atomic>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/reports.h"
#include "libfluvix/model/messages.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
// Outside a run: the first model constructed, for as long as it lives. When it is destroyed the
// next model constructed takes its place, so no report is ever sent to a freed model.
std::atomic<Model*> gFirstModel{nullptr};
// The model whose run is in progress on this thread.
thread_local Model* tRunReference = nullptr;
}  // namespace

// A run on this thread takes precedence over the process-wide model. The result is null when there
// is neither, so callers have to test it.
Model* Model::RefModel() { return tRunReference ? tRunReference : gFirstModel.load(); }

void Model::FireOnErrorGlobal(const std::string& msg) {
  if (Model* ref = RefModel()) ref->OnFluvixError.Raise(msg);
}

void ReportError(const std::string& msg) { Model::FireOnErrorGlobal(msg); }

void Model::FireOnMessageGlobal(const std::string& msg) {
  if (Model* ref = RefModel()) ref->OnMessage.Raise(msg);
}

// The former reference is kept and put back by the destructor, so scopes can nest: an inner run on
// the same thread gives the outer one its reference back.
RunReferenceScope::RunReferenceScope(Model* mi) : previous_(tRunReference) { tRunReference = mi; }

RunReferenceScope::~RunReferenceScope() { tRunReference = previous_; }

Model::Model() {
  ClearAllEvents();
  Model* none = nullptr;
  // The exchange succeeds only while the slot is null, so a second model leaves the first one
  // registered, even when two threads construct models at once.
  gFirstModel.compare_exchange_strong(none, this);
  Defaults();
  controlinfo = OutputControlInfo();
  Annotations = AnnotateList();
  graphics = GModel();
}

Model::~Model() {
  FreeAll();
  Model* self = this;
  // Empties the slot only if it holds this model; destroying another one leaves the registration
  // alone.
  gFirstModel.compare_exchange_strong(self, nullptr);
}

void Model::ClearAllEvents() {
  // A braced list in a range-for needs elements of one type, so events of different types go into
  // separate loops.
  for (auto* e : {&Init, &IterTop, &IterBottom, &PreBalance, &PostBalance, &PreTimeSeriesLoad, &PostTimeSeriesLoad,
                  &Converged, &End, &StepStart, &StepEnd})
    e->Clear();
  for (auto* e : {&BackRoutInit, &BackRoutIterTop, &BackRoutIterBottom, &BackRoutConverged, &BackRoutEnd}) e->Clear();
  for (auto* e : {&OnFluvixError, &OnMessage, &OnDebug}) e->Clear();
}

void Model::FreeAll() {
  mInfo.reset();
  for (Link* l = firstLink; l;) {
    // The successor is read before the delete, since l->next is gone afterwards.
    Link* nxt = l->next;
    delete l;
    l = nxt;
  }
  for (Node* n = firstNode; n;) {
    Node* nxt = n->next;
    delete n;
    n = nxt;
  }
  firstLink = nullptr;
  firstNode = nullptr;
  FreeLinkListChain(routingLinks);
  routingLinks = nullptr;
}

// Also deletes the present network, so pointers to its nodes and links are invalid after this
// call, as are pointers to the old TimeStepManager. Event handlers stay attached.
void Model::Defaults() {
  FreeAll();
  name = "BASIC TITLE";
  fname = "Untitled";
  iut = 0;
  timeStep = FluvixRunTimeStep::Monthly;
  runType = FluvixRunType::Explicit_Targets;
  iplot = 0;
  Nyears = 1;
  nlags = 5;
  maxLags = 0;
  useLags = 1;
  constMonthly = 0;
  maxit = 100;
  nomaxitmessage = 0;
  WRinitialpriority = 0;
  gw_cp = 0.05f;
  flowthru_cp = 0.00005f;
  relaxAccrual = 0;
  solver = 0;
  verifySolves = 0;
  equalShares = 0;
  equalShareSegments = 100;
  accuracy = 0;
  backRouting = false;
  HasOwnerLinks = HasRentLinks = ExtLastFillRentActive = ExtStorageRightActive = ExtManualStorageRightActive =
      ExtWaterRightsActive = false;

  TimeStepManager = std::make_unique<TimeManager>();
  TimeStepManager->startingDate = Date::FromYmd(1980, 1, 1);
  TimeStepManager->dataStartDate = Date::FromYmd(1980, 1, 1);
  TimeStepManager->endingDate = Date::FromYmd(1981, 1, 1);
  TimeStepManager->dataEndDate = Date::FromYmd(1981, 1, 1);
  // Comes after timeStep and the four dates have been set, so that the manager works from the new
  // values.
  TimeStepManager->UpdateTimeStepsInfo(timeStep);

  accrualDate = Date::FromYmd(1980, 1, 1);
  seasCapDate = Date::FromYmd(1980, 1, 1);
  rentPoolDates.Clear();
  accBalanceDates.Clear();
  HydStateTables.clear();
  numHydTables = 1;

  real_nodes = real_links = 0;
  // Numbering can restart at 1 because FreeAll has emptied both lists.
  NextNodeNum = NextLinkNum = 1;
  dimensions_x1 = dimensions_y1 = 0;
  dimensions_x2 = 20480;
  dimensions_y2 = 2700;
}

// ---- Building -------------------------------------------------------------------------------

void Model::AddNode(Node* n, bool isRealNode) {
  // Nodes go in at the front, so list order is the reverse of number order: three additions give
  // 3, 2, 1. Code that renumbers nodes must compare numbers and not rely on position.
  n->prev = nullptr;
  n->next = firstNode;
  if (firstNode) firstNode->prev = n;
  firstNode = n;
  n->number = NextNodeNum++;
  if (isRealNode) ++real_nodes;
}

Node* Model::AddNewNode(bool isRealNode) {
  auto* n = new Node();
  AddNode(n, isRealNode);
  return n;
}

void Model::AddLink(Link* l, bool isRealLink) {
  l->next = nullptr;
  // lastLink_ is read only when the list has a first link. After FreeAll it may still hold an old
  // address, which this branch passes over and the assignment below replaces.
  if (!firstLink) {
    l->prev = nullptr;
    firstLink = l;
  } else {
    // Start from the remembered tail; the walk only matters if a host relinked the list itself.
    Link* tail = lastLink_ ? lastLink_ : firstLink;
    while (tail->next) tail = tail->next;
    tail->next = l;
    l->prev = tail;
  }
  lastLink_ = l;
  // Links are appended, so numbers rise along the list; Remove depends on this when it renumbers
  // only the links behind the removed one.
  l->number = NextLinkNum++;
  if (isRealLink) ++real_links;
}

Link* Model::AddNewLink(bool isRealLink) {
  auto* l = new Link();
  AddLink(l, isRealLink);
  return l;
}

Link* Model::AddRealLink(Node* from, Node* to) {
  auto* l = new Link();
  l->from = from;
  l->to = to;
  AddLink(l, true);
  // Enters the link in the nodes' own link lists, which AddLink does not do. Either end may be
  // null and is then skipped.
  if (from) from->AddOut(l);
  if (to) to->AddIn(l);
  return l;
}

// ---- Finding --------------------------------------------------------------------------------

Node* Model::FindNode(const std::string& nm, bool silent) const {
  // Unnamed nodes never match, not even a search for "". Of several nodes with the same name the
  // one added last is found, as it stands first in the list; for links it is the one added first.
  for (Node* n = firstNode; n; n = n->next)
    if (!n->name.empty() && n->name == nm) return n;
  // The error goes to the reference model, which need not be the model being searched.
  if (!silent) FireOnErrorGlobal(std::string(Messages::kCouldNotFindNode) + nm);
  return nullptr;
}

Node* Model::FindNode(int number, bool silent) const {
  for (Node* n = firstNode; n; n = n->next)
    if (n->number == number) return n;
  if (!silent) FireOnErrorGlobal(std::string(Messages::kCouldNotFindNode) + std::to_string(number));
  return nullptr;
}

Link* Model::FindLink(const std::string& nm, bool silent) const {
  for (Link* l = firstLink; l; l = l->next)
    if (!l->name.empty() && l->name == nm) return l;
  if (!silent) FireOnErrorGlobal(std::string(Messages::kCouldNotFindLink) + nm);
  return nullptr;
}

Link* Model::FindLink(int number, bool silent) const {
  for (Link* l = firstLink; l; l = l->next)
    if (l->number == number) return l;
  if (!silent) FireOnErrorGlobal(std::string(Messages::kCouldNotFindLink) + std::to_string(number));
  return nullptr;
}

int Model::GetNumNodesUsingHydTable(int index) const {
  int count = 0;
  for (Node* n = firstNode; n; n = n->next)
    if (n->m->hydTable == index) ++count;
  return count;
}

int Model::GetNumLinksUsingHydTable(int index) const {
  int count = 0;
  for (Link* l = firstLink; l; l = l->next)
    if (l->m->hydTable == index) ++count;
  return count;
}

int Model::NumMinorTimeStepsPerMajorTimeStep() const {
  switch (timeStep) {
    case FluvixRunTimeStep::Daily: return 7;
    case FluvixRunTimeStep::TenDays: return 3;
    case FluvixRunTimeStep::FiveDays: return 6;
    // Every step not listed above gives 12, Monthly included.
    default: return 12;
  }
}

// ---- Removing -------------------------------------------------------------------------------

void Model::ForgetLinkReferences(const Link* l) {
  // Runs while l is still allocated but already out of the list. A new field that can name a link
  // has to be cleared here as well, or it will outlive the link it names.
  for (Link* o = firstLink; o; o = o->next) {
    Mlink& m = *o->m;
    if (m.exchangeLimitLinks == l) m.exchangeLimitLinks = nullptr;
    if (m.accuralLink == l) m.accuralLink = nullptr;
    // These also name other links; left set they would point at freed memory.
    if (m.linkConstraintUPS == l) m.linkConstraintUPS = nullptr;
    if (m.linkConstraintDWS == l) m.linkConstraintDWS = nullptr;
    if (m.linkChannelLoss == l) m.linkChannelLoss = nullptr;
    if (o->mlInfo) o->mlInfo->Forget(l);
  }
  for (Node* n = firstNode; n; n = n->next) {
    Mnode& m = *n->m;
    if (m.pdstrm == l) m.pdstrm = nullptr;
    if (m.resBypassL == l) m.resBypassL = nullptr;
    if (m.resOutLink == l) m.resOutLink = nullptr;
    if (m.lastFillLink == l) m.lastFillLink = nullptr;
    for (auto* arr : m.WatchLinkArrays())
      for (auto& w : *arr)
        if (w == l) w = nullptr;
    if (n->mnInfo) n->mnInfo->Forget(l);
  }
  if (mInfo) mInfo->Forget(l);
  // The routing list is rebuilt by the engine; drop the cell so it never names a freed link.
  DropLinkCells(routingLinks, l);
}

bool Model::Remove(Link* l, bool isRealLink) {
  if (!l) {
    FireOnErrorGlobal(Messages::kRemoveNullLink);
    return false;
  }
  // Comes before any change to the list: if it fails, the link stays in place with its number and
  // the counts are unchanged.
  if (!l->Disconnect()) return false;
  if (l->prev) l->prev->next = l->next;
  else firstLink = l->next;
  if (l->next) l->next->prev = l->prev;
  if (lastLink_ == l) lastLink_ = l->prev;
  // Closes the gap: removing 2 from 1, 2, 3, 4 turns 3 and 4 into 2 and 3, and NextLinkNum drops
  // from 5 to 4.
  for (Link* o = l->next; o; o = o->next) --o->number;
  ForgetLinkReferences(l);
  --NextLinkNum;
  if (isRealLink) --real_links;
  delete l;
  return true;
}

void Model::ForgetNodeReferences(const Node* n) {
  for (Node* o = firstNode; o; o = o->next) {
    Mnode& m = *o->m;
    // Every node is compared because the list does not run in ascending order. Removing 3 of 5
    // turns 4 into 3 and 5 into 4.
    if (o->number > n->number) --o->number;

    // Goes through both chains by the address of their heads, since removing the first record
    // changes the head itself. The successor is saved before a record can be deleted.
    for (LagInfo** head : {&m.infLagi, &m.pumpLagi}) {
      for (LagInfo* e = *head; e;) {
        LagInfo* nxt = e->next;
        if (e->location == n) {
          *head = (*head)->RemoveFromList(e);
          e->next = nullptr;
          delete e;
        }
        e = nxt;
      }
    }

    // Keep the remaining return-flow targets in order at the front; vacated slots are empty.
    if (std::find(m.idstrmx.begin(), m.idstrmx.end(), n) != m.idstrmx.end()) {
      // w never passes r, so the entries can be moved within the same arrays, each target with its
      // fraction. Targets A, n, B with 0.5, 0.2, 0.3 become A, B, empty with 0.5, 0.3, 1.0.
      int w = 0;
      for (int r = 0; r < kReturnTargets; ++r) {
        if (m.idstrmx[r] == nullptr || m.idstrmx[r] == n) continue;
        m.idstrmx[w] = m.idstrmx[r];
        m.idstrmfraction[w] = m.idstrmfraction[r];
        ++w;
      }
      for (int r = w; r < kReturnTargets; ++r) {
        m.idstrmx[r] = nullptr;
        m.idstrmfraction[r] = 1.0f;
      }
    }

    if (o->myMother == n) o->myMother = nullptr;
    if (m.demDirect == n) m.demDirect = nullptr;
    // Exchange partners and ring neighbours are plain references too.
    if (m.jdstrm == n) m.jdstrm = nullptr;
    if (o->mnInfo) o->mnInfo->Forget(n);
  }
  for (Link* l = firstLink; l; l = l->next)
    if (l->m->returnNode == n) l->m->returnNode = nullptr;
  for (auto& t : HydStateTables)
    t.Reservoirs.erase(std::remove(t.Reservoirs.begin(), t.Reservoirs.end(), n), t.Reservoirs.end());
  if (mInfo) mInfo->Forget(n);
}

// isRealNode must match the value used when the node was added, or real_nodes goes out of step
// with the list. It is also passed on for every attached link and so decides whether real_links
// drops.
bool Model::Remove(Node* n, bool isRealNode) {
  if (!n) {
    FireOnErrorGlobal(Messages::kRemoveNullNode);
    return false;
  }
  // Links leaving the node, then links entering it, each in list order.
  for (bool outgoing : {true, false}) {
    for (;;) {
      Link* hit = nullptr;
      // The search starts again from the first link after each removal, because the link just
      // found has been deleted. A link from the node to itself already goes in the outgoing pass.
      for (Link* l = firstLink; l; l = l->next)
        if ((outgoing ? l->from : l->to) == n) {
          hit = l;
          break;
        }
      if (!hit || !Remove(hit, isRealNode)) break;
    }
  }
  // Has to run while the node's ring pointers and mother are intact, so before the references to
  // it are cleared.
  if (n->NodeType() == NodeTypes::Reservoir && !RemoveReservoir(n)) return false;

  // Unlinked first, so that ForgetNodeReferences visits only the nodes that remain.
  if (n->prev) n->prev->next = n->next;
  else firstNode = n->next;
  if (n->next) n->next->prev = n->prev;
  n->next = n->prev = nullptr;

  ForgetNodeReferences(n);
  --NextNodeNum;
  if (isRealNode) --real_nodes;
  delete n;
  return true;
}

bool Model::RemoveReservoir(Node* n) {
  if (!n || n->NodeType() != NodeTypes::Reservoir) {
    FireOnErrorGlobal(Messages::kRemoveNonReservoir);
    return false;
  }
  // A reservoir without a complete ring is treated as a ring of one, pointing to itself, so the
  // code below needs no null checks for its neighbours.
  if (!n->RESnext || !n->RESprev) {
    n->RESnext = n->RESprev = n;
  }
  // A node that is its own mother heads the group, and removing it dissolves the whole group.
  if (n->myMother == n) {
    // Read the next member before resetting the current one, so each is visited once.
    for (Node* p = n->RESnext; p && p != n;) {
      Node* nxt = p->RESnext;
      p->myMother = nullptr;
      p->parentFlag = false;
      p->RESnext = p->RESprev = p;
      p = nxt;
    }
    // Every former member now stands alone; joining n's old neighbours would tie them together again.
    n->RESnext = n->RESprev = n;
  } else if (n->myMother) {
    Node* mother = n->myMother;
    // When the last child goes, the mother becomes a reservoir standing alone. With two children
    // the count falls to 1 and the group stays.
    if (--mother->numChildren <= 0) {
      mother->numChildren = 0;
      mother->myMother = nullptr;
      mother->RESnext = mother->RESprev = mother;
    }
  }
  Node* prev = n->RESprev;
  Node* next = n->RESnext;
  // Joins the neighbours only where they still point to n. A mother reset above already points to
  // itself and fails both tests, so she is not tied to anything again.
  if (prev != n) {
    if (prev->RESnext == n) prev->RESnext = next;
    if (next->RESprev == n) next->RESprev = prev;
  }
  n->RESnext = n->RESprev = n;
  return true;
}

// ---- Selection ------------------------------------------------------------------------------

void Model::SelectAll() {
  for (Node* n = firstNode; n; n = n->next) n->m->selected = true;
  for (Link* l = firstLink; l; l = l->next) l->m->selected = true;
}

// The other selection methods only add to what is selected, so call this first when the new choice
// should replace the old one.
void Model::SelectNone() {
  for (Node* n = firstNode; n; n = n->next) n->m->selected = false;
  for (Link* l = firstLink; l; l = l->next) l->m->selected = false;
}

void Model::SelectNodes(int t) {
  // Type 0 stands for every node; another value has to equal the node's type exactly.
  for (Node* n = firstNode; n; n = n->next)
    if (t == 0 || n->type == t) n->m->selected = true;
}

void Model::SelectChildNodes() {
  for (Node* n = firstNode; n; n = n->next)
    if (n->myMother) n->m->selected = true;
}

void Model::SelectLinks(int t) {
  for (Link* l = firstLink; l; l = l->next) {
    bool pick = false;
    switch (t) {
      case 0: pick = true; break;
      // This test walks the whole link list for each link, so the time for case 1 grows with the
      // square of the number of links.
      case 1: pick = IsAccrualLink(l); break;
      case 2: pick = l->IsNaturalFlowLink(); break;
      case 3: pick = l->IsStorageLink(); break;
      default: break;
    }
    if (pick) l->m->selected = true;
  }
}

bool Model::IsAccrualLink(const Link* l) const {
  // Being named by another link is not enough: the link must also end in a reservoir. A null link
  // or a missing end node gives false.
  if (!l || !l->to || l->to->NodeType() != NodeTypes::Reservoir) return false;
  for (Link* o = firstLink; o; o = o->next)
    if (o->m->accuralLink == l) return true;
  return false;
}

}  // namespace Kwe::Fluvix::FluvixModel
