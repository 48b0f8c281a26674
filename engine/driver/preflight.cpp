#include "engine/driver/preflight.h"

#include "engine/accounting/constraint.h"
#include "engine/driver/driver_messages.h"
#include "engine/driver/process_coverage.h"
#include "engine/hydrology/lag_factors.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "engine/network/utils.h"
#include "engine/reservoirs/groups.h"
#include "engine/routing/routing.h"
#include "graphassist/model_output_support.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/fluvix_timer.h"
#include "libfluvix/model/routing_lags.h"

namespace Kwe::Fluvix::FluvixModel {

namespace Msg = DriverMessages;

namespace {

// The folder part of a path, with its trailing separator ("" when there is none).
std::string ModelFolder(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  // The separator stays in the result, so "runs/basin.dat" gives "runs/" and a file name can be
  // appended directly.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Removes a callback when the scope ends, however it ends.
template <class E>
class Subscription {
 public:
  // The event is held by reference and must outlive this object.
  Subscription(E& event, typename E::Callback cb) : event_(event), handle_(event.Add(std::move(cb))) {}
  ~Subscription() { event_.Remove(handle_); }
  // A copy would remove the same handle a second time.
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  E& event_;
  typename E::Handle handle_;
};

}  // namespace

RunPreparation PrepareRun(Model* mi, bool progress) {
  RunPreparation run;
  sortstrInit();
  diststrInit();
  Routing::CreateListRoutingLinks(mi);
  const bool routing = mi->routingLinks && mi->routingLinks->link;

  if (routing && mi->backRouting) {
    Routing::AddRoutingLinksStructure(mi);
    run.backRouting = std::make_unique<Model>();
    Model* br = run.backRouting.get();
    br->name = Msg::kBackRoutingNetworkName;
    mi->mInfo = std::make_unique<MinfoStr>(mi->NextNodeNum, mi->NextLinkNum);
    DupNetwork(mi, br);
    br->mInfo = std::make_unique<MinfoStr>(br->NextNodeNum, br->NextLinkNum);
    // Named after the model, in the model's folder: its output tables belong beside the model's own.
    const std::string folder = ModelFolder(mi->fname);
    br->fname = folder + GraphAssist::ModelOutputSupport::BaseNameString(mi->fname) + Msg::kBackRoutingFileSuffix;
    setnet(br);
  } else {
    if (routing) Routing::AddRoutingLinksStructure(mi);
    mi->mInfo = std::make_unique<MinfoStr>(mi->NextNodeNum, mi->NextLinkNum);
  }

  if (setnet(mi) != 0) {
    run.backRouting.reset();
    return run;
  }
  run.networkBuilt = true;
  if (routing && mi->backRouting) RequireSimulatedBackRouting(mi);
  RequireSimulatedProcesses(mi);
  RequireGroupStartingVolumes(mi);
  // The verification compares the fast or warm solver with the exact one; alone, it would check nothing.
  if (mi->verifySolves != 0 && mi->solver != 1 && mi->solver != 2 && mi->solver != 3)
    throw FluvixException("settings.verifySolves checks the fast or warm solver's solves: it needs settings.solver 1 "
                          "or 2 (or fluvix run --solver fast or warm).");

  if (mi->useLags == 0) {
    glover(mi);
    if (run.backRouting) glover(run.backRouting.get());
  }
  // A routing link's outlet takes water out in every step that only its later factors bring back.
  for (const Link* l = mi->firstLink; l; l = l->next) {
    if (!l->m || (l->mlInfo && l->mlInfo->isArtificial)) continue;
    if (const std::string why = RoutingLagProblem(*mi, *l); !why.empty())
      throw FluvixException("link '" + l->name + "' is a routing link (loss_coef 1 or more): " + why);
  }
  // Without a routing link back-routing does not run, and the accounts keep their own releases.
  if (routing && mi->backRouting && mi->mInfo->ownerListLen > 0) mi->storageAccountsWithBackRouting = true;
  if (progress)
    mi->FireOnMessage(std::string(Msg::kStorageAccountsFlag) + (mi->storageAccountsWithBackRouting ? Msg::kTrue : Msg::kFalse));
  if (routing && mi->backRouting) {
    Routing::SplitNetwork(mi);
    Routing::BlockRoutingRegionFlow(mi);
    if (mi->storageAccountsWithBackRouting) Routing::InitializeStorageWaterFromPreviousTSArrays(mi);
    const std::int32_t lookAhead = Routing::CalculateMaxLags(mi->storageAccountsWithBackRouting);
    mi->TimeStepManager->ExtendTSTable(mi->timeStep, lookAhead);
  }

  const FluvixTimer loadTimer;
  mi->FirePreTimeSeriesLoad();
  mi->LoadArraysFromTimeSeries();
  mi->FirePostTimeSeriesLoad();
  if (progress) loadTimer.Report(Msg::kDoneLoading);

  prepnet(mi);
  if (run.backRouting) prepnet(run.backRouting.get());
  Utils::CompactLinkLists(mi);
  if (run.backRouting) Utils::CompactLinkLists(run.backRouting.get());
  return run;
}

PreflightReport Preflight(Model* mi) {
  struct Report {
    std::string text;
    bool error;  // raised on the error channel
  };
  std::vector<Report> reports;
  Model& ref = Model::RefModel() ? *Model::RefModel() : *mi;
  const auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  };
  PreflightReport result;
  bool built = false;
  {
    const Subscription onError(ref.OnFluvixError, [&](const std::string& s) {
      std::string text = trimmed(s);
      if (!mi->seriesBeingChecked.empty()) text += " (" + mi->seriesBeingChecked + ")";
      reports.push_back({std::move(text), true});
    });
    const Subscription onMessage(ref.OnMessage, [&](const std::string& s) { reports.push_back({trimmed(s), false}); });
    try {
      // Only the flag is kept; the back-routing network is destroyed with the temporary result.
      built = PrepareRun(mi, false).networkBuilt;
    } catch (const FluvixException& e) {
      // Some failures are reported on the error channel as they are thrown: say them once, with
      // the series the report names.
      std::string failure = trimmed(e.what());
      // With failure "Bad value", a report "Bad value (Inflow)" replaces it and is not listed
      // again as a warning. Other error reports become warnings, and plain messages are dropped.
      for (const Report& r : reports) {
        if (!r.error) continue;
        if (r.text == failure || r.text.rfind(failure + " (", 0) == 0) failure = r.text;
        else result.warnings.push_back(r.text);
      }
      result.errors.push_back(std::move(failure));
      return result;
    }
  }
  for (Report& r : reports) {
    // A rejected network: everything the builder raised, on either channel, is its reason.
    if (!built) result.errors.push_back(std::move(r.text));
    else if (r.error) result.warnings.push_back(std::move(r.text));
  }
  // A rejection that raised no report still yields one error, so ok() is false.
  if (!built && result.errors.empty()) result.errors.emplace_back(Msg::kNetworkError);
  return result;
}

}  // namespace Kwe::Fluvix::FluvixModel
