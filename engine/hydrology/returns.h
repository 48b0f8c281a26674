#pragma once
// Water that arrives in later steps: demand infiltration and its returns, routing links, partial
// flows of an earlier run, and the schedules that carry all of them from step to step. Position 0
// of every schedule is the current step; each end-of-step shift moves the rest one place nearer.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Infiltration of the demands and its forced returns; true once the infiltration has settled.
bool demands(Model* mi, std::int32_t& totdep, Model* mi1);
// The lagged part of every routing link leaves at the link's end; true once every routed amount
// has settled (RoutedAmountSettled).
bool rout(Model* mi, std::int32_t& maxd2);
// A routed amount has settled when it moved by at most one unit (rounding) or by at most
// `tolerance` of the larger amount, the rule the channel losses follow.
bool RoutedAmountSettled(std::int32_t last, std::int32_t now, double tolerance);
// With back-routing, the flow rout takes a routing link's routed amount and same-step share from:
// its flow, or half way to it from the last one when the flow turns back (see routFlow).
std::int32_t DampedRoutingFlow(Link& l);

// End of step: the step's pumping depletion, infiltration and seepage scheduled over their lag
// lists into the nodes' return schedules (demPrevDepn, demPrevFlow).
void setDemandPrevflow(Model* mi);
// After setDemandPrevflow: the infiltration of the step is what the last solve carried.
void TakeInfiltrationFromLastSolve(Model* mi);
// End of step: each link's channel loss of the step (closs0) scheduled over its later lag
// factors (linkPrevflow).
void setLinkPrevflow(Model* mi);
// End of step: what each routing link took out scheduled over its lag factors (linkPrevflow).
void RouteTimeSeries(Model* mi);
// With back-routing, gives the inflow links the routed returns rout has just set, so the solve that
// follows delivers the same-step shares the step's end counts as returned.
void CarryRoutedReturnsIntoInflow(Model* mi);
void shiftLinkPrevflow(Model* mi);
void shiftDemandPrevflow(Model* mi);
void ShiftPartialFlows(Model* mi);
// Pending returns at the end of the run, one "<node>.prt" file per receiving node in the
// current folder.
void WritePartialFlowsADA(Model* mi);

// A reservoir's seepage return due now at one of its infLagi locations: the same-step share of
// the iteration's seepage `seeped` plus what is due from earlier steps, never below 0.
std::int32_t SeepageReturnNow(const LagInfo& e, std::int32_t seeped, std::int32_t due);

// Whether the node's infiltration rate is positive at some step of the run.
bool Infiltrates(const Node* n);

}  // namespace Kwe::Fluvix::FluvixModel
