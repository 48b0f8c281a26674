// A tiny host: builds a small basin through the public headers, prints what it built, and runs it
// twice, the second time with a hedging rule on the engine's events: when the lake is below 40 %
// of its capacity at the start of a month, the town's demand of that month is halved.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// The host's headers, as installed (README, "Using the libraries").
#include <engine/driver/fluvix.h>
#include <engine/driver/step_view.h>
#include <graphassist/model_output_support.h>
#include <libfluvix/common/fluvix_exception.h>
#include <libfluvix/model/model.h>
#include <libfluvix/modelfile/model_file.h>

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

struct Month {
  int storage;
  int demand;
  int delivered;
};

// One run of the model in a temporary folder (the engine writes its tables beside model.fname),
// with the hedging rule or without: each month's start storage, demand and delivery.
std::vector<Month> Run(fm::Model& model, bool hedging) {
  std::string folder = (std::filesystem::temp_directory_path() / "fluvix-tiny-host-XXXXXX").string();
  if (!mkdtemp(folder.data())) return {};
  model.fname = (std::filesystem::path(folder) / "tiny.json").string();

  fm::StepView view(&model);
  std::vector<Month> months;
  std::vector<fm::Event<>::Handle> added;
  added.push_back(model.StepStart.Add([&] {
    view.Show(fm::StepView::At::StepStart);
    const int storage = view.Storage("Lake");
    if (hedging && storage < 0.4 * view.MaxVolume("Lake")) view.SetDemand("Town", view.Demand("Town") / 2);
    months.push_back({storage, view.Demand("Town"), 0});
  }));
  added.push_back(model.StepEnd.Add([&] {
    view.Show(fm::StepView::At::StepEnd);
    months.back().delivered = view.Delivered("Town");
  }));
  fm::Fluvix::RunSolver(&model);
  model.StepStart.Remove(added[0]);
  model.StepEnd.Remove(added[1]);
  std::filesystem::remove_all(folder);
  return months;
}

}  // namespace

int main() {
  fm::Model model;
  model.name = "Tiny basin";
  model.OnFluvixError.Add([](const std::string& msg) { std::cerr << "error: " << msg << '\n'; });

  fm::Node* river = model.AddNewNode(true);
  river->name = "Headwater";
  fm::Node* reservoir = model.AddNewNode(true);
  reservoir->name = "Lake";
  reservoir->SetNodeType(fm::NodeTypes::Reservoir);
  reservoir->m->max_volume = 5000;
  reservoir->m->starting_volume = 1800;
  reservoir->m->priority = {50};  // keeps its target against the town (priority 10) only after it
  fm::Node* town = model.AddNewNode(true);
  town->name = "Town";
  town->SetNodeType(fm::NodeTypes::Demand);
  fm::Node* outlet = model.AddNewNode(true);
  outlet->name = "Outlet";
  outlet->SetNodeType(fm::NodeTypes::Sink);

  auto& tm = *model.TimeStepManager;
  tm.startingDate = tm.dataStartDate = fm::Date::FromYmd(2000, 1, 1);
  tm.endingDate = tm.dataEndDate = fm::Date::FromYmd(2001, 1, 1);
  tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);

  // Links without a capacity series are unlimited. The engine takes a capacity from the series
  // only (it overwrites maxConstant), so a constant capacity is one row from the data start.
  reservoir->m->adaTargetsM.setDate(0, tm.dataStartDate);
  reservoir->m->adaTargetsM.setDataL(0, 0, 5000);
  town->m->demr = {10};
  fm::Link* reach = model.AddRealLink(river, reservoir);
  reach->name = "Reach 1";
  fm::Link* canal = model.AddRealLink(reservoir, town);
  canal->name = "Town canal";
  canal->m->maxVariable.setDate(0, tm.dataStartDate);
  canal->m->maxVariable.setDataL(0, 0, 400);
  fm::Link* below = model.AddRealLink(reservoir, outlet);
  below->name = "Reach 2";
  for (int month = 0; month < 12; ++month) {
    river->m->adaInflowsM.setDate(month, tm.Index2Date(month, fm::TypeIndexes::ModelIndex));
    river->m->adaInflowsM.setDataL(month, 0, month < 4 ? 600 : 100);
    town->m->adaDemandsM.setDate(month, tm.Index2Date(month, fm::TypeIndexes::ModelIndex));
    town->m->adaDemandsM.setDataL(month, 0, 350);
  }

  std::cout << "Fluvix " << fm::Fluvix::Version() << ": built \"" << model.name << "\" with " << model.NodeCount()
            << " nodes and " << model.LinkCount() << " links over " << tm.noModelTimeSteps() << " monthly steps\n";
  for (fm::Node* n = model.firstNode; n; n = n->next)
    std::cout << "  node " << n->number << "  " << n->name << '\n';
  for (fm::Link* l = model.firstLink; l; l = l->next)
    std::cout << "  link " << l->number << "  " << l->name << "  " << l->from->name << " -> " << l->to->name << '\n';

  // The engine reads its series into run arrays at the start of each run, so the second run starts
  // from the same demands as the first.
  const std::vector<Month> plain = Run(model, false);
  const std::vector<Month> hedged = Run(model, true);
  if (plain.size() != 12 || hedged.size() != 12) {
    std::cerr << "tiny_host: a run did not go through its 12 months\n";
    return 1;
  }
  std::cout << "month  lake (plain)  town got  |  lake (hedged)  town asked  town got\n";
  for (std::size_t t = 0; t < plain.size(); ++t)
    std::cout << "  " << (t + 1 < 10 ? " " : "") << t + 1 << "  " << std::string(12 - std::to_string(plain[t].storage).size(), ' ')
              << plain[t].storage << "  " << std::string(8 - std::to_string(plain[t].delivered).size(), ' ')
              << plain[t].delivered << "  |  " << std::string(13 - std::to_string(hedged[t].storage).size(), ' ')
              << hedged[t].storage << "  " << std::string(10 - std::to_string(hedged[t].demand).size(), ' ')
              << hedged[t].demand << "  " << std::string(8 - std::to_string(hedged[t].delivered).size(), ' ')
              << hedged[t].delivered << '\n';
  return 0;
}
