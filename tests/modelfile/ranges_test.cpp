// Every number of the model file is checked against the range in the field table: each finite
// limit is accepted, so is a value just inside it, and a value just outside is rejected at its
// location. The cases are generated from the table, so a field added there is tested here.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

namespace F = ModelFileFields;

// Puts one error on each line for a failure message; an empty list gives an empty string.
std::string Joined(const std::vector<ModelFileError>& v) {
  std::string s;
  for (const auto& e : v) s += e.ToString() + "\n";
  return s;
}

// Turns a test value into JSON number text. Integers are written as plain digits without a decimal
// point or exponent. Floats get nine significant digits, enough to tell any two floats apart, so a
// value one step from its limit does not round back onto it.
std::string Number(double v, bool isInt) {
  char buf[64];
  if (isInt) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// A document with nodes A and B and a link between them; `top` goes into the top-level object,
// `nodeA` and `link` into node A and the link.
std::string Document(const std::string& top, const std::string& nodeA, const std::string& link) {
  // The fragments are spliced in as raw text, so the commas are the caller's job: `top` has to end
  // with one, `nodeA` and `link` have to start with one. An empty string for any of them still
  // leaves valid JSON. The data start date is also the date of the series rows and CSV rows built
  // below.
  return R"({"formatVersion": 1,)" + top + R"(
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1991-01-01", "startingDate": "1990-01-01", "endingDate": "1991-01-01"},
  "nodes": [{"name": "A", "type": "NonStorage")" + nodeA + R"(}, {"name": "B", "type": "Sink"}],
  "links": [{"name": "L", "from": "A", "to": "B")" + link + R"(}]
})";
}

// One field: where its value goes (value text -> document) and the pointer an error names.
struct Placement {
  // May have a side effect: the CSV placements write their file when this is called, so load the
  // returned document before calling it again with another value.
  std::function<std::string(const std::string&)> document;
  // The exact location expected in the error, with real indexes such as /nodes/0 and not the
  // table's `*` patterns.
  std::string pointer;
  // Selects a step of 1 and text without decimals; otherwise the step is a small fraction of the
  // limit.
  bool isInt;
  // An infinite end means there is no limit on that side, and the limit test skips it.
  F::Range range;
};

// The number type of a field or of a list's entries.
template <class T>
struct ElementOf {
  using type = T;
};
// Unwraps a list, so a member of type std::vector<float> is classed by float and not by the
// vector.
template <class T>
struct ElementOf<std::vector<T>> {
  using type = T;
};
template <class T>
using Element = typename ElementOf<T>::type;

// Looks at the type behind a field's member pointer, held in a variant, and needs no object of R:
// declval appears only inside decltype and never runs. For bool and string members it returns
// false and leaves isInt as it was, so callers initialise it first.
template <class R, class V>
bool IsNumber(const V& member, bool& isInt) {
  return std::visit(
      [&](auto p) {
        using T = std::remove_cvref_t<decltype(std::declval<R&>().*p)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
          return false;
        } else {
          // Whatever is not floating point counts as an integer here, for single values and for
          // list entries alike.
          isInt = !std::is_floating_point_v<Element<T>>;
          return true;
        }
      },
      member);
}

// The area-capacity-elevation and tailwater tables are parallel columns: a list of them comes
// with its companions.
std::string ListWithCompanions(const std::string& name, const std::string& value) {
  // For cpoints and the value 5 this gives cpoints [5] plus apoints, epoints and hpoints, each
  // [0]. One entry everywhere keeps the columns equally long, so the value under test is the only
  // thing that can be refused. A name in neither group comes back alone.
  std::string s = ", \"" + name + "\": [" + value + "]";
  const std::vector<std::vector<std::string>> groups = {{"apoints", "cpoints", "epoints", "hpoints"}, {"flowpts", "twelevpts"}};
  for (const auto& g : groups)
    if (std::find(g.begin(), g.end(), name) != g.end())
      for (const auto& other : g)
        if (other != name) s += ", \"" + other + "\": [0]";
  return s;
}

// Builds the cases from the field tables, one block per table. The lambdas are called after the
// loops have ended, so they capture the name by value. The directory must be the one the documents
// are loaded from, because the CSV placements write there and refer to the file by its bare name.
std::vector<Placement> Placements(const TempDir& dir) {
  std::vector<Placement> out;
  for (const auto& f : F::NodeScalars()) {
    bool isInt = false;
    // Booleans and strings have no numeric limit to step over.
    if (!IsNumber<Mnode>(f.member, isInt)) continue;
    const std::string name = f.name;
    out.push_back({[name](const std::string& v) { return Document("", ", \"" + name + "\": " + v, ""); },
                   "/nodes/0/" + name, isInt, f.range});
  }
  for (const auto& f : F::LinkScalars()) {
    bool isInt = false;
    if (!IsNumber<Mlink>(f.member, isInt)) continue;
    const std::string name = f.name;
    // From 1 on a loss coefficient makes a routing link, which needs lag factors that bring its water.
    const std::string lags = name == "loss_coef" ? ", \"lagfactors\": [1]" : "";
    out.push_back({[name, lags](const std::string& v) { return Document("", "", ", \"" + name + "\": " + v + lags); },
                   "/links/0/" + name, isInt, f.range});
  }
  for (const auto& f : F::ModelSettings()) {
    bool isInt = false;
    if (!IsNumber<Model>(f.member, isInt)) continue;
    const std::string name = f.name;
    out.push_back({[name](const std::string& v) { return Document(" \"settings\": {\"" + name + "\": " + v + "},", "", ""); },
                   "/settings/" + name, isInt, f.range});
  }
  for (const auto& f : F::ModelDrawing()) {
    const std::string name = f.name;
    // The type is not looked up for these fields: they are all stepped and written as integers.
    out.push_back({[name](const std::string& v) { return Document(" \"drawing\": {\"" + name + "\": " + v + "},", "", ""); },
                   "/drawing/" + name, true, f.range});
  }
  for (const auto& f : F::NodeLists()) {
    bool isInt = false;
    // The return value is ignored because each entry of this table is used as a number list; only
    // isInt is wanted.
    IsNumber<Mnode>(f.member, isInt);
    const std::string name = f.name;
    out.push_back({[name](const std::string& v) { return Document("", ListWithCompanions(name, v), ""); },
                   "/nodes/0/" + name + "/0", isInt, f.range});
  }
  for (const auto& f : F::LinkLists()) {
    const std::string name = f.name;
    out.push_back({[name](const std::string& v) { return Document("", "", ", \"" + name + "\": [" + v + "]"); },
                   "/links/0/" + name + "/0", true, f.range});
  }
  for (const auto& f : F::NodeMonthly()) {
    const std::string name = f.name;
    out.push_back({[name](const std::string& v) { return Document("", ", \"" + name + "\": [" + v + "]", ""); },
                   "/nodes/0/" + name + "/0", false, f.range});
  }
  for (const auto& f : F::NodeSeries()) {
    const std::string name = f.name;
    // A series row is a pair of date and value, so the value sits at index 1 of row 0, which gives
    // the pointer ending in /0/1.
    out.push_back({[name](const std::string& v) { return Document("", ", \"" + name + "\": [[\"1990-01-01\", " + v + "]]", ""); },
                   "/nodes/0/" + name + "/0/1", !f.isFloat, f.range});
    // The same values from a CSV file: the error names the file, its line and column.
    const std::string csv = dir.File(name + ".csv");
    out.push_back({[name, csv](const std::string& v) {
                     // The temporary stream is destroyed at the end of this statement, which
                     // flushes and closes the file before the document that names it is returned
                     // and loaded. Each call overwrites the previous value.
                     std::ofstream(csv, std::ios::binary) << "Date,A\n1990-01-01," << v << "\n";
                     return Document("", ", \"" + name + "\": {\"csv\": \"" + name + ".csv\"}", "");
                   },
                   "/nodes/0/" + name + "/csv", !f.isFloat, f.range});
  }

  // Fields handled by name: where each value goes. Every entry of the table with a finite limit
  // needs one (checked below).
  const std::map<std::string, std::pair<std::function<std::string(const std::string&)>, std::string>> byName = {
      {"/output/noTimeStepsInMemory",
       {[](const std::string& v) { return Document(" \"output\": {\"noTimeStepsInMemory\": " + v + "},", "", ""); },
        "/output/noTimeStepsInMemory"}},
      {"/output/variableOutputTypes/*",
       {[](const std::string& v) { return Document(" \"output\": {\"variableOutputTypes\": [" + v + "]},", "", ""); },
        "/output/variableOutputTypes/0"}},
      {"/drawing/annotations/*/ID",
       {[](const std::string& v) { return Document(" \"drawing\": {\"annotations\": [{\"ID\": " + v + "}]},", "", ""); },
        "/drawing/annotations/0/ID"}},
      {"/hydrologicStateTables/*/hydBounds/*/*",
       {[](const std::string& v) {
          return Document(" \"hydrologicStateTables\": [{\"Reservoirs\": [], \"hydBounds\": [[" + v + "]]}],", "", "");
        },
        "/hydrologicStateTables/0/hydBounds/0/0"}},
      {"/nodes/*/idstrmfraction/*",
       {[](const std::string& v) { return Document("", ", \"idstrmfraction\": [" + v + "]", ""); }, "/nodes/0/idstrmfraction/0"}},
      {"/nodes/*/watchFactors/*",
       {[](const std::string& v) { return Document("", ", \"watchFactors\": [" + v + "]", ""); }, "/nodes/0/watchFactors/0"}},
      {"/nodes/*/efft/*/*",
       {[](const std::string& v) { return Document("", ", \"ht\": [0], \"qt\": [0], \"efft\": [[" + v + "]]", ""); },
        "/nodes/0/efft/0/0"}},
      {"/nodes/*/demd/*/*", {[](const std::string& v) { return Document("", ", \"demd\": [[" + v + "]]", ""); }, "/nodes/0/demd/0/0"}},
      {"/nodes/*/pumpLagi/*/percent",
       {[](const std::string& v) { return Document("", ", \"pumpLagi\": [{\"location\": \"A\", \"percent\": " + v + "}]", ""); },
        "/nodes/0/pumpLagi/0/percent"}},
      {"/nodes/*/pumpLagi/*/numLags",
       {[](const std::string& v) { return Document("", ", \"pumpLagi\": [{\"location\": \"A\", \"numLags\": " + v + "}]", ""); },
        "/nodes/0/pumpLagi/0/numLags"}},
      {"/nodes/*/pumpLagi/*/lagInfoData/*",
       {[](const std::string& v) {
          return Document("", ", \"pumpLagi\": [{\"location\": \"A\", \"lagInfoData\": [" + v + "]}]", "");
        },
        "/nodes/0/pumpLagi/0/lagInfoData/0"}},
      {"/nodes/*/infLagi/*/percent",
       {[](const std::string& v) { return Document("", ", \"infLagi\": [{\"location\": \"A\", \"percent\": " + v + "}]", ""); },
        "/nodes/0/infLagi/0/percent"}},
      {"/nodes/*/infLagi/*/numLags",
       {[](const std::string& v) { return Document("", ", \"infLagi\": [{\"location\": \"A\", \"numLags\": " + v + "}]", ""); },
        "/nodes/0/infLagi/0/numLags"}},
      {"/nodes/*/infLagi/*/lagInfoData/*",
       {[](const std::string& v) {
          return Document("", ", \"infLagi\": [{\"location\": \"A\", \"lagInfoData\": [" + v + "]}]", "");
        },
        "/nodes/0/infLagi/0/lagInfoData/0"}},
      {"/nodes/*/resBalance/incrPriorities/*",
       {[](const std::string& v) { return Document("", ", \"resBalance\": {\"incrPriorities\": [" + v + "]}", ""); },
        "/nodes/0/resBalance/incrPriorities/0"}},
      {"/nodes/*/resBalance/targetPercentages/*",
       {[](const std::string& v) { return Document("", ", \"resBalance\": {\"targetPercentages\": [" + v + "]}", ""); },
        "/nodes/0/resBalance/targetPercentages/0"}},
      {"/nodes/*/PartialFlows/*",
       {[](const std::string& v) { return Document("", ", \"PartialFlows\": [" + v + "]", ""); }, "/nodes/0/PartialFlows/0"}},
      {"/links/*/type", {[](const std::string& v) { return Document("", "", ", \"type\": " + v); }, "/links/0/type"}},
      {"/links/*/lagfactors/*",
       {[](const std::string& v) { return Document("", "", ", \"lagfactors\": [" + v + "]"); }, "/links/0/lagfactors/0"}},
      {"/links/*/rentLimit/*",
       {[](const std::string& v) { return Document("", "", ", \"rentLimit\": [" + v + "]"); }, "/links/0/rentLimit/0"}},
      {"/links/*/maxVariable",
       {[](const std::string& v) { return Document("", "", ", \"maxVariable\": [[\"1990-01-01\", " + v + "]]"); },
        "/links/0/maxVariable/0/1"}},
      {"/links/*/maxConstant",
       {[](const std::string& v) { return Document("", "", ", \"maxConstant\": " + v); }, "/links/0/maxConstant"}},
  };
  // Integer fields among them; the rest are floats.
  const std::vector<std::string> ints = {"/output/noTimeStepsInMemory", "/output/variableOutputTypes/*",
                                         "/drawing/annotations/*/ID",   "/nodes/*/pumpLagi/*/numLags",
                                         "/nodes/*/infLagi/*/numLags",  "/nodes/*/resBalance/incrPriorities/*",
                                         "/nodes/*/PartialFlows/*",     "/links/*/type",
                                         "/links/*/rentLimit/*",        "/links/*/maxVariable",
                                         "/links/*/maxConstant"};
  for (const auto& r : F::HandledByName()) {
    // With no finite end there is nothing to step over, so such an entry needs no case in byName.
    if (std::isinf(r.range.lo) && std::isinf(r.range.hi)) continue;
    auto it = byName.find(r.where);
    if (it == byName.end()) {
      // A non-fatal failure, so one run reports every entry that lacks a case.
      ADD_FAILURE() << r.where << " has a range but no case here";
      continue;
    }
    // The lookup uses the table's pattern text. A new integer field has to be added to ints as
    // well as byName, or it would be stepped as a float: a limit of 0 would then be tried with
    // 1e-06.
    const bool isInt = std::find(ints.begin(), ints.end(), r.where) != ints.end();
    out.push_back({it->second.first, it->second.second, isInt, r.range});
  }
  return out;
}

// Loads three documents for each finite limit. For an integer range of 0 to 100 the values 0, 1,
// 100 and 99 must load, while -1 and 101 must be refused.
TEST(ModelFileRanges, EveryLimitIsAcceptedAndTheValueBeyondItIsNot) {
  TempDir dir;
  for (const Placement& p : Placements(dir)) {
    for (const bool upper : {false, true}) {
      const double limit = upper ? p.range.hi : p.range.lo;
      if (std::isinf(limit)) continue;
      // The float step is a millionth of the limit but at least 1e-6: a limit of 100 gives 0.0001,
      // and a limit of 0 still gives a step above zero. That is several times the spacing of
      // floats near the limit, so it survives conversion to float.
      const double step = p.isInt ? 1.0 : std::max(std::fabs(limit) * 1e-6, 1e-6);
      // Points into the range from either end, so subtracting it leaves the range. At an upper
      // integer limit of 100 it is -1, and limit - inward is 101.
      const double inward = upper ? -step : step;
      // The range has to be at least one step wide, or the inner value would pass the opposite
      // limit.
      for (const double v : {limit, limit + inward}) {
        const std::string text = Number(v, p.isInt);
        const std::string doc = p.document(text);
        // The stream is closed at the end of the statement, so the loader sees the whole text. The
        // same file name is reused and truncated for each value.
        std::ofstream(dir.File("m.json"), std::ios::binary) << doc;
        ModelFileResult r = LoadModelFile(dir.File("m.json"));
        EXPECT_TRUE(r.ok()) << p.pointer << " = " << text << ":\n" << Joined(r.errors);
      }
      const std::string outside = Number(limit - inward, p.isInt);
      std::ofstream(dir.File("m.json"), std::ios::binary) << p.document(outside);
      ModelFileResult r = LoadModelFile(dir.File("m.json"));
      EXPECT_EQ(r.model, nullptr) << p.pointer << " = " << outside;
      // Fatal because errors[0] is read next. Exactly one error is expected: a value out of range
      // must not set off further complaints elsewhere in the document.
      ASSERT_EQ(r.errors.size(), 1u) << p.pointer << " = " << outside << ":\n" << Joined(r.errors);
      EXPECT_EQ(r.errors[0].pointer, p.pointer) << r.errors[0].ToString();
      // Tells a range error from another kind of error at the same place, such as a wrong type.
      EXPECT_NE(r.errors[0].message.find("out of range"), std::string::npos) << r.errors[0].ToString();
    }
  }
}

// Every number of the file has a documented range (the field reference is generated from it).
TEST(ModelFileRanges, EveryNumberHasARangeWithAReason) {
  // Only needed to build the placements; no document function is called here, so no CSV file is
  // written.
  TempDir dir;
  // The std::string wrapper makes this a comparison of text and not of addresses.
  for (const Placement& p : Placements(dir)) EXPECT_NE(std::string(p.range.why), "") << p.pointer;
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
