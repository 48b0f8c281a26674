// The fluvix command as a user meets it: exit statuses, messages and output files of `fluvix run`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cli/check_command.h"
#include "cli/run_command.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps test processes that run at the same time out of each other's
    // folders. dir_ / "out" is not made here, so a test that needs something in it before the run
    // creates it first.
    dir_ = fs::temp_directory_path() / ("fluvix-run-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  // GoogleTest calls this after a failed ASSERT too, so models, tables, links and lock files go
  // whatever the outcome.
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const fs::path& file, bool quiet = false, bool allowOutsidePaths = false, bool backRouting = false) {
    return RunInto(file, dir_ / "out", quiet, allowOutsidePaths, backRouting);
  }
  // outDir "": beside the model file.
  int RunInto(const fs::path& file, const fs::path& outDir, bool quiet = false, bool allowOutsidePaths = false,
              bool backRouting = false) {
    RunOptions o;
    o.backRouting = backRouting;
    o.file = file.string();
    o.allowOutsidePaths = allowOutsidePaths;
    o.outDir = outDir.string();
    o.quiet = quiet;
    o.progress = false;
    o.solver = solver_;
    o.verifySolves = verifySolves_;
    o.tieCheck = tieCheck_;
    o.dumpSolves = dumpSolves_;
    out_.str("");
    err_.str("");
    return RunModel(o, out_, err_);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  static std::string Text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static fs::path Source(const std::string& rel) { return fs::path(FLUVIX_SOURCE_DIR) / rel; }

  fs::path dir_;
  std::ostringstream out_, err_;
  std::string solver_;         // --solver
  bool tieCheck_ = true;
  bool verifySolves_ = false;  // --verify-solves
  std::string dumpSolves_;     // --dump-solves
};

TEST_F(RunCommand, TheTutorialRunsToCompletionAndListsItsResults) {
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("tutorial_links.csv", "tutorial_nodes.csv", "tutorial_ties.csv"));
  const std::string summary = out_.str();
  EXPECT_THAT(summary, HasSubstr("steps completed      120 of 120"));
  EXPECT_THAT(summary, HasSubstr("solves               840"));
  EXPECT_THAT(summary, HasSubstr("    City  0\n"));
  EXPECT_THAT(summary, HasSubstr("end storage by reservoir"));
  EXPECT_THAT(err_.str(), HasSubstr("Successful completion of program FLUVIX."));
  EXPECT_THAT(err_.str(), Not(HasSubstr("error:")));

  std::ifstream nodes(dir_ / "out" / "tutorial_nodes.csv");
  std::string header;
  std::getline(nodes, header);
  EXPECT_THAT(header, HasSubstr("date,step,node,name"));
  int rows = 0;
  for (std::string line; std::getline(nodes, line);) ++rows;
  EXPECT_EQ(rows, 120 * 9);  // every step of every host node, and nothing artificial
}

// --back-routing: the reservoir's release is made two steps ahead of the farm's demand, and the
// summary counts the look-ahead solves apart from the main ones.
TEST_F(RunCommand, BackRoutingServesTheDemandBelowALaggedReach) {
  struct Case {
    bool backRouting;
    const char* shortage;
    bool lookAhead;
  } cases[] = {{true, "    Farm  0\n", true}, {false, "    Farm  100\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backRouting ? "--back-routing" : "plain");
    fs::remove_all(dir_ / "out");
    ASSERT_EQ(Run(Source("tests/driver/basins/lagged_release.json"), true, false, c.backRouting), kRunCompleted) << err_.str();
    EXPECT_THAT(OutputNames(), ::testing::ElementsAre("lagged_release_links.csv", "lagged_release_nodes.csv",
                                                      "lagged_release_ties.csv"));
    EXPECT_THAT(out_.str(), HasSubstr(c.shortage));
    EXPECT_EQ(out_.str().find("look-ahead solves") != std::string::npos, c.lookAhead) << out_.str();
  }
}

// Back-routing asked for in basins with storage accounts and no routing link: it has nothing to act
// on, the results are those of the run without it, and check and the run say so in one line.
TEST_F(RunCommand, BackRoutingWithoutARoutingLinkChangesNothingAndSaysSo) {
  const std::string line =
      "back-routing has no routing link to act on (no link has loss_coef 1 or more); the run is the same without it";
  for (const char* name : {"one-reservoir", "two-owners", "rental-pool"}) {
    SCOPED_TRACE(name);
    const fs::path model = Source(std::string("examples/accounts/") + name + ".json");
    std::map<bool, std::string> links, nodes, summary;
    for (const bool backRouting : {false, true}) {
      fs::remove_all(dir_ / "out");
      ASSERT_EQ(Run(model, true, false, backRouting), kRunCompleted) << err_.str();
      links[backRouting] = Text(dir_ / "out" / (std::string(name) + "_links.csv"));
      nodes[backRouting] = Text(dir_ / "out" / (std::string(name) + "_nodes.csv"));
      summary[backRouting] = out_.str();
    }
    EXPECT_EQ(links[true], links[false]);
    EXPECT_EQ(nodes[true], nodes[false]);
    EXPECT_THAT(summary[true], HasSubstr("  values the run does not read (warnings)\n    --back-routing: " + line + "\n"));
    EXPECT_THAT(summary[false], Not(HasSubstr("back-routing")));
    // The shortages of the summary are those of the run without the option.
    const auto shortages = [](const std::string& s) { return s.substr(s.find("total shortage")); };
    EXPECT_EQ(shortages(summary[true]), shortages(summary[false]));
  }
  // The same asked for in the model file.
  std::string text = Text(Source("examples/accounts/one-reservoir.json"));
  text.replace(text.find(R"("settings": {)"), 13, R"("settings": {"backRouting": true, )");
  const fs::path model = Write("one-reservoir.json", text);
  std::ostringstream out, err;
  ASSERT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  EXPECT_EQ(err.str(), model.string() + ":/settings/backRouting: warning: settings.backRouting: " + line + "\n");
  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("\n    settings.backRouting: " + line + "\n"));
  EXPECT_THAT(out_.str(), HasSubstr("    Farm  0\n    Town  0\n"));
}

// Accounts that start with 400 in a lake of 300: the farm's 100 a month come out of both, and the
// accounts keep holding 100 more than the lake. The run warns once, at the first step, and the
// summary counts the steps.
TEST_F(RunCommand, TheSummaryNamesAReservoirWhoseAccountsHoldMoreThanItStores) {
  std::string text = Text(Source("tests/driver/basins/account_above_senior_storage.json"));
  text.replace(text.find(R"("starting_volume": 400)"), 22, R"("starting_volume": 300)");
  const fs::path model = Write("above.json", text);
  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error: storage accounts hold more than their reservoir: the accounts of reservoir "
                                    "'Lake' hold 300 at the end of step 0 (1980-01-01), 100 more than the 200 stored\n"));
  EXPECT_EQ(err_.str().find("storage accounts hold"), err_.str().rfind("storage accounts hold"));
  EXPECT_THAT(out_.str(), HasSubstr("  storage accounts that held more than their reservoir (warnings)\n"
                                    "    Lake  3 of 3 steps; the first is step 0 (1980-01-01), at most 100 above\n"));
  // A single unit is no rounding: the splits add up to the unit.
  text.replace(text.find(R"("starting_volume": 300)"), 22, R"("starting_volume": 399)");
  const fs::path unit = Write("unit.json", text);
  ASSERT_EQ(Run(unit), kRunCompleted) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error: storage accounts hold more than their reservoir: the accounts of reservoir "
                                    "'Lake' hold 300 at the end of step 0 (1980-01-01), 1 more than the 299 stored\n"));
  EXPECT_THAT(out_.str(), HasSubstr("    Lake  3 of 3 steps; the first is step 0 (1980-01-01), at most 1 above\n"));
  // Accounts that hold what the lake holds: no such line.
  ASSERT_EQ(Run(Source("tests/driver/basins/account_above_senior_storage.json")), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("held more than their reservoir")));
  EXPECT_THAT(out_.str(), HasSubstr("warnings and errors  0"));
}

// The figures docs/model-format.md quotes for the storage-accounts example.
TEST_F(RunCommand, TheAccountsExampleFillsByShareAndReleasesFromEachAccount) {
  ASSERT_EQ(Run(Source("examples/accounts/one-reservoir.json")), kRunCompleted) << err_.str();
  std::ifstream in(dir_ / "out" / "one-reservoir_links.csv");
  std::string line;
  std::getline(in, line);  // date,step,link,name,from,to,kind,flow,solver_flow,lo,hi,cost,natural_flow,channel_loss,storage_left
  std::map<std::string, std::pair<long, long>> account;  // "date name" -> flow, storage_left
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // A plain split at commas, which is enough as long as no cell is quoted with a comma inside.
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    // getline yields no cell after a trailing comma, so a row whose last column, storage_left, is
    // empty splits into 14 cells and not 15. Asking for more than 14 skips such rows before
    // std::stol can throw on missing text.
    if (f.size() > 14 && f[3].find("Account") != std::string::npos)
      account[f[0] + " " + f[3]] = {std::stol(f[7]), std::stol(f[14])};
  }
  using P = std::pair<long, long>;
  // A row missing from the table would show up as (0, 0), since operator[] creates it, and fail
  // here. The shares are three to one throughout: April's 3000 splits into 2250 and 750. From June
  // to September three releases of 600 take the farm from 2400 to 600, and three of 200 take the
  // town from 800 to 200.
  EXPECT_EQ(account["1990-04-01 Farm Account"], P(0, 2250));
  EXPECT_EQ(account["1990-04-01 Town Account"], P(0, 750));
  EXPECT_EQ(account["1990-06-01 Farm Account"], P(600, 2400));
  EXPECT_EQ(account["1990-06-01 Town Account"], P(200, 800));
  EXPECT_EQ(account["1990-09-01 Farm Account"], P(600, 600));
  EXPECT_EQ(account["1990-09-01 Town Account"], P(200, 200));
  EXPECT_THAT(out_.str(), HasSubstr("    Farm  0\n    Town  0\n"));
}

// The figures docs/model-format.md quotes for the child-reservoir example: after the balancing of
// 1 April the accounts hold what the lake holds, the senior right having taken the water no one
// held; each owner's summer releases come from its own account.
TEST_F(RunCommand, TheChildReservoirExampleBalancesItsAccountsWithTheLake) {
  ASSERT_EQ(Run(Source("examples/accounts/two-owners.json")), kRunCompleted) << err_.str();
  const auto rows = [this](const std::string& table, std::size_t column) {
    std::ifstream in(dir_ / "out" / ("two-owners_" + table + ".csv"));
    std::string line;
    std::getline(in, line);
    std::map<std::string, long> out;  // "date name" -> value
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
      if (f.size() > column && !f[column].empty()) out[f[0] + " " + f[3]] = std::stol(f[column]);
    }
    return out;
  };
  auto flow = rows("links", 7);
  auto left = rows("links", 14);
  auto storage = rows("nodes", 6);
  const auto accounts = [&left](const std::string& date) {
    return left[date + " Farm Account"] + left[date + " Town Account"];
  };
  EXPECT_EQ(accounts("1980-03-01"), 32675);
  EXPECT_EQ(storage["1980-03-01 Clear Lake"], 34675);
  EXPECT_EQ(left["1980-04-01 Farm Account"], 35775);
  EXPECT_EQ(left["1980-04-01 Town Account"], 7113);
  EXPECT_EQ(storage["1980-04-01 Clear Lake"], 42888);
  EXPECT_EQ(accounts("1980-04-01"), storage["1980-04-01 Clear Lake Accounts"]);
  std::vector<long> farm, town;
  for (const char* d : {"1980-05-01", "1980-06-01", "1980-07-01", "1980-08-01", "1980-09-01"}) {
    farm.push_back(flow[std::string(d) + " Farm Account"]);
    town.push_back(flow[std::string(d) + " Town Account"]);
  }
  EXPECT_THAT(farm, ::testing::ElementsAre(3500, 3500, 5000, 5000, 2000));
  EXPECT_THAT(town, ::testing::ElementsAre(700, 700, 700, 700, 700));
  EXPECT_EQ(left["1980-09-01 Farm Account"], 21000);
  EXPECT_EQ(left["1980-09-01 Town Account"], 13700);
  // The mother holds what her child holds at every step.
  int steps = 0;
  for (const auto& [key, value] : storage) {
    if (key.substr(11) != "Clear Lake") continue;
    ++steps;
    EXPECT_EQ(value, storage.at(key.substr(0, 11) + "Clear Lake Accounts")) << key;
  }
  EXPECT_EQ(steps, 24);
  EXPECT_THAT(out_.str(), HasSubstr("    Valley Farms  0\n    Town  0\n"));
}

// The figures docs/model-format.md quotes for the rental-pool example: on 1 June the farm lends
// 500 AF to the town's lease and the ranch 300 AF to the mill's last-fill lease; on 1 October the
// 100 AF the town did not use go back to the farm and the ranch's 300 AF become a claim, which the
// flood-fill link pays back in April 1991 once the fill right's season (less the claim) is used.
TEST_F(RunCommand, TheRentalPoolExampleLendsReturnsAndPaysBackLastFill) {
  ASSERT_EQ(Run(Source("examples/accounts/rental-pool.json")), kRunCompleted) << err_.str();
  const auto rows = [this](const std::string& table, std::size_t column) {
    std::ifstream in(dir_ / "out" / ("rental-pool_" + table + ".csv"));
    std::string line;
    std::getline(in, line);
    std::map<std::string, long> out;  // "date name" -> value
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
      if (f.size() > column && !f[column].empty()) out[f[0] + " " + f[3]] = std::stol(f[column]);
    }
    return out;
  };
  auto flow = rows("links", 7);
  auto left = rows("links", 14);
  auto storage = rows("nodes", 6);
  {
    // The leases are listed as rent links, the accounts as owners.
    std::ifstream in(dir_ / "out" / "rental-pool_links.csv");
    // Keyed by link name alone, so the last row of a link decides. The header line goes through
    // the same loop and adds a harmless entry "name" -> "kind".
    std::map<std::string, std::string> kind;
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
      if (f.size() > 6) kind[f[3]] = f[6];
    }
    EXPECT_EQ(kind["Town Lease"], "rent");
    EXPECT_EQ(kind["Mill Lease"], "rent");
    EXPECT_EQ(kind["Farm Account"], "owner");
    EXPECT_EQ(kind["Flood Fill"], "last_fill");
  }
  // May is the state before the rentals, with 3000 and 1000 in the two accounts. In June the farm
  // goes to 3000 - 500 - 500 = 2000 and the ranch to 1000 - 300 = 700, while the mill's lease
  // gains the ranch's 300.
  EXPECT_EQ(left["1990-05-01 Farm Account"], 3000);
  EXPECT_EQ(left["1990-05-01 Ranch Account"], 1000);
  EXPECT_EQ(left["1990-06-01 Farm Account"], 2000);  // 500 lent, 500 released
  EXPECT_EQ(left["1990-06-01 Town Lease"], 400);     // 500 rented, 100 released
  EXPECT_EQ(left["1990-06-01 Ranch Account"], 700);
  EXPECT_EQ(left["1990-06-01 Mill Lease"], 300);
  // Three more months of 100 bring the town's lease from 400 in June down to 100, which is what
  // goes back to the farm in October.
  EXPECT_EQ(left["1990-09-01 Town Lease"], 100);
  EXPECT_EQ(left["1990-10-01 Farm Account"], 600);  // 500 + the town's 100 back
  EXPECT_EQ(left["1990-10-01 Town Lease"], 0);
  // Two links bring in 1100 together: 800 under the fill right and 300 through the flood fill, the
  // latter being the ranch's claim from the year before. Both accounts then stand again at the
  // 3000 and 1000 of May 1990.
  EXPECT_EQ(flow["1991-04-01 Fill Right"], 800);
  EXPECT_EQ(flow["1991-04-01 Flood Fill"], 300);
  EXPECT_EQ(left["1991-04-01 Farm Account"], 3000);
  EXPECT_EQ(left["1991-04-01 Ranch Account"], 1000);
  // The accounts, leases included, hold the lake's water at the end of every step.
  int steps = 0;
  for (const auto& [key, value] : storage) {
    if (key.substr(11) != "Clear Lake") continue;
    ++steps;
    // The eleven characters include the space after the date, so the account names can be appended
    // directly.
    const std::string d = key.substr(0, 11);
    // An account missing from the table counts as 0 and makes the sum fall short, so a lost row
    // fails here as well.
    EXPECT_EQ(left[d + "Farm Account"] + left[d + "Ranch Account"] + left[d + "Town Lease"] + left[d + "Mill Lease"], value)
        << key;
  }
  EXPECT_EQ(steps, 24);
  EXPECT_THAT(out_.str(), HasSubstr("    Clear Lake  1400\n"));
}

// A generated basin whose steps 0 and 4 stop at the iteration limit while the infiltration is
// still moving: every demand row tells the last solve's delivery and infiltration, and the summary
// counts the hits and names their steps.
TEST_F(RunCommand, StepsEndingAtTheIterationLimitReportTheirLastSolve) {
  ASSERT_EQ(Run(Source("tests/driver/basins/maxit_infiltration.json")), kRunCompleted) << err_.str();
  std::ifstream in(dir_ / "out" / "maxit_infiltration_nodes.csv");
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::size_t> col;
  {
    std::stringstream ss(line);
    std::size_t k = 0;
    for (std::string cell; std::getline(ss, cell, ',');) col[cell] = k++;
  }
  int demandRows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    f.resize(col.size());
    if (f[col.at("type")] != "demand") continue;
    ++demandRows;
    const auto v = [&](const char* c) { return std::stol(f[col.at(c)]); };
    const std::string where = "step " + f[col.at("step")] + ", " + f[col.at("name")];
    EXPECT_EQ(v("infiltration"), v("to_groundwater")) << where;
    // A demand node has one way in (its diversion) here, and the delivery is what came in.
    EXPECT_EQ(v("demand") - v("shortage"), v("upstream_release") + v("from_groundwater")) << where;
  }
  EXPECT_EQ(demandRows, 25);
  EXPECT_THAT(out_.str(), HasSubstr("  iteration-limit hits 2 (steps 0, 4)\n"));
}

// Routed water is not lost: a routing link's channel_loss is 0, and what it routes is the
// routed_out of its end node, counted once.
TEST_F(RunCommand, ARoutingLinkLosesNothingItsRoutedWaterIsRoutedOut) {
  ASSERT_EQ(Run(Source("tests/driver/basins/routing_link.json")), kRunCompleted) << err_.str();
  const auto table = [this](const std::string& name) {
    std::ifstream in(dir_ / "out" / ("routing_link_" + name + ".csv"));
    std::string line;
    std::getline(in, line);
    std::vector<std::string> head;
    std::stringstream hs(line);
    for (std::string cell; std::getline(hs, cell, ',');) head.push_back(cell);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
      std::map<std::string, std::string> row;
      std::stringstream ss(line);
      std::size_t k = 0;
      for (std::string cell; std::getline(ss, cell, ',') && k < head.size(); ++k) row[head[k]] = cell;
      rows.push_back(row);
    }
    return rows;
  };
  long lost = 0, routed = 0;
  int routingRows = 0;
  for (auto& r : table("links"))
    if (r["kind"] == "routing") {
      ++routingRows;
      lost += std::stol(r["channel_loss"]);
    }
  for (auto& r : table("nodes"))
    if (!r["routed_out"].empty()) routed += std::stol(r["routed_out"]);
  EXPECT_GT(routingRows, 0);
  EXPECT_GT(routed, 0);
  EXPECT_EQ(lost, 0);
}

// A successful quiet run must leave standard error completely empty, even without the completion
// line that an ordinary run prints there. The summary goes to standard output and is unaffected.
TEST_F(RunCommand, QuietKeepsOnlyErrors) {
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json"), true), kRunCompleted);
  EXPECT_EQ(err_.str(), "");
  EXPECT_THAT(out_.str(), HasSubstr("Run summary"));
}

// This file is well-formed and its types are known, so it gets as far as the building of the
// network. There it fails: the link own has lastFill 1, but the reservoir has no last-fill link to
// go with it. The builder's sentence is the one useful explanation, so quiet must let it through,
// though without the banner text.
TEST_F(RunCommand, QuietStillGivesTheBuildersReasonForARejectedNetwork) {
  const fs::path model = Write("lastfill.json", R"({"formatVersion": 1,
    "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-03-01", "startingDate": "1980-01-01", "endingDate": "1980-03-01"},
    "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
      {"name": "R", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 0]], "resBypassL": "bypass", "resOutLink": "out"},
      {"name": "D", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 5]]}, {"name": "Sea", "type": "Sink"}],
    "links": [{"name": "fill", "from": "J", "to": "R"}, {"name": "own", "from": "R", "to": "D", "accuralLink": "fill", "lastFill": 1},
      {"name": "bypass", "from": "J", "to": "Sea"}, {"name": "out", "from": "R", "to": "Sea"}]})");
  // The status is the one a file with a wrong node type gets, even though the refusal comes at a
  // later stage.
  EXPECT_EQ(Run(model, /*quiet=*/true), kRunBadModel);
  EXPECT_THAT(err_.str(), HasSubstr("Reservoir R has last fill contributor own but no last fill link\n"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("PROGRAM")));
  EXPECT_THAT(err_.str(), HasSubstr("fluvix: the network was rejected (see the errors above); nothing was run\n"));
}

// "Lake" is not a node type. The message must place the error with the file name and a JSON
// pointer, so /nodes/0/type is the type of the first node. Standard output stays empty: a model
// that is not accepted gets no summary.
TEST_F(RunCommand, ABadModelFileListsItsErrorsAndRunsNothing) {
  const auto file = Write("bad.json", R"({"formatVersion": 1, "nodes": [{"name": "A", "type": "Lake"}]})");
  EXPECT_EQ(Run(file), kRunBadModel);
  EXPECT_THAT(err_.str(), HasSubstr("bad.json:/nodes/0/type"));
  EXPECT_THAT(err_.str(), HasSubstr("nothing was run"));
  EXPECT_EQ(out_.str(), "");
  // The folder may be absent or empty. Existence is tested first because is_empty throws on a
  // missing path.
  EXPECT_TRUE(!fs::exists(dir_ / "out") || fs::is_empty(dir_ / "out"));
}

TEST_F(RunCommand, AnInfeasibleStepStopsWithStatusThreeAndNoCompleteLookingOutput) {
  ASSERT_EQ(Run(Source("tests/driver/basins/dead_end.json")), kRunInfeasible) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error:"));
  // February, the second step: its number is the one of the tables' step column.
  EXPECT_THAT(err_.str(), HasSubstr("infeasible time step: step 1 (1980-02-01), counted from 0 as in the tables' step column"));
  // The all-arc dump an infeasible step forces on, and the tables as .partial.
  EXPECT_THAT(OutputNames(),
              ::testing::ElementsAre("arcdump", "dead_end_links.csv.partial", "dead_end_nodes.csv.partial",
                                     "dead_end_ties.csv.partial"));
  EXPECT_THAT(out_.str(), HasSubstr("incomplete output files"));
  EXPECT_THAT(out_.str(), HasSubstr("steps completed      1 of 3"));
  // The steps before the infeasible one, and not that one.
  std::ifstream nodes(dir_ / "out" / "dead_end_nodes.csv.partial");
  std::string line;
  std::getline(nodes, line);
  int rows = 0;
  for (; std::getline(nodes, line); ++rows) EXPECT_THAT(line, ::testing::StartsWith("1980-01-01,0,"));
  EXPECT_EQ(rows, 2);  // J and Sea
}

// The solver options: the fast and the warm solver, verified, complete the tutorial with as many
// solves; an infeasible step is reported with the exact solver's lines and status; a verification
// with the exact solver, which would check nothing, is refused before the first step.
TEST_F(RunCommand, TheSolverOptionsActOrAreRefused) {
  struct Case {
    const char* file;
    const char* solver;
    bool verify;
    int status;
    const char* expected;  // in the summary or on standard error
  };
  const Case cases[] = {
      {"examples/tutorial/tutorial.json", "fast", true, kRunCompleted, "solves               840"},
      {"examples/tutorial/tutorial.json", "fast", false, kRunCompleted, "steps completed      120 of 120"},
      {"tests/driver/basins/dead_end.json", "fast", false, kRunInfeasible,
       "infeasible time step: step 1 (1980-02-01)"},
      {"examples/tutorial/tutorial.json", "warm", true, kRunCompleted, "solves               840"},
      {"examples/tutorial/tutorial.json", "warm", false, kRunCompleted, "steps completed      120 of 120"},
      {"tests/driver/basins/dead_end.json", "warm", true, kRunInfeasible,
       "infeasible time step: step 1 (1980-02-01)"},
      {"examples/tutorial/tutorial.json", "exact", true, kRunFailed,
       "fluvix: error: settings.verifySolves checks the fast or warm solver's solves: it needs settings.solver 1 or 2"},
      {"examples/tutorial/tutorial.json", "", true, kRunFailed, "it needs settings.solver 1 or 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " --solver '" + c.solver + "'" + (c.verify ? " --verify-solves" : ""));
    solver_ = c.solver;
    verifySolves_ = c.verify;
    EXPECT_EQ(Run(Source(c.file)), c.status) << err_.str();
    EXPECT_THAT(out_.str() + err_.str(), HasSubstr(c.expected));
    if (c.status == kRunFailed) {
      EXPECT_THAT(out_.str(), HasSubstr("steps completed      0 of"));
    }
    fs::remove_all(dir_ / "out");
  }
}

const char* const kRiverToSea = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"},
  "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1985-03-01", INFLOW]]}, {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "river", "from": "J", "to": "Sea"}]})";
const char* const kDeadEnd = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"},
  "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1985-03-01", 0], ["1985-04-01", 5]]},
            {"name": "Sea", "type": "Sink"}]})";

std::string RiverToSea(int inflow) {
  std::string s = kRiverToSea;
  // Works on a copy, so the template stays reusable. The 6 is the length of INFLOW; RiverToSea(10)
  // ends up with the row ["1985-03-01", 10].
  s.replace(s.find("INFLOW"), 6, std::to_string(inflow));
  return s;
}

TEST_F(RunCommand, ARerunKeepsTheEarlierResultsUntilItsOwnAreComplete) {
  ASSERT_EQ(Run(Write("a/basin.json", RiverToSea(10))), kRunCompleted) << err_.str();
  const std::string nodes = Text(dir_ / "out" / "basin_nodes.csv"), links = Text(dir_ / "out" / "basin_links.csv");
  ASSERT_THAT(nodes, HasSubstr("date,step"));

  // A run of the same name into the same folder that stops at an infeasible step.
  ASSERT_EQ(Run(Write("b/basin.json", kDeadEnd)), kRunInfeasible) << err_.str();
  EXPECT_EQ(Text(dir_ / "out" / "basin_nodes.csv"), nodes);
  EXPECT_EQ(Text(dir_ / "out" / "basin_links.csv"), links);
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("arcdump", "basin_links.csv", "basin_links.csv.partial",
                                                    "basin_nodes.csv", "basin_nodes.csv.partial", "basin_ties.csv",
                                                    "basin_ties.csv.partial"));
  EXPECT_THAT(out_.str(), HasSubstr("incomplete output files (steps before the failure)\n    " +
                                    (dir_ / "out" / "basin_nodes.csv.partial").string()));
  EXPECT_THAT(out_.str(), HasSubstr("results of an earlier run, left as they were\n    " +
                                    (dir_ / "out" / "basin_nodes.csv").string()));

  // A run that fails before writing anything does not claim the earlier trace as its own.
  fs::create_directories(dir_ / "c");
  fs::copy_file(Source("tests/driver/basins/exchange_and_watch.json"), dir_ / "c" / "basin.json");
  ASSERT_EQ(Run(dir_ / "c" / "basin.json"), kRunFailed) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("incomplete output files")));
  EXPECT_THAT(out_.str(), HasSubstr("results of an earlier run"));

  // A complete run replaces the tables and clears the trace of the failed one; the infeasible
  // run's arc dump is a diagnostic, not a result, and stays.
  ASSERT_EQ(Run(Write("a/basin.json", RiverToSea(20))), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("arcdump", "basin_links.csv", "basin_nodes.csv", "basin_ties.csv"));
  EXPECT_NE(Text(dir_ / "out" / "basin_nodes.csv"), nodes);
  EXPECT_THAT(Text(dir_ / "out" / "basin_links.csv"), HasSubstr(",20,"));
}

// A tie in the summary and the ties table, and a run without the check that leaves no ties
// table of an earlier run beside its own tables.
TEST_F(RunCommand, TheSummaryNamesATieAndARunWithoutTheCheckLeavesNoTiesTable) {
  const fs::path file = Write("tie.json", Text(Source("examples/howto/priority-tie.json")));
  ASSERT_EQ(Run(file), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("    City and Farm draw on the same water at priority 10 in 4 of 6 steps, up to 300 AF: "
                                    "give them different priorities, or share it with a split\n"));
  EXPECT_THAT(Text(dir_ / "out" / "tie_ties.csv"),
              HasSubstr("1990-08-01,4,City (demand); Farm (demand); City Pipeline (link); Farm Canal (link),10,300\n"));
  tieCheck_ = false;
  ASSERT_EQ(Run(file), kRunCompleted) << err_.str();
  // The run's own tie lines go; check's warning about the two priorities stays with the model's.
  EXPECT_THAT(out_.str(), Not(HasSubstr("draw on the same water at priority")));
  EXPECT_THAT(out_.str(), HasSubstr("have the same priority (10) and draw on the same water (from 'River')"));
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("tie_links.csv", "tie_nodes.csv"));
}

// The solve record of --dump-solves: every solve with its flows and the tie check's open arcs;
// at each step's final solve the most water at stake through a link or demand is what the ties
// table says, and no link or demand is open in a step without a tie. It is refused where it
// would replace the model file, and a record that cannot be opened stops the run before it starts.
TEST_F(RunCommand, TheSolveRecordHoldsEverySolveWithTheTieChecksAnswer) {
  const fs::path file = Write("tie.json", Text(Source("examples/howto/priority-tie.json")));
  dumpSolves_ = (dir_ / "tie.solves").string();
  ASSERT_EQ(Run(file), kRunCompleted) << err_.str();
  std::ifstream in(dumpSolves_);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "fluvix solves 1");
  std::set<int> userArcs;
  struct Solve {
    int step = -1;
    std::size_t arcs = 0, flows = 0;
    std::set<int> openUser;
    long long stake = 0;
    bool hasOpen = false, hasStake = false;
  };
  std::vector<Solve> solves;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, network;
    words >> word;
    if (word == "real" || word == "demand") {
      words >> network;
      EXPECT_EQ(network, "main");
      for (int k = 0; words >> k;) userArcs.insert(k);
    } else if (word == "solve") {
      Solve s;
      std::string w;
      int ordinal = 0;
      words >> ordinal >> network >> w >> s.step;
      EXPECT_EQ(ordinal, static_cast<int>(solves.size()) + 1);
      EXPECT_EQ(network, "main");
      for (std::string key; words >> key >> w;)
        if (key == "arcs") s.arcs = std::stoul(w);
      solves.push_back(s);
    } else if (word == "flow") {
      ASSERT_FALSE(solves.empty());
      for (long long f = 0; words >> f;) ++solves.back().flows;
    } else if (word == "open") {
      ASSERT_FALSE(solves.empty());
      solves.back().hasOpen = true;
      for (std::string t; words >> t;) {
        const int k = std::stoi(t.substr(0, t.find('/')));
        if (userArcs.count(k)) solves.back().openUser.insert(k);
      }
    } else if (word == "stake") {
      ASSERT_FALSE(solves.empty());
      solves.back().hasStake = true;
      for (std::string t; words >> t;) solves.back().stake = std::max(solves.back().stake, std::stoll(t.substr(t.find('/') + 1)));
    } else {
      ADD_FAILURE() << "unexpected line " << line.substr(0, 60);
    }
  }
  EXPECT_THAT(out_.str(), HasSubstr("  solves               " + std::to_string(solves.size()) + "\n"));
  ASSERT_FALSE(userArcs.empty());
  // The ties table's amount by step.
  std::map<int, long long> tied;
  {
    std::istringstream table(Text(dir_ / "out" / "tie_ties.csv"));
    std::getline(table, line);
    while (std::getline(table, line)) {
      const auto first = line.find(',');
      const auto second = line.find(',', first + 1);
      tied[std::stoi(line.substr(first + 1, second - first - 1))] = std::stoll(line.substr(line.rfind(',') + 1));
    }
  }
  EXPECT_EQ(tied.size(), 4U);
  for (std::size_t i = 0; i < solves.size(); ++i) {
    const Solve& s = solves[i];
    SCOPED_TRACE("solve " + std::to_string(i + 1) + ", step " + std::to_string(s.step));
    EXPECT_EQ(s.flows, s.arcs);
    EXPECT_TRUE(s.hasOpen && s.hasStake);
    const bool lastOfStep = i + 1 == solves.size() || solves[i + 1].step != s.step;
    if (!lastOfStep) continue;
    const auto row = tied.find(s.step);
    if (row == tied.end()) {
      EXPECT_TRUE(s.openUser.empty());
      EXPECT_EQ(s.stake, 0);
    } else {
      EXPECT_GE(s.openUser.size(), 2U);
      EXPECT_EQ(s.stake, row->second);
    }
  }

  // Never over the model file; a record in a missing folder stops the run before it starts.
  dumpSolves_ = file.string();
  const std::string model = Text(file);
  EXPECT_EQ(Run(file), kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("which is the model's input"));
  EXPECT_EQ(Text(file), model);
  dumpSolves_ = (dir_ / "missing" / "tie.solves").string();
  EXPECT_EQ(Run(file), kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("cannot write the solve record " + dumpSolves_));
  EXPECT_EQ(out_.str(), "");
}

// With the text files switched on, they are results like the tables: listed in the summary under
// their final names after a complete run, and only as .partial after an infeasible stop.
TEST_F(RunCommand, TextFilesAreWrittenBesideTheTablesWithTheSameCare) {
  const std::string on = R"({"formatVersion": 1, "output": {"ver7OutputFiles": true},)";
  auto withText = [&](std::string model) { return model.replace(0, std::string(R"({"formatVersion": 1,)").size(), on); };
  const std::vector<std::string> text = {"basin.ACC", "basin.DEM", "basin.FLO", "basin.GW", "basin.OUT", "basin.RES"};

  ASSERT_EQ(Run(Write("a/basin.json", withText(RiverToSea(10)))), kRunCompleted) << err_.str();
  std::vector<std::string> complete = text;
  complete.insert(complete.end(), {"basin_links.csv", "basin_nodes.csv", "basin_ties.csv"});
  std::sort(complete.begin(), complete.end());
  EXPECT_THAT(OutputNames(), ::testing::ElementsAreArray(complete));
  for (const std::string& name : text) EXPECT_THAT(out_.str(), HasSubstr("    " + (dir_ / "out" / name).string() + "\n"));
  // Data from March 1985: the model year ends in 1986 and is labelled so.
  EXPECT_THAT(Text(dir_ / "out" / "basin.FLO"), HasSubstr("1, \"river\", 1986, 1, 1985, 3, 15, 10, 0, 10\n"));
  const std::string flo = Text(dir_ / "out" / "basin.FLO");

  // An infeasible run of the same name: its text files are .partial, the complete ones stay.
  ASSERT_EQ(Run(Write("b/basin.json", withText(kDeadEnd))), kRunInfeasible) << err_.str();
  EXPECT_EQ(Text(dir_ / "out" / "basin.FLO"), flo);
  for (const std::string& name : text) {
    EXPECT_TRUE(fs::exists(dir_ / "out" / (name + ".partial"))) << name;
    EXPECT_THAT(out_.str(), HasSubstr("    " + (dir_ / "out" / (name + ".partial")).string() + "\n"));
  }
}

// A text file that cannot take its final name fails the run, like a table would, and the run's
// six files stay as .partial.
TEST_F(RunCommand, ATextFileThatCannotTakeItsNameFailsTheRun) {
  // The model itself can be solved, so the failure comes from the naming of the files at the end
  // and nothing earlier.
  std::string model = RiverToSea(10);
  model.replace(0, std::string(R"({"formatVersion": 1,)").size(), R"({"formatVersion": 1, "output": {"ver7OutputFiles": true},)");
  // A folder already has the final name. A file cannot be renamed onto a folder, whatever the
  // user's rights, so the failure does not depend on who runs the test.
  fs::create_directories(dir_ / "out" / "basin.FLO");
  ASSERT_EQ(Run(Write("basin.json", model)), kRunFailed) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error: Couldn't rename the output file "));
  EXPECT_THAT(err_.str(), HasSubstr("fluvix: the run's result files could not all be written"));
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "basin.FLO"));
  // None of the six takes its final name.
  for (const char* name : {"basin.OUT", "basin.ACC", "basin.DEM", "basin.GW", "basin.RES"}) {
    EXPECT_FALSE(fs::exists(dir_ / "out" / name)) << name;
    EXPECT_TRUE(fs::exists(dir_ / "out" / (std::string(name) + ".partial"))) << name;
  }
}

// A text file's name can be the model's own: the run refuses rather than write over it.
TEST_F(RunCommand, ARunRefusesToWriteATextFileOverTheModelFile) {
  std::string model = RiverToSea(10);
  model.replace(0, std::string(R"({"formatVersion": 1,)").size(), R"({"formatVersion": 1, "output": {"ver7OutputFiles": true},)");
  // The model file is called basin.FLO and the output goes beside it, so the text file for the
  // flows would have the very same path.
  const fs::path file = Write("m/basin.FLO", model);
  ASSERT_EQ(RunInto(file, ""), kRunFailed) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("which is the model's input"));
  // The status alone is not enough: the model must still have its original content after the
  // refusal.
  EXPECT_EQ(Text(file), model);
}

// The mass-balance check of the infeasible solve, in the model's names: J takes in its 50 and
// sends nothing; the engine's inflow node sends the 50 it receives from nowhere.
TEST_F(RunCommand, AnInfeasibleStopNamesTheNodesOutOfBalance) {
  ASSERT_EQ(Run(Write("basin.json", kDeadEnd)), kRunInfeasible) << err_.str();
  const std::string e = err_.str();
  const std::string stop = "fluvix: the run stopped at an infeasible time step";
  // Fatal, because substr would throw below if the sentence were not found.
  ASSERT_THAT(e, HasSubstr(stop));
  // The engine reports the check as well, earlier on. Cutting the text at the final message makes
  // sure that the lines below belong to it.
  const std::string tail = e.substr(e.find(stop));
  EXPECT_THAT(tail, HasSubstr("\n  node 'J' (number 1) receives 5 more than it sends in the infeasible solve\n"));
  // The number of the engine's own node is left open by the pattern, while J's number is fixed by
  // the model.
  EXPECT_THAT(tail, ::testing::ContainsRegex("\n  the engine's own node [0-9]+ sends 5 more than it receives in the infeasible solve\n"));
  // The engine's own reports of the check come before.
  EXPECT_THAT(e, HasSubstr("error: Before spill added\nerror: "));
}

// Thirty dead ends: each check shows ten of its "sum failed" lines and counts the rest, and the
// list after the summary names twenty nodes and counts the others.
TEST_F(RunCommand, ALargeImbalanceIsShownInPartAndCounted) {
  std::string nodes, links;
  for (int k = 1; k <= 30; ++k) {
    const std::string j = "J" + std::to_string(k);
    nodes += R"({"name": ")" + j + R"(", "type": "NonStorage", "adaInflowsM": [["1985-03-01", 0], ["1985-04-01", 5]]},)";
    links += std::string(k > 1 ? "," : "") + R"({"name": ")" + j + R"( out", "from": ")" + j + R"(", "to": "Sea", "maxConstant": 0})";
  }
  const std::string model = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"},
  "nodes": [)" + nodes + R"({"name": "Sea", "type": "Sink"}], "links": [)" + links + "]}";
  ASSERT_EQ(Run(Write("basin.json", model)), kRunInfeasible) << err_.str();
  const std::string e = err_.str();
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Two checks: the infeasible solve's and the one before the spill links.
  EXPECT_EQ(count(e, "error: sum failed for node "), 20u);
  EXPECT_EQ(count(e, "error: ... and 21 more nodes out of balance in this check\nerror: Total infeas sum"), 2u);
  const std::string stop = "fluvix: the run stopped at an infeasible time step";
  ASSERT_THAT(e, HasSubstr(stop));
  const std::string tail = e.substr(e.find(stop));
  EXPECT_EQ(count(tail, " more than it sends in the infeasible solve\n") +
                count(tail, " more than it receives in the infeasible solve\n"),
            20u);
  EXPECT_THAT(tail, HasSubstr("\n  ... and 11 more nodes out of balance\n"));
}

TEST_F(RunCommand, ARunRefusesToWriteOverAFileTheModelReads) {
  struct Case {
    const char* what;
    const char* csv;     // the series file, in the model's folder m/
    const char* outDir;  // relative to the test folder; "" = beside the model
    const char* link;    // a link made at this name (relative to the test folder) to the series file, if any
    bool symbolic;
  };
  // The first three cases have the series file itself under a name the run would write: a table,
  // an unfinished table and the lock. The others give it a harmless name and reach it through a
  // link. With the hard link in particular, no resolving of paths shows that the two names are one
  // file; that takes a comparison of the files themselves.
  const Case cases[] = {
      {"named like the nodes table, beside the model", "basin_nodes.csv", "", nullptr, false},
      {"named like the unfinished links table", "basin_links.csv.partial", "", nullptr, false},
      {"named like the run's lock", "basin_tables.lock", "", nullptr, false},
      {"the model's folder reached through another name", "basin_nodes.csv", "alias", "alias", true},
      {"a hard link to the input at the table's name", "flows.csv", "out", "out/basin_links.csv", false},
      {"a symbolic link to the input at the table's name", "flows.csv", "out", "out/basin_nodes.csv", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole folder goes, not just out, so that no link or input from the case before can have
    // an effect.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    const std::string series = "Date,J\n1985-03-01,10\n";
    const fs::path input = Write(std::string("m/") + c.csv, series);
    std::string model = RiverToSea(0);
    // With an inflow of 0 the text to replace is known exactly, and 19 is its length: two
    // brackets, a quoted date of 12, a comma, a space, the 0 and two brackets. The inflow then
    // comes from the CSV file, which makes that file an input of the model.
    model.replace(model.find("[[\"1985-03-01\", 0]]"), 19, std::string(R"({"csv": ")") + c.csv + R"(", "columns": "J"})");
    const fs::path file = Write("m/basin.json", model);
    if (c.link) {
      const fs::path at = dir_ / c.link;
      // "alias" is a link to the model's folder and so needs the directory form; the other links
      // stand for the series file.
      if (std::string(c.link) == "alias") fs::create_directory_symlink(dir_ / "m", at);
      else if (c.symbolic) fs::create_symlink(input, at);
      else fs::create_hard_link(input, at);
    }
    // An empty outDir has to be passed on as an empty path, which means beside the model. dir_ /
    // "" would instead name the test folder itself.
    EXPECT_EQ(RunInto(file, *c.outDir ? dir_ / c.outDir : fs::path()), kRunFailed) << err_.str();
    EXPECT_THAT(err_.str(), HasSubstr("which is the model's input"));
    const std::string err = err_.str();
    // One newline means one message, with no further errors following from it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Text(input), series);
    // The refusal comes before any result, so there is not even a summary.
    EXPECT_EQ(out_.str(), "");
  }
}

// Holds the tables' lock of a model in a folder, as a live run does.
struct HeldLock {
  // A flock lock belongs to the opened file, not to the process, so a run in this same process
  // that opens the file anew is shut out as another process would be. LOCK_NB makes a lock that is
  // already taken fail the test at once instead of blocking it. The note is what a run would leave
  // there about itself.
  explicit HeldLock(const fs::path& file, const std::string& note) {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::write(fd, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  }
  // Closing the descriptor gives up the lock but leaves the file, which is what a run that died
  // leaves behind.
  ~HeldLock() { ::close(fd); }
  int fd = -1;
};

TEST_F(RunCommand, OnlyOneLiveRunWritesAModelsTablesInAFolder) {
  const auto file = Write("basin.json", RiverToSea(10));
  fs::create_directories(dir_ / "out");
  {
    HeldLock other(dir_ / "out" / "basin_tables.lock", "4242\n");
    EXPECT_EQ(Run(file), kRunFailed);
    EXPECT_EQ(err_.str(), "fluvix: error: another run (process 4242) is writing the result tables of basin.json in " +
                              (dir_ / "out").string() + " (lock basin_tables.lock); wait for it to end, or use --out\n");
    EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_tables.lock"));
    // Another model's tables in the same folder are not held.
    EXPECT_EQ(Run(Write("other.json", RiverToSea(10))), kRunCompleted) << err_.str();
  }
  // A lock file left by a run that died holds nothing: the next run takes it over, and removes it.
  ASSERT_TRUE(fs::exists(dir_ / "out" / "basin_tables.lock"));
  EXPECT_EQ(Run(file), kRunCompleted) << err_.str();
  EXPECT_THAT(OutputNames(), ::testing::ElementsAre("basin_links.csv", "basin_nodes.csv", "basin_ties.csv",
                                                    "other_links.csv", "other_nodes.csv", "other_ties.csv"));
}

TEST_F(RunCommand, ARunRefusesResultNamesThatAreNotRegularFiles) {
  struct Case {
    const char* what;
    const char* at;  // in the test folder
    mode_t type;
    const char* said;
  };
  const Case cases[] = {
      {"--out a regular file", "out", S_IFREG, "--out " "OUT is a regular file, not a folder"},
      {"--out a named pipe", "out", S_IFIFO, "--out " "OUT is a named pipe (FIFO), not a folder"},
      {"a pipe at the nodes table", "out/basin_nodes.csv", S_IFIFO, "basin_nodes.csv, which is a named pipe (FIFO)"},
      {"a pipe at the unfinished links table", "out/basin_links.csv.partial", S_IFIFO,
       "basin_links.csv.partial, which is a named pipe (FIFO)"},
      {"a pipe at the lock", "out/basin_tables.lock", S_IFIFO, "basin_tables.lock, which is a named pipe (FIFO)"},
      {"the null device at the nodes table", "out/basin_nodes.csv", S_IFCHR, "basin_nodes.csv, which is a device"},
  };
  const auto file = Write("basin.json", RiverToSea(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    const fs::path at = dir_ / c.at;
    fs::create_directories(at.parent_path());
    if (c.type == S_IFREG) std::ofstream(at) << "kept\n";
    else if (::mknod(at.c_str(), c.type | 0644, c.type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
      std::cout << "not made (no permission): " << c.what << "\n";
      continue;
    }
    EXPECT_EQ(Run(file), kRunFailed);
    std::string said = c.said;
    if (said.find("OUT") != std::string::npos) said.replace(said.find("OUT"), 3, (dir_ / "out").string());
    const std::string err = err_.str();
    EXPECT_THAT(err, HasSubstr(said));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    struct stat st {};
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    // Nothing written beside it.
    if (at.parent_path() == dir_ / "out") {
      EXPECT_THAT(OutputNames(), ::testing::ElementsAre(at.filename().string()));
    }
  }
}

TEST_F(RunCommand, ResultFilesThatCannotBeWrittenFailTheRun) {
  // A folder where the nodes table must go: the table cannot take its name, whoever runs the test.
  fs::create_directories(dir_ / "out" / "tutorial_nodes.csv");
  EXPECT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunFailed);
  EXPECT_THAT(err_.str(), HasSubstr("error: Couldn't rename the output file "));
  EXPECT_THAT(err_.str(), HasSubstr("could not all be written"));
  // Neither table looks like a whole run's result.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "tutorial_links.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "tutorial_links.csv.partial"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "tutorial_nodes.csv.partial"));
}

TEST_F(RunCommand, AnEngineFailureIsOneClearLineAndStatusOne) {
  const int rc = Run(Source("tests/driver/basins/exchange_and_watch.json"));
  EXPECT_EQ(rc, kRunFailed);
  const std::string e = err_.str();
  const auto first = e.find("fluvix: error: ");
  ASSERT_NE(first, std::string::npos) << e;
  EXPECT_EQ(e.find("fluvix: ", first + 1), std::string::npos) << "a second fluvix line after the reason:\n" << e;
}

// A basin whose run goes a year past its data: the inflow over two years and the canal's capacity
// keep their last rows for the whole last year; the one-row demand and the repeating pattern of
// the sink hold for every date by design. The town comes first, so that no tie is warned about.
std::string PastTheData() {
  return R"({"formatVersion": 1,
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1992-01-01", "startingDate": "1990-01-01", "endingDate": "1993-01-01"},
  "nodes": [
    {"name": "Spring", "type": "NonStorage",
     "adaInflowsM": [["1990-01-01", 100], ["1990-07-01", 80], ["1991-01-01", 90], ["1991-07-01", 70]]},
    {"name": "Farm", "type": "Demand", "adaDemandsM": [["1990-01-01", 20]]},
    {"name": "Town", "type": "Demand", "demr": [90], "adaDemandsM": [["1990-01-01", 5], ["1990-06-01", 8]]},
    {"name": "Sea", "type": "Sink"}],
  "links": [
    {"name": "Canal", "from": "Spring", "to": "Farm",
     "maxVariable": [["1990-01-01", 50], ["1991-01-01", 40], ["1991-12-01", 30]]},
    {"name": "Pipe", "from": "Spring", "to": "Town"},
    {"name": "River", "from": "Spring", "to": "Sea"}]
})";
}

TEST_F(RunCommand, CheckAndTheRunSummaryWarnForEverySeriesReadPastItsData) {
  const fs::path model = Write("past.json", PastTheData());
  // The last row is from July 1991, but the steps are counted from January 1992. Up to the end of
  // the data period a row is meant to hold until the next one; beyond it the value is merely
  // carried on, for the 12 months of 1992.
  const std::string spring =
      "node 'Spring' adaInflowsM: the run reads past its data (last row 1991-07-01): 12 steps from 1992-01-01 take "
      "that row's values";
  const std::string canal =
      "link 'Canal' maxVariable: the run reads past its data (last row 1991-12-01): 12 steps from 1992-01-01 take "
      "that row's values";

  std::ostringstream out, err;
  ASSERT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  // The data period is the file's, not the run's.
  EXPECT_THAT(out.str(), HasSubstr("1990-01-01 to 1993-01-01, 36 steps; data from 1990-01-01 to 1992-01-01 (the run ends after the data)"));
  // The whole text is compared, so a warning about Farm or Town would fail here. Each warning
  // starts with the file and a JSON pointer to the series, and the model is still valid.
  EXPECT_EQ(err.str(), model.string() + ":/nodes/0/adaInflowsM: warning: " + spring + "\n" + model.string() +
                          ":/links/0/maxVariable: warning: " + canal + "\n");

  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  // The summary has the same sentences, without the file and pointer that the check puts before
  // them.
  EXPECT_THAT(out_.str(), HasSubstr("  series read past their data (warnings)\n    " + spring + "\n    " + canal + "\n"));
  // The quotes matter: Farm and Town do appear in the summary's list of shortages, but without
  // quotes, while the warnings quote the names.
  EXPECT_THAT(out_.str(), Not(HasSubstr("'Farm'")));
  EXPECT_THAT(out_.str(), Not(HasSubstr("'Town'")));
}

TEST_F(RunCommand, ARunWithinItsDataHasNoSuchWarning) {
  std::string text = PastTheData();
  // Makes the run end on the very day the data ends, the last date that needs no warning. 26 is
  // the length of the replaced text, and the new text is equally long.
  text.replace(text.find(R"("endingDate": "1993-01-01")"), 26, R"("endingDate": "1992-01-01")");
  const fs::path model = Write("within.json", text);
  std::ostringstream out, err;
  ASSERT_EQ(CheckModelFile(model.string(), out, err), kCheckValid) << err.str();
  EXPECT_EQ(err.str(), "");
  // The newline straight after the date shows that the remark about a run ending after its data is
  // absent.
  EXPECT_THAT(out.str(), HasSubstr("data from 1990-01-01 to 1992-01-01\n"));
  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("read past")));
}

TEST_F(RunCommand, TheSummaryListsValuesTheRunDoesNotRead) {
  // Two values in this model have no effect: an inflow series on a demand, and the 9 in the
  // canal's row, the second value of a series that has one per row. Both are reported, and neither
  // stops the run.
  const fs::path model = Write("ignored.json", R"({"formatVersion": 1,
    "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1990-03-01", "startingDate": "1990-01-01", "endingDate": "1990-03-01"},
    "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1990-01-01", 10]]},
              {"name": "Farm", "type": "Demand", "adaDemandsM": [["1990-01-01", 4]], "adaInflowsM": [["1990-01-01", 7]]},
              {"name": "Sea", "type": "Sink"}],
    "links": [{"name": "canal", "from": "J", "to": "Farm", "maxVariable": [["1990-01-01", 3, 9]]},
              {"name": "river", "from": "J", "to": "Sea"}]})");
  ASSERT_EQ(Run(model), kRunCompleted) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("  values the run does not read (warnings)\n"
                                    "    demand 'Farm' adaInflowsM: a demand does not read this series; the run ignores it\n"
                                    "    link 'canal' maxVariable: only the first value of each row is read; this series does "
                                    "not vary by hydrologic state\n"));
  // The first value is the capacity, whatever the state.
  std::ifstream links(dir_ / "out" / "ignored_links.csv");
  std::string line;
  int rows = 0;
  while (std::getline(links, line))
    if (line.find(",canal,") != std::string::npos) {
      // By the order of the columns these are flow, solver flow, lower bound and upper bound: 3,
      // 3, 0, 3. Farm wants 4, so the flow shows that the capacity of 3 holds; a capacity of 9
      // would have let 4 through.
      EXPECT_THAT(line, HasSubstr(",3,3,0,3,")) << line;
      ++rows;
    }
  // One row for January and one for February, so the check inside the loop was made for both.
  EXPECT_EQ(rows, 2);
}

TEST_F(RunCommand, ANegativeInputValueIsReportedWithItsNodeAndSeries) {
  std::string text = PastTheData();
  // Turns July's inflow negative. The run does not fail: it reports the node and the series, takes
  // zero for the value and completes.
  text.replace(text.find(R"(["1990-07-01", 80])"), 18, R"(["1990-07-01", -80])");
  ASSERT_EQ(Run(Write("negative.json", text)), kRunCompleted) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("error:  Array element is negative, setting to zero (node 'Spring' adaInflowsM)\n"));
}

TEST_F(RunCommand, SeriesFilesOutsideTheModelsFolderNeedTheUsersConsent) {
  // The CSV file lies in the test folder and the model one level below, so the model reaches it by
  // "../inflows.csv". Its column has the name of the node, and the model gives no list of columns.
  std::ofstream(dir_ / "inflows.csv") << "Date,Spring\n1990-01-01,100\n";
  fs::create_directories(dir_ / "model");
  std::string text = PastTheData();
  // Has to match the text in PastTheData character for character, or find would return npos and
  // replace would throw.
  const std::string rows = R"([["1990-01-01", 100], ["1990-07-01", 80], ["1991-01-01", 90], ["1991-07-01", 70]])";
  text.replace(text.find(rows), rows.size(), R"({"csv": "../inflows.csv"})");
  std::ofstream(dir_ / "model" / "m.json") << text;
  const fs::path model = dir_ / "model" / "m.json";

  EXPECT_EQ(Run(model), kRunBadModel);
  EXPECT_THAT(err_.str(), HasSubstr("'../inflows.csv' is outside the model's folder"));
  std::ostringstream out, err;
  // The check applies the same rule as the run, and its message names the option that lifts it.
  EXPECT_EQ(CheckModelFile(model.string(), out, err), kCheckInvalid);
  EXPECT_THAT(err.str(), HasSubstr("--allow-outside-paths"));

  EXPECT_EQ(Run(model, false, true), kRunCompleted) << err_.str();
  // The check takes the consent in its load options, where the run takes it in RunOptions. Both
  // must accept the model once it is given.
  FluvixModel::ModelLoadOptions allow;
  allow.allowOutsidePaths = true;
  out.str("");
  err.str("");
  EXPECT_EQ(CheckModelFile(model.string(), out, err, allow), kCheckValid) << err.str();
}

// An infeasible step: after each of the engine's own texts a line names the nodes and links, the
// bound that could not be met and the step as the tables number it; the end of the run repeats it.
TEST_F(RunCommand, AnInfeasibleStepIsExplainedInTheModelsTerms) {
  const std::string time =
      R"("time": {"dataStartDate": "1985-03-01", "dataEndDate": "1985-05-01", "startingDate": "1985-03-01", "endingDate": "1985-05-01"})";
  struct Case {
    const char* what;
    std::string model;
    const char* step;    // as the tables number it, with its date
    const char* engine;  // the engine's report the line follows
    const char* note;
  };
  const Case cases[] = {
      {"water without an outlet", kDeadEnd, "step 1 (1985-04-01)", "Excess water entering node 1, 5 units",
       "5 units at node 'J' have nowhere to go: it takes in its inflow 5, and no link leaves it"},
      {"an outlet too small",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "J", "adaInflowsM": [["1985-03-01", 100]]}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Out", "from": "J", "to": "Sea", "maxConstant": 30}]})",
       "step 0 (1985-03-01)", "Excess water entering node 1, 70 units",
       "70 units at node 'J' have nowhere to go: it takes in its inflow 100, and 'Out' carries 30, full at its capacity "
       "this step"},
      {"an outlet cut by its seasonal volume limit",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "J", "adaInflowsM": [["1985-03-01", 100]]}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Out", "from": "J", "to": "Sea", "lnkallow": 30}]})",
       "step 0 (1985-03-01)", "Excess water entering node 1, 70 units",
       "70 units at node 'J' have nowhere to go: it takes in its inflow 100, and 'Out' carries 30, full at its capacity "
       "this step (its seasonal volume limit, lnkallow, is 30)"},
      {"a minimum flow above the inflow",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "Spring", "adaInflowsM": [["1985-03-01", 100], ["1985-04-01", 10]]},
                   {"name": "Farm", "type": "Demand", "adaDemandsM": [["1985-03-01", 100]]}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Canal", "from": "Spring", "to": "Farm", "min": 60}, {"name": "River", "from": "Spring", "to": "Sea"}]})",
       "step 1 (1985-04-01)", "Excess water leaving node 1, 50 units",
       "node 'Spring' is 50 units short of what it must pass on: 'Canal' must carry at least its minimum (min) of 60, "
       "but it takes in only its inflow 10, and no link brings water to it"},
      {"a minimum flow fed through a full pipe",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "Spring", "adaInflowsM": [["1985-03-01", 100]]}, {"name": "J"}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Pipe", "from": "Spring", "to": "J", "maxConstant": 20}, {"name": "River", "from": "Spring", "to": "Sea"},
                   {"name": "Canal", "from": "J", "to": "Sea", "min": 60}]})",
       "step 0 (1985-03-01)", "Excess water leaving node 2, 40 units",
       "node 'J' is 40 units short of what it must pass on: 'Canal' must carry at least its minimum (min) of 60, but it "
       "takes in only 20 through 'Pipe', full at its capacity this step"},
      // The reach is fed by a routing link, which the engine ends at a node of its own and joins
      // on by a link of its own: the note names the routing link and the bound that holds it.
      {"a minimum flow below an outlet closed at 0",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "Lake", "type": "Reservoir", "max_volume": 1000, "starting_volume": 500,
                    "adaTargetsM": [["1985-03-01", 1000]]}, {"name": "Gorge"}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Lake Outlet", "from": "Lake", "to": "Gorge", "maxConstant": 0, "loss_coef": 1, "lagfactors": [0.5, 0.5]},
                   {"name": "Fish Reach", "from": "Gorge", "to": "Sea", "min": 150}]})",
       "step 0 (1985-03-01)", "Excess water leaving node 2, 150 units",
       "node 'Gorge' is 150 units short of what it must pass on: 'Fish Reach' must carry at least its minimum (min) of "
       "150, but it takes in only 0 through 'Lake Outlet', closed this step (its capacity is 0)"},
      {"the same outlet without routing",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "Lake", "type": "Reservoir", "max_volume": 1000, "starting_volume": 500,
                    "adaTargetsM": [["1985-03-01", 1000]]}, {"name": "Gorge"}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Lake Outlet", "from": "Lake", "to": "Gorge", "maxConstant": 0},
                   {"name": "Fish Reach", "from": "Gorge", "to": "Sea", "min": 150}]})",
       "step 0 (1985-03-01)", "Excess water leaving node 2, 150 units",
       "node 'Gorge' is 150 units short of what it must pass on: 'Fish Reach' must carry at least its minimum (min) of "
       "150, but it takes in only 0 through 'Lake Outlet', closed this step (its capacity is 0)"},
      // The reach above has room: the note follows it up to the outlet that holds the water back.
      {"a minimum flow two reaches below an outlet closed at 0",
       R"({"formatVersion": 1, )" + time + R"(,
         "nodes": [{"name": "Lake", "type": "Reservoir", "max_volume": 1000, "starting_volume": 500,
                    "adaTargetsM": [["1985-03-01", 1000]]}, {"name": "Dam Foot"}, {"name": "Gorge"}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Lake Outlet", "from": "Lake", "to": "Dam Foot", "maxConstant": 0},
                   {"name": "Upper Reach", "from": "Dam Foot", "to": "Gorge"},
                   {"name": "Fish Reach", "from": "Gorge", "to": "Sea", "min": 150}]})",
       "step 0 (1985-03-01)", "Excess water leaving node 3, 150 units",
       "node 'Gorge' is 150 units short of what it must pass on: 'Fish Reach' must carry at least its minimum (min) of "
       "150, but it takes in only 0 through 'Upper Reach' from 'Dam Foot', which takes in only 0 through 'Lake "
       "Outlet', closed this step (its capacity is 0)"},
      {"a reservoir emptied by a minimum release, in the model's units",
       R"({"formatVersion": 1, "settings": {"defaultFlowUnits": "m3", "defaultStorageUnits": "m3"}, )" + time + R"(,
         "nodes": [{"name": "Lake", "type": "Reservoir", "max_volume": 1000, "starting_volume": 300, "adaTargetsM": [["1985-03-01", 1000]],
                    "adaInflowsM": [["1985-03-01", 0], ["1985-04-01", 150]]}, {"name": "Sea", "type": "Sink"}],
         "links": [{"name": "Release", "from": "Lake", "to": "Sea", "min": 250}]})",
       "step 1 (1985-04-01)", "Excess water leaving node 1, 50 units",
       "node 'Lake' is 50 m3 short of what it must pass on: 'Release' must carry at least its minimum (min) of 250, but "
       "it takes in only its starting storage 50 and its inflow 150, and no link brings water to it"},
      {"hundredths of a unit",
       R"({"formatVersion": 1, "settings": {"accuracy": 1}, )" + time + R"(,
         "nodes": [{"name": "J", "adaInflowsM": [["1985-03-01", 0], ["1985-04-01", 550]]}, {"name": "Sea", "type": "Sink"}]})",
       "step 1 (1985-04-01)", "Excess water entering node 1, 550 units",
       "5.50 units at node 'J' have nowhere to go: it takes in its inflow 5.50, and no link leaves it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(Write("infeasible.json", c.model)), kRunInfeasible) << err_.str();
    const std::string e = err_.str();
    EXPECT_THAT(e, HasSubstr(std::string("error:  !!! No Feasible Solution in Current Period !!! Bye!\nfluvix: ") + c.step +
                             " cannot keep every fixed bound at once"));
    EXPECT_THAT(e, HasSubstr(std::string("error: ") + c.engine + "\nfluvix: in " + c.step + " " + c.note + "\n"));
    EXPECT_THAT(e, HasSubstr(std::string("fluvix: the run stopped at an infeasible time step: ") + c.step +
                             ", counted from 0 as in the tables' step column\n  " + c.note + "\n"));
    // What fluvix says names only what the model file has; the engine's own lines may not.
    std::istringstream lines(e);
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("error: ", 0) != 0) {
        EXPECT_THAT(l, Not(HasSubstr("ZeroFlowLink")));
        EXPECT_THAT(l, Not(HasSubstr("EndRouting")));
      }
  }
}

// The results part of the summary for a small basin whose numbers follow by hand: Spring's 4 a
// month go to Town, which wants 10 (short 6 a month); Lake keeps its 10 a month of inflow.
std::string TownAndLake(const std::string& settings, const std::string& end, const std::string& accrual, int scale) {
  auto n = [scale](int x) { return std::to_string(x * scale); };
  return R"({"formatVersion": 1, "settings": {)" + settings + R"(},
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1992-01-01", "startingDate": "1990-01-01", "endingDate": ")" +
         end + "\"" + accrual + R"(},
  "nodes": [{"name": "Spring", "adaInflowsM": [["1990-01-01", )" + n(4) + R"(]]},
            {"name": "Town", "type": "Demand", "adaDemandsM": [["1990-01-01", )" + n(10) + R"(]]},
            {"name": "Lake", "type": "Reservoir", "max_volume": )" + n(1000) + R"(, "adaTargetsM": [["1990-01-01", )" + n(1000) +
         R"(]], "adaInflowsM": [["1990-01-01", )" + n(10) + R"(]]}],
  "links": [{"name": "Pipe", "from": "Spring", "to": "Town"}]})";
}

TEST_F(RunCommand, TheSummaryGivesUnitsAndForARunOfYearsTheResultsByYear) {
  const std::string af = R"("defaultFlowUnits": "AF", "defaultStorageUnits": "AF")";
  struct Case {
    const char* what;
    std::string model;
    const char* results;  // the summary from the units on
  };
  // A full year is 12 x 6 = 72 short and 12 x 10 = 120 stored. With water years from October the
  // 24 months divide into 9, 12 and 3: shortages of 54, 72 and 18, again 144 in all, and storage
  // of 90, 210 and 240. The first and last of these years are incomplete and carry a star. The
  // last case runs exactly one year and must print no tables by year.
  const Case cases[] = {
      {"calendar years", TownAndLake(af, "1992-01-01", "", 1),
       "  units                flows AF per time step, storage AF\n"
       "  total shortage by demand (AF)\n    Town  144\n"
       "  end storage by reservoir (AF)\n    Lake  240\n"
       "  shortage by year (AF), calendar years\n"
       "    year  Town\n    1990    72\n    1991    72\n"
       "  end-of-year storage (AF), calendar years, at the end of each year's last step\n"
       "    year  Lake\n    1990   120\n    1991   240\n"},
      {"water years from the accrual date", TownAndLake(af, "1992-01-01", R"(, "accrualDate": "1990-10-01")", 1),
       "  units                flows AF per time step, storage AF\n"
       "  total shortage by demand (AF)\n    Town  144\n"
       "  end storage by reservoir (AF)\n    Lake  240\n"
       "  shortage by year (AF), water years from 1 October (time.accrualDate)\n"
       "    year      Town\n    1989-90*    54\n    1990-91     72\n    1991-92*    18\n"
       "    * the run covers only part of this year\n"
       "  end-of-year storage (AF), water years from 1 October (time.accrualDate), at the end of each year's last step\n"
       "    year      Lake\n    1989-90*    90\n    1990-91    210\n    1991-92*   240\n"
       "    * the run covers only part of this year\n"},
      {"hundredths, no unit names", TownAndLake(R"("accuracy": 1)", "1992-01-01", "", 100),
       "  units                model units (settings.defaultFlowUnits and defaultStorageUnits can name them); the model "
       "holds hundredths (settings.accuracy), shown with two decimals\n"
       "  total shortage by demand\n    Town  144.00\n"
       "  end storage by reservoir\n    Lake  240.00\n"
       "  shortage by year, calendar years\n"
       "    year   Town\n    1990  72.00\n    1991  72.00\n"
       "  end-of-year storage, calendar years, at the end of each year's last step\n"
       "    year    Lake\n    1990  120.00\n    1991  240.00\n"},
      {"a year or less has no tables by year", TownAndLake(af, "1991-01-01", "", 1),
       "  units                flows AF per time step, storage AF\n"
       "  total shortage by demand (AF)\n    Town  72\n"
       "  end storage by reservoir (AF)\n    Lake  120\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(Write("town.json", c.model)), kRunCompleted) << err_.str();
    const std::string summary = out_.str();
    const auto at = summary.find("  units ");
    ASSERT_NE(at, std::string::npos) << summary;
    // Compares everything from the units to the end, so an extra section or a stray line fails as
    // well as a wrong number.
    EXPECT_EQ(summary.substr(at), c.results);
  }
}

// The tables by year agree with the result table the run writes, over the tutorial's ten years.
TEST_F(RunCommand, TheTutorialsResultsByYearAreThoseOfItsNodesTable) {
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunCompleted) << err_.str();
  std::ifstream nodes(dir_ / "out" / "tutorial_nodes.csv");
  std::string line;
  std::getline(nodes, line);
  std::vector<std::string> header;
  // The stream holds its own copy of the header, so line can be reused for the cells while they
  // are being read.
  for (std::stringstream h(line); std::getline(h, line, ',');) header.push_back(line);
  // Columns are found by name here, so their order in the table does not matter.
  auto column = [&](const char* name) { return std::find(header.begin(), header.end(), name) - header.begin(); };
  const auto date = column("date"), name = column("name"), shortage = column("shortage"), storage = column("storage_end");
  std::map<std::string, std::map<std::string, long long>> shortByYear;   // name -> year -> shortage
  std::map<std::string, std::map<std::string, std::string>> storageAtEnd;  // name -> year -> December's end storage
  while (std::getline(nodes, line)) {
    std::vector<std::string> cells;
    for (std::stringstream r(line); std::getline(r, line, ',');) cells.push_back(line);
    // Empty cells at the end of a row are not split off, so the row is padded to the header's
    // length before it is indexed.
    cells.resize(header.size());
    const std::string year = cells[date].substr(0, 4);
    // Shortages are added up over the months, while storage is a level, so December's value alone
    // stands for the year. An empty cell means the node has no such figure; skipping it keeps
    // reservoirs out of the one map and demands out of the other.
    if (!cells[shortage].empty()) shortByYear[cells[name]][year] += std::stoll(cells[shortage]);
    if (!cells[storage].empty() && cells[date].substr(5, 2) == "12") storageAtEnd[cells[name]][year] = cells[storage];
  }
  ASSERT_EQ(shortByYear.size(), 3u);
  ASSERT_EQ(storageAtEnd.size(), 2u);
  const std::string s = out_.str();
  // Reads one table by year back out of the summary. The titles passed in include the line of
  // column heads, so the search also checks the names and their order. Reading starts after the
  // title's first line, drops the heads and stops at the first line indented by fewer than four
  // spaces, where the next section begins.
  const auto rows = [&](const char* title) {
    std::map<std::string, std::vector<std::string>> byYear;
    auto at = s.find(title);
    // Not an ASSERT, because those can be used only in functions that return void; the line below
    // leaves with an empty map instead.
    EXPECT_NE(at, std::string::npos) << s;
    if (at == std::string::npos) return byYear;
    std::stringstream in(s.substr(s.find('\n', at) + 1));
    std::getline(in, line);  // column heads
    while (std::getline(in, line) && line.rfind("    ", 0) == 0) {
      std::stringstream cells(line);
      std::string year, v;
      cells >> year;
      while (cells >> v) byYear[year].push_back(v);
    }
    return byYear;
  };
  const auto shortRows = rows("  shortage by year (AF), calendar years\n    year  City  Farms  Wetland\n");
  const auto storeRows = rows("  end-of-year storage (AF), calendar years, at the end of each year's last step\n    year  High Lake  Low Lake\n");
  ASSERT_EQ(shortRows.size(), 10u);
  ASSERT_EQ(storeRows.size(), 10u);
  for (int y = 1990; y < 2000; ++y) {
    const std::string year = std::to_string(y);
    SCOPED_TRACE(year);
    // Compared as text, so the summary must print the figures just as they stand in the table.
    EXPECT_EQ(shortRows.at(year), (std::vector<std::string>{std::to_string(shortByYear["City"][year]),
                                                             std::to_string(shortByYear["Farms"][year]),
                                                             std::to_string(shortByYear["Wetland"][year])}));
    EXPECT_EQ(storeRows.at(year), (std::vector<std::string>{storageAtEnd["High Lake"][year], storageAtEnd["Low Lake"][year]}));
  }
  EXPECT_THAT(s, Not(HasSubstr("below the minimum volume")));
}

// A big basin shows the largest ten and says how many it leaves out: demand k is short k a month,
// reservoir k holds 10 k of a capacity of 100 k.
TEST_F(RunCommand, ABigBasinsTablesByYearShowTheLargestTen) {
  std::string nodes;
  // The numbers are padded to two digits. There are no links in this model, so nothing reaches a
  // demand, and demand k is short 12 k a year: 168 for D14.
  for (int k = 1; k <= 14; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "D%02d", k);
    nodes += std::string(nodes.empty() ? "" : ",\n") + R"({"name": ")" + name + R"(", "type": "Demand", "adaDemandsM": [["1990-01-01", )" +
             std::to_string(k) + "]]}";
  }
  // Starting volume and target are both 10 k and no water moves, so storage stays where it began.
  // The demands have come before, so each entry here can start with a comma.
  for (int k = 1; k <= 13; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "R%02d", k);
    nodes += std::string(",\n") + R"({"name": ")" + name + R"(", "type": "Reservoir", "max_volume": )" + std::to_string(100 * k) +
             R"(, "starting_volume": )" + std::to_string(10 * k) + R"(, "adaTargetsM": [["1990-01-01", )" + std::to_string(10 * k) + "]]}";
  }
  const std::string model = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1992-01-01", "startingDate": "1990-01-01", "endingDate": "1992-01-01"},
  "nodes": [)" + nodes + "]}";
  ASSERT_EQ(Run(Write("big.json", model)), kRunCompleted) << err_.str();
  const std::string s = out_.str();
  // Demands 1 to 4 are left out: short (1 + 2 + 3 + 4) x 24 months.
  EXPECT_THAT(s, HasSubstr("  shortage by year, calendar years: the 10 demands with the largest total shortage; 4 more not "
                           "shown, short 240 together\n"
                           "    year  D14  D13  D12  D11  D10  D09  D08  D07  D06  D05\n"
                           "    1990  168  156  144  132  120  108   96   84   72   60\n"));
  // Reservoirs are ranked by capacity and not by what they hold. In this basin both give the same
  // order, so the title is what states the rule.
  EXPECT_THAT(s, HasSubstr("  end-of-year storage, calendar years, at the end of each year's last step: the 10 largest "
                           "reservoirs by capacity (max_volume); 3 more not shown\n"
                           "    year  R13  R12  R11  R10  R09  R08  R07  R06  R05  R04\n"
                           "    1990  130  120  110  100   90   80   70   60   50   40\n"));
}

// The engine keeps a minimum volume at a cost, not as a bound: a minimum release takes Lake below
// it. 300 - 250 = 50 in January, 50 + 250 - 250 = 50 in February, then 200 and 350.
TEST_F(RunCommand, TheSummaryCountsStepsThatEndedBelowTheMinimumVolume) {
  // The row for March holds for April as well: 50 + 400 - 250 = 200, then 200 + 400 - 250 = 350.
  // January and February both end at 50, below the minimum of 100, which gives two of the four
  // steps.
  const std::string model = R"({"formatVersion": 1,
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1990-05-01", "startingDate": "1990-01-01", "endingDate": "1990-05-01"},
  "nodes": [{"name": "Lake", "type": "Reservoir", "max_volume": 1000, "min_volume": 100, "starting_volume": 300,
             "adaTargetsM": [["1990-01-01", 1000]], "adaInflowsM": [["1990-01-01", 0], ["1990-02-01", 250], ["1990-03-01", 400]]},
            {"name": "Pond", "type": "Reservoir", "max_volume": 100, "min_volume": 10, "starting_volume": 100,
             "adaTargetsM": [["1990-01-01", 100]]},
            {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "Release", "from": "Lake", "to": "Sea", "min": 250}]})";
  ASSERT_EQ(Run(Write("below.json", model)), kRunCompleted) << err_.str();
  const std::string s = out_.str();
  const auto at = s.find("  steps that ended below the minimum volume");
  ASSERT_NE(at, std::string::npos) << s;
  // Pond stays at its volume and is not listed.
  EXPECT_EQ(s.substr(at), "  steps that ended below the minimum volume (min_volume)\n"
                          "    Lake  2 of 4 steps below 100; the first is step 0 (1990-01-01), the lowest end storage 50\n");
  EXPECT_THAT(s, HasSubstr("    Lake  350\n    Pond  100\n"));
}

// The summaries docs/tutorial.md quotes are those the runs print (the elapsed time and the folder
// of the output files aside).
TEST_F(RunCommand, TheTutorialQuotesTheSummariesItsRunsPrint) {
  const std::string doc = Text(Source("docs/tutorial.md"));
  auto block = [&](const std::string& first) {
    const auto at = doc.find("```\n" + first);
    EXPECT_NE(at, std::string::npos) << first;
    if (at == std::string::npos) return std::string();
    return doc.substr(at + 4, doc.find("```", at + 4) - at - 4);
  };
  auto comparable = [](const std::string& summary) {
    std::stringstream in(summary);
    std::string line, kept;
    while (std::getline(in, line)) {
      if (line.rfind("  elapsed ", 0) == 0) line = "  elapsed";
      else if (line.find("_nodes.csv") != std::string::npos || line.find("_links.csv") != std::string::npos ||
               line.find("_ties.csv") != std::string::npos)
        line = "    " + fs::path(line).filename().string();
      kept += line + "\n";
    }
    return kept;
  };
  ASSERT_EQ(Run(Source("examples/tutorial/tutorial.json")), kRunCompleted) << err_.str();
  EXPECT_EQ(comparable(block("Run summary")), comparable(out_.str()));

  // The copy with the Wetland senior to storage.
  std::string model = Text(Source("examples/tutorial/tutorial.json"));
  const std::string wetland = R"("demr": [60])";
  ASSERT_NE(model.find(wetland), std::string::npos);
  model.replace(model.find(wetland), wetland.size(), R"("demr": [40])");
  fs::copy_file(Source("examples/tutorial/tutorial-inflows.csv"), dir_ / "tutorial-inflows.csv");
  ASSERT_EQ(Run(Write("senior.json", model)), kRunCompleted) << err_.str();
  const std::string quoted = block("  total shortage by demand");
  const std::string printed = out_.str();
  ASSERT_FALSE(quoted.empty());
  EXPECT_EQ(printed.substr(printed.find("  total shortage by demand")), quoted);
}

// The installed command itself: usage, version and exit statuses.
int Shell(const std::string& args, std::string* output = nullptr) {
  const std::string cmd = std::string("\"") + FLUVIX_EXE + "\" " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  // Called after the output has been read to its end: pclose waits for the program, and a program
  // blocked on a full pipe would never finish.
  const int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FluvixCommand, HelpVersionAndUsageErrors) {
  std::string text;
  EXPECT_EQ(Shell("--help", &text), 0);
  EXPECT_THAT(text, HasSubstr("run"));
  EXPECT_THAT(text, HasSubstr("check"));
  EXPECT_EQ(Shell("--version", &text), 0);
  EXPECT_THAT(text, HasSubstr("fluvix "));
  // Status 2 covers a missing command, a missing file name, a model that does not exist and an
  // unknown command. For the run command it is the same value as kRunBadModel.
  EXPECT_EQ(Shell("", &text), 2);
  EXPECT_EQ(Shell("run", &text), 2);
  EXPECT_EQ(Shell("run /no/such/model.json", &text), 2);
  EXPECT_EQ(Shell("frobnicate", &text), 2);
}

TEST(FluvixCommand, AnUnknownCommandIsNamedAndTheCommandsListed) {
  for (const char* args : {"frobnicate", "chek model.json", "runn --quiet model.json"}) {
    std::string text;
    EXPECT_EQ(Shell(args, &text), 2) << args;
    const std::string given = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_EQ(text, "fluvix: unknown command '" + given + "'; the commands are run, check, mcf, import, export, report, ensemble, compare (fluvix --help describes them)\n");
  }
}

TEST(FluvixCommand, CheckAndRunWordAMissingFileAlike) {
  std::random_device rd;
  // The folder with the random name is never created, so the path cannot exist.
  const std::string missing = (fs::temp_directory_path() / ("fluvix-absent-" + std::to_string(rd())) / "basin.json").string();
  const std::string line = missing + ": cannot open the file: No such file or directory\n";
  std::string check, run;
  EXPECT_EQ(Shell("check " + missing, &check), 1);
  EXPECT_EQ(Shell("run --no-progress " + missing, &run), kRunBadModel);
  // rfind with position 0 can match only at the start, so this means "begins with". More may
  // follow, and the two commands end with different statuses: 1 for the check and 2 for the run.
  EXPECT_EQ(check.rfind(line, 0), 0u) << check;
  EXPECT_EQ(run.rfind(line, 0), 0u) << run;
}

TEST(FluvixCommand, RunsStartedTogetherIntoOneFolderLeaveWholeTables) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("fluvix-runs-" + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string model = (fs::path(FLUVIX_SOURCE_DIR) / "examples/tutorial/tutorial.json").string();
  std::string cmd;
  for (int k = 0; k < 4; ++k)
    cmd += "(\"" + std::string(FLUVIX_EXE) + "\" run --quiet --out \"" + dir.string() + "\" \"" + model +
           "\" >/dev/null 2>&1; echo $? >\"" + (dir / ("status" + std::to_string(k))).string() + "\") & ";
  cmd += "wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int completed = 0;
  for (int k = 0; k < 4; ++k) {
    std::ifstream in(dir / ("status" + std::to_string(k)));
    int status = -1;
    in >> status;
    EXPECT_TRUE(status == kRunCompleted || status == kRunFailed) << status;  // refused while another wrote
    completed += status == kRunCompleted;
  }
  EXPECT_GE(completed, 1);
  std::ifstream nodes(dir / "tutorial_nodes.csv");
  std::string line;
  std::getline(nodes, line);
  EXPECT_THAT(line, HasSubstr("date,step,node,name"));
  int rows = 0;
  while (std::getline(nodes, line)) {
    EXPECT_THAT(line, Not(HasSubstr("date,step")));
    ++rows;
  }
  EXPECT_EQ(rows, 120 * 9);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_THAT(e.path().filename().string(), ::testing::AnyOf(::testing::StartsWith("status"),
                                                               ::testing::EndsWith("_nodes.csv"),
                                                               ::testing::EndsWith("_links.csv"),
                                                               ::testing::EndsWith("_ties.csv")));
  fs::remove_all(dir);
}

// Both devices can be read without end. They are turned down for not being regular files, so the
// command finishes with its usual status for a bad file: 1 from the check, 2 from the run.
TEST(FluvixCommand, DevicesAreRefusedNotReadForever) {
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    std::string text;
    EXPECT_EQ(Shell(std::string("check ") + device, &text), 1) << device;
    EXPECT_THAT(text, HasSubstr(std::string(device) + ": cannot open the file: it is not a regular file"));
    EXPECT_EQ(Shell(std::string("run --no-progress ") + device, &text), 2) << device;
    EXPECT_THAT(text, HasSubstr("it is not a regular file"));
  }
  std::string help;
  EXPECT_EQ(Shell("check --help", &help), 0);
  EXPECT_THAT(help, HasSubstr("--allow-outside-paths"));
  EXPECT_EQ(Shell("run --help", &help), 0);
  EXPECT_THAT(help, HasSubstr("--allow-outside-paths"));
}

TEST(FluvixCommand, McfNodeLimitIsAnOption) {
  const std::string file = testing::TempDir() + "/node-twenty.min";
  std::ofstream(file) << "p min 100000000 1\na 1 20 0 5 1\n";
  std::string text;
  EXPECT_EQ(Shell("mcf " + file, &text), 0) << text;
  EXPECT_EQ(Shell("mcf --max-nodes 20 " + file, &text), 0) << text;
  EXPECT_EQ(Shell("mcf --max-nodes 19 " + file, &text), 2);
  EXPECT_THAT(text, HasSubstr(":2: end node 20 is above the node limit of 19; --max-nodes raises it"));
  // Zero is not a usable limit, and the message names the option.
  EXPECT_EQ(Shell("mcf --max-nodes 0 " + file, &text), 2);
  EXPECT_THAT(text, HasSubstr("--max-nodes"));
  fs::remove(file);
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
