// The six text files of a run, line by line against lines formed by hand from their format: a
// quoted title, a quoted header, then per object one row per step of the output year:
// number, "name", year label, position, calendar year, month and date (half the month's days for
// monthly steps, all of them in the reservoir file; the day of the month otherwise), then ", v"
// per value (", v/100" with two decimals when the model holds hundredths).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/output/text_output.h"
#include "tests/output/output_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A reservoir of 1000 starting at 200 with a target of 300 and 100 of inflow every step; the town
// takes 50 first, the sea what rises above the target. Every step alike: end storages 250, 300,
// 300, ...; the release carries 50, the river 0, 0, 50, ... Values are scaled by `scale` (100
// with accuracy on). Nodes R 1, Town 2, Sea 3; links release 1, river 2.
std::string LakeAndTown(const std::string& start, const std::string& end, const std::string& settings, int scale,
                        const std::string& name = R"("name": "Lake and town",)", const std::string& output = "") {
  auto n = [scale](int x) { return std::to_string(x * scale); };
  return R"({"formatVersion": 1, )" + name + R"( "settings": {)" + settings + R"(},
  "time": {"dataStartDate": ")" + start + R"(", "dataEndDate": ")" + end + R"(", "startingDate": ")" + start +
         R"(", "endingDate": ")" + end + R"("},
  "output": {"ver7OutputFiles": true)" + output + R"(},
  "nodes": [
    {"name": "R", "type": "Reservoir", "max_volume": )" + n(1000) + R"(, "starting_volume": )" + n(200) + R"(,
     "adaTargetsM": [[")" + start + R"(", )" + n(300) + R"(]], "adaInflowsM": [[")" + start + R"(", )" + n(100) + R"(]]},
    {"name": "Town", "type": "Demand", "demr": [1], "adaDemandsM": [[")" + start + R"(", )" + n(50) + R"(]]},
    {"name": "Sea", "type": "Sink"}],
  "links": [{"name": "release", "from": "R", "to": "Town"}, {"name": "river", "from": "R", "to": "Sea"}]})";
}

std::vector<std::string> Head(const std::vector<std::string>& lines, std::size_t n) {
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size()))};
}

struct FileCase {
  const char* what;
  std::string model;
  // Per file (OUT, ACC, DEM, GW, FLO, RES): its first lines.
  std::vector<std::vector<std::string>> heads;
};

TEST(TextFiles, HeadersAndFirstRowsFollowTheirFormat) {
  const std::string title = R"("Lake and town")";
  const std::string monthly = R"("YEAR", "MONTH", "CALENDAR_YEAR", "CALENDAR_MONTH", "CALENDAR_DATE")";
  const std::string daily = R"("WEEK", "DAY", "CALENDAR_YEAR", "CALENDAR_MONTH", "CALENDAR_DATE")";
  const std::string res =
      R"(, "STOR_BEG", "STOR_END", "STOR_TRG", "SPILLS", "EVP_RATE", "EVP_LOSS", "SEEPAGE", "UNREG_IN", "UPS_REL", )"
      R"("PUMP_IN", "GWATER", "DWS_REL", "PUMP_OUT", "HEAD_AVG", "POWR_AVG", "POWR_PK", "PWR_2ND", "ELEV_END")";
  const auto headers = [&](const std::string& period) {
    return std::vector<std::string>{
        R"("TABLE", "NAME", )" + period + R"(, "INDEX")",
        R"("LINK", "NAME", )" + period + R"(, "STGL", "ACRL", "FLOW", "GLINK", "GSTGL", "GACRL")",
        R"("NODE", "NAME", )" + period + R"(, "DEMAND", "SURF_IN", "GW_IN", "DEM_SHT")",
        R"("NODE", "NAME", )" + period + R"(, "GWInfiltration", "FromGWtoNode")",
        R"("LINK", "NAME", )" + period + R"(, "FLOW", "LOSS", "NATFLOW")",
        R"("NODE", "NAME", )" + period + res,
    };
  };
  const auto monthlyHeaders = headers(monthly), dailyHeaders = headers(daily);
  const std::vector<FileCase> cases = {
      // January 1980: date 15 (31 / 2), 31 in the reservoir file; the leap February 14 and 29.
      // The reservoir: no spill, evaporation, seepage or power; the town's 50 and the river leave it
      // downstream, and they are its whole release (PUMP_OUT); the town's 50 come from upstream.
      {"monthly",
       LakeAndTown("1980-01-01", "1980-05-01", "", 1),
       {{title, monthlyHeaders[0], R"(1, "hydstatetable1", 1980, 1, 1980, 1, 15, 0)",
         R"(1, "hydstatetable1", 1980, 2, 1980, 2, 14, 0)"},
        {title, monthlyHeaders[1], R"(1, "release", 1980, 1, 1980, 1, 15, 0, 0, 50)",
         R"(1, "release", 1980, 2, 1980, 2, 14, 0, 0, 50)"},
        {title, monthlyHeaders[2], R"(2, "Town", 1980, 1, 1980, 1, 15, 50, 50, 0, 0)",
         R"(2, "Town", 1980, 2, 1980, 2, 14, 50, 50, 0, 0)"},
        {title, monthlyHeaders[3], R"(1, "R", 1980, 1, 1980, 1, 15, 0, 0)", R"(1, "R", 1980, 2, 1980, 2, 14, 0, 0)"},
        {title, monthlyHeaders[4], R"(1, "release", 1980, 1, 1980, 1, 15, 50, 0, 50)",
         R"(1, "release", 1980, 2, 1980, 2, 14, 50, 0, 50)", R"(1, "release", 1980, 3, 1980, 3, 15, 50, 0, 50)",
         R"(1, "release", 1980, 4, 1980, 4, 15, 50, 0, 50)", R"(2, "river", 1980, 1, 1980, 1, 15, 0, 0, 0)",
         R"(2, "river", 1980, 2, 1980, 2, 14, 0, 0, 0)", R"(2, "river", 1980, 3, 1980, 3, 15, 50, 0, 50)"},
        {title, monthlyHeaders[5],
         R"(1, "R", 1980, 1, 1980, 1, 31, 200, 250, 300, 0,  0.000, 0, 0, 100, 0, 0, 0, 50, 50,    0.00, 0, 0, 0,    0.00)",
         R"(1, "R", 1980, 2, 1980, 2, 29, 250, 300, 300, 0,  0.000, 0, 0, 100, 0, 0, 0, 50, 50,    0.00, 0, 0, 0,    0.00)",
         R"(1, "R", 1980, 3, 1980, 3, 31, 300, 300, 300, 0,  0.000, 0, 0, 100, 0, 0, 0, 100, 100,    0.00, 0, 0, 0,    0.00)"}}},
      // Hundredths: the same basin in hundredths of a unit shows the same amounts with two
      // decimals; the state index, the rate, the head and the elevation are not amounts.
      {"accuracy",
       LakeAndTown("1980-01-01", "1980-05-01", R"("accuracy": 1)", 100),
       {{title, monthlyHeaders[0], R"(1, "hydstatetable1", 1980, 1, 1980, 1, 15, 0)"},
        {title, monthlyHeaders[1], R"(1, "release", 1980, 1, 1980, 1, 15, 0.00, 0.00, 50.00)"},
        {title, monthlyHeaders[2], R"(2, "Town", 1980, 1, 1980, 1, 15, 50.00, 50.00, 0.00, 0.00)"},
        {title, monthlyHeaders[3], R"(1, "R", 1980, 1, 1980, 1, 15, 0.00, 0.00)"},
        {title, monthlyHeaders[4], R"(1, "release", 1980, 1, 1980, 1, 15, 50.00, 0.00, 50.00)"},
        {title, monthlyHeaders[5],
         R"(1, "R", 1980, 1, 1980, 1, 31, 200.00, 250.00, 300.00, 0.00,  0.000, 0.00, 0.00, 100.00, 0.00, 0.00, 0.00, )"
         R"(50.00, 50.00,    0.00, 0.00, 0.00, 0.00,    0.00)"}}},
      // Daily steps: output years of 7 days labelled by their number, dated by the day of the month.
      {"daily",
       LakeAndTown("1980-03-01", "1980-03-10", R"("timeStep": "Daily")", 1),
       {{title, dailyHeaders[0], R"(1, "hydstatetable1", 1, 1, 1980, 3, 1, 0)",
         R"(1, "hydstatetable1", 1, 2, 1980, 3, 2, 0)"},
        {title, dailyHeaders[1], R"(1, "release", 1, 1, 1980, 3, 1, 0, 0, 50)"},
        {title, dailyHeaders[2], R"(2, "Town", 1, 1, 1980, 3, 1, 50, 50, 0, 0)"},
        {title, dailyHeaders[3], R"(1, "R", 1, 1, 1980, 3, 1, 0, 0)"},
        {title, dailyHeaders[4], R"(1, "release", 1, 1, 1980, 3, 1, 50, 0, 50)",
         R"(1, "release", 1, 2, 1980, 3, 2, 50, 0, 50)"},
        {title, dailyHeaders[5],
         R"(1, "R", 1, 1, 1980, 3, 1, 200, 250, 300, 0,  0.000, 0, 0, 100, 0, 0, 0, 50, 50,    0.00, 0, 0, 0,    0.00)",
         R"(1, "R", 1, 2, 1980, 3, 2, 250, 300, 300, 0,  0.000, 0, 0, 100, 0, 0, 0, 50, 50,    0.00, 0, 0, 0,    0.00)"}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    OutputRun r;
    ASSERT_TRUE(r.Load(c.model));
    r.Run();
    const std::vector<std::string> names = {"basin.OUT", "basin.ACC", "basin.DEM", "basin.GW", "basin.FLO", "basin.RES"};
    for (std::size_t k = 0; k < names.size(); ++k) {
      SCOPED_TRACE(names[k]);
      const auto lines = r.Lines(names[k]);
      EXPECT_THAT(Head(lines, c.heads[k].size()), ElementsAreArray(c.heads[k]));
    }
  }
}

// Rows per object and the year labels of the output years: a monthly run from October; labels
// are the calendar year in which the model year ends when the data do not start in January.
TEST(TextFiles, OutputYearsStartWithTheRunAndAreLabelledByTheYearTheyEndIn) {
  struct Case {
    const char* what;
    std::string model;
    std::vector<std::string> releaseRows;  // the .FLO rows of the release link
  };
  const std::vector<Case> cases = {
      // 14 steps from October 1990: a year of 12 rows labelled 1991, then October and November
      // 1991 as the second year, labelled 1992.
      {"from October",
       LakeAndTown("1990-10-01", "1991-12-01", "", 1),
       {R"(1, "release", 1991, 1, 1990, 10, 15, 50, 0, 50)", R"(1, "release", 1991, 2, 1990, 11, 15, 50, 0, 50)",
        R"(1, "release", 1991, 3, 1990, 12, 15, 50, 0, 50)", R"(1, "release", 1991, 4, 1991, 1, 15, 50, 0, 50)",
        R"(1, "release", 1991, 5, 1991, 2, 14, 50, 0, 50)", R"(1, "release", 1991, 6, 1991, 3, 15, 50, 0, 50)",
        R"(1, "release", 1991, 7, 1991, 4, 15, 50, 0, 50)", R"(1, "release", 1991, 8, 1991, 5, 15, 50, 0, 50)",
        R"(1, "release", 1991, 9, 1991, 6, 15, 50, 0, 50)", R"(1, "release", 1991, 10, 1991, 7, 15, 50, 0, 50)",
        R"(1, "release", 1991, 11, 1991, 8, 15, 50, 0, 50)", R"(1, "release", 1991, 12, 1991, 9, 15, 50, 0, 50)",
        R"(1, "release", 1992, 1, 1991, 10, 15, 50, 0, 50)", R"(1, "release", 1992, 2, 1991, 11, 15, 50, 0, 50)"}},
      // From January the label is the calendar year itself; 13 steps give a second year of one row.
      {"from January",
       LakeAndTown("1990-01-01", "1991-02-01", "", 1),
       {R"(1, "release", 1990, 1, 1990, 1, 15, 50, 0, 50)", R"(1, "release", 1990, 2, 1990, 2, 14, 50, 0, 50)",
        R"(1, "release", 1990, 3, 1990, 3, 15, 50, 0, 50)", R"(1, "release", 1990, 4, 1990, 4, 15, 50, 0, 50)",
        R"(1, "release", 1990, 5, 1990, 5, 15, 50, 0, 50)", R"(1, "release", 1990, 6, 1990, 6, 15, 50, 0, 50)",
        R"(1, "release", 1990, 7, 1990, 7, 15, 50, 0, 50)", R"(1, "release", 1990, 8, 1990, 8, 15, 50, 0, 50)",
        R"(1, "release", 1990, 9, 1990, 9, 15, 50, 0, 50)", R"(1, "release", 1990, 10, 1990, 10, 15, 50, 0, 50)",
        R"(1, "release", 1990, 11, 1990, 11, 15, 50, 0, 50)", R"(1, "release", 1990, 12, 1990, 12, 15, 50, 0, 50)",
        R"(1, "release", 1991, 1, 1991, 1, 15, 50, 0, 50)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputRun r;
    ASSERT_TRUE(r.Load(c.model));
    r.Run();
    std::vector<std::string> release;
    for (const std::string& line : r.Lines("basin.FLO"))
      if (line.rfind(R"(1, "release")", 0) == 0) release.push_back(line);
    EXPECT_THAT(release, ElementsAreArray(c.releaseRows));
    // The years are written one after the other: each object's rows of a year, then the next year.
    const auto lines = r.Lines("basin.FLO");
    const std::string label = c.releaseRows[0].substr(std::string(R"(1, "release", )").size(), 4);
    ASSERT_GT(lines.size(), 14u);
    EXPECT_EQ(lines[14].rfind(R"(2, "river", )" + label + ", 1, ", 0), 0u) << lines[14];
  }
}

// Ten-day steps keep the loop's output years of 12 steps: every step of a year is written, labelled
// by the year's number and dated by the day of the month.
TEST(TextFiles, TenDayStepsWriteEveryStepOfTheirOutputYear) {
  OutputRun r;
  ASSERT_TRUE(r.Load(LakeAndTown("1980-01-01", "1980-05-21", R"("timeStep": "TenDays")", 1)));
  r.Run();
  std::vector<std::string> expected;
  const int days[] = {1, 11, 21};
  for (int k = 0; k < 14; ++k)
    expected.push_back("1, \"release\", " + std::to_string(k / 12 + 1) + ", " + std::to_string(k % 12 + 1) + ", 1980, " +
                       std::to_string(k / 3 + 1) + ", " + std::to_string(days[k % 3]) + ", 50, 0, 50");
  std::vector<std::string> release;
  const auto lines = r.Lines("basin.FLO");
  for (const std::string& line : lines)
    if (line.rfind(R"(1, "release")", 0) == 0) release.push_back(line);
  EXPECT_THAT(release, ElementsAreArray(expected));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind(R"("LINK", "NAME", "QRTR", "WEEK", )", 0), 0u) << lines[1];
}

// A member of an account group shows, after its own columns, each group account of its accrual
// link by its quoted name with that account's storage and accrual, never scaled.
TEST(TextFiles, GroupMembersShowTheirGroupAccounts) {
  std::ifstream in(std::filesystem::path(FLUVIX_SOURCE_DIR) / "tests" / "driver" / "basins" / "group_account.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string model = text.str();
  const std::string version = R"("formatVersion": 1,)";
  model.replace(model.find(version), version.size(), version + R"( "output": {"ver7OutputFiles": true},)");
  OutputRun r;
  ASSERT_TRUE(r.Load(model));
  r.Run();
  const Link* group = nullptr;
  for (const Link* l = r.model->firstLink; l; l = l->next)
    if (l->name == "fill.Group1") group = l;
  ASSERT_NE(group, nullptr);
  int members = 0, plain = 0;
  for (const std::string& line : r.Lines("basin.ACC")) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    const std::size_t i = static_cast<std::size_t>(std::atoi(cells[3].c_str()) - 1);
    if (line.find(R"("ownA")") != std::string::npos || line.find(R"("ownB")") != std::string::npos) {
      ++members;
      const std::string tail = R"(, "fill.Group1" , )" + std::to_string(group->mrlInfo->link_store[i]) + ", " +
                               std::to_string(group->mrlInfo->link_accrual[i]);
      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
    } else {
      ++plain;
      EXPECT_EQ(cells.size(), 10u) << line;
    }
  }
  EXPECT_EQ(members, 12);  // two members over six months
  EXPECT_GT(plain, 0);
  EXPECT_GT(group->mrlInfo->link_store[0], 0);
}

TEST(TextFiles, SwitchedOffFilesAndColumnsAndTheDefaultTitle) {
  {
    SCOPED_TRACE("the accrual file and the loss column off");
    OutputRun r;
    ASSERT_TRUE(r.Load(LakeAndTown("1980-01-01", "1980-03-01", "", 1, R"("name": "Lake and town",)",
                                   R"(, "acc_output": false, "loss": false)")));
    r.Run();
    EXPECT_EQ(r.Text("basin.ACC"), "\"Lake and town\"\nThis output file has been disabled using the output control feature.");
    EXPECT_THAT(Head(r.Lines("basin.FLO"), 3),
                ElementsAre(R"("Lake and town")",
                            R"("LINK", "NAME", "YEAR", "MONTH", "CALENDAR_YEAR", "CALENDAR_MONTH", "CALENDAR_DATE", "FLOW", "NATFLOW")",
                            R"(1, "release", 1980, 1, 1980, 1, 15, 50, 50)"));
  }
  {
    SCOPED_TRACE("a model with the default name");
    OutputRun r;
    ASSERT_TRUE(r.Load(LakeAndTown("1980-01-01", "1980-03-01", "", 1, "")));
    ASSERT_EQ(r.model->name, kBasicTitle);
    r.Run();
    const std::pair<const char*, const char*> firsts[] = {{"basin.OUT", R"("TABLE", )"}, {"basin.ACC", R"("LINK", )"},
                                                          {"basin.DEM", R"("NODE", )"},  {"basin.GW", R"("NODE", )"},
                                                          {"basin.FLO", R"("LINK", )"},  {"basin.RES", R"("NODE", )"}};
    for (const auto& [name, first] : firsts) {
      const auto lines = r.Lines(name);
      ASSERT_FALSE(lines.empty()) << name;
      EXPECT_EQ(lines[0].rfind(first, 0), 0u) << name << ": " << lines[0];
    }
  }
}

// Power, peak and secondary energy and the end elevation of a reservoir with a turbine: peak
// energy is the mean power over the generating hours (400 in January and February, none from
// March), the secondary energy over the rest of the 730.5 hours of a month, both in thousands;
// the end elevation is the table's 1000 to 1100 over storages 0 to 10000.
TEST(TextFiles, ReservoirEnergyAndElevationFollowFromTheStepsPowerAndStorage) {
  std::ifstream in(std::filesystem::path(FLUVIX_SOURCE_DIR) / "tests" / "driver" / "basins" / "hydropower.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string model = text.str();
  const std::string version = R"("formatVersion": 1,)";
  model.replace(model.find(version), version.size(), version + R"( "output": {"ver7OutputFiles": true},)");
  OutputRun r;
  ASSERT_TRUE(r.Load(model));
  r.Run();
  const MnInfo& lake = *r.model->FindNode("Lake")->mnInfo;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : r.Lines("basin.RES")) {
    if (line.rfind(R"(1, "Lake")", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 3u);
  const double hours[] = {400, 400, 0};
  bool somePower = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rows[i].size(), 25u);
    const double power = lake.avg_hydropower[i];
    somePower = somePower || power > 0;
    EXPECT_EQ(std::atol(rows[i][21].c_str()), static_cast<long>(power + 0.4999999));
    EXPECT_EQ(std::atol(rows[i][22].c_str()), static_cast<long>(power * hours[i] / 1000 + 0.4999999));
    EXPECT_EQ(std::atol(rows[i][23].c_str()), static_cast<long>(power * (730.5 - hours[i]) / 1000 + 0.4999999));
    EXPECT_NEAR(std::atof(rows[i][20].c_str()), std::max(0.0f, lake.avg_head[i]), 0.005);
    EXPECT_NEAR(std::atof(rows[i][24].c_str()), 1000 + lake.end_storage[i] / 100.0, 0.005);
    EXPECT_EQ(std::atol(rows[i][8].c_str()), lake.end_storage[i]);
  }
  EXPECT_TRUE(somePower);
}

// A run that ends early leaves its text files only under .partial names; a complete run replaces
// them, and an earlier complete set stays whole until then.
TEST(TextFiles, OnlyACompleteRunLeavesTheFinalNames) {
  OutputRun r;
  // The second step has water without an outlet.
  ASSERT_TRUE(r.Load(R"({"formatVersion": 1, "output": {"ver7OutputFiles": true},
    "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-04-01", "startingDate": "1980-01-01", "endingDate": "1980-04-01"},
    "nodes": [{"name": "J", "adaInflowsM": [["1980-01-01", 0], ["1980-02-01", 50]]}]})"));
  r.Run();
  std::vector<std::string> partial;
  for (const std::string& f : r.Files())
    if (f.find(".partial") != std::string::npos && f.rfind("basin.", 0) == 0) partial.push_back(f);
  EXPECT_THAT(partial, ElementsAre("basin.ACC.partial", "basin.DEM.partial", "basin.FLO.partial", "basin.GW.partial",
                                   "basin.OUT.partial", "basin.RES.partial"));
  for (const char* name : {"basin.OUT", "basin.ACC", "basin.DEM", "basin.GW", "basin.FLO", "basin.RES"})
    EXPECT_FALSE(std::filesystem::exists(r.Path(name))) << name;
  // What the partial .OUT holds: the header and the first step, the only one that was solved.
  EXPECT_EQ(r.Text("basin.OUT.partial"),
            "\"TABLE\", \"NAME\", \"YEAR\", \"MONTH\", \"CALENDAR_YEAR\", \"CALENDAR_MONTH\", \"CALENDAR_DATE\", \"INDEX\"\n");
}

TEST(TextFiles, ACompleteRunReplacesTheTraceOfAnEarlierIncompleteOne) {
  OutputRun r;
  r.Write("basin.OUT.partial", "an earlier run's trace");
  r.Write("basin.FLO", "an earlier run's complete file");
  ASSERT_TRUE(r.Load(LakeAndTown("1980-01-01", "1980-03-01", "", 1)));
  r.Run();
  EXPECT_FALSE(std::filesystem::exists(r.Path("basin.OUT.partial")));
  EXPECT_THAT(r.Lines("basin.FLO"), ::testing::Contains(R"(1, "release", 1980, 1, 1980, 1, 15, 50, 0, 50)"));
  EXPECT_THAT(r.errors, IsEmpty());
}

TEST(TextFiles, FileNamesReplaceTheLastExtensionAndStayInTheirFolder) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"model.xy", "OUT", "model.OUT"},
      {"archive.datafile", "OUT", "archive.datafile.OUT"},  // no dot among the last 8 characters
      {"a/b.c/model", "RES", "a/b.c/model.RES"},            // a dot of the folder is not the file's
      {"run.2/m.json", "GW", "run.2/m.GW"},
      {"m.json", nullptr, "m"},
      {"folder\\model.x", "FLO", "folder\\model.FLO"},
  };
  for (const Case& c : cases) {
    std::string s = c.path;
    SetFileExtension(s, c.ext);
    EXPECT_EQ(s, c.expected) << c.path;
  }
  EXPECT_THAT(TextOutputFileNames("out/basin.json"),
              ElementsAre("out/basin.OUT", "out/basin.ACC", "out/basin.DEM", "out/basin.GW", "out/basin.FLO", "out/basin.RES"));
  std::string line = "text\n";
  chop(line);
  EXPECT_EQ(line, "text");
  chop(line);
  EXPECT_EQ(line, "text");
}

TEST(TextFiles, ValueColumnsAndPeriodWords) {
  Model whole, hundredths;
  hundredths.accuracy = 1;
  struct Case {
    const Model* m;
    std::int64_t v;
    const char* expected;
  };
  const Case cases[] = {{&whole, 12345, ", 12345"},    {&whole, -7, ", -7"},          {&hundredths, 12345, ", 123.45"},
                        {&hundredths, 5, ", 0.05"},    {&hundredths, -5, ", -0.05"},  {&hundredths, 0, ", 0.00"},
                        {&hundredths, -12301, ", -123.01"}};
  for (const Case& c : cases) {
    std::string out;
    long2doutput(out, c.m, c.v);
    EXPECT_EQ(out, c.expected) << c.v;
  }
  struct Word {
    int which, per;
    const char* expected;
  };
  const Word words[] = {{0, 0, "Year"}, {1, 1, "Quarterly"}, {2, 2, "Day"},  {3, 0, "Monthly"},
                        {4, 1, "Wk"},   {0, 4, "Quarter"},   {9, 2, "Day"},  {2, 5, "Week"}};
  for (const Word& w : words) EXPECT_EQ(GetPeriod(w.which, w.per), w.expected) << w.which << " " << w.per;
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
