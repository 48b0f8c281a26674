// Bad model files: each kind of mistake gives its own error at its own location, through the
// library and through `fluvix check`, and no model is handed on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/check_command.h"
#include "libfluvix/modelfile/model_file.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Feeds model texts with a known mistake to the loader and checks that the right error comes back
// at the right place, with a null model. Basin builds a valid text with slots for extra fields,
// Replaced and Zeros help to bend it, and BadFiles pairs each result with the pointer and message
// it must give. The fixture first puts the CSV files that some texts name into a temporary folder,
// and the model files are written beside them. The main test then takes each text through
// LoadModelFile and through Cli::CheckModelFile, which have to agree. Other tests load valid texts
// at the edge of a rule, compare whole error strings, or check marks, switches and the summary of
// a good file.
std::string Joined(const std::vector<ModelFileError>& v) {
  std::string s;
  for (const auto& e : v) s += e.ToString() + "\n";
  return s;
}

// A small valid basin; each case below breaks one thing in it.
std::string Basin(const std::string& lakeExtra = "", const std::string& canalExtra = "", const std::string& top = "") {
  // The extra text is pasted in as it stands, so the commas are up to the caller. lakeExtra and
  // canalExtra follow the last field of their object and must start with a comma, while top sits
  // between the version's comma and "time" and must end with one. Nothing merges fields: passing ,
  // "max_volume": 5 for the lake leaves both 100 and 5 in the text, which is how the "given twice"
  // case is made. Lake is node 0 and Canal link 0, and the expected pointers count on that order.
  return R"({"formatVersion": 1,)" + top + R"(
  "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1992-01-01", "startingDate": "1990-01-01", "endingDate": "1992-01-01"},
  "nodes": [
    {"name": "Lake", "type": "Reservoir", "max_volume": 100)" + lakeExtra + R"(},
    {"name": "Farm", "type": "Demand"},
    {"name": "Sea", "type": "Sink"}
  ],
  "links": [
    {"name": "Canal", "from": "Lake", "to": "Farm")" + canalExtra + R"(},
    {"name": "Out", "from": "Lake", "to": "Sea"}
  ]
})";
}

// Gives n zeros without brackets, so the caller adds those: Zeros(3) is "0, 0, 0" and Zeros(0) is
// empty. Zeros(1201) makes a list one entry longer than the 1200 that a lag record may hold.
std::string Zeros(int n) {
  std::string s;
  // The separator goes in front of each zero but the first, because JSON allows no comma after the
  // last entry.
  for (int k = 0; k < n; ++k) s += k ? ", 0" : "0";
  return s;
}

// Changes the first match only, in its own copy of the text. Where a phrase occurs more than once,
// the caller has to pass enough of it to hit the right spot, or nest calls to change two places,
// as the case with DEL in a node name does for the name and the link that refers to it.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The phrase must be present. If it is not, find gives npos and replace throws
  // std::out_of_range, so a change to Basin that breaks a case stops the test instead of loading
  // an unbroken basin.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// One mistake and the error it must give. The text is an owned string because most are put
// together at run time; the other strings point at literals, which live as long as the program.
struct BadFile {
  const char* kind;
  std::string text;
  // Compared in full, unlike the message. It is also empty where the fault belongs to the document
  // as a whole, as with a missing formatVersion or a document that is an array.
  const char* pointer;   // "" for syntax errors
  const char* message;   // a fragment of the message
  // Both count from 1. In the malformed case the third line is four spaces and then {"name": "A"
  // "type", so the quote that opens "type", where a comma should have been, is at column 18. Cases
  // that leave the two out expect 0, and the test compares them for those as well, so an error
  // with a pointer must not carry a text position.
  int line = 0;          // syntax errors only
  int column = 0;
};

std::vector<BadFile> BadFiles() {
  // Each text must lead to exactly one error, so a change with side effects has to be carried
  // through. The mother case, for example, adds the reservoir Acct starting at 30 and gives Lake
  // 20, so that 20 < 30 is the only thing wrong. Several numbers sit just past a limit: 1201 lags
  // against 1200, 11 entries against 10, or a sixth lag factor where the run uses the first 5.
  return {
      {"malformed JSON", "{\"formatVersion\": 1,\n  \"nodes\": [\n    {\"name\": \"A\" \"type\": \"Sink\"}\n  ]\n}", "",
       "syntax error", 3, 18},
      {"unknown field", Basin(R"(, "max_volum": 5)"), "/nodes/0/max_volum", "unknown field 'max_volum' (did you mean 'max_volume'?)"},
      {"unknown top-level field", Basin("", "", R"( "node": [],)"), "/node", "unknown field 'node' (did you mean 'nodes'?)"},
      {"field given twice", Basin(R"(, "max_volume": 5)"), "/nodes/0/max_volume", "given twice"},
      {"wrong type", Basin(R"(, "starting_volume": "full")"), "/nodes/0/starting_volume",
       "expected an integer, got the string \"full\""},
      {"wrong type in a list", Basin(R"(, "priority": [1, true])"), "/nodes/0/priority/1", "expected an integer, got true"},
      {"not an integer", Basin("", R"(, "cost": 1.5)"), "/links/0/cost", "expected an integer, got the number 1.5"},
      {"unknown enumeration member", Basin("", "", R"( "settings": {"timeStep": "Yearly"},)"), "/settings/timeStep",
       "unknown value 'Yearly' (one of Monthly, Weekly, Daily, TenDays, FiveDays)"},
      {"unknown node name", Basin(R"(, "idstrmx": ["Farm", "Nowhere"])"), "/nodes/0/idstrmx/1", "unknown node 'Nowhere'"},
      {"unknown link name", Basin(R"(, "resOutLink": "Spillway")"), "/nodes/0/resOutLink", "unknown link 'Spillway'"},
      {"duplicate node name",
       R"({"formatVersion": 1, "nodes": [{"name": "A", "type": "Sink"}, {"name": "A", "type": "Demand"}]})", "/nodes/1/name",
       "duplicate node name 'A' (first used at /nodes/0)"},
      {"duplicate link name",
       R"({"formatVersion": 1, "nodes": [{"name": "A", "type": "Sink"}],
           "links": [{"name": "L", "from": "A", "to": "A"}, {"name": "L", "from": "A", "to": "A"}]})",
       "/links/1/name", "duplicate link name 'L'"},
      {"link to a missing node", Replaced(Basin(), R"("to": "Farm")", R"("to": "Farms")"), "/links/0/to",
       "unknown node 'Farms' (did you mean 'Farm'?)"},
      {"misspelt node name, letters swapped", Basin(R"(, "demDirect": "Lkae")"), "/nodes/0/demDirect",
       "unknown node 'Lkae' (did you mean 'Lake'?)"},
      {"node name in the wrong case", Replaced(Basin(), R"("from": "Lake", "to": "Farm")", R"("from": "lake", "to": "Farm")"),
       "/links/0/from", "unknown node 'lake' (did you mean 'Lake'?)"},
      {"misspelt link name", Basin(R"(, "resOutLink": "Canl")"), "/nodes/0/resOutLink", "unknown link 'Canl' (did you mean 'Canal'?)"},
      {"misspelt group member", Basin("", "", R"( "reservoirGroups": [{"mother": "Lak", "children": ["Lake"]}],)"),
       "/reservoirGroups/0/mother", "unknown node 'Lak' (did you mean 'Lake'?)"},
      {"misspelt state table", Basin(R"(, "hydTable": "Wett")", "", R"( "hydrologicStateTables": [{"TableName": "Wet", "Reservoirs": ["Lake"]}],)"),
       "/nodes/0/hydTable", "unknown hydrologic state table 'Wett' (did you mean 'Wet'?)"},
      {"misspelt reference in a state table", Basin("", "", R"( "hydrologicStateTables": [{"TableName": "Wet", "Reservoirs": ["Lakes"]}],)"),
       "/hydrologicStateTables/0/Reservoirs/0", "unknown node 'Lakes' (did you mean 'Lake'?)"},
      {"misspelt series column", Basin(R"(, "adaTargetsM": {"csv": "targets.csv", "columns": "Lak"})"), "/nodes/0/adaTargetsM/columns",
       "targets.csv has no column 'Lak' (did you mean 'Lake'?)"},
      {"decimal volume", Basin(R"(, "min_volume": 12.25)"), "/nodes/0/min_volume",
       "expected an integer, got the number 12.25: volumes and flows are whole units; for hundredths set "
       "settings.accuracy = 1 and write every volume and flow in hundredths (12.25 becomes 1225)"},
      {"decimal flow in a series", Basin(R"(, "adaInflowsM": [["1990-01-01", 0.5]])"), "/nodes/0/adaInflowsM/0/1",
       "got the number 0.5: volumes and flows are whole units; for hundredths set settings.accuracy = 1"},
      {"decimal capacity in hundredths", Basin("", R"(, "maxConstant": 1250.5)", R"( "settings": {"accuracy": 1},)"),
       "/links/0/maxConstant",
       "expected an integer, got the number 1250.5: with settings.accuracy = 1 volumes and flows are written in "
       "hundredths of a unit, as whole numbers (12.5 units is written 1250)"},
      {"link without an end", R"({"formatVersion": 1, "nodes": [{"name": "A", "type": "Sink"}], "links": [{"name": "L", "from": "A"}]})",
       "/links/0", "missing required field 'to'"},
      {"link where a node is expected", Basin(R"(, "idstrmx": ["Canal"])"), "/nodes/0/idstrmx/0",
       "'Canal' is a link; a node is expected here"},
      {"node where a link is expected", Basin("", R"(, "exchangeLimitLinks": "Sea")"), "/links/0/exchangeLimitLinks",
       "'Sea' is a node; a link is expected here"},
      {"node of the wrong type", Basin(R"(, "demDirect": "Farm")"), "/nodes/0/demDirect",
       "'Farm' is a Demand node; a Reservoir node (demDirect) is expected here"},
      {"accrual link that does not end at a reservoir", Basin("", R"(, "accuralLink": "Out")"), "/links/0/accuralLink",
       "'Out' is a link that does not end at a reservoir"},
      {"group member not a reservoir", Basin("", "", R"( "reservoirGroups": [{"mother": "Lake", "children": ["Sea"]}],)"),
       "/reservoirGroups/0/children/0", "'Sea' is a Sink node"},
      // The mother's starting volume is the whole reservoir, her children's water included.
      {"mother starting below her children",
       Replaced(Basin(R"(, "starting_volume": 20)", "", R"( "reservoirGroups": [{"mother": "Lake", "children": ["Acct"]}],)"),
                R"({"name": "Farm", "type": "Demand"},)",
                R"({"name": "Farm", "type": "Demand"}, {"name": "Acct", "type": "Reservoir", "max_volume": 50, "starting_volume": 30},)"),
       "/nodes/0/starting_volume", "starting_volume 20 is below what her children start with (30)"},
      {"run before the data",
       Replaced(Basin(), R"("startingDate": "1990-01-01")", R"("startingDate": "1989-01-01")"), "/time/startingDate",
       "the run starts (1989-01-01) before the data"},
      {"run ends before it starts", Replaced(Basin(), R"("endingDate": "1992-01-01")", R"("endingDate": "1989-06-01")"),
       "/time/endingDate", "endingDate 1989-06-01 is not after startingDate 1990-01-01"},
      {"series dates out of order", Basin(R"(, "adaTargetsM": [["1990-01-01", 5], ["1990-06-01", 6], ["1990-03-01", 7]])"),
       "/nodes/0/adaTargetsM/2/0", "date 1990-03-01 is not after the previous row's 1990-06-01"},
      {"state-table dates out of order",
       Basin("", "", R"( "hydrologicStateTables": [{"Reservoirs": ["Lake"], "hydDates": ["1990-05-01", "1990-02-01"], "hydBounds": [[0.5, 0.6]]}],)"),
       "/hydrologicStateTables/0/hydDates/1", "date 1990-02-01 is not after the previous 1990-05-01"},
      {"series not starting on the data start date", Basin(R"(, "adaTargetsM": [["1990-02-01", 5]])"),
       "/nodes/0/adaTargetsM/0/0", "the first row is dated 1990-02-01; a series must start on the data start date 1990-01-01"},
      {"series rows of different widths", Basin(R"(, "adaTargetsM": [["1990-01-01", 5, 6], ["1990-02-01", 7]])"),
       "/nodes/0/adaTargetsM/1", "row has 1 values; the first row has 2"},
      {"text in a float series", Basin(R"(, "adaEvaporationsM": [["1990-01-01", "x"]])"),
       "/nodes/0/adaEvaporationsM/0/1", "expected a number"},
      {"value out of range", Basin(R"(, "idstrmfraction": [1.5])"), "/nodes/0/idstrmfraction/0", "value 1.5 is out of range (0 to 1)"},
      {"negative volume", Basin(R"(, "min_volume": -1)"), "/nodes/0/min_volume", "value -1 is out of range (0 to 999999999)"},
      // The field's range, not the width of its type.
      {"beyond 32 bits", Basin("", R"(, "maxConstant": 3000000000)"), "/links/0/maxConstant",
       "value 3000000000 is out of range (0 to 999999999)"},
      {"beyond 32 bits in a float field", Basin(R"(, "idstrmfraction": [1e39])"), "/nodes/0/idstrmfraction/0",
       "value 1e+39 is out of range (0 to 1)"},
      {"loss coefficient near 1", Basin("", R"(, "loss_coef": 0.999999)"), "/links/0/loss_coef",
       "link 'Canal': value 0.999999 is out of range (0 to 0.5 for a channel loss, or 1 to 1000000 for a routing link: "
       "from 0.5 to 1 the loss each iteration imposes, c / (1 - c) times the flow of the last solve, can exceed the "
       "link's capacity"},
      {"loss coefficient just above 0.5", Basin("", R"(, "loss_coef": 0.6)"), "/links/0/loss_coef",
       "value 0.6 is out of range (0 to 0.5 for a channel loss"},
      {"routing link without lag factors", Basin("", R"(, "loss_coef": 1, "returnNode": "Sea")"), "/links/0",
       "link 'Canal': routing link (loss_coef 1 or more): its lag factors are all zero, so none of its water would "
       "arrive: give lagfactors, or set settings.useLags 0 to compute them from spyldc/transc/distc"},
      {"routing link with zero lag factors", Basin("", R"(, "loss_coef": 1.5, "lagfactors": [0, 0])"), "/links/0/lagfactors",
       "routing link (loss_coef 1 or more): its lag factors are all zero, so none"},
      {"routing link with computed lags but no Muskingum X", Basin("", R"(, "loss_coef": 1, "transc": 2, "distc": 1)", R"( "settings": {"useLags": 0},)"),
       "/links/0", "its lag factors are all zero, so none of its water would arrive: give lagfactors, or "
       "spyldc/transc/distc to compute them (settings.useLags is 0)"},
      {"routing link with a same-step factor only", Basin("", R"(, "loss_coef": 1, "lagfactors": [0.5])"), "/links/0/lagfactors",
       "its lag factors after the first are all zero, so the part of its water that does not arrive in the step "
       "(1 - lagfactors[0]) would never arrive: give a later factor, or lagfactors[0] 1"},
      {"routing link with its factors beyond the lags in use", Basin("", R"(, "loss_coef": 1, "lagfactors": [0, 0, 0, 0, 0, 1])"),
       "/links/0/lagfactors", "its lag factors are all zero (the run uses the first 5 factors, settings.nlags, and those after them are ignored)"},
      {"capacity given as a constant and as a series", Basin("", R"(, "maxConstant": 50, "maxVariable": [["1990-01-01", 60]])"),
       "/links/0/maxConstant", "give either maxConstant (a constant capacity) or maxVariable (a capacity series), not both"},
      {"minimum above the constant capacity", Basin("", R"(, "maxConstant": 50, "min": 60)"), "/links/0/min",
       "link 'Canal': min 60 is above the constant capacity (maxConstant), 50"},
      {"minimum above a row of the capacity series", Basin("", R"(, "min": 20, "maxVariable": [["1990-01-01", 60], ["1990-06-01", 10]])"),
       "/links/0/min", "min 20 is above the capacity (maxVariable) from 1990-06-01, 10"},
      {"minimum above one state of the capacity series", Basin("", R"(, "min": 20, "maxVariable": [["1990-01-01", 60, 15]])"),
       "/links/0/min", "min 20 is above the capacity (maxVariable) from 1990-01-01 in state 1, 15"},
      {"minimum above a capacity read from a file", Basin("", R"(, "min": 60, "maxVariable": {"csv": "targets.csv"})"),
       "/links/0/min", "min 60 is above the capacity (maxVariable) from 1990-01-01, 50"},
      {"too many entries", Basin(R"(, "idstrmx": ["Farm", "Farm", "Farm", "Farm", "Farm", "Farm", "Farm", "Farm", "Farm", "Farm", "Farm"])"),
       "/nodes/0/idstrmx", "11 entries, at most 10 allowed"},
      {"no priority for state 0", Basin(R"(, "priority": [])"), "/nodes/0/priority", "needs at least one entry"},
      {"storage above capacity", Basin(R"(, "starting_volume": 150)"), "/nodes/0/starting_volume",
       "starting_volume 150 is above max_volume 100"},
      {"efficiency table of the wrong shape", Basin(R"(, "ht": [60, 90], "qt": [1000], "efft": [[0.8, 0.9]])"), "/nodes/0/efft",
       "efft is 1 x 2; it needs one row per head (ht) and one column per flow (qt): 2 x 1"},
      {"heads and flows without efficiencies", Basin(R"(, "ht": [60, 90], "qt": [1000])"), "/nodes/0/efft",
       "efft is 0 x 0; it needs one row per head (ht) and one column per flow (qt): 2 x 1"},
      {"tailwater table of two lengths", Basin(R"(, "flowpts": [0, 500], "twelevpts": [10])"), "/nodes/0/twelevpts",
       "twelevpts has 1 entries; flowpts has 2"},
      {"table number beyond the tables", Basin(R"(, "hydTable": 2)"), "/nodes/0/hydTable", "value 2 is out of range (0 to 0)"},
      {"unknown table name", Basin(R"(, "hydTable": "Wet")"), "/nodes/0/hydTable", "unknown hydrologic state table 'Wet'"},
      {"missing format version", R"({"nodes": []})", "", "missing required field 'formatVersion'"},
      {"unsupported format version", R"({"formatVersion": 2})", "/formatVersion", "format version 2 is not supported"},
      {"missing series file", Basin(R"(, "adaTargetsM": {"csv": "absent.csv"})"), "/nodes/0/adaTargetsM/csv",
       "absent.csv: cannot open the file"},
      {"series file without the column", Basin(R"(, "adaTargetsM": {"csv": "targets.csv", "columns": ["Lake", "Pond"]})"),
       "/nodes/0/adaTargetsM/columns", "targets.csv has no column 'Pond'"},
      {"series file with text in a number column", Basin(R"(, "adaInflowsM": {"csv": "bad-values.csv"})"),
       "/nodes/0/adaInflowsM/csv", "bad-values.csv: line 3: column 'Lake': 'lots' is not a number"},
      {"series file value not an integer", Basin(R"(, "adaInflowsM": {"csv": "fractional.csv"})"),
       "/nodes/0/adaInflowsM/csv",
       "fractional.csv: line 3: column 'Lake': expected an integer, got 2.5: volumes and flows are whole units; for "
       "hundredths set settings.accuracy = 1 and write every volume and flow in hundredths (2.5 becomes 250)"},
      {"series file with a header and no rows", Basin(R"(, "adaInflowsM": {"csv": "header-only.csv"})"),
       "/nodes/0/adaInflowsM/csv", "header-only.csv: column 'Lake' has no rows"},
      {"series file holding a device", Basin(R"(, "adaInflowsM": {"csv": "zero.csv"})"), "/nodes/0/adaInflowsM/csv",
       "zero.csv: cannot open the file: it is not a regular file"},
      {"series file that is a folder", Basin(R"(, "adaInflowsM": {"csv": "folder.csv"})"), "/nodes/0/adaInflowsM/csv",
       "folder.csv: cannot open the file: it is a directory"},
      {"series file above the model's folder", Basin(R"(, "adaInflowsM": {"csv": "../inflows.csv"})"),
       "/nodes/0/adaInflowsM/csv", "'../inflows.csv' is outside the model's folder"},
      {"series file climbing out through a subfolder", Basin(R"(, "adaInflowsM": {"csv": "data/../../inflows.csv"})"),
       "/nodes/0/adaInflowsM/csv", "'data/../../inflows.csv' is outside the model's folder"},
      {"series file at an absolute path", Basin(R"(, "adaInflowsM": {"csv": "/etc/passwd"})"), "/nodes/0/adaInflowsM/csv",
       "'/etc/passwd' is outside the model's folder"},
      {"long cell text is cut", Basin(R"(, "adaInflowsM": {"csv": "secret.csv"})"), "/nodes/0/adaInflowsM/csv",
       "secret.csv: line 3: column 'Lake': 'sk-0123456789abcdefg...' is not a number"},
      {"series file value beyond the volume range", Basin(R"(, "adaInflowsM": {"csv": "huge.csv"})"),
       "/nodes/0/adaInflowsM/csv", "huge.csv: line 3: column 'Lake': value 1000000000 is out of range (-999999999 to 999999999)"},
      {"evaporation rate beyond its range in a file", Basin(R"(, "adaEvaporationsM": {"csv": "rates.csv"})"),
       "/nodes/0/adaEvaporationsM/csv", "rates.csv: line 2: column 'Lake': value 250 is out of range (-100 to 100)"},
      {"not an object", "[1, 2]", "", "the document must be a JSON object"},
      {"lag record longer than a record may be", Basin(R"(, "pumpLagi": [{"location": "Farm", "numLags": 1201}])"),
       "/nodes/0/pumpLagi/0/numLags", "value 1201 is out of range (0 to 1200)"},
      {"lag factors beyond a record", Basin(R"(, "infLagi": [{"location": "Farm", "lagInfoData": [)" + Zeros(1201) + "]}]"),
       "/nodes/0/infLagi/0/lagInfoData", "1201 entries, at most 1200 allowed"},
      // Control characters in names; what refers to such a name finds it, so one error each.
      {"NUL in a node name",
       R"({"formatVersion": 1, "nodes": [{"name": "a\u0000b", "type": "Sink"}], "links": [{"name": "L", "from": "a\u0000b", "to": "a\u0000b"}]})",
       "/nodes/0/name", "the name 'a\\u0000b' holds the control character U+0000, which no name may hold"},
      {"tab in a link name", Replaced(Basin(), R"("name": "Out")", R"("name": "Out\tflow")"), "/links/1/name",
       "the name 'Out\\u0009flow' holds the control character U+0009"},
      {"DEL in a node name", Replaced(Replaced(Basin(), R"("name": "Sea")", R"("name": "Sea\u007f")"), R"("to": "Sea")",
                                      R"("to": "Sea\u007f")"),
       "/nodes/2/name", "the name 'Sea\\u007f' holds the control character U+007F"},
      {"C1 control in a link name", Replaced(Basin(), R"("name": "Canal")", R"("name": "Canal\u009b31m")"), "/links/0/name",
       "the name 'Canal\\u009b31m' holds the control character U+009B"},
      {"line end in a state table name", Basin("", "", R"( "hydrologicStateTables": [{"TableName": "Wet\n", "Reservoirs": ["Lake"]}],)"),
       "/hydrologicStateTables/0/TableName", "the name 'Wet\\u000a' holds the control character U+000A"},
      {"NUL in an output variable name", Basin("", "", R"( "output": {"variableOutputNames": ["flow", "st\u0000or"]},)"),
       "/output/variableOutputNames/1", "the name 'st\\u0000or' holds the control character U+0000"},
      {"escape in the title", Basin("", "", R"( "name": "Basin\u001b[2J",)"), "/name",
       "the name 'Basin\\u001b[2J' holds the control character U+001B"},
  };
}

// GoogleTest builds a new fixture object for each test, so every test here starts with its own
// TempDir and a fresh set of these files, and nothing written by one test is left for another to
// rely on.
class BadModelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holds a Lake column and no other besides the date, so asking for 'Pond' or 'Lak' must fail.
    // The first value is 50 because the case with min 60 expects to be told of 50 from 1990-01-01;
    // the later 80 would have been enough for that minimum.
    dir.Write("targets.csv", "Date,Lake\n1990-01-01,50\n1990-07-01,80\n");
    dir.Write("bad-values.csv", "Date,Lake\n1990-01-01,50\n1990-02-01,lots\n");
    // 2.5 is a number but not a whole one, which calls for a different message from 'lots': the
    // hint about hundredths, with this cell's own value worked out as 250.
    dir.Write("fractional.csv", "Date,Lake\n1990-01-01,50\n1990-02-01,2.5\n");
    // The column exists, so the error must be about the missing rows and not about an unknown
    // column.
    dir.Write("header-only.csv", "Date,Lake\n");
    // The cell is 39 characters long and the expected message quotes the first 20, up to the g,
    // followed by three dots. A shorter cell here would no longer show the cut.
    dir.Write("secret.csv", "Date,Lake\n1990-01-01,50\n1990-02-01,sk-0123456789abcdefghijklmnopqrstuvwxyz\n");
    // One more than the largest volume, 999999999. The number still fits in 32 bits, so it is the
    // field's own range that has to turn it down.
    dir.Write("huge.csv", "Date,Lake\n1990-01-01,50\n1990-02-01,1000000000\n");
    dir.Write("rates.csv", "Date,Lake\n1990-01-01,250\n");
    // A folder whose name ends like a series file, so that the name gives no hint and the reader
    // has to look at what the path really is.
    std::filesystem::create_directory(dir.path() / "folder.csv");
    // The link lies inside the model's folder, so the rule on outside paths does not apply and the
    // kind of its target has to decide. /dev/zero never comes to an end, so a reader that tried to
    // take in the whole file would not finish; the error has to come before any such read.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.csv");
  }
  // One folder for the CSV files and the model files alike, because a series path is taken
  // relative to the model and may not lead out of its folder.
  TempDir dir;
};

TEST_F(BadModelFiles, EachMistakeGivesItsOwnErrorAndNoModel) {
  for (const BadFile& c : BadFiles()) {
    // The same name serves for each case, so the text of the case before must be fully replaced.
    // The returned path is kept, as the error has to repeat it exactly.
    const std::string path = dir.Write("bad.json", c.text);
    ModelFileResult r = LoadModelFile(path);
    EXPECT_EQ(r.model, nullptr) << c.kind;
    // This has to be an ASSERT: front() on an empty vector is undefined. It ends the whole test,
    // so the cases after it are not run, whereas the EXPECT checks let the loop go on.
    ASSERT_FALSE(r.errors.empty()) << c.kind;
    const ModelFileError& e = r.errors.front();
    // Exactly one error means that a mistake does not set off others, such as a second complaint
    // from a link whose node has a bad name. On failure the full list is printed.
    EXPECT_EQ(r.errors.size(), 1u) << c.kind << ":\n" << Joined(r.errors);
    // The file is the model even when the bad value sits in a CSV file; the CSV's name and line
    // are then part of the message, and the pointer shows the field that refers to it.
    EXPECT_EQ(e.file, path) << c.kind;
    EXPECT_EQ(e.pointer, c.pointer) << c.kind << ": " << e.ToString();
    // Only a fragment has to match, so the table can leave out lead-ins such as "link 'Canal': "
    // and the tails of long messages.
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.kind << ": " << e.ToString();
    EXPECT_EQ(e.line, c.line) << c.kind;
    EXPECT_EQ(e.column, c.column) << c.kind;

    // New streams for each case, otherwise the output of earlier cases would still be in them and
    // both checks below would fail.
    std::ostringstream out, err;
    EXPECT_EQ(Cli::CheckModelFile(path, out, err), Cli::kCheckInvalid) << c.kind;
    EXPECT_EQ(out.str(), "") << c.kind;
    // rfind with position 0 can only match at the very start, so this asks whether the output
    // begins with the same line that the library's error gives. What the command prints after that
    // line is left open.
    EXPECT_EQ(err.str().rfind(e.ToString() + "\n", 0), 0u) << c.kind << ": " << err.str();
  }
}

// Owner links accrue through the links they name; the engine's storage-right sums need those
// marked, so the reader marks them and refuses a file that says otherwise.
// The limits of the loss and routing rules themselves load.
TEST_F(BadModelFiles, LossCoefficientsAndRoutingLagsAtTheirLimitsLoad) {
  // Most of these have a close neighbour in BadFiles that is refused: 0.5 loads and 0.6 does not,
  // lag factors [1] load and [0.5] does not. Six factors with the only 1 in last place load here
  // because nlags is 6, while with the default of 5 that 1 is ignored and the rest are zero. If a
  // limit moves, both tables have to follow.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a loss of one half", Basin("", R"(, "loss_coef": 0.5)")},
      {"routing over two steps", Basin("", R"(, "loss_coef": 1, "lagfactors": [0.5, 0.5])")},
      {"routing that all arrives in the step", Basin("", R"(, "loss_coef": 1, "lagfactors": [1])")},
      {"a pure delay", Basin("", R"(, "loss_coef": 1.5, "lagfactors": [0, 0, 1])")},
      {"the last lag in use", Basin("", R"(, "loss_coef": 1, "lagfactors": [0, 0, 0, 0, 0, 1])", R"( "settings": {"nlags": 6},)")},
      {"Muskingum routing computed", Basin("", R"(, "loss_coef": 1, "spyldc": 0.2, "transc": 2, "distc": 1)", R"( "settings": {"useLags": 0},)")},
  };
  for (const auto& [kind, text] : cases) {
    // A failed case is reported with its errors and the loop goes on, so one run shows which of
    // the limits no longer load.
    const ModelFileResult r = LoadModelFile(dir.Write("good.json", text));
    EXPECT_TRUE(r.ok()) << kind << ":\n" << Joined(r.errors);
  }
}

TEST_F(BadModelFiles, TheLinksOwnersAccrueThroughAreMarked) {
  // FILL marks the spot right after a field, so the text put there is either empty or starts with
  // a comma. The search is case-sensitive and does not stop at the link named "fill".
  const std::string base = R"({"formatVersion": 1, "nodes": [{"name": "J", "type": "NonStorage"},
      {"name": "R", "type": "Reservoir", "max_volume": 100}, {"name": "D", "type": "Demand"}],
    "links": [{"name": "fill", "from": "J", "to": "R"FILL}, {"name": "own", "from": "R", "to": "D", "accuralLink": "fill"},
      {"name": "other", "from": "J", "to": "D"}]})";
  // Works on a copy of the base, which keeps FILL in place for the second call.
  auto with = [&](const std::string& fill) {
    std::string t = base;
    // replace returns a reference to the local string, but a lambda without a stated return type
    // returns by value, so the caller gets a copy and not a reference to something already gone.
    return t.replace(t.find("FILL"), 4, fill);
  };
  // The file says nothing about IsAccrualLink here, so a mark can only come from the reader
  // following accuralLink from "own" to "fill".
  ModelFileResult r = LoadModelString(with(""), "m.json");
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].ToString());
  // Only the link that is named gets the mark. The owner that names it does not, nor does "other",
  // which leaves the same node J as "fill".
  EXPECT_TRUE(r.model->FindLink("fill")->IsAccrualLink);
  EXPECT_FALSE(r.model->FindLink("own")->IsAccrualLink);
  EXPECT_FALSE(r.model->FindLink("other")->IsAccrualLink);

  // Saying false outright is not the same as leaving the field out: it contradicts the owner link
  // and must be refused, not quietly overruled.
  ModelFileResult bad = LoadModelString(with(R"(, "IsAccrualLink": false)"), "m.json");
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0].ToString(), "m.json:/links/0/IsAccrualLink: link 'fill': it is the accrual link of an owner link, "
                                      "so it cannot be \"IsAccrualLink\": false");
}

TEST_F(BadModelFiles, ErrorsInsideANodeOrLinkNameIt) {
  // One mistake in a node and one in a link, since each kind of record puts its own word and name
  // in front of the message. The checks by index also fix the order: the node's error comes before
  // the link's.
  ModelFileResult r = LoadModelString(Basin(R"(, "idstrmx": ["Nowhere"])", R"(, "cost": "cheap")"), "m.json");
  ASSERT_EQ(r.errors.size(), 2u) << Joined(r.errors);
  EXPECT_EQ(r.errors[0].ToString(), "m.json:/nodes/0/idstrmx/0: node 'Lake': unknown node 'Nowhere'");
  EXPECT_EQ(r.errors[1].ToString(), "m.json:/links/0/cost: link 'Canal': expected an integer, got the string \"cheap\"");
}

TEST_F(BadModelFiles, SuggestionsAndHintsOnlyWhereTheyFit) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // the whole first error
  };
  // The whole string is compared, so a "did you mean" or a hint about hundredths added where it
  // does not belong makes the case fail. 'Farn' is one letter away from 'Farm', but demDirect
  // takes a Reservoir and Farm is a Demand, so offering it would lead to the next error. Likewise
  // 1.5 as a priority gets no advice on volumes, though 12.25 as min_volume does.
  const Case cases[] = {
      {"no name is close", Basin(R"(, "idstrmx": ["Nowhere"])"), "m.json:/nodes/0/idstrmx/0: node 'Lake': unknown node 'Nowhere'"},
      {"the close name is of another type", Basin(R"(, "demDirect": "Farn")"),
       "m.json:/nodes/0/demDirect: node 'Lake': unknown node 'Farn'"},
      {"a one-letter name is not a slip of another", Replaced(Basin(), R"("to": "Farm")", R"("to": "F")"),
       "m.json:/links/0/to: link 'Canal': unknown node 'F'"},
      {"a priority is not a volume", Basin(R"(, "priority": [1.5])"),
       "m.json:/nodes/0/priority/0: node 'Lake': expected an integer, got the number 1.5"},
      {"a cost is not a volume", Basin("", R"(, "cost": 2.5)"), "m.json:/links/0/cost: link 'Canal': expected an integer, got the number 2.5"},
      {"a text is not a decimal", Basin(R"(, "starting_volume": "12.5")"),
       "m.json:/nodes/0/starting_volume: node 'Lake': expected an integer, got the string \"12.5\""},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure reported in this pass of the loop, including those from
    // the ASSERT below.
    SCOPED_TRACE(c.what);
    ModelFileResult r = LoadModelString(c.text, "m.json");
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().ToString(), c.error) << Joined(r.errors);
  }
}

TEST_F(BadModelFiles, UnreadablePathsSayWhy) {
  // The content is a valid basin, so the missing permission is the only thing that can make this
  // load fail.
  const std::string locked = dir.Write("locked.json", Basin());
  // Takes away the owner's rights too, which matters because the test itself usually runs as the
  // owner.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  struct Case {
    std::string path;
    const char* reason;
  };
  // The two devices can be opened and would supply bytes without end, so for them the refusal has
  // to rest on the kind of file and not on a failed open.
  std::vector<Case> cases = {{dir.File("absent.json"), "No such file or directory"},
                             {dir.path().string(), "it is a directory"},
                             {"/dev/zero", "it is not a regular file"},
                             {"/dev/urandom", "it is not a regular file"}};
  // The superuser reads a file without permissions; the message is then not reachable.
  if (!std::ifstream(locked)) cases.push_back({locked, "Permission denied"});
  for (const auto& c : cases) {
    ModelFileResult r = LoadModelFile(c.path);
    ASSERT_EQ(r.errors.size(), 1u) << c.path;
    // No pointer stands between the path and the message, because nothing has been parsed yet. The
    // path must come back just as it was passed in.
    EXPECT_EQ(r.errors[0].ToString(), c.path + ": cannot open the file: " + c.reason);
    EXPECT_EQ(r.model, nullptr);
  }
}

TEST_F(BadModelFiles, EveryErrorIsListedNotJustTheFirst) {
  // Four mistakes in three places: two in Lake, one in Canal and one in the settings. They are of
  // different kinds too (an unknown field, an unknown name, a wrong type and a value out of
  // range), so a reader that stopped after one kind of check would miss some.
  const std::string text = Basin(R"(, "max_volum": 5, "idstrmx": ["Nowhere"])", R"(, "cost": "cheap")",
                                 R"( "settings": {"maxit": 0},)");
  ModelFileResult r = LoadModelString(text, "m.json");
  ASSERT_EQ(r.model, nullptr);
  std::vector<std::string> pointers;
  for (const auto& e : r.errors) pointers.push_back(e.pointer);
  // Sorting leaves the order of reporting open; the expected list below must therefore be in
  // alphabetical order, with /links before /nodes before /settings.
  std::sort(pointers.begin(), pointers.end());
  // Comparing whole lists catches an extra error as well as a missing one.
  EXPECT_EQ(pointers, (std::vector<std::string>{"/links/0/cost", "/nodes/0/idstrmx/0", "/nodes/0/max_volum", "/settings/maxit"}))
      << Joined(r.errors);
  // The error must begin with the name given to LoadModelString, followed by a pointer, which
  // starts with a slash.
  EXPECT_EQ(r.errors[0].ToString().rfind("m.json:/", 0), 0u);
}

// The switches are each model's own: loading another file, good or bad, changes no other model's.
TEST_F(BadModelFiles, ABadFileLeavesTheOutputSwitchesAlone) {
  // Loaded first and kept until the end, with no "output" section, so its switches hold the
  // defaults while the other two texts are read.
  ModelFileResult good = LoadModelString(Basin());
  ASSERT_TRUE(good.ok()) << Joined(good.errors);
  // The text sets both switches to the opposite of their defaults and also has a misspelt field,
  // so the load fails after values that could leak have been given.
  ModelFileResult bad = LoadModelString(Basin(R"(, "max_volum": 5)", "", R"( "output": {"ver7OutputFiles": true, "loss": false},)"));
  ASSERT_FALSE(bad.ok());
  // The same two switches in a valid file, to show that they do take effect in the model they
  // belong to.
  ModelFileResult other = LoadModelString(Basin("", "", R"( "output": {"ver7OutputFiles": true, "loss": false},)"));
  ASSERT_TRUE(other.ok()) << Joined(other.errors);
  // Checked only after all three loads. Were the switches shared between models, the last load
  // would have turned these two values round, to true and false.
  EXPECT_FALSE(good.model->controlinfo.ver7OutputFiles);
  EXPECT_TRUE(good.model->controlinfo.loss);
  EXPECT_TRUE(other.model->controlinfo.ver7OutputFiles);
  EXPECT_FALSE(other.model->controlinfo.loss);
}

TEST_F(BadModelFiles, CheckSummarisesAValidBasin) {
  // Reads the example from the source tree, so FLUVIX_SOURCE_DIR must be defined as a string when
  // this is compiled, and an edit to that example can change the numbers expected below.
  const std::string path = std::string(FLUVIX_SOURCE_DIR) + "/examples/small-basin.json";
  std::ostringstream out, err;
  ASSERT_EQ(Cli::CheckModelFile(path, out, err), Cli::kCheckValid) << err.str();
  EXPECT_EQ(err.str(), "");
  const std::string s = out.str();
  // The counts by type have to add up to the total: 1 + 3 + 2 + 1 = 7. The spaces are part of the
  // match, so a change to the column widths of the summary shows up here.
  EXPECT_NE(s.find("nodes         7: 1 Reservoir, 3 NonStorage, 2 Demand, 1 Sink"), std::string::npos) << s;
  EXPECT_NE(s.find("links         6"), std::string::npos) << s;
  // Each of the 6 links falls under one of the three kinds of capacity, here 6 + 0 + 0.
  EXPECT_NE(s.find("capacities    6 constant, 0 varying, 0 unlimited"), std::string::npos) << s;
  // Five years of monthly steps make 5 x 12 = 60, with the end date 1985-01-01 not starting a step
  // of its own.
  EXPECT_NE(s.find("Monthly, 1980-01-01 to 1985-01-01, 60 steps"), std::string::npos) << s;
  EXPECT_NE(s.find("adaInflowsM              2  120 rows, 2 varying by year"), std::string::npos) << s;
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
