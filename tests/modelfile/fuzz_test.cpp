// Damaged model files never crash the reader: truncated and bit-flipped copies of the example
// either load (and then survive a save and reload unchanged) or give errors and no model.
// Variants come from a fixed seed so that a failure can be replayed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "libfluvix/modelfile/csv_series.h"
#include "libfluvix/modelfile/model_file.h"
#include "tests/modelfile/model_equality.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

const std::string kExamples = std::string(FLUVIX_SOURCE_DIR) + "/examples";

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

void ExpectSane(const std::string& text, const std::string& what) {
  ModelFileResult r;
  ASSERT_NO_THROW(r = LoadModelString(text, "fuzz.json", kExamples)) << what;
  if (!r.errors.empty()) {
    EXPECT_EQ(r.model, nullptr) << what;
    for (const auto& e : r.errors) EXPECT_FALSE(e.message.empty()) << what;
    return;
  }
  ASSERT_NE(r.model, nullptr) << what;
  // Whatever the reader accepts, the writer must be able to write and read back unchanged.
  ModelWriteResult saved = SaveModelString(*r.model);
  ASSERT_TRUE(saved.ok()) << what << ": " << (saved.errors.empty() ? "" : saved.errors[0].ToString());
  ModelFileResult again = LoadModelString(saved.text, "again.json", kExamples);
  ASSERT_TRUE(again.ok()) << what << ": " << (again.errors.empty() ? "" : again.errors[0].ToString());
  const auto diffs = ModelDifferences(*r.model, *again.model);
  EXPECT_TRUE(diffs.empty()) << what << ": " << diffs.front();
}

class ModelFileFuzz : public ::testing::Test {
 protected:
  const std::string original = ReadText(kExamples + "/small-basin.json");
};

TEST_F(ModelFileFuzz, TruncatedFilesGiveErrors) {
  ASSERT_GT(original.size(), 1000u);
  constexpr std::size_t kCuts = 150;
  for (std::size_t k = 0; k < kCuts; ++k) {
    const std::size_t cut = original.size() * k / kCuts;
    ExpectSane(original.substr(0, cut), "cut at " + std::to_string(cut));
  }
}

TEST_F(ModelFileFuzz, BitFlippedFilesNeverCrash) {
  Lcg rng(20240611);
  constexpr int kVariants = 600;
  int loaded = 0;
  for (int v = 0; v < kVariants; ++v) {
    std::string text = original;
    const int flips = 1 + static_cast<int>(rng.Below(3));
    std::string what = "variant " + std::to_string(v) + ":";
    for (int f = 0; f < flips; ++f) {
      const std::size_t pos = rng.Below(text.size());
      const int bit = static_cast<int>(rng.Below(8));
      text[pos] = static_cast<char>(text[pos] ^ (1 << bit));
      what += " byte " + std::to_string(pos) + " bit " + std::to_string(bit);
    }
    ExpectSane(text, what);
    if (LoadModelString(text, "fuzz.json", kExamples).ok()) ++loaded;
  }
  // Flips inside descriptions and numbers leave valid files, so both paths above were taken.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, kVariants);
}

TEST_F(ModelFileFuzz, DamagedSeriesFilesNeverCrash) {
  const std::string csv = ReadText(kExamples + "/small-basin-inflows.csv");
  ASSERT_FALSE(csv.empty());
  Lcg rng(7);
  for (int v = 0; v < 300; ++v) {
    std::string text = csv.substr(0, rng.Below(csv.size() + 1));
    if (!text.empty()) text[rng.Below(text.size())] ^= static_cast<char>(1 << rng.Below(8));
    const CsvSeriesFile f = ParseCsvSeries(text, nullptr);
    if (f.error.empty()) {
      for (const auto& column : f.values) EXPECT_EQ(column.size(), f.dates.size());
    }
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
