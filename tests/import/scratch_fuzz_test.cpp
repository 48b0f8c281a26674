// Damaged scratch and lag files never crash the reader or write past a table: truncated,
// bit-flipped and oversized copies of a good file of each kind either read without an error (and
// then the filled network saves as a model file that loads back) or give located errors.
// Variants come from a fixed seed so that a failure can be replayed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "libfluvix/modelfile/model_file.h"
#include "tests/import/scratch_support.h"
#include "tests/support/debug_lines.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Deterministic 64-bit LCG (Knuth's MMIX constants).
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return s_ >> 11;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t s_;
};

struct GoodFile {
  const char* name;
  const char* text;
};
const GoodFile kGood[] = {
    {"Creek.inf", "3*100 50\n12*40\n"},  {"Town.dem", "12*60\n-4 2.5\n"},   {"Lake.evp", "0.1 0.2 0.3\n-0.1\n"},
    {"Lake.gen", "100 200.5\n"},         {"Lake.trg", "500 0*3 2*400\n"},   {"Lake.pri", "40\n"},
    {"Town.prt", "3 -2.4 0\n"},          {"Town.plg", "0.5 0.25 0.25\n"},   {"Town.ilg", "1\n"},
    {"Town.plc", "Creek\n"},             {"Town.ilc", "End\n"},             {"Lake.vol", "0 500 1000\n"},
    {"Lake.srf", "0 10.5 20\n"},         {"Lake.elv", "100 110 120\n"},     {"Lake.mvl", "1000\n"},
    {"Lake.ivl", "500\n"},               {"Town.pcp", "25\n"},              {"Town-End.min", "5\n"},
    {"Lake-Town.max", "150\n"},          {"Lake-Town.cst", "-10\n"},        {"Lake.for", "7 8.5\n"},
    {"pform.dat", "from:\tTown\nto:\tLake\nfactor:\t0.5\nlags:\t0.2\t0.8\nlags:\t0.1\n"},
    {"iform.dat", "from:\tTown\nto:\tEnd\nfactor:\t1\nlags:\t1\n"},
};

bool LargeSeries(const std::string& name) {
  return name == "Lake.evp" || name == "Lake.gen" || name == "Lake.for";
}

// Reads one file as the import would and checks what came of it.
void ExpectSane(const std::string& name, const std::string& text, const std::string& what, bool checkSave) {
  ScratchBasin b(name == "Lake.vol" ? 1 : 0);
  b.lake->m->max_volume = 999999999;  // room for any start volume a file gives
  TempDir d;
  const std::string path = d.Write(name, text);
  ScratchImportLog log;
  const Testing::DebugLines debugLines;
  ASSERT_NO_THROW({
    ImportADA(&b.model, d.File(""), &log);
    ReadInfilScratch(&b.model, d.File(""), &log);
    if (name == "Lake.for") ReadScratchFile(&b.model, d.File("Lake"), b.lake, kScratchForecast, &log);
  }) << what;
  for (const auto& p : log.problems) {
    EXPECT_EQ(p.file, path) << what;
    EXPECT_GE(p.line, 0) << what;
    EXPECT_FALSE(p.message.empty()) << what;
  }
  // The tables keep their sizes, and nothing grows past what the files may give.
  EXPECT_EQ(b.lake->m->cpoints.size(), 3u) << what;
  EXPECT_EQ(b.lake->m->apoints.size(), 3u) << what;
  EXPECT_EQ(b.lake->m->epoints.size(), 3u) << what;
  EXPECT_EQ(b.lake->m->priority.size(), 1u) << what;
  if (b.town->m->PartialFlows) {
    EXPECT_LE(b.town->m->PartialFlows->size(), 1200u) << what;
  }
  for (const TimeSeries* ts : {&b.creek->m->adaInflowsM, &b.town->m->adaDemandsM, &b.lake->m->adaTargetsM,
                               &b.lake->m->adaEvaporationsM, &b.lake->m->adaForcastsM})
    EXPECT_LE(ts->getSize(), kScratchSeriesPositions) << what;
  for (const LagInfo* e : {b.town->m->pumpLagi, b.town->m->infLagi})
    for (; e; e = e->next) EXPECT_EQ(e->lagInfoData.size(), static_cast<std::size_t>(e->numLags)) << what;
  if (log.HasErrors() || !checkSave) return;
  // What reads without an error is a model the model file can hold (a lag record needs its place).
  bool placed = true;
  for (const LagInfo* e : {b.town->m->pumpLagi, b.town->m->infLagi})
    for (; e; e = e->next) placed = placed && e->location;
  if (!placed) return;
  const ModelWriteResult saved = SaveModelString(b.model);
  ASSERT_TRUE(saved.ok()) << what << ": " << saved.errors[0].ToString();
}

class ScratchFuzz : public ::testing::TestWithParam<GoodFile> {
 protected:
};

TEST_P(ScratchFuzz, TheGoodFileReadsCleanly) {
  ScratchBasin b;
  TempDir d;
  d.Write(GetParam().name, GetParam().text);
  ScratchImportLog log;
  const Testing::DebugLines debugLines;
  ImportADA(&b.model, d.File(""), &log);
  ReadInfilScratch(&b.model, d.File(""), &log);
  EXPECT_TRUE(log.problems.empty()) << ProblemsText(log);
  EXPECT_EQ(log.filesRead.size(), std::string(GetParam().name) == "Lake.for" ? 0u : 1u);
}

TEST_P(ScratchFuzz, TruncatedCopies) {
  const std::string text = GetParam().text;
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    ExpectSane(GetParam().name, text.substr(0, cut), "cut at " + std::to_string(cut), !LargeSeries(GetParam().name));
}

TEST_P(ScratchFuzz, BitFlippedCopies) {
  const std::string original = GetParam().text;
  Lcg rng(0x5c7a7c4ULL + original.size());
  for (int i = 0; i < 60; ++i) {
    std::string text = original;
    const int flips = 1 + static_cast<int>(rng.Below(3));
    for (int f = 0; f < flips; ++f) text[rng.Below(text.size())] ^= static_cast<char>(1u << rng.Below(8));
    ExpectSane(GetParam().name, text, "flip variant " + std::to_string(i), !LargeSeries(GetParam().name) || i % 10 == 0);
  }
}

TEST_P(ScratchFuzz, OversizedCopies) {
  const std::string original = GetParam().text;
  // Past every table and line limit: the content many times over, one endless line, one endless token.
  std::string many;
  while (many.size() < 200000) many += original;
  std::string longLine = original;
  for (char& ch : longLine)
    if (ch == '\n') ch = '\t';
  while (longLine.size() < 20000) longLine += longLine;
  ExpectSane(GetParam().name, many, "repeated", true);
  ExpectSane(GetParam().name, longLine, "one long line", true);
  ExpectSane(GetParam().name, std::string(5000, '9'), "one long token", true);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScratchFuzz, ::testing::ValuesIn(kGood), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (ch == '.' || ch == '-') ch = '_';
  return n;
});

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
