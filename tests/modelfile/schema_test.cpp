// The published JSON Schema and the documentation stay in step with the reader: the schema
// lists exactly the keys the reader accepts, and the documented example loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

namespace F = ModelFileFields;

const std::string kRoot = FLUVIX_SOURCE_DIR;

// Every step uses at(), which throws on a missing name, so a definition renamed in the schema
// fails the test instead of yielding an empty set.
std::set<std::string> SchemaKeys(const nlohmann::json& schema, const std::string& def) {
  std::set<std::string> keys;
  for (const auto& [k, _] : schema.at("$defs").at(def).at("properties").items()) keys.insert(k);
  return keys;
}

std::set<std::string> AsSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Comparing sets checks both directions: a key known to one side alone fails, whichever side that
// is. Order and repeats in the reader's lists do not matter.
TEST(ModelFileSchema, ListsExactlyTheKeysTheReaderAccepts) {
  const nlohmann::json schema = nlohmann::json::parse(ReadText(kRoot + "/docs/model.schema.json"));
  EXPECT_EQ(SchemaKeys(schema, "node"), AsSet(ModelFileFields::NodeKeys()));
  EXPECT_EQ(SchemaKeys(schema, "link"), AsSet(ModelFileFields::LinkKeys()));
  EXPECT_EQ(SchemaKeys(schema, "settings"), AsSet(ModelFileFields::SettingsKeys()));
  EXPECT_EQ(SchemaKeys(schema, "time"), AsSet(ModelFileFields::TimeKeys()));
  EXPECT_EQ(SchemaKeys(schema, "output"), AsSet(ModelFileFields::OutputKeys()));
  EXPECT_EQ(schema.at("properties").at("formatVersion").at("const"), kModelFormatVersion);
}

// The schema's number limits are the reader's ranges: for an integer field an open side is the
// 32-bit limit, for a real field it has no limit.
void ExpectLimits(const nlohmann::json& prop, const F::Range& r, const std::string& where) {
  const bool isInt = prop.at("type") == "integer";
  // Example: for lo 0 and hi infinite, an integer property must give minimum 0 and maximum
  // 2147483647, while a number property must give minimum 0 and leave maximum out.
  auto expect = [&](const char* key, double limit, double intLimit) {
    if (std::isinf(limit) && !isInt) {
      EXPECT_FALSE(prop.contains(key)) << where << " " << key;
      return;
    }
    // ASSERT returns from this lambda and not from ExpectLimits, so a missing minimum does not
    // keep the maximum from being checked.
    ASSERT_TRUE(prop.contains(key)) << where << " " << key;
    EXPECT_EQ(prop.at(key).get<double>(), std::isinf(limit) ? intLimit : limit) << where << " " << key;
  };
  expect("minimum", r.lo, INT32_MIN);
  expect("maximum", r.hi, INT32_MAX);
}

TEST(ModelFileSchema, GivesTheReadersRanges) {
  const nlohmann::json schema = nlohmann::json::parse(ReadText(kRoot + "/docs/model.schema.json"));
  const nlohmann::json& defs = schema.at("$defs");
  auto scalars = [&](const auto& fields, const char* def) {
    for (const auto& f : fields) {
      const nlohmann::json& prop = defs.at(def).at("properties").at(f.name);
      // Properties of another type, such as strings and booleans, carry no numeric limits and are
      // passed over.
      if (prop.at("type") == "integer" || prop.at("type") == "number") ExpectLimits(prop, f.range, std::string(def) + "/" + f.name);
    }
  };
  // For lists the limits belong to the elements, so they are read from the property's "items" and
  // not from the property itself.
  auto lists = [&](const auto& fields, const char* def) {
    for (const auto& f : fields) ExpectLimits(defs.at(def).at("properties").at(f.name).at("items"), f.range, std::string(def) + "/" + f.name);
  };
  scalars(F::NodeScalars(), "node");
  scalars(F::LinkScalars(), "link");
  scalars(F::ModelSettings(), "settings");
  lists(F::NodeLists(), "node");
  lists(F::LinkLists(), "link");
  lists(F::NodeMonthly(), "node");
  // These three fields are not reached through the tables above, so their ranges are looked up by
  // path.
  ExpectLimits(defs.at("output").at("properties").at("noTimeStepsInMemory"), F::RangeOf("/output/noTimeStepsInMemory"), "noTimeStepsInMemory");
  ExpectLimits(defs.at("lagEntry").at("properties").at("percent"), F::RangeOf("/nodes/*/pumpLagi/*/percent"), "lag percent");
  ExpectLimits(defs.at("lagEntry").at("properties").at("numLags"), F::RangeOf("/nodes/*/pumpLagi/*/numLags"), "lag numLags");
}

TEST(ModelFileSchema, DocumentedExampleLoads) {
  const std::string doc = ReadText(kRoot + "/docs/model-format.md");
  const std::string open = "```json\n";
  const auto start = doc.find(open);
  ASSERT_NE(start, std::string::npos);
  const auto end = doc.find("```", start + open.size());
  ASSERT_NE(end, std::string::npos);
  // The opening fence is 8 characters long with its newline. With start 100 and end 150 the
  // example begins at 108 and is 150 - 100 - 8 = 42 characters long.
  const std::string example = doc.substr(start + open.size(), end - start - open.size());
  ModelFileResult r = LoadModelString(example, "model-format.md", kRoot + "/examples");
  // The reader's errors are joined first so that a failed load prints them, and the ASSERT must
  // come before r.model is dereferenced.
  std::string errors;
  for (const auto& e : r.errors) errors += e.ToString() + "\n";
  ASSERT_TRUE(r.ok()) << errors;
  EXPECT_GE(r.model->NodeCount(), 5);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
