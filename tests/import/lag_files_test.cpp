// Lag files: records continue over several "lags:" lines, append to a node's chain, and what the
// writer writes reads back into the same records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/import/scratch_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

using ::testing::ElementsAre;

std::vector<float> Head(const LagInfo* e, std::size_t n) {
  return std::vector<float>(e->lagInfoData.begin(), e->lagInfoData.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(LagFiles, ContinuedLagLinesMakeOneRecordAndNewRecordsAppend) {
  ScratchBasin b;
  b.town->m->infLagi = new LagInfo();
  b.town->m->infLagi->location = b.creek;
  TempDir d;
  const std::string file = d.Write("iform.dat",
                                   "from:\tTown\nto:\tLake\nfactor:\t0.5\nlags:\t0.1\t0.2\t0.3\t0.4\t0.5\n\nlags:\t0.6\t0.7\t0.8\r\n"
                                   "from:\tTown\nto:\tEnd\nfactor:\t1\nlags:\t0.25\n");
  ScratchImportLog log;
  ASSERT_TRUE(ReadGWScratch(&b.model, file, false, &log));
  EXPECT_TRUE(log.problems.empty());
  const LagInfo* first = b.town->m->infLagi;
  ASSERT_EQ(first->GetListLength(), 3);
  EXPECT_EQ(first->location, b.creek);  // the record the node had stays first
  const LagInfo* lake = first->next;
  EXPECT_EQ(lake->location, b.lake);
  EXPECT_EQ(lake->percent, 0.5f);
  EXPECT_THAT(Head(lake, 9), ElementsAre(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0));
  EXPECT_EQ(lake->next->location, b.end);
  EXPECT_THAT(Head(lake->next, 2), ElementsAre(0.25f, 0));
  EXPECT_EQ(b.town->m->pumpLagi, nullptr);
}

TEST(LagFiles, TheWriterWritesEveryLocatedRecordInTheFormat) {
  ScratchBasin b;
  auto* e = new LagInfo();
  e->location = b.lake;
  e->percent = 0.25f;
  e->numLags = 3;
  e->lagInfoData = {0.5f, 0.125f};  // shorter than the count: the rest is written as zero
  auto* unplaced = new LagInfo();  // no location: not written
  e->next = unplaced;
  b.town->m->pumpLagi = e;
  TempDir d;
  ASSERT_TRUE(WriteGWScratchFile(&b.model, d.File("pform.dat"), 0));
  EXPECT_EQ(ReadText(d.File("pform.dat")), "from:\tTown\nto:\tLake\nfactor:\t0.250000\nlags:\t0.500000\t0.125000\t0.000000\n");
  ASSERT_TRUE(WriteGWScratchFile(&b.model, d.File("iform.dat"), 1));
  EXPECT_EQ(ReadText(d.File("iform.dat")), "");
  EXPECT_FALSE(WriteGWScratchFile(&b.model, d.File("no-such-dir/pform.dat"), 0));

  // Read back into a fresh network, and written again, the file is what the record gives.
  ScratchBasin c;
  ASSERT_TRUE(ReadPumpScratch(&c.model, d.File("")));
  const LagInfo* r = c.town->m->pumpLagi;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->location, c.lake);
  EXPECT_EQ(r->percent, 0.25f);
  EXPECT_EQ(r->numLags, 1200);
  EXPECT_THAT(Head(r, 4), ElementsAre(0.5f, 0.125f, 0, 0));
  ASSERT_TRUE(WriteGWScratchFile(&c.model, d.File("again.dat"), 0));
  ScratchBasin e2;
  ASSERT_TRUE(ReadGWScratch(&e2.model, d.File("again.dat"), true));
  ASSERT_TRUE(WriteGWScratchFile(&e2.model, d.File("third.dat"), 0));
  EXPECT_EQ(ReadText(d.File("third.dat")), ReadText(d.File("again.dat")));
}

// A record longer than a record may be would write a file no reader takes.
TEST(LagFiles, ARecordBeyondTheLimitIsNotWritten) {
  ScratchBasin b;
  auto* e = new LagInfo();
  e->location = b.lake;
  e->numLags = kMaxLagFactors + 1;
  b.town->m->pumpLagi = e;
  TempDir d;
  EXPECT_FALSE(WriteGWScratchFile(&b.model, d.File("pform.dat"), 0));
  EXPECT_FALSE(std::filesystem::exists(d.File("pform.dat")));
  EXPECT_THAT(b.errors, ::testing::Contains(d.File("pform.dat") + ": a lag record of node 'Town' has 1201 lags; a record holds 0 to 1200"));
}

TEST(LagFiles, ANameTheFormatCannotHoldIsRefused) {
  ScratchBasin b;
  b.lake->name = "Lake\tWest";
  b.town->m->pumpLagi = new LagInfo();
  b.town->m->pumpLagi->location = b.lake;
  TempDir d;
  EXPECT_FALSE(WriteGWScratchFile(&b.model, d.File("pform.dat"), 0));
  EXPECT_FALSE(std::filesystem::exists(d.File("pform.dat")));
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_THAT(b.errors[0], ::testing::HasSubstr("holds a tab or a line end"));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
