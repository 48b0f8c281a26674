#include "engine/driver/operate.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "engine/accounting/ownership.h"
#include "engine/accounting/releases.h"
#include "engine/accounting/rental_pool.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/hydrologic_state.h"
#include "engine/driver/operate_init.h"
#include "engine/driver/operate_iter.h"
#include "engine/driver/process_coverage.h"
#include "engine/hydrology/flow_through.h"
#include "engine/hydrology/groundwater.h"
#include "engine/hydrology/returns.h"
#include "engine/network/prepare.h"
#include "engine/output/dumps.h"
#include "engine/output/summaries.h"
#include "engine/output/text_output.h"
#include "engine/output/ties.h"
#include "engine/reservoirs/evaporation.h"
#include "engine/reservoirs/groups.h"
#include "engine/reservoirs/res_system_list.h"
#include "engine/reservoirs/targets.h"
#include "engine/routing/routing.h"
#include "engine/solver/solver_interface.h"
#include "graphassist/model_output_support.h"

// Calls of later subsystems are marked "joins here" at the place and under the condition where
// they run; every such place is reached only by basins that RequireSimulatedProcesses refuses.

namespace Kwe::Fluvix::FluvixModel {

namespace {

using GraphAssist::ModelOutputSupport;
namespace Msg = DriverMessages;

// InfeasibleStep recognises the spill-tracking links by this exact cost, so it has to equal the
// cost addSpillTrackingLinks gives them.
constexpr std::int32_t kSpillTrackingCost = 288888888;

// The output-support objects of the current run. The main one outlives the call: its model owns
// it (Model::outputSupport), and the host reaches it through Model::OutputSupportClass after the
// run. The back-routing one is released when the next run starts.
std::shared_ptr<ModelOutputSupport> gMainOutput;
std::unique_ptr<ModelOutputSupport> gBackRoutingOutput;

// Process-wide and reset at the start of Run, so LastRunStatistics describes the latest run only.
RunStatistics gStatistics;
using Clock = std::chrono::steady_clock;

// Processor seconds of this thread: on a loaded machine the wall clock also counts the time the
// run waited for a core.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Every solve of the loop goes through here so its time is counted apart from the loop's.
void Solve(Model* n, bool fromScratch) {
  const auto t0 = Clock::now();
  const double c0 = ThreadSeconds();
  if (fromScratch) relaxcallfortran(n);
  else relaxcallfortranincremental(n);
  gStatistics.solverSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  gStatistics.solverCpuSeconds += ThreadSeconds() - c0;
  ++gStatistics.solves;
  KeepSolvedInflowReturns(n);
}

const char* TrueFalse(bool b) { return b ? Msg::kTrue : Msg::kFalse; }

// Links and the minimums they had before: the last change is undone first, so a link changed
// twice gets its first minimum back.
void PutBackMinimums(const std::vector<std::pair<Link*, std::int32_t>>& changed) {
  for (auto it = changed.rbegin(); it != changed.rend(); ++it) it->first->mlInfo->lo = it->second;
}

void Report(const std::string& line) {
  Model::FireOnErrorGlobal(line);
  std::cout << line << '\n';
}

// Converged also covers a pass stopped at the iteration limit, because Iterate then forces its
// convergence flags to true. Infeasible ends the whole run.
enum class PassEnd { Converged, Infeasible };

class OperatingLoop {
 public:
  OperatingLoop(Model* mi, Model* mi2) : mi_(mi), mi2_(mi2) {}
  void Run();

 private:
  void SetUp();
  void InitNetworkForRun(Model* n);
  void StepInitialisation(Model* n);
  // The iterations of a pass on network n, stage after stage; the numbers in the stages'
  // comments are those of the iteration sequence (docs/glossary.md names the short ones).
  struct Pass {
    bool M;     // the main network
    bool O;     // storage accounts: natural-flow and storage steps alternate
    bool BR;    // a look-ahead pass of back-routing
    bool SA;    // storage accounts carried into the look-ahead
    int a;      // the look-ahead step
    int i = 0;  // iteration
    int s = 0;  // step kind: 0 natural flow, 1 storage
    int j = 0;  // iterations on the main network
    int p = 0;  // j % 2
  };
  PassEnd Iterate(Model* n);
  void CarryLookAheadData(Model* n, const Pass& q);
  void SetDemandsAndAccounts(Model* n, const Pass& q);
  void SetProcessLinks(Model* n, const Pass& q);
  void SetHydrologyBounds(Model* n, const Pass& q);
  void SetCostsAndCheckBounds(Model* n, const Pass& q);
  bool SolveIteration(Model* n, Pass& q);
  void UpdateProcessesFromFlows(Model* n, Pass& q);
  bool IterationConverged(Model* n, const Pass& q);
  bool EndOfConvergedPass(Model* n, const Pass& q);
  void EndOfPass(Model* n);
  std::vector<std::pair<Link*, std::int32_t>> HoldOutletsToReturnedShares(Model* n);
  void InfeasibleStep(Model* n);
  void PeriodLines(std::vector<std::string>& out, const MinfoStr& info) const;
  void WriteTextYear();

  bool Main(const Model* n) const { return n == mi_; }

  Model* mi_;
  Model* mi2_;
  int ownerCount_ = 0;
  bool owners_ = false;
  // The reservoir systems of each network: the balancing of a pass is that of its own network.
  std::unique_ptr<ResSystemList> systems_;
  std::unique_ptr<ResSystemList> lookAheadSystems_;
  std::unique_ptr<ResSystemList> accountSystems_;  // of the main network, for the check of its accounts
  int iterationLimit_ = 0;
  int steps_ = 0;
  int stepsPerYear_ = 12;
  int step_ = 0;
  int month_ = 0;
  Date currentDate_;
  // Kept for the yearly text files: the first date of the output year and each step's states.
  Date outputYearStart_;
  // Twelve slots per table, table after table: the second table (t = 1) at month_ 5 sits at 1 * 12
  // + 5 = 17. States are stored 1-based, which leaves 0 to mean that the network has no tables.
  std::vector<std::int32_t> hydStateRecord_;
  ConvergenceContext rules_;
  // Back-routing state
  Model* current_ = nullptr;
  // Read together with returning_ at the top of a pass. True with returning_ false means the
  // look-ahead has yet to start for this step; true with returning_ true means it is done and the
  // main network's turn has come. It is false while mi2_ runs.
  bool mainPass_ = true;
  bool returning_ = false;
  bool firstLookAhead_ = true;
  int lookAhead_ = 0;
  int remainingLookAhead_ = 0;
  const Array2D<float>* regRoutingCoef_ = &Routing::RegRoutingCoef;
  // Pass state
  int finalIteration_ = 0;
  int finalKind_ = 0;
};

void OperatingLoop::InitNetworkForRun(Model* n) {
  OperateInit::Init_HydroConversionFactor(n);
  OperateInit::Init_stend(n);
  InitGroupStorages(n);
  OperateInit::Init_link_flow_lnktot(n);
  if (owners_) {
    (Main(n) ? systems_ : lookAheadSystems_) = std::make_unique<ResSystemList>(n);
    ClearDemandReleases(n);
  }
  OperateInit::Set_gwrtnLink_cost(n);
}

void OperatingLoop::SetUp() {
  MinfoStr& info = *mi_->mInfo;
  ownerCount_ = info.ownerListLen;
  owners_ = ownerCount_ > 0;
  const int tables = static_cast<int>(mi_->HydStateTables.size());
  hydStateRecord_.assign(static_cast<std::size_t>(std::max(1, std::max(tables, mi_->numHydTables)) * 12), 0);
  info.CurrentArrayIndex = 0;
  gBackRoutingOutput.reset();
  gMainOutput = std::make_shared<ModelOutputSupport>(mi_, false);
  mi_->outputSupport = gMainOutput;
  mi_->OutputSupportClass = gMainOutput.get();
  iterationLimit_ = IterationLimit(mi_->maxit, ownerCount_);
  info.convg = info.convgWatch = info.convgSTEND = info.convgFTHRU = true;

  rules_.owners = owners_;
  rules_.channelLoss = OperateInit::HasChannelLoss(mi_) != 0;
  rules_.routing = mi_->routingLinks && mi_->routingLinks->link;
  if (!rules_.routing) mi_->backRouting = false;
  if (mi_->backRouting) {
    Model::FireOnMessageGlobal(Msg::kTriggerBackRouting);
    lookAhead_ = std::max(0, Routing::CalculateMaxLags(mi_->storageAccountsWithBackRouting));
    remainingLookAhead_ = lookAhead_;
  }

  InitNetworkForRun(mi_);
  current_ = mi_;
  if (mi_->backRouting) {
    InitNetworkForRun(mi2_);
    current_ = mi2_;
  }

  stepsPerYear_ = StepsPerOutputYear(mi_->timeStep);
  currentDate_ = mi_->TimeStepManager->startingDate;
  info.CurrentModelTimeStepIndex = info.Iteration = info.MonthIndex = 0;
  if (mi_->backRouting) {
    mi2_->mInfo->CurrentModelTimeStepIndex = mi2_->mInfo->Iteration = mi2_->mInfo->MonthIndex = 0;
    info.CurrentModelTimeStepIndex = -1;
    gBackRoutingOutput = std::make_unique<ModelOutputSupport>(mi2_, true);
    mi_->FireBackRoutInit(mi2_, regRoutingCoef_);
  }
  outputYearStart_ = currentDate_;
  step_ = 0;
  month_ = 0;
  steps_ = mi_->TimeStepManager->noModelTimeSteps();
}

void OperatingLoop::StepInitialisation(Model* n) {
  MinfoStr& info = *n->mInfo;
  // S1
  OperateInit::ZeroNodeArrays(n);
  OperateInit::SetNode_start(n);
  StartGroupStorages(n);
  info.CurrentModelTimeStepIndex = step_;
  info.MonthIndex = month_;
  info.Iteration = 0;
  // S2
  TimeStepInit(n);
  // S3
  std::cout << currentDate_.ToShortString() << '\n';
  // Before anything is derived from this step's demands and targets, so a host may change them.
  if (Main(n)) n->FireStepStart();
  // S4
  FlowThrough::ZeroFlowThrus(n);
  PrepReservoirTargetBalancingConstruct(n);
  OperateInit::Zero_accrualLink_flow(n);
  SetResTargetCosts(n);
  // S5
  if (owners_ && month_ > 0) DistribStorage(n, 0);
  // S6
  OperateInit::Zero_demLink_lo(n);
  OperateInit::Set_realLink_lo_hi(n);
  // S7
  OperateInit::CheckSeasonCapDate(n, mi_, currentDate_);
  OperateInit::Set_maxVariableCapacity(n);
  OperateInit::Check_hi_SeasonCap(n);
  // S8
  EstimateStartingEvap(n, 1);
  UpdateInflow(n, 0, ownerCount_);
  OperateIter::SetBoundCeiling(n);
  SetDemandNodeDemand(n);
  // S9
  if (info.stoToMassBal) info.stoToMassBal->mlInfo->lo = 0;
  // S10
  if (owners_) {
    OperateInit::Zero_demout_fldflow(n);
    OperateInit::Zero_ownerLinks_hi(n);
    if (IsRentDate(n, currentDate_)) RentPool(n);
  }
  // S11
  SetupSpillLinks(n);
  OperateInit::ChannelLossConvgFlag(n);
  OperateInit::Zero_ideep(n);
  OperateInit::ShiftStend(n);
  OperateInit::ZeroCloss(n);
  OperateInit::ResetOwnerLinkCost(n);
  // S12
  FlowThrough::StorageFlowOnlyLinks2nditer(n, false);
}

void OperatingLoop::WriteTextYear() {
  const auto t0 = Clock::now();
  Model::FireOnMessageGlobal(std::string(kOutputCurrentYear) + GetPeriod(0, mi_->timeStep));
  // Numbers the output year from 1: with 12 steps a year, a start at data index 24 gives 24 / 12 +
  // 1 = 3.
  const int year = mi_->TimeStepManager->Date2Index(outputYearStart_, TypeIndexes::DataIndex) / stepsPerYear_ + 1;
  writeOUT2year(mi_, year, outputYearStart_, hydStateRecord_);
  if (OutputControlInfo::acc_output) writeACC2year(mi_, year, outputYearStart_);
  if (OutputControlInfo::dem_output) writeDEM2year(mi_, year, outputYearStart_);
  if (OutputControlInfo::gw_output) writeGW2year(mi_, year, outputYearStart_);
  if (OutputControlInfo::flo_output) writeLNK2year(mi_, year, outputYearStart_);
  if (OutputControlInfo::res_output) writeRES2year(mi_, year, outputYearStart_);
  // This time also remains inside loopSeconds, from which only the solver's share is subtracted.
  gStatistics.textSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

void OperatingLoop::PeriodLines(std::vector<std::string>& out, const MinfoStr& info) const {
  out.push_back(std::string(Msg::kSixBlanks) + GetPeriod(2, mi_->timeStep) + " " + std::to_string(month_ + 1));
  out.push_back(std::string(Msg::kSixBlanks) + GetPeriod(0, mi_->timeStep) + " " + std::to_string(currentDate_.Year()));
  out.push_back(std::string(Msg::kConvgw) + TrueFalse(info.convgw));
  out.push_back(std::string(Msg::kConvgWatch) + TrueFalse(info.convgWatch));
  out.push_back(std::string(Msg::kConvgFthru) + TrueFalse(info.convgFTHRU));
  out.push_back(std::string(Msg::kConvgStend) + TrueFalse(info.convgSTEND));
}

PassEnd OperatingLoop::Iterate(Model* n) {
  // The pass's switches, fixed for its iterations.
  Pass q{Main(n), owners_, mi_->backRouting && !Main(n), mi_->storageAccountsWithBackRouting,
         lookAhead_ - remainingLookAhead_};
  for (;;) {
    q.p = q.j % 2;
    // 1
    if (q.M) n->FireIterTop();
    else mi_->FireBackRoutIterTop(n, regRoutingCoef_);
    CarryLookAheadData(n, q);
    SetDemandsAndAccounts(n, q);
    SetProcessLinks(n, q);
    SetHydrologyBounds(n, q);
    SetCostsAndCheckBounds(n, q);
    // 27
    if (q.M) n->FireIterBottom();
    else mi_->FireBackRoutIterBottom(n, regRoutingCoef_);
    if (!SolveIteration(n, q)) return PassEnd::Infeasible;
    UpdateProcessesFromFlows(n, q);
    if (!IterationConverged(n, q)) continue;
    if (EndOfConvergedPass(n, q)) break;
  }
  finalIteration_ = q.i;
  finalKind_ = q.s;
  return PassEnd::Converged;
}

// 2: on a look-ahead pass, its network's data carried into the bottom region's time frame
void OperatingLoop::CarryLookAheadData(Model* n, const Pass& q) {
  const bool O = q.O, BR = q.BR, SA = q.SA;
  const int a = q.a, i = q.i, s = q.s;
  if (BR) {
    if (i == 0) {
      Routing::CalculateDWSRouting(mi_, mi2_, a);
      Routing::RestoreRoutedReturnFlows(mi_);
      Routing::ReturnFlowLinksRoute(mi_, mi2_, a);
      Routing::zeroFlowDWSRoutingLinks(mi2_);
      UpdateInflow(n, s, ownerCount_);
      PrepReservoirTargetBalancingConstruct(n);
    }
    // With accounts iteration 3 is a storage step, which holds the natural-flow step's accruals
    // and deliveries as minimums and lets a reservoir release only what its accounts release:
    // bounds and demand minimums that first come in there can leave those unmet. They come in
    // at the natural-flow step after it instead.
    const int bounds = O && SA ? 4 : 3;
    if (i == bounds) Routing::Set_realLink_lo_hi(mi_, mi2_, a, *gBackRoutingOutput);
    if (i == bounds || (i > bounds && SA)) Routing::setMinFlowDWSLinksBRouting(mi2_, a, mi_, s);
  }
}

// 3-5: demand bounds, and with accounts the storage distribution and the releases of this iteration
void OperatingLoop::SetDemandsAndAccounts(Model* n, const Pass& q) {
  const bool M = q.M, O = q.O, BR = q.BR, SA = q.SA;
  const int a = q.a, i = q.i, s = q.s;
  // 3
  if (!O || s == 0) OperateIter::SetDemandLinkHi(n, M);
  // 4
  if (i > 0) {
    if (O) {
      DistribStorage(n, s);
      DistribNegEvap(n);
      if (s == 1) SetDemandReleases(n);
      // After the release step, which bounds a stand-alone reservoir's outflow by what its
      // accounts release: before it, the minimum would be cut back to that on storage steps
      // while the natural-flow step passed it whole, and what the storage step keeps from the
      // natural-flow step downstream could no longer be met.
      if (BR && SA && s == 1) Routing::SetMinOutflowReservoirs(mi_, mi2_);
      if (M && mi_->backRouting && SA && s == 1) Routing::ReleaseAccountsAhead(n);
    }
    if (s == 1 || !O) OperateIter::SaveNFStepFlow(n, month_);
  }
  // 5
  if (BR && O && SA) Routing::RouteStorageOwnShipLinkFlows(mi_, mi2_, a, i, s);
}

// 6-13: flow-through returns, balancing, exchanges, targets and the links that follow them
void OperatingLoop::SetProcessLinks(Model* n, const Pass& q) {
  MinfoStr& info = *n->mInfo;
  const bool O = q.O;
  const int i = q.i, s = q.s, j = q.j, p = q.p;
  // 6
  FlowThrough::ManageFlowThroughReturnLinks(n, ownerCount_, p);
  UpdateReservoirTargetBalancingConstruct(n, j);
  if (O) UpdateLastFillToOwners(n, j);
  OperateInit::CalculateOwnerAccumsht(n);
  OperateIter::ExchangeLimitLinksSetLinks(n, ownerCount_, p, j);
  OperateIter::ExchangeLimitLinksSetDemands(n, ownerCount_, p, j);
  // 7
  info.convg = info.convgWatch = info.convgSTEND = info.convgFTHRU = true;
  // 8
  if (i > 0 && (!O || s == 1)) SetupSpillLinks(n);
  // 9
  if (i <= info.SMOOTHOPER && (!O || s == 0)) OperateIter::ExchangeDems(n);
  // 10
  if (O && (s == 1 || i == 0)) SetTarget(n);
  // 11
  if (i == 0 && O) OperateIter::SetResOutLink_fldflow(n);
  // 12
  if (n->relaxAccrual == 0 && O && s == 0) SetNonChildRel0(n);
  // 13
  if (i == 0) OperateIter::IterZeroSet_gwoutLink(n);
}

// 14-19: groundwater, returns, channel losses and the mass-balance hub's bounds
void OperatingLoop::SetHydrologyBounds(Model* n, const Pass& q) {
  MinfoStr& info = *n->mInfo;
  const bool M = q.M, O = q.O, BR = q.BR;
  const int i = q.i, s = q.s;
  // 14
  std::int32_t gwTotal = 0;
  if (!O || s == 0) gwater(n, gwTotal, info.convgw, mi_);
  if (M && mi_->backRouting && i > 0 && (!O || s == 0)) CarryRoutedReturnsIntoInflow(n);
  // The hub bounds once this iteration's returns are in, so that the ceiling counts them.
  OperateIter::SetBoundCeiling(n);
  OperateIter::SetMassBalBoundsCost(n);
  // 15
  if (M && (!O || s == 0)) OperateIter::Set_chanLossLink_hiNF(n);
  // 16
  if (mi_->backRouting && M && (!O || s == 1)) Routing::CopyAllResultstoUPSTime(n);
  if (BR && i > 0 && (!O || s == 1)) Routing::HandleNegativeReturns(n);
  // 17
  if (!info.convgw && (i > mi_->maxit - 10 || i > info.GWSMOOTH - 10))
    Model::FireOnErrorGlobal(std::string(Msg::kNoGwConvergence) + std::to_string(i));
  // 18
  if (O && s == 1) OperateIter::Set_chanLossLink_hiSTG(n);
  // 19
  int demandTotal = 0;
  OperateIter::Set_gwoutLink_cost(n, demandTotal);
  if (info.demToMassBal) {
    const std::int64_t total = static_cast<std::int64_t>(demandTotal) + gwTotal;
    info.demToMassBal->mlInfo->hi = static_cast<std::int32_t>(std::min<std::int64_t>(total, info.boundCeiling));
  }
  for (Link* l : {info.stoToMassBal, info.demToMassBal, info.spillToMassBal, info.massBalToInf})
    if (l) l->mlInfo->lo = l->mlInfo->cost = 0;
  OperateIter::Set_gwrtnLink_hi_lo_cost(n);
  for (Link* l : {info.infToGwater, info.gwaterToInf})
    if (l) l->mlInfo->lo = l->mlInfo->cost = 0;
}

// 20-26: the storage costs of the step kind, the bounds checked, the storage-step-only links
void OperatingLoop::SetCostsAndCheckBounds(Model* n, const Pass& q) {
  const bool M = q.M, O = q.O, BR = q.BR, SA = q.SA;
  const int i = q.i, s = q.s;
  // 20
  if (s == 0) {
    OperateIter::SetRes_costNFstep(n);
    if (n->relaxAccrual == 1) OperateIter::SetResAccrualRelaxNFstep(n);
  }
  if (s == 1 && n->relaxAccrual == 1) OperateIter::SetResCostSysnumRelaxAccrualSTGstep(n);
  // 21
  OperateIter::CheckTargetLinkHIltLO(n);
  OperateIter::CheckLinksLOandHIbounds(n);
  // 22
  if (s == 1 && n->relaxAccrual == 0) OperateIter::SetResCostNoSysnumNoRelaxAccrualSTGstep(n);
  // 23
  OperateIter::StorageFlowOnlyLinks(n, s);
  FlowThrough::SetSTGStepHiToNFFlow(n, s);
  // 24, 25
  if (BR && SA && s == 0 && i > 0 && O) Routing::SetMinOutflowReservoirs(mi_, mi2_);
  if (M && O && SA && i >= 4) Routing::RestoreStorageOwnShipLinkFlows(n, s);
  // 26
  if (O) GWStorageStepOnly(n, s);
}

// 28-30: the solve and its feasibility; false when the step has no feasible allocation
bool OperatingLoop::SolveIteration(Model* n, Pass& q) {
  MinfoStr& info = *n->mInfo;
  const bool M = q.M;
  const int i = q.i;
  // 28
  Solve(n, i == 0);
  // 29
  const char* title = M ? kAfterSolveMain : kAfterSolveBackRouting;
  dumpmlb(title, n);
  dumpAll(title, n);
  if (DumpInfeasNodes(kDuringNormalIterations, n) && i == 0)
    Model::FireOnErrorGlobal(std::string(kIterationMessedPrefix) + std::to_string(i) + kIterationMessedSuffix);
  // 30
  if (!info.ada_feasible) {
    Model::FireOnErrorGlobal(Msg::kNoFeasibleSolution);
    InfeasibleStep(n);
    return false;
  }
  return true;
}

// 31-38: the next iteration's number and step kind, and every process updated from the new flows
void OperatingLoop::UpdateProcessesFromFlows(Model* n, Pass& q) {
  MinfoStr& info = *n->mInfo;
  const bool M = q.M, O = q.O;
  const int p = q.p;
  int& i = q.i;
  int& s = q.s;
  int& j = q.j;
  // 31
  ++i;
  info.Iteration = i;
  // 32: flow-through demands drawing on storage get a second storage solve that starts from the
  // first one's flows; its feasibility is not examined.
  if (info.hasFTOwners && M && j % 2 == 1) {
    FlowThrough::StorageFlowOnlyLinks2nditer(n, false);
    FlowThrough::SecondSTGStepSetflagStorageStepOnlyLO(n);
    FlowThrough::SecondSTGStepSetOwnerLinkLo(n);
    SetDemandReleasesFlowThrough(n);
    FlowThrough::Set2ndSTGstepNFlinks2flow(n);
    Solve(n, false);
    dumpmlb(kSecondStorageStep, n);
    dumpAll(kSecondStorageStep, n);
    FlowThrough::StorageFlowOnlyLinks2nditer(n, true);
    FlowThrough::AfterSecondSTGStepResetflowThruSTGLink(n);
  }
  // 33
  FlowThrough::CalcFlowThroughsV2iter(n, ownerCount_, s, false, mi_);
  FlowThrough::CalcFlowThroughsV2convg(n, ownerCount_, s, info.convgFTHRU);
  // 34
  if (i <= info.SMOOTHOPER && (!O || s == 1)) OperateInit::BypassCreditLinksSaveData(n);
  // 35
  OperateInit::ExchangeLimitLinksSaveData(n, ownerCount_, p);
  OperateIter::WatchLinksUpdateConvg(n, ownerCount_, p, j, info.convgWatch);
  OperateIter::ExchangeLimitLinksUpdateConvg(n, ownerCount_, p, j, info.convgWatch);
  EstimateIterEvap(n, s, ownerCount_, info.convgSTEND);
  UpdateInflow(n, s, ownerCount_);
  OperateIter::SetBoundCeiling(n);
  // 36
  s = i % 2;
  // 37
  if ((!O || s == 0) && i > info.SMOOTHOPER) OperateIter::CheckFlowThruSMOOTHBOUND(n);
  // 38
  if (M) ++j;
}

// 39-41: the convergence rules and the iteration limit; false while another iteration is needed
bool OperatingLoop::IterationConverged(Model* n, const Pass& q) {
  MinfoStr& info = *n->mInfo;
  const int i = q.i;
  // 39
  ApplyConvergenceRules(info, i, rules_);
  // 40
  if (i > iterationLimit_) {
    if (n->nomaxitmessage == 0) {
      std::vector<std::string> lines{Msg::kMaxIterations};
      PeriodLines(lines, info);
      for (const std::string& line : lines) Report(line);
    }
    info.convgw = info.convgSTEND = info.convgFTHRU = info.convgWatch = info.convg1 = info.convg = true;
  }
  // 41
  if (!(info.convgw && info.convg1 && info.convgWatch && info.convgFTHRU && info.convgSTEND)) {
    if (mi_->maxit - info.Iteration < 10) {
      std::vector<std::string> lines;
      PeriodLines(lines, info);
      for (const std::string& line : lines) std::cout << line << '\n';
    }
    return false;
  }
  return true;
}

// 42: a converged pass raises Converged; true when no callback asked for more iterations
bool OperatingLoop::EndOfConvergedPass(Model* n, const Pass& q) {
  MinfoStr& info = *n->mInfo;
  const bool M = q.M, O = q.O, BR = q.BR;
  const int a = q.a, s = q.s;
  // 42
  std::vector<std::pair<Link*, std::int32_t>> held;
  if (info.convg && info.convg1 && info.convgWatch && M && mi_->backRouting && O) held = HoldOutletsToReturnedShares(n);
  if (BR) Routing::SaveDWSTimeFlowsInRoutingLinks(mi2_, a, s, mi_, month_);
  if (M) n->FireConverged();
  else mi_->FireBackRoutConverged(n, regRoutingCoef_);
  // The held minimums served the last solve only: neither further iterations (should the host
  // keep the step open) nor the next step start from them.
  PutBackMinimums(held);
  return info.convg && info.convg1 && info.convgWatch;
}

// With accounts the same-step share of a routing link comes from the storage solve before the
// last one: where the last solve's outlet took less, the outlet is held to the share and the step
// solved once more, moving the difference off the same-step path, so that nothing returns that
// was not sent. Holding one outlet can move water off another; a few rounds settle it.
// Returns the minimums it changed, with the ones they replaced.
std::vector<std::pair<Link*, std::int32_t>> OperatingLoop::HoldOutletsToReturnedShares(Model* n) {
  std::vector<std::pair<Link*, std::int32_t>> held, eased;
  for (int round = 0; round < 4; ++round) {
    const std::vector<std::pair<Link*, std::int32_t>> more = Routing::HoldOutletsToReturnedShares(n, eased);
    if (more.empty()) break;
    held.insert(held.end(), more.begin(), more.end());
    Solve(n, false);
    if (!n->mInfo->ada_feasible) {
      PutBackMinimums(held);
      PutBackMinimums(eased);
      Solve(n, false);
      return {};
    }
  }
  // The storage solve set the end storages from flows the held solve has moved.
  if (!held.empty()) SettleEndStorages(n);
  return held;
}

void OperatingLoop::EndOfPass(Model* n) {
  MinfoStr& info = *n->mInfo;
  // E1
  Model::FireOnMessageGlobal(std::string(Msg::kLastIter) + std::to_string(finalIteration_));
  // E2
  setDemandPrevflow(n);
  TakeInfiltrationFromLastSolve(n);
  setLinkPrevflow(n);
  BuildShortageArray(n);
  EstimateIterEvap(n, finalKind_, ownerCount_, info.convgSTEND);
  // E3
  ZeroLinkStoreAccrualArrays(n, month_);
  CalcLinkFlows(n, month_);
  SummarizeReservoirOutput(n, month_);
  SummarizeNodeOutputArrays(n, month_);
  // E4
  if (Main(n)) {
    RouteTimeSeries(n);
    shiftLinkPrevflow(n);
  }
  // E5
  shiftDemandPrevflow(n);
  // E6, E7
  if (owners_) {
    // A storage step charges the accounts from the solve before it, but the reservoir lost what
    // the step's last solve took out of it: its evaporation, seepage and diversions are charged
    // from that solve.
    DistributeNeg(n);
    CreditNegEvap(n);
    UpdateContribLast(n);
    UpdateAccrualStglft(n);
    // E7: on an accrual date rented water goes home and last-fill contributions fall due before
    // the balancing.
    const bool accrualDate = IsAccrualDate(n, currentDate_);
    if (accrualDate) {
      PutBackUnusedRentStglft(n);
      ShiftContribLast(n);
    }
    if (ResSystemList* systems = Main(n) ? systems_.get() : lookAheadSystems_.get())
      BalanceReservoirSystems(n, *systems, currentDate_);
    if (accrualDate) OperateInit::SetAccrual2Stglft(n);
    SetAccrualLnkTotals(n);
    if (Main(n)) {
      if (!accountSystems_) accountSystems_ = std::make_unique<ResSystemList>(n);
      CheckAccountsAgainstStorage(n, *accountSystems_);
    }
    UpdatePrevstglft(n);
    PrepareOwnerOutput(n, month_);
  }
  // E8
  OperateInit::UpdateLnkTot(n, month_);
  ShiftPartialFlows(n);
  // E9
  if (!n->HydStateTables.empty()) {
    const int tables = std::min(n->numHydTables, static_cast<int>(n->HydStateTables.size()));
    for (int t = 0; t < tables; ++t)
      hydStateRecord_[static_cast<std::size_t>(t * 12 + month_)] = n->HydStateTables[static_cast<std::size_t>(t)].StateLevelIndex + 1;
  } else {
    hydStateRecord_[static_cast<std::size_t>(month_)] = 0;
  }
}

// Finds out where the water balance fails: links that can take up surplus or shortage are added
// and the network is solved again. Even when that succeeds the step is not resumed; the caller
// still reports Infeasible and Run stops.
void OperatingLoop::InfeasibleStep(Model* n) {
  std::cout << (Main(n) ? Msg::kMainActive : Msg::kBackRoutingActive) << '\n';
  setDumpAll(n);
  dumpmlb(kInfeasibleBeforeSpill, n);
  dumpAll(kInfeasibleBeforeSpill, n);
  DumpInfeasNodes(kBeforeSpillAdded, n);
  addSpillTrackingLinks(n);
  // The added links change the network, so the solve starts from scratch instead of continuing
  // from the previous one.
  Solve(n, true);
  DumpInfeasNodes(kAfterSpillAdded, n);
  MinfoStr& info = *n->mInfo;
  if (info.ada_feasible) {
    dumpmlb(kFixedSeeArcdump, n);
    dumpAll(kFixedSeeSpillLinks, n);
    Model::FireOnErrorGlobal(Msg::kFixedInfeasibility);
    const Node* hub = info.artMassN;
    for (Link* l = n->firstLink; l; l = l->next) {
      const MlInfo& r = *l->mlInfo;
      // Only spill links that carry water are reported. Flow towards the hub is water its node
      // could not pass on; flow from the hub is water the node was short of.
      if (r.flow <= 0 || r.cost != kSpillTrackingCost) continue;
      if (l->to == hub)
        Model::FireOnErrorGlobal(std::string(Msg::kExcessEntering) + std::to_string(l->from->number) + ", " +
                                 std::to_string(r.flow) + Msg::kUnits);
      else if (l->from == hub)
        Model::FireOnErrorGlobal(std::string(Msg::kExcessLeaving) + std::to_string(l->to->number) + ", " +
                                 std::to_string(r.flow) + Msg::kUnits);
    }
  } else {
    dumpmlb(kUnfixedInfeasibility, n);
    dumpAll(kUnfixedInfeasibility, n);
    Model::FireOnErrorGlobal(Msg::kInternalError);
  }
  // Run returns without reaching its own closing flush, so the steps already collected for the
  // main network are written here, whichever network failed.
  gMainOutput->FlushOutputToCSV(mi_, true);
}

void OperatingLoop::Run() {
  gStatistics = RunStatistics{};
  const auto started = Clock::now();
  struct LoopTime {
    Clock::time_point started;
    double cpuStarted;
    ~LoopTime() {
      const double total = std::chrono::duration<double>(Clock::now() - started).count();
      gStatistics.loopSeconds = total - gStatistics.solverSeconds;
      gStatistics.loopCpuSeconds = ThreadSeconds() - cpuStarted - gStatistics.solverCpuSeconds;
    }
  } loopTime{started, ThreadSeconds()};
  const WatchListsScope mainLists(mi_);
  std::unique_ptr<WatchListsScope> backRoutingLists;
  if (mi2_ != mi_) backRoutingLists = std::make_unique<WatchListsScope>(mi2_);
  SetUp();
  const bool R = mi_->backRouting;
  while (step_ < steps_) {
    // T1
    Model::FireOnMessageGlobal(currentDate_.ToShortString());
    // T2
    OperateInit::Init_current_evap(current_);
    OperateInit::Reset_accrualLinkList_cost(current_);
    for (;;) {
      // T3
      if (R) {
        current_->mInfo->MonthIndex = month_;
        if (mainPass_ && !returning_) {
          current_ = mi2_;
          mainPass_ = false;
          if (mi_->storageAccountsWithBackRouting) Routing::CopyAccountsToLookAhead(mi_, mi2_);
        }
      }
      Model* n = current_;
      StepInitialisation(n);
      if (Iterate(n) == PassEnd::Infeasible) return;
      // Right after the step's final solve, while the solver still holds it.
      if (Main(n) && n->tieCheck) {
        const auto t0 = Clock::now();
        RecordTies(n, n->mInfo->CurrentModelTimeStepIndex);
        gStatistics.tieCheckSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      }
      EndOfPass(n);
      if (!R) break;
      // E10
      if (!mainPass_) {
        if (firstLookAhead_) remainingLookAhead_ = lookAhead_;
        returning_ = false;
        firstLookAhead_ = true;
        gBackRoutingOutput->AddLinksOutput(mi2_);
        gBackRoutingOutput->AddNodesOutput(mi2_);
        if (remainingLookAhead_ > 0) {
          --remainingLookAhead_;
          firstLookAhead_ = false;
          month_ = (step_ % stepsPerYear_) + 1 == stepsPerYear_ ? 0 : month_ + 1;
          ++step_;
          continue;
        }
        gBackRoutingOutput->ClearOutputTables();
        current_ = mi_;
        mainPass_ = true;
        Model::FireOnMessageGlobal(Msg::kEndRouting);
        month_ = mi_->mInfo->MonthIndex;
        step_ = mi_->mInfo->CurrentModelTimeStepIndex + 1;
        returning_ = true;
        Routing::resetDemandShortagemi2(mi2_);
        Routing::resetMINdwsLFlows();
        remainingLookAhead_ = lookAhead_;
        continue;
      }
      Routing::SaveRoutedReturnFlows(mi_);
      Routing::BackRoutingErrorCheck(mi_);
      if (currentDate_ < mi_->TimeStepManager->endingDate) Model::FireOnMessageGlobal(Msg::kBeginRouting);
      returning_ = false;
      break;
    }
    mi_->FireStepEnd();
    // E11
    currentDate_ = mi_->TimeStepManager->GetNextIniDate(currentDate_);
    mi_->mInfo->Iteration = finalIteration_;
    gMainOutput->AddLinksOutput(mi_);
    gMainOutput->AddNodesOutput(mi_);
    // E12
    if ((step_ % stepsPerYear_) + 1 == stepsPerYear_ || step_ >= steps_ - 1) {
      if (OutputControlInfo::ver7OutputFiles) WriteTextYear();
      month_ = 0;
      outputYearStart_ = currentDate_;
    } else {
      ++month_;
    }
    MinfoStr& info = *mi_->mInfo;
    if (info.CurrentArrayIndex > OutputControlInfo::noTimeStepsInMemory) {
      Model::FireOnMessageGlobal(Msg::kWritingTables);
      gMainOutput->FlushOutputToCSV(mi_, false);
      info.CurrentArrayIndex = 0;
    } else {
      ++info.CurrentArrayIndex;
    }
    ++step_;
  }
  gMainOutput->FlushOutputToCSV(mi_, true);
  mi_->FireEnd();
  if (OutputControlInfo::partial_flows) WritePartialFlowsADA(mi_);
  Model::FireOnMessageGlobal(Msg::kSuccess);
}

}  // namespace

// An even limit is raised by one when there are owners, so that a forced stop follows a storage
// solve: 100 becomes 101, the pass stops once i reaches 102, and the last solve had index 101, an
// odd one.
int IterationLimit(int maxit, int ownerCount) { return maxit % 2 == 0 && ownerCount > 0 ? maxit + 1 : maxit; }

// convg1 is raised by convg and then held down for a minimum number of solves. Without owners the
// earliest i that can pass is usually 7, or 6 with accumsht, channel loss and routing together.
// With owners it is 8, or 16 when any of those three is present, because odd counts are refused:
// they would end a pass before its storage solve.
void ApplyConvergenceRules(MinfoStr& info, int i, const ConvergenceContext& c) {
  if (!info.convgw) info.convg = false;
  if (info.convg) info.convg1 = true;
  if (i <= 6 && !(info.hasAccumsht && !c.owners && c.channelLoss && c.routing)) info.convg1 = false;
  if (i < 2) info.convg1 = false;
  if (i <= 14 && c.owners && (c.channelLoss || c.routing || info.hasAccumsht)) info.convg1 = false;
  if ((c.channelLoss || c.routing) && i < 6) info.convg1 = false;
  if (c.owners && i % 2 == 1) info.convg1 = false;
}

void operate(Model* mi, Model* mi2) { OperatingLoop(mi, mi2).Run(); }

const RunStatistics& LastRunStatistics() { return gStatistics; }

}  // namespace Kwe::Fluvix::FluvixModel
