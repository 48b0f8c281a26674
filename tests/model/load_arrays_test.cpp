/*
 * Checks how the time series of nodes and links become arrays with one row per model step and one
 * column per hydrologic state. The tests follow one order: set the run dates, add nodes and links,
 * fill their series, give each its run record, load, then compare the arrays. Records are created
 * only for what is already in the model, so they come after the last node or link. The
 * back-routing test loads a main model first and shapes a second one from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/model.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::CapturedModel;
using ::testing::ElementsAre;

// Holds a fresh model for each test, with helpers to set the run, create the run records and fill
// a series.
class LoadArrays : public ::testing::Test {
 protected:
  void SetRun(Date start, Date end) {
    auto& tm = *c.model.TimeStepManager;
    tm.startingDate = tm.dataStartDate = start;
    tm.endingDate = tm.dataEndDate = end;
    // The step table is built from the dates just set, so this has to come last. The end date is
    // exclusive: January 1980 to January 1981 gives 12 monthly steps.
    tm.UpdateTimeStepsInfo(FluvixRunTimeStep::Monthly);
  }
  void GiveRecords() {
    for (Node* n = c.model.firstNode; n; n = n->next) n->mnInfo = std::make_unique<MnInfo>();
    for (Link* l = c.model.firstLink; l; l = l->next) l->mlInfo = std::make_unique<MlInfo>();
  }
  // Monthly rows from start, one value per state.
  static void Fill(TimeSeries& ts, Date start, const std::vector<std::vector<int>>& rows) {
    // Each outer entry is a row dated one month after the one before; each inner entry goes to one
    // state's column.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ts.setDate(static_cast<int>(r), start.AddMonths(static_cast<int>(r)));
      for (std::size_t s = 0; s < rows[r].size(); ++s)
        ts.setDataL(static_cast<int>(r), static_cast<int>(s), rows[r][s]);
    }
  }
  CapturedModel c;
  const Date y1980 = Date::FromYmd(1980, 1, 1);
};

TEST_F(LoadArrays, SinksDemandEverythingEvenWithoutASeries) {
  SetRun(y1980, Date::FromYmd(1981, 1, 1));
  Node* sink = c.AddNode("sink", NodeTypes::Sink);
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();
  ASSERT_EQ(sink->mnInfo->nodedemand.Rows(), 12);
  ASSERT_EQ(sink->mnInfo->nodedemand.Cols(), 1);
  // A sink has no demand series, yet each step gets the same very large demand, so it can take
  // whatever arrives.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sink->mnInfo->nodedemand(i, 0), 99999999);
  EXPECT_EQ(sink->mnInfo->ishtm.size(), 12u);
  EXPECT_EQ(sink->mnInfo->demand.size(), 12u);
}

TEST_F(LoadArrays, MultiStateDemandsKeepOneColumnPerState) {
  SetRun(y1980, Date::FromYmd(1981, 1, 1));
  Node* d = c.AddNode("d", NodeTypes::Demand);
  // Two rows for twelve steps: the first serves January, and the second serves February and the
  // months after it.
  Fill(d->m->adaDemandsM, y1980, {{10, 20, 30}, {11, 21, 31}});
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();
  const auto& a = d->mnInfo->nodedemand;
  ASSERT_EQ(a.Rows(), 12);
  ASSERT_EQ(a.Cols(), 3);
  EXPECT_EQ(a(0, 2), 30);
  EXPECT_EQ(a(1, 1), 21);
  EXPECT_EQ(a(11, 0), 11);  // the last row holds until the series' year repeats
}

TEST_F(LoadArrays, AOneYearSeriesRepeatsEveryYear) {
  SetRun(y1980, Date::FromYmd(1983, 1, 1));
  Node* j = c.AddNode("j", NodeTypes::NonStorage);
  std::vector<std::vector<int>> rows;
  for (int m = 0; m < 12; ++m) rows.push_back({100 + m});
  Fill(j->m->adaInflowsM, y1980, rows);
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();
  const auto& a = j->mnInfo->inflow;
  ASSERT_EQ(a.Rows(), 36);
  // Twelve rows serve 36 steps by starting again each year, so step 13, February 1981, reads 101
  // as step 1 does.
  for (int i = 0; i < 36; ++i) EXPECT_EQ(a(i, 0), 100 + i % 12) << "step " << i;
}

TEST_F(LoadArrays, NegativeInputsAreReportedAndZeroedExceptEvaporation) {
  SetRun(y1980, Date::FromYmd(1980, 4, 1));
  Node* j = c.AddNode("j", NodeTypes::NonStorage);
  Fill(j->m->adaInflowsM, y1980, {{7}, {-5}, {8}});
  Node* r = c.AddNode("r", NodeTypes::Reservoir);
  r->m->adaEvaporationsM.setDate(0, y1980);
  // Evaporation may be negative, so it must pass unchanged and add no error. Its single row also
  // holds for the later steps, which is why step 2 still reads -0.25.
  r->m->adaEvaporationsM.setDataF(0, 0, -0.25f);
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();
  EXPECT_EQ(j->mnInfo->inflow(1, 0), 0);
  EXPECT_EQ(j->mnInfo->inflow(2, 0), 8);
  EXPECT_THAT(c.errors, ElementsAre(" Array element is negative, setting to zero"));
  EXPECT_FLOAT_EQ(r->mnInfo->evaporationrate(2, 0), -0.25f);
  EXPECT_TRUE(r->mnInfo->targetcontent.empty());  // no target series: no target
  EXPECT_EQ(r->mnInfo->start_storage.size(), 3u);
}

TEST_F(LoadArrays, LookAheadStepsWithoutTableRowsStayZero) {
  SetRun(y1980, Date::FromYmd(1981, 1, 1));
  c.model.TimeStepManager->dataEndDate = Date::FromYmd(1985, 1, 1);  // no extension rows are needed
  // Adds three look-ahead steps after the twelve of the run, which makes 15 rows. The single
  // inflow of 5 holds to step 11 and must not run on into the added ones.
  c.model.TimeStepManager->ExtendTSTable(FluvixRunTimeStep::Monthly, 3);
  Node* j = c.AddNode("j", NodeTypes::NonStorage);
  Fill(j->m->adaInflowsM, y1980, {{5}});
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();
  ASSERT_EQ(j->mnInfo->inflow.Rows(), 15);
  EXPECT_EQ(j->mnInfo->inflow(11, 0), 5);
  for (int i = 12; i < 15; ++i) EXPECT_EQ(j->mnInfo->inflow(i, 0), 0);
}

TEST_F(LoadArrays, VariableCapacityLinksGetTheirCapacityArray) {
  SetRun(y1980, Date::FromYmd(1980, 3, 1));
  Node* a = c.AddNode("a", NodeTypes::NonStorage);
  Node* b = c.AddNode("b", NodeTypes::Sink);
  Link* l = c.AddLink("l", a, b);
  Fill(l->m->maxVariable, y1980, {{40}, {-2}});
  GiveRecords();
  // The loader takes the links with variable capacity from this list, so the test enters the link
  // by hand. The negative second capacity is then stored as zero.
  c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum);
  c.model.mInfo->variableCapLinkList[0] = l;
  c.model.mInfo->variableCapLinkListLen = 1;
  c.model.LoadArraysFromTimeSeries();
  ASSERT_EQ(l->mlInfo->hiVariable.Rows(), 2);
  EXPECT_EQ(l->mlInfo->hiVariable(0, 0), 40);
  EXPECT_EQ(l->mlInfo->hiVariable(1, 0), 0);
}

TEST_F(LoadArrays, FailuresCarryTheirTexts) {
  // Returns the text of the exception, or a fixed phrase if none comes, so that a call that
  // wrongly succeeds shows up as a plain mismatch.
  auto message = [&](auto call) -> std::string {
    try {
      call();
    } catch (const FluvixException& e) {
      return e.what();
    }
    return "no failure";
  };
  Node* j = c.AddNode("j", NodeTypes::NonStorage);
  EXPECT_EQ(message([&] { c.model.LoadArraysFromTimeSeries(); }),
            "Cannot load time series arrays until n->m and n->mnInfo are defined");
  GiveRecords();
  j->type = 7;
  EXPECT_EQ(message([&] { c.model.LoadArraysFromTimeSeries(); }), "Node type is undefined");
  // The node still has its bad type, so getting the other message shows that the step table is
  // checked before the node types.
  SetRun(y1980, y1980);  // an empty table
  EXPECT_EQ(message([&] { c.model.LoadArraysFromTimeSeries(); }),
            "TimeStepManager must be defined before you can load data arrays");
}

TEST_F(LoadArrays, BackRoutingArraysAreShapedFromTheMainModel) {
  SetRun(y1980, Date::FromYmd(1980, 7, 1));
  Node* d = c.AddNode("d", NodeTypes::Demand);
  Fill(d->m->adaDemandsM, y1980, {{1, 2}});
  d->m->adaInfiltrationsM.setDate(0, y1980);
  d->m->adaInfiltrationsM.setDataF(0, 0, 0.3f);
  Node* s = c.AddNode("s", NodeTypes::Sink);
  GiveRecords();
  c.model.LoadArraysFromTimeSeries();

  Model br;
  // Nodes are added in the same order and with the same types as in the main model, so that each
  // has its counterpart there.
  Node* bd = br.AddNewNode(true);
  bd->SetNodeType(NodeTypes::Demand);
  Node* bs = br.AddNewNode(true);
  bs->SetNodeType(NodeTypes::Sink);
  for (Node* n = br.firstNode; n; n = n->next) n->mnInfo = std::make_unique<MnInfo>();
  br.mInfo = std::make_unique<MinfoStr>(br.NextNodeNum, br.NextLinkNum);
  // A leftover length that the call has to reset to zero.
  br.mInfo->variableCapLinkListLen = 4;
  br.InitBackRoutArraysFromTimeSeries(&c.model);
  // The second model was given no run dates, so the six rows and two columns come from the main
  // model.
  EXPECT_EQ(bd->mnInfo->nodedemand.Rows(), 6);
  EXPECT_EQ(bd->mnInfo->nodedemand.Cols(), 2);
  EXPECT_EQ(bd->mnInfo->nodedemand(0, 1), 0);  // shaped, not loaded
  // Infiltration rates are filled in already, unlike demands, whose array holds zeros at this
  // stage.
  EXPECT_FLOAT_EQ(bd->mnInfo->infiltrationrate(3, 0), 0.3f);
  EXPECT_EQ(bs->mnInfo->nodedemand(5, 0), 99999999);
  EXPECT_EQ(br.mInfo->variableCapLinkListLen, 0);
  (void)s;
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
