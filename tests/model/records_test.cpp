/*
 * Pins down how the static and run-time records of a network behave: the values they start with,
 * what a copy owns and what it shares, and what is left after a removal. Copy tests fill a source,
 * call `CopyData` on a fresh object, then write through the copy and read the source again to
 * prove that the storage is separate. Run-time tests build a `MinfoStr` from the model's next free
 * numbers, so nodes and links have to be added first. The last tests cover the elapsed-time report
 * and the reset of the output switches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "libfluvix/model/fluvix_timer.h"
#include "libfluvix/model/model.h"
#include "tests/support/model_fixture.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::CapturedModel;

TEST(StaticRecords, NewRecordsCarryTheirDefaults) {
  Mnode m;
  // The sizes are asserted, not just expected, because the lines below index element 0 and must
  // not run on an empty vector.
  ASSERT_EQ(m.demr.size(), 1u);
  ASSERT_EQ(m.priority.size(), 1u);
  EXPECT_EQ(m.demr[0], 100);
  EXPECT_EQ(m.priority[0], 100);
  EXPECT_TRUE(std::all_of(m.idstrmfraction.begin(), m.idstrmfraction.end(), [](float f) { return f == 1.0f; }));
  EXPECT_TRUE(std::all_of(m.watchFactors.begin(), m.watchFactors.end(), [](float f) { return f == 1.0f; }));
  EXPECT_TRUE(std::all_of(m.idstrmx.begin(), m.idstrmx.end(), [](Node* n) { return n == nullptr; }));
  EXPECT_FALSE(m.adaDemandsM.IsFloatType);
  EXPECT_FALSE(m.adaForcastsM.IsFloatType);
  EXPECT_TRUE(m.adaEvaporationsM.IsFloatType);
  EXPECT_TRUE(m.adaInfiltrationsM.IsFloatType);
  EXPECT_EQ(m.lastFillLink, nullptr);

  Mlink l;
  EXPECT_EQ(l.lagfactors.size(), 1200u);
  EXPECT_TRUE(l.waterRightsDate.IsMin());
  EXPECT_FALSE(l.maxVariable.IsFloatType);
  EXPECT_EQ(l.rentLimit, (std::array<std::int32_t, 7>{}));
}

TEST(LagInfoList, InitializeCountsLagsUpToTheLastNonZeroFactor) {
  Node target;
  // `Initialize` gets a bare pointer without a length, so the buffer has the full `kMaxLagFactors`
  // entries. With 0.2 at indexes 0 to 4 the last non-zero factor is at 4, which gives a count of
  // 5.
  std::vector<float> factors(kMaxLagFactors, 0.0f);
  LagInfo five;
  for (int i = 0; i < 5; ++i) factors[i] = 0.2f;
  ASSERT_TRUE(five.Initialize(&target, factors.data()));
  EXPECT_EQ(five.location, &target);
  EXPECT_EQ(five.numLags, 5);

  std::fill(factors.begin(), factors.end(), 0.0f);
  factors[0] = 1.0f;
  LagInfo one;
  // The count is preset to 3 so that an untouched value can be told from a computed one: counting
  // up to the last non-zero factor would give 1.
  one.SetNumLags(3);
  one.Initialize(&target, factors.data());
  EXPECT_EQ(one.numLags, 3);  // a single current-step factor leaves the count alone
  one.Initialize(&target, nullptr);
  EXPECT_EQ(one.numLags, 3);
}

TEST(LagInfoList, IndexingAndRemovalFromHeadAndMiddle) {
  auto* a = new LagInfo();
  auto* b = new LagInfo();
  auto* c = new LagInfo();
  a->Add(b);
  a->Add(c);
  EXPECT_EQ(a->GetListLength(), 3);
  EXPECT_EQ(a->GetIndexed(1), b);
  EXPECT_EQ(a->GetIndexed(9), c);  // stops at the last entry
  // Removal returns the head of the remaining list, which is still `a` when a later entry goes.
  // The removed entry is only unlinked, so the test deletes it itself.
  EXPECT_EQ(a->RemoveFromList(b), a);
  EXPECT_EQ(a->GetListLength(), 2);
  delete b;
  // Taking out the head makes the next entry, `c`, the new head. The caller has to keep the
  // returned pointer, since `a` no longer leads to the rest; `FreeChain` then frees what remains.
  LagInfo* head = a->RemoveFromList(a);
  EXPECT_EQ(head, c);
  delete a;
  LagInfo::FreeChain(head);
}

TEST(CopyData, NodeCopyRebuildsLagListsAndClonesSeries) {
  CapturedModel c;
  Node* src = c.AddNode("src", NodeTypes::Demand);
  Node* where = c.AddNode("where", NodeTypes::NonStorage);
  for (int i = 0; i < 3; ++i) {
    auto* e = new LagInfo();
    e->location = where;
    e->percent = 0.1f * (i + 1);
    e->numLags = i + 2;
    e->lagInfoData = {1.0f * i, 2.0f};
    // The first entry becomes the head and later ones are appended to it, so index i in the list
    // matches loop step i in the checks below.
    if (!src->m->infLagi) src->m->infLagi = e;
    else src->m->infLagi->Add(e);
  }
  src->m->max_volume = 77;
  src->m->apoints = {1, 2, 3};
  src->m->cpoints = {10, 20};  // shorter than apoints: the copy is as long as apoints
  // A fresh node holds one `demr` entry, so of {5, 6} only the 5 arrives. This differs from
  // `cpoints`, which is padded with zero to the three entries of `apoints`.
  src->m->demr = {5, 6};
  src->m->adaDemandsM.setDate(0, Date::FromYmd(1980, 1, 1));
  src->m->adaDemandsM.setDataL(0, 0, 42);
  src->m->resBalance = std::make_unique<ResBalance>();
  src->m->resBalance->incrPriorities = {3};
  src->m->PartialFlows = std::make_shared<std::vector<std::int32_t>>(std::vector<std::int32_t>{4, 5});

  Node copy;
  copy.CopyData(*src);
  EXPECT_EQ(copy.type, src->type);
  EXPECT_EQ(copy.m->max_volume, 77);
  EXPECT_EQ(copy.m->cpoints, (std::vector<std::int32_t>{10, 20, 0}));
  EXPECT_EQ(copy.m->demr.size(), 1u);  // up to the copy's own length
  EXPECT_EQ(copy.m->demr[0], 5);
  ASSERT_NE(copy.m->infLagi, nullptr);
  ASSERT_EQ(copy.m->infLagi->GetListLength(), 3);
  for (int i = 0; i < 3; ++i) {
    // Each list entry must be a new object, yet its `location` still points to the same node: the
    // copy duplicates the list, not the nodes it refers to.
    EXPECT_NE(copy.m->infLagi->GetIndexed(i), src->m->infLagi->GetIndexed(i));
    EXPECT_FLOAT_EQ(copy.m->infLagi->GetIndexed(i)->percent, 0.1f * (i + 1));
    EXPECT_EQ(copy.m->infLagi->GetIndexed(i)->location, where);
  }
  // Entry 0 was filled with 1.0f * 0, so the source must still read 0 after 99 is written to the
  // copy.
  copy.m->infLagi->lagInfoData[0] = 99.0f;
  EXPECT_FLOAT_EQ(src->m->infLagi->lagInfoData[0], 0.0f);
  copy.m->adaDemandsM.setDataL(0, 0, 1);
  EXPECT_EQ(src->m->adaDemandsM.getDataL(0, 0), 42);
  ASSERT_NE(copy.m->resBalance, nullptr);
  EXPECT_NE(copy.m->resBalance.get(), src->m->resBalance.get());
  // Comparing shared pointers compares addresses, not contents, so this proves that both nodes use
  // one vector and a write through either is seen by both.
  EXPECT_EQ(copy.m->PartialFlows, src->m->PartialFlows);  // shared on purpose
}

TEST(CopyData, LinkCopyGetsItsOwnCapacityTableAndAccrualMark) {
  Link src;
  // `IsAccrualLink` and `type` sit on the link itself and the other fields on its `m` record, so
  // the copy has to carry both levels.
  src.IsAccrualLink = true;
  src.type = 3;
  src.m->cost = -40;
  src.m->lagfactors[7] = 0.5f;
  src.m->rentLimit[2] = -1;
  src.m->waterRightsDate = Date::FromYmd(1920, 4, 1);
  src.m->maxVariable.setDate(0, Date::FromYmd(1980, 1, 1));
  src.m->maxVariable.setDataL(0, 0, 300);
  Link copy;
  copy.CopyData(src);
  EXPECT_TRUE(copy.IsAccrualLink);
  EXPECT_EQ(copy.type, 3);
  EXPECT_EQ(copy.m->cost, -40);
  EXPECT_FLOAT_EQ(copy.m->lagfactors[7], 0.5f);
  EXPECT_EQ(copy.m->rentLimit[2], -1);
  EXPECT_EQ(copy.m->waterRightsDate, Date::FromYmd(1920, 4, 1));
  copy.m->maxVariable.setDataL(0, 0, 1);
  EXPECT_EQ(src.m->maxVariable.getDataL(0, 0), 300);
}

TEST(CopyData, OwnerGroupFieldsReachTheCopy) {
  Link src;
  // Distinct numbers make a mix-up between these fields show.
  src.m->capacityOwned = 1234;
  src.m->initialStglft = 567;
  src.m->relativeUseOrder = 3;
  src.m->upsOwner = true;
  Link copy;
  copy.CopyData(src);
  EXPECT_EQ(copy.m->capacityOwned, 1234);
  EXPECT_EQ(copy.m->initialStglft, 567);
  EXPECT_EQ(copy.m->relativeUseOrder, 3);
  EXPECT_TRUE(copy.m->upsOwner);

  Node node;
  node.m->GWStorageOnly = true;
  Node nodeCopy;
  nodeCopy.CopyData(node);
  EXPECT_TRUE(nodeCopy.m->GWStorageOnly);
}

TEST(RunTimeRecords, ModelRecordIsSizedFromTheNumbering) {
  // 10 host nodes and 15 host links.
  MinfoStr info(11, 16);
  // The arguments are the next free numbers, one above the highest in use. Tables sized 11 and 16
  // can thus be indexed directly by number, with slot 0 spare, while the lengths below count 10
  // and 15 real objects. The 27 entries of `nList` equal 11 + 16.
  EXPECT_EQ(info.demList.size(), 11u);
  EXPECT_EQ(info.realNodesList.size(), 11u);
  EXPECT_EQ(info.ownerList.size(), 16u);
  EXPECT_EQ(info.outputLinkList.size(), 16u);
  EXPECT_EQ(info.nList.size(), 27u);
  EXPECT_EQ(info.lList.size(), 35048u);
  EXPECT_TRUE(info.resList.empty());
  EXPECT_EQ(info.realNodesListLen, 10);
  EXPECT_EQ(info.realLinkListLen, 15);
  EXPECT_EQ(info.demListLen, 0);

  MrlInfo rl;
  EXPECT_EQ(rl.linkPrevflow.size(), 1200u);
  EXPECT_TRUE(std::all_of(rl.linkPrevflow.begin(), rl.linkPrevflow.end(), [](int v) { return v == 0; }));
  MnInfo ni;
  EXPECT_TRUE(ni.nodedemand.empty());
  EXPECT_TRUE(ni.start_storage.empty());
}

TEST(RunTimeRecords, InitializeAddsSixArtificialNodesAfterTheHostNodes) {
  CapturedModel c;
  for (int i = 0; i < 10; ++i) c.model.AddNewNode(true);
  // Built only after the nodes exist, because the sizes come from the numbering at this moment:
  // ten nodes make `NextNodeNum` 11.
  c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum);
  ASSERT_TRUE(c.model.mInfo->Initialize(&c.model));
  MinfoStr& info = *c.model.mInfo;
  // The array order is the numbering order, so the six nodes must get 11 to 16. That moves
  // `NextNodeNum` to 17, while `NodeCount` stays at 10 because artificial nodes are not counted.
  const Node* art[] = {info.artInflowN, info.artStorageN, info.artDemandN,
                       info.artSpillN, info.artMassN,    info.artGroundWatN};
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(art[i], nullptr);
    EXPECT_EQ(art[i]->number, 11 + i);
    EXPECT_NE(art[i]->mnInfo, nullptr);
  }
  EXPECT_EQ(info.artGroupN, nullptr);
  EXPECT_EQ(c.model.NodeCount(), 10);
  EXPECT_EQ(c.model.NextNodeNum, 17);
  EXPECT_EQ(info.SMOOTHHYDCAP, 20);
  EXPECT_EQ(info.GWSMOOTH, 500);
  EXPECT_EQ(info.ACCUMSHTLIMIT, 30);
  EXPECT_EQ(info.SMOOTHFLOTHRU, 40);
  EXPECT_EQ(info.SMOOTHOPER, 30);
}

TEST(RunTimeRecords, RemovingAfterARunLeavesNoRunTimeReferenceToTheFreedObject) {
  CapturedModel c;
  Node* a = c.AddNode("a", NodeTypes::Demand);
  Node* b = c.AddNode("b", NodeTypes::NonStorage);
  Link* l = c.AddLink("l", b, a);
  c.model.mInfo = std::make_unique<MinfoStr>(c.model.NextNodeNum, c.model.NextLinkNum);
  MinfoStr& info = *c.model.mInfo;
  // `demList` is filled from index 0, but `nList` and `lList` from index 1, so `nListLen` = 2
  // means that entries 1 and 2 are in use.
  info.demList[0] = a;
  info.demListLen = 1;
  info.nList[1] = b;  // numbers are out of order on purpose: only the entry for a must go
  info.nList[2] = a;
  info.nListLen = 2;
  info.lList[1] = l;
  info.lListLen = 1;
  b->mnInfo = std::make_unique<MnInfo>();
  b->mnInfo->demLink = l;
  // Removing `a` also takes the link that ends there, so `lList` empties and the `demLink` held by
  // the surviving node `b` is cleared; otherwise both would point to freed memory.
  ASSERT_TRUE(c.model.Remove(a, true));
  EXPECT_EQ(info.demListLen, 0);
  EXPECT_EQ(info.nListLen, 1);
  EXPECT_EQ(info.nList[1], b);
  EXPECT_EQ(info.lListLen, 0);
  EXPECT_EQ(b->mnInfo->demLink, nullptr);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel

namespace Kwe::Fluvix::FluvixModel {
namespace {

TEST(FluvixTimer, ReportsElapsedMinutesWithTwoDecimals) {
  FluvixTimer t;
  // Moving the start back avoids a real wait: 90 s / 60 = 1.50 minutes. The exact text below
  // relies on the calls following within a fraction of a second.
  t.Start -= std::chrono::seconds(90);
  EXPECT_NEAR(t.ElapsedSeconds(), 1.5, 0.01);  // minutes, despite the name
  EXPECT_EQ(t.GetReport("Done"), "Done (Elapsed: 1.50 mins.)");
  // Has to exist before `Report` runs, so that the line it writes is captured.
  const Testing::DebugLines debugLines;
  t.Report("Done loading TimeSeries arrays");
  EXPECT_EQ(debugLines.Text(), "Done loading TimeSeries arrays 1.50\n");
}

TEST(OutputSwitches, ResetDefaultsRestoresEverySwitch) {
  OutputControlInfo o;
  // Each field is set to something other than the value expected after the reset, so a field that
  // the reset skips would fail its check.
  o.ver7OutputFiles = true;
  o.dem_sht = false;
  o.partial_flows = true;
  o.noTimeStepsInMemory = 3;
  o.ResetDefaults();
  EXPECT_FALSE(o.ver7OutputFiles);
  EXPECT_TRUE(o.dem_sht);
  EXPECT_FALSE(o.partial_flows);
  EXPECT_EQ(o.noTimeStepsInMemory, 12);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
