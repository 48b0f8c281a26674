// The tie check over whole runs: two demands of one priority on a river short of water are named
// as a tie in the step that is short, whatever the solver; other priorities decide it; and the
// zero-cost cycles the engine's own closure arcs make in a step with water to spare are not
// reported, as no object of the model is on them.

#include <algorithm>
#include <vector>

#include "engine/solver/solver_interface.h"
#include "engine/solver/tie_check.h"
#include "run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

std::vector<std::string> Names(const TieRecord& t) {
  std::vector<std::string> out;
  for (const TieObject& o : t.objects) out.push_back(std::string(o.KindName()) + " " + o.name);
  return out;
}

TEST(TieReport, EqualPrioritiesShortOfWaterTieUnderEverySolver) {
  for (int solver : {0, 1, 2}) {
    SCOPED_TRACE("solver " + std::to_string(solver));
    RunBasin run("tied_demands.json");
    run.model->solver = solver;
    run.model->tieCheck = true;
    // Open arcs of every step's last solve, the engine's own included.
    std::vector<int> openArcs(2, 0);
    run.model->Converged.Add([&] {
      std::vector<ResidualArc> arcs;
      ASSERT_TRUE(LastSolveResidual(run.model, arcs));
      const OpenFlows flows = FindOpenFlows(run.model->NextNodeNum - 1, arcs);
      openArcs[static_cast<std::size_t>(run.model->mInfo->CurrentModelTimeStepIndex)] =
          static_cast<int>(std::count(flows.open.begin(), flows.open.end(), 1));
    });
    run.Run();
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_GT(openArcs[0], 0) << "the closure arcs carry a zero-cost cycle in the month with water to spare";
    const auto& ties = run.model->mInfo->ties;
    ASSERT_EQ(ties.size(), 1u);
    const TieRecord& t = ties[0];
    EXPECT_EQ(t.step, 1);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"demand Farms", "demand Town", "link toFarms", "link toTown"}));
    EXPECT_EQ(t.priorities, std::vector<std::int32_t>{5});
    const int town = run.results[1].flow.at("toTown"), farms = run.results[1].flow.at("toFarms");
    EXPECT_EQ(town + farms, 80);
    EXPECT_EQ(t.amount, std::max(std::min(town, 50 - farms), std::min(farms, 60 - town)));
  }
}

TEST(TieReport, PrioritiesThatDecideLeaveNoTie) {
  for (int solver : {0, 1, 2}) {
    SCOPED_TRACE("solver " + std::to_string(solver));
    RunBasin run("tied_demands.json");
    run.model->solver = solver;
    run.model->tieCheck = true;
    run.N("Farms")->m->demr = {6};
    run.Run();
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_TRUE(run.model->mInfo->ties.empty());
    EXPECT_EQ(run.results[1].flow.at("toTown"), 60);
  }
}

TEST(TieReport, SwitchedOffRecordsNothing) {
  RunBasin run("tied_demands.json");
  run.model->tieCheck = false;
  run.Run();
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_TRUE(run.model->mInfo->ties.empty());
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
