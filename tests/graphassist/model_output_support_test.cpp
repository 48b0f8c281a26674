/*
 * Checks the CSV tables that the output service writes and the link flows it answers from memory.
 * A fixture builds a network of four nodes and fills its run records by hand, so no solver is
 * needed. A test sets the length of the time axis, fills the records for a step, lets the service
 * take them over and flushes, then reads the files back through the small CSV reader below.
 * Filling must come before recording, because the service sees just what the records hold at that
 * moment. Files go to a temporary folder of each test, since their names derive from the model's
 * file name.
 */
#include "graphassist/model_output_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::GraphAssist {
namespace {

using fm::Link;
using fm::Node;
using fm::NodeTypes;
using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

// ---- CSV reading (quotes per RFC 4180), so the checks go through the header as a reader would ----

std::vector<std::string> SplitCsvLine(const std::string& line) {
  // Starts with one empty field, so there is always a last field to append to: an empty line gives
  // one field and "a,," gives three.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted) {
      // A doubled quote must be tested before the closing quote, or the field would end at its
      // first half. Read as CSV, "a""b" gives a"b; the extra step of k skips the second quote.
      if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        out.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // Only a comma outside quotes gets here. The one in "Canal, north" is appended as text, so
      // that name stays one field.
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  // A quote left open is not reported; the field just runs to the end of the line. Lines are split
  // before this is called, so a quoted line break cannot be read back.
  return out;
}

// A table read back, with each row keyed by header name so that checks do not depend on column
// positions.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  // Counts data rows equal to the header; the first line is not counted. It stays 0 unless a later
  // flush writes the header again.
  int headerLines = 0;

  // The row of an object (by number column) at a step.
  const std::map<std::string, std::string>& Row(const std::string& keyColumn, int key, int step) const {
    // Numbers are compared as text, and the first match wins. A missing column makes at() throw,
    // which fails the test.
    for (const auto& r : rows)
      if (r.at(keyColumn) == std::to_string(key) && r.at("step") == std::to_string(step)) return r;
    // Throws because the result is a reference into rows and there is no empty row to refer to.
    // That reference is good only as long as the Csv object lives.
    throw std::runtime_error("no row " + keyColumn + "=" + std::to_string(key) + " step " + std::to_string(step));
  }
};

// Reads in binary, so a stray carriage return would stay visible in the last field. A file that
// cannot be opened fails the test but still returns an empty table.
Csv ReadCsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  Csv csv;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    auto fields = SplitCsvLine(line);
    if (first) {
      csv.header = fields;
      first = false;
      continue;
    }
    if (fields == csv.header) ++csv.headerLines;
    EXPECT_EQ(fields.size(), csv.header.size()) << line;
    std::map<std::string, std::string> row;
    // EXPECT_EQ above does not stop the function, so the loop is bounded by both sizes: a row that
    // is too long or too short must not index past the end.
    for (std::size_t k = 0; k < fields.size() && k < csv.header.size(); ++k) row[csv.header[k]] = fields[k];
    csv.rows.push_back(row);
  }
  return csv;
}

// ---- A small basin with its run-time records, filled as the loop would leave them after a step ----
//
//   Lake (reservoir) --River--> Fork (junction) --"Canal, north"--> Town (demand)
//                                               \--Outfall--> Sea (sink)
// plus the closure nodes of the run record and one artificial link, which must not be written.
class OutputFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("fluvix_ga_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fm::Model& m = cm_.model;
    // The model file itself is not created. Its path only gives the table names: basin.xy leads to
    // basin_nodes.csv and basin_links.csv.
    m.fname = (dir_ / "basin.xy").string();
    m.TimeStepManager = std::make_unique<fm::TimeManager>();
    auto& tm = *m.TimeStepManager;
    tm.dataStartDate = tm.startingDate = fm::Date::FromYmd(1990, 10, 1);
    tm.dataEndDate = tm.endingDate = fm::Date::FromYmd(1991, 10, 1);
    tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);

    lake_ = cm_.AddNode("Lake", NodeTypes::Reservoir);
    fork_ = cm_.AddNode("Fork", NodeTypes::NonStorage);
    town_ = cm_.AddNode("Town", NodeTypes::Demand);
    sea_ = cm_.AddNode("Sea", NodeTypes::Sink);
    river_ = cm_.AddLink("River", lake_, fork_);
    canal_ = cm_.AddLink("Canal, north", fork_, town_);
    outfall_ = cm_.AddLink("Outfall", fork_, sea_);
    // Made after the nodes and links above, as it is given the model's next numbers as they stand
    // here. The inflow link below in turn needs the artificial inflow node of this record.
    m.mInfo = std::make_unique<fm::MinfoStr>(m.NextNodeNum, m.NextLinkNum);
    auto& info = *m.mInfo;
    info.Initialize(&m);
    for (Node* n : {lake_, fork_, town_, sea_}) n->mnInfo = std::make_unique<fm::MnInfo>();
    for (Link* l : {river_, canal_, outfall_}) {
      l->mlInfo = std::make_unique<fm::MlInfo>();
      l->mrlInfo = std::make_unique<fm::MrlInfo>();
      l->mlInfo->isReach = true;
    }
    // The inflow link of the lake, as the builder adds it.
    inflow_ = m.AddNewLink(false);
    inflow_->from = info.artInflowN;
    inflow_->to = lake_;
    inflow_->mlInfo = std::make_unique<fm::MlInfo>();
    // This mark, and not absence from the output list, is what should keep the link out of the CSV
    // file: it is listed among the output links below.
    inflow_->mlInfo->isArtificial = true;

    // The lengths are kept beside the lists, so a test that changes a list must change its length
    // too.
    info.realNodesListLen = 4;
    info.realNodesList = {lake_, fork_, town_, sea_};
    info.realLinkListLen = 3;
    info.realLinkList = {river_, canal_, outfall_};
    // The builder lists artificial nodes among the output nodes; they must be dropped.
    info.outputNodeList = {lake_, fork_, town_, sea_, info.artInflowN, info.artMassN};
    info.outputNodeListLen = 6;
    info.outputLinkList = {river_, canal_, outfall_, inflow_};
    info.outputLinkListLen = 4;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A time axis of `months` monthly steps from the fixture's start: recording step months - 1 ends a run.
  void Axis(int months) {
    auto& tm = *cm_.model.TimeStepManager;
    // The end date is exclusive: 2 months from 1990-10-01 end at 1990-12-01 and give steps 0 and
    // 1. Tests pick the length so that their last recorded step does or does not complete the run.
    tm.dataEndDate = tm.endingDate = tm.startingDate.AddMonths(months);
    tm.UpdateTimeStepsInfo(fm::FluvixRunTimeStep::Monthly);
    ASSERT_EQ(tm.noModelTimeSteps(), months);
  }
  // Records steps [from, to) and flushes them.
  void RecordSteps(ModelOutputSupport& out, int from, int to, bool final) {
    // With from equal to to nothing is recorded, but the flush still happens; this is how a run
    // that fails at its first step is played.
    for (int t = from; t < to; ++t) {
      SolveStep(t, t % 12);
      Record(out);
    }
    out.FlushOutputToCSV(&cm_.model, final);
  }
  // Every file in the fixture's folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare them as a list.
    // Subfolders are listed as well.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A missing file gives an empty string, so it shows up as a difference in the comparison.
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The results of step t, different for every step and object so that rows cannot be confused.
  void SolveStep(int t, int monthIndex) {
    // Overwrites the same records at each call, as a running model would, so the service has to
    // copy what it needs. Some results are single values and others have a slot per month. Step 1
    // gives the lake a start of 5001, an end of 4901 and a spill of 31.
    auto& info = *cm_.model.mInfo;
    info.CurrentModelTimeStepIndex = t;
    info.MonthIndex = monthIndex;
    const std::size_t i = static_cast<std::size_t>(monthIndex);
    auto* r = lake_->mnInfo.get();
    r->start = 5000 + t;
    r->stend = 4900 + t;
    r->trg_storage[i] = 6000;
    r->res_spill[i] = 30 + t;
    r->reservoir_evaporation[i] = 12;
    r->iseepr[i] = 3;
    r->unreg_inflow[i] = 700 + t;
    r->downstrm_release[i] = 800 + t;
    r->avg_head[i] = 41.5f;
    r->avg_hydropower[i] = 1.25f;
    r->hydStateIndex = 1;
    auto* f = fork_->mnInfo.get();
    f->upstrm_release[i] = 800 + t;
    f->downstrm_release[i] = 800 + t;
    auto* d = town_->mnInfo.get();
    // Rows are steps and columns are hydrologic states, so t must stay below 12. The two columns
    // differ on purpose: in step 1 state 0 holds 401 and state 1 holds 301, which shows whether
    // the state is respected.
    d->nodedemand.Resize(12, 2, 0);
    d->nodedemand(t, 0) = 400 + t;
    d->nodedemand(t, 1) = 300 + t;
    d->hydStateIndex = 1;
    d->demand_shortage[i] = 50 + t;
    d->upstrm_release[i] = 250;
    d->ideep0 = 7;
    sea_->mnInfo->nodedemand.Resize(12, 1, 99999999);
    sea_->mnInfo->upstrm_release[i] = 550;
    for (Link* l : {river_, canal_, outfall_}) {
      // The solver's flow and the reported flow differ by the loss of 5, so swapped columns are
      // noticed. In step 1 a link numbered 2 has 102 and 107.
      l->mlInfo->flow = 100 * t + l->number;
      l->mlInfo->lo = 0;
      l->mlInfo->hi = 299999999;
      l->mlInfo->cost = -49990;
      l->mrlInfo->link_flow[i] = 100 * t + l->number + 5;
      l->mrlInfo->link_closs[i] = 5;
      l->mrlInfo->natFlow[i] = 20 * t;
    }
    inflow_->mlInfo->flow = 700 + t;
  }
  // Hands the present records to the service. Each call needs its own SolveStep first, or the same
  // step index is handed over again.
  void Record(ModelOutputSupport& out) {
    out.AddLinksOutput(&cm_.model);
    out.AddNodesOutput(&cm_.model);
  }

  std::string NodesCsv() const { return ModelOutputSupport::NodesFileName(cm_.model); }
  std::string LinksCsv() const { return ModelOutputSupport::LinksFileName(cm_.model); }

  fs::path dir_;
  // Holds the model and collects the messages it reports, which the tests compare through
  // cm_.errors.
  fm::Testing::CapturedModel cm_;
  Node *lake_ = nullptr, *fork_ = nullptr, *town_ = nullptr, *sea_ = nullptr;
  Link *river_ = nullptr, *canal_ = nullptr, *outfall_ = nullptr, *inflow_ = nullptr;
};

TEST_F(OutputFixture, FilesHoldOneRowPerStepAndObjectWithEveryResultColumn) {
  // Two steps make step 1 the last one, so the final flush finds the run complete and the tables
  // appear under their final names.
  Axis(2);
  ModelOutputSupport out(&cm_.model, false);
  SolveStep(0, 0);
  Record(out);
  SolveStep(1, 1);
  Record(out);
  out.FlushOutputToCSV(&cm_.model, true);
  EXPECT_TRUE(cm_.errors.empty());

  EXPECT_EQ(NodesCsv(), (dir_ / "basin_nodes.csv").string());
  const Csv nodes = ReadCsv(NodesCsv());
  EXPECT_THAT(nodes.header,
              ElementsAre("date", "step", "node", "name", "type", "storage_start", "storage_end", "storage_target",
                          "inflow", "upstream_release", "downstream_release", "canal_in", "canal_out",
                          "flow_through_return", "routed_return", "demand", "shortage", "infiltration", "pumping",
                          "spill", "evaporation", "seepage", "to_groundwater", "from_groundwater", "routed_out",
                          "in_transit", "hydrologic_state",
                          "head", "power", "mean_elevation", "end_elevation", "mother"));
  ASSERT_EQ(nodes.rows.size(), 8u);  // 2 steps x 4 host nodes; the closure nodes are left out
  const auto& lake1 = nodes.Row("node", lake_->number, 1);
  EXPECT_EQ(lake1.at("date"), "1990-11-01");
  EXPECT_EQ(lake1.at("name"), "Lake");
  EXPECT_EQ(lake1.at("type"), "reservoir");
  EXPECT_EQ(lake1.at("storage_start"), "5001");
  EXPECT_EQ(lake1.at("storage_end"), "4901");
  EXPECT_EQ(lake1.at("spill"), "31");
  EXPECT_EQ(lake1.at("inflow"), "701");
  EXPECT_EQ(lake1.at("head"), "41.5");
  EXPECT_EQ(lake1.at("hydrologic_state"), "1");
  EXPECT_EQ(lake1.at("demand"), "");  // not a demand: empty, not zero
  // Step 0 keeps its own values although the records moved on before the flush.
  EXPECT_EQ(nodes.Row("node", lake_->number, 0).at("storage_start"), "5000");
  EXPECT_EQ(nodes.Row("node", lake_->number, 0).at("date"), "1990-10-01");

  const auto& town1 = nodes.Row("node", town_->number, 1);
  EXPECT_EQ(town1.at("type"), "demand");
  EXPECT_EQ(town1.at("demand"), "301");  // the column of its hydrologic state
  EXPECT_EQ(town1.at("shortage"), "51");
  EXPECT_EQ(town1.at("infiltration"), "7");
  EXPECT_EQ(town1.at("storage_end"), "");
  EXPECT_EQ(town1.at("head"), "");
  const auto& sea1 = nodes.Row("node", sea_->number, 1);
  EXPECT_EQ(sea1.at("type"), "sink");
  EXPECT_EQ(sea1.at("demand"), "");  // its nominal 99999999 is no demand
  EXPECT_EQ(sea1.at("upstream_release"), "550");

  const Csv links = ReadCsv(LinksCsv());
  EXPECT_THAT(links.header, ElementsAre("date", "step", "link", "name", "from", "to", "kind", "flow", "solver_flow",
                                        "lo", "hi", "cost", "natural_flow", "channel_loss", "storage_left", "accrual",
                                        "storage_evaporation", "seasonal_total"));
  ASSERT_EQ(links.rows.size(), 6u);  // the artificial inflow link is left out
  const auto& canal1 = links.Row("link", canal_->number, 1);
  EXPECT_EQ(canal1.at("name"), "Canal, north");
  EXPECT_EQ(canal1.at("from"), "Fork");
  EXPECT_EQ(canal1.at("to"), "Town");
  EXPECT_EQ(canal1.at("kind"), "link");
  EXPECT_EQ(canal1.at("solver_flow"), std::to_string(100 + canal_->number));
  EXPECT_EQ(canal1.at("flow"), std::to_string(105 + canal_->number));
  EXPECT_EQ(canal1.at("channel_loss"), "5");
  EXPECT_EQ(canal1.at("natural_flow"), "20");
  EXPECT_EQ(canal1.at("hi"), "299999999");
  EXPECT_EQ(canal1.at("cost"), "-49990");
  EXPECT_EQ(canal1.at("storage_left"), "");  // not a storage right
}

TEST_F(OutputFixture, AccuracyPrintsHundredthsAsUnitsExceptCostsAndStates) {
  struct Case {
    int stored;
    const char* shown;
  };
  // The value -5 checks that the sign survives when the whole part is zero. The last value is the
  // smallest 32-bit int, whose negation does not fit an int; it is spelled as a subtraction
  // because 2147483648 is no int literal either.
  const Case cases[] = {{12345, "123.45"}, {-5, "-0.05"}, {0, "0.00"},
                        {100, "1.00"},     {7, "0.07"},   {-2147483647 - 1, "-21474836.48"}};
  cm_.model.accuracy = 1;
  // One step per case, so the run is complete after the last one. The step also serves as the
  // month slot, which limits the table to 12 cases.
  Axis(static_cast<int>(std::size(cases)));
  ModelOutputSupport out(&cm_.model, false);
  int t = 0;
  for (const Case& c : cases) {
    // Must come before the two assignments below, since it writes the same fields.
    SolveStep(t, t);
    river_->mrlInfo->link_flow[static_cast<std::size_t>(t)] = c.stored;
    lake_->mnInfo->start = c.stored;
    Record(out);
    ++t;
  }
  out.FlushOutputToCSV(&cm_.model, true);
  const Csv links = ReadCsv(LinksCsv());
  const Csv nodes = ReadCsv(NodesCsv());
  for (int k = 0; k < t; ++k) {
    SCOPED_TRACE(cases[k].stored);
    EXPECT_EQ(links.Row("link", river_->number, k).at("flow"), cases[k].shown);
    EXPECT_EQ(nodes.Row("node", lake_->number, k).at("storage_start"), cases[k].shown);
    EXPECT_EQ(links.Row("link", river_->number, k).at("cost"), "-49990");
    EXPECT_EQ(nodes.Row("node", lake_->number, k).at("hydrologic_state"), "1");
  }
}

TEST_F(OutputFixture, EarlierResultsStayWholeUntilTheNewOnesAreCompleteAndLaterFlushesAppend) {
  // An earlier run's complete tables, and the trace of an earlier failed run.
  Axis(4);
  { std::ofstream(NodesCsv()) << "old complete nodes\n"; }
  { std::ofstream(LinksCsv()) << "old complete links\n"; }
  { std::ofstream(LinksCsv() + ".partial") << "old partial\n"; }

  // The four steps are flushed in batches of one, two and one, so the middle batch has to append
  // to files already begun.
  ModelOutputSupport out(&cm_.model, false);
  RecordSteps(out, 0, 1, false);
  // A flush empties the memory; steps still held would be written again by the next one.
  EXPECT_EQ(out.HeldSteps(), 0);
  // While the run goes on, the earlier results are untouched and the run writes files of its own.
  EXPECT_EQ(Text(NodesCsv()), "old complete nodes\n");
  EXPECT_EQ(Text(LinksCsv()), "old complete links\n");
  std::vector<std::string> own;
  // Leaves out the three files placed above, so what remains was made by this run.
  for (const auto& f : Files())
    if (f != "basin_nodes.csv" && f != "basin_links.csv" && f != "basin_links.csv.partial") own.push_back(f);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_THAT(own, ElementsAre(testing::MatchesRegex(R"(basin_links\.csv\.[a-z0-9]{6}\.partial)"),
                               testing::MatchesRegex(R"(basin_nodes\.csv\.[a-z0-9]{6}\.partial)")));
  // The names are sorted, so own[0] is the links file: one step with three links gives 3 rows.
  const Csv partial = ReadCsv((dir_ / own[0]).string());
  EXPECT_EQ(partial.header.front(), "date");
  EXPECT_EQ(partial.rows.size(), 3u);

  RecordSteps(out, 1, 3, false);
  RecordSteps(out, 3, 4, true);

  // Complete: the new tables replaced the old ones, and no trace is left beside them.
  EXPECT_THAT(Files(), ElementsAre("basin_links.csv", "basin_nodes.csv"));
  for (const std::string& file : {NodesCsv(), LinksCsv()}) {
    SCOPED_TRACE(file);
    const Csv csv = ReadCsv(file);
    EXPECT_EQ(csv.headerLines, 0);  // the header only once, at the top
    const std::size_t objects = file == NodesCsv() ? 4 : 3;
    std::vector<std::string> steps, expected;
    for (const auto& r : csv.rows) steps.push_back(r.at("step"));
    // Builds "0" once per object, then "1", and so on. Comparing the whole list catches lost,
    // doubled and reordered rows alike.
    for (int t = 0; t <= 3; ++t) expected.insert(expected.end(), objects, std::to_string(t));
    EXPECT_EQ(steps, expected);
  }
  EXPECT_TRUE(cm_.errors.empty());
}

TEST_F(OutputFixture, ARunThatStopsShortLeavesPartialFilesAndTheEarlierResults) {
  struct Case {
    const char* what;
    int recorded;  // steps recorded before the final flush, of an axis of 4
  };
  // An infeasible step ends the run with a final flush: at the first step nothing is recorded.
  const Case cases[] = {{"infeasible first step", 0}, {"infeasible third step", 2}, {"infeasible last step", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty folder, or partial files of the case before would satisfy the check
    // on file names.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Axis(4);
    { std::ofstream(NodesCsv()) << "old complete nodes\n"; }
    ModelOutputSupport out(&cm_.model, false);
    RecordSteps(out, 0, c.recorded, true);
    // The flush is marked final, but fewer than 4 steps were recorded, so the tables keep the
    // .partial ending. They do lose the six characters that set a running run's files apart.
    EXPECT_THAT(Files(), ElementsAre("basin_links.csv.partial", "basin_nodes.csv", "basin_nodes.csv.partial"));
    EXPECT_EQ(Text(NodesCsv()), "old complete nodes\n");
    const Csv partial = ReadCsv(LinksCsv() + ".partial");
    // The header is expected even when no step was recorded, so that case gives 18 columns and 0
    // rows.
    EXPECT_EQ(partial.header.size(), 18u);
    EXPECT_EQ(partial.rows.size(), 3u * static_cast<std::size_t>(c.recorded));
    EXPECT_TRUE(cm_.errors.empty());
  }
}

TEST_F(OutputFixture, TwoRunsWritingTheSameTablesDoNotMixTheirRows) {
  // Two runs of the same model in one folder, their flushes interleaved.
  Axis(4);
  // Both services read the same model, and SolveStep gives equal values for equal steps. Their
  // finished tables must therefore be identical, although the flushes alternate.
  ModelOutputSupport first(&cm_.model, false), second(&cm_.model, false);
  RecordSteps(first, 0, 2, false);
  RecordSteps(second, 0, 1, false);
  RecordSteps(first, 2, 3, false);
  RecordSteps(second, 1, 3, false);
  RecordSteps(first, 3, 4, true);
  // Kept before the second run finishes, because its final flush replaces this file.
  const std::string firstNodes = Text(NodesCsv());
  RecordSteps(second, 3, 4, true);
  EXPECT_THAT(Files(), ElementsAre("basin_links.csv", "basin_nodes.csv"));
  // Each run's tables are whole: one header, every step once, in order.
  EXPECT_EQ(Text(NodesCsv()), firstNodes);
  for (const std::string& file : {NodesCsv(), LinksCsv()}) {
    SCOPED_TRACE(file);
    const Csv csv = ReadCsv(file);
    EXPECT_EQ(csv.header.front(), "date");
    EXPECT_EQ(csv.headerLines, 0);
    const std::size_t objects = file == NodesCsv() ? 4 : 3;
    ASSERT_EQ(csv.rows.size(), 4 * objects);
    // Integer division gives the expected step: with 4 nodes, rows 0 to 3 belong to step 0 and
    // rows 4 to 7 to step 1.
    for (std::size_t r = 0; r < csv.rows.size(); ++r) EXPECT_EQ(csv.rows[r].at("step"), std::to_string(r / objects));
  }
  EXPECT_TRUE(cm_.errors.empty());
}

TEST_F(OutputFixture, ARunEndedWithoutItsFinalFlushLeavesPartialFiles) {
  Axis(4);
  {
    ModelOutputSupport out(&cm_.model, false);
    RecordSteps(out, 0, 2, false);
    // Stands for a run that stops between flushes. The rows already written are kept: 2 steps of 4
    // nodes make the 8 rows checked after the block.
    out.AbandonOutput();
    EXPECT_THAT(Files(), ElementsAre("basin_links.csv.partial", "basin_nodes.csv.partial"));
    out.AbandonOutput();  // nothing left to do
  }
  EXPECT_EQ(ReadCsv(NodesCsv() + ".partial").rows.size(), 8u);
  // Cleared so that the files found after the next block can only come from the service dropped
  // there.
  fs::remove(NodesCsv() + ".partial");
  fs::remove(LinksCsv() + ".partial");
  {
    // Dropping the service does the same.
    ModelOutputSupport out(&cm_.model, false);
    RecordSteps(out, 0, 1, false);
  }
  EXPECT_THAT(Files(), ElementsAre("basin_links.csv.partial", "basin_nodes.csv.partial"));
}

TEST_F(OutputFixture, AFolderInPlaceOfAFinalNameKeepsBothTablesPartial) {
  // A single step completes the run, so the final flush does try to give the tables their final
  // names.
  Axis(1);
  // A file cannot be renamed onto a folder, which makes the rename of the nodes table fail. This
  // folder is the basin_nodes.csv in the listing below.
  fs::create_directories(NodesCsv());
  ModelOutputSupport out(&cm_.model, false);
  RecordSteps(out, 0, 1, true);
  EXPECT_THAT(cm_.errors, ElementsAre(HasSubstr("Couldn't rename the output file ")));
  // The links table is whole, but it does not replace anything without the nodes table.
  EXPECT_THAT(Files(), ElementsAre("basin_links.csv.partial", "basin_nodes.csv", "basin_nodes.csv.partial"));
}

TEST_F(OutputFixture, NamesASpreadsheetWouldRunAsFormulasAreWrittenAsText) {
  struct Case {
    const char* name;
    const char* cell;  // as written in the file
  };
  // A leading =, +, -, @ or tab gets an apostrophe in front, while the = inside a=b changes
  // nothing. CSV quoting comes on top of that: =1,2 becomes '=1,2 and is then quoted for its
  // comma.
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},
      {"=1,2", "\"'=1,2\""},
      {"a=b", "a=b"},
      {"Lake", "Lake"},
  };
  Axis(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lake_->name = c.name;
    river_->name = c.name;
    ModelOutputSupport out(&cm_.model, false);
    RecordSteps(out, 0, 1, true);
    const std::string nodes = Text(NodesCsv()), links = Text(LinksCsv());
    // The commas and the type after the name pin down the whole cell, so a missing or extra quote
    // does not pass.
    EXPECT_THAT(nodes, HasSubstr(std::string(",") + c.cell + ",reservoir,"));
    // The link's name and its from-node.
    EXPECT_THAT(links, HasSubstr(std::string(",") + c.cell + "," + c.cell + ",Fork,"));
    // A reader gets the text back behind the quote.
    const std::string shown = std::string(c.cell).find('\'') == std::string::npos ? c.name : std::string("'") + c.name;
    EXPECT_EQ(ReadCsv(NodesCsv()).Row("node", lake_->number, 0).at("name"), shown);
  }
}

TEST_F(OutputFixture, AnUnwritableFileIsReportedAndTheRunGoesOn) {
  // The folder "missing" is never created, so neither table can be opened.
  cm_.model.fname = (dir_ / "missing" / "basin.xy").string();
  ModelOutputSupport out(&cm_.model, false);
  SolveStep(0, 0);
  Record(out);
  EXPECT_NO_THROW(out.FlushOutputToCSV(&cm_.model, false));
  EXPECT_NO_THROW(out.FlushOutputToCSV(&cm_.model, true));
  // Reported once per file, not at every flush.
  EXPECT_THAT(cm_.errors, ElementsAre(HasSubstr("basin_nodes.csv.partial"), HasSubstr("basin_links.csv.partial")));
  // The step is dropped although it could not be written, so the steps of a run without output do
  // not pile up in memory.
  EXPECT_EQ(out.HeldSteps(), 0);
}

TEST_F(OutputFixture, BackRoutingStoreAnswersFlowsOfEveryLinkOfTheHeldSteps) {
  // Only the river is selected for output; the look-ahead bounds still need the other links.
  auto& info = *cm_.model.mInfo;
  info.outputLinkList = {river_};
  info.outputLinkListLen = 1;
  // Passing true makes the store for back-routing. It answers the solver's flow, without the 5
  // that SolveStep adds to the reported flow.
  ModelOutputSupport store(&cm_.model, true);
  // Starts at step 4, so a store that took the step for a position in its list would fail.
  for (int t = 4; t <= 6; ++t) {
    SolveStep(t, t);
    Record(store);
  }
  for (int t = 4; t <= 6; ++t)
    for (Link* l : {river_, canal_, outfall_}) EXPECT_EQ(store.LinkOutputQuery(0, l->number, t), 100 * t + l->number);
  // The artificial inflow link is answered too: 700 + 5 = 705.
  EXPECT_EQ(store.LinkOutputQuery(0, inflow_->number, 5), 705);
  // A step that was not recorded, an unknown link and a first argument of 1 must each throw; a
  // made-up flow such as 0 would pass for a real one.
  EXPECT_THROW(store.LinkOutputQuery(0, river_->number, 7), fm::FluvixException);
  EXPECT_THROW(store.LinkOutputQuery(0, 999, 5), fm::FluvixException);
  EXPECT_THROW(store.LinkOutputQuery(1, river_->number, 5), fm::FluvixException);

  store.ClearOutputTables();
  EXPECT_EQ(store.HeldSteps(), 0);
  EXPECT_THROW(store.LinkOutputQuery(0, river_->number, 5), fm::FluvixException);
  // The next look-ahead pass starts from an empty store.
  SolveStep(5, 5);
  // Set after SolveStep, which writes the same field. A leftover of the earlier pass would answer
  // 500 plus the link number, not 42.
  canal_->mlInfo->flow = 42;
  Record(store);
  EXPECT_EQ(store.LinkOutputQuery(0, canal_->number, 5), 42);
}

TEST_F(OutputFixture, MainStoreAnswersOnlyForTheLinksItWrites) {
  ModelOutputSupport out(&cm_.model, false);
  SolveStep(2, 2);
  Record(out);
  // Answered from the steps held in memory; nothing has been flushed yet.
  EXPECT_EQ(out.LinkOutputQuery(0, outfall_->number, 2), 200 + outfall_->number);
  // The link is in the output list but artificial, so this store refuses it, while the
  // back-routing store above answers for it.
  EXPECT_THROW(out.LinkOutputQuery(0, inflow_->number, 2), fm::FluvixException);
}

TEST(OutputNames, BaseNameAndFileNames) {
  struct Case {
    const char* path;
    const char* base;
    const char* nodes;
  };
  // Both kinds of slash end the folder part, which stays in the file name but not in the base
  // name. Only the last extension is cut, so basin.v2.xy gives basin.v2, and a leading dot does
  // not start an extension.
  const Case cases[] = {
      {"models/basin.xy", "basin", "models/basin_nodes.csv"},
      {"C:\\models\\basin.v2.xy", "basin.v2", "C:\\models\\basin.v2_nodes.csv"},
      {"basinBR.xy", "basinBR", "basinBR_nodes.csv"},
      {"Untitled", "Untitled", "Untitled_nodes.csv"},
      {"dir/.hidden", ".hidden", "dir/.hidden_nodes.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A bare model is enough here: only names are built, and no file is touched.
    fm::Model m;
    m.fname = c.path;
    EXPECT_EQ(ModelOutputSupport::BaseNameString(c.path), c.base);
    EXPECT_EQ(ModelOutputSupport::NodesFileName(m), c.nodes);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::GraphAssist
