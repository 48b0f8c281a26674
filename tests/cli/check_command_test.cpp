// `fluvix check` against `fluvix run`: what the run refuses before its first step, check refuses with
// the same message; what check accepts starts running; and the warnings about what is legal but
// almost always a mistake.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#include "cli/basin_warnings.h"
#include "cli/check_command.h"
#include "cli/run_command.h"
#include "engine/driver/fluvix.h"
#include "engine/driver/preflight.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {
namespace {

namespace fs = std::filesystem;
namespace fm = Kwe::Fluvix::FluvixModel;
using ::testing::HasSubstr;
using ::testing::Not;

// `rel` is joined to the repository root, so the tests read the shipped files whatever the working
// directory is. FLUVIX_SOURCE_DIR has to be defined when this is compiled. An absolute `rel` would
// replace the root instead of extending it, as the path operator does.
fs::path Source(const std::string& rel) { return fs::path(FLUVIX_SOURCE_DIR) / rel; }

// std::getline drops the line end, so text with and without a final newline gives the same list,
// and empty text gives an empty list rather than one empty line. A test that cares about the last
// newline has to compare the whole string instead.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A basin over `months` months from 1980-01-01 with the given nodes and links (JSON array bodies)
// and any further top-level members.
std::string Basin(const std::string& nodes, const std::string& links, int months = 2, const std::string& more = "") {
  // The end date is built from digits: months / 12 is the last digit of the year and months % 12 +
  // 1 the month, padded to two places. 2 gives 1980-03-01, 9 gives 1980-10-01 and 12 gives
  // 1981-01-01. The range is 0 to 119; 120 would give the year 19810.
  const std::string end = "198" + std::to_string(months / 12) + "-" + (months % 12 + 1 < 10 ? "0" : "") +
                          std::to_string(months % 12 + 1) + "-01";
  // The data period and the run share the same dates. `nodes` and `links` are pasted in unchecked,
  // and `more` follows the closing bracket of the links, so it must start with a comma. Other
  // helpers search the finished text for `"links": [`, for `], "reservoirGroups"` and for its last
  // brace, so a change of spelling or spacing here has to be carried over to them.
  return R"({"formatVersion": 1, "time": {"dataStartDate": "1980-01-01", "dataEndDate": ")" + end +
         R"(", "startingDate": "1980-01-01", "endingDate": ")" + end + R"("},
  "nodes": [)" + nodes + R"(],
  "links": [)" + links + "]" + more + "}";
}

// Gives each test a directory of its own and two ways to put a basin file through the program,
// Check and Run. Both clear their streams before they start, so one test can loop over many cases
// and the streams hold the text of the latest call alone.
class CheckCommand : public ::testing::Test {
 protected:
  // The random suffix keeps test processes that run at the same time out of each other's files.
  // create_directories also accepts a directory that already exists, so it does not report a clash
  // of names.
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("fluvix-check-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT too, so the model files, CSV files and run output of a failing case
  // are gone afterwards. That is why the assertions print the messages, and in places the model
  // text, themselves.
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that is closed at the end of its statement, so the text is on disk
  // before the path is returned. An existing file of that name is replaced. `name` must not
  // contain a slash unless that folder exists, which also binds the case names that are used as
  // file names.
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  // Returns the exit code of the check and leaves its report in out_ and its findings in err_. The
  // file goes in by its full path, and since messages start with that path, the tests build their
  // expected lines from file.string().
  int Check(const fs::path& file) {
    out_.str("");
    err_.str("");
    return CheckModelFile(file.string(), out_, err_);
  }
  // Uses streams separate from those of Check, so what check said can still be read after the run.
  // Calls within one test share the folder "out".
  int Run(const fs::path& file) {
    RunOptions o;
    o.file = file.string();
    // The output goes below dir_, so TearDown removes it and a run of a shipped basin writes
    // nothing beside the repository's own file.
    o.outDir = (dir_ / "out").string();
    o.progress = false;
    runOut_.str("");
    runErr_.str("");
    return RunModel(o, runOut_, runErr_);
  }

  fs::path dir_;
  std::ostringstream out_, err_, runOut_, runErr_;
};

// Reservoir R with a storage account: filled from J, owned by D, with a bypass and an outflow.
std::string AccountBasin(const std::string& reservoirExtra, const std::string& demandExtra,
                         const std::string& ownerExtra) {
  // The order is part of the contract, because expected pointers count from 0: J, R, D, Sea are
  // /nodes/0 to 3, and fill, own, bypass, out are /links/0 to 3. Each extra is pasted before a
  // closing brace and must start with a comma or be empty. The links bypass and out exist in any
  // case; R refers to them only if `reservoirExtra` sets resBypassL and resOutLink.
  return Basin(R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
    {"name": "R", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 0]])" + reservoirExtra + R"(},
    {"name": "D", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 5]])" + demandExtra + R"(},
    {"name": "Sea", "type": "Sink"})",
               R"({"name": "fill", "from": "J", "to": "R"},
    {"name": "own", "from": "R", "to": "D", "accuralLink": "fill")" + ownerExtra + R"(},
    {"name": "bypass", "from": "J", "to": "Sea"}, {"name": "out", "from": "R", "to": "Sea"})");
}

// Node J with 10 of inflow, the source of water in most basins here. It is a plain C string, so
// one operand of the first `+` must be a std::string, as in std::string(kSpring) + ...; two C
// strings cannot be added.
const char* kSpring = R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]})";
// The sink that the links called river, bypass and out lead to. Where a test places it in the node
// list decides the index of the nodes after it, and so the expected pointers.
const char* kSea = R"({"name": "Sea", "type": "Sink"})";

// One basin that both commands must turn down. Either `source` or `text` is filled, and a
// non-empty `source` wins. `message` is looked for anywhere in the run's error text, while the
// lines expected from check are compared whole.
struct Refusal {
  const char* name;
  std::string source;  // a basin file of the repository, or
  std::string text;    // a model file's text
  // Does double duty: when checkLines is empty it is also the exact text check must print after
  // "FILE: ". A leading space is kept, so the exchange credit message appears there with two
  // spaces after the colon.
  std::string message;  // the run's reason
  // What check says before its count, after "FILE": ": " + message when empty; a finding the
  // file can locate is reported at its place instead of in the builder's words.
  std::vector<std::string> checkLines = {};
};

// A mother reservoir Lake whose child Acct holds an account filled from J and owned by D.
std::string ChildAccountBasin(const std::string& motherExtra, const std::string& childExtra) {
  // Nodes J, Lake, Acct, D and Sea are /nodes/0 to 4. Lake has no link of her own; the group at
  // the end ties her to Acct. The link fill carries a negative cost and an lnkallow. Both extras
  // must start with a comma or be empty, and reservoirGroups must stay directly behind the links,
  // since childBasinWith looks for that spot.
  return Basin(R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
    {"name": "Lake", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 50]])" + motherExtra + R"(},
    {"name": "Acct", "type": "Reservoir", "max_volume": 100)" + childExtra + R"(},
    {"name": "D", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 5]]},
    {"name": "Sea", "type": "Sink"})",
               R"({"name": "fill", "from": "J", "to": "Acct", "cost": -10, "lnkallow": 100},
    {"name": "own", "from": "Acct", "to": "D", "accuralLink": "fill", "capacityOwned": 100},
    {"name": "bypass", "from": "J", "to": "Sea"}, {"name": "out", "from": "Acct", "to": "Sea"})",
               2, R"(, "reservoirGroups": [{"mother": "Lake", "children": ["Acct"]}])");
}

// For each case check has to return kCheckInvalid, print nothing to its output and list its
// findings followed by a count; the run of the same file must then stop with the engine's reason.
// Testing both on one file keeps the two commands from drifting apart.
TEST_F(CheckCommand, RefusesWhatTheRunRefusesBeforeItsFirstStepWithTheSameMessage) {
  // Cases that paste this in satisfy the demand for both links around an account, so that the
  // reason under test is a different one, such as last fill without its link.
  const std::string bypassAndOutflow = R"(, "resBypassL": "bypass", "resOutLink": "out")";
  // The engine stops at its first problem, whereas check goes on. In the first case the run names
  // just the missing bypass link, but check lists the missing bypass and the missing outflow,
  // which makes two findings and the count "2 errors". A located finding quotes the engine's
  // sentence in brackets or words the problem anew.
  const std::vector<Refusal> cases = {
      {"no bypass link", "tests/driver/basins/storage_account_without_bypass.json", "",
       "Need a bypass link for node R",
       {":/nodes/1: reservoir 'R' has no bypass link (resBypassL): it holds storage accounts (owner link 'own' fills "
        "through 'fill'), and the run needs the link that carries the river past a reservoir with accounts (the engine "
        "stops with \"Need a bypass link for node R\")",
        ":/nodes/1: reservoir 'R' has no outflow link (resOutLink): it holds storage accounts (owner link 'own' fills "
        "through 'fill'), and the run needs the link that releases its water downstream (the engine stops with \"Need "
        "an outflow link for node R\")"}},
      {"no outflow link", "", AccountBasin(R"(, "resBypassL": "bypass")", "", ""), "Need an outflow link for node R",
       {":/nodes/1: reservoir 'R' has no outflow link (resOutLink): it holds storage accounts (owner link 'own' fills "
        "through 'fill'), and the run needs the link that releases its water downstream (the engine stops with \"Need "
        "an outflow link for node R\")"}},
      {"child with accounts and no outflow link", "", ChildAccountBasin(R"(, "resBypassL": "bypass")", ""),
       "Need an outflow link for node Acct",
       {":/nodes/2: child reservoir 'Acct' has no outflow link (resOutLink): it holds storage accounts (owner link "
        "'own' fills through 'fill'), and the run needs the link that releases its water downstream (the engine stops "
        "with \"Need an outflow link for node Acct\")"}},
      {"mother of accounts without a bypass link", "", ChildAccountBasin("", R"(, "resOutLink": "out")"),
       "Need a bypass link for node Lake",
       {":/nodes/1: reservoir 'Lake' has no bypass link (resBypassL): child reservoir 'Acct' holds storage accounts "
        "(owner link 'own' fills through 'fill'), and the run needs the link that carries the river past the mother "
        "of accounts (the engine stops with \"Need a bypass link for node Lake\")"}},
      {"exchange and watch links", "",
       Basin(std::string(kSpring) + R"(, {"name": "Partner", "type": "Demand", "adaDemandsM": [["1980-01-01", 5]]},
               {"name": "X", "type": "Demand", "jdstrm": "Partner", "watchMaxLinks": ["w"]}, {"name": "Sea", "type": "Sink"})",
             R"({"name": "w", "from": "J", "to": "Partner"}, {"name": "toX", "from": "J", "to": "X"},
               {"name": "river", "from": "J", "to": "Sea"})"),
       " You can't have BOTH exchange credit node AND watch links"},
      // Reported on the message channel, not the error channel.
      {"bypass with two return locations", "",
       AccountBasin(bypassAndOutflow, R"(, "pdstrm": "bypass", "idstrmx": ["Sea", "J"], "idstrmfraction": [0.5, 0.5])", ""),
       "Error: Node 'D' (3) contains bypass link and more than one return location"},
      {"last fill without its link", "", AccountBasin(bypassAndOutflow, "", R"(, "lastFill": 1)"),
       "Reservoir R has last fill contributor own but no last fill link",
       {":/links/1/lastFill: owner link 'own' contributes to last fill (lastFill) in reservoir 'R', which has no "
        "last-fill link: set its lastFillLink to the link into it that fills last"}},
      // The builder writes its reason for a renter to standard error; check still names it.
      {"last-fill renter without the link", "", AccountBasin(bypassAndOutflow, "", R"(, "lastFill": 1, "rentLimit": [-5])"),
       "the network was rejected",
       {":/links/1/lastFill: owner link 'own' rents last-fill water (lastFill) in reservoir 'R', which has no "
        "last-fill link: set its lastFillLink to the link into it that fills last"}},
      // Water that reaches the last junction has nowhere to go: without this the first step stops
      // with the engine's imbalance lines.
      {"no sink", "",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 2]]},
               {"name": "Delta", "type": "NonStorage"}, {"name": "Closed", "type": "NonStorage"})",
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "river", "from": "J", "to": "Delta"},
               {"name": "gate", "from": "Delta", "to": "Closed", "maxConstant": 0})"),
       "the basin has no sink: water that reaches node 'Delta' has nowhere to go (no open link leaves it); make the "
       "basin's outlet a node of \"type\": \"Sink\", or link it to one",
       {":/nodes/2: the basin has no sink: water that reaches node 'Delta' has nowhere to go (no open link leaves it); "
        "make the basin's outlet a node of \"type\": \"Sink\", or link it to one"}},
      {"no sink, two dead ends", "",
       Basin(std::string(kSpring) + R"(, {"name": "A"}, {"name": "B"})",
             R"({"name": "a", "from": "J", "to": "A"}, {"name": "b", "from": "J", "to": "B"})"),
       "the basin has no sink: water that reaches nodes 'A' and 'B' has nowhere to go",
       {":/nodes/1: the basin has no sink: water that reaches nodes 'A' and 'B' has nowhere to go (no open link leaves "
        "them); make the basin's outlet a node of \"type\": \"Sink\", or link them to one"}},
      {"last-fill link that does not end at the reservoir", "",
       AccountBasin(bypassAndOutflow + R"(, "lastFillLink": "bypass")", "", R"(, "lastFill": 1)"),
       "Reservoir R has last fill contributor own but no last fill link",
       {":/links/1/lastFill: owner link 'own' contributes to last fill (lastFill) in reservoir 'R', which has no "
        "last-fill link: its lastFillLink 'bypass' does not end at it"}},
  };
  // EXPECT is used throughout the loop, so a failing case does not hide the results of those after
  // it.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes the file name, so each written basin has its own file. A shipped basin
    // is read where it lies and is not copied.
    const fs::path file = c.source.empty() ? Write(std::string(c.name) + ".json", c.text) : Source(c.source);

    EXPECT_EQ(Check(file), kCheckInvalid) << err_.str();
    EXPECT_EQ(out_.str(), "");  // no summary of a basin that would not run
    std::vector<std::string> expected;
    // One branch of the conditional is a temporary, so the whole expression is a temporary vector,
    // a copy in the case of c.checkLines. The range-for keeps it alive until the loop ends.
    for (const std::string& l : c.checkLines.empty() ? std::vector<std::string>{": " + c.message} : c.checkLines)
      expected.push_back(file.string() + l);
    // The size is read before this line is appended, so it counts the findings alone: one finding
    // gives "1 error", two give "2 errors". Moving the count elsewhere would change the number.
    expected.push_back(file.string() + ": " + std::to_string(expected.size()) +
                       (expected.size() == 1 ? " error" : " errors") + " (the run would stop before its first step)");
    // The whole list is compared in order, so an additional finding or a warning printed beside
    // the errors fails the case as surely as a missing one.
    EXPECT_EQ(Lines(err_.str()), expected);

    // Which failure code the run returns is left open; what matters is that it does not report
    // completion.
    EXPECT_NE(Run(file), kRunCompleted);
    EXPECT_THAT(runErr_.str(), HasSubstr(c.message));
    // The spaces belong to the match. Because this is a negative test, it would pass for whatever
    // count if the label or the column width of the summary changed, so keep the string in step
    // with the summary's layout.
    EXPECT_THAT(runOut_.str(), Not(HasSubstr("steps completed      1")));
  }
}

// Basins that were refused while their processes were not simulated: check passes them and the
// run goes to its last step.
TEST_F(CheckCommand, PassesAndRunsReservoirSystemsChildReservoirsLossesFlowThroughsAndBackRouting) {
  // Names both links at the reservoir itself. The child basin splits them instead: the mother gets
  // the bypass and the child the outflow, which is what each of the two has to have.
  const std::string bypassAndOutflow = R"(, "resBypassL": "bypass", "resOutLink": "out")";
  // Pairs of a case name, also used as the file name, and a model text. The back-routing case
  // spells out its basin because AccountBasin has no place for a further link or for settings.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"storage accounts in a reservoir system", AccountBasin(bypassAndOutflow + R"(, "sysnum": 1)", "", "")},
      {"child reservoirs with storage accounts", ChildAccountBasin(R"(, "resBypassL": "bypass")", R"(, "resOutLink": "out")")},
      {"child reservoirs without storage accounts",
       Basin(std::string(kSpring) + R"(, {"name": "Lake", "type": "Reservoir", "max_volume": 100, "starting_volume": 30},
               {"name": "Acct", "type": "Reservoir", "max_volume": 50, "starting_volume": 20}, {"name": "Sea", "type": "Sink"})",
             R"({"name": "fill", "from": "J", "to": "Lake"}, {"name": "out", "from": "Lake", "to": "Sea"})", 2,
             R"(, "reservoirGroups": [{"mother": "Lake", "children": ["Acct"]}])")},
      {"storage accounts of a flow-through demand",
       AccountBasin(bypassAndOutflow, R"(, "pdstrm": "bypass", "idstrmx": ["Sea"], "idstrmfraction": [1])", "")},
      {"a flow-through demand",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 5]],
               "idstrmx": ["Sea"], "idstrmfraction": [0.5]}, {"name": "Sea", "type": "Sink"})",
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "river", "from": "J", "to": "Sea"})")},
      {"back-routing with storage accounts",
       Basin(R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
    {"name": "R", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 0]], "resBypassL": "bypass", "resOutLink": "out"},
    {"name": "D", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 5]]}, {"name": "Sea", "type": "Sink"})",
             R"({"name": "fill", "from": "J", "to": "R"}, {"name": "own", "from": "R", "to": "D", "accuralLink": "fill"},
    {"name": "bypass", "from": "J", "to": "Sea"}, {"name": "out", "from": "R", "to": "Sea"},
    {"name": "slow", "from": "J", "to": "Sea", "loss_coef": 1, "returnNode": "Sea", "lagfactors": [0.5, 0.5]})",
             2, R"(, "settings": {"backRouting": true})")},
      {"a lossy canal", Basin(std::string(kSpring) + ", " + kSea,
                              R"({"name": "lossy", "from": "J", "to": "Sea", "loss_coef": 0.2, "returnNode": "Sea", "lagfactors": [0.5, 0.5]})")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const fs::path file = Write(name + ".json", text);
    // A refusal here does not skip the run below, so a failure shows whether check alone objects
    // or the run fails too. err_ supplies check's reason.
    EXPECT_EQ(Check(file), kCheckValid) << err_.str();
    EXPECT_EQ(Run(file), kRunCompleted) << runErr_.str();
  }
}

// The shipped account basin: its network passes the builder, and check has nothing else to say
// about it.
TEST_F(CheckCommand, TheAccountExamplePassesCheck) {
  // The three questions are put to the library functions directly rather than through the command,
  // so a failure tells which of them objects: the account findings, the warnings or the preflight
  // of the run.
  const fs::path file = Source("examples/accounts/two-owners.json");
  fm::ModelFileResult loaded = fm::LoadModelFile(file.string());
  // Must be an ASSERT: the model is dereferenced on the next line.
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(StorageAccountErrors(*loaded.model).empty());
  // The mother of the group has no links of her own, and says so nowhere.
  std::vector<std::string> warnings;
  // Pointer and text are joined into strings so that a failure prints the warnings themselves
  // instead of unreadable structures.
  for (const BasinWarning& w : BasinWarnings(loaded)) warnings.push_back(w.pointer + ": " + w.text);
  EXPECT_THAT(warnings, ::testing::IsEmpty());
  // Asked last, so that the two answers above come from the model as it was loaded, whatever the
  // preflight does to it.
  const fm::PreflightReport run = fm::Preflight(loaded.model.get());
  EXPECT_THAT(run.errors, ::testing::IsEmpty());
}

// Takes the account basin, pastes fields into its accrual link and settings into its top level,
// and compares the warnings with the exact list. The model is loaded from the string, without a
// file and without the command.
TEST_F(CheckCommand, WarnsAboutAccrualLinksThatCannotFillTheirRights) {
  struct Case {
    const char* name;
    std::string fill;      // fields of the accrual link
    std::string settings;  // top-level members
    std::vector<std::string> warnings;
  };
  // Both links are set, so the reservoir itself is in order and what is left to warn about is the
  // accrual link.
  const std::string links = R"(, "resBypassL": "bypass", "resOutLink": "out")";
  // Each case after the first leaves out one thing. Without a cost the link counts as cost 0 and
  // is reported; without lnkallow it is reported for its season. The last case has the same link
  // as the one before it and differs only in relaxAccrual 1, which silences the season warning.
  const std::vector<Case> cases = {
      {"a right with a priority and a season", R"(, "cost": -10, "lnkallow": 100)", "", {}},
      {"no negative cost", R"(, "lnkallow": 100)", "",
       {"/links/0/cost: link 'fill', the accrual link of 'own', has cost 0: a storage right fills through a link "
        "with a negative cost, its place in the order of rights; the engine does not list this one among the accrual "
        "links"}},
      {"no season", R"(, "cost": -10)", "",
       {"/links/0/lnkallow: link 'fill', the accrual link of 'own', has no lnkallow: on an accrual link it is the most "
        "its rights may store in one accrual season, so they store no more than what replaces their evaporation"}},
      {"no season, relaxed accrual", R"(, "cost": -10)", R"(, "settings": {"relaxAccrual": 1})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = AccountBasin(links, "", "");
    // The searched text is 9 characters long, so the fields land right behind it, before the
    // closing brace of the link. Its first occurrence is in fill, the first link and the only one
    // that ends at R. The inserted fields must start with a comma.
    text.insert(text.find(R"("to": "R")") + 9, c.fill);
    // The last brace closes the whole document, so the settings become a top-level member behind
    // the links. The position is looked up before the insertion, so braces within the settings do
    // not disturb it.
    text.insert(text.rfind('}'), c.settings);
    fm::ModelFileResult loaded = fm::LoadModelString(text, "accrual.json", dir_.string());
    // The patched text exists in no file, so it is printed on failure. The test for an empty error
    // list keeps the message from reading an element that is not there.
    ASSERT_TRUE(loaded.ok()) << (loaded.errors.empty() ? "" : loaded.errors[0].ToString()) << text;
    std::vector<std::string> warnings;
    for (const BasinWarning& w : BasinWarnings(loaded)) warnings.push_back(w.pointer + ": " + w.text);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// `located` lists the pointers in the order check reports them, with repeats: a reservoir that
// lacks both links appears twice, once for each link. An empty list means that the builder must
// accept the basin too.
struct AccountLayout {
  const char* name;
  std::string text;
  std::vector<std::string> located;  // pointers of the findings check reports
};

// check's own findings around storage accounts and the network builder agree: the builder refuses
// exactly the basins check locates a finding in, with the words of one of them.
TEST_F(CheckCommand, LocatesEveryLinkTheBuilderRequiresAroundAccounts) {
  const std::string both = R"(, "resBypassL": "bypass", "resOutLink": "out")";
  // A second account, in the mother herself, filled from J through its own link.
  const std::string motherAccount = R"({"name": "fillLake", "from": "J", "to": "Lake", "cost": -5, "lnkallow": 50},
    {"name": "own2", "from": "Lake", "to": "D", "accuralLink": "fillLake")";
  // Adds links to the child basin at the front or at the back. motherAccount deliberately lacks
  // its closing brace, so a case can add fields such as lastFill before closing it. `before` must
  // end with a comma, as it precedes an existing link; the comma for `after` is added here.
  const auto childBasinWith = [&](const std::string& mother, const std::string& child, const std::string& before,
                                  const std::string& after) {
    std::string text = ChildAccountBasin(mother, child);
    const std::string links = R"("links": [)";
    // Links pasted in front shift the others: fillLake and own2 become /links/0 and 1, and own
    // moves from 1 to 3. That is why the last case expects /links/1/lastFill. The searched text
    // must match what Basin writes: if it were not found, npos + 10 would wrap round to 9 and the
    // links would land in the wrong place.
    text.insert(text.find(links) + links.size(), before);
    // The test for empty is needed because the comma alone would leave the array ending in ", ]",
    // which is not valid JSON.
    if (!after.empty()) text.insert(text.find(R"(], "reservoirGroups")"), ", " + after);
    return text;
  };
  // The two cases with the mother's own account hold the same links in a different order. Listed
  // first, it is followed by the child's owner link and Lake needs just the bypass she has. Listed
  // last, it makes Lake count as a reservoir with accounts of its own, and the outflow link she
  // lacks is reported at /nodes/1.
  const std::vector<AccountLayout> cases = {
      {"both links", AccountBasin(both, "", ""), {}},
      {"in a reservoir system", AccountBasin(both + R"(, "sysnum": 1)", "", ""), {}},
      {"in a system without an outflow link", AccountBasin(R"(, "resBypassL": "bypass", "sysnum": 1)", "", ""),
       {"/nodes/1"}},
      {"neither link", AccountBasin("", "", ""), {"/nodes/1", "/nodes/1"}},
      {"child and mother with their links", ChildAccountBasin(R"(, "resBypassL": "bypass")", R"(, "resOutLink": "out")"), {}},
      {"child and mother without", ChildAccountBasin("", ""), {"/nodes/1", "/nodes/2"}},
      {"a child needs no bypass, a mother no outflow",
       ChildAccountBasin(R"(, "resOutLink": "out")", R"(, "resBypassL": "bypass")"), {"/nodes/1", "/nodes/2"}},
      // The last owner link decides: after the child's, the mother is a mother of accounts again.
      {"the mother's own account listed first",
       childBasinWith(R"(, "resBypassL": "bypass")", R"(, "resOutLink": "out")", motherAccount + "}, ", ""), {}},
      {"the mother's own account listed last",
       childBasinWith(R"(, "resBypassL": "bypass")", R"(, "resOutLink": "out")", "", motherAccount + "}"), {"/nodes/1"}},
      {"last fill with its link", AccountBasin(both + R"(, "lastFillLink": "fill")", "", R"(, "lastFill": 1)"), {}},
      {"last fill in a mother of accounts",
       childBasinWith(R"(, "resBypassL": "bypass", "resOutLink": "out", "lastFillLink": "fillLake")", R"(, "resOutLink": "out")",
                      motherAccount + R"(, "lastFill": 1}, )", ""),
       {"/links/1/lastFill"}},
  };
  for (const AccountLayout& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is loaded twice, here for check's findings and below for the preflight, so neither
    // result can depend on what the other did to the model.
    fm::ModelFileResult forCheck = fm::LoadModelString(c.text, "layout.json", dir_.string());
    ASSERT_TRUE(forCheck.ok()) << (forCheck.errors.empty() ? "" : forCheck.errors[0].ToString()) << c.text;
    const std::vector<BasinError> found = StorageAccountErrors(*forCheck.model);
    std::vector<std::string> pointers;
    for (const BasinError& e : found) pointers.push_back(e.pointer);
    // An EXPECT, so the comparison with the builder still takes place when the pointers are wrong.
    EXPECT_EQ(pointers, c.located);

    fm::ModelFileResult forRun = fm::LoadModelString(c.text, "layout.json", dir_.string());
    ASSERT_TRUE(forRun.ok());
    const fm::PreflightReport run = fm::Preflight(forRun.model.get());
    // rfind with position 0 matches at the very start only, so this is a starts-with test. An
    // error that begins with this sentence is not counted as a rejection by the builder, and the
    // test is made on the first error alone.
    const bool rejected = !run.errors.empty() && run.errors[0].rfind("This basin uses a process", 0) != 0;
    // Compared in both directions: a rejection without a finding fails, and so does a finding in a
    // basin the builder accepts.
    EXPECT_EQ(rejected, !found.empty()) << (run.errors.empty() ? "" : run.errors[0]);
    if (rejected) {
      // check may hold more findings than the builder has words for, as with a reservoir lacking
      // both links, so it is enough that one of them carries exactly the builder's sentence in
      // engineText.
      EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const BasinError& e) { return e.engineText == run.errors[0]; }))
          << run.errors[0];
    }
  }
}

// Every basin the repository ships: check accepts exactly those whose run gets through its first
// time step.
TEST_F(CheckCommand, EveryShippedBasinThatChecksCleanStartsRunningAndNoOther) {
  // Counted so that the test cannot pass by finding few files, or by meeting one kind of result
  // only.
  int accepted = 0, refused = 0;
  // directory_iterator does not go down into subfolders, so each folder has to be named. A basin
  // added to one of these is picked up by itself; a new folder has to be added to the list.
  for (const char* folder : {"examples", "examples/tutorial", "examples/accounts", "tests/driver/basins"}) {
    for (const auto& e : fs::directory_iterator(Source(folder))) {
      // Skips the data files that lie beside the models and the subfolders. Each .json file in
      // these folders is therefore taken for a model and must load.
      if (e.path().extension() != ".json") continue;
      SCOPED_TRACE(e.path().string());
      const bool clean = Check(e.path()) == kCheckValid;
      (clean ? accepted : refused) += 1;

      // The solver is driven directly instead of through Run, because the test needs to attach a
      // handler to the model before the run starts.
      fm::ModelFileResult loaded = fm::LoadModelFile(e.path().string());
      ASSERT_TRUE(loaded.ok());
      fm::Model& m = *loaded.model;
      m.fname = (dir_ / e.path().filename()).string();  // the run's tables go to the test's folder
      int solves = 0;
      // One call of this handler is taken as the sign that the run got into its first step. It
      // holds a reference to `solves`, which therefore has to outlive RunSolver.
      m.IterBottom.Add([&] { ++solves; });
      std::string failure;
      std::ostringstream progress;  // the engine's lines on standard output
      // The original buffer is kept and put back after the run, before `progress` goes out of
      // scope; otherwise std::cout would go on writing to a destroyed buffer.
      std::streambuf* const saved = std::cout.rdbuf(progress.rdbuf());
      try {
        fm::Fluvix::RunSolver(&m);
      } catch (const fm::FluvixException& x) {
        // Being stopped by the engine is a normal outcome in this loop, so the reason is kept for
        // the failure message and the test goes on.
        failure = x.what();
      }
      std::cout.rdbuf(saved);
      // Only the start counts. A run that stops in a later step has `solves` above 0 and is still
      // one that check should accept.
      const bool started = solves > 0;
      EXPECT_EQ(clean, started) << "check: " << err_.str() << "run: " << failure;
    }
  }
  // Both sides are exercised: the tutorial runs, the reservoir group without accounts does not.
  EXPECT_GE(accepted, 10);
  // Lower bounds rather than exact counts, so that adding a basin does not break the test.
  EXPECT_GE(refused, 1);
}

TEST_F(CheckCommand, ReportsOfAPreparationThatGoesOnAreWarnings) {
  // The second inflow is -4. The preparation of the run reports it, sets it to zero and goes on,
  // so check has to pass the message on as a warning and still return kCheckValid.
  const fs::path file = Write("negative.json", Basin(R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10], ["1980-02-01", -4]]},
      {"name": "Sea", "type": "Sink"})",
                                                     R"({"name": "river", "from": "J", "to": "Sea"})"));
  ASSERT_EQ(Check(file), kCheckValid) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(": valid"));
  // The whole text is compared, line end included. The message brings its own leading space, hence
  // the two spaces after "warning:", and it names the node in its words because it has no pointer
  // into the file.
  EXPECT_EQ(err_.str(), file.string() + ": warning:  Array element is negative, setting to zero (node 'J' adaInflowsM)\n");
}

// The file names in `csv` must be those the model refers to. `warnings` holds complete lines from
// the pointer on, in the order check prints them; an empty list demands silence.
struct WarningCase {
  const char* name;
  std::string model;
  std::vector<std::pair<std::string, std::string>> csv;  // files beside the model
  std::vector<std::string> warnings;                     // whole lines after "FILE:"
};

// Each case runs through both commands: check must call the basin valid and print exactly the
// listed lines, and the summary of the run must repeat their texts and include them in its count.
TEST_F(CheckCommand, WarnsAboutWhatIsLegalButAlmostAlwaysAMistake) {
  const std::string monthly = "Date,A\n1980-01-01,10\n1980-02-01,10\n1980-03-01,10\n1980-04-01,10\n1980-05-01,10\n"
                              "1980-06-01,10\n1980-07-01,10\n1980-08-01,10\n1980-09-01,10\n1980-10-01,10\n"
                              "1980-11-01,10\n1980-12-01,10\n1981-01-01,10\n";
  std::string missingMarch = monthly;
  missingMarch.erase(missingMarch.find("1980-03-01,10\n"), 14);
  std::string missingDecember = monthly.substr(0, monthly.find("1980-12-01"));
  std::string missingMarchAndJune = missingMarch;
  // Leaves two separate gaps, March and June. Just the first is described, followed by "(2 gaps in
  // all)".
  missingMarchAndJune.erase(missingMarchAndJune.find("1980-06-01,10\n"), 14);
  const std::string river = R"({"name": "river", "from": "J", "to": "Sea"})";
  const auto csvSpring = [](const char* file) {
    return std::string(R"({"name": "J", "type": "NonStorage", "adaInflowsM": {"csv": ")") + file + R"("}})";
  };
  // A reservoir releasing a minimum of 50 a month to the sea, with 10 a month of its own inflow.
  const auto minimumBasin = [&](const std::string& reservoir, const std::string& upstream, int months) {
    // R gains 10 and must release 50, a loss of 40 a step. From 200 it falls to 160, 120 and 80,
    // below its minimum of 100 in step 2. From 40 without a minimum it is empty after step 0, and
    // step 1 has 10 for a need of 50. An inflow of 40 upstream closes the difference. A given
    // `upstream` must define node U and end with a comma; it moves R from /nodes/0 to /nodes/1.
    return Basin(upstream + R"({"name": "R", "type": "Reservoir", "max_volume": 1000, "adaTargetsM": [["1980-01-01", 300]],
        "adaInflowsM": [["1980-01-01", 10]])" + reservoir + "}, " + kSea,
                 std::string(R"({"name": "release", "from": "R", "to": "Sea", "min": 50})") +
                     (upstream.empty() ? "" : R"(, {"name": "feed", "from": "U", "to": "R"})"),
                 months);
  };

  // Many cases come in pairs, one that warns and a near twin that must not. Equal priorities of 10
  // on one river warn, while 10 and 11, two separate rivers, or equalShares 1 do not. In the
  // capacity series the rows lie three months apart, so the jump from July to January is a gap. In
  // the ten-day series it is 1980-02-01 that is missing.
  const std::vector<WarningCase> cases = {
      {"a clean basin", Basin(std::string(kSpring) + ", " + kSea, river), {}, {}},
      {"a link out of a sink",
       Basin(std::string(kSpring) + ", " + kSea + R"(, {"name": "Beyond", "type": "NonStorage"})",
             river + R"(, {"name": "onward", "from": "Sea", "to": "Beyond"})"),
       {},
       {"/links/1: warning: link 'onward' leaves sink 'Sea': water that reaches a sink leaves the basin, so a link out "
        "of one is usually a link with its ends swapped"}},
      {"a node without links", Basin(std::string(kSpring) + ", " + kSea + R"(, {"name": "Lonely", "type": "Reservoir"})", river),
       {},
       {"/nodes/2: warning: reservoir 'Lonely' has no links"}},
      {"a demand no water reaches",
       Basin(std::string(kSpring) + ", " + kSea + R"(, {"name": "Empty", "type": "Reservoir", "max_volume": 100},
               {"name": "Town", "type": "Demand", "adaDemandsM": [["1980-01-01", 5]]},
               {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 5]]})",
             river + R"(, {"name": "pipe", "from": "Empty", "to": "Town"},
               {"name": "closed", "from": "J", "to": "Farm", "maxConstant": 0})"),
       {},
       {"/nodes/3: warning: demand 'Town' has no link that can supply it: no path of open links reaches it from a node "
        "with inflow or a reservoir with a starting volume",
        "/nodes/4: warning: demand 'Farm' has no link that can supply it: no path of open links reaches it from a node "
        "with inflow or a reservoir with a starting volume"}},
      {"demands reached from storage and through a junction",
       Basin(R"({"name": "Lake", "type": "Reservoir", "max_volume": 100, "starting_volume": 50, "adaTargetsM": [["1980-01-01", 0]]},
               {"name": "Mill", "type": "NonStorage"}, {"name": "Town", "type": "Demand", "adaDemandsM": [["1980-01-01", 5]]})",
             R"({"name": "release", "from": "Lake", "to": "Mill"}, {"name": "pipe", "from": "Mill", "to": "Town"})"),
       {},
       {}},
      {"a CSV series with a missing month", Basin(csvSpring("in.csv") + ", " + kSea, river, 12),
       {{"in.csv", missingMarch}},
       {"/nodes/0/adaInflowsM: warning: node 'J' adaInflowsM: in.csv has a gap in its dates: no row between 1980-02-01 "
        "(line 3) and 1980-04-01 (line 4), where its rows are otherwise 1 month apart; the steps between take the values "
        "of 1980-02-01"}},
      {"a CSV series with two gaps", Basin(csvSpring("in.csv") + ", " + kSea, river, 12),
       {{"in.csv", missingMarchAndJune}},
       {"/nodes/0/adaInflowsM: warning: node 'J' adaInflowsM: in.csv has a gap in its dates: no row between 1980-02-01 "
        "(line 3) and 1980-04-01 (line 4), where its rows are otherwise 1 month apart; the steps between take the values "
        "of 1980-02-01 (2 gaps in all)"}},
      {"a one-year CSV pattern without its last month", Basin(csvSpring("in.csv") + ", " + kSea, river, 12),
       {{"in.csv", missingDecember}},
       {"/nodes/0/adaInflowsM: warning: node 'J' adaInflowsM: in.csv has a gap in its dates: no row between 1980-11-01 "
        "(line 12) and its repeat from 1981-01-01, where its rows are otherwise 1 month apart; the steps between take "
        "the values of 1980-11-01"}},
      {"whole CSV series: monthly, a full year pattern, quarterly",
       Basin(csvSpring("in.csv") + R"(, {"name": "K", "type": "NonStorage", "adaInflowsM": {"csv": "year.csv"}},
               {"name": "Q", "type": "NonStorage", "adaInflowsM": {"csv": "quarters.csv"}}, )" + kSea,
             river + R"(, {"name": "k", "from": "K", "to": "Sea"}, {"name": "q", "from": "Q", "to": "Sea"})", 12),
       {{"in.csv", monthly},
        {"year.csv", monthly.substr(0, monthly.find("1981"))},
        {"quarters.csv", "Date,A\n1980-01-01,1\n1980-04-01,2\n1980-07-01,3\n1980-10-01,4\n1981-01-01,1\n"}},
       {}},
      {"monthly CSV series on daily steps: whole, and without March",
       Basin(csvSpring("in.csv") + R"(, {"name": "K", "type": "NonStorage", "adaInflowsM": {"csv": "gap.csv"}}, )" + kSea,
             river + R"(, {"name": "k", "from": "K", "to": "Sea"})", 12, R"(, "settings": {"timeStep": "Daily"})"),
       {{"in.csv", monthly}, {"gap.csv", missingMarch}},
       {"/nodes/1/adaInflowsM: warning: node 'K' adaInflowsM: gap.csv has a gap in its dates: no row between 1980-02-01 "
        "(line 3) and 1980-04-01 (line 4), where its rows are otherwise 1 month apart; the steps between take the values "
        "of 1980-02-01"}},
      {"a ten-day CSV series without one of its steps",
       Basin(std::string(R"({"name": "J", "type": "NonStorage", "adaInflowsM": {"csv": "in.csv", "VariesByYear": true}}, )") +
                 kSea,
             river, 2, R"(, "settings": {"timeStep": "TenDays"})"),
       {{"in.csv", "Date,A\n1980-01-01,1\n1980-01-11,2\n1980-01-21,3\n1980-02-11,4\n1980-02-21,5\n"}},
       {"/nodes/0/adaInflowsM: warning: node 'J' adaInflowsM: in.csv has a gap in its dates: no row between 1980-01-21 "
        "(line 4) and 1980-02-11 (line 5), where its rows are otherwise 1 step apart; the steps between take the values "
        "of 1980-01-21"}},
      {"a gap in a link's capacity series",
       Basin(std::string(kSpring) + ", " + kSea,
             R"({"name": "river", "from": "J", "to": "Sea", "maxVariable": {"csv": "cap.csv"}})", 12),
       {{"cap.csv", "Date,Cap\n1980-01-01,5\n1980-04-01,6\n1980-07-01,7\n1981-01-01,8\n"}},
       {"/links/0/maxVariable: warning: link 'river' maxVariable: cap.csv has a gap in its dates: no row between "
        "1980-07-01 (line 4) and 1981-01-01 (line 5), where its rows are otherwise 3 months apart; the steps between "
        "take the values of 1980-07-01"}},
      {"a series that ends before the run begins",
       R"({"formatVersion": 1, "time": {"dataStartDate": "1978-01-01", "dataEndDate": "1980-01-01",
           "startingDate": "1980-01-01", "endingDate": "1980-03-01"},
         "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1978-01-01", 10], ["1979-06-01", 20], ["1979-12-01", 30]]}, )" +
           std::string(kSea) + "], \"links\": [" + river + "]}",
       {},
       {"/nodes/0/adaInflowsM: warning: node 'J' adaInflowsM: the series ends before the run begins (last row "
        "1979-12-01): all 2 steps from 1980-01-01 take that row's values"}},
      {"link minimums that take a reservoir below its minimum volume",
       minimumBasin(R"(, "min_volume": 100, "starting_volume": 200)", "", 4),
       {},
       {"/nodes/0: warning: reservoir 'R': the minimums of the links out of it ('release' 50) need 50 a step, more "
        "than it can give above its min_volume 100 from 1980-03-01 (step 2) even if all the water upstream of it "
        "reaches it: it ends that step below its minimum volume"}},
      {"link minimums that empty a reservoir without a minimum volume",
       minimumBasin(R"(, "starting_volume": 40)", "", 4),
       {},
       {"/nodes/0: warning: reservoir 'R': the minimums of the links out of it ('release' 50) need 50 a step, more "
        "than it can give from 1980-02-01 (step 1) even if all the water upstream of it reaches it: that step has no "
        "feasible solution"}},
      {"link minimums that the inflow upstream keeps up",
       minimumBasin(R"(, "min_volume": 100, "starting_volume": 200)",
                    R"({"name": "U", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 40]]}, )", 12),
       {},
       {}},
      {"link minimums that a reservoir upstream keeps up for a while",
       minimumBasin(R"(, "min_volume": 100, "starting_volume": 100)",
                    R"({"name": "U", "type": "Reservoir", "max_volume": 500, "starting_volume": 100, "adaTargetsM": [["1980-01-01", 0]]}, )",
                    12),
       {},
       {"/nodes/1: warning: reservoir 'R': the minimums of the links out of it ('release' 50) need 50 a step, more "
        "than it can give above its min_volume 100 from 1980-03-01 (step 2) even if all the water upstream of it "
        "reaches it: it ends that step below its minimum volume"}},
      {"series and state values the run never reads",
       Basin(R"({"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]], "adaDemandsM": [["1980-01-01", 4]]},
               {"name": "Farm", "type": "Demand", "demr": [10, 20], "adaDemandsM": [["1980-01-01", 4]],
                "adaTargetsM": [["1980-01-01", 1]]},
               {"name": "Lake", "type": "Reservoir", "max_volume": 100, "priority": [5, 6], "powmax": 40, "import": 1,
                "adaTargetsM": [["1980-01-01", 50]], "adaEvaporationsM": [["1980-01-01", 0.1, 0.2]]}, )" +
                 std::string(kSea),
             R"({"name": "canal", "from": "J", "to": "Farm", "maxVariable": [["1980-01-01", 8, 9]]},
               {"name": "fill", "from": "J", "to": "Lake"}, )" + river),
       {},
       {"/nodes/0/adaDemandsM: warning: node 'J' adaDemandsM: a non-storage node does not read this series; the run "
        "ignores it",
        "/nodes/1/adaTargetsM: warning: demand 'Farm' adaTargetsM: a demand does not read this series; the run ignores it",
        "/nodes/1/demr: warning: demand 'Farm' demr: only the first priority is read; priorities by hydrologic state "
        "need settings.runType \"Conditional_Rules\"",
        "/nodes/2/adaEvaporationsM: warning: reservoir 'Lake' adaEvaporationsM: only the first value of each row is "
        "read; this series does not vary by hydrologic state",
        "/nodes/2/import: warning: reservoir 'Lake' import: no process reads import nodes yet; the run treats it as "
        "any other node",
        "/nodes/2/priority: warning: reservoir 'Lake' priority: only the first priority is read; priorities by "
        "hydrologic state need settings.runType \"Conditional_Rules\"",
        "/links/0/maxVariable: warning: link 'canal' maxVariable: only the first value of each row is read; this series "
        "does not vary by hydrologic state"}},
      {"lag tables that computed lags replace",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 4]],
                "adaInfiltrationsM": [["1980-01-01", 0.2]], "spyld": 0.2, "trans": 20000, "Distance": 3000,
                "infLagi": [{"location": "J", "numLags": 2, "lagInfoData": [0.5, 0.5]}]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"},
               {"name": "slow", "from": "J", "to": "Sea", "loss_coef": 1, "returnNode": "Sea", "lagfactors": [0.5, 0.5],
                "spyldc": 0.2, "transc": 1, "distc": 1},
               {"name": "kept", "from": "J", "to": "Sea", "loss_coef": 1, "returnNode": "Sea", "lagfactors": [0.5, 0.5]})",
             2, R"(, "settings": {"useLags": 0})"),
       {},
       {"/nodes/1/infLagi/0/lagInfoData: warning: demand 'Farm' infLagi lagInfoData: settings.useLags is 0, so the run "
        "computes these factors from the node's aquifer (spyld, trans, Distance) and ignores the ones given",
        "/links/1/lagfactors: warning: link 'slow' lagfactors: settings.useLags is 0, so the run computes these factors "
        "by Muskingum routing (spyldc, transc, distc) and ignores the ones given"}},
      {"Muskingum and aquifer fields beside given lags",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 4]]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm", "loss_coef": 0.1, "spyldc": 0.2, "distc": 1500},
               {"name": "slow", "from": "J", "to": "Sea", "loss_coef": 1, "returnNode": "Sea", "lagfactors": [0.5, 0.5],
                "transc": 2, "distc": 1})"),
       {},
       {"/links/0/spyldc: warning: link 'canal' spyldc, distc: settings.useLags is 1, so the run takes the link's lag "
        "factors from lagfactors and ignores the aquifer fields (spyldc, transc, distc); set settings.useLags 0 to "
        "compute the factors from them",
        "/links/1/transc: warning: link 'slow' transc, distc: settings.useLags is 1, so the run takes the link's lag "
        "factors from lagfactors and ignores the Muskingum fields (spyldc X, transc K, distc the routing interval); set "
        "settings.useLags 0 to compute the factors from them"}},
      {"lag lists no process of the node feeds",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 4]],
                "infLagi": [{"location": "J", "numLags": 2, "lagInfoData": [0.5, 0.5]}],
                "pumpLagi": [{"location": "J", "numLags": 1, "lagInfoData": [1]}]},
               {"name": "Lake", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 50]],
                "infLagi": [{"location": "J", "numLags": 1, "lagInfoData": [1]}]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "fill", "from": "J", "to": "Lake"}, )" + river),
       {},
       {"/nodes/1/infLagi: warning: demand 'Farm' infLagi: nothing infiltrates from it (no adaInfiltrationsM), so the "
        "run never uses these returns",
        "/nodes/1/pumpLagi: warning: demand 'Farm' pumpLagi: the demand does not pump (no pcap), so the run never uses "
        "these depletions",
        "/nodes/2/infLagi: warning: reservoir 'Lake' infLagi: nothing seeps from it (no seepg), so the run never uses "
        "these returns"}},
      {"lag tables given and used",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "adaDemandsM": [["1980-01-01", 4]],
                "adaInfiltrationsM": [["1980-01-01", 0.2]],
                "infLagi": [{"location": "J", "numLags": 2, "lagInfoData": [0.5, 0.5]}]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, )" + river),
       {},
       {}},
      {"priorities by state under Conditional_Rules are read",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "demr": [10, 20], "adaDemandsM": [["1980-01-01", 4]]}, )" +
                 kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, )" + river, 2, R"(, "settings": {"runType": "Conditional_Rules"})"),
       {},
       {}},
      {"two demands of one priority on one river",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]},
                {"name": "Town", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "pipe", "from": "J", "to": "Town"}, )" + river),
       {},
       {"/nodes/1/demr: warning: demands 'Farm' and 'Town' have the same priority (10) and draw on the same water "
        "(from 'J'): when it runs short the priorities do not say which goes short, and another solver may choose "
        "otherwise; give them different priorities, or share the water with a split"}},
      {"two demands of one priority on one river, sharing equally",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]},
                {"name": "Town", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "pipe", "from": "J", "to": "Town"}, )" + river, 2,
             R"(, "settings": {"equalShares": 1})"),
       {},
       {}},
      {"slices without equal shares",
       Basin(std::string(kSpring) + ", " + kSea, river, 2, R"(, "settings": {"equalShareSegments": 400})"),
       {},
       {"/settings/equalShareSegments: warning: settings.equalShareSegments slices demands only for equal shares, and "
        "equalShares is 0: the run does not use it"}},
      {"two demands of different priorities on one river",
       Basin(std::string(kSpring) + R"(, {"name": "Farm", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]},
                {"name": "Town", "type": "Demand", "demr": [11], "adaDemandsM": [["1980-01-01", 4]]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "pipe", "from": "J", "to": "Town"}, )" + river),
       {},
       {}},
      {"two demands of one priority on two rivers",
       Basin(std::string(kSpring) + R"(, {"name": "K", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
                {"name": "Farm", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]},
                {"name": "Town", "type": "Demand", "demr": [10], "adaDemandsM": [["1980-01-01", 4]]}, )" + kSea,
             R"({"name": "canal", "from": "J", "to": "Farm"}, {"name": "pipe", "from": "K", "to": "Town"}, )" + river +
                 R"(, {"name": "second river", "from": "K", "to": "Sea"})"),
       {},
       {}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The files go beside the model, where its "csv" entries are looked up, and must be there
    // before Check loads it. Cases reuse names such as in.csv, so each must write the files it
    // needs rather than count on an earlier one.
    for (const auto& [name, text] : c.csv) Write(name, text);
    const fs::path file = Write("basin.json", c.model);
    // An ASSERT: a refused basin ends the whole test here, because the comparison of warnings
    // below means nothing without a valid result.
    ASSERT_EQ(Check(file), kCheckValid) << err_.str();
    EXPECT_THAT(out_.str(), HasSubstr(": valid"));
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back(file.string() + ":" + w);
    EXPECT_EQ(Lines(err_.str()), expected);

    // The run goes on with the basin as written, and its summary repeats what check said and
    // counts it.
    Run(file);
    // The return value of the run is not tested. One of the basins is warned to have no feasible
    // solution in a step, so the test relies on the summary and not on completion.
    const std::string summary = runOut_.str();
    for (const std::string& w : c.warnings) {
      // Cuts off the pointer and the label, since the summary is searched for the message alone:
      // "/nodes/2: warning: reservoir 'Lonely' has no links" becomes "reservoir 'Lonely' has no
      // links".
      const std::string text = w.substr(w.find(": warning: ") + std::string(": warning: ").size());
      // The added line end makes sure the message stands complete at the end of its line, with
      // nothing following it.
      EXPECT_THAT(summary, HasSubstr(text + "\n")) << summary;
    }
    // The match holds iterators into `summary`, so the text has to be a named string that lives as
    // long as `m` is used.
    std::smatch m;
    const std::regex count("warnings and errors +([0-9]+)");
    ASSERT_TRUE(std::regex_search(summary, m, count)) << summary;
    // At least, not exactly: the count covers warnings and errors together, and the run may add
    // reports of its own to those of check.
    EXPECT_GE(std::stoul(m[1].str()), c.warnings.size());
    if (c.warnings.empty()) {
      // Without warnings from check the section must be missing altogether, not be printed empty.
      EXPECT_THAT(summary, Not(HasSubstr("model file warnings")));
    }
  }
}

// With accuracy 1 the whole numbers of the model file are shown as hundredths: min 250 appears as
// 2.50 and min_volume 10000 as 100.00. The reservoir starts exactly at its minimum and has no
// inflow, so the first release already takes it below, and the warning names step 0.
TEST_F(CheckCommand, AWarningWithAnAccuracyShowsHundredths) {
  const fs::path file = Write("hundredths.json",
                              Basin(R"({"name": "R", "type": "Reservoir", "max_volume": 100000, "min_volume": 10000,
                                        "starting_volume": 10000, "adaTargetsM": [["1980-01-01", 10000]]}, )" +
                                        std::string(kSea),
                                    R"({"name": "release", "from": "R", "to": "Sea", "min": 250})", 2,
                                    R"(, "settings": {"accuracy": 1})"));
  ASSERT_EQ(Check(file), kCheckValid) << err_.str();
  // Comparing the full string also proves that this is the only line printed.
  EXPECT_EQ(err_.str(), file.string() +
                            ":/nodes/0: warning: reservoir 'R': the minimums of the links out of it ('release' 2.50) "
                            "need 2.50 a step, more than it can give above its min_volume 100.00 from 1980-01-01 "
                            "(step 0) even if all the water upstream of it reaches it: it ends that step below its "
                            "minimum volume\n");
}

}  // namespace
}  // namespace Kwe::Fluvix::Cli
