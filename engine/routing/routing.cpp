/*
 * Cuts a river network at its routing links, whose water arrives over several time steps, and
 * gives the regions in between a series of arrival shares by step. AddRoutingLinksStructure must
 * run before SplitNetwork, which looks up the links it adds by name; SplitNetwork in turn numbers
 * the regions and multiplies the coefficient rows along the way to the bottom region. The
 * resulting series set the size of the look-ahead window and the link bounds of a second network
 * solved ahead of the main one. Regions, table and highest number belong to the current run and
 * are shared by all the methods here, so SplitNetwork starts by clearing them.
 */
#include "engine/routing/routing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/context/run_context.h"
#include "engine/network/utils.h"
#include "graphassist/model_output_support.h"
#include "graphassist/net_topology.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
// These two prefixes plus the routing link's number are lookup keys as well as labels: later steps
// find the added links again by rebuilding the name, so creation and lookup must use the same
// text.
constexpr const char* kEndRouting = "EndRouting";
constexpr const char* kZeroFlowLink = "ZeroFlowLink";
constexpr const char* kAllZeroReport = "all zero coefficient for a routing link";
constexpr const char* kAllZeroFailure = " all zero coefficient routing link";
constexpr const char* kTooManyLags = " the maximum number of lags has been excedded ";
constexpr const char* kZeroPivot = "Division by zero - Error in Back-routing Code\n";
constexpr const char* kUndefinedNodeType = "Node type is undefined";
constexpr const char* kBackRoutingError = "BackRouting ERROR - in link ";
constexpr std::int32_t kBlockedCost = 99999999;
constexpr double kNoCeiling = 299999999;
constexpr int kMaxRegionLags = 50;

bool IsRoutingStructure(const Link* l) {
  return l->m && l->m->loss_coef >= 1 && !(l->mlInfo && l->mlInfo->isArtificial) && l->from && l->to;
}

std::vector<Link*> RoutingStructureLinks(Model* mi) {
  std::vector<Link*> out;
  for (Link* l = mi->firstLink; l; l = l->next)
    if (IsRoutingStructure(l)) out.push_back(l);
  return out;
}

// R[i], or 0 beyond its end.
double At(const std::vector<float>& R, long i) {
  return i >= 0 && i < static_cast<long>(R.size()) ? static_cast<double>(R[static_cast<std::size_t>(i)]) : 0.0;
}

// Links (or nodes) of a network by number.
template <class T>
std::vector<T*> ByNumber(T* first, int size) {
  // Numbers without an object stay null, so callers must test what they get. The size is held to
  // at least one so that an empty network still yields a valid vector.
  std::vector<T*> out(static_cast<std::size_t>(std::max(size, 1)), nullptr);
  for (T* x = first; x; x = x->next)
    if (x->number >= 0 && x->number < size) out[static_cast<std::size_t>(x->number)] = x;
  return out;
}

// True for a link that passes water on within the same time step. A link without model data counts
// as one, since nothing marks it as routing.
bool JoinsSameStep(const Link* l) {
  return l && l->from && l->to && !(l->mlInfo && l->mlInfo->isArtificial) && !(l->m && l->m->loss_coef >= 1);
}

// Marking runs up and down from the ends of routing links only, so a node that draws on a region
// from the side (a demand diverting from the river, a branch that leaves it) is on neither path.
// Left outside every region its data would enter the look-ahead unrouted while the river it draws
// on is routed. It takes the region it draws from, or else the one it feeds; every routing link's
// ends are marked by now, so this never crosses one.
void JoinSideBranches(Model* mi) {
  // Repeats until a pass changes nothing, because a branch of several nodes may take its region
  // one node per pass. It ends because a node goes from 0 to a region once and is never reset.
  for (bool changed = true; changed;) {
    changed = false;
    for (Node* n = mi->firstNode; n; n = n->next) {
      if (n->backRRegionID != 0) continue;
      std::int32_t region = 0;
      // Incoming links are tried first and the first marked neighbour wins; outgoing links count
      // only while no region has been found.
      for (const LinkList* c = n->in; c && region == 0; c = c->next)
        if (JoinsSameStep(c->link) && c->link->from->backRRegionID > 0) region = c->link->from->backRRegionID;
      for (const LinkList* c = n->out; c && region == 0; c = c->next)
        if (JoinsSameStep(c->link) && c->link->to->backRRegionID > 0) region = c->link->to->backRRegionID;
      if (region == 0) continue;
      n->backRRegionID = region;
      changed = true;
    }
  }
}

}  // namespace

namespace {
// The routing regions of a run and their coefficient table.
struct RoutingRegions {
  // Head of the chain linked through nextUpS. It owns nothing: the holders live in regions, where
  // region r sits at index r - 1.
  RegionHolder* first = nullptr;
  Array2D<float> coef;
  std::int32_t maxRegionID = 0;
  std::vector<std::unique_ptr<RegionHolder>> regions;
};

RoutingRegions& Regions() { return RunContext::Current().Get<RoutingRegions>(RunSlot::Routing); }
}  // namespace

RegionHolder*& RegionHolder::firstRegion() { return Regions().first; }
Array2D<float>& Routing::RegRoutingCoef() { return Regions().coef; }
std::int32_t& Routing::maxRegionID() { return Regions().maxRegionID; }

RegionHolder::RegionHolder()
    : dwsLFlow(kRegionPositions, 0),
      dwsLFlowNFOnly(kRegionPositions, 0),
      MinRTLinkFlow(kRegionPositions, 0.0f),
      MinRTLinkFlowNFOnly(kRegionPositions, 0.0f),
      linkPrevflow(kRegionPositions, 0) {}

// Walks the chain and returns null for an unknown number, including 0, which stands for a node
// outside every region.
RegionHolder* RegionHolder::GetRegion(std::int32_t ID) {
  for (RegionHolder* r = firstRegion(); r; r = r->nextUpS)
    if (r->regionID == ID) return r;
  return nullptr;
}

// The chain head is reset along with the holders it points into, or it would dangle. With the
// highest number at 0, loops over 1..maxRegionID do nothing.
void Routing::ClearRegions() {
  RegionHolder::firstRegion() = nullptr;
  Regions().regions.clear();
  RegRoutingCoef().Clear();
  maxRegionID() = 0;
}

void Routing::CreateListRoutingLinks(Model* mi) {
  FreeLinkListChain(mi->routingLinks);
  mi->routingLinks = nullptr;
  // Points at the slot the next element goes into, which keeps link order and needs no special
  // case for the empty list.
  LinkList** tail = &mi->routingLinks;
  for (Link* l = mi->firstLink; l; l = l->next) {
    if (!l->m || l->m->loss_coef != 1.0f) continue;
    *tail = new LinkList(l);
    tail = &(*tail)->next;
  }
}

void Routing::AddRoutingLinksStructure(Model* mi) {
  // The links are gathered before any are added, so the walk does not run over a list that is
  // growing.
  std::vector<Link*> routing;
  for (Link* l = mi->firstLink; l; l = l->next)
    if (l->m && l->m->loss_coef >= 1) routing.push_back(l);
  for (Link* l : routing) {
    const std::string end = kEndRouting + std::to_string(l->number);
    // A model prepared once already ends the link at its own node.
    if (!l->to || l->to->name == end) continue;
    // The old end is kept before the link is moved, as the new link must still lead there. Link 7
    // from A to B becomes A to EndRouting7, then ZeroFlowLink7 from there to B.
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

std::vector<float> Routing::CoefMatrixInverseLT(const std::vector<float>& c) {
  // Leading entries that are not positive are a pure delay and keep their places as zeros; the
  // inversion starts at the first positive one. For {0, 0.5, 0.5} the reciprocal starts at index 1
  // with 1 / 0.5 = 2, then -(0.5 * 2) / 0.5 = -2, giving {0, 2, -2}.
  std::vector<float> out(c.size(), 0.0f);
  std::size_t z = 0;
  while (z < c.size() && !(c[z] > 0)) ++z;
  const std::size_t n = c.size() - z;
  // A row without a positive entry comes back as zeros, which SplitNetwork later rejects as an
  // all-zero series.
  if (n == 0) return out;
  const double pivot = c[z];
  if (pivot == 0) throw FluvixException(kZeroPivot);
  // The first row of the inverse of an upper-triangular Toeplitz matrix is the reciprocal power
  // series of its first row: b0 = 1/c0, b_j = -(c1 b_{j-1} + ... + cj b0) / c0.
  std::vector<double> b(n, 0.0);
  b[0] = 1.0 / pivot;
  for (std::size_t j = 1; j < n; ++j) {
    double s = 0;
    for (std::size_t i = 1; i <= j; ++i) s += static_cast<double>(c[z + i]) * b[j - i];
    b[j] = -s / pivot;
  }
  for (std::size_t j = 0; j < n; ++j) out[z + j] = static_cast<float>(b[j]);
  return out;
}

void Routing::SplitNetwork(Model* mi) {
  ClearRegions();
  // Zero means not yet assigned, and both numbering passes below skip nodes that have a number, so
  // marks from an earlier split must go first.
  for (Node* n = mi->firstNode; n; n = n->next) n->backRRegionID = 0;
  const std::vector<Link*> links = RoutingStructureLinks(mi);
  std::int32_t next = 1;
  for (Link* l : links) {
    if (l->from->backRRegionID != 0) continue;
    l->from->backRRegionID = next;
    GraphAssist::NetTopology::MarkRoutingRegionNetworkUpStream(mi, l->from, next);
    GraphAssist::NetTopology::MarkRoutingRegionNetworkDownStream(mi, l->from, next);
    ++next;
  }
  // The first pass starts at upstream ends, so a region with no routing link leaving it may still
  // be unmarked. On a river A to B to C with two routing links, A takes region 1, B region 2, and
  // C is found here as region 3.
  std::vector<std::int32_t> newRegions;
  for (Link* l : links) {
    if (l->to->backRRegionID != 0) continue;
    l->to->backRRegionID = next;
    GraphAssist::NetTopology::MarkRoutingRegionNetworkDownStream(mi, l->to, next);
    newRegions.push_back(next);
    ++next;
  }
  maxRegionID() = next - 1;
  if (maxRegionID() <= 0) return;
  JoinSideBranches(mi);
  // The table is as wide as the longest link needs: the highest index with a positive lag factor,
  // plus one.
  int cols = 1;
  for (const Link* l : links)
    for (int k = kMaxLagFactors - 1; k >= 0; --k)
      if (l->m->lagfactors[k] > 0) {
        cols = std::max(cols, k + 1);
        break;
      }

  // One row more than there are regions, so that a region's number is its row index; row 0 belongs
  // to no region.
  const auto rows = static_cast<std::size_t>(maxRegionID()) + 1;
  Array2D<float> coef(maxRegionID() + 1, cols, 0.0f);
  std::vector<bool> flags(rows, false);
  std::vector<std::int32_t> nextRegion(rows, 0);
  const std::int32_t B = GraphAssist::NetTopology::MostDownStreamRegionNo(mi, coef, newRegions, flags, nextRegion);
  // Water in the bottom region B has already arrived, so its row is {1, 0, ...}. Multiplying by it
  // changes nothing, which lets the chain loop below treat B like the others.
  coef(B, 0) = 1.0f;

  // Each holder is put at the front of the chain, which leaves the highest number first, while the
  // owning vector stays in ascending order.
  for (std::int32_t r = 1; r <= maxRegionID(); ++r) {
    auto h = std::make_unique<RegionHolder>();
    h->regionID = r;
    h->nextRegionID = nextRegion[static_cast<std::size_t>(r)];
    h->nextUpS = RegionHolder::firstRegion();
    RegionHolder::firstRegion() = h.get();
    Regions().regions.push_back(std::move(h));
  }
  // An inverted edge carries water against the chain's direction: its row is undone, not applied.
  for (std::int32_t r = 1; r <= maxRegionID(); ++r) {
    const std::int32_t nx = nextRegion[static_cast<std::size_t>(r)];
    if (!flags[static_cast<std::size_t>(r)] || !flags[static_cast<std::size_t>(nx)]) continue;
    std::vector<float> row(coef.Row(r), coef.Row(r) + cols);
    row = CoefMatrixInverseLT(row);
    std::copy(row.begin(), row.end(), coef.Row(r));
  }

  RegRoutingCoef().Resize(maxRegionID() + 1, cols, 0.0f);
  for (std::int32_t r = 1; r <= maxRegionID(); ++r) {
    // Delays in sequence combine by convolution, starting from one unit at step 0. With three
    // columns, {0.6, 0.4, 0} followed by {0, 1, 0} gives {0, 0.6, 0.4}: 60% arrives one step later
    // and 40% two steps later. Products beyond the last column are dropped.
    std::vector<double> acc(static_cast<std::size_t>(cols), 0.0);
    acc[0] = 1.0;
    std::int32_t at = r;
    // A chain visits every region at most once before it reaches B.
    for (std::int32_t guard = 0; guard <= maxRegionID() && at > 0; ++guard) {
      std::vector<double> conv(static_cast<std::size_t>(cols), 0.0);
      for (int i = 0; i < cols; ++i) {
        if (acc[static_cast<std::size_t>(i)] == 0) continue;
        for (int k = 0; i + k < cols; ++k)
          conv[static_cast<std::size_t>(i + k)] += acc[static_cast<std::size_t>(i)] * coef(at, k);
      }
      acc.swap(conv);
      if (at == B) break;
      at = nextRegion[static_cast<std::size_t>(at)];
    }
    RegionHolder& h = *Regions().regions[static_cast<std::size_t>(r - 1)];
    h.R.assign(static_cast<std::size_t>(cols), 0.0f);
    for (int k = 0; k < cols; ++k) h.R[static_cast<std::size_t>(k)] = static_cast<float>(acc[static_cast<std::size_t>(k)]);
    std::size_t lags = 0;
    while (lags < h.R.size() && h.R[lags] == 0) ++lags;
    // A series of zeros would mean that no water ever reaches the bottom region, and later code
    // divides by the first non-zero share, so the run stops here.
    if (lags == h.R.size()) {
      mi->FireOnError(kAllZeroReport);
      throw FluvixException(kAllZeroFailure);
    }
    h.Lags = static_cast<std::int32_t>(lags);
    std::size_t end = lags;
    while (end < h.R.size() && h.R[end] != 0) ++end;
    // For {0, 0.6, 0.4, 0} Lags is 1 and this is 2. Without the trailing zero the run reaches the
    // end and this is 0.
    h.posLastNoPositiveLag = end < h.R.size() ? static_cast<std::int32_t>(end) - 1 : 0;
    std::copy(h.R.begin(), h.R.end(), RegRoutingCoef().Row(r));
  }

  for (std::int32_t r = 1; r <= maxRegionID(); ++r) {
    for (Link* l : links) {
      const std::int32_t a = l->from->backRRegionID, b = l->to->backRRegionID;
      if (a != r || b == a) continue;
      const bool inverted = flags[static_cast<std::size_t>(a)] && flags[static_cast<std::size_t>(b)];
      // The link is recorded with the region it leaves, or with the one it enters when the edge is
      // inverted. If several links qualify for one region, the last in link order stays.
      RegionHolder* h = RegionHolder::GetRegion(inverted ? b : a);
      if (!h) continue;
      h->dwsLink = l;
      h->zeroFlowLink = mi->FindLink(kZeroFlowLink + std::to_string(l->number), true);
      if (inverted) h->invertedDirection = true;
    }
  }
}

// Works from mi->routingLinks, so CreateListRoutingLinks must have run. The links stay open at a
// very high cost rather than being closed, and BackRoutingErrorCheck reports flow that uses them
// anyway.
void Routing::BlockRoutingRegionFlow(Model* mi) {
  for (LinkList* c = mi->routingLinks; c; c = c->next) {
    if (!c->link) continue;
    Link* z = mi->FindLink(kZeroFlowLink + std::to_string(c->link->number), true);
    if (z) z->m->cost = kBlockedCost;
  }
}

void Routing::InitializeStorageWaterFromPreviousTSArrays(Model* mi) {
  // CalculateMaxLags gives the highest look-ahead position, so the count is one more. It reads the
  // regions, so SplitNetwork has to come first; with no regions there is one position.
  const auto positions = static_cast<std::size_t>(CalculateMaxLags(true)) + 1;
  const MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.ownerListLen; ++k) {
    Link* o = info.ownerList[static_cast<std::size_t>(k)];
    if (!o || (o->mlInfo && o->mlInfo->isArtificial) || !o->mrlInfo) continue;
    o->mrlInfo->storageWaterCalcFutureTSteps.assign(positions, 0.0);
  }
}

// Without storage accounts the window is the longest pure delay; with them it reaches the last
// share of the longest positive run. For R = {0, 0.6, 0.4} that is 1 or 2. A negative share, which
// an inverted row can bring in, ends the run.
std::int32_t Routing::CalculateMaxLags(bool storageAccWithBackRouting) {
  std::int32_t lmax = -1, E = 0;
  for (std::int32_t r = 1; r <= maxRegionID(); ++r) {
    const RegionHolder* h = RegionHolder::GetRegion(r);
    if (!h) continue;
    if (h->Lags > lmax) lmax = h->Lags;
    std::size_t e = static_cast<std::size_t>(h->Lags);
    while (e < h->R.size() && h->R[e] > 0) ++e;
    E = std::max(E, static_cast<std::int32_t>(e));
  }
  if (lmax < 0) return 0;
  // The limit applies to the pure delay in both modes, not to the longer storage window.
  if (lmax > kMaxRegionLags) {
    Model::FireOnErrorGlobal(kTooManyLags);
    throw FluvixException(kTooManyLags);
  }
  return storageAccWithBackRouting ? std::max(E - 1, 0) : lmax;
}

void Routing::extendTimeSeries(Model* mi1, Model* mi2) {
  TimeManager& tm = *mi1->TimeStepManager;
  // Both networks must agree on the step calendar, so the second takes a copy of the first's
  // before the extra steps are worked out.
  if (mi2 != mi1) *mi2->TimeStepManager = tm;
  const int extra = tm.noBackRAdditionalTSteps();
  const int last = tm.noModelTimeSteps() - 1;
  if (extra <= 0 || last < 0) return;
  // With 12 model steps and 3 extra ones the candidates are indexes 12 to 14, and row 11 is the
  // source. Steps that have input data keep their own values.
  std::vector<int> missing;
  for (int s = last + 1; s <= last + extra; ++s) {
    const Date d = tm.Index2Date(s, TypeIndexes::ModelIndex);
    // Steps the input data do not reach take the last model step's values.
    if (d == Date::MinValue() || !(d < tm.dataEndDate)) missing.push_back(s);
  }
  const auto copyRow = [&](auto& a) {
    // Arrays differ in length: one without the last model step has nothing to copy, and target
    // rows beyond an array's end are skipped.
    if (a.empty() || last >= a.Rows()) return;
    for (int s : missing)
      if (s < a.Rows())
        for (int c = 0; c < a.Cols(); ++c) a(s, c) = a(last, c);
  };
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    MnInfo& m = *n->mnInfo;
    switch (n->type) {
      case static_cast<std::int32_t>(NodeTypes::Reservoir):
        copyRow(m.targetcontent);
        copyRow(m.evaporationrate);
        copyRow(m.generatinghours);
        copyRow(m.inflow);
        break;
      case static_cast<std::int32_t>(NodeTypes::NonStorage):
        copyRow(m.inflow);
        copyRow(m.forcast);
        break;
      case static_cast<std::int32_t>(NodeTypes::Demand):
        copyRow(m.infiltrationrate);
        copyRow(m.nodedemand);
        break;
      case static_cast<std::int32_t>(NodeTypes::Sink):
        break;
      default:
        throw FluvixException(kUndefinedNodeType);
    }
  }
}

void Routing::Set_realLink_lo_hi(Model* mi1, Model* mi2, std::int32_t NoNetsToCalculate,
                                 const GraphAssist::ModelOutputSupport& out) {
  const std::int32_t t1 = mi1->mInfo->CurrentModelTimeStepIndex;
  const std::int32_t t2 = mi2->mInfo->CurrentModelTimeStepIndex;
  const int k = NoNetsToCalculate;
  const std::vector<Link*> twins = ByNumber(mi2->firstLink, mi2->NextLinkNum);
  // Holds the upstream flow of each earlier look-ahead position, recovered from the routed flows
  // already solved for positions 0 to k - 1.
  std::vector<double> x(static_cast<std::size_t>(std::max(k, 0)), 0.0);
  const MinfoStr& info = *mi1->mInfo;
  for (int li = 0; li < info.realLinkListLen; ++li) {
    const Link* L = info.realLinkList[static_cast<std::size_t>(li)];
    Link* L2 = L->number > 0 && L->number < static_cast<int>(twins.size()) ? twins[static_cast<std::size_t>(L->number)] : nullptr;
    if (!L2 || !L2->mlInfo) continue;
    MlInfo& b = *L2->mlInfo;
    // Results of the previous solve are cleared even for links outside every region, whose bounds
    // are otherwise left as they are.
    if (L2->mrlInfo) L2->mrlInfo->accumsht = 0;
    b.flow0 = 0;
    const RegionHolder* h = L->from ? RegionHolder::GetRegion(L->from->backRRegionID) : nullptr;
    if (!h || L->from->backRRegionID <= 0) continue;
    const std::vector<float>& R = h->R;
    const long lags = h->Lags;
    const double first = At(R, lags);
    double P = 0;
    for (int j = 0; j < k; ++j) {
      const double Q = static_cast<double>(out.LinkOutputQuery(0, L2->number, t1 + 1 + j));
      double s = 0;
      // Forward substitution: the shares of earlier releases arriving at this position are taken
      // off the solved flow, and the rest is divided by the first non-zero share. With R = {0.5,
      // 0.5} and a solved flow of 10 at position 0, the upstream flow is 10 / 0.5 = 20.
      for (int i = 0; i < j; ++i) s += x[static_cast<std::size_t>(i)] * At(R, j + lags - i);
      const double v = first > 0 ? (Q - s) / first : 0.0;
      x[static_cast<std::size_t>(j)] = v > 0 ? v : 0.0;
      // P gathers what the earlier releases still deliver at position k. In the same example with
      // k = 1 it is 20 * 0.5 = 10.
      P += x[static_cast<std::size_t>(j)] * At(R, k - j);
    }
    const double r0 = At(R, 0);
    // The link's own limits apply to upstream flow, so they are scaled by the same-step share and
    // added to P. With P = 10 and a share of 0.5, a minimum of 4 gives 12 and a capacity of 100
    // gives 60. A link without a minimum gets 0, so carried water is not forced through it.
    const double lo = L->m->min > 0 ? P + L->m->min * r0 : 0.0;
    double hi = kNoCeiling;
    // With no same-step share, this step's capacity says nothing about what arrives at this
    // position, so the ceiling stays open.
    if (r0 > 0) {
      double capacity = L->m->maxConstant;
      const Array2D<std::int32_t>& var = L->mlInfo->hiVariable;
      // A capacity given per time step takes precedence over the constant one and is read at the
      // second network's current step.
      if (!var.empty() && t2 >= 0 && t2 < var.Rows()) capacity = var(t2, 0);
      hi = P + capacity * r0;
    }
    b.lo = SaturatedRound(lo);
    if (!b.isAccrualLink && !b.isLastFillLink) b.hi = SaturatedRound(std::min(hi, kNoCeiling));
  }
}

void Routing::SetMinOutflowReservoirs(Model* mi1, Model* mi2) {
  const std::int32_t t = mi2->mInfo->CurrentModelTimeStepIndex;
  const std::vector<Node*> twins = ByNumber(mi2->firstNode, mi2->NextNodeNum);
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    if (n->type != static_cast<std::int32_t>(NodeTypes::Reservoir) || !n->m->resOutLink) continue;
    Node* m = n->number > 0 && n->number < static_cast<int>(twins.size()) ? twins[static_cast<std::size_t>(n->number)] : nullptr;
    if (!m || !m->m->resOutLink || !m->m->resOutLink->mlInfo) continue;
    const Array2D<std::int32_t>& in2 = m->mnInfo->inflow;
    if (in2.empty() || t < 0 || t >= in2.Rows()) continue;
    const Array2D<std::int32_t>& in1 = n->mnInfo->inflow;
    // A main network without an inflow row for this step counts as 0, so the whole look-ahead
    // inflow becomes the minimum.
    const std::int32_t main = !in1.empty() && t < in1.Rows() ? in1(t, 0) : 0;
    MlInfo& out = *m->m->resOutLink->mlInfo;
    // Only inflow the look-ahead adds beyond the main network's has to pass on; where routing
    // shows less (a share of the step's inflow in the bottom frame), there is nothing to hold, and
    // a negative minimum would ask the solver for a reversed outflow.
    out.lo = std::max(0, in2(t, 0) - main);
    // The minimum wins over a lower maximum, as the solver needs lo <= hi. Inflows of 120 and 100
    // give a minimum of 20, and a maximum of 15 is raised to 20.
    if (out.hi < out.lo) out.hi = out.lo;
  }
}

void Routing::BackRoutingErrorCheck(Model* mi1) {
  for (RegionHolder* h = RegionHolder::firstRegion(); h; h = h->nextUpS) {
    if (!h->dwsLink || !h->dwsLink->mlInfo) continue;
    const Link* z = mi1->FindLink(kZeroFlowLink + std::to_string(h->dwsLink->number), true);
    if (!z || !z->mlInfo || z->mlInfo->flow == 0) continue;
    const std::int64_t routed = h->dwsLink->mlInfo->flow;
    // With nothing on the routing link itself, all of the zero-flow link's water is astray.
    const std::int64_t percent = routed != 0 ? static_cast<std::int64_t>(z->mlInfo->flow) * 100 / routed : 100;
    mi1->FireOnMessage(kBackRoutingError + std::to_string(h->dwsLink->number) + " = " + std::to_string(percent));
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
