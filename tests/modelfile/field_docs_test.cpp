// The field reference documents exactly the keys the reader accepts, and every example it shows
// loads; its ranges and the schema's limits come from the same field table.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_docs.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

namespace D = ModelFileDocs;
namespace F = ModelFileFields;
using json = nlohmann::json;

// Paths are built from the source directory set at build time, so the tests read the schema in the
// source tree whatever directory they run from.
const std::string kRoot = FLUVIX_SOURCE_DIR;

// Collects the keys whose field entry names this object; the comparison is by text because one
// side is a std::string. A set hides a key listed twice, which EveryFieldHasItsTextsAndAKnownGroup
// checks instead, and an unknown object gives an empty set.
std::set<std::string> DocumentedKeys(const std::string& object) {
  std::set<std::string> keys;
  for (const auto& f : D::Fields())
    if (object == f.object) keys.insert(f.key);
  return keys;
}

// The reader's key lists may hold "$comment", which has no field entry in these objects. Erasing
// it from a list that lacks it changes nothing.
std::set<std::string> WithoutComment(const std::vector<std::string>& keys) {
  std::set<std::string> s(keys.begin(), keys.end());
  s.erase("$comment");
  return s;
}

// Set equality works both ways: a key the reader accepts without documentation fails, and so does
// a documented key the reader does not list.
TEST(FieldDocs, DocumentsExactlyTheKeysTheReaderAccepts) {
  EXPECT_EQ(DocumentedKeys("node"), WithoutComment(F::NodeKeys()));
  EXPECT_EQ(DocumentedKeys("link"), WithoutComment(F::LinkKeys()));
  EXPECT_EQ(DocumentedKeys("settings"), WithoutComment(F::SettingsKeys()));
  EXPECT_EQ(DocumentedKeys("time"), WithoutComment(F::TimeKeys()));
  EXPECT_EQ(DocumentedKeys("output"), WithoutComment(F::OutputKeys()));
}

// The reader builds the handlers of the smaller objects on the spot; the schema lists their keys,
// and the examples below load through the reader.
TEST(FieldDocs, DocumentsEveryPropertyOfTheSchema) {
  const json schema = json::parse(ReadText(kRoot + "/docs/model.schema.json"));
  for (const auto& o : D::Objects()) {
    std::set<std::string> listed;
    // o.schema is a JSON pointer to the object that holds the properties. If it does not resolve,
    // at() throws and the test fails rather than comparing with an empty set.
    for (const auto& [k, _] : schema.at(json::json_pointer(o.schema)).items()) listed.insert(k);
    // Only the top object documents "$comment", so it stays in that list and is dropped from the
    // others before the sets are compared.
    if (std::string(o.id) != "top") listed.erase("$comment");
    EXPECT_EQ(DocumentedKeys(o.id), listed) << o.id;
  }
}

TEST(FieldDocs, EveryFieldHasItsTextsAndAKnownGroup) {
  std::set<std::string> objects;
  for (const auto& o : D::Objects()) objects.insert(o.id);
  std::map<std::string, std::set<std::string>> groups;
  for (const auto& g : D::Groups()) {
    EXPECT_TRUE(objects.count(g.object)) << g.object;
    groups[g.object].insert(g.group);
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& f : D::Fields()) {
    const std::string where = std::string(f.object) + "/" + f.key;
    EXPECT_TRUE(objects.count(f.object)) << where;
    // insert() gives false in second when the pair is already there. The key alone may repeat,
    // since two objects can share a key name.
    EXPECT_TRUE(seen.insert({f.object, f.key}).second) << where << " is documented twice";
    // For an object without groups, operator[] makes an empty set and the field's group must be
    // empty text. Otherwise the group must be one registered for that same object, so a group of
    // another object does not count.
    EXPECT_TRUE(groups[f.object].empty() ? std::string(f.group).empty() : groups[f.object].count(f.group) > 0)
        << where << " names group '" << f.group << "'";
    EXPECT_FALSE(std::string(f.meaning).empty()) << where;
    EXPECT_FALSE(std::string(f.process).empty()) << where;
    // An example is a run of members without the outer braces, such as "min": 0, so braces are
    // added before parsing. accept() checks syntax only and does not throw.
    EXPECT_TRUE(json::accept("{" + std::string(f.example) + "}")) << where << ": " << f.example;
  }
}

// A small basin in which every example is put into its place: nodes of each kind, the links and
// names the examples refer to, and a CSV file.
const char* const kFixture = R"({
  "formatVersion": 1,
  "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1981-01-01", "startingDate": "1980-01-01", "endingDate": "1981-01-01"},
  "hydrologicStateTables": [{"TableName": "Basin", "Reservoirs": ["Clear Lake"], "hydDates": ["1980-01-01", "1980-07-01"], "hydBounds": [[0.4, 0.5]]}],
  "nodes": [
    {"name": "North Fork", "type": "NonStorage"},
    {"name": "Clear Lake", "type": "Reservoir", "max_volume": 80000,
     "apoints": [0, 900, 1800], "cpoints": [0, 20000, 80000], "epoints": [5200, 5230, 5275],
     "flowpts": [0, 5000], "twelevpts": [5140, 5146]},
    {"name": "Farm Account", "type": "Reservoir", "max_volume": 30000},
    {"name": "Town Account", "type": "Reservoir", "max_volume": 10000},
    {"name": "Valley Farms", "type": "Demand"},
    {"name": "Upper Farms", "type": "Demand"},
    {"name": "Mill Junction", "type": "NonStorage"},
    {"name": "Outlet", "type": "Sink"}
  ],
  "links": [
    {"name": "North Fork to Clear Lake", "from": "North Fork", "to": "Clear Lake"},
    {"name": "Lake Release", "from": "Clear Lake", "to": "Mill Junction"},
    {"name": "Lake Bypass", "from": "North Fork", "to": "Mill Junction"},
    {"name": "Lake Last Fill", "from": "North Fork", "to": "Clear Lake"},
    {"name": "Farm Canal", "from": "Clear Lake", "to": "Valley Farms"},
    {"name": "Town Pipeline", "from": "Mill Junction", "to": "Upper Farms"},
    {"name": "Mill Bypass", "from": "North Fork", "to": "Mill Junction"},
    {"name": "Upper Canal", "from": "North Fork", "to": "Upper Farms"},
    {"name": "Lower Canal", "from": "Mill Junction", "to": "Outlet"}
  ]
})";

// The result refers into doc, so changes through it reach the document that is later dumped. It is
// valid while the nodes array is not resized.
json& NodeNamed(json& doc, const std::string& name) {
  for (auto& n : doc["nodes"])
    if (n["name"] == name) return n;
  throw std::runtime_error("no node " + name);
}

// The object of the fixture an example of `f` goes into (created when absent).
json& Place(json& doc, const D::FieldDoc& f) {
  const std::string o = f.object, g = f.group;
  if (o == "top") return doc;
  // operator[] adds a missing section as null, and update() in EveryExampleLoads turns that null
  // into an object.
  if (o == "settings" || o == "time" || o == "output" || o == "drawing") return doc[o];
  if (o == "drawingGraphics") return doc["drawing"]["graphics"];
  if (o == "rules") {
    // A module is set first so that an example for another key of rules still has one; the test
    // writes hedging.py into its temporary directory.
    doc["rules"] = {{"module", "hedging.py"}};
    return doc["rules"];
  }
  if (o == "annotation") return doc["drawing"]["annotations"][0];
  if (o == "table") return doc["hydrologicStateTables"][0];
  if (o == "group") {
    doc["reservoirGroups"] = json::array({{{"mother", "Clear Lake"}, {"children", {"Farm Account"}}}});
    return doc["reservoirGroups"][0];
  }
  if (o == "node") {
    if (g == "Non-storage nodes") return NodeNamed(doc, "North Fork");
    // This is a prefix test, so any group whose name starts with "Demands" goes to the demand
    // node. Groups matched by neither line fall through to Clear Lake, whose volume and curves
    // reservoir examples can build on.
    if (g.rfind("Demands", 0) == 0) return NodeNamed(doc, "Valley Farms");
    return NodeNamed(doc, "Clear Lake");
  }
  if (o == "nodeGraphics") return NodeNamed(doc, "Clear Lake")["graphics"];
  if (o == "resBalance") return NodeNamed(doc, "Clear Lake")["resBalance"];
  if (o == "lagEntry") {
    json& n = NodeNamed(doc, "Valley Farms");
    n["infLagi"] = json::array({{{"location", "Mill Junction"}}});
    return n["infLagi"][0];
  }
  // Index 4, counted from zero, is Farm Canal, from Clear Lake to Valley Farms. Adding a link
  // ahead of it in the fixture moves the link examples to another link.
  if (o == "link") return doc["links"][4];
  if (o == "linkGraphics") return doc["links"][4]["graphics"];
  if (o == "series") {
    json& s = NodeNamed(doc, "North Fork")["adaInflowsM"];
    // The column name must match a heading in the inflows.csv that the test writes.
    s = {{"csv", "inflows.csv"}, {"columns", "North Fork"}};
    return s;
  }
  // A newly documented object needs a branch above, or EveryExampleLoads stops here.
  throw std::runtime_error("no place for " + o);
}

TEST(FieldDocs, EveryExampleLoads) {
  TempDir dir;
  dir.Write("inflows.csv", "Date,North Fork,Dry,Wet\n1980-01-01,100,50,80\n1980-07-01,300,150,250\n");
  dir.Write("hedging.py", "def register(model, **parameters):\n    pass\n");
  for (const auto& f : D::Fields()) {
    const std::string where = std::string(f.object) + "/" + f.key;
    // The fixture is parsed afresh for each field, so one example cannot help or spoil the next.
    json doc = json::parse(kFixture);
    const json example = json::parse("{" + std::string(f.example) + "}");
    ASSERT_TRUE(example.contains(f.key)) << where << ": the example does not set " << f.key;
    json& target = Place(doc, f);
    if (std::string(f.object) == "top") {
      // A top-level example replaces a whole section; it must be accepted there, not fit the fixture.
      json one = {{"formatVersion", 1}};
      // Starting from formatVersion alone leaves nodes and links out, so errors about missing
      // names are expected and only "unknown field" messages count below.
      one.update(example);
      ModelFileResult r = LoadModelString(one.dump(), "example.json", dir.path().string());
      for (const auto& e : r.errors)
        EXPECT_EQ(e.message.find("unknown field"), std::string::npos) << where << ": " << e.ToString();
      continue;
    }
    // Inline rows take the place of the CSV source that Place put into a series, so both of its
    // keys go before the example is merged.
    if (example.contains("rows")) {
      target.erase("csv");
      target.erase("columns");
    }
    // update() merges one level deep: a key in the example replaces the fixture's whole value,
    // arrays and objects included, while other keys stay.
    target.update(example);
    ModelFileResult r = LoadModelString(doc.dump(), "example.json", dir.path().string());
    std::string errors;
    for (const auto& e : r.errors) errors += e.ToString() + "\n";
    EXPECT_TRUE(r.ok()) << where << " example " << f.example << ":\n" << errors;
  }
}

// The page states each field's range from the field table, with the table's reason.
TEST(FieldDocs, PageGivesTheTableRanges) {
  const std::string schema = ReadText(kRoot + "/docs/model.schema.json");
  const std::string page = D::RenderReference(schema);
  // Cuts the page from one anchor up to the next, so a range found belongs to that field. For the
  // last section find() gives npos, and substr() stops at the end of the page. A missing anchor
  // makes substr() throw, which also fails the test.
  auto section = [&](const std::string& anchor) {
    const auto at = page.find("<a id=\"" + anchor + "\">");
    EXPECT_NE(at, std::string::npos) << anchor;
    return page.substr(at, page.find("<a id=", at + 1) - at);
  };
  // The limits are written out here, but the reason comes from the table, so rewording it there
  // needs no change here.
  EXPECT_NE(section("node-demr").find("Range: each value -99999 to 99999 (" + std::string(F::kPriority.why) + ")"), std::string::npos);
  EXPECT_NE(section("link-maxConstant").find("0 to 999999999"), std::string::npos);
  EXPECT_NE(section("link-min").find("Default: `0`"), std::string::npos);
  EXPECT_NE(section("settings-maxit").find("Default: `100`"), std::string::npos);
  EXPECT_NE(section("resBalance-incrPriorities").find("-98999998 to 399998"), std::string::npos);
  EXPECT_NE(section("node-infil").find("12 entries of 0"), std::string::npos);
  // Object and key joined by a hyphen form the anchor id, as link and min give link-min, and the
  // heading must follow on the next line.
  for (const auto& f : D::Fields())
    EXPECT_NE(page.find(std::string("<a id=\"") + f.object + "-" + f.key + "\"></a>\n#### `" + f.key + "`"), std::string::npos)
        << f.object << "/" << f.key << " is not on the page";
}

// A documented key that the schema lacks is reported, not skipped.
TEST(FieldDocs, SchemaWithoutADocumentedPropertyIsRefused) {
  json schema = json::parse(ReadText(kRoot + "/docs/model.schema.json"));
  schema["$defs"]["link"]["properties"].erase("lnkallow");
  try {
    D::UpdateSchema(schema.dump());
    // FAIL() returns from the test rather than throwing, so the handler below sees only what
    // UpdateSchema threw.
    FAIL() << "no error";
  } catch (const FluvixException& e) {
    EXPECT_NE(std::string(e.what()).find("lnkallow"), std::string::npos) << e.what();
  }
}

// The generator's schema keeps the limits equal to the field table's ranges even where the
// committed schema had looser ones.
TEST(FieldDocs, SchemaLimitsFollowTheTable) {
  json schema = json::parse(ReadText(kRoot + "/docs/model.schema.json"));
  json& items = schema["$defs"]["link"]["properties"]["rentLimit"]["items"];
  // Only the minimum is loosened; the maximum checked below tests that the other limit agrees with
  // the table as well.
  items["minimum"] = -2147483648LL;
  const json updated = json::parse(D::UpdateSchema(schema.dump()));
  const json& got = updated["$defs"]["link"]["properties"]["rentLimit"];
  // Ranges are looked up by path, with an asterisk for each array index: one for the link and one
  // for the entry in its list.
  const F::Range& r = F::RangeOf("/links/*/rentLimit/*");
  EXPECT_EQ(got["items"]["minimum"].get<double>(), r.lo);
  EXPECT_EQ(got["items"]["maximum"].get<double>(), r.hi);
  EXPECT_NE(got["description"].get<std::string>().find("Rent limit per hydrologic state"), std::string::npos);
  // A list that may be null keeps the table's limits on its entries too.
  const json& partial = updated["$defs"]["node"]["properties"]["PartialFlows"]["items"];
  EXPECT_EQ(partial["minimum"].get<double>(), F::RangeOf("/nodes/*/PartialFlows/*").lo);
  EXPECT_EQ(partial["maximum"].get<double>(), F::RangeOf("/nodes/*/PartialFlows/*").hi);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
