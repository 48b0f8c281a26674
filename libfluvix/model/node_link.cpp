/*
 * Implements the static side of the network: chains of link cells, nodes that hold an in and an
 * out chain, and links that join two nodes. A node owns the cells of its chains but not the links
 * in them, and Link::Disconnect goes through its end nodes to leave both chains. Whether a link is
 * natural flow, storage, owner or rent is worked out on demand from its end node, its accrual link
 * and its rent limits. The accrual sums and ReportLink walk the owner and rent chains of the run
 * records, and the sums throw if those records are absent.
 */
#include <algorithm>
#include <sstream>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/messages.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

FLUVIX_RECORD_POOL(LinkList)
FLUVIX_RECORD_POOL(Node)
FLUVIX_RECORD_POOL(Link)

// ---- LinkList -------------------------------------------------------------------------------

void FreeLinkListChain(LinkList* head) {
  while (head) {
    // The successor is read before the delete, since the cell cannot be read afterwards.
    LinkList* nxt = head->next;
    delete head;
    head = nxt;
  }
}

// An empty list is one cell whose link is null, so the first Add fills that cell in place. Later
// ones append at the tail, which keeps insertion order at the cost of walking the chain on each
// call.
void LinkList::Add(Link* l) {
  if (!link) {
    link = l;
    return;
  }
  LinkList* tail = this;
  while (tail->next) tail = tail->next;
  tail->next = new LinkList(l);
}

int LinkList::Count() const {
  // The empty list still has its one cell, which the loop would count as 1.
  if (!link) return 0;
  int n = 0;
  for (const LinkList* c = this; c; c = c->next) ++n;
  return n;
}

// With two links, Item(1) takes one step and returns the second, while Item(2) runs off the chain
// and yields null, as a negative index does.
Link* LinkList::Item(int index) const {
  if (index < 0) return nullptr;
  if (!link) return nullptr;
  const LinkList* c = this;
  for (int i = 0; c && i < index; ++i) c = c->next;
  return c ? c->link : nullptr;
}

namespace {
// Puts a new cell at the head of a chain.
void PushHead(LinkList*& head, Link* l) {
  auto* cell = new LinkList(l);
  cell->next = head;
  head = cell;
}

bool UnlinkFirst(LinkList*& head, Link* l) {
  // The loop holds the address of the pointer that leads to the current cell, either head itself
  // or a next field, so removing the first cell needs no case of its own.
  for (LinkList** cell = &head; *cell; cell = &(*cell)->next) {
    if ((*cell)->link == l) {
      LinkList* dead = *cell;
      *cell = dead->next;
      delete dead;
      return true;
    }
  }
  return false;
}
}  // namespace

// ---- Node -----------------------------------------------------------------------------------

Node::Node() : m(std::make_unique<Mnode>()) {
  // A reservoir alone is a ring of one.
  RESnext = RESprev = this;
}

Node::~Node() {
  FreeLinkListChain(in);
  FreeLinkListChain(out);
}

Gnode& Node::Graphics() {
  if (!graphics) graphics = std::make_unique<Gnode>();
  return *graphics;
}

const Gnode& Node::Graphics() const {
  // A const read cannot create the record, so objects without graphics share one default.
  static const Gnode none;
  return graphics ? *graphics : none;
}

NodeTypes Node::NodeType() const {
  // A stored value outside 1 to 4 reads as Undefined, whereas SetNodeType throws on such a value
  // and leaves type unchanged.
  if (type >= 1 && type <= 4) return static_cast<NodeTypes>(type);
  return NodeTypes::Undefined;
}

void Node::SetNodeType(NodeTypes t) {
  const int v = static_cast<int>(t);
  if (v < 1 || v > 4) throw FluvixException(Messages::kInvalidNodeType);
  type = v;
}

// New links go to the front, so the chain runs from newest to oldest. Duplicates are not checked:
// a link added twice has two cells, and RemoveIn takes out one per call.
bool Node::AddIn(Link* l) {
  PushHead(in, l);
  return true;
}

bool Node::AddOut(Link* l) {
  PushHead(out, l);
  return true;
}

bool Node::RemoveIn(Link* l) { return UnlinkFirst(in, l); }
bool Node::RemoveOut(Link* l) { return UnlinkFirst(out, l); }

// Overwrites type and fields of m only. The in and out chains, graphics and mnInfo stay as they
// are, so the target keeps its place in its own network.
void Node::CopyData(const Node& src) {
  type = src.type;
  Mnode& d = *m;
  const Mnode& s = *src.m;
  d.max_volume = s.max_volume;
  d.min_volume = s.min_volume;
  d.starting_volume = s.starting_volume;
  d.powmax = s.powmax;
  d.elev = s.elev;
  d.peakGeneration = s.peakGeneration;
  d.seepg = s.seepg;
  d.pcap = s.pcap;
  d.pcost = s.pcost;
  d.spyld = s.spyld;
  d.trans = s.trans;
  d.Distance = s.Distance;
  d.jdstrm = s.jdstrm;
  d.pdstrm = s.pdstrm;
  d.demDirect = s.demDirect;
  d.import = s.import;
  d.resBypassL = s.resBypassL;
  d.hydTable = s.hydTable;
  d.resOutLink = s.resOutLink;
  d.sysnum = s.sysnum;
  d.selected = s.selected;
  // The back-routing copy of a basin with storage accounts needs its account data too.
  d.GWStorageOnly = s.GWStorageOnly;

  d.adaDemandsM = s.adaDemandsM.Clone();
  d.adaInflowsM = s.adaInflowsM.Clone();
  d.adaTargetsM = s.adaTargetsM.Clone();
  d.adaForcastsM = s.adaForcastsM.Clone();
  d.adaEvaporationsM = s.adaEvaporationsM.Clone();
  d.adaGeneratingHrsM = s.adaGeneratingHrsM.Clone();
  d.adaInfiltrationsM = s.adaInfiltrationsM.Clone();

  LagInfo::FreeChain(d.infLagi);
  LagInfo::FreeChain(d.pumpLagi);
  d.infLagi = LagInfo::CopyChain(s.infLagi);
  d.pumpLagi = LagInfo::CopyChain(s.pumpLagi);
  d.resBalance = s.resBalance ? s.resBalance->Clone() : nullptr;
  d.PartialFlows = s.PartialFlows;

  // The geometry tables are as long as their first column.
  const std::size_t na = s.apoints.size();
  // Returns a copy cut or padded to n entries. With 5 apoints, 3 cpoints gain 2 default entries at
  // the end, and 7 lose their last 2.
  auto resized = [](const auto& v, std::size_t n) {
    auto out = v;
    out.resize(n);
    return out;
  };
  d.apoints = s.apoints;
  d.cpoints = resized(s.cpoints, na);
  d.epoints = resized(s.epoints, na);
  d.hpoints = resized(s.hpoints, na);
  const std::size_t nf = s.flowpts.size();
  d.flowpts = s.flowpts;
  d.twelevpts = resized(s.twelevpts, nf);
  d.qt = s.qt;
  d.ht = s.ht;
  d.efft = s.efft;

  d.watchFactors = s.watchFactors;
  d.watchMaxLinks = s.watchMaxLinks;
  d.watchMinLinks = s.watchMinLinks;
  d.watchLnLinks = s.watchLnLinks;
  d.watchLogLinks = s.watchLogLinks;
  d.watchExpLinks = s.watchExpLinks;
  d.watchSqrLinks = s.watchSqrLinks;
  d.watchPowLinks = s.watchPowLinks;
  d.powvalue = s.powvalue;
  d.idstrmx = s.idstrmx;
  d.idstrmfraction = s.idstrmfraction;
  // The target keeps its own size here: only positions that both sides have are overwritten, and
  // extra entries in the target retain their values.
  for (std::size_t i = 0; i < d.demr.size() && i < s.demr.size(); ++i) d.demr[i] = s.demr[i];
  for (std::size_t i = 0; i < d.priority.size() && i < s.priority.size(); ++i) d.priority[i] = s.priority[i];
}

// Has no effect until the run record exists. A node with hydTable 0 gets state 0 whatever table
// the caller passes.
void Node::setHydStateIndex(const HydrologicStateTable& t) {
  if (!mnInfo) return;
  mnInfo->hydStateIndex = 0;
  if (m->hydTable != 0) mnInfo->hydStateIndex = t.StateLevelIndex;
}

// ---- Link -----------------------------------------------------------------------------------

Link::Link() : m(std::make_unique<Mlink>()) { Defaults(); }

Glink& Link::Graphics() {
  if (!graphics) graphics = std::make_unique<Glink>();
  return *graphics;
}

const Glink& Link::Graphics() const {
  static const Glink none;
  return graphics ? *graphics : none;
}

Link::~Link() = default;

void Link::Defaults() {
  name.clear();
  description.clear();
  type = 0;
  IsAccrualLink = false;
}

bool Link::Disconnect() {
  // An end that was never attached has nothing to remove.
  if (from && !from->RemoveOut(this)) return false;
  if (to && !to->RemoveIn(this)) return false;
  from = nullptr;
  to = nullptr;
  return true;
}

// True for a link into a demand that has a water right date and no accrual link. A cost of 0 or
// more is reported on each such call but does not change the answer, so this query can write
// messages.
bool Link::IsNaturalFlowLink() const {
  if (!to || to->NodeType() != NodeTypes::Demand) return false;
  if (m->accuralLink || m->waterRightsDate.IsMin()) return false;
  if (m->cost >= 0) Model::FireOnErrorGlobal(Messages::kWaterRightNotNegative);
  return true;
}

// The accrual link must end at a reservoir and this link at a demand. Both ends are read afresh,
// so the answer turns false once either link is disconnected.
bool Link::IsStorageLink() const {
  const Link* acc = m->accuralLink;
  return acc && acc->to && acc->to->NodeType() == NodeTypes::Reservoir && to &&
         to->NodeType() == NodeTypes::Demand;
}

// The sign of the limits separates the two kinds of storage link: limits of 0, 50, 0 make an owner
// link and 0, -50, 0 a rent link. One negative entry is enough, so no link is both, and an empty
// set of limits counts as owner.
bool Link::IsOwnerLink() const {
  return IsStorageLink() && std::all_of(m->rentLimit.begin(), m->rentLimit.end(), [](int v) { return v >= 0; });
}

bool Link::IsRentLink() const {
  return IsStorageLink() && std::any_of(m->rentLimit.begin(), m->rentLimit.end(), [](int v) { return v < 0; });
}

namespace {
// Owner links of a group count once, through the group's representative.
bool CountsInSum(const Link* owner) {
  // With groupNumber 3, a link whose groupID is 0 is left out and one with a positive groupID
  // counts. A link with groupNumber 0 needs only its run record to count.
  return owner->mrlInfo && !(owner->m->groupNumber != 0 && owner->mrlInfo->groupID <= 0);
}

template <class Field>
long long SumOverOwners(const Link& acc, Field field) {
  // A 64-bit sum keeps many int values from wrapping before the cap is tested. Callers must have
  // checked acc.mlInfo, which is read here without a test.
  long long sum = 0;
  for (const LinkList* c = acc.mlInfo->cLinkL; c; c = c->next)
    if (c->link && CountsInSum(c->link)) sum += field(*c->link->mrlInfo);
  return sum;
}

// With a cap of 100, a sum of 130 is reported and returned as 100, and -5 is reported and returned
// as 0.
int ClampToCap(const Link& acc, long long sum, const char* what) {
  const int cap = acc.mrlInfo->lnkSeasStorageCap;
  if (sum < 0 || sum > cap) {
    Model::FireOnErrorGlobal(" AccrualLink " + acc.name + what + std::to_string(sum) + " lnkSeasStorageCap " +
                             std::to_string(cap));
    // A negative cap is raised to 0 because std::clamp requires its lower bound not to exceed its
    // upper one.
    return static_cast<int>(std::clamp<long long>(sum, 0, std::max(cap, 0)));
  }
  return static_cast<int>(sum);
}
}  // namespace

int Link::SumOwnAccrual() const {
  if (!IsAccrualLink) throw FluvixException(Messages::kSumOwnAccrualOnly);
  if (!mlInfo || !mrlInfo) throw FluvixException(Messages::kSumOwnAccrualNeeds);
  return ClampToCap(*this, SumOverOwners(*this, [](const MrlInfo& r) { return r.own_accrual; }),
                    " sum of OwnAccrual and contribLast ");
}

int Link::SumContribLast() const {
  if (!IsAccrualLink) throw FluvixException(Messages::kSumOwnAccrualOnly);
  if (!mlInfo || !mrlInfo) throw FluvixException(Messages::kSumOwnAccrualNeeds);
  // Unlike the other two sums, this one is not held to the seasonal capacity.
  return static_cast<int>(SumOverOwners(*this, [](const MrlInfo& r) { return r.contribLast; }));
}

int Link::SumStglft() const {
  if (!IsAccrualLink) throw FluvixException(Messages::kSumStglftOnly);
  if (!mlInfo || !mrlInfo) throw FluvixException(Messages::kSumStglftNeeds);
  long long sum = SumOverOwners(*this, [](const MrlInfo& r) { return r.stglft; });
  // Rent links are added one by one, without the group test that owner links go through.
  for (const LinkList* c = mlInfo->rLinkL; c; c = c->next)
    if (c->link && c->link->mrlInfo) sum += c->link->mrlInfo->stglft;
  return ClampToCap(*this, sum, " sum stglft ");
}

// ---- ReportLink -----------------------------------------------------------------------------

void Link::ReportLink(const std::string& msg, int infoType) const {
  if (infoType < 0 || infoType > 3) throw FluvixException(Messages::kReportTypeUndefined);
  ReportLink(msg, static_cast<LinkReportInfoType>(infoType));
}

void Link::ReportLink(const std::string& msg, LinkReportInfoType infoType) const {
  const int t = static_cast<int>(infoType);
  // A caller can cast any int to the enum, so the range is tested here as well as in the int
  // overload.
  if (t < 0 || t > 3) throw FluvixException(Messages::kReportTypeUndefined);
  auto say = [](const std::string& s) { Model::FireOnErrorGlobal(s); };
  auto str = [](auto v) { return std::to_string(v); };
  say(msg + " " + name);
  const bool all = infoType == LinkReportInfoType::ALL;
  const bool basicStatic = all || infoType == LinkReportInfoType::MLINK;
  const bool working = all || infoType == LinkReportInfoType::MLINFO;
  const bool rights = all || infoType == LinkReportInfoType::MRLINFO;

  if (IsAccrualLink) {
    say(msg + "Accrual Link " + name + " Number " + str(number));
    if (basicStatic) {
      say(" Number " + str(number));
      say(" Cost " + str(m->cost) + " WaterRightDate " + m->waterRightsDate.ToGeneralString());
    }
    if (working && mlInfo) {
      // Owner and rent links are written in full, whatever type was asked for the accrual link
      // itself.
      for (const LinkList* c = mlInfo->cLinkL; c; c = c->next)
        if (c->link) c->link->ReportLink(" ", LinkReportInfoType::ALL);
      for (const LinkList* c = mlInfo->rLinkL; c; c = c->next)
        if (c->link) c->link->ReportLink(" ", LinkReportInfoType::ALL);
    }
    if (rights && mrlInfo) {
      say(" SeasonCap " + str(mrlInfo->lnkSeasStorageCap));
      say(" stglft " + str(mrlInfo->stglft) + " ownacrual " + str(mrlInfo->own_accrual));
      say(" prevstglft " + str(mrlInfo->prevstglft) + " prevownacrul " + str(mrlInfo->prevownacrul));
    }
    return;
  }

  // The tests for the two kinds exclude each other. A link that is neither gets only the name line
  // above and the fixed message.
  const bool owner = IsOwnerLink();
  const bool rent = !owner && IsRentLink();
  if (!owner && !rent) {
    say(Messages::kReportOnlyCoded);
    return;
  }
  if (owner) say("   Owner Link  Number " + str(number));
  else say(msg + "Rent Link " + name + " Number " + str(number));
  if (basicStatic) {
    say(" Number " + str(number));
    const Link* acc = m->accuralLink;
    const int accCap = acc && acc->mrlInfo ? acc->mrlInfo->lnkSeasStorageCap : 0;
    say("  AccrualLink " + (acc ? acc->name : std::string()) + " AccrualLinkSeasonCap " + str(accCap));
    say(" RelativeUseOrder " + str(m->relativeUseOrder) + " hydTable " + str(m->hydTable) + " lastFill " +
        str(m->lastFill) + " groupNumber " + str(m->groupNumber));
    if (m->linkConstraintUPS) say("  linkConstraintUPS " + str(m->linkConstraintUPS->number));
    if (m->linkConstraintDWS) say("  linkConstraintDWS " + str(m->linkConstraintDWS->number));
    // The line appears if at least one limit is not zero, and then lists the zeros too, so
    // positions stay readable.
    if (std::any_of(m->rentLimit.begin(), m->rentLimit.end(), [](int v) { return v != 0; })) {
      std::string limits = " rentLimits";
      for (int v : m->rentLimit) limits += " " + str(v);
      say(limits);
      say(" ");
    }
  }
  if (working && mlInfo) {
    say(" Flow    Flow0   Hi    Lo");
    say("  " + str(mlInfo->flow) + " " + str(mlInfo->flow0) + " " + str(mlInfo->hi) + " " + str(mlInfo->lo));
  }
  if (rights && mrlInfo) {
    say(" capown " + str(mrlInfo->cap_own) + " stglft " + str(mrlInfo->stglft) + " ownacrual " +
        str(mrlInfo->own_accrual));
    say("   prevstglft " + str(mrlInfo->prevstglft) + " prevownacrul " + str(mrlInfo->prevownacrul));
  }
}

// Pointers to other links, such as accuralLink and linkConstraintUPS, are copied as they are and
// go on naming the links that src names, so a copy placed in another network needs them
// redirected. The ends from and to are not touched.
void Link::CopyData(const Link& src) {
  type = src.type;
  IsAccrualLink = src.IsAccrualLink;
  Mlink& d = *m;
  const Mlink& s = *src.m;
  d.maxConstant = s.maxConstant;
  d.min = s.min;
  d.cost = s.cost;
  d.loss_coef = s.loss_coef;
  d.spyldc = s.spyldc;
  d.transc = s.transc;
  d.distc = s.distc;
  d.returnNode = s.returnNode;
  d.lnkallow = s.lnkallow;
  d.accuralLink = s.accuralLink;
  d.waterRightsRank = s.waterRightsRank;
  d.adminNumber = s.adminNumber;
  d.touchedSorted = s.touchedSorted;
  d.lastFill = s.lastFill;
  d.exchangeLimitLinks = s.exchangeLimitLinks;
  d.hydTable = s.hydTable;
  d.flagSecondStgStepOnly = s.flagSecondStgStepOnly;
  d.flagStorageStepOnly = s.flagStorageStepOnly;
  d.flagSTGeqNF = s.flagSTGeqNF;
  d.linkConstraintUPS = s.linkConstraintUPS;
  d.linkConstraintDWS = s.linkConstraintDWS;
  d.linkChannelLoss = s.linkChannelLoss;
  d.maxVariable = s.maxVariable.Clone();
  d.lagfactors = s.lagfactors;
  d.waterRightsDate = s.waterRightsDate;
  d.rentLimit = s.rentLimit;
  // Owner-group data: without it the back-routing copy of an account has no capacity or use order.
  d.capacityOwned = s.capacityOwned;
  d.initialStglft = s.initialStglft;
  d.relativeUseOrder = s.relativeUseOrder;
  d.upsOwner = s.upsOwner;
}

// Follows the same rule as for nodes, but keeps the index in mrlInfo.
void Link::setHydStateIndex(const HydrologicStateTable& t) {
  if (!mrlInfo) return;
  mrlInfo->hydStateIndex = 0;
  if (m->hydTable != 0) mrlInfo->hydStateIndex = t.StateLevelIndex;
}

}  // namespace Kwe::Fluvix::FluvixModel
