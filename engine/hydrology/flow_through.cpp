/*
 * Iterates the water that flow-through demands take in and give back at their return locations.
 * CalcFlowThroughsV2iter keeps the previous deliveries in the fields ending in 0, records the new
 * ones and shares them out, and CalcFlowThroughsV2convg compares new with previous. The other
 * methods mostly open, close or pin link bounds around the storage solve (iodd 1) and the
 * natural-flow solve. Two of them park a link's upper bound in the same field, hibnd, so a save
 * has to be followed by its restore before the next save.
 */
#include "engine/hydrology/flow_through.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/routing/routing.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr std::int32_t kOpen = 99999999;
// From this iteration on the returns follow the mean of the last two deliveries, so an
// oscillating delivery can settle.
constexpr int kAveragingIteration = 990;

template <typename F>
void ForDemands(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) f(info.demList[static_cast<std::size_t>(i)]);
}

template <typename F>
void ForRealLinks(Model* mi, F f) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.realLinkListLen; ++i) f(info.realLinkList[i]);
}

template <typename F>
void ForInflowLinks(Node* n, F f) {
  for (LinkList* c = n->in; c && c->link; c = c->next) f(c->link);
}

bool IsArtificial(const Link* l) { return l->mlInfo && l->mlInfo->isArtificial; }

template <typename F>
void ForReturnLocations(Node* n, F f) {
  for (std::size_t k = 0; k < n->m->idstrmx.size(); ++k)
    if (Node* loc = n->m->idstrmx[k]) f(loc, n->m->idstrmfraction[k]);
}

std::int32_t FlowOf(const Link* l) { return l ? l->mlInfo->flow : 0; }

// The delivery of a flow-through demand in the solve just made.
std::int32_t Delivery(const Node* n, bool storageSolve) {
  const MnInfo& r = *n->mnInfo;
  // On storage solves ManageFlowThroughReturnLinks has closed demLink and given its bound to the
  // return link, so the water has to be read there.
  if (storageSolve && r.flowThroughReturnLink) return FlowOf(r.flowThroughReturnLink);
  return FlowOf(r.demLink);
}

// Each share is rounded by itself, so shares need not add up to the delivery: 100 split three ways
// at 0.3333 gives 33 each, 99 in all.
std::int32_t Share(double f, double amount) { return SaturatedRound(f * amount); }

}  // namespace

void FlowThrough::ZeroFlowThrus(Model* mi) {
  ForDemands(mi, [](Node* n) {
    MnInfo& r = *n->mnInfo;
    r.ithruSTG0 = r.ithruSTG = r.ithruNF0 = r.ithruNF = 0;
    ForReturnLocations(n, [](Node* loc, float) { loc->mnInfo->irtnflowthruSTG = loc->mnInfo->irtnflowthruNF = 0; });
  });
}

void FlowThrough::StorageFlowOnlyLinks2nditer(Model* mi, bool finish2nd) {
  const int it = mi->mInfo->Iteration;
  ForRealLinks(mi, [&](Link* l) {
    if (!l->m->flagSecondStgStepOnly || l->mlInfo->isOwnerLink) return;
    MlInfo& b = *l->mlInfo;
    // With a bound of 500, iteration 0 saves 500 and closes the link, a later call without
    // finish2nd reopens it to 500, and one with finish2nd saves and closes again. Two closing
    // calls in a row would save 0 and lose the bound.
    if (it == 0) {
      b.lo = 0;
      l->mrlInfo->hibnd = b.hi;
      b.hi = 0;
      b.flow = 0;
    } else if (finish2nd) {
      b.lo = 0;
      l->mrlInfo->hibnd = b.hi;
      b.hi = 0;
    } else {
      b.hi = l->mrlInfo->hibnd;
    }
  });
}

void FlowThrough::ManageFlowThroughReturnLinks(Model* mi, std::int32_t nmown, std::int32_t iodd) {
  if (nmown <= 0) return;
  const int t = mi->mInfo->CurrentModelTimeStepIndex;
  ForDemands(mi, [&](Node* n) {
    MnInfo& r = *n->mnInfo;
    Link* ret = r.flowThroughReturnLink;
    if (!ret || !r.demLink) return;
    if (iodd == 1) {
      ret->mlInfo->hi = r.demLink->mlInfo->hi;
      r.demLink->mlInfo->hi = 0;
    } else {
      // demLink's own bound was set to 0 for the storage solve, so the natural-flow bound is taken
      // afresh from the demand series, or is 0 when the step has no row.
      const auto& dem = r.nodedemand;
      int c = r.hydStateIndex;
      if (!dem.empty() && (c < 0 || c >= dem.Cols())) c = 0;
      r.demLink->mlInfo->hi = dem.empty() || t < 0 || t >= dem.Rows() ? 0 : dem(t, c);
      ret->mlInfo->hi = 0;
    }
  });
}

void FlowThrough::SetSTGStepHiToNFFlow(Model* mi, std::int32_t iodd) {
  const int it = mi->mInfo->Iteration;
  ForRealLinks(mi, [&](Link* l) {
    if (!l->m->flagSTGeqNF || l->mlInfo->isOwnerLink) return;
    MlInfo& b = *l->mlInfo;
    // A link with bound 800 that carried 350 is held to 350 in the storage solve and gets 800 back
    // afterwards. Iteration 0 restores nothing, since hibnd may still hold an earlier value.
    if (iodd == 1) {
      l->mrlInfo->hibnd = b.hi;
      b.hi = b.flow;
    } else if (it > 0 && !l->m->exchangeLimitLinks) {
      b.hi = l->mrlInfo->hibnd;
    }
  });
}

void FlowThrough::SecondSTGStepSetflagStorageStepOnlyLO(Model* mi) {
  ForRealLinks(mi, [](Link* l) {
    if (l->m->flagStorageStepOnly) l->mlInfo->lo = l->mlInfo->flow;
  });
}

// Raising the lower bound to the flow just solved keeps the next solve from taking that water
// back: an owner link at 120 must carry at least 120.
void FlowThrough::SecondSTGStepSetOwnerLinkLo(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.ownerListLen; ++k) {
    Link* o = info.ownerList[static_cast<std::size_t>(k)];
    o->mlInfo->lo = o->mlInfo->flow;
  }
}

void FlowThrough::Set2ndSTGstepNFlinks2flow(Model* mi) {
  ForDemands(mi, [](Node* n) {
    ForInflowLinks(n, [](Link* l) {
      if (IsArtificial(l) || l->mlInfo->cost >= 0 || l->m->flagStorageStepOnly) return;
      // The smaller of flow and hi keeps lo from passing hi when hi has dropped since the solve:
      // flow 90 with hi 60 gives lo 60.
      l->mlInfo->lo = std::min(l->mlInfo->flow, l->mlInfo->hi);
    });
  });
}

void FlowThrough::AfterSecondSTGStepResetflowThruSTGLink(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int k = 0; k < info.childListLen; ++k)
    if (Link* l = info.childList[static_cast<std::size_t>(k)]->mnInfo->flowThruSTGLink) l->mlInfo->hi = kOpen;
}

void FlowThrough::CalcFlowThroughsV2iter(Model* mi, std::int32_t nmown, std::int32_t iodd, bool extraStorageStep, Model* mi1) {
  if (extraStorageStep) return;
  const int it = mi->mInfo->Iteration;
  const bool owners = nmown > 0;
  const bool storage = iodd == 1;
  // 1: shift the deliveries and clear the returns.
  ForDemands(mi, [&](Node* n) {
    MnInfo& r = *n->mnInfo;
    if (storage) {
      r.ithruSTG0 = r.ithruSTG;
      r.ithruSTG = 0;
      if (it == 2) r.ithruSTG0 = 0;
    } else if (!owners) {
      r.ithruNF0 = r.ithruNF;
      r.ithruNF = 0;
      if (it == 1) r.ithruNF0 = 0;
    }
    // Locations are cleared in this separate pass because several demands may return to one;
    // clearing in the loop below would wipe shares already added.
    ForReturnLocations(n, [&](Node* loc, float) {
      if (storage && owners) loc->mnInfo->irtnflowthruSTG = 0;
      loc->mnInfo->irtnflowthruNF = 0;
    });
  });
  const bool averaged = it >= kAveragingIteration;
  // On the back-routing network a return is scaled from the demand's routing region into its
  // location's, both read from the main network's nodes.
  const bool lookAhead = mi->backRouting && mi1 && mi1 != mi && mi1->mInfo;
  int index = -1;
  ForDemands(mi, [&](Node* n) {
    ++index;
    if (!IsFlowThrough(n)) return;
    const Node* n1 = lookAhead && index < mi1->mInfo->demListLen ? mi1->mInfo->demList[static_cast<std::size_t>(index)] : nullptr;
    if (n1 && n1->number != n->number) n1 = nullptr;
    MnInfo& r = *n->mnInfo;
    const std::int32_t Q = Delivery(n, storage);
    // 2: record the delivery.
    if (owners && storage) {
      r.ithruSTG = Q;
      r.ithruNF = Q;
      // With Q 100, a previous value of 80 and 30 arriving over a storage-step-only link, ithruNF0
      // is first raised to 100, then both natural-flow values drop to 70.
      r.ithruNF0 = std::max(Q, r.ithruNF0);
      // Water that reached the demand only through storage-step-only links is not natural flow.
      ForInflowLinks(n, [&](Link* l) {
        if (IsArtificial(l) || !l->m->flagStorageStepOnly) return;
        r.ithruNF = std::max(0, r.ithruNF - l->mlInfo->flow);
        r.ithruNF0 = std::max(0, r.ithruNF0 - l->mlInfo->flow);
      });
    } else if (owners) {
      if (mi->timeStep == FluvixRunTimeStep::Daily) r.ithruNF = Q;
    } else {
      r.ithruNF = Q;
    }
    // 3: the returns.
    const double nf = averaged ? 0.5 * (r.ithruNF + r.ithruNF0) : r.ithruNF;
    // Deliveries swinging between 100 and 140 give 120 either way once averaged, so the returns
    // stop following the swing.
    const double stg = averaged ? 0.5 * (r.ithruSTG + r.ithruSTG0) : r.ithruSTG;
    for (std::size_t k = 0; k < n->m->idstrmx.size(); ++k) {
      Node* loc = n->m->idstrmx[k];
      if (!loc) continue;
      const float f = n->m->idstrmfraction[k];
      MnInfo& l = *loc->mnInfo;
      if (owners && storage) {
        l.irtnflowthruNF += Share(f, nf);
        if (!r.flowThroughReturnLink) l.irtnflowthruSTG += Share(f, stg);
      } else if (!owners) {
        const Node* loc1 = n1 ? n1->m->idstrmx[k] : nullptr;
        const double factor = loc1 ? Routing::RFactorForReturnFlow(n1->backRRegionID, loc1->backRRegionID) : 1.0;
        l.irtnflowthruNF += Share(f, nf * factor);
      }
    }
  });
}

void FlowThrough::CalcFlowThroughsV2convg(Model* mi, std::int32_t nmown, std::int32_t iodd, bool& convg) {
  MinfoStr& info = *mi->mInfo;
  const bool owners = nmown > 0;
  convg = true;
  if (owners && iodd != 1) return;
  ForDemands(mi, [&](Node* n) {
    if (!IsFlowThrough(n)) return;
    const MnInfo& r = *n->mnInfo;
    const std::int64_t c = Delivery(n, iodd == 1);
    const std::int64_t p = owners ? r.ithruSTG0 : r.ithruNF0;
    const std::int64_t d = std::llabs(c - p);
    // The limit is relative to the sum: 105 against 100 differs by 5, which passes at flowthru_cp
    // 0.03 (limit 6.15) and fails at 0.02 (limit 4.1). A difference of 1 passes at any setting,
    // and 64 bits keep the sum from overflowing.
    if (d <= 1 || static_cast<double>(d) <= mi->flowthru_cp * static_cast<double>(c + p)) return;
    convg = false;
    // convg is already false here; this test only limits the report to the last iterations, past
    // 90 when maxit is 100, and to the SMOOTHFLOTHRU one.
    if (info.Iteration <= mi->maxit - 10 && info.Iteration != info.SMOOTHFLOTHRU) return;
    const std::string lines[] = {
        "No convergence in flow through:", "     Node " + std::to_string(n->number) + " ",
        "     iter " + std::to_string(info.Iteration) + ", prev " + std::to_string(p) + ", curr " +
            std::to_string(owners ? r.ithruSTG : r.ithruNF)};
    for (const std::string& line : lines) {
      Model::FireOnErrorGlobal(line);
      DebugLine() << line << '\n';
    }
  });
}

// Entries may be null, so arrays holding nothing but nulls count as no watch logic.
std::int32_t FlowThrough::HasWatchLogic(const Node* n) {
  for (auto* arr : n->m->WatchLinkArrays())
    for (Link* w : *arr)
      if (w) return 1;
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
