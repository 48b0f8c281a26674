// The "How to model" page and its examples: every example runs, every figure in the page's result
// tables is the one the run writes, every model fragment is copied from its file, and each
// example has the effect the page describes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "tests/docs/docs_support.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

// Checks a documentation page against the program, and the example models against arithmetic
// redone from their JSON. ReadPage splits the page into marked tables and fragments. RunFile runs
// a model into the fixture's temporary folder, and ReadTable turns its node and link tables into
// nested maps, looked up by step date, object name and column. The first tests hold the page to
// the files and runs; the later ones recompute what each example should show. Cells stay text
// until Node or Link turns them into numbers, so the page's figures are compared character by
// character.
const char* const kPage = "docs/how-to-model.md";
const char* const kExamples = "examples/howto";

using DocsTest::Source;
using DocsTest::Text;

// The text with every run of white space as one blank, so that prose may be re-wrapped.
std::string Flat(const std::string& text) {
  // A blank is added only after a character that is not one, so leading white space vanishes and a
  // trailing run leaves a single blank.
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

// A final newline adds no empty last line. A carriage return stays on its line, since Text reads
// in binary.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  // Without this return, substr would throw for a text of blanks alone, as its start would be
  // npos.
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits one CSV line with a flag for being inside quotes: there a comma is text and a doubled
// quote stands for one. The line x,"y,""z""", gives three fields: x, then y,"z", then an empty
// one.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cur += '"', ++i;
      else if (c == '"') quoted = false;
      else cur += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no comma after it, so it is added here; an empty line therefore gives one
  // empty field, not none.
  out.push_back(cur);
  return out;
}

// Gives no cells for a line that does not start and end with a pipe, which is how ReadPage finds
// the end of a table. The outer pipes are cut off before splitting, or the first cell would be an
// empty one.
std::vector<std::string> TableCells(const std::string& line) {
  std::vector<std::string> out;
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '|' || t.back() != '|') return out;
  t = t.substr(1, t.size() - 2);
  std::istringstream in(t);
  for (std::string cell; std::getline(in, cell, '|');) out.push_back(Trim(cell));
  return out;
}

// One results table of a run: for each step date (YYYY-MM-DD), object name and column, the cell.
using Table = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// Keys each cell by the row's date and name, then by its column heading. A later row with the same
// date and name overwrites the earlier one. An empty or absent file gives an empty table, while a
// header without date or name throws.
Table ReadTable(const fs::path& csv) {
  Table t;
  const std::vector<std::string> lines = Lines(Text(csv));
  if (lines.empty()) return t;
  const std::vector<std::string> header = CsvFields(lines[0]);
  const auto col = [&](const std::string& name) {
    // For an unknown heading this is header.size(), which the check below relies on.
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t date = col("date"), name = col("name");
  if (date == header.size() || name == header.size()) throw std::runtime_error(csv.string() + " has no date or name column");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = CsvFields(lines[i]);
    // Skips lines whose field count differs from the header's, such as an empty one; indexing them
    // by header position could run past their end.
    if (f.size() != header.size()) continue;
    for (std::size_t k = 0; k < header.size(); ++k) t[f[date]][f[name]][header[k]] = f[k];
  }
  return t;
}

// What one run left behind. The status is -1 until RunModel has returned, and the tables stay
// empty when the run wrote none, so check the status before reading figures.
struct Results {
  int status = -1;
  std::string out, err;
  Table nodes, links;
  std::vector<std::string> dates;  // step dates, in order

  const std::string& Cell(const Table& t, const std::string& date, const std::string& name, const std::string& col) const {
    // Static because the function returns a reference: a local string would be gone by the time
    // the caller reads it.
    static const std::string none = "(missing)";
    const auto d = t.find(date);
    if (d == t.end()) return none;
    const auto n = d->second.find(name);
    if (n == d->second.end()) return none;
    const auto c = n->second.find(col);
    return c == n->second.end() ? none : c->second;
  }
  // A node's or a link's figure as a number, at the step starting on `date`.
  long Node(const std::string& date, const std::string& name, const std::string& col) const {
    return Number(nodes, date, name, col);
  }
  long Link(const std::string& date, const std::string& name, const std::string& col) const {
    return Number(links, date, name, col);
  }
  long Number(const Table& t, const std::string& date, const std::string& name, const std::string& col) const {
    const std::string& cell = Cell(t, date, name, col);
    try {
      // stol throws on an empty cell and on "(missing)". The catch replaces its bare message with
      // the object, column and date, so a failed lookup can be traced from the test output.
      return std::stol(cell);
    } catch (const std::exception&) {
      throw std::runtime_error(name + " " + col + " on " + date + " is '" + cell + "', not a number");
    }
  }
};

// Gives each test its own temporary folder, removed with everything in it afterwards. Both the
// runs' outputs and the changed models go there, so the source tree is only read.
class HowToModel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("fluvix-howto-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a model file into a folder of its own, as `fluvix run FILE --out DIR` does.
  Results RunFile(const fs::path& file) {
    // A new folder for each run, because an example and its changed copy share a file name and so
    // would write tables of the same name.
    const fs::path out = dir_ / ("out-" + std::to_string(runs_++));
    RunOptions o;
    o.file = file.string();
    o.outDir = out.string();
    o.quiet = true;
    o.progress = false;
    std::ostringstream so, se;
    Results r;
    r.status = RunModel(o, so, se);
    r.out = so.str();
    r.err = se.str();
    const std::string base = file.stem().string();
    // A run that stops early may lack a table. The map then stays empty and the caller still gets
    // the status and messages, which the infeasible case needs.
    if (fs::exists(out / (base + "_nodes.csv"))) r.nodes = ReadTable(out / (base + "_nodes.csv"));
    if (fs::exists(out / (base + "_links.csv"))) r.links = ReadTable(out / (base + "_links.csv"));
    // The map is sorted by its text keys, and dates written YYYY-MM-DD sort in time order, so the
    // list is chronological.
    for (const auto& [date, objects] : r.nodes) r.dates.push_back(date);
    return r;
  }
  Results RunExample(const std::string& name) {
    Results r = RunFile(Source(std::string(kExamples) + "/" + name));
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void. The caller gets the results even after a failure.
    EXPECT_EQ(r.status, kRunCompleted) << name << ": " << r.err;
    return r;
  }
  // A changed copy of an example, written into the test's folder under the same name.
  fs::path Variant(const std::string& name, const std::function<void(Json&)>& change) {
    // The change works on a parsed copy, so the example itself is untouched. Keeping the file name
    // keeps the stem, from which RunFile works out the table names.
    Json j = Json::parse(Text(Source(std::string(kExamples) + "/" + name)));
    change(j);
    const fs::path p = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anyone runs it.
    std::ofstream(p) << j.dump(2);
    return p;
  }
  static Json Example(const std::string& name) { return Json::parse(Text(Source(std::string(kExamples) + "/" + name))); }
  // Finds an object by its name in a list and throws if there is none, so a renamed object stops
  // the test with a clear message. The result refers into the list, which must outlive it.
  static const Json& Named(const Json& list, const std::string& name) {
    for (const Json& o : list)
      if (o.at("name") == name) return o;
    throw std::runtime_error("no object named " + name);
  }
  // The same search on a list that may be changed: what is assigned through the result lands in
  // the document that Variant then writes.
  static Json& Named(Json& list, const std::string& name) {
    for (Json& o : list)
      if (o.at("name") == name) return o;
    throw std::runtime_error("no object named " + name);
  }

  fs::path dir_;
  int runs_ = 0;
};

// ---- The page against the program ---------------------------------------------------------------

// A results table follows a line "<!-- results: examples/howto/FILE.json -->". Its first column is
// the month (YYYY-MM), every other header names an object and a column of the result tables, the
// column last: "Canal flow", "Lake storage_end".
struct PageTable {
  std::string file;
  // Counted from 1 and pointing at the marker, so that failure messages can give a place on the
  // page.
  int line = 0;
  std::vector<std::string> header;
  std::vector<std::pair<int, std::vector<std::string>>> rows;  // page line, cells
};

// A model fragment is the ```json block after "<!-- fragment: examples/howto/FILE.json -->".
struct PageFragment {
  std::string file;
  int line = 0;
  std::vector<std::string> lines;
};

// Returns the path inside a marker line of the given kind, or an empty text for any other line.
// The size test keeps four characters for the closing part, so the opening and closing cannot
// share a blank and the length passed to substr cannot wrap below zero.
std::string Marked(const std::string& line, const std::string& kind) {
  const std::string open = "<!-- " + kind + ": ";
  const std::string t = Trim(line);
  if (t.rfind(open, 0) != 0 || t.size() < open.size() + 4 || t.substr(t.size() - 4) != " -->") return "";
  return Trim(t.substr(open.size(), t.size() - open.size() - 4));
}

struct Page {
  std::string text;
  std::vector<PageTable> tables;
  std::vector<PageFragment> fragments;
};

// Walks the page once and, at each marker, reads ahead with a second index, skipping empty lines
// between the marker and its block. A marker with nothing usable after it is still recorded, with
// no rows or lines, so the tests can report it.
Page ReadPage() {
  Page p;
  p.text = Text(Source(kPage));
  const std::vector<std::string> lines = Lines(p.text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::string f = Marked(lines[i], "results"); !f.empty()) {
      PageTable t;
      t.file = f;
      t.line = static_cast<int>(i) + 1;
      std::size_t k = i + 1;
      while (k < lines.size() && Trim(lines[k]).empty()) ++k;
      if (k < lines.size()) t.header = TableCells(lines[k]);
      for (k += 2; k < lines.size() && !TableCells(lines[k]).empty(); ++k)
        t.rows.emplace_back(static_cast<int>(k) + 1, TableCells(lines[k]));
      p.tables.push_back(t);
    }
    if (std::string f = Marked(lines[i], "fragment"); !f.empty()) {
      PageFragment g;
      g.file = f;
      g.line = static_cast<int>(i) + 1;
      std::size_t k = i + 1;
      while (k < lines.size() && Trim(lines[k]).empty()) ++k;
      // Only a block opened as json counts. Otherwise the fragment keeps no lines, which the test
      // of copied fragments reports.
      if (k < lines.size() && Trim(lines[k]) == "```json")
        for (++k; k < lines.size() && Trim(lines[k]) != "```"; ++k) g.lines.push_back(lines[k]);
      p.fragments.push_back(g);
    }
  }
  return p;
}

// Builds the paths as the page's markers write them, from the source root with forward slashes, so
// they can be looked up directly among the page's names. Subfolders are not searched.
std::vector<std::string> ExampleFiles() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(Source(kExamples)))
    if (e.path().extension() == ".json") out.push_back(std::string(kExamples) + "/" + e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Checks both directions: each example file must appear on the page with a command, table and
// fragment, and each file the page's markers name must exist. An example added without its text
// fails, and so does text left behind after a file is removed.
TEST_F(HowToModel, EveryExampleHasItsCommandAFragmentAndAResultsTableOnThePage) {
  const Page page = ReadPage();
  const std::vector<std::string> files = ExampleFiles();
  ASSERT_FALSE(files.empty());
  std::set<std::string> tabled, fragmented;
  for (const PageTable& t : page.tables) tabled.insert(t.file);
  for (const PageFragment& f : page.fragments) fragmented.insert(f.file);
  for (const std::string& f : files) {
    EXPECT_THAT(page.text, HasSubstr("fluvix run " + f + " --out ")) << f;
    EXPECT_TRUE(tabled.count(f)) << f << " has no results table on the page";
    EXPECT_TRUE(fragmented.count(f)) << f << " has no fragment on the page";
  }
  for (const std::string& f : tabled) EXPECT_TRUE(fs::exists(Source(f))) << kPage << ": results of a missing file " << f;
  for (const std::string& f : fragmented) EXPECT_TRUE(fs::exists(Source(f))) << kPage << ": fragment of a missing file " << f;
}

TEST_F(HowToModel, EveryFigureInThePagesResultTablesIsTheRunsOwn) {
  const Page page = ReadPage();
  ASSERT_FALSE(page.tables.empty());
  // Each model is run once and its results kept, even if several tables on the page show it.
  std::map<std::string, Results> runs;
  for (const PageTable& t : page.tables) {
    const std::string where = std::string(kPage) + ":" + std::to_string(t.line);
    if (!runs.count(t.file)) runs[t.file] = RunFile(Source(t.file));
    const Results& r = runs[t.file];
    ASSERT_EQ(r.status, kRunCompleted) << where << ": " << t.file << ": " << r.err;
    ASSERT_GE(t.header.size(), 2u) << where;
    EXPECT_EQ(t.header[0], "Month") << where;
    EXPECT_FALSE(t.rows.empty()) << where;
    for (const auto& [line, cells] : t.rows) {
      const std::string at = std::string(kPage) + ":" + std::to_string(line);
      ASSERT_EQ(cells.size(), t.header.size()) << at;
      // The page gives months and the tables give days: 2001-03 becomes 2001-03-01. A step must
      // therefore start on the first of the month to be shown on the page.
      const std::string date = cells[0] + "-01";
      ASSERT_TRUE(r.nodes.count(date)) << at << ": no step starts on " << date;
      for (std::size_t c = 1; c < cells.size(); ++c) {
        const std::string& h = t.header[c];
        // Splits at the last blank, because object names may contain blanks while column names may
        // not: "River to Sea flow" is the object "River to Sea" and the column "flow".
        const auto space = h.rfind(' ');
        ASSERT_NE(space, std::string::npos) << at << ": header '" << h << "' needs an object and a column";
        const std::string name = h.substr(0, space), column = h.substr(space + 1);
        const bool node = r.nodes.at(date).count(name) > 0, link = r.links.count(date) && r.links.at(date).count(name) > 0;
        // Two unequal flags mean exactly one is true. Both false is a name the run does not know;
        // both true is a name shared by a node and a link, which would leave the figure ambiguous.
        ASSERT_NE(node, link) << at << ": '" << name << "' must name exactly one node or link";
        const std::string& value = r.Cell(node ? r.nodes : r.links, date, name, column);
        // Compared as text, so the page must show the figure exactly as written: 7.0 does not
        // match 7.
        EXPECT_EQ(cells[c], value) << at << ": " << h << " in " << cells[0];
      }
    }
  }
}

// A fragment may leave lines out ("..."); the lines it shows appear in the file in the same order.
TEST_F(HowToModel, EveryFragmentOnThePageIsCopiedFromItsFile) {
  const Page page = ReadPage();
  ASSERT_FALSE(page.fragments.empty());
  for (const PageFragment& g : page.fragments) {
    const std::string where = std::string(kPage) + ":" + std::to_string(g.line);
    ASSERT_FALSE(g.lines.empty()) << where << ": no ```json block after the marker";
    const std::vector<std::string> file = Lines(Text(Source(g.file)));
    // The position in the file only moves forward through the whole fragment, which is what
    // enforces the order.
    std::size_t k = 0;
    for (const std::string& raw : g.lines) {
      std::string line = Trim(raw);
      if (line.empty() || line == "...") continue;
      // A trailing comma is dropped because the page may show as last an entry that others follow
      // in the file, or the reverse. The search is for a part of the line, so indentation does not
      // matter either.
      if (line.back() == ',') line.pop_back();
      while (k < file.size() && file[k].find(line) == std::string::npos) ++k;
      EXPECT_LT(k, file.size()) << where << ": '" << line << "' is not in " << g.file << " (in this order)";
      if (k == file.size()) break;
      // Steps past the matched line, so that one line of the file cannot stand for two equal lines
      // of the fragment.
      ++k;
    }
  }
}

// But the tie example's warning about its two equal priorities, which it shows on purpose.
TEST_F(HowToModel, EveryExampleRunsWithoutWarnings) {
  for (const std::string& f : ExampleFiles()) {
    const Results r = RunFile(Source(f));
    EXPECT_EQ(r.status, kRunCompleted) << f << ": " << r.err;
    const bool tie = f == "examples/howto/priority-tie.json";
    // The newline belongs to the text searched for: without it, a count of 10 would pass for 1.
    EXPECT_THAT(r.out, HasSubstr(tie ? "warnings and errors  1\n" : "warnings and errors  0\n")) << f;
    if (tie) {
      EXPECT_THAT(r.out, HasSubstr("have the same priority (10) and draw on the same water")) << f;
    }
    EXPECT_FALSE(r.nodes.empty()) << f;
  }
}

// ---- The effect of each example ------------------------------------------------------------------

TEST_F(HowToModel, ACanalNeverCarriesMoreThanItsCapacityAndCarriesItWhenTheRiverHasMore) {
  const Json model = Example("capacity.json");
  // Limits are read from the model, here and in the tests below, so an example's numbers can
  // change without changing its test.
  const long capacity = Named(model["links"], "Canal").at("maxConstant").get<long>();
  const Results r = RunExample("capacity.json");
  int full = 0, waterBound = 0;
  for (const std::string& d : r.dates) {
    const long canal = r.Link(d, "Canal", "flow"), inflow = r.Node(d, "River", "inflow");
    EXPECT_LE(canal, capacity) << d;
    EXPECT_EQ(r.Link(d, "Canal", "hi"), capacity) << d;
    // With a capacity of 100, an inflow of 80 gives a canal flow of 80 and nothing to the sea; an
    // inflow of 130 gives 100 and leaves 30.
    EXPECT_EQ(canal, std::min(capacity, inflow)) << d;  // the farm wants more than either
    if (canal == capacity) {
      ++full;
      EXPECT_EQ(r.Link(d, "River to Sea", "flow"), inflow - capacity) << d;
    } else {
      ++waterBound;
      EXPECT_EQ(r.Link(d, "River to Sea", "flow"), 0) << d;
    }
    EXPECT_EQ(r.Node(d, "Farm", "shortage"), r.Node(d, "Farm", "demand") - canal) << d;
  }
  // Both kinds of month must occur, or one of the branches above would have passed without
  // checking anything.
  EXPECT_GT(full, 0);
  EXPECT_GT(waterBound, 0);
}

// Recomputes the return flow from the infiltration the run itself reports. Each month's
// infiltration is spread over that month and the following ones by the lag fractions, so a month's
// return is the sum of shares from several earlier months.
TEST_F(HowToModel, InfiltratedWaterReturnsBelowInTheLaterMonthsOfItsLagTable) {
  const Json model = Example("return-flow.json");
  const Json& farm = Named(model["nodes"], "Farm");
  const Json& entry = farm.at("infLagi").at(0);
  const std::vector<double> lags = entry.at("lagInfoData").get<std::vector<double>>();
  const double rate = farm.at("adaInfiltrationsM").at(0).at(1).get<double>();
  const Results r = RunExample("return-flow.json");
  std::vector<long> infiltrated;
  for (std::size_t t = 0; t < r.dates.size(); ++t) {
    const std::string& d = r.dates[t];
    const long delivered = r.Link(d, "Farm Canal", "flow");
    infiltrated.push_back(r.Node(d, "Farm", "infiltration"));
    EXPECT_EQ(infiltrated.back(), std::lround(rate * static_cast<double>(delivered))) << d;
    double returned = 0;
    // With lags 0.5, 0.3, 0.2 and infiltrations 100, 60, 0, the third month returns 0 + 18 + 20 =
    // 38. The bound p <= t keeps t - p from wrapping below zero in the first months. Rounding
    // comes after the sum; rounding each share could differ by a unit.
    for (std::size_t p = 0; p < lags.size() && p <= t; ++p) returned += lags[p] * static_cast<double>(infiltrated[t - p]);
    EXPECT_EQ(r.Node(d, "Lower River", "from_groundwater"), std::lround(returned)) << d;
    EXPECT_EQ(r.Link(d, "Lower River to Sea", "flow"), r.Link(d, "Upper Reach", "flow") + std::lround(returned)) << d;
  }
  // Nothing is left on its way once the last return has arrived.
  EXPECT_EQ(r.Node(r.dates.back(), "Lower River", "in_transit"), 0);
  EXPECT_GT(r.Node(r.dates.back(), "Lower River", "from_groundwater"), 0);  // returns outlast the farm's diversions
}

TEST_F(HowToModel, AMinimumFlowHoldsWhileTheDemandGoesShort) {
  const Json model = Example("minimum-flow.json");
  const long minimum = Named(model["links"], "River to Sea").at("min").get<long>();
  const Results r = RunExample("minimum-flow.json");
  int shortAtMinimum = 0;
  for (const std::string& d : r.dates) {
    const long river = r.Link(d, "River to Sea", "flow");
    EXPECT_GE(river, minimum) << d;
    if (r.Node(d, "Farm", "shortage") > 0) {
      // A shortage while the river carries more than its minimum would mean water was withheld
      // from the farm without need, so equality is asked for here, not just the lower bound.
      EXPECT_EQ(river, minimum) << d;  // the farm takes everything above the minimum
      ++shortAtMinimum;
    }
  }
  EXPECT_GT(shortAtMinimum, 0);
}

TEST_F(HowToModel, AMinimumFlowTheRiverCannotCarryStopsTheRunAtThatStep) {
  const Json model = Example("minimum-flow.json");
  const long minimum = Named(model["links"], "River to Sea").at("min").get<long>();
  const fs::path low = Variant("minimum-flow.json", [&](Json& j) {
    // Only the last inflow row is lowered, to 50 below what the link must carry, so the shortfall
    // belongs to the end of the series.
    Named(j["nodes"], "River").at("adaInflowsM").back()[1] = minimum - 50;
  });
  const Results r = RunFile(low);
  EXPECT_EQ(r.status, kRunInfeasible) << r.err;
  EXPECT_THAT(r.err, HasSubstr("!!! No Feasible Solution in Current Period !!! Bye!"));
}

TEST_F(HowToModel, TheSeniorDemandIsServedBeforeTheJuniorGetsAnything) {
  const Results r = RunExample("priorities.json");
  long seniorShort = 0, juniorShort = 0;
  for (const std::string& d : r.dates) {
    const long city = r.Node(d, "City", "shortage"), farm = r.Node(d, "Farm", "shortage");
    seniorShort += city;
    juniorShort += farm;
    if (city > 0) {
      // A shortage equal to the whole demand means nothing was delivered. Any delivery to Farm
      // while City is short would break the order of priorities.
      EXPECT_EQ(farm, r.Node(d, "Farm", "demand")) << d;  // the junior got nothing
    }
    // City gets the smaller of its demand and the river's inflow, as if Farm were not there: a
    // demand of 40 with an inflow of 30 gives 30.
    EXPECT_EQ(r.Link(d, "City Pipeline", "flow"), std::min(r.Node(d, "City", "demand"), r.Node(d, "River", "inflow"))) << d;
  }
  EXPECT_GT(juniorShort, 0);
  EXPECT_LT(seniorShort, juniorShort);
  const int firstJuniorShortage = static_cast<int>(
      std::find_if(r.dates.begin(), r.dates.end(), [&](const std::string& d) { return r.Node(d, "Farm", "shortage") > 0; }) -
      r.dates.begin());
  // In the first month Farm runs short, City must still be whole, so the shortage is seen to reach
  // the junior first.
  EXPECT_EQ(r.Node(r.dates[static_cast<std::size_t>(firstJuniorShortage)], "City", "shortage"), 0);
}

// With equal priorities the shortage is not shared: the demand listed first in the file is short
// first, whichever it is.
TEST_F(HowToModel, ATieIsNotSharedAndTheDemandListedFirstGoesShortFirst) {
  // Looks at the first month with any shortage and names the demand that is short alone. "both"
  // and "none" are no demand's name, so either result fails the comparisons below.
  const auto firstShort = [](const Results& r) {
    for (const std::string& d : r.dates) {
      const long city = r.Node(d, "City", "shortage"), farm = r.Node(d, "Farm", "shortage");
      if (city > 0 && farm == 0) return std::string("City");
      if (farm > 0 && city == 0) return std::string("Farm");
      if (farm > 0 && city > 0) return std::string("both");
    }
    return std::string("none");
  };
  const Json model = Example("priority-tie.json");
  // The rest of the test means something only while the two priorities are equal, so a difference
  // stops it here.
  ASSERT_EQ(Named(model["nodes"], "City").at("demr"), Named(model["nodes"], "Farm").at("demr"));
  const Results asGiven = RunExample("priority-tie.json");
  // Relies on the two demands being the second and third nodes of the file; the swap below uses
  // the same positions. Inserting a node before them breaks both.
  const std::string first = model["nodes"][1]["name"];
  EXPECT_EQ(firstShort(asGiven), first);
  for (const std::string& d : asGiven.dates) {
    const long city = asGiven.Node(d, "City", "shortage"), farm = asGiven.Node(d, "Farm", "shortage");
    // Not shared: while both are short, the one listed first gets nothing.
    if (city > 0 && farm > 0) {
      EXPECT_EQ(asGiven.Node(d, first, "shortage"), asGiven.Node(d, first, "demand")) << d;
    }
  }

  const fs::path swapped = Variant("priority-tie.json", [](Json& j) { std::swap(j["nodes"][1], j["nodes"][2]); });
  const Results other = RunFile(swapped);
  ASSERT_EQ(other.status, kRunCompleted) << other.err;
  // Only the order in the file has changed, so the demand that goes short first must change with
  // it.
  EXPECT_EQ(firstShort(other), first == "City" ? "Farm" : "City");
}

// The tie example with equal shares: in every month each demand gets the common fraction of its
// demand to the unit (the example's slices are no larger than one unit of either demand), and
// so in the file's order or the other.
TEST_F(HowToModel, EqualSharesGiveTiedDemandsTheSameFractionToTheUnit) {
  const Json model = Example("equal-shares.json");
  const Json tie = Example("priority-tie.json");
  // Nodes and links must equal those of the tie example, so that a different result can only come
  // from the rest of the model, where the equal shares are set.
  EXPECT_EQ(model["nodes"], tie["nodes"]);
  EXPECT_EQ(model["links"], tie["links"]);
  EXPECT_EQ(model["settings"].at("equalShares"), 1);
  const auto check = [](const Results& r) {
    int shortMonths = 0;
    for (const std::string& d : r.dates) {
      const long cityDemand = r.Node(d, "City", "demand"), farmDemand = r.Node(d, "Farm", "demand");
      const long city = cityDemand - r.Node(d, "City", "shortage"), farm = farmDemand - r.Node(d, "Farm", "shortage");
      // With demands of 60 and 40 and 50 delivered in all, the fraction is 0.5, so City should get
      // 30 and Farm 20, each within one unit. The fraction comes from the run's own total, so this
      // tests the split and not the amount available.
      const double fraction = static_cast<double>(city + farm) / static_cast<double>(cityDemand + farmDemand);
      EXPECT_LE(std::abs(static_cast<double>(city) - fraction * static_cast<double>(cityDemand)), 1.0) << d;
      EXPECT_LE(std::abs(static_cast<double>(farm) - fraction * static_cast<double>(farmDemand)), 1.0) << d;
      if (fraction < 1) ++shortMonths;
    }
    // A fixed count, because months with full supply meet the tolerance trivially. It has to be
    // revised if the example's inflows or demands change.
    EXPECT_EQ(shortMonths, 4);
  };
  const Results asGiven = RunExample("equal-shares.json");
  ASSERT_EQ(asGiven.status, kRunCompleted) << asGiven.err;
  check(asGiven);
  EXPECT_THAT(asGiven.out, HasSubstr("warnings and errors  0\n"));
  const fs::path swapped = Variant("equal-shares.json", [](Json& j) { std::swap(j["nodes"][1], j["nodes"][2]); });
  const Results other = RunFile(swapped);
  ASSERT_EQ(other.status, kRunCompleted) << other.err;
  // The same check in the other order shows that the place in the file no longer decides who goes
  // short.
  check(other);
}

TEST_F(HowToModel, AReservoirFollowsItsRuleCurveAndReleasesWhatIsAboveIt) {
  const Results r = RunExample("rule-curve.json");
  int atTarget = 0, below = 0;
  for (const std::string& d : r.dates) {
    const long storage = r.Node(d, "Lake", "storage_end"), target = r.Node(d, "Lake", "storage_target");
    EXPECT_LE(storage, target) << d;
    EXPECT_EQ(r.Node(d, "Town", "shortage"), 0) << d;
    EXPECT_EQ(r.Node(d, "Lake", "spill"), 0) << d;
    // Water is released only from a lake at its target: a release in a month that ends below it
    // would have spent water the rule curve wanted kept.
    if (r.Link(d, "Lake Release", "flow") > 0) {
      EXPECT_EQ(storage, target) << d;
      ++atTarget;
    } else {
      ++below;
    }
  }
  // The run must show both a month with a release at the target and one without a release.
  EXPECT_GT(atTarget, 0);
  EXPECT_GT(below, 0);
}

TEST_F(HowToModel, ASeasonalVolumeLimitCapsTheTotalOfEachSeasonAndRestartsOnTheSeasonDate) {
  const Json model = Example("seasonal-limit.json");
  const long limit = Named(model["links"], "Contract Canal").at("lnkallow").get<long>();
  // Takes the month digits from the date, so 2001-10-01 gives 10. The year and day are ignored.
  const std::string seasonMonth = model["time"]["seasCapDate"].get<std::string>().substr(5, 2);
  const Results r = RunExample("seasonal-limit.json");
  long total = 0;
  int restarts = 0, reached = 0;
  for (const std::string& d : r.dates) {
    if (d.substr(5, 2) == seasonMonth) {
      // Reset before this month's flow is added, so the month of the season date counts toward the
      // new season.
      total = 0;
      ++restarts;
    }
    total += r.Link(d, "Contract Canal", "flow");
    EXPECT_LE(total, limit) << d;
    EXPECT_EQ(r.Link(d, "Contract Canal", "seasonal_total"), total) << d;
    // With a limit of 100, flows of 60 and 40 reach it in the second month, and later months with
    // no flow stay there until the reset. In each of them Town must be short, which shows that the
    // limit binds and not a lack of demand.
    if (total == limit) {
      ++reached;
      EXPECT_GT(r.Node(d, "Town", "shortage"), 0) << d;
    }
  }
  // Exactly one restart means the run covers parts of two seasons; with none, the reset would go
  // untested.
  EXPECT_EQ(restarts, 1);
  EXPECT_GT(reached, 0);
}

TEST_F(HowToModel, ACapacitySeriesGivesEachMonthTheCapacityOfItsRow) {
  const Json model = Example("capacity-by-month.json");
  const Json& rows = Named(model["links"], "Canal").at("maxVariable");
  const Results r = RunExample("capacity-by-month.json");
  for (const std::string& d : r.dates) {
    long capacity = -1;
    // The last row dated on or before the step wins, so the rows must be in date order. With rows
    // from 2001-01-01 and 2001-04-01, the March step takes the first. The dates compare correctly
    // as text; if no row applies, -1 remains and the check fails.
    for (const Json& row : rows)
      if (row[0].get<std::string>() <= d) capacity = row[1].get<long>();
    EXPECT_EQ(r.Link(d, "Canal", "hi"), capacity) << d;
    EXPECT_EQ(r.Link(d, "Canal", "flow"), std::min(capacity, r.Node(d, "Farm", "demand"))) << d;
  }
}

TEST_F(HowToModel, TheDemandOfEachStepIsTheColumnOfTheStateTheLakeStartsItIn) {
  const Json model = Example("wet-dry-years.json");
  const Json& lake = Named(model["nodes"], "Lake");
  const double capacity = lake.at("max_volume").get<double>();
  const double bound = model["hydrologicStateTables"][0]["hydBounds"][0][0].get<double>();
  const Json& demands = Named(model["nodes"], "City").at("adaDemandsM")[0];
  const Results r = RunExample("wet-dry-years.json");
  std::set<long> states;
  for (const std::string& d : r.dates) {
    const double fraction = static_cast<double>(r.Node(d, "Lake", "storage_start")) / capacity;
    // Strictly above the bound: with a capacity of 1000 and a bound of 0.5, a start at 500 gives
    // state 0 and one at 501 gives state 1. The storage at the start of the step is used, as the
    // demand must be known before the step is solved.
    const long state = fraction > bound ? 1 : 0;
    states.insert(state);
    EXPECT_EQ(r.Node(d, "City", "hydrologic_state"), state) << d;
    // The demands begin at the second element of the row, hence the 1 added to the state.
    EXPECT_EQ(r.Node(d, "City", "demand"), demands[static_cast<std::size_t>(1 + state)].get<long>()) << d;
    EXPECT_EQ(r.Node(d, "City", "shortage"), 0) << d;
  }
  // Both states must occur, or one demand column would never have been read.
  EXPECT_EQ(states, (std::set<long>{0, 1}));
}

TEST_F(HowToModel, AnExchangeDiversionTakesNoMoreThanTheImportAndLeavesTheSeniorWhole) {
  const Results r = RunExample("exchange.json");
  int limited = 0;
  for (const std::string& d : r.dates) {
    const long town = r.Link(d, "Town Intake", "flow"), imported = r.Link(d, "Import Outfall", "flow");
    EXPECT_EQ(imported, r.Node(d, "Import", "inflow")) << d;
    EXPECT_EQ(town, std::min(imported, r.Node(d, "Town", "demand"))) << d;
    // Counts the months in which the import is what holds Town back: it took all of it and is
    // still short. Months limited by the demand alone would prove nothing about the exchange.
    if (town == imported && r.Node(d, "Town", "shortage") > 0) ++limited;
    // The farm gets at least what the upper river alone would give it without the town.
    EXPECT_GE(r.Link(d, "Farm Canal", "flow"), std::min(r.Node(d, "Upper River", "inflow"), r.Node(d, "Farm", "demand"))) << d;
  }
  EXPECT_GT(limited, 0);

  // The limit settles only after several solves, so its months take more solves than those of the
  // other examples; the page gives both counts.
  const auto solvesPerMonth = [](const Results& x) {
    const auto at = x.out.find("solves");
    EXPECT_NE(at, std::string::npos) << x.out;
    if (at == std::string::npos || x.dates.empty()) return std::pair<long, long>{0, 0};
    const long solves = std::stol(x.out.substr(x.out.find_first_of("0123456789", at)));
    const long steps = static_cast<long>(x.dates.size());
    // The page states one count per month, which is exact only if the total divides evenly by the
    // steps.
    EXPECT_EQ(solves % steps, 0);
    return std::pair<long, long>{solves / steps, solves};
  };
  const auto [perMonth, total] = solvesPerMonth(r);
  std::set<long> others;
  for (const std::string& f : ExampleFiles())
    if (fs::path(f).filename() != "exchange.json") others.insert(solvesPerMonth(RunFile(Source(f))).first);
  // A set of size one means the other examples all take the same number of solves a month, as the
  // page's sentence claims. It also ensures that begin() below points at a value.
  ASSERT_EQ(others.size(), 1u);
  EXPECT_GT(perMonth, *others.begin());
  // For 5 solves a month over 6 months, against 2 elsewhere, the page must read "5 solves a month
  // (30 in all, where the other examples take 2)". Flat lets that sentence break across lines on
  // the page.
  EXPECT_THAT(Flat(Text(Source(kPage))), HasSubstr(std::to_string(perMonth) + " solves a month (" + std::to_string(total) +
                                             " in all, where the other examples take " +
                                             std::to_string(*others.begin()) + ")"));
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
