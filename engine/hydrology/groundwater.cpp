/*
 * Sets the groundwater pool's link bounds before each solve, using the flows of the solve before.
 * gwater first clears the pool's links, because seepage, demands and pump then build their amounts
 * up by addition on links they may share. What an earlier step still owes arrives through column 0
 * of each node's lag rows, and the amounts kept on the nodes (iseep0, pump0) serve the next
 * iteration or the scheduling at the end of the step. The step has converged only when each
 * process called reports that it has settled.
 */
#include "engine/hydrology/groundwater.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "engine/hydrology/channel_loss.h"
#include "engine/hydrology/hydrology_messages.h"
#include "engine/hydrology/returns.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

namespace Msg = HydrologyMessages;

constexpr std::int32_t kSeepageCost = -99999998;
constexpr std::int32_t kDepletionCost = -2000000;

// Drops the fraction, so callers add about a half first to get rounding of amounts that are not
// negative.
std::int32_t Trunc(double x) { return static_cast<std::int32_t>(x); }

float LagAt(const LagInfo& e, int p) {
  return p >= 0 && p < static_cast<int>(e.lagInfoData.size()) ? e.lagInfoData[static_cast<std::size_t>(p)] : 0.0f;
}

// Column 0 holds what earlier steps scheduled for this step; a node without rows owes nothing.
std::int32_t Due(const Array2D<std::int32_t>& rows, int k) {
  return rows.empty() || k >= rows.Rows() || rows.Cols() < 1 ? 0 : rows(k, 0);
}

// The allowance is a share of the larger total but at least one unit, so rounding alone cannot
// keep small amounts unsettled. With 100 before, 103 now and a tolerance of 0.02 the limit is 2,
// and the difference of 3 is not settled.
bool Settled(std::int64_t prev, std::int64_t now, double tolerance) {
  if (now + prev <= 0) return true;
  const std::int64_t limit = std::max<std::int64_t>(
      SaturatedRound64(tolerance * static_cast<double>(std::max(prev, now))), 1);
  return std::llabs(prev - now) <= limit;
}

// Moves a fifth of the way back towards the last amount, so rising amounts do not overshoot.
std::int32_t Damp(std::int32_t s, std::int32_t last) { return Trunc(0.8 * (s - last) + last + 0.51); }

}  // namespace

bool seepage(Model* mi, std::int32_t& totsep) {
  MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  totsep = 0;
  if (it == 0)
    for (Node* r : info.resList) r->mnInfo->iseep0 = 0;
  std::int64_t prev = 0;
  std::int64_t total = 0;
  for (Node* r : info.resList) {
    MnInfo& ri = *r->mnInfo;
    const Mnode& m = *r->m;
    Link* g = ri.gwoutLink;
    if (m.max_volume <= 0 || m.seepg <= 0 || !g) continue;
    // No solve has given an end storage yet at iteration 0, so the start storage stands in for the
    // step's average.
    const double stored = it == 0 ? ri.start : (static_cast<double>(ri.start) + ri.stend) / 2.0;
    // iseepHi keeps the seepage bound apart because pump may raise hi on this same link;
    // ScheduleSeepage uses it to tell seepage from depletion.
    g->mlInfo->hi = ri.iseepHi = SaturatedRound(m.seepg * stored);
    g->mlInfo->cost = kSeepageCost;
    std::int32_t s = g->mlInfo->flow;
    if (it > 0) total += s;
    if (it > info.GWSMOOTH && s > ri.iseep0 + 1) s = Damp(s, ri.iseep0);
    s = Damp(s, ri.iseep0);
    int k = 0;
    // k advances for skipped entries too, since row k of demPrevFlow belongs to the k-th entry of
    // the list.
    for (const LagInfo* e = m.infLagi; e; e = e->next, ++k) {
      if (!e->location || !e->location->mnInfo || !e->location->mnInfo->gwrtnLink) continue;
      const std::int32_t amount = SeepageReturnNow(*e, s, Due(ri.demPrevFlow, k));
      MlInfo& rl = *e->location->mnInfo->gwrtnLink->mlInfo;
      // Raising both bounds by the same amount forces the return into the location and leaves the
      // room between them unchanged.
      rl.lo += amount;
      rl.hi += amount;
    }
    prev += ri.iseep0;
    ri.iseep0 = s;
  }
  // The sum is kept in 64 bits and capped here, as the caller's total has only 32.
  totsep = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
  if (it == 0) return false;
  return Settled(prev, totsep, mi->gw_cp);
}

bool pump(Model* mi, std::int32_t& totdep) {
  MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  if (it == 0) {
    for (int i = 0; i < info.demListLen; ++i) {
      Node* d = info.demList[static_cast<std::size_t>(i)];
      d->mnInfo->pump0 = 0;
      for (const LagInfo* e = d->m->pumpLagi; e; e = e->next)
        if (e->location && e->location->mnInfo && e->location->mnInfo->gwoutLink)
          e->location->mnInfo->gwoutLink->mlInfo->hi = 0;
    }
  }
  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    MnInfo& r = *d->mnInfo;
    if (d->m->pcap <= 0 || !r.gwrtnLink) continue;
    const std::int32_t P = r.gwrtnLink->mlInfo->flow;
    if (it > 0) totdep += P;
    int k = 0;
    for (const LagInfo* e = d->m->pumpLagi; e; e = e->next, ++k) {
      if (!e->location || !e->location->mnInfo || !e->location->mnInfo->gwoutLink) continue;
      MlInfo& g = *e->location->mnInfo->gwoutLink->mlInfo;
      g.cost = kDepletionCost;
      g.lo = 0;
      // Added, since several demands may deplete one location. Pumping 200 with a first lag factor
      // of 0.25, a percent of 0.5 and 10 due from earlier steps adds 35.
      g.hi += SaturatedRound(static_cast<double>(LagAt(*e, 0) * static_cast<float>(P) * e->percent) + Due(r.demPrevDepn, k));
    }
    // setDemandPrevflow spreads this amount over the later lag positions once the step is done.
    r.pump0 = std::max(P, 0);
  }
  return it != 0;
}

void gwater(Model* mi, std::int32_t& maxd2, bool& convg, Model* mi1) {
  MinfoStr& info = *mi->mInfo;
  const int it = info.Iteration;
  std::int32_t totdep = 0;
  std::int32_t totsep = 0;
  if (Node* pool = info.artGroundWatN) {
    for (LinkList* c = pool->out; c && c->link; c = c->next) {
      Link* l = c->link;
      if (l == info.gwaterToInf) continue;
      // Returns are added on top of these bounds, so pcap remains as room for pumping above the
      // forced part.
      l->mlInfo->lo = 0;
      l->mlInfo->hi = l->to->m ? l->to->m->pcap : 0;
    }
    for (LinkList* c = pool->in; c && c->link; c = c->next) {
      Link* l = c->link;
      if (l == info.infToGwater) continue;
      l->mlInfo->lo = l->mlInfo->hi = 0;
    }
  }
  bool seep = false;
  bool routed = false;
  bool infiltration = false;
  bool pumped = false;
  bool channelLoss = true;
  seep = seepage(mi, totsep);
  if (it == 0) {
    infiltration = demands(mi, totdep, mi1);
    pumped = pump(mi, totdep);
  } else {
    routed = mi == mi1 ? rout(mi, maxd2) : true;
    // demands has to run before pump: both add to totdep, and demands compares it with its own
    // infiltration alone.
    infiltration = demands(mi, totdep, mi1);
    pumped = pump(mi, totdep);
    channelLoss = chanloss(mi, mi1);
  }
  convg = seep && infiltration && pumped && channelLoss && routed;
  // Reports which process is holding things up, only in the last iterations: with maxit 100, from
  // iteration 91 on.
  if (mi->maxit - it < 10 && !convg) {
    DebugLine() << Msg::kSeepageConv << seep << '\n'
              << Msg::kDemandsConv << infiltration << '\n'
              << Msg::kPumpConv << pumped << '\n'
              << Msg::kChanLossConv << channelLoss << '\n'
              << Msg::kRoutConv << routed << '\n';
  }
}

void GWCalculateDemandLinks(Model* mi, Node* n) {
  MnInfo& r = *n->mnInfo;
  Link* g = r.gwoutLink;
  Link* d = r.demLink;
  if (!g || !d) return;
  const int t = mi->mInfo->CurrentModelTimeStepIndex;
  const auto& dem = r.nodedemand;
  int c = r.hydStateIndex;
  // A hydrologic state outside the table falls back to the first column, as in DemandAt.
  if (!dem.empty() && (c < 0 || c >= dem.Cols())) c = 0;
  const std::int32_t D = dem.empty() || t < 0 || t >= dem.Rows() ? 0 : dem(t, c);
  const auto& rate = r.infiltrationrate;
  const float rr = rate.empty() || t < 0 || t >= rate.Rows() ? 0.0f : rate(t, 0);
  MlInfo& gi = *g->mlInfo;
  MlInfo& di = *d->mlInfo;
  if (rr > 0.5f) {
    gi.hi = SaturatedRound(D * static_cast<double>(rr));
    di.hi = SaturatedRound(D * (1.0 - static_cast<double>(rr)));
    // Flow above the new bound moves to the other link as far as that has room. With bounds of 40
    // here and 60 for infiltration, flows of 70 and 10 become 40 and 40.
    if (di.flow > di.hi) {
      gi.flow += di.flow - di.hi;
      di.flow = di.hi;
      gi.flow = std::min(gi.flow, gi.hi);
    } else if (gi.flow > gi.hi) {
      di.flow += gi.flow - gi.hi;
      gi.flow = gi.hi;
      di.flow = std::min(di.flow, di.hi);
    }
  } else {
    gi.hi = 0;
    gi.flow = 0;
  }
}

void GWStorageStepOnly(Model* mi, std::int32_t iodd) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) {
    Node* d = info.demList[static_cast<std::size_t>(i)];
    Link* g = d->mnInfo->gwrtnLink;
    if (!g || !d->m->GWStorageOnly) continue;
    if (iodd == 0) g->mlInfo->lo = g->mlInfo->hi = 0;
    else g->mlInfo->hi = d->m->pcap;
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
