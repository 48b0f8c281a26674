// The diagnostic dumps: written exactly when a trigger file is in the run's folder or a step is
// infeasible, and the mass-balance check of a solve.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "engine/output/dumps.h"
#include "tests/output/output_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A reservoir releasing to a town and the sea over two months (nodes R 1, Town 2, Sea 3).
const char* const kLake = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-03-01", "startingDate": "1980-01-01", "endingDate": "1980-03-01"},
  "nodes": [
    {"name": "R", "type": "Reservoir", "max_volume": 1000, "starting_volume": 200,
     "adaTargetsM": [["1980-01-01", 300]], "adaInflowsM": [["1980-01-01", 100]]},
    {"name": "Town", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 50]]},
    {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "release", "from": "R", "to": "Town"}, {"name": "river", "from": "R", "to": "Sea"}]})";

// The second step has 50 units without an outlet.
const char* const kDeadEnd = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-04-01", "startingDate": "1980-01-01", "endingDate": "1980-04-01"},
  "nodes": [{"name": "J", "adaInflowsM": [["1980-01-01", 0], ["1980-02-01", 50]]}]})";

const char* const kHeader = "Link  From  To     Lower Bound    Current Flow    Upper Bound    Unit Cost";

int LinkCount(const Model& m) {
  int n = 0;
  for (const Link* l = m.firstLink; l; l = l->next) ++n;
  return n;
}

// Every link line is 74 characters: three 4-wide numbers (or a word in their place) and four 14-wide values.
bool IsLinkLine(const std::string& s) { return s.size() == 74 && std::regex_match(s, std::regex(R"([ 0-9A-Z-]+)")); }

TEST(Dumps, NoTriggerFileNoDump) {
  OutputRun r;
  ASSERT_TRUE(r.Load(kLake));
  r.Run();
  EXPECT_THAT(r.Files(), ElementsAre("basin_links.csv", "basin_nodes.csv"));
  EXPECT_THAT(r.messages, Not(Contains(::testing::StartsWith("ndumps"))));
}

TEST(Dumps, AnyArcDumpTriggerDumpsEveryArcAfterEverySolve) {
  for (const char* trigger : {"ARCDUMP", "arcdump.txt", "basin.ad", "basin.ad.txt"}) {
    SCOPED_TRACE(trigger);
    OutputRun r;
    ASSERT_TRUE(r.Load(kLake));
    r.Write(trigger, "");
    r.Run();
    EXPECT_FALSE(std::filesystem::exists(r.Path(kDumpFileName)));
    const auto lines = r.Lines(kArcDumpFileName);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                ElementsAre("", "after relx, mi1", "ModelTimeStepIndex 0, iter 0 ( 1/ 1/1980)", kHeader));
    // One block per solve, each with a line for every arc, the engine's own included.
    const long blocks = std::count(lines.begin(), lines.end(), "after relx, mi1");
    EXPECT_EQ(blocks, r.solves);
    const long linkLines = std::count_if(lines.begin(), lines.end(), IsLinkLine);
    EXPECT_EQ(linkLines, blocks * LinkCount(*r.model));
    EXPECT_THAT(lines, Contains("ModelTimeStepIndex 1, iter 0 ( 2/ 1/1980)"));
    // The first arc is the release from R (1) to Town (2).
    const Link* release = r.model->FindLink("release");
    ASSERT_EQ(release->number, 1);
    EXPECT_EQ(lines[4].substr(0, 14), "   1    1    2");
  }
}

TEST(Dumps, ANodeListDumpsTheListedNodesUpToItsZero) {
  struct Case {
    const char* trigger;
    const char* list;
    std::vector<std::string> reports;  // the messages of the list
    std::vector<long> nodes;           // the nodes whose arcs are dumped
  };
  const Case cases[] = {
      {"NDUMP", "1\n0\n2\n", {"ndumps = 1", "dnodes[0] = 1"}, {1}},
      {"ndump.txt", "3\n1\n", {"ndumps = 2", "dnodes[0] = 3", "dnodes[1] = 1"}, {3, 1}},
      {"basin.nd", "2\n", {"ndumps = 1", "dnodes[0] = 2"}, {2}},
      {"basin.nd.txt", "2\n99999\n", {"ndumps = 2", "dnodes[0] = 2", "dnodes[1] = 99999"}, {2}},  // no node 99999
      {"NDUMP", "", {"ndumps = 0"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trigger) + ": " + c.list);
    OutputRun r;
    ASSERT_TRUE(r.Load(kLake));
    r.Write(c.trigger, c.list);
    r.Run();
    std::vector<std::string> reports;
    for (const std::string& m : r.messages)
      if (m.rfind("ndumps", 0) == 0 || m.rfind("dnodes", 0) == 0) reports.push_back(m);
    EXPECT_EQ(reports, c.reports);
    EXPECT_FALSE(std::filesystem::exists(r.Path(kArcDumpFileName)));
    const auto lines = r.Lines(kDumpFileName);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ModelTimeStepIndex 0, iter 0 ( 1/ 1/1980)");
    // The nodes of the first solve's block, in the order listed.
    std::vector<long> dumped;
    for (std::size_t k = 1; k < lines.size() && lines[k].rfind("ModelTimeStepIndex", 0) != 0; ++k)
      if (lines[k].rfind("all arcs for Node ", 0) == 0) {
        dumped.push_back(std::stol(lines[k].substr(18)));
        EXPECT_EQ(lines[k - 1], "after relx, mi1");
        EXPECT_EQ(lines[k + 1], kHeader);
        EXPECT_EQ(lines[k + 2], "incoming links");
      }
    EXPECT_EQ(dumped, c.nodes);
    if (c.nodes.empty()) {
      for (const std::string& line : lines) EXPECT_TRUE(line.empty() || line.rfind("ModelTimeStepIndex", 0) == 0) << line;
    }
    for (const std::string& line : lines) {
      // Every line that starts with a number or the blanks before one is a link line.
      if (!line.empty() && (line[0] == ' ' || std::isdigit(static_cast<unsigned char>(line[0])))) {
        EXPECT_TRUE(IsLinkLine(line)) << line;
      }
    }
  }
}

TEST(Dumps, ANodeListIsCutAtTwoThousand) {
  OutputRun r;
  ASSERT_TRUE(r.Load(kLake));
  std::string list;
  for (int k = 0; k < 2500; ++k) list += "1\n";
  r.Write("NDUMP", list);
  r.Run();
  EXPECT_THAT(r.errors, Contains("maximum number of dump nodes exceeded - TRUNCATING LIST"));
  EXPECT_THAT(r.messages, Contains("ndumps = 2000"));
  EXPECT_THAT(r.messages, Contains("dnodes[1999] = 1"));
  EXPECT_THAT(r.messages, Not(Contains("dnodes[2000] = 1")));
}

// The reservoir's own arcs in a node dump: each kind of arc has its word and the 74-character line.
TEST(Dumps, LinkKindsHaveTheirOwnLines) {
  OutputRun r;
  ASSERT_TRUE(r.Load(kLake));
  r.Run();
  const MnInfo& lake = *r.model->FindNode("R")->mnInfo;
  const MnInfo& town = *r.model->FindNode("Town")->mnInfo;
  struct Case {
    const Link* link;
    int type;
    std::size_t at;    // where the word stands
    const char* word;  // "" for the plain line
  };
  const Case cases[] = {
      {lake.infLink, 2, 5, "INFL"},     {lake.targetLink, 3, 10, "TARGSTO"}, {lake.evapLink, 10, 10, "EVAP"},
      {lake.excessStoLink, 4, 10, "FINSTO"}, {town.demLink, 5, 10, "DEMAND"},  {lake.spillLink, 7, 10, "SPILL"},
      {r.model->FindLink("release"), 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_NE(c.link, nullptr);
    EXPECT_EQ(getLinkDumpType(c.link), c.type);
    const std::string line = LinkDumpLine(c.link, c.type);
    EXPECT_TRUE(IsLinkLine(line.substr(0, line.size() - 1))) << line;
    EXPECT_EQ(line.back(), '\n');
    if (*c.word) {
      EXPECT_EQ(line.substr(c.at, std::string(c.word).size()), c.word) << line;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%4d", c.link->number);
    EXPECT_EQ(line.substr(0, 4), number);
  }
}

TEST(Dumps, TheSecondStorageStepShowsTheIterationBefore) {
  OutputRun r;
  ASSERT_TRUE(r.Load(kLake));
  r.Run();
  r.Write("NDUMP", "");
  r.model->mInfo->Iteration = 5;
  r.model->mInfo->CurrentModelTimeStepIndex = 1;
  dumpmlb(kSecondStorageStep, r.model);
  dumpmlb("after relx, mi1", r.model);
  closefpdumpmlb();
  EXPECT_THAT(r.Lines(kDumpFileName), ElementsAre("ModelTimeStepIndex 1, iter 4 ( 2/ 1/1980)", "", "",
                                                  "ModelTimeStepIndex 1, iter 5 ( 2/ 1/1980)", "", ""));
}

TEST(Dumps, AnInfeasibleStepForcesTheArcDumpOn) {
  OutputRun r;
  ASSERT_TRUE(r.Load(kDeadEnd));
  r.Run();
  EXPECT_FALSE(std::filesystem::exists(r.Path(kDumpFileName)));
  const auto lines = r.Lines(kArcDumpFileName);
  std::vector<std::string> titles;
  for (const std::string& l : lines)
    if (!l.empty() && std::isalpha(static_cast<unsigned char>(l[0])) && l.rfind("Link", 0) != 0 &&
        l.rfind("ModelTimeStepIndex", 0) != 0)
      titles.push_back(l);
  // Nothing from the first, feasible step: the dump starts with the infeasible one.
  EXPECT_THAT(titles, ElementsAre("Infeasible solution - Before spill added",
                                  "Fixed infeasibility - Look at the spill links added to each node"));
  EXPECT_EQ(lines[1], "ModelTimeStepIndex 1, iter 0 ( 2/ 1/1980)");
}

// J (1) gets 3 more through its inflow arc than the engine's inflow node sends: both ends of that
// arc are out of balance, the rest of the network is not.
TEST(Dumps, TheMassBalanceCheckNamesEveryUnbalancedNode) {
  OutputRun r;
  ASSERT_TRUE(r.Load(R"({"formatVersion": 1,
    "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-02-01", "startingDate": "1980-01-01", "endingDate": "1980-02-01"},
    "nodes": [{"name": "J", "adaInflowsM": [["1980-01-01", 10]]}, {"name": "Sea", "type": "Sink"}],
    "links": [{"name": "river", "from": "J", "to": "Sea"}]})"));
  r.Run();
  ASSERT_THAT(r.errors, IsEmpty());
  EXPECT_EQ(DumpInfeasNodes("check", r.model), 0);
  EXPECT_THAT(r.errors, IsEmpty());

  Link* in = r.model->FindNode("J")->mnInfo->infLink;
  ASSERT_NE(in, nullptr);
  in->mlInfo->flow += 3;
  EXPECT_EQ(DumpInfeasNodes("check", r.model), 1);
  std::vector<std::string> expected{"check"};
  // In the order of the model's node list.
  for (const Node* n = r.model->firstNode; n; n = n->next) {
    if (n == in->to) expected.push_back("sum failed for node " + std::to_string(n->number) + ", by 3");
    if (n == in->from) expected.push_back("sum failed for node " + std::to_string(n->number) + ", by -3");
  }
  expected.push_back("Total infeas sum 0");
  EXPECT_EQ(r.errors, expected);
}

// The check reads flat copies of the node lists made on its first call: a link added after it (as
// the spill links of an infeasible step are) still counts at both of its ends.
TEST(Dumps, TheMassBalanceCheckSeesLinksAddedAfterItsFirstCall) {
  OutputRun r;
  ASSERT_TRUE(r.Load(R"({"formatVersion": 1,
    "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-02-01", "startingDate": "1980-01-01", "endingDate": "1980-02-01"},
    "nodes": [{"name": "J", "adaInflowsM": [["1980-01-01", 10]]}, {"name": "Sea", "type": "Sink"}],
    "links": [{"name": "river", "from": "J", "to": "Sea"}]})"));
  r.Run();
  ASSERT_THAT(r.errors, IsEmpty());
  ASSERT_EQ(DumpInfeasNodes("check", r.model), 0);
  Node* j = r.model->FindNode("J");
  Node* sea = r.model->FindNode("Sea");
  Link* extra = r.model->AddRealLink(j, sea);
  extra->mlInfo = std::make_unique<MlInfo>();
  extra->mlInfo->flow = 4;
  EXPECT_EQ(DumpInfeasNodes("check", r.model), 1);
  std::vector<std::string> expected{"check"};
  for (const Node* n = r.model->firstNode; n; n = n->next) {
    if (n == sea) expected.push_back("sum failed for node " + std::to_string(n->number) + ", by 4");
    if (n == j) expected.push_back("sum failed for node " + std::to_string(n->number) + ", by -4");
  }
  expected.push_back("Total infeas sum 0");
  EXPECT_EQ(r.errors, expected);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
