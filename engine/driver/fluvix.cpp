#include "engine/driver/fluvix.h"

#include <iostream>
#include <new>
#include <locale>

#include "engine/accounting/constraint.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/operate.h"
#include "engine/routing/routing.h"
#include "engine/driver/preflight.h"
#include "engine/context/run_context.h"
#include "engine/output/dumps.h"
#include "engine/output/text_output.h"
#include "libfluvix/model/fluvix_timer.h"

namespace Kwe::Fluvix::FluvixModel {

#ifndef FLUVIX_VERSION
#define FLUVIX_VERSION "0.0.0"
#endif

namespace Msg = DriverMessages;

std::string Fluvix::Version() { return FLUVIX_VERSION; }

void ModelStatusMsg(const char* text) { Model::FireOnMessageGlobal(text); }

namespace {

const char* TrueFalse(bool b) { return b ? Msg::kTrue : Msg::kFalse; }

// Numbers are written and parsed the US-English way whatever the host's locale; dates never
// depend on the locale (Date formats them itself). Once per process: the global locale is the
// process's, and runs on other threads may be using it.
void UseUsEnglishFormatting() {
  static const bool done = [] {
    std::locale::global(std::locale::classic());
    return true;
  }();
  (void)done;
}

// Closes the dump and text files however the run ends; a run that did not reach its last step
// leaves its text files under their .partial names.
class OutputFilesScope {
 public:
  OutputFilesScope() = default;
  OutputFilesScope(const OutputFilesScope&) = delete;
  OutputFilesScope& operator=(const OutputFilesScope&) = delete;
  ~OutputFilesScope() {
    closefpdumpmlb();
    closefpLocal();
    outputFree();
  }
};

}  // namespace

RunStatus Fluvix::RunSolver(Model* mi, bool backRouting) {
  mi->backRouting = backRouting;
  return RunSolver(mi);
}

RunStatus Fluvix::RunSolver(Model* mi, bool backRouting, SolverChoice solver, bool verifySolves) {
  mi->solver = static_cast<std::int32_t>(solver);
  mi->verifySolves = verifySolves ? 1 : 0;
  return RunSolver(mi, backRouting);
}

RunStatus Fluvix::Run(Model* mi, bool backRouting) {
  RunStatus failed;
  try {
    return RunSolver(mi, backRouting);
  } catch (const std::bad_alloc&) {
    failed.reason = "out of memory";
  } catch (const std::exception& e) {
    failed.reason = e.what();
  }
  mi->OnFluvixError.Raise(failed.reason);
  return failed;
}

RunStatus Fluvix::RunSolver(Model* mi) {
  UseUsEnglishFormatting();
  const RunContextScope context(mi);
  const FluvixTimer timer;
  const DistributionRunScope distributionRun(mi);
  mi->FireOnMessage(Msg::kBanner);
  mi->FireOnMessage(Msg::kInitializing);
  mi->FireInit();
  mi->FireOnMessage(std::string(Msg::kBackRoutingFlag) + TrueFalse(mi->backRouting));
  const OutputFilesScope outputFiles;
  if (mi->controlinfo.ver7OutputFiles) outputInit(mi, mi->fname);
  // The builder's first report is the reason of a rejected network.
  std::string firstReport;
  const auto reportsHandle = mi->OnFluvixError.Add([&](const std::string& s) {
    if (firstReport.empty()) firstReport = s;
  });
  const RunPreparation run = [&] {
    struct Unsubscribe {
      Model* mi;
      std::uint64_t handle;
      ~Unsubscribe() { mi->OnFluvixError.Remove(handle); }
    } unsubscribe{mi, reportsHandle};
    return PrepareRun(mi, true);
  }();
  if (!run.networkBuilt) {
    ModelStatusMsg(Msg::kNetworkError);
    RunStatus status;
    status.reason = firstReport.empty() ? std::string(Msg::kNetworkError) : firstReport;
    return status;
  }
  Model* br = run.backRouting.get();
  ModelStatusMsg(Msg::kSolving);
  if (br) {
    Routing::extendTimeSeries(mi, br);
    br->InitBackRoutArraysFromTimeSeries(mi);
    operate(mi, br);
  } else {
    operate(mi, mi);
  }

  closefpdumpmlb();
  closefpLocal();
  ModelStatusMsg(Msg::kReleasing);
  outputFree();
  mi->FireOnMessage(timer.GetReport(Msg::kDone));
  ModelStatusMsg(Msg::kDone);
  RunStatus status;
  switch (LastLoopEnd(mi)) {
    case LoopEnd::Completed:
      status.outcome = RunStatus::Outcome::Completed;
      break;
    case LoopEnd::Infeasible:
      status.outcome = RunStatus::Outcome::Infeasible;
      status.step = mi->mInfo ? mi->mInfo->CurrentModelTimeStepIndex : -1;
      break;
    case LoopEnd::NotEnded:
      status.reason = "the operating loop ended before its last step";
      break;
  }
  return status;
}

}  // namespace Kwe::Fluvix::FluvixModel
