// A tiny host: builds a small basin through the public headers and prints what it built.

#include <iostream>

// The host's headers, as installed (README, "Using the libraries").
#include <engine/driver/fluvix.h>
#include <graphassist/model_output_support.h>
#include <libfluvix/common/fluvix_exception.h>
#include <libfluvix/model/model.h>
#include <libfluvix/modelfile/model_file.h>

namespace fm = Kwe::Fluvix::FluvixModel;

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
  reservoir->m->starting_volume = 2500;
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
    river->m->adaInflowsM.setDataL(month, 0, 300 + 100 * (month % 6));
    town->m->adaDemandsM.setDate(month, tm.Index2Date(month, fm::TypeIndexes::ModelIndex));
    town->m->adaDemandsM.setDataL(month, 0, 350);
  }

  std::cout << "Fluvix " << fm::Fluvix::Version() << ": built \"" << model.name << "\" with " << model.NodeCount()
            << " nodes and " << model.LinkCount() << " links over " << tm.noModelTimeSteps() << " monthly steps\n";
  for (fm::Node* n = model.firstNode; n; n = n->next)
    std::cout << "  node " << n->number << "  " << n->name << '\n';
  for (fm::Link* l = model.firstLink; l; l = l->next)
    std::cout << "  link " << l->number << "  " << l->name << "  " << l->from->name << " -> " << l->to->name << '\n';
  return 0;
}
