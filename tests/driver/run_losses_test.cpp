// Channel losses and flow-through demands on small basins worked by hand.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/preflight.h"
#include "engine/hydrology/channel_loss.h"
#include "engine/hydrology/flow_through.h"
#include "engine/hydrology/returns.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The canal delivers 90 to the farm and loses c / (1 - c) x 90 = 10 on the way, so 100 leave J;
// the 10 return at Mill, 6 one step and 4 two steps later.
TEST(RunLosses, CanalLosingTenPerCentReturnsItsLossDownstreamLater) {
  RunBasin b("channel_loss.json");
  std::vector<int> lost, returned, outlet;
  b.model->Converged.Add([&] {
    lost.push_back(b.L("canal")->mrlInfo->closs0);
    returned.push_back(b.N("Mill")->mnInfo->gwrtnLink->mlInfo->flow);
    outlet.push_back(b.N("J")->mnInfo->chanLossLink->mlInfo->flow);
  });
  b.Run();

  EXPECT_THAT(b.Flows("canal"), ElementsAre(90, 90, 0, 0));
  EXPECT_THAT(lost, ElementsAre(10, 10, 0, 0));
  EXPECT_THAT(outlet, ElementsAre(10, 10, 0, 0));
  EXPECT_THAT(b.Flows("river"), ElementsAre(100, 100, 200, 200));
  EXPECT_THAT(returned, ElementsAre(0, 6, 10, 4));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(100, 106, 210, 204));
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
}

// 40 % of what the works take comes back at Mill in the same step: 100 of 150 -> 40, then 60 of
// 150 -> 24.
TEST(RunLosses, FlowThroughDemandReturnsItsShareInTheSameStep) {
  RunBasin b("flow_through.json");
  std::vector<int> returned;
  b.model->Converged.Add([&] { returned.push_back(b.N("Mill")->mnInfo->irtnflowthruNF); });
  b.Run();

  EXPECT_THAT(b.Flows("canal"), ElementsAre(100, 60));
  EXPECT_THAT(returned, ElementsAre(40, 24));
  EXPECT_THAT(b.Flows("river"), ElementsAre(50, 90));
  EXPECT_THAT(b.Flows("lower"), ElementsAre(90, 114));
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
}

// The account pays for what arrives and for the loss on the way: 90 delivered need
// rnd(90 x (1 + 0.1 + 0.01 + 0.001 + 0.0001)) = 100 from storage, and the 10 lost come back at J
// one step later. The account is read as each step settles, before the step's charge, and once
// more after the run.
TEST(RunLosses, LossOfAReleaseFromStorageIsChargedToTheAccount) {
  RunBasin b("owned_channel_loss.json");
  std::vector<int> left;
  b.model->Converged.Add([&] { left.push_back(b.L("ownA")->mrlInfo->stglft); });
  b.Run();
  left.push_back(b.L("ownA")->mrlInfo->stglft);

  EXPECT_THAT(b.Flows("ownA"), ElementsAre(90, 90, 90));
  EXPECT_THAT(b.Storages("R"), ElementsAre(200, 100, 0));
  EXPECT_THAT(left, ElementsAre(300, 200, 100, 0));
  EXPECT_THAT(b.Flows("JOut"), ElementsAre(0, 10, 10));
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
}

// The plant's owner is served only in the second storage solve of each storage step (the ordinary
// releases leave demands with a bypass credit to it): 90 a month leave R through the owner link,
// and on storage steps the plant passes them on to J through its return link, all in the step.
TEST(RunLosses, FlowThroughDemandIsServedFromStorageInTheSecondStorageStep) {
  RunBasin b("owned_flow_through.json");
  b.model->Converged.Add([&] { EXPECT_EQ(b.N("Plant")->mnInfo->flowThroughReturnLink->mlInfo->flow, 90); });
  b.Run();

  EXPECT_THAT(b.Flows("ownA"), ElementsAre(90, 90, 90));
  EXPECT_THAT(b.Storages("R"), ElementsAre(210, 120, 30));
  EXPECT_THAT(b.Flows("JOut"), ElementsAre(90, 90, 90));
  EXPECT_THAT(RunBasin::Shortages(b.N("Plant")), Each(0));
  EXPECT_THAT(b.errors, IsEmpty());
  EXPECT_THAT(b.balanceFaults, IsEmpty());
}

// Columns of the run's node table for one node, step by step.
std::vector<std::map<std::string, std::string>> NodeRows(const RunBasin& b, const std::string& table,
                                                         const std::string& node) {
  std::ifstream in(b.Folder() / table);
  std::string line;
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  auto split = [](const std::string& text) {
    std::vector<std::string> cells;
    std::stringstream ss(text);
    for (std::string cell; std::getline(ss, cell, ',');) cells.push_back(cell);
    return cells;
  };
  if (std::getline(in, line)) header = split(line);
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k) row[header[k]] = cells[k];
    if (row["name"] == node) rows.push_back(row);
  }
  return rows;
}

// The flow-through return a node's row shows is what the last solve carried in, so that the row
// balances. In flow_through_feedback.json half of each solve's delivery comes back at U for the
// next one (70, 105, 122, 131, 135, 137, 138): January settles at the seventh solve with the
// delivery one unit up, and shows the 68 that solve carried, not the 69 a next solve would; in
// February the demand of 150 is met at once. The plant of owned_flow_through.json hands all it
// takes on to J through its return link, which no reach counts.
TEST(RunLosses, TheTableShowsTheFlowThroughReturnTheLastSolveCarried) {
  struct Case {
    const char* file;
    const char* node;
    std::vector<int> returned;
    const char* supply;  // the demand's in-link
    std::vector<int> delivered;
  };
  const Case cases[] = {{"flow_through_feedback", "U", {68, 75}, "canal", {138, 150}},
                        {"owned_flow_through", "J", {90, 90, 90}, "ownA", {90, 90, 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(std::string(c.file) + ".json");
    b.Run();
    ASSERT_THAT(b.errors, IsEmpty());
    std::vector<int> returned;
    for (const auto& r : NodeRows(b, std::string(c.file) + "_nodes.csv", c.node)) {
      SCOPED_TRACE(r.at("step"));
      returned.push_back(std::stoi(r.at("flow_through_return")));
      EXPECT_EQ(std::stoi(r.at("inflow")) + std::stoi(r.at("upstream_release")) + returned.back(),
                std::stoi(r.at("downstream_release")));
    }
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(b.Flows(c.supply), c.delivered);
  }
}

// Losses and routing keep a step open for 7 solves, and with owners for 16; flow-through demands
// that settle at once add none.
TEST(RunLosses, StepsStayOpenForTheSolvesTheRulesRequire) {
  struct Case {
    const char* file;
    int solves;
  };
  const Case cases[] = {{"channel_loss.json", 7}, {"flow_through.json", 7}, {"owned_channel_loss.json", 16},
                        {"owned_flow_through.json", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBasin b(c.file);
    b.Run();
    ASSERT_FALSE(b.results.empty());
    for (const StepResult& s : b.results) EXPECT_EQ(s.iterations, c.solves);
  }
}

// chanloss by hand on the canal of channel_loss.json (capacity unbounded): the loss of a delivery
// and the bound it leaves, the forced return at Mill, and when a change counts as settled.
TEST(ChannelLoss, LossBoundsReturnAndSettling) {
  struct Case {
    float coef;
    int flow;
    int previousLoss;
    int iteration;
    int loss;
    bool settled;
  };
  const Case cases[] = {
      {0.2f, 100, 0, 1, 25, false},    // 25 = 0.2 / 0.8 x 100
      {0.2f, 100, 25, 1, 25, true},    // the same loss again
      {0.1f, 90, 11, 1, 10, true},     // a change of 1 unit settles whatever its share
      {0.1f, 900, 106, 1, 100, false}, // 6 in 106 is above gw_cp (0.05 by default) ...
      {0.1f, 900, 95, 1, 100, true},   // ... 5 in 100 is not
      {0.1f, 900, 114, 46, 100, true}, // from iteration 46 on the tolerance is 0.15
      {0.1f, 900, 120, 46, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coef << " " << c.flow << " " << c.previousLoss << " " << c.iteration);
    RunBasin b("channel_loss.json");
    ASSERT_TRUE(Preflight(b.model).ok());
    Link* canal = b.L("canal");
    canal->m->loss_coef = c.coef;
    canal->m->lagfactors[0] = 0.5f;
    MlInfo& cl = *canal->mlInfo;
    MrlInfo& cr = *canal->mrlInfo;
    const int capacity = 1000;
    cl.flow = c.flow;
    cl.hi = capacity - c.previousLoss;
    cr.closs = c.previousLoss;
    cr.closs0 = c.previousLoss;
    b.model->mInfo->Iteration = c.iteration;
    MlInfo& g = *b.N("Mill")->mnInfo->gwrtnLink->mlInfo;
    g.lo = g.hi = 0;
    EXPECT_EQ(chanloss(b.model), c.settled);
    EXPECT_EQ(cr.closs, c.loss);
    EXPECT_EQ(cr.closs0, c.loss);
    EXPECT_EQ(cl.hi, capacity - c.loss);
    EXPECT_EQ(b.N("J")->mnInfo->chanLossLink->mlInfo->hi, c.loss);
    const int back = static_cast<int>(0.5 * c.loss + 0.4999999);
    EXPECT_EQ(g.lo, back);
    EXPECT_EQ(g.hi, back);
    EXPECT_EQ(b.N("Mill")->mnInfo->clossreturn, back);
  }
}

// Two lossy links leaving one node share its loss outlet, which carries the sum of their losses.
TEST(ChannelLoss, LinksLeavingOneNodeShareItsLossOutlet) {
  RunBasin b("channel_loss.json");
  Link* river = b.L("river");
  river->m->loss_coef = 0.5f;
  ASSERT_TRUE(Preflight(b.model).ok());
  b.L("canal")->mlInfo->flow = 90;
  river->mlInfo->flow = 30;
  b.model->mInfo->Iteration = 1;
  chanloss(b.model);
  EXPECT_EQ(b.N("J")->mnInfo->chanLossLink->mlInfo->hi, 10 + 30);
}

// A host may set a coefficient the model file refuses: near 1 the loss of a modest flow is beyond
// 32 bits, and it stops at the limit rather than wrapping into a gain.
TEST(ChannelLoss, ALossBeyond32BitsStopsAtTheLimit) {
  RunBasin b("channel_loss.json");
  Link* canal = b.L("canal");
  canal->m->loss_coef = 0.999999f;
  ASSERT_TRUE(Preflight(b.model).ok());
  canal->mlInfo->flow = 3000;
  b.model->mInfo->Iteration = 1;
  chanloss(b.model);
  EXPECT_EQ(canal->mrlInfo->closs, INT32_MAX);
  EXPECT_GT(b.N("J")->mnInfo->chanLossLink->mlInfo->hi, 0);
}

// A step's loss comes back whole over the link's schedule: rounding each position alone would
// return 6 of a loss of 5 with factors 0.5, 0.3, 0.2 (3 + 2 + 1). Factors that return less than
// the loss keep the rest in the aquifer.
TEST(ChannelLoss, ScheduledReturnsAddUpToTheLoss) {
  struct Case {
    int loss;
    std::vector<float> factors;
    int returned;  // in the step and later
  };
  const std::vector<Case> cases = {
      {5, {0, 0.5f, 0.3f, 0.2f}, 5}, {7, {0, 0.5f, 0.3f, 0.2f}, 7}, {5, {0.5f, 0.25f, 0.25f}, 5},
      {10, {0, 0.6f, 0.4f}, 10}, {10, {0, 0.3f, 0.3f}, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loss << " " << c.factors.size());
    RunBasin b("channel_loss.json");
    ASSERT_TRUE(Preflight(b.model).ok());
    Link* canal = b.L("canal");
    for (std::size_t p = 0; p < 4; ++p) canal->m->lagfactors[p] = p < c.factors.size() ? c.factors[p] : 0.0f;
    canal->mrlInfo->closs0 = c.loss;
    setLinkPrevflow(b.model);
    int returned = static_cast<int>(c.factors[0] * c.loss + 0.4999999);
    for (std::size_t p = 1; p < 4; ++p) {
      EXPECT_GE(canal->mrlInfo->linkPrevflow[p], 0);
      returned += canal->mrlInfo->linkPrevflow[p];
    }
    EXPECT_EQ(returned, c.returned);
  }
}

// The convergence of flow-through deliveries without owners, against the delivery of the last
// natural-flow solve.
TEST(FlowThroughDemands, DeliveriesSettleWithinOneUnitOrTheRelativeTolerance) {
  struct Case {
    int previous, current;
    bool settled;
  };
  const Case cases[] = {{100, 101, true}, {100, 102, false}, {100000, 100010, true}, {100000, 100011, false}, {0, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.previous << " " << c.current);
    RunBasin b("flow_through.json");
    ASSERT_TRUE(Preflight(b.model).ok());
    Node* works = b.N("Works");
    works->mnInfo->ithruNF0 = c.previous;
    works->mnInfo->demLink->mlInfo->flow = c.current;
    bool convg = false;
    FlowThrough::CalcFlowThroughsV2convg(b.model, 0, 0, convg);
    EXPECT_EQ(convg, c.settled);
  }
}

// Returns after a solve: half of the delivery to each of two locations without owners; with
// owners a natural-flow solve returns nothing and a storage solve returns the storage delivery.
TEST(FlowThroughDemands, ReturnsFollowTheKindOfSolve) {
  struct Case {
    int owners, parity, iteration;
    int natural, storage;  // at each location
  };
  const Case cases[] = {{0, 0, 1, 30, 0}, {0, 1, 2, 30, 0}, {1, 0, 3, 0, 0}, {1, 1, 2, 30, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owners << " " << c.parity);
    RunBasin b("flow_through.json");
    ASSERT_TRUE(Preflight(b.model).ok());
    Node* works = b.N("Works");
    works->m->idstrmx[1] = b.N("Sea");
    works->m->idstrmfraction[0] = works->m->idstrmfraction[1] = 0.5f;
    b.N("Sea")->mnInfo->irtnflowthruNF = b.N("Mill")->mnInfo->irtnflowthruNF = 99;
    works->mnInfo->demLink->mlInfo->flow = 60;
    b.model->mInfo->Iteration = c.iteration;
    FlowThrough::CalcFlowThroughsV2iter(b.model, c.owners, c.parity, false, b.model);
    for (const char* at : {"Mill", "Sea"}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(b.N(at)->mnInfo->irtnflowthruNF, c.natural);
      EXPECT_EQ(b.N(at)->mnInfo->irtnflowthruSTG, c.storage);
    }
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
