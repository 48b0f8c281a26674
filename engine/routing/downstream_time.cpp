// Downstream-time routing: before each main step the back-routing network is solved for every
// position of the look-ahead window, with each region's data carried into the time frame of the
// most downstream region through the region's series R; its results, carried back (divided by
// R[Lags], the first non-zero share), bound the main network's step.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/accounting/ownership.h"
#include "engine/reservoirs/groups.h"
#include "engine/routing/routing.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr const char* kNegativeDemand = "Error: Negative for demand time series in back-routing";
constexpr const char* kNoDemandTable = " Error: nodedemand length is zero - trying to set for back routing";
constexpr const char* kNegativeMin = "Error: Negative Min value for demand in back-routing";

// Shares outside the series count as zero, so the convolution sums can run over the whole
// look-ahead window without checking the length of R.
double At(const std::vector<float>& R, long i) {
  return i >= 0 && i < static_cast<long>(R.size()) ? static_cast<double>(R[static_cast<std::size_t>(i)]) : 0.0;
}

// A missing table or row reads as zero, while a column out of range falls back to column 0, so a
// table with a single column serves every state index.
template <class T>
T Get(const Array2D<T>& a, int row, int col) {
  if (a.empty() || row < 0 || row >= a.Rows()) return T{};
  if (col < 0 || col >= a.Cols()) col = 0;
  return a(row, col);
}

// Writes to a missing table or row are dropped silently. A caller for which a lost value matters
// has to test the table itself, as RouteDemand does.
template <class T>
void Put(Array2D<T>& a, int row, int col, T v) {
  if (a.empty() || row < 0 || row >= a.Rows()) return;
  if (col < 0 || col >= a.Cols()) col = 0;
  a(row, col) = v;
}

// A position without a record reads as zero, which RouteDemand takes as "no shortage" and answers
// with the demand table.
std::int32_t At(const std::vector<std::int32_t>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0;
}

bool IsType(const Node* n, NodeTypes t) { return n->type == static_cast<std::int32_t>(t); }

// The most an owner link may deliver this step without overdrawing its account: its balance, less
// what its channel loss takes on the way.
std::int64_t Payable(const Link* o) {
  const std::int64_t balance = std::max<std::int64_t>(0, AccountBalance(o));
  if (!o->m->linkChannelLoss) return balance;
  const double f = ChannelLossFactor(o);
  return f > 0 ? static_cast<std::int64_t>(static_cast<double>(balance) / f) : balance;
}

// The region of the reservoir that holds an owner link's account.
const RegionHolder* AccountRegion(const Link* o) {
  const Link* a = o->m ? o->m->accuralLink : nullptr;
  return a && a->to && a->to->backRRegionID > 0 ? RegionHolder::GetRegion(a->to->backRRegionID) : nullptr;
}

// Nodes and links of the back-routing network by number (the twins of the main network's).
struct Twins {
  // The tables hold plain pointers into mi2 and own nothing. They are built once per call and hold
  // good only while no node or link is added to or removed from mi2.
  explicit Twins(Model* mi2) {
    nodes.assign(static_cast<std::size_t>(std::max(mi2->NextNodeNum, 1)), nullptr);
    links.assign(static_cast<std::size_t>(std::max(mi2->NextLinkNum, 1)), nullptr);
    for (Node* n = mi2->firstNode; n; n = n->next)
      if (n->number >= 0 && n->number < static_cast<int>(nodes.size())) nodes[static_cast<std::size_t>(n->number)] = n;
    for (Link* l = mi2->firstLink; l; l = l->next)
      if (l->number >= 0 && l->number < static_cast<int>(links.size())) links[static_cast<std::size_t>(l->number)] = l;
  }
  // Gives null for a null argument and for a number that mi2 does not use, so callers test the
  // result before touching the twin.
  Node* Of(const Node* n) const {
    return n && n->number >= 0 && n->number < static_cast<int>(nodes.size()) ? nodes[static_cast<std::size_t>(n->number)] : nullptr;
  }
  Link* Of(const Link* l) const {
    return l && l->number >= 0 && l->number < static_cast<int>(links.size()) ? links[static_cast<std::size_t>(l->number)] : nullptr;
  }
  std::vector<Node*> nodes;
  std::vector<Link*> links;
};

// SplitNetwork numbers regions from 1 and leaves 0 on nodes outside them, hence null here means
// that the node's data need no routing.
const RegionHolder* RegionOf(const Node* n) {
  return n && n->backRRegionID > 0 ? RegionHolder::GetRegion(n->backRRegionID) : nullptr;
}

std::int32_t State(const Node* n) { return n->mnInfo->hydStateIndex; }

void ScaleBounds(Link* to, const Link* from, double f) {
  if (!to || !to->mlInfo || !from || !from->mlInfo) return;
  to->mlInfo->lo = SaturatedRound(from->mlInfo->lo * f);
  to->mlInfo->hi = SaturatedRound(from->mlInfo->hi * f);
}

// What a reservoir's node gave up in an earlier position v of the pass. A mother's node holds her
// own part alone: her children's water is in theirs, which carry their own change forward.
std::int64_t NodeStorageGivenUp(const Node* m, int v) {
  const auto given = [v](const Node* x) {
    return static_cast<std::int64_t>(At(x->mnInfo->start_storage, v)) - At(x->mnInfo->end_storage, v);
  };
  std::int64_t d = given(m);
  if (IsGroupMother(m))
    for (const Node* c = m->RESnext; c && c != m; c = c->RESnext)
      if (c->myMother == m && c->mnInfo) d -= given(c);
  return d;
}

void RouteReservoir(Model* mi1, const Node* n, Node* m, const RegionHolder& r, int t1, int t2, int k) {
  const std::vector<float>& R = r.R;
  const long lags = r.Lags;
  MnInfo& a = *m->mnInfo;
  const MnInfo& b = *n->mnInfo;
  const bool targets = !b.targetcontent.empty();
  std::int32_t T = 0;
  if (k <= lags) {
    // The reservoir's water has not reached the bottom frame yet: it holds a share f of itself.
    const double f = At(R, k);
    if (!b.inflow.empty()) Put(a.inflow, t2, 0, SaturatedRound(Get(b.inflow, t1 + 1, 0) * f));
    if (targets) {
      T = SaturatedRound(Get(b.targetcontent, t1 + 1, State(n)) * f);
      Put(a.targetcontent, t2, State(m), T);
      Put(a.targetcontent, t2 + 1, State(m), T);
    }
    a.start = SaturatedRound(b.stend * f);
    a.ownStart = SaturatedRound(b.ownStend * f);  // a mother's own part, which her node holds
    m->m->max_volume = SaturatedRound(n->m->max_volume * f);
    m->m->min_volume = SaturatedRound(n->m->min_volume * f);
    BoundGroupStorage(m);
    if (a.targetLink && a.targetLink->mlInfo && b.targetLink && b.targetLink->mlInfo) {
      a.targetLink->mlInfo->lo = SaturatedRound(b.targetLink->mlInfo->lo * f);
      a.targetLink->mlInfo->hi = targets ? T : Get(a.inflow, t2, 0);
    }
    // Before the main network's first step its links have no bounds yet: the look-ahead's own,
    // just set for this step, stand in for them.
    const bool mainSolved = t1 >= 0;
    ScaleBounds(a.spillLink, mainSolved ? b.spillLink : a.spillLink, f);
    ScaleBounds(a.excessStoLink, mainSolved ? b.excessStoLink : a.excessStoLink, f);
    ScaleBounds(a.evapLink, mainSolved ? b.evapLink : a.evapLink, f);
  } else {
    if (targets) T = SaturatedRound(Get(b.targetcontent, t1 + 1 + k - static_cast<int>(lags), State(n)) * At(R, lags));
    Put(a.targetcontent, t2, State(m), T);
    Put(a.targetcontent, t2 + 1, State(m), T);
    if (a.targetLink && a.targetLink->mlInfo) {
      // The main network keeps min_volume as its costliest storage tier, not as a bound: an
      // account may draw a reservoir below it on a storage step, and as a bound here the next
      // position would have no solution.
      a.targetLink->mlInfo->lo = 0;
      a.targetLink->mlInfo->hi = T;
    }
    // What the reservoir stored or gave up in the earlier look-ahead solves carries forward.
    float C = 0;
    const double first = At(R, lags);
    for (int p = static_cast<int>(lags); p < k && first > 0; ++p) {
      const int v = t1 + 1 + p;
      const float d = static_cast<float>(static_cast<double>(NodeStorageGivenUp(m, v)) / first);
      C += d * static_cast<float>(At(R, k - (p - lags)));
    }
    // The spill minimum is this position's: carried over from an earlier position it would add
    // up over the pass, past what the reservoir holds.
    if (a.spillLink && a.spillLink->mlInfo)
      a.spillLink->mlInfo->lo = b.spillLink && b.spillLink->mlInfo && t1 >= 0 ? b.spillLink->mlInfo->lo : 0;
    if (C >= 0) {
      if (a.inflow.empty()) {
        const int rows = static_cast<int>(std::max(a.start_storage.size(), static_cast<std::size_t>(t2 + 1)));
        a.inflow.Resize(rows, 1, 0);
        if (n->mnInfo->inflow.empty()) n->mnInfo->inflow.Resize(rows, 1, 0);
      }
      Put(a.inflow, t2, 0, SaturatedRound(Get(b.inflow, t2, 0) + static_cast<double>(C)));
    } else if (a.spillLink && a.spillLink->mlInfo) {
      // No more than the reservoir holds at the start of the position: the gain was counted in
      // the earlier positions' frame, and what has left the reservoir since cannot spill again.
      const std::int32_t held = std::max(0, NodeStart(m) - std::max(0, NodeEvaporation(m)));
      a.spillLink->mlInfo->lo += std::min(SaturatedRound(std::fabs(static_cast<double>(C))), held);
    }
  }
  if (a.targetLink && a.targetLink->mlInfo) {
    const std::vector<std::int32_t>& pr = n->m->priority;
    const int s = mi1->runType == FluvixRunType::Conditional_Rules ? State(n) : 0;
    const std::int32_t priority = pr.empty() ? 0 : pr[static_cast<std::size_t>(std::clamp(s, 0, static_cast<int>(pr.size()) - 1))];
    a.targetLink->mlInfo->cost = priority * 10 - 50000;
  }
}

// A lossy link's lagged returns come due at its return node as a demand's do: the main network's
// schedule, in the return node's frame. The look-ahead network never shifts link schedules, so
// what its own solves scheduled is cleared rather than left to pile up.
void RouteChannelLossReturns(Model* mi1, const Twins& twins, std::int32_t k) {
  const MinfoStr& info = *mi1->mInfo;
  const int last = std::min(mi1->maxLags, kRegionPositions - 1);
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[static_cast<std::size_t>(i)];
    if (!l || !l->m || !(l->m->loss_coef > 0 && l->m->loss_coef < 1) || !l->m->returnNode || !l->mrlInfo) continue;
    Link* l2 = twins.Of(l);
    if (!l2 || !l2->mrlInfo) continue;
    const auto& src = std::as_const(l->mrlInfo->linkPrevflow);
    auto& dst = l2->mrlInfo->linkPrevflow;
    if (!src.allocated() && !dst.allocated()) continue;
    const RegionHolder* r = RegionOf(l->m->returnNode);
    double v = 0;
    if (r) {
      for (int j = 0; j <= k && j <= last; ++j) v += src[static_cast<std::size_t>(j)] * At(r->R, k - j);
    } else {
      v = src[0];  // outside every region data are copied from the next step
    }
    dst[0] = SaturatedRound(v);
    for (int p = 1; p <= last; ++p) dst[static_cast<std::size_t>(p)] = 0;
  }
}

void RouteDemand(const Node* n, Node* m, const RegionHolder& r, int t1, int t2, int k) {
  const std::vector<float>& R = r.R;
  const long lags = r.Lags;
  const double first = At(R, lags);
  MnInfo& a = *m->mnInfo;
  const MnInfo& b = *n->mnInfo;
  MlInfo* dl = a.demLink && a.demLink->mlInfo ? a.demLink->mlInfo.get() : nullptr;
  if (k == 0 && dl) dl->minFlowBackRouting = dl->minGWFlowBackRouting = 0;
  std::vector<double> x(static_cast<std::size_t>(k) + 1, 0.0);
  double S = 0;
  for (int j = 0; j <= k; ++j) {
    const int u = t1 + 1 + j + static_cast<int>(lags);
    const std::int32_t sh = At(a.ishtm, u);
    double v;
    if (j < k && sh > 0) {
      // Short in an earlier look-ahead solve: only what that solve could deliver, carried back.
      double s = 0;
      for (int i = 0; i < j; ++i) s += x[static_cast<std::size_t>(i)] * At(R, j + lags - i);
      v = first > 0 ? (At(a.demand, u) - sh - s) / first : 0.0;
      if (!(v > 0)) v = 0;
    } else {
      v = Get(b.nodedemand, t1 + 1 + j, State(n));
    }
    x[static_cast<std::size_t>(j)] = v;
    S += v * At(R, k - j);
    if (j < k - lags && dl) {
      const double g = v * At(R, k - j) * Get(b.infiltrationrate, t1 + 1 + j, 0);
      dl->minFlowBackRouting = SaturatedRound(S - g);
      dl->minGWFlowBackRouting = SaturatedRound(g);
    }
  }
  if (S < 0) throw FluvixException(kNegativeDemand);
  if (S > 0 && a.nodedemand.empty()) throw FluvixException(kNoDemandTable);
  Put(a.nodedemand, t2, State(n), SaturatedRound(S));
  if (dl) {
    dl->hi = SaturatedRound(S);
    dl->lo = 0;
  }
}

}  // namespace

// Ratio of the two regions' shares at position 0, for water used in one region and returned in
// another. With 0.5 for the demand and 0.25 for the return it is 0.5. A missing region or a zero
// share gives the neutral factor 1, which also avoids a division by zero.
float Routing::RFactorForReturnFlow(std::int32_t RDemand, std::int32_t RReturn) {
  if (RDemand <= 0 || RReturn <= 0) return 1.0f;
  const RegionHolder* d = RegionHolder::GetRegion(RDemand);
  const RegionHolder* r = RegionHolder::GetRegion(RReturn);
  const float a = d && !d->R.empty() ? d->R[0] : 0.0f;
  const float b = r && !r->R.empty() ? r->R[0] : 0.0f;
  if (a == 0 || b == 0) return 1.0f;
  return b / a;
}

void Routing::CalculateDWSRouting(Model* mi1, Model* mi2, std::int32_t k) {
  const int t1 = mi1->mInfo->CurrentModelTimeStepIndex;
  const int t2 = mi2->mInfo->CurrentModelTimeStepIndex;
  const Twins twins(mi2);
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    Node* m = twins.Of(n);
    if (!m || !m->mnInfo || !n->mnInfo) continue;
    MnInfo& a = *m->mnInfo;
    const MnInfo& b = *n->mnInfo;
    const RegionHolder* r = RegionOf(n);
    if (!r) {
      // Outside every region the data are copied, not routed.
      if (IsType(n, NodeTypes::Demand)) {
        std::int32_t D = 0;
        if (!a.nodedemand.empty()) {
          D = Get(b.nodedemand, t1 + 1, State(n));
          Put(a.nodedemand, t2, State(m), D);
        }
        if (a.demLink && a.demLink->mlInfo) a.demLink->mlInfo->hi = D;
      }
      if (!a.inflow.empty()) Put(a.inflow, t2, 0, Get(b.inflow, t1 + 1, 0));
      if (IsType(n, NodeTypes::Reservoir)) {
        if (!a.targetcontent.empty()) Put(a.targetcontent, t2, State(m), Get(b.targetcontent, t1 + 1, State(n)));
        a.start = b.stend;
        a.ownStart = b.ownStend;
        m->m->max_volume = n->m->max_volume;
        m->m->min_volume = n->m->min_volume;
        BoundGroupStorage(m);
      }
      continue;
    }
    if (IsType(n, NodeTypes::Demand)) RouteDemand(n, m, *r, t1, t2, k);
    if (!a.inflow.empty() && !b.inflow.empty()) {
      double v = 0;
      for (int j = 0; j <= k; ++j) v += Get(b.inflow, t1 + 1 + j, 0) * At(r->R, k - j);
      Put(a.inflow, t2, 0, SaturatedRound(v));
    }
    if (IsType(n, NodeTypes::Reservoir)) RouteReservoir(mi1, n, m, *r, t1, t2, k);
    if (IsType(n, NodeTypes::Sink) && a.demLink && a.demLink->mlInfo) {
      a.demLink->mlInfo->hi = Get(b.nodedemand, t1 + 1, State(n));
      a.demLink->mlInfo->lo = 0;
    }
  }
}

void Routing::SaveRoutedReturnFlows(Model* /*mi1*/) {
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    if (!r->dwsLink || !r->dwsLink->mrlInfo) continue;
    const auto& s = r->dwsLink->mrlInfo->linkPrevflow;
    for (int p = 0; p < kRegionPositions; ++p) r->linkPrevflow[static_cast<std::size_t>(p)] = s[static_cast<std::size_t>(p)];
  }
}

void Routing::RestoreRoutedReturnFlows(Model* /*mi1*/) {
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    if (!r->dwsLink || !r->dwsLink->mrlInfo) continue;
    auto& s = r->dwsLink->mrlInfo->linkPrevflow;
    for (int p = 0; p < kRegionPositions; ++p) {
      const std::int32_t v = r->linkPrevflow[static_cast<std::size_t>(p)];
      // An untouched schedule stays unallocated.
      if (v != 0 || s.allocated()) s[static_cast<std::size_t>(p)] = v;
    }
  }
}

void Routing::ReturnFlowLinksRoute(Model* mi1, Model* mi2, std::int32_t k) {
  const Twins twins(mi2);
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    const Link* D = r->dwsLink;
    Link* D2 = twins.Of(D);
    if (!D || !D2 || !D2->mrlInfo) continue;
    const RegionHolder* to = RegionOf(D->to);
    float v = 0;
    for (int j = 0; j <= k && to; ++j)
      v += static_cast<float>(r->linkPrevflow[static_cast<std::size_t>(j)] * At(to->R, k - j));
    if (v >= 0) {
      D2->mrlInfo->linkPrevflow[0] = SaturatedRound(v);
    } else {
      D2->mrlInfo->linkPrevflow[0] = 0;
      D2->mrlInfo->closs = SaturatedRound(std::fabs(static_cast<double>(v)));
    }
    if (D2->to && D2->to->mnInfo && D2->to->mnInfo->routingLink && D2->to->mnInfo->routingLink->mlInfo) {
      MlInfo& o = *D2->to->mnInfo->routingLink->mlInfo;
      o.lo = o.hi = 0;
    }
    if (Node* rn = D2->m->returnNode; rn && rn->mnInfo) rn->mnInfo->iroutreturn = D2->mrlInfo->linkPrevflow[0];
  }
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.demListLen; ++i) {
    const Node* n = info.demList[static_cast<std::size_t>(i)];
    Node* m = twins.Of(n);
    if (!m || !m->mnInfo) continue;
    Array2D<std::int32_t>& dst = m->mnInfo->demPrevFlow;
    const Array2D<std::int32_t>& src = n->mnInfo->demPrevFlow;
    int e = 0;
    for (const LagInfo* l = n->m->infLagi; l; l = l->next, ++e) {
      const RegionHolder* r = RegionOf(l->location);
      if (!r || e >= src.Rows() || e >= dst.Rows() || dst.Cols() == 0) continue;
      double v = 0;
      for (int j = 0; j <= k && j < src.Cols(); ++j) v += src(e, j) * At(r->R, k - j);
      dst(e, 0) = SaturatedRound(v);
    }
  }
  RouteChannelLossReturns(mi1, twins, k);
}

void Routing::zeroFlowDWSRoutingLinks(Model* mi2) {
  const Twins twins(mi2);
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS)
    if (Link* z = twins.Of(r->zeroFlowLink); z && z->mlInfo) z->mlInfo->lo = 0;
}

void Routing::HandleNegativeReturns(Model* mi2) {
  const Twins twins(mi2);
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    const Link* D2 = twins.Of(r->dwsLink);
    if (!D2 || !D2->mrlInfo || !D2->to || !D2->to->mnInfo || !D2->to->mnInfo->routingLink) continue;
    MlInfo& o = *D2->to->mnInfo->routingLink->mlInfo;
    o.lo = o.hi = D2->mrlInfo->closs;
  }
}

void Routing::setMinFlowDWSLinksBRouting(Model* mi2, std::int32_t k, Model* mi1, std::int32_t iodd) {
  const Twins twins(mi2);
  const bool stg = iodd == 1 && mi1->storageAccountsWithBackRouting;
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    if (!r->dwsLink || k < r->Lags) continue;
    const std::vector<float>& m = stg ? r->MinRTLinkFlow : r->MinRTLinkFlowNFOnly;
    float M = 0;
    for (int p = r->Lags; p <= k; ++p)
      M += m[static_cast<std::size_t>(p)] * static_cast<float>(At(r->R, k - (p - r->Lags)));
    if (M > 0 && k <= r->posLastNoPositiveLag)
      if (Link* z = twins.Of(r->zeroFlowLink); z && z->mlInfo) z->mlInfo->lo = SaturatedRound(M);
  }
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.demListLen; ++i) {
    const Node* n = info.demList[static_cast<std::size_t>(i)];
    const RegionHolder* r = RegionOf(n);
    if (!r || k > r->posLastNoPositiveLag) continue;
    Node* t = twins.Of(n);
    if (!t || !t->mnInfo || !t->mnInfo->demLink || !t->mnInfo->demLink->mlInfo) continue;
    MlInfo& d = *t->mnInfo->demLink->mlInfo;
    if (d.minFlowBackRouting == 0) continue;
    if (d.minFlowBackRouting < 0) throw FluvixException(kNegativeMin);
    d.lo = d.minFlowBackRouting;
  }
}

void Routing::SaveDWSTimeFlowsInRoutingLinks(Model* mi2, std::int32_t k, std::int32_t iodd, Model* mi1,
                                             std::int32_t mon) {
  const Twins twins(mi2);
  const bool owners = mi1->storageAccountsWithBackRouting;
  const auto pos = static_cast<std::size_t>(std::clamp(k, 0, kRegionPositions - 1));
  const auto nat = [mon](const Link* l) { return l->mrlInfo ? l->mrlInfo->natFlow[static_cast<std::size_t>(std::clamp(mon, 0, 11))] : 0; };
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    const Link* F = twins.Of(r->dwsLink);
    if (!F || !F->mlInfo) continue;
    const Link* Z = twins.Of(r->zeroFlowLink);
    const double zlo = Z && Z->mlInfo ? Z->mlInfo->lo : 0;
    r->dwsLFlow[pos] = F->mlInfo->flow;
    if (owners) r->dwsLFlowNFOnly[pos] = nat(F);
    const double first = At(r->R, r->Lags);
    if (k >= r->Lags && first > 0) {
      r->MinRTLinkFlow[pos] = static_cast<float>((F->mlInfo->flow - zlo) / first);
      r->MinRTLinkFlowNFOnly[pos] = static_cast<float>((nat(F) - zlo) / first);
    }
  }
  if (!owners || iodd != 0) return;
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* O = info.ownerList[static_cast<std::size_t>(i)];
    if (!O || !O->mrlInfo || (O->mlInfo && O->mlInfo->isArtificial)) continue;
    const RegionHolder* r = RegionOf(O->to);
    const Link* O2 = twins.Of(O);
    std::vector<double>& S = O->mrlInfo->storageWaterCalcFutureTSteps;
    if (!r || !O2 || !O2->mlInfo) continue;
    // Water for a demand in a later frame than its account's reservoir leaves the reservoir at the
    // position that shows the reservoir's next step.
    if (const RegionHolder* res = AccountRegion(O); res && res->Lags > r->Lags) {
      if (k == 0) O->mrlInfo->releaseAhead = 0;
      if (k == res->Lags) O->mrlInfo->releaseAhead = std::max(0, O2->mlInfo->flow);
    }
    // S[j] is the delivery at the main network's step t1 + 1 + j, as the pins below and the main
    // network read it; the solve at position k shows the delivery of step k - Lags in the owner's
    // frame, so that is the entry it settles (positions before Lags show none of its water).
    const int j0 = k - r->Lags;
    const double first = At(r->R, r->Lags);
    if (j0 < 0 || j0 >= static_cast<int>(S.size()) || !(first > 0)) continue;
    double P = 0;
    for (int j = 0; j < j0; ++j) P += S[static_cast<std::size_t>(j)] * At(r->R, k - j);
    S[static_cast<std::size_t>(j0)] = O2->mlInfo->flow > P ? (O2->mlInfo->flow - P) / first : 0.0;
  }
}

// Clears the records RouteDemand reads back, so that a new series of solves starts from the demand
// tables and not from old shortages.
void Routing::resetDemandShortagemi2(Model* mi2) {
  for (Node* n = mi2->firstNode; n; n = n->next) {
    if (!n->mnInfo || !(IsType(n, NodeTypes::Demand) || IsType(n, NodeTypes::Sink))) continue;
    std::fill(n->mnInfo->demand.begin(), n->mnInfo->demand.end(), 0);
    std::fill(n->mnInfo->ishtm.begin(), n->mnInfo->ishtm.end(), 0);
  }
}

void Routing::resetMINdwsLFlows() {
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    std::fill(r->MinRTLinkFlow.begin(), r->MinRTLinkFlow.end(), 0.0f);
    std::fill(r->MinRTLinkFlowNFOnly.begin(), r->MinRTLinkFlowNFOnly.end(), 0.0f);
  }
}

void Routing::RouteStorageOwnShipLinkFlows(Model* mi1, Model* mi2, std::int32_t k, std::int32_t iteration,
                                           std::int32_t iodd) {
  const Twins twins(mi2);
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* O = info.ownerList[static_cast<std::size_t>(i)];
    if (!O || !O->mrlInfo || (O->mlInfo && O->mlInfo->isArtificial)) continue;
    const RegionHolder* r = RegionOf(O->to);
    Link* O2 = twins.Of(O);
    std::vector<double>& S = O->mrlInfo->storageWaterCalcFutureTSteps;
    if (!r || !O2 || !O2->mlInfo || S.empty()) continue;
    if (k == 0 && iteration == 1) {
      std::rotate(S.begin(), S.begin() + 1, S.end());
      S.back() = 0;
    }
    double V = 0;
    for (int j = 0; j <= k && j < static_cast<int>(S.size()); ++j) V += S[static_cast<std::size_t>(j)] * At(r->R, k - j);
    MlInfo& b = *O2->mlInfo;
    // Accounts release nothing on natural-flow steps: the storage step keeps that step's accruals
    // and deliveries as minimums, and account water let in beforehand moves natural water so
    // that they can no longer all be met. The earlier positions' plan is a ceiling on storage
    // steps, not a floor (the demand may take less than the plan rounds to, the reservoir may
    // hold less), and the release step has already offered the balance, so the plan raises the
    // ceiling only up to that balance.
    b.lo = 0;
    if (iteration == 0 || iodd == 0) b.hi = 0;
    else b.hi = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(b.hi) + SaturatedRound(V), Payable(O2)));
  }
}

void Routing::RestoreStorageOwnShipLinkFlows(Model* mi1, std::int32_t iodd) {
  // Natural-flow steps release nothing from the accounts (see RouteStorageOwnShipLinkFlows).
  if (iodd == 0) return;
  const MinfoStr& info = *mi1->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* O = info.ownerList[static_cast<std::size_t>(i)];
    if (!O || !O->mrlInfo || !O->mlInfo || O->mlInfo->isArtificial) continue;
    // Members of a group draw on one shared balance: each alone could be held within it while
    // together they overdraw it, so their releases stay with the release step.
    if (O->m->groupNumber > 0) continue;
    const std::vector<double>& S = O->mrlInfo->storageWaterCalcFutureTSteps;
    // The look-ahead's release for this step, within what the account holds now (its own
    // accounts may have drifted from the main network's), and as a ceiling: the reservoir or the
    // demand may not take all of a plan made on another network.
    O->mlInfo->lo = 0;
    O->mlInfo->hi = static_cast<std::int32_t>(std::min<std::int64_t>(S.empty() ? 0 : SaturatedRound(S[0]), Payable(O)));
  }
}

void Routing::CopyAllResultstoUPSTime(Model* /*mi1*/) {
  for (RegionHolder* r = RegionHolder::firstRegion(); r; r = r->nextUpS) {
    const Link* D = r->dwsLink;
    if (!D || !D->to || !D->to->mnInfo || !D->to->mnInfo->routingLink) continue;
    const RegionHolder* own = r->invertedDirection ? RegionOf(D->from) : r;
    const double divisor = own ? At(own->R, own->Lags) : 0.0;
    if (divisor <= 0) continue;
    D->to->mnInfo->routingLink->mlInfo->hi = SaturatedRound(r->dwsLFlow[static_cast<std::size_t>(std::clamp(r->Lags, 0, kRegionPositions - 1))] / divisor);
  }
}

void Routing::ReleaseAccountsAhead(Model* mi1) {
  const MinfoStr& info = *mi1->mInfo;
  std::vector<std::int64_t> held;  // what each reservoir's storage still holds for further releases
  held.assign(static_cast<std::size_t>(std::max(mi1->NextNodeNum, 1)), -1);
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* O = info.ownerList[static_cast<std::size_t>(i)];
    if (!O || !O->mrlInfo || !O->mlInfo || O->mlInfo->isArtificial || O->mrlInfo->releaseAhead <= 0) continue;
    if (O->m->groupNumber > 0) continue;  // one shared balance, see RestoreStorageOwnShipLinkFlows
    const RegionHolder* res = AccountRegion(O);
    const RegionHolder* dem = RegionOf(O->to);
    Node* R = O->m->accuralLink->to;
    Link* out = R->m->resOutLink;
    if (!res || !dem || res->Lags <= dem->Lags || !out || !out->mlInfo || !IsStandAloneReservoir(R)) continue;
    // The account pays when its water arrives: what it released before this step and has not yet
    // delivered is still in its balance.
    const int transit = static_cast<int>(res->Lags - dem->Lags);
    const std::vector<double>& S = O->mrlInfo->storageWaterCalcFutureTSteps;
    std::int64_t owed = 0;
    for (int j = 0; j < transit && j < static_cast<int>(S.size()); ++j) owed += SaturatedRound(S[static_cast<std::size_t>(j)]);
    std::int64_t& left = held[static_cast<std::size_t>(R->number)];
    if (left < 0) left = std::max<std::int64_t>(0, static_cast<std::int64_t>(R->mnInfo->start) - std::max(0, R->mnInfo->evpt));
    const std::int64_t amount =
        std::min({static_cast<std::int64_t>(O->mrlInfo->releaseAhead), std::max<std::int64_t>(0, Payable(O) - owed), left});
    if (amount <= 0) continue;
    left -= amount;
    out->mlInfo->lo += static_cast<std::int32_t>(amount);
    out->mlInfo->hi = std::max(out->mlInfo->hi, out->mlInfo->lo);
  }
}

std::vector<std::pair<Link*, std::int32_t>> Routing::HoldOutletsToReturnedShares(
    Model* mi1, std::vector<std::pair<Link*, std::int32_t>>& eased) {
  const MinfoStr& info = *mi1->mInfo;
  const int step = info.CurrentModelTimeStepIndex;
  struct Due {
    std::int64_t returned = 0, sent = 0;
  };
  std::vector<std::pair<Link*, Due>> outlets;
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[static_cast<std::size_t>(i)];
    if (!l->m || l->m->loss_coef < 1 || !l->to || !l->to->mnInfo || !l->to->mnInfo->routingLink || !l->mrlInfo) continue;
    Link* outlet = l->to->mnInfo->routingLink;
    auto it = std::find_if(outlets.begin(), outlets.end(), [outlet](const auto& e) { return e.first == outlet; });
    if (it == outlets.end()) it = outlets.insert(outlets.end(), {outlet, Due{}});
    if (l->mrlInfo->sameStepShareStep == step) it->second.returned += l->mrlInfo->sameStepShare;
    it->second.sent += std::max(0, l->mlInfo->flow);
  }
  std::vector<std::pair<Link*, std::int32_t>> held;
  for (const auto& [outlet, due] : outlets) {
    MlInfo& o = *outlet->mlInfo;
    if (due.returned <= o.flow) continue;
    held.emplace_back(outlet, o.lo);
    const std::int64_t moved = due.returned - o.flow;
    o.lo = static_cast<std::int32_t>(due.returned);
    o.hi = std::max(o.hi, o.lo);
    // What the outlet takes more no longer passes on straight: a link below, fixed by the storage
    // solve to what arrived with the difference, takes up to that much less. The eased minimum is
    // the bound the last solve kept, so it stays.
    for (const LinkList* b = outlet->from ? outlet->from->out : nullptr; b && b->link; b = b->next) {
      if (b->link == outlet || !b->link->to) continue;
      std::int64_t left = moved;
      for (const LinkList* c = b->link->to->out; c && c->link && left > 0; c = c->next) {
        MlInfo& f = *c->link->mlInfo;
        if (f.lo <= 0 || f.lo != f.hi) continue;
        const auto cut = static_cast<std::int32_t>(std::min<std::int64_t>(left, f.lo));
        eased.emplace_back(c->link, f.lo);
        f.lo -= cut;
        left -= cut;
      }
    }
    if (due.sent >= due.returned) continue;  // the rest of their water took the same-step path
    // The links themselves sent less than they returned: each sends at least its share again.
    for (int i = 0; i < info.realLinkListLen; ++i) {
      Link* l = info.realLinkList[static_cast<std::size_t>(i)];
      if (!l->m || l->m->loss_coef < 1 || !l->to || !l->to->mnInfo || l->to->mnInfo->routingLink != outlet) continue;
      if (l->mrlInfo->sameStepShareStep != step || l->mlInfo->lo >= l->mrlInfo->sameStepShare) continue;
      held.emplace_back(l, l->mlInfo->lo);
      l->mlInfo->lo = l->mrlInfo->sameStepShare;
      l->mlInfo->hi = std::max(l->mlInfo->hi, l->mlInfo->lo);
    }
  }
  return held;
}

void Routing::CopyAccountsToLookAhead(Model* mi1, Model* mi2) {
  const Twins twins(mi2);
  for (const Link* l = mi1->firstLink; l; l = l->next) {
    if (!l->mlInfo || !l->mrlInfo || !(l->mlInfo->isOwnerLink || l->mlInfo->isAccrualLink)) continue;
    Link* t = twins.Of(l);
    if (!t || !t->mrlInfo) continue;
    const MrlInfo& a = *l->mrlInfo;
    MrlInfo& b = *t->mrlInfo;
    b.prevstglft = a.prevstglft;
    b.stglft = a.stglft;
    b.prevownacrul = a.prevownacrul;
    b.own_accrual = a.own_accrual;
    b.sumPrevOwnAcrul = a.sumPrevOwnAcrul;
    b.lnktot = a.lnktot;
    b.biasFrac = a.biasFrac;
    b.contribRent = a.contribRent;
    b.contribLast = a.contribLast;
    b.contribLastThisSeason = a.contribLastThisSeason;
    b.rentaval = a.rentaval;
    b.lastaval = a.lastaval;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
