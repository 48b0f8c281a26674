/*
 * Runs the inspection variant of setnet on small basins and pins down where its result differs
 * from the engine's. Each test builds a basin through the fixture, calls Inspect, and then reads
 * the run record, the per-node and per-link records and the captured reports. The variant fills
 * the lists and account data but adds no links, and it skips some of the engine's checks while
 * keeping others.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libfluvix/import/inspection_network.h"
#include "tests/network/basin.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::Basin;
using Testing::Numbers;
using Testing::StorageBasin;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The run record is sized from the node and link counters, so it has to be made after the basin is
// complete and before setnet fills it.
int Inspect(Basin& b) {
  b.NewRunRecord();
  return NetworkInspection::setnet(&b.model);
}

TEST(InspectionNetwork, ListsAndAccountsWithoutAnyArtificialLink) {
  Basin b;
  StorageBasin s(b);
  s.bypass->m->maxConstant = 77;
  s.bypass->m->maxVariable.setDate(0, Date::FromYmd(1980, 1, 1));
  s.bypass->m->maxVariable.setDataL(0, 0, 5);  // one row still counts as variable; the stored capacity is used
  const int links = b.model.NextLinkNum;
  const int nodes = b.model.NextNodeNum;
  ASSERT_EQ(Inspect(b), 0);
  MinfoStr& in = b.info();

  EXPECT_EQ(b.model.NextLinkNum, links);
  // Six super-nodes are added and no group node, which is why artGroupN stays null; the engine
  // adds seven nodes to a comparable basin.
  EXPECT_EQ(b.model.NextNodeNum, nodes + 6);
  EXPECT_EQ(in.nListLen, nodes - 1 + 6);
  EXPECT_EQ(in.lListLen, 0);
  EXPECT_EQ(in.inflowNodesLen, 0);
  EXPECT_EQ(in.artGroupN, nullptr);
  EXPECT_EQ(s.r->mnInfo->infLink, nullptr);
  EXPECT_EQ(in.variableCapLinkListLen, 1);
  EXPECT_EQ(in.variableCapLinkList[0], s.bypass);
  EXPECT_EQ(s.bypass->mlInfo->hi, 77);
  EXPECT_EQ(s.bypass->m->maxConstant, 77);

  // A reservoir with accounts outside any system is 57 here, where the engine gives 58.
  EXPECT_EQ(s.r->mnInfo->ownerType, 57);
  EXPECT_EQ(in.ownerListLen, 2);
  EXPECT_TRUE(s.accrual->mlInfo->isAccrualLink);
  EXPECT_EQ(s.accrual->mrlInfo->lnkSeasStorageCap, 500);
  // Without state tables no rent flag is read: the renter counts as an owner.
  EXPECT_EQ(s.renter->mrlInfo->irent, 0);
  // Both account links end up in the owner chain, because irent is 0 for both. Cells are pushed at
  // the head, so the later link comes first.
  EXPECT_THAT(Numbers(s.accrual->mlInfo->cLinkL), ElementsAre(s.renter->number, s.owner->number));
  EXPECT_EQ(in.accrualLinkListLen, 1);
  EXPECT_EQ(in.resList.size(), 1u);
  EXPECT_EQ(in.demListLen, 2);
  EXPECT_EQ(b.model.maxLags, 5);
  EXPECT_EQ(s.owner->mrlInfo->stglft, 0);  // no initial balances copied
  EXPECT_DOUBLE_EQ(in.pcent, 0);
  EXPECT_THAT(b.errors, IsEmpty());
}

TEST(InspectionNetwork, RentFlagsNeedStateTables) {
  Basin b;
  StorageBasin s(b);
  // Any state table in the model is enough: the renter itself names none, yet its first rent limit
  // of -1 is now read and moves it from the owner chain to the renter chain.
  b.AddHydTable(1);
  ASSERT_EQ(Inspect(b), 0);
  EXPECT_EQ(s.renter->mrlInfo->irent, -1);
  EXPECT_THAT(Numbers(s.accrual->mlInfo->rLinkL), ElementsAre(s.renter->number));
}

TEST(InspectionNetwork, NoLinkChecksButTheOutflowIsFoundFromTheSelfAccruingLink) {
  Basin b;
  StorageBasin s(b);
  // The engine's setnet returns 1 when a reservoir with accounts has no bypass link. Here the
  // build succeeds, and the empty outflow slot is filled with the link that names itself as its
  // accrual link.
  s.r->m->resBypassL = nullptr;
  s.r->m->resOutLink = nullptr;
  Link* self = b.Reach("self", s.r, s.out);
  self->m->accuralLink = self;
  ASSERT_EQ(Inspect(b), 0);
  EXPECT_EQ(s.r->m->resOutLink, self);
  EXPECT_THAT(b.errors, IsEmpty());
}

TEST(InspectionNetwork, BypassWithTwoReturnLocationsAndMissingLastFillLinkFail) {
  {
    Basin b;
    StorageBasin s(b);
    s.d1->m->pdstrm = s.river;
    s.d1->m->idstrmx[0] = s.out;
    s.d1->m->idstrmx[1] = s.in;
    EXPECT_EQ(Inspect(b), 1);
    EXPECT_THAT(b.messages, ElementsAre("Error: Node 'D1' (4) contains bypass link and more than one return location\n"));
  }
  {
    Basin b;
    StorageBasin s(b);
    s.d1->m->pdstrm = s.river;
    // A single return location passes the bypass check, so the failure below comes from the
    // last-fill check alone.
    s.d1->m->idstrmx[0] = s.out;
    s.owner->m->lastFill = 1;
    EXPECT_EQ(Inspect(b), 1);
    EXPECT_THAT(b.messages, ElementsAre("Reservoir R has last fill contributor owner but no last fill link\n"));
    // The account link is still marked although the call returns 1, so a failing result does not
    // mean that the model was left untouched.
    EXPECT_EQ(s.owner->m->flagStorageStepOnly, 1);
    EXPECT_EQ(s.d1->mnInfo->flowThroughReturnLink, nullptr);
    EXPECT_TRUE(b.info().hasFTOwners);
  }
  {
    Basin b;
    StorageBasin s(b);
    Link* lastFill = b.Reach("lastfill", s.in, s.r);
    s.r->m->lastFillLink = lastFill;
    s.owner->m->lastFill = 1;
    EXPECT_EQ(Inspect(b), 0);
    EXPECT_EQ(s.r->mnInfo->resLastFillLink, lastFill);
    EXPECT_EQ(b.info().lastFillLinkListLen, 1);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
