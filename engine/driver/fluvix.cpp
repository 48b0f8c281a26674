#include "engine/driver/fluvix.h"

#include <iostream>
#include <locale>
#include <memory>

#include "engine/driver/driver_messages.h"
#include "engine/driver/operate.h"
#include "engine/driver/process_coverage.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "graphassist/model_output_support.h"
#include "libfluvix/model/fluvix_timer.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
// The folder part of a path, with its trailing separator ("" when there is none).
std::string ModelFolder(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
}  // namespace

#ifndef FLUVIX_VERSION
#define FLUVIX_VERSION "0.0.0"
#endif

namespace Msg = DriverMessages;

std::string Fluvix::Version() { return FLUVIX_VERSION; }

void ModelStatusMsg(const char* text) { Model::FireOnMessageGlobal(text); }

namespace {

const char* TrueFalse(bool b) { return b ? Msg::kTrue : Msg::kFalse; }

// Numbers are written and parsed the US-English way whatever the host's locale; dates never
// depend on the locale (Date formats them itself).
void UseUsEnglishFormatting() {
  std::locale::global(std::locale::classic());
  std::cout.imbue(std::locale::classic());
  std::cerr.imbue(std::locale::classic());
}

}  // namespace

void Fluvix::RunSolver(Model* mi, bool backRouting) {
  mi->backRouting = backRouting;
  RunSolver(mi);
}

void Fluvix::RunSolver(Model* mi) {
  UseUsEnglishFormatting();
  const FluvixTimer timer;
  mi->FireOnMessage(Msg::kBanner);
  mi->FireOnMessage(Msg::kInitializing);
  mi->FireInit();
  mi->FireOnMessage(std::string(Msg::kBackRoutingFlag) + TrueFalse(mi->backRouting));
  if (OutputControlInfo::ver7OutputFiles) Model::FireOnErrorGlobal(Msg::kTextOutputsUnavailable);
  if (OutputControlInfo::partial_flows) Model::FireOnErrorGlobal(Msg::kPartialFlowsUnavailable);
  // The distribution work pools (sortstrInit, diststrInit) join here with storage accounting, and
  // Routing::CreateListRoutingLinks(mi) with back-routing; until then mi->routingLinks stays as
  // the host left it and routing links are refused after the build.
  const bool routing = mi->routingLinks && mi->routingLinks->link;

  std::unique_ptr<Model> br;
  if (routing && mi->backRouting) {
    // Routing::AddRoutingLinksStructure(mi) joins here with back-routing.
    br = std::make_unique<Model>();
    br->name = Msg::kBackRoutingNetworkName;
    mi->mInfo = std::make_unique<MinfoStr>(mi->NextNodeNum, mi->NextLinkNum);
    DupNetwork(mi, br.get());
    br->mInfo = std::make_unique<MinfoStr>(br->NextNodeNum, br->NextLinkNum);
    // Named after the model, in the model's folder: its output tables belong beside the model's own.
    const std::string folder = ModelFolder(mi->fname);
    br->fname = folder + GraphAssist::ModelOutputSupport::BaseNameString(mi->fname) + Msg::kBackRoutingFileSuffix;
    setnet(br.get());
  } else {
    // With routing, Routing::AddRoutingLinksStructure(mi) joins here with back-routing.
    mi->mInfo = std::make_unique<MinfoStr>(mi->NextNodeNum, mi->NextLinkNum);
  }

  if (setnet(mi) != 0) {
    ModelStatusMsg(Msg::kNetworkError);
    return;
  }
  RequireSimulatedProcesses(mi);

  // With useLags 0, glover(mi) (and glover(br)) join here with groundwater; the basins accepted
  // above have no lag list or lossy link for the factors to act on.
  if (mi->backRouting && mi->mInfo->ownerListLen > 0) mi->storageAccountsWithBackRouting = true;
  mi->FireOnMessage(std::string(Msg::kStorageAccountsFlag) + TrueFalse(mi->storageAccountsWithBackRouting));
  // With routing and back-routing: SplitNetwork, BlockRoutingRegionFlow,
  // InitializeStorageWaterFromPreviousTSArrays, CalculateMaxLags and the extension of the
  // time-step table join here with back-routing.

  const FluvixTimer loadTimer;
  mi->FirePreTimeSeriesLoad();
  mi->LoadArraysFromTimeSeries();
  mi->FirePostTimeSeriesLoad();
  loadTimer.Report(Msg::kDoneLoading);

  prepnet(mi);
  if (br) prepnet(br.get());
  ModelStatusMsg(Msg::kSolving);
  if (br) {
    // Routing::extendTimeSeries(mi, br) joins here with back-routing.
    br->InitBackRoutArraysFromTimeSeries(mi);
    operate(mi, br.get());
  } else {
    operate(mi, mi);
  }

  // closefpdumpmlb() and closefpLocal() join here with the diagnostic dumps.
  ModelStatusMsg(Msg::kReleasing);
  // outputFree() joins here with the text outputs.
  mi->FireOnMessage(timer.GetReport(Msg::kDone));
  ModelStatusMsg(Msg::kDone);
}

}  // namespace Kwe::Fluvix::FluvixModel
