#include "engine/hydrology/returns.h"
#include "engine/routing/routing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/hydrology/hydrology_messages.h"
#include "graphassist/model_output_support.h"
#include "libfluvix/common/file_names.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

namespace Msg = HydrologyMessages;

constexpr int kLinkSchedule = 1200;

std::int32_t Trunc(double x) { return static_cast<std::int32_t>(x); }

void AddForced(Link* l, std::int32_t amount) {
  if (!l) return;
  l->mlInfo->lo += amount;
  l->mlInfo->hi += amount;
}

float LagAt(const LagInfo& e, int p) {
  return p >= 0 && p < static_cast<int>(e.lagInfoData.size()) ? e.lagInfoData[static_cast<std::size_t>(p)] : 0.0f;
}

std::int32_t DemandAt(const Node* n, int t) {
  const auto& d = n->mnInfo->nodedemand;
  if (d.empty() || t < 0 || t >= d.Rows()) return 0;
  int c = n->mnInfo->hydStateIndex;
  if (c < 0 || c >= d.Cols()) c = 0;
  return d(t, c);
}

float RateAt(const Node* n, int t) {
  const auto& r = n->mnInfo->infiltrationrate;
  if (r.empty() || t < 0 || t >= r.Rows()) return 0.0f;
  return r(t, 0);
}

// Adds each share of `amount` beyond position 0 to the entry's row of the schedule. Shares are
// differences of the rounded running total, so together with the same-step share (rounded as the
// iteration rounds it) they add up to the rounded whole: rounding each share apart would make or
// lose a unit at every step.
void Schedule(Array2D<std::int32_t>& rows, int k, const LagInfo& e, std::int32_t amount, bool stopAtDataEnd) {
  if (rows.empty() || k >= rows.Rows() || amount == 0) return;
  const int last = std::min(e.numLags, rows.Cols());
  const int dataEnd = static_cast<int>(e.lagInfoData.size());
  const double whole = static_cast<double>(static_cast<float>(amount) * e.percent);
  double running = LagAt(e, 0);
  std::int32_t given = SaturatedRound(static_cast<double>(LagAt(e, 0) * static_cast<float>(amount) * e.percent));
  for (int p = 1; p < last; ++p) {
    if (stopAtDataEnd && p >= dataEnd) break;
    running += LagAt(e, p);
    const std::int32_t upTo = Trunc(whole * running + 0.5);
    rows(k, p) += upTo - given;
    given = upTo;
  }
}

// A reservoir's seepage returns what left it in the step's last solve. The iteration returned the
// same-step share of its own estimate of that seepage, which the last solve need not have carried
// exactly (it seeps to the bound set from the storage of the solve before, and the estimate is
// damped): the later positions take the shares of what really seeped, and the next position also
// what the same-step return fell short of or took beyond its share, so every unit that seeped
// returns or is on its way.
void ScheduleSeepage(Node* n) {
  MnInfo& r = *n->mnInfo;
  const Link* g = r.gwoutLink;
  if (!g || n->m->max_volume <= 0 || n->m->seepg <= 0) return;
  // What else the link carried (a pumping depletion located here) is not seepage.
  const std::int32_t seeped = std::clamp(g->mlInfo->flow, 0, std::max(0, r.iseepHi));
  auto& rows = r.demPrevFlow;
  int k = 0;
  for (const LagInfo* e = n->m->infLagi; e; e = e->next, ++k) {
    if (!e->location || !e->location->mnInfo || !e->location->mnInfo->gwrtnLink) continue;
    if (rows.empty() || k >= rows.Rows() || rows.Cols() < 2) continue;
    const std::int32_t due = rows(k, 0);
    const std::int32_t returned = SeepageReturnNow(*e, r.iseep0, due);
    const int last = std::min(e->numLags, rows.Cols());
    const double whole = static_cast<double>(static_cast<float>(seeped) * e->percent);
    double running = LagAt(*e, 0);
    std::int32_t given = SaturatedRound(static_cast<double>(LagAt(*e, 0) * static_cast<float>(seeped) * e->percent));
    rows(k, 1) += due + given - returned;
    for (int p = 1; p < last; ++p) {
      running += LagAt(*e, p);
      const std::int32_t upTo = Trunc(whole * running + 0.5);
      rows(k, p) += upTo - given;
      given = upTo;
    }
  }
  // The step's seepage, as the report gives it.
  r.iseep0 = seeped;
}

void ShiftRow(Array2D<std::int32_t>& rows, int k, int numLags) {
  if (rows.empty() || k >= rows.Rows() || numLags < 1) return;
  const int n = std::min(numLags, rows.Cols());
  std::int32_t* r = rows.Row(k);
  for (int p = 0; p + 1 < n; ++p) r[p] = r[p + 1];
  r[n - 1] = 0;
}

// `wholeRows`: every column moves, not only the entry's lag positions (a reservoir's seepage may
// owe its next step a unit beyond them).
void ShiftList(Array2D<std::int32_t>& rows, const LagInfo* head, bool wholeRows = false) {
  if (rows.empty()) return;
  int k = 0;
  for (const LagInfo* e = head; e; e = e->next, ++k) ShiftRow(rows, k, wholeRows ? rows.Cols() : e->numLags);
}

}  // namespace

std::int32_t DampedRoutingFlow(Link& l) {
  MrlInfo& m = *l.mrlInfo;
  std::int32_t flow = l.mlInfo->flow;
  if (m.routFlow >= 0) {
    const std::int32_t change = flow - m.routFlow;
    // With back-routing the same-step share comes back into the network above the links it feeds,
    // and their next solve answers it the other way: taken whole, the flows swing about the
    // settled one for dozens of iterations. A change that reverses the last one goes half way.
    if (change != 0 && m.routChange != 0 && (change > 0) != (m.routChange > 0)) flow = m.routFlow + change / 2;
    if (flow != m.routFlow) m.routChange = flow - m.routFlow;
  }
  m.routFlow = flow;
  return flow;
}

bool RoutedAmountSettled(std::int32_t last, std::int32_t now, double tolerance) {
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(now) - last);
  return d <= 1 || static_cast<double>(d) <= tolerance * static_cast<double>(std::max(last, now));
}

std::int32_t SeepageReturnNow(const LagInfo& e, std::int32_t seeped, std::int32_t due) {
  return std::max(0, SaturatedRound(static_cast<double>(LagAt(e, 0) * static_cast<float>(seeped) * e.percent) + due));
}

bool Infiltrates(const Node* n) {
  MnInfo& r = *n->mnInfo;
  if (r.infiltrates < 0) {
    const auto& v = r.infiltrationrate.Data();
    r.infiltrates = std::any_of(v.begin(), v.end(), [](float x) { return x > 0; }) ? 1 : 0;
  }
  return r.infiltrates == 1;
}

bool demands(Model* mi, std::int32_t& totdep, Model* mi1) {
  MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  const int t = info.CurrentModelTimeStepIndex;
  // On the back-routing network returns are scaled by the factor between the demand's and the
  // return location's routing regions, both read from the main network's nodes.
  const bool lookAhead = mi->backRouting && mi1 && mi1 != mi && mi1->mInfo;
  if (it == 0) {
    for (int i = 0; i < info.demListLen; ++i) {
      Node* d = info.demList[static_cast<std::size_t>(i)];
      if (Link* g = d->mnInfo->gwoutLink) g->mlInfo->flow = g->mlInfo->lo = g->mlInfo->hi = 0;
      d->mnInfo->ideep0 = 0;
    }
  }
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* n = info.realNodesList[i];
    const auto& pf = n->m->PartialFlows;
    if (!pf || pf->empty()) continue;
    const std::int32_t v = pf->front();
    if (v > 0) AddForced(n->mnInfo->gwrtnLink, v);
    else if (v < 0) AddForced(n->mnInfo->gwoutLink, -v);
  }

  std::int64_t prev = 0;
  std::int64_t curr = 0;
  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    MnInfo& r = *d->mnInfo;
    Link* g = r.gwoutLink;
    Link* dem = r.demLink;
    if (!g || !dem) continue;
    const std::int32_t D = DemandAt(d, t);
    const std::int64_t Q = static_cast<std::int64_t>(dem->mlInfo->flow) + g->mlInfo->flow;
    std::int32_t I = 0;
    if (Q > 0) {
      I = Trunc(RateAt(d, t) * static_cast<double>(Q) + 0.51);
      if (it > info.GWSMOOTH && I > r.ideep0 + 1) I = Trunc(0.8 * (I - r.ideep0) + r.ideep0 + 0.51);
      dem->mlInfo->hi = std::max(D - I, 0);
      if (D == 0) I = 0;
    } else {
      dem->mlInfo->hi = D;
    }
    g->mlInfo->hi = I;
    g->mlInfo->lo = 0;
    if (lookAhead && it > 3) {
      const std::int32_t least = dem->mlInfo->minGWFlowBackRouting;
      if (least <= g->mlInfo->hi) g->mlInfo->lo = least;
      else Model::FireOnErrorGlobal(std::string(Msg::kMinGroundwaterAboveBound) + std::to_string(d->number));
    }
    if (it > 0) totdep += g->mlInfo->flow;
    if (d->m->infLagi && Infiltrates(d)) {
      if (it == 0) I = 0;
      int k = 0;
      const Node* d1 = lookAhead && i < mi1->mInfo->demListLen ? mi1->mInfo->demList[static_cast<std::size_t>(i)] : nullptr;
      const LagInfo* e1 = d1 ? d1->m->infLagi : nullptr;
      for (const LagInfo* e = d->m->infLagi; e; e = e->next, ++k, e1 = e1 ? e1->next : nullptr) {
        if (!e->location || !e->location->mnInfo) continue;
        const std::int32_t due = r.demPrevFlow.empty() || k >= r.demPrevFlow.Rows() ? 0 : r.demPrevFlow(k, 0);
        const float factor = d1 && e1 && e1->location
                                 ? Routing::RFactorForReturnFlow(d1->backRRegionID, e1->location->backRRegionID)
                                 : 1.0f;
        AddForced(e->location->mnInfo->gwrtnLink,
                  SaturatedRound(static_cast<double>(e->percent * LagAt(*e, 0) * static_cast<float>(I) * factor) + due));
      }
    }
    prev += r.ideep0;
    curr += I;
    r.ideep0 = I;
  }

  if (it == 0) return false;
  if (totdep + prev <= 0) return true;
  bool settled = true;
  const std::int64_t diff = std::llabs(prev - totdep);
  const std::int64_t tol = std::max<std::int64_t>(
      SaturatedRound64(mi->gw_cp * static_cast<double>(std::max<std::int64_t>(prev, totdep))), 1);
  if (diff > tol) {
    settled = false;
    if (it > 20) {
      const std::vector<std::string> lines{Msg::kPercolationIter20, std::string(Msg::kIter) + std::to_string(it),
                                           std::string(Msg::kPredepit) + std::to_string(prev),
                                           std::string(Msg::kTotaldep) + std::to_string(totdep),
                                           std::string(Msg::kIdiff) + std::to_string(diff)};
      for (const std::string& s : lines) Model::FireOnErrorGlobal(s);
      if (it > mi->maxit - 10) {
        std::cout << Msg::kPercolation << '\n';
        for (std::size_t k = 1; k < lines.size(); ++k) std::cout << lines[k] << '\n';
      }
    }
  }
  const std::int64_t diff2 = std::llabs(prev - curr);
  const std::int64_t tol2 = std::max<std::int64_t>(
      SaturatedRound64(mi->gw_cp * static_cast<double>(std::max<std::int64_t>(curr, prev))), 1);
  if (diff2 > tol2) settled = false;
  return settled;
}

bool rout(Model* mi, std::int32_t& maxd2) {
  maxd2 = 0;
  MinfoStr& info = *mi->mInfo;
  bool unchanged = true;
  // Several reaches may return to one node: what arrives there is their sum.
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[i];
    if (l->m->loss_coef >= 1 && l->m->returnNode && l->m->returnNode->mnInfo) l->m->returnNode->mnInfo->iroutreturn = 0;
  }
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    if (l->m->loss_coef < 1) continue;
    Node* to = l->to;
    Link* outlet = to && to->mnInfo ? to->mnInfo->routingLink : nullptr;
    if (!outlet) {
      Model::FireOnErrorGlobal(Msg::kMissingRoutLink);
      Model::FireOnErrorGlobal(Msg::NodeNumber(to ? to->number : 0));
      continue;
    }
    const double lag0 = l->m->lagfactors[0];
    const std::int32_t flow = mi->backRouting ? DampedRoutingFlow(*l) : l->mlInfo->flow;
    const std::int32_t r = SaturatedRound(static_cast<double>(flow) * (1.0 - lag0));
    outlet->mlInfo->hi = r;
    if (!RoutedAmountSettled(l->mrlInfo->closs, r, mi->gw_cp)) unchanged = false;
    l->mrlInfo->closs = r;
    if (Node* rn = l->m->returnNode) {
      if (mi->backRouting) {
        // The outlet takes the link's water, the same-step share included; where the look-ahead
        // held it below that share, only what it took comes back.
        const std::int32_t same =
            std::min(SaturatedRound(static_cast<double>(flow) * lag0), std::max(0, outlet->mlInfo->flow));
        MrlInfo& last = *l->mrlInfo;
        // The share is recorded, not tested: the solve after rout carries it in, so the step
        // balances whatever it was. It is taken from the last solve's flow, and a release that
        // answers it moves it back, so with rounding it swings by a unit or two between
        // iterations for good; the routed amount is the test.
        last.sameStepShareStep = info.CurrentModelTimeStepIndex;
        last.sameStepShare = same;
        rn->mnInfo->iroutreturn += l->mrlInfo->linkPrevflow[0] + same;
      } else
        rn->mnInfo->iroutreturn += l->mrlInfo->linkPrevflow[0];
    } else if (info.lastMissingReturnStep != info.CurrentModelTimeStepIndex) {
      info.lastMissingReturnStep = info.CurrentModelTimeStepIndex;
      Model::FireOnErrorGlobal(Msg::MissingReturnNode(l->number));
    }
  }
  return unchanged;
}

void CarryRoutedReturnsIntoInflow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.inflowNodesLen; ++i) {
    Link* l = info.inflowNodes[i]->mnInfo->infLink;
    if (!l || !l->to || !l->to->mnInfo) continue;
    MnInfo& v = *l->to->mnInfo;
    const std::int32_t change = v.iroutreturn - v.iroutreturnInflow;
    if (change == 0) continue;
    l->mlInfo->lo = l->mlInfo->hi = l->mlInfo->lo + change;
    v.iroutreturnInflow = v.iroutreturn;
  }
}

void setDemandPrevflow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    Node* n = info.realNodesList[i];
    MnInfo& r = *n->mnInfo;
    if (n->m->pcap != 0) {
      int k = 0;
      for (const LagInfo* e = n->m->pumpLagi; e; e = e->next, ++k)
        if (e->location) Schedule(r.demPrevDepn, k, *e, r.pump0, true);
    }
    // A reservoir's seepage returns over the same lags as a demand's infiltration: without this
    // only its same-step share would ever come back.
    if (n->NodeType() == NodeTypes::Reservoir) {
      ScheduleSeepage(n);
    } else if (r.ideep0 > 0) {
      int k = 0;
      for (const LagInfo* e = n->m->infLagi; e; e = e->next, ++k)
        if (e->location) Schedule(r.demPrevFlow, k, *e, r.ideep0, false);
    }
  }
}

void setLinkPrevflow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int last = std::min(mi->maxLags, kLinkSchedule - 1);
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    const std::int32_t loss = l->mrlInfo->closs0;
    if (loss <= 0) continue;
    auto& s = l->mrlInfo->linkPrevflow;
    const auto& f = l->m->lagfactors;
    std::int32_t scheduled = 0;
    int lastUsed = 0;
    double total = f[0];
    for (int p = 1; p <= last; ++p) {
      const std::int32_t share = Trunc(static_cast<float>(loss) * f[static_cast<std::size_t>(p)] + 0.5);
      s[static_cast<std::size_t>(p)] += share;
      scheduled += share;
      total += f[static_cast<std::size_t>(p)];
      if (f[static_cast<std::size_t>(p)] > 0) lastUsed = p;
    }
    // Rounding each position on its own can return a unit more or less than was lost; with
    // factors that return the whole loss the last position in use takes what is left, so a loss
    // comes back whole. The share of this step went back in every iteration.
    if (l->m->loss_coef < 1 && lastUsed > 0 && std::fabs(total - 1.0) < 1e-3) {
      const std::int32_t now = SaturatedRound(static_cast<double>(f[0]) * loss);
      s[static_cast<std::size_t>(lastUsed)] += loss - now - scheduled;
    }
  }
}

// What a routing link's outlet took out of the network this step is spread over the later
// positions in proportion to their factors, the last position in use taking what rounding leaves,
// so every unit taken out arrives (factors that fall short of 1, as a Muskingum series cut at the
// lag count does, would otherwise lose the rest in the aquifer pool).
void RouteTimeSeries(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int last = std::min(mi->maxLags, kLinkSchedule);
  // Links that share an outlet (several reaches with loss_coef above 1 ending at one node) share
  // what it carried in proportion to what each asked it to take: with back-routing all it carries.
  const auto asks = [mi](const Link* l) { return std::max(0, mi->backRouting ? l->mlInfo->flow : l->mrlInfo->closs); };
  std::unordered_map<const Link*, std::int64_t> asked;
  for (int i = 0; i < info.realLinkListLen; ++i) {
    const Link* l = info.realLinkList[i];
    if (l->m->loss_coef < 1 || !l->to || !l->to->mnInfo || !l->to->mnInfo->routingLink) continue;
    asked[l->to->mnInfo->routingLink] += asks(l);
  }
  const auto sameStep = [&](const Link* l) -> std::int64_t {
    const MrlInfo& r = *l->mrlInfo;
    return r.sameStepShareStep == info.CurrentModelTimeStepIndex ? r.sameStepShare : 0;  // 0: none returned this step
  };
  for (int i = 0; i < info.realLinkListLen; ++i) {
    Link* l = info.realLinkList[i];
    if (l->m->loss_coef < 1) continue;
    if (!l->to || !l->to->mnInfo || !l->to->mnInfo->routingLink) {
      Model::FireOnErrorGlobal(Msg::kMissingRoutLinkNode);
      continue;
    }
    const Link* outlet = l->to->mnInfo->routingLink;
    const std::int64_t all = asked[outlet];
    const std::int64_t carried = std::max(0, outlet->mlInfo->flow);
    const std::int64_t share = all <= 0 ? 0 : carried * asks(l) / all;
    // With back-routing the outlet also takes the same-step share, which has come back already
    // (rout): what it took beyond that is on its way. Where the look-ahead left the outlet short,
    // the rest took the same-step path and has arrived as well.
    const std::int64_t own =
        mi->backRouting ? std::max<std::int64_t>(0, share - sameStep(l)) : std::min<std::int64_t>(share, std::max(0, l->mrlInfo->closs));
    if (own <= 0 || last < 2) continue;
    double later = 0;
    int lastUsed = 1;
    for (int p = 1; p < last; ++p) {
      const float f = l->m->lagfactors[static_cast<std::size_t>(p)];
      if (f > 0) {
        later += f;
        lastUsed = p;
      }
    }
    // No later factor: the run refuses such a link before its first step.
    if (later <= 0) continue;
    auto& s = l->mrlInfo->linkPrevflow;
    double running = 0;
    std::int64_t given = 0;
    for (int p = 1; p <= lastUsed; ++p) {
      running += l->m->lagfactors[static_cast<std::size_t>(p)];
      const std::int64_t upTo = p == lastUsed ? own : static_cast<std::int64_t>(static_cast<double>(own) * running / later + 0.5);
      s[static_cast<std::size_t>(p)] += static_cast<std::int32_t>(upTo - given);
      given = upTo;
    }
  }
}

void shiftLinkPrevflow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const int last = std::min(mi->maxLags, kLinkSchedule - 2);
  for (int i = 0; i < info.realLinkListLen; ++i) {
    auto& s = info.realLinkList[i]->mrlInfo->linkPrevflow;
    if (!s.allocated()) continue;  // nothing was ever scheduled
    for (int p = 0; p <= last; ++p) s[static_cast<std::size_t>(p)] = s[static_cast<std::size_t>(p) + 1];
  }
}

namespace {

// The shares Schedule gives `amount` position by position, the same-step one at 0.
std::vector<std::int32_t> Shares(const LagInfo& e, int cols, std::int32_t amount) {
  const int last = std::max(std::min(e.numLags, cols), 1);
  std::vector<std::int32_t> out(static_cast<std::size_t>(last), 0);
  if (amount == 0) return out;
  const double whole = static_cast<double>(static_cast<float>(amount) * e.percent);
  double running = LagAt(e, 0);
  std::int32_t given = SaturatedRound(static_cast<double>(LagAt(e, 0) * static_cast<float>(amount) * e.percent));
  out[0] = given;
  for (int p = 1; p < last; ++p) {
    running += LagAt(e, p);
    const std::int32_t upTo = Trunc(whole * running + 0.5);
    out[static_cast<std::size_t>(p)] = upTo - given;
    given = upTo;
  }
  return out;
}

}  // namespace

// A pass that ends at the iteration limit can end on a solve that carried less infiltration than
// the iteration had scheduled (the limit stops it before the next estimate): the step's
// infiltration is what the last solve carried, its schedule is made from that, and the same-step
// return the solve was given for the larger estimate comes off the returns still to come.
void TakeInfiltrationFromLastSolve(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    MnInfo& r = *d->mnInfo;
    if (!r.gwoutLink) continue;
    std::int32_t carried = r.gwoutLink->mlInfo->flow;
    // Partial flows of an earlier run are forced on the same link.
    if (const auto& pf = d->m->PartialFlows; pf && !pf->empty() && pf->front() < 0) carried += pf->front();
    carried = std::max(carried, 0);
    if (carried == r.ideep0) continue;
    auto& rows = r.demPrevFlow;
    int k = 0;
    for (const LagInfo* e = d->m->infLagi; e && !rows.empty() && k < rows.Rows() && r.ideep0 > 0;
         e = e->next, ++k) {
      if (!e->location) continue;
      const std::vector<std::int32_t> planned = Shares(*e, rows.Cols(), r.ideep0);
      const std::vector<std::int32_t> real = Shares(*e, rows.Cols(), carried);
      for (std::size_t p = 1; p < planned.size(); ++p) rows(k, static_cast<int>(p)) += real[p] - planned[p];
      std::int32_t excess = planned[0] - real[0];
      for (int p = 1; p < rows.Cols() && excess > 0; ++p) {
        const std::int32_t take = std::min(excess, std::max(rows(k, p), 0));
        rows(k, p) -= take;
        excess -= take;
      }
    }
    r.ideep0 = carried;
  }
}

void shiftDemandPrevflow(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    ShiftList(d->mnInfo->demPrevFlow, d->m->infLagi);
    ShiftList(d->mnInfo->demPrevDepn, d->m->pumpLagi);
  }
  for (Node* r : info.resList) ShiftList(r->mnInfo->demPrevFlow, r->m->infLagi, true);
}

void ShiftPartialFlows(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    auto& pf = info.realNodesList[i]->m->PartialFlows;
    if (!pf || pf->empty()) continue;
    std::rotate(pf->begin(), pf->begin() + 1, pf->end());
    pf->back() = 0;
  }
}

void WritePartialFlowsADA(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  const auto real = [](const Node* n) { return n && n->mnInfo; };
  int width = 1;
  for (int i = 0; i < info.demListLen; ++i) {
    const Node* d = info.demList[static_cast<std::size_t>(i)];
    if (!d->mnInfo->demPrevFlow.empty())
      for (const LagInfo* e = d->m->infLagi; e; e = e->next)
        if (real(e->location)) width = std::max(width, e->numLags);
    if (!d->mnInfo->demPrevDepn.empty())
      for (const LagInfo* e = d->m->pumpLagi; e; e = e->next)
        if (real(e->location)) width = std::max(width, e->numLags);
  }
  // Pending amounts gathered by the node they are due at, in one pass over links and demands.
  std::unordered_map<const Node*, std::vector<std::int64_t>> due;
  auto at = [&](const Node* n) -> std::vector<std::int64_t>& {
    auto& v = due[n];
    if (v.empty()) v.assign(static_cast<std::size_t>(width), 0);
    return v;
  };
  for (int j = 0; j < info.realLinkListLen; ++j) {
    const Link* l = info.realLinkList[j];
    if (!l->m->returnNode) continue;
    auto& sum = at(l->m->returnNode);
    const auto& s = l->mrlInfo->linkPrevflow;
    for (int p = 0; p < width && p < kLinkSchedule; ++p)
      sum[static_cast<std::size_t>(p)] += s[static_cast<std::size_t>(p)];
  }
  auto addRows = [&](const Array2D<std::int32_t>& rows, const LagInfo* head, int sign) {
    int k = 0;
    for (const LagInfo* e = head; e; e = e->next, ++k) {
      if (!e->location || rows.empty() || k >= rows.Rows()) continue;
      auto& sum = at(e->location);
      for (int p = 0; p <= e->numLags - 2 && p < rows.Cols() && p < width; ++p)
        sum[static_cast<std::size_t>(p)] += sign * static_cast<std::int64_t>(rows(k, p));
    }
  };
  for (int j = 0; j < info.demListLen; ++j) {
    const Node* d = info.demList[static_cast<std::size_t>(j)];
    addRows(d->mnInfo->demPrevFlow, d->m->infLagi, 1);
    addRows(d->mnInfo->demPrevDepn, d->m->pumpLagi, -1);
  }
  // The files go beside the model's file, named so that a node name cannot lead elsewhere (the
  // names the scratch import reads back), and take their name only once complete.
  const auto slash = mi->fname.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : mi->fname.substr(0, slash + 1);
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[i];
    auto found = due.find(n);
    if (found == due.end()) continue;
    const auto& sum = found->second;
    if (std::none_of(sum.begin(), sum.end(), [](std::int64_t v) { return v > 0; })) continue;
    if (n->name.empty()) {
      std::printf("node number %ld has no name, but does have partial flows\n", static_cast<long>(n->number));
      continue;
    }
    const std::string finalName = folder + ScratchFileStem(n->name) + ".prt";
    std::string reason;
    const std::string own = GraphAssist::CreateUniqueOutputFile(finalName, reason);
    bool ok = !own.empty();
    if (ok) {
      std::FILE* f = std::fopen(own.c_str(), "w");
      ok = f != nullptr;
      if (f) {
        for (std::int64_t v : sum) ok = std::fprintf(f, "%ld\n", static_cast<long>(v)) > 0 && ok;
        ok = std::fclose(f) == 0 && ok;
      }
      if (!ok) reason = "it could not be written";
      ok = ok && std::rename(own.c_str(), finalName.c_str()) == 0;
      if (!ok) std::remove(own.c_str());
    }
    if (!ok) mi->FireOnError(std::string(Msg::kPartialFlowsNotWritten) + finalName + (reason.empty() ? "" : ": " + reason));
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
