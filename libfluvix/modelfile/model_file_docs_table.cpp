// The documentation of every key of the model file. Keep each entry next to its neighbours in
// the reader's terms: the key must be one the reader accepts in that object (a test checks both
// ways), and ranges and defaults stay in the field table.

#include "libfluvix/modelfile/model_file_docs.h"

namespace Kwe::Fluvix::FluvixModel::ModelFileDocs {

namespace {

// Units.
constexpr const char* kVolume = "volume in model units (hundredths of a unit when `settings.accuracy` is 1)";
// Unit text for amounts tied to one time step, such as `adaInflowsM`, `adaDemandsM`, `hpoints`,
// `pcap`, `min` and `maxConstant`. These are amounts, not rates per second, so they must be
// rescaled when `settings.timeStep` changes: a steady 10 units a day is written 10 with `Daily`
// and 70 with `Weekly`. With `settings.accuracy` 1 the 70 is written 7000. Stored amounts such as
// `max_volume` take kVolume instead, and `lnkallow` has its own text because it is a total over a
// season, not over a step.
constexpr const char* kFlow = "volume per time step in model units (hundredths when `settings.accuracy` is 1)";
// The hydropower tables meet the release after it is taken out of hundredths.
constexpr const char* kWholeFlow = "volume per time step in whole model units, also when `settings.accuracy` is 1";
// Unit text for `demr`, `priority` and `pcost`, which share one scale so that demands, storage and
// pumping can be compared. The formula turns a rank into a cost for the solver: priority 20 gives
// 10 x 20 - 50000 = -49800 and priority 30 gives -49700, so 20 is cheaper and is served first. The
// sink priority 4999 gives -10, just below zero. Keys already written as costs, the link `cost`
// and `incrPriorities`, must not take this text, since the formula would then be applied to them a
// second time by the reader of the page.
constexpr const char* kPriority = "priority number: cost 10 p - 50000, so a lower number is served first";
// Unit text for shares of a whole, such as `adaInfiltrationsM`, `percent`, `spyld` and the
// tolerances `gw_cp` and `flowthru_cp`. It tells the modeller the scale, while the enforced limits
// belong to the field table. `targetPercentages` uses "percent" instead: two fifths is 40 there
// and 0.4 here. Shares that also depend on the step length, such as `seepg` and `lagInfoData`,
// spell that out in their own unit text, because 0.1 lost per day and 0.1 lost per month are very
// different amounts.
constexpr const char* kFractionUnit = "fraction, 0 to 1";
// Unit text for dates whose year matters: the four period dates and `waterRightsDate`. The yearly
// dates, such as `seasCapDate` and `accrualDate`, have their own wording, because there only the
// day and month count and 1980-10-01 means every first of October. `hydDates` differs again, as
// the year of its first entry sets the cycle. Giving one of those rows this text would hide from
// the modeller that the date recurs.
constexpr const char* kDate = "date, YYYY-MM-DD";
// Stands in the unit column of rows whose value is a name, a switch, a label or an object. An
// empty text has another meaning in the default column: there it says that the field table holds
// the default. For that reason the rows write a plain "" in the default column and keep this
// constant for units. A key that has no default at all must say so in words, such as "none" or
// "none (required)", otherwise the page would look for a value in the field table.
constexpr const char* kNone = "";

// Readers.
constexpr const char* kHost = "not read by the engine; kept for hosts and written back unchanged";
// Reader text for the drawing objects, for the `graphics` of nodes and links and for the keys
// inside them. It differs from kHost, which also promises that the value is written back
// unchanged. Many rows share this one pointer, so an edit here changes the page for each of them.
// If a process starts to use one of these keys, give that row its own reader text rather than
// changing the shared one, and adjust the section intros in Objects(), which say separately that
// the engine never reads them.
constexpr const char* kDrawingOnly = "drawing only; not read by the engine";
// Reader text for report switches that pick a text file or a column in it. They matter only when
// `ver7OutputFiles` is set: with it unset, `spills` false changes nothing, and with it set,
// `spills` false drops the column from the reservoir report while the CSV tables still hold it.
// The adjacent literals are joined by the compiler with nothing between them, so the blank at the
// end of a piece is what keeps "their" and "columns" apart. Switches that select no file or column
// take kTextFilesUnread.
constexpr const char* kTextFiles =
    "the fixed-format text output files (with ver7OutputFiles): it selects one of them or one of their "
    "columns; the CSV result tables always hold every column";
// Switches of the text-file group that no file reads.
constexpr const char* kTextFilesUnread =
    "nothing in the engine; kept for hosts (no text file or column depends on it)";
// Reader text for `adaInfiltrationsM` and `infLagi`, which describe one process together: the
// first says how much of a delivery infiltrates, the second where and when it comes back. With a
// delivery of 1000, a fraction of 0.2 and shares of 0.5, 0.3 and 0.2, 200 units infiltrate; 100
// return in the same step, 60 one step later and 40 two steps later. Reservoir seepage also
// returns through `infLagi`, but `seepg` has a text of its own because the amount comes from
// stored water, not from a delivery.
constexpr const char* kInfiltration =
    "demand infiltration in every iteration (the demand link takes the rest) and the returns it "
    "schedules at its lag locations";
// Reader text for the keys of a lag entry. One entry type serves both `infLagi` and `pumpLagi`, so
// the wording must hold for water gained and for water lost. The split in time matters: the share
// at position 0 changes the water available in the step being solved, so it is worked out again in
// each iteration, while later shares can wait until the step has its final amounts. With 200
// units, `percent` 0.6 and a first share of 0.5, the location gets 120 in all and 60 of it at
// once.
constexpr const char* kLagEntry =
    "the returns and depletions of the entry's node: the same-step share in every iteration, later "
    "shares scheduled at the end of each step";
// Reader text for `pumpLagi`, `pcap` and `pcost`. Pumping is part of the solve, so it competes by
// cost: `pcost` 80 becomes 800 - 50000 = -49200. The river pays for it later through the lag
// entries: pumping 500 with shares of 0.6 and 0.4 takes 300 from the river in the same step and
// 200 in the next. `GWStorageOnly` does not share this text, because it has an effect only in
// basins with storage accounts.
constexpr const char* kPumping = "pumping in every iteration and the depletion it schedules at its `pumpLagi` locations";
// Reader text for `useLags` and for the node's aquifer properties `spyld`, `trans` and `Distance`.
// The note in brackets is the point to keep: with `useLags` 0 the computed factors win, so a file
// that gives both `lagInfoData` and aquifer properties runs on the computed ones. With `useLags` 1
// the given factors are used. The aquifer keys of a link have their own text, kLinkAquifer, since
// their meaning also depends on the kind of link.
constexpr const char* kAquifer =
    "the lag factors computed before the first step when `useLags` is 0 (then the `lagInfoData` "
    "given is replaced)";
constexpr const char* kNoReturnFlows =
    "flow-through demands: after every solve the delivery is handed on to the return locations as "
    "inflow of the next solve, until the deliveries settle; with storage accounts, a demand with a "
    "bypass-credit link (`pdstrm`) is served from storage in a second storage solve";
// The broadest of the reader texts: it serves `relaxAccrual`, the accrual, rental and balance
// dates, `lastFillLink`, `sysnum`, a link's `hydTable` and the storage-right keys of links. Since
// it lists the whole process, it cannot tell the modeller which part a given key touches; the
// meaning column of the row has to do that. `resOutLink` and `resBypassL` are worded separately,
// because they also serve the outlet capacity in models without accounts. Check the rows of
// settings, time, node and link when changing this text.
constexpr const char* kAccounts =
    "storage accounts (accrual, charges, releases to demands, child reservoirs, reservoir systems and "
    "their balancing, the rental pool and last fill, and the second storage step of flow-through "
    "demands)";
// Reader text for `reservoirGroups` and its two keys. The mother's storage is a sum, so her
// starting volume must include her children's: with 50000 for the whole and children of 20000 and
// 10000, her own part is 20000. Children adding up to 60000 would leave -10000, which `fluvix
// check` reports as an error. Evaporation follows the same parts: a loss of 500 on the whole
// reservoir falls as 200 on her own part, 200 on the first child and 100 on the second.
constexpr const char* kChildren =
    "child reservoirs: the mother's storage is her own part plus her children's at every step; with "
    "storage accounts each step the mother's target is laid on her children's rights; her evaporation "
    "is shared among her own part and her children by their storage";
// Reader text for the power-plant keys of a reservoir, which are used together. A mean water
// surface of 5230 over a tail water of 5150 gives a head of 80. With `ht` 60 and 90 that is two
// thirds of the way between the rows, so efficiencies of 0.82 and 0.85 at the same flow give 0.84.
// The flows of these tables use kWholeFlow: with `settings.accuracy` 1 a release stored as 100000
// is looked up as 1000. `epoints` has its own text because it also fills the elevation results.
constexpr const char* kHydropower = "the mean hydropower of every step (the `head` and `power` columns of the results)";
// Reader text for `loss_coef`, `returnNode` and `lagfactors`, whose meaning turns on the value of
// `loss_coef`. At 0.1 a flow of 1000 loses 100, and `lagfactors` of 0.6, 0.3 and 0.1 bring those
// 100 back at `returnNode` as 60, 30 and 10. At 1 the same factors spread the whole 1000 as 600,
// 300 and 100. The row of `loss_coef` narrows the lossy range further: values above 0.5 and below
// 1 are refused.
constexpr const char* kRouting =
    "routing links (`loss_coef` 1 or more) in every iteration and their schedule; channel losses "
    "(`loss_coef` between 0 and 1) in every iteration until they settle, returned at `returnNode` over "
    "the link's `lagfactors`";
// Reader text for `spyldc`, `transc` and `distc`, which mean different things for the two kinds of
// link. For a lossy link they describe the aquifer under it; for a routing link they are the
// Muskingum values, where X weighs inflow against outflow in the storage of the reach and K is its
// travel time. So `transc` 2 on a routing link means two steps, not a transmissivity. Their rows
// must explain both readings in the meaning column, because the unit column gives the aquifer
// unit.
constexpr const char* kLinkAquifer =
    "the lag factors computed before the first step when `useLags` is 0: Muskingum routing for a "
    "routing link (`spyldc` is X, `transc` is K, `distc` the routing interval), the aquifer "
    "return of a lossy link's losses";
// Reader text for the keys of a series object that decide how its rows are loaded. Loading is
// finished before the first step, so these keys shape the stored rows, while the choice of a row
// happens later, step by step: with rows dated 1980-01-01 and 1980-05-01, a step starting on
// 1980-03-01 takes the January row. `units` and `Interpolate` take kHost instead, since neither
// changes the values a step gets.
constexpr const char* kSeries = "the time-series loader, before the first step";

}  // namespace

// The text is a raw string: line breaks and indents appear on the page as typed, a backslash is
// not an escape, and the first closing bracket directly followed by a double quote would end it.
// Text starts right after the opening bracket so that the page does not begin with a blank line.
// The heading also gives the anchor `#units-and-conventions` that the intro of the series object
// links to, so renaming it breaks that link. The pointer refers to a literal with static lifetime
// and must not be freed.
const char* Conventions() {
  return R"(## Units and conventions

- **Volumes and flows** are integers in the model's units (the unit labels `settings.defaultFlowUnits`
  and `defaultStorageUnits` are for people). A flow is a **volume per time step**: with monthly
  steps, a demand of 3200 is 3200 units in that month. With `settings.accuracy` 1 every volume and
  flow is written in **hundredths** of a unit (12.5 units are written 1250), and the ranges below
  apply to those written values.
- **Dates** are ISO, `"1980-01-01"`. A step starts on its date; `time.endingDate` and
  `dataEndDate` are **exclusive**: the last step is the one that ends there.
- **Priorities** are small integers; a lower number is served first. A demand's `demr` and a
  reservoir's storage `priority` become the cost 10 p - 50000 of delivering or storing a unit, and
  the solver takes the cheapest way to use the water, so demand 20 beats storage 30, which beats
  demand 40. A link's own `cost` is on the cost scale (negative draws water, positive holds it
  back). Sinks sit at priority 4999.
- **Unbounded** capacities are written 299 999 999 (`maxConstant`); a link with no capacity at all
  is limited to 99 999 999 per step.
- **Minimum flows** (`min`) are met before any priority; a minimum that the water cannot meet makes
  the step infeasible, and the run stops there.
- **Seasonal limits** (`lnkallow`) are totals over a season that starts every year on
  `time.seasCapDate`, not rates.
- **Fractions** are 0 to 1; percentages (only in `resBalance`) 0 to 100.
- **Time series** (`adaInflowsM`, `adaDemandsM`, `adaTargetsM`, `maxVariable`, ...) are dated rows,
  inline (`[["1980-01-01", 120], ["1980-05-01", 300]]`) or from a CSV file beside the model
  (`{"csv": "inflows.csv", "columns": "North Fork"}`). The first row is dated on
  `time.dataStartDate`. A step takes the last row dated on or before its start; values are never
  interpolated. Rows that span **one year or less repeat every year** (twelve monthly rows are a
  yearly pattern; one row holds for ever); rows over several years keep the last row's values after
  it ends. Negative values of volume series are set to 0 with a warning.
- **Hydrologic states** (wet and dry years): a hydrologic state table sorts each step into state
  0, 1, ... from the storage of its reservoirs. A node that names the table (`hydTable`) in state
  *s* reads column *s* of its demand or target series (one value per state after the date:
  `["1980-01-01", 900, 1200]`) and, with `settings.runType` `Conditional_Rules`, entry *s* of
  `demr` / `priority`. Other series (inflows, capacities, evaporation) use their first column.
- **References** to nodes, links and tables are by name; `null` means none.
- **Absent fields** keep the default shown. Unknown fields are errors.
)";
}

// Gives the sections of the page in the order shown. The id is the join: GroupDoc::object and
// FieldDoc::object must repeat it character for character, or their rows belong to no section. The
// two pointers serve different documents: `where` points into a model file and may hold `*`, while
// `schema` points into model.schema.json and must lead to a "properties" object, which
// UpdateSchema needs to find the documented keys. `where` is empty for the top level, as the empty
// JSON pointer means the whole document, and for series objects, which occur under many fields.
const std::vector<ObjectDoc>& Objects() {
  // Rows are filled by position, and since each member is a `const char*`, swapping two texts
  // still compiles. A lost comma joins two literals into one and leaves the last member null. The
  // number in `/$defs/series/oneOf/1/properties` counts from 0, so it names the second alternative
  // of the series schema; reordering the alternatives there moves the pointer to the wrong one. To
  // trace the table intro: storage 45000 plus forecast 5000 out of 100000 is 0.5, which with
  // bounds 0.3 and 0.6 is state 1.
  static const std::vector<ObjectDoc> objects = {
      {"top", "Top level", "", "/properties",
       "The file is one JSON object with these keys. Only `formatVersion` is required."},
      {"settings", "settings", "/settings", "/$defs/settings/properties",
       "Run settings: the time step, how priorities follow the hydrologic state, the unit scale and the "
       "iteration limit."},
      {"time", "time", "/time", "/$defs/time/properties",
       "The time axis: the data period, the run period and the yearly calendar dates."},
      {"table", "hydrologicStateTables entries", "/hydrologicStateTables/*", "/$defs/hydrologicStateTable/properties",
       "A hydrologic state table watches a group of reservoirs and, at the start of every step, sorts their "
       "combined storage (storage plus forecast inflow, as a fraction of their combined `max_volume`) into a "
       "state: 0 below the first bound, 1 between the first and the second, and so on; B bounds give B + 1 "
       "states. Nodes that name the table with `hydTable` then read that state's column of their demand or "
       "target series and, with `settings.runType` `Conditional_Rules`, that state's entry of `demr` or "
       "`priority`. Tables are numbered from 1 in file order."},
      {"node", "Nodes", "/nodes/*", "/$defs/node/properties",
       "A node is a place where water is stored, used, joins or leaves: a `Reservoir`, a `Demand`, a "
       "`NonStorage` junction (where inflows enter) or a `Sink` (where water leaves the basin; a sink takes "
       "every unit that reaches it, at priority 4999). Nodes are numbered from 1 in file order. Each field "
       "below is listed under the node kind that uses it; a field given on another kind is accepted and "
       "ignored."},
      {"nodeGraphics", "Node graphics", "/nodes/*/graphics", "/$defs/nodeGraphics/properties",
       "Where a host draws the node. The engine never reads it."},
      {"lagEntry", "Lag entries (infLagi, pumpLagi)", "/nodes/*/pumpLagi/*", "/$defs/lagEntry/properties",
       "One place that receives (infiltration) or loses (pumping) water over later steps, with the share of "
       "each step. Position 0 arrives in the same step; later positions are scheduled at the end of each step "
       "and arrive that many steps later. Shares of `lagInfoData` beyond `numLags` are not used."},
      {"resBalance", "Storage tiers (resBalance)", "/nodes/*/resBalance", "/$defs/node/properties/resBalance/properties",
       "Storage tiers of a reservoir: the storage is split into levels, each filled at its own cost, so that "
       "water below a level is kept before water above it. A reservoir with a `min_volume` and no tiers gets "
       "one level up to 100 % at cost 0, with the minimum volume as a first level at the very high cost "
       "-98999999."},
      {"link", "Links", "/links/*", "/$defs/link/properties",
       "A link carries water from one node to another in the direction given: a river reach, a canal, a "
       "pipeline, a storage right. Links are numbered from 1 in file order. Each field is listed under the "
       "use it serves."},
      {"linkGraphics", "Link graphics", "/links/*/graphics", "/$defs/linkGraphics/properties",
       "How a host draws the link. The engine never reads it."},
      {"group", "reservoirGroups entries", "/reservoirGroups/*", "/$defs/reservoirGroup/properties",
       "A reservoir group is one physical reservoir (the mother) whose water is kept in accounts (the "
       "children). The mother's `starting_volume` is the whole reservoir; her own part, the water in "
       "none of her children, is that less her children's starting volumes (`fluvix check` gives an "
       "error when it is negative), and water that reaches her directly joins it. Her storage in the "
       "results is her own part plus her children's. With storage accounts each step the mother's "
       "target is laid on the rights that fill her children; her evaporation is worked out on the "
       "whole reservoir and shared among her own part and her children by their storage."},
      {"series", "Time-series objects", "", "/$defs/series/oneOf/1/properties",
       "Every series field (`adaInflowsM`, `maxVariable`, ...) takes either inline rows "
       "(`[[\"1980-01-01\", 120], ...]`) or an object with these keys. How rows are read is under "
       "[Units and conventions](#units-and-conventions); the CSV rules are in "
       "[model-format.md](model-format.md#time-series)."},
      {"output", "output", "/output", "/$defs/output/properties",
       "Output switches. They are process-wide: loading a good file sets every switch (absent ones to their "
       "defaults). The CSV result tables (`docs/outputs.md`) are always written; most switches choose parts "
       "of the fixed-format text output files, written when `ver7OutputFiles` is set."},
      {"rules", "rules", "/rules", "/$defs/rules/properties",
       "A Python module of operating rules (`docs/rules.md`), run by the host on the engine's events. A model "
       "file is data: the module runs only when the user asks for it (`--rules`, `run(rules=True)`); `fluvix "
       "check` names it, and a run without it says that it applies no rules."},
      {"drawing", "drawing", "/drawing", "/$defs/drawing/properties",
       "Drawing data kept for hosts that draw the network. The engine never reads it."},
      {"drawingGraphics", "drawing.graphics", "/drawing/graphics", "/$defs/drawing/properties/graphics/properties",
       "Symbol sizes of the drawing. The engine never reads them."},
      {"annotation", "drawing.annotations entries", "/drawing/annotations/*",
       "/$defs/drawing/properties/annotations/items/properties", "Text labels of the drawing. The engine never reads them."},
  };
  // The vector is built on the first call and then lives until the program ends, so callers may
  // keep the reference or pointers to rows. Initialization of a local static is thread-safe in
  // C++11 and later, and building it on demand means that other static objects can call this
  // during their own start-up without depending on the order of source files. The result is const,
  // so concurrent reads after that need no lock.
  return objects;
}

// Gives the sub-headings of the sections that have them: settings, time, output, node and link.
// Fields of other objects leave their group empty. A group is identified by object and name
// together, since "Storage rights" exists under both settings and link. The order here sets the
// order on the page and may differ from Fields(), where the non-storage rows come before the
// reservoir rows while this table puts them after the demands. A new group name used in a field
// row needs a row here as well.
const std::vector<GroupDoc>& Groups() {
  // A group may stand without fields: "Sinks" has no row in Fields() and exists for its intro,
  // which tells modellers to end each river in a sink. Intros also carry rules that span several
  // keys, such as the order of the period dates, which no single field row could state well. The
  // sink cost of -10 follows from priority 4999 (49990 - 50000). Priority 4999 also appears in
  // Conventions() and in the node intro of Objects(), so a change to it must be made in those
  // places together.
  static const std::vector<GroupDoc> groups = {
      {"settings", "Time axis and rules", ""},
      {"settings", "Units", ""},
      {"settings", "Iterations", ""},
      {"settings", "Lags", ""},
      {"settings", "Storage rights", ""},
      {"settings", "Solver", "The exact solver is the default; the fast and warm ones trade the specified tie-breaks for speed (docs/solver.md)."},
      {"settings", "Output", ""},
      {"settings", "Kept for hosts", "The engine does not read these; they are kept so that a host's settings survive a round trip."},
      {"time", "Periods", "`dataStartDate` <= `startingDate` < `endingDate`, and `dataStartDate` < `dataEndDate`."},
      {"time", "Yearly dates", "Only the day and month of these dates count; they recur every year."},
      {"output", "Result tables", ""},
      {"output", "Text output files", ""},
      {"output", "Reservoir report", "Parts of the reservoir report of the text output files."},
      {"output", "Demand report", "Parts of the demand report of the text output files."},
      {"output", "Storage-right report", "Parts of the storage-right report of the text output files."},
      {"output", "Link report", "Parts of the link report of the text output files."},
      {"output", "Groundwater report", "Parts of the groundwater report of the text output files."},
      {"output", "Other reports", ""},
      {"node", "All nodes", ""},
      {"node", "Reservoirs", "A `Reservoir` stores water from one step to the next, between `min_volume` and `max_volume`, aiming at its target (`adaTargetsM`) at its storage priority (`priority`)."},
      {"node", "Demands", "A `Demand` takes water up to its demand (`adaDemandsM`) at its priority (`demr`); what it does not get is its shortage. The delivered water leaves the basin, except the share that infiltrates (`adaInfiltrationsM`) and returns over later steps at the `infLagi` locations."},
      {"node", "Demands: watch links", "A watch demand is computed in every iteration from the flows of other links instead of (or on top of) a demand series."},
      {"node", "Non-storage nodes", "A `NonStorage` node is a junction: a confluence, a diversion point, a gauge where inflow enters. Water that reaches it must leave it in the same step."},
      {"node", "Sinks", "A `Sink` is where water leaves the basin: the river mouth, an outflow to a neighbour. It takes every unit that reaches it, at priority 4999 (cost -10), so water that no one wants ends there. It has no fields of its own. Water that reaches a node with no way on makes the step infeasible, so end each river in a sink."},
      {"link", "All links", ""},
      {"link", "Reaches and canals", "Capacity, minimum flow, cost and seasonal limit of any link: a river reach, a canal, a pipeline."},
      {"link", "Storage rights", "A storage right (an owner link) is a link into a demand that draws on water accrued in a reservoir for its owner. Accounts accrue, are charged and release to their demands, in a reservoir on its own, in child reservoirs and in reservoir systems, and are balanced with the storage on balance dates; on rent dates contributors lend stored water to the rent links of their right, and a reservoir's last-fill link pays back what was lent to last fill."},
      {"link", "Storage-right groups", "Rights that share an accrual link in groups."},
      {"link", "Routing and losses", "Water lost on the way, or arriving over later steps."},
  };
  // As with the other tables, the reference stays valid until the program ends. Matching a field
  // to its group has to compare the characters of both texts: the members are plain pointers, `==`
  // on them compares addresses, and the language does not promise that two equal literals share
  // one address. A comparison by address could work in one build and fail in another.
  return groups;
}

// Holds one row per key of each object. A row is identified by object and key together, because
// `name`, `hydTable`, `selected`, `graphics` and `description` occur in more than one object. Keys
// must be copied exactly as the reader spells them, case included, such as `accuralLink` or
// `hydra_Cap`: UpdateSchema throws when the schema lacks a documented property, and a test
// compares the keys with the reader both ways. A key added to the reader therefore needs a row
// here and a property in the schema.
const std::vector<FieldDoc>& Fields() {
  // Eight texts per row, by position: object, key, group, meaning, unit, default, reader, example.
  // The default stays "" when the field table has one, as for `maxit`, so that no number is kept
  // twice. The example is a piece of an object without its braces, so it can show several members
  // where one alone makes no sense: `efft` is given with `ht` and `qt`, two rows for two heads and
  // two columns for two flows. Quotes inside it are escaped here and appear plain on the page.
  static const std::vector<FieldDoc> fields = {
      // ---- Top level ----
      {"top", "$schema", "", "The schema the file follows, for editors: `\"model.schema.json\"` beside the model, or a path or URL to it.",
       kNone, "none", kHost, "\"$schema\": \"model.schema.json\""},
      {"top", "$comment", "", "Free text. Allowed in every object of the file and ignored.", kNone, "none", "nothing; ignored",
       "\"$comment\": \"Volumes in acre-feet per month.\""},
      {"top", "formatVersion", "", "The version of the file format. Required; this is version 1.", kNone, "none (required)",
       "the reader", "\"formatVersion\": 1"},
      {"top", "name", "", "The model's title, shown by `fluvix check` and `fluvix run`; no control characters.", kNone, "\"\"", "the command's messages",
       "\"name\": \"Upper valley\""},
      {"top", "settings", "", "Run settings (below).", kNone, "every setting at its default", "see the settings keys",
       "\"settings\": {\"timeStep\": \"Monthly\"}"},
      {"top", "time", "", "The time axis (below).", kNone, "the run and data period 1980-01-01 to 1981-01-01",
       "see the time keys", "\"time\": {\"startingDate\": \"1980-01-01\", \"endingDate\": \"1985-01-01\"}"},
      {"top", "hydrologicStateTables", "", "The wet/dry state tables, in table-number order (below).", kNone, "none",
       "the hydrologic state at the start of every step",
       "\"hydrologicStateTables\": [{\"TableName\": \"Basin\", \"Reservoirs\": [\"Clear Lake\"], \"hydBounds\": [[0.4]]}]"},
      {"top", "output", "", "Output switches (below).", kNone, "every switch at its default", "see the output keys",
       "\"output\": {\"noTimeStepsInMemory\": 24}"},
      {"top", "drawing", "", "Drawing data for hosts (below).", kNone, "none", kDrawingOnly, "\"drawing\": {\"dimensions_x2\": 4000}"},
      {"top", "nodes", "", "The nodes, in number order (below).", kNone, "none", "the network builder",
       "\"nodes\": [{\"name\": \"Clear Lake\", \"type\": \"Reservoir\", \"max_volume\": 50000}]"},
      {"top", "links", "", "The links, in number order (below).", kNone, "none", "the network builder",
       "\"links\": [{\"name\": \"Lake Release\", \"from\": \"Clear Lake\", \"to\": \"Outlet\"}]"},
      {"top", "reservoirGroups", "", "Reservoir groups (below).", kNone, "none", kChildren,
       "\"reservoirGroups\": [{\"mother\": \"Clear Lake\", \"children\": [\"Farm Account\"]}]"},
      {"top", "rules", "", "The operating-rule module that goes with the model (below).", kNone, "none",
       "`fluvix run --rules` and `fluvix ensemble --rules`, Python's `run(rules=True)`; never the engine by itself",
       "\"rules\": {\"module\": \"hedging.py\", \"parameters\": {\"trigger\": 0.4}}"},

      // ---- rules ----
      {"rules", "module", "",
       "The module's file, relative to the model file's folder and inside it, ending in `.py`. It defines "
       "`register(model, **parameters)`.",
       kNone, "none (required)", "the host, when asked to run the rules", "\"module\": \"hedging.py\""},
      {"rules", "parameters", "", "Keyword arguments for `register`: any JSON object.", kNone, "{}",
       "the host, when asked to run the rules", "\"parameters\": {\"trigger\": 0.4, \"cut\": 0.5}"},

      // ---- settings ----
      {"settings", "timeStep", "Time axis and rules",
       "The length of a time step: `Monthly` (calendar months), `Weekly` (7 days), `Daily`, `TenDays` (the 1st, "
       "11th and 21st of each month) or `FiveDays` (the 1st, 6th, 11th, 16th, 21st and 26th). Every flow and "
       "volume per step in the file is per step of this length.",
       kNone, "\"Monthly\"", "the time manager, when the file is loaded", "\"timeStep\": \"Daily\""},
      {"settings", "runType", "Time axis and rules",
       "How priorities follow the hydrologic state. `Explicit_Targets`: every demand and reservoir uses the "
       "first entry (state 0) of `demr` and `priority` in every step. `Conditional_Rules`: each uses the entry "
       "of its table's current state. Demand and target series use the state's column in both modes.",
       kNone, "\"Explicit_Targets\"", "the demand and storage costs of every step", "\"runType\": \"Conditional_Rules\""},
      {"settings", "accuracy", "Units",
       "The unit scale of every integer volume and flow in the model. 0: whole model units. 1: hundredths of a "
       "unit, so that 12.5 units are written 1250. The ranges of the volume fields apply to the stored values.",
       kNone, "", "every volume, flow, capacity and bound; the watch formula divides the power-link sum by 100",
       "\"accuracy\": 1"},
      {"settings", "iut", "Units", "The unit system: 0 English (acre-feet, feet), 1 metric (cubic metres, metres).",
       kNone, "", "the hydropower conversion factor: 9.8067 x 1233.486771 x 0.3048 for English units (acre-feet per second "
       "times feet gives kW), 9.8067 x 1000 for metric",
       "\"iut\": 1"},
      {"settings", "defaultFlowUnits", "Units", "The label of flows, for people and hosts (\"AF\", \"cfs\", \"m3\").",
       kNone, "", kHost, "\"defaultFlowUnits\": \"AF\""},
      {"settings", "defaultStorageUnits", "Units", "The label of storage volumes, for people and hosts.", kNone, "", kHost,
       "\"defaultStorageUnits\": \"AF\""},
      {"settings", "maxit", "Iterations",
       "The most solves of one time step. A step that has not converged by then goes on with its last solution "
       "and reports \"Ran into maximum iterations\".",
       "solves per step", "", "the iteration loop of every step", "\"maxit\": 60"},
      {"settings", "nomaxitmessage", "Iterations", "1 leaves out the \"Ran into maximum iterations\" report.", kNone, "",
       "the iteration loop", "\"nomaxitmessage\": 1"},
      {"settings", "gw_cp", "Iterations",
       "Convergence tolerance of groundwater returns, as a fraction of the amount.", kFractionUnit, "",
       "the convergence of seepage, infiltration, pumping, channel losses and routing links",
       "\"gw_cp\": 0.02"},
      {"settings", "flowthru_cp", "Iterations",
       "Convergence tolerance of flow-through demands (demands whose unused water returns at once), as a fraction.",
       kFractionUnit, "", "the convergence of flow-through demands' deliveries", "\"flowthru_cp\": 0.0001"},
      {"settings", "nlags", "Lags",
       "How many steps lagged water (return flows, routing) is spread over at most.", "time steps", "",
       "the lag factors computed when `useLags` is 0 (at least 4, at most the run's steps; Muskingum routing may "
       "raise it)", "\"nlags\": 12"},
      {"settings", "useLags", "Lags",
       "1: the lag factors are given in the file (`lagInfoData`, `lagfactors`). 0: the engine computes them "
       "from the aquifer properties (`spyld`, `trans`, `Distance`, `spyldc`, `transc`, `distc`).",
       kNone, "", kAquifer, "\"useLags\": 0"},
      {"settings", "backRouting", "Lags",
       "Requests downstream-time back-routing: a second network looks ahead over the travel time of routing "
       "links. Cleared when the basin has no routing links.",
       kNone, "", "the engine entry and the operating loop: with routing links (`loss_coef` exactly 1) every step is "
       "preceded by look-ahead solves over the longest pure delay of the basin's routing regions (at most 50 steps); "
       "channel losses, flow-through demands and storage accounts are routed with it; ignored without routing links", "\"backRouting\": true"},
      {"settings", "relaxAccrual", "Storage rights", "1: relaxed accrual of storage rights in a reservoir system.", kNone, "",
       kAccounts, "\"relaxAccrual\": 1"},
      {"settings", "solver", "Solver",
       "0: every solve by the exact RELAX-IV solver, whose tie-breaks between equal-cost alternatives are "
       "the specified ones. 1: the fast network-simplex solver, as optimal but free to choose another optimum "
       "where alternatives cost the same, so deliveries may differ from the exact solver's (see "
       "docs/solver.md). 2: the warm solver, RELAX-IV started from the last solution of the same network, "
       "likewise optimal and likewise free among equal-cost optima. `fluvix run --solver` overrides it.",
       kNone, "", "every solve of the run", "\"solver\": 1"},
      {"settings", "verifySolves", "Solver",
       "1: every fast or warm solve is solved again by the exact solver and the run stops with an error when "
       "the two objectives differ (or one finds no solution). Slower than the exact solver alone; for "
       "checking. Needs `solver` 1 or 2. `fluvix run --verify-solves` sets it.",
       kNone, "", "every fast or warm solve of the run", "\"verifySolves\": 1"},
      {"settings", "equalShares", "Solver",
       "1: demands of one priority that draw on the same water receive the same fraction of their demand "
       "(a shortage shared in proportion to demand) instead of a split the solver is free to choose. Each "
       "such demand's delivery goes to the solver as `equalShareSegments` slices of slightly rising cost; "
       "the priorities keep their order. Fractions agree to one slice: a demand of D units is within "
       "D / `equalShareSegments` (rounded up) of the common fraction. The tie check then reports no tie "
       "among these demands. 0 (the default): the specified allocation (see docs/solver.md).",
       kNone, "", "every solve of the run: the arcs of demands that share a priority with another demand",
       "\"equalShares\": 1"},
      {"settings", "equalShareSegments", "Solver",
       "How many slices each demand's delivery is cut into when `equalShares` is 1: 100 gives fractions "
       "equal to the percent, and a demand of at most this many units to the unit. More slices cost more "
       "arcs and larger costs (a run whose costs would grow too large stops with an error that says so).",
       "slices per demand", "", "every solve of the run, with `equalShares` 1", "\"equalShareSegments\": 1000"},
      {"settings", "iplot", "Output",
       "0: every node and link goes into the result tables. 1: only those whose `selected` is true.", kNone, "",
       "the result tables", "\"iplot\": 1"},
      {"settings", "Nyears", "Kept for hosts", "The number of years of the study, for hosts. The run length comes from `time`.",
       "years", "", kHost, "\"Nyears\": 10"},
      {"settings", "constMonthly", "Kept for hosts", "A host's switch for constant monthly data.", kNone, "", kHost,
       "\"constMonthly\": 1"},
      {"settings", "WRinitialpriority", "Kept for hosts", "A host's first water-right priority.", "priority number", "", kHost,
       "\"WRinitialpriority\": 1000"},
      {"settings", "HasOwnerLinks", "Kept for hosts", "A host's feature flag.", kNone, "", kHost, "\"HasOwnerLinks\": true"},
      {"settings", "HasRentLinks", "Kept for hosts", "A host's feature flag.", kNone, "", kHost, "\"HasRentLinks\": true"},
      {"settings", "ExtLastFillRentActive", "Kept for hosts", "A host's feature flag.", kNone, "", kHost,
       "\"ExtLastFillRentActive\": true"},
      {"settings", "ExtStorageRightActive", "Kept for hosts", "A host's feature flag.", kNone, "", kHost,
       "\"ExtStorageRightActive\": true"},
      {"settings", "ExtManualStorageRightActive", "Kept for hosts", "A host's feature flag.", kNone, "", kHost,
       "\"ExtManualStorageRightActive\": true"},
      {"settings", "ExtWaterRightsActive", "Kept for hosts", "A host's feature flag.", kNone, "", kHost,
       "\"ExtWaterRightsActive\": true"},

      // ---- time ----
      {"time", "dataStartDate", "Periods",
       "The first day of the input data. Every series must have its first row on this date.", kDate, "\"1980-01-01\"",
       "the reader and the time-series loader", "\"dataStartDate\": \"1980-01-01\""},
      {"time", "dataEndDate", "Periods",
       "The end of the input data (exclusive). A run may go on past it: series then keep their last values, "
       "and `fluvix check` warns.",
       kDate, "\"1981-01-01\"", "the time manager; `fluvix check`", "\"dataEndDate\": \"1990-01-01\""},
      {"time", "startingDate", "Periods",
       "The first day of the run: the start of the first step. Not before `dataStartDate`.", kDate, "\"1980-01-01\"",
       "the time manager", "\"startingDate\": \"1980-01-01\""},
      {"time", "endingDate", "Periods",
       "The end of the run, exclusive: the last step is the one that ends on this date. A monthly run from "
       "1980-01-01 to 1981-01-01 has 12 steps, January to December.",
       kDate, "\"1981-01-01\"", "the time manager", "\"endingDate\": \"1990-01-01\""},
      {"time", "seasCapDate", "Yearly dates",
       "The day and month on which the seasonal volume limits of links (`lnkallow`) start again; the year is "
       "ignored, and with monthly steps only the month counts. `null` switches the date off.",
       "date; only day and month count", "\"1980-01-01\"", "the seasonal link limits at the start of each step",
       "\"seasCapDate\": \"1980-10-01\""},
      {"time", "accrualDate", "Yearly dates",
       "The day and month on which storage rights accrue anew each year: each account's accrual of the season "
       "starts again from the water it holds. `null` switches accrual off.",
       "date; only day and month count", "\"1980-01-01\"", kAccounts, "\"accrualDate\": \"1980-10-01\""},
      {"time", "rentPoolDates", "Yearly dates", "Days on which the rental pool of storage rights is run, at the start of the step: contributors lend to the rent links of their right.",
       "dates; only day and month count", "[]", kAccounts, "\"rentPoolDates\": [\"1980-06-01\"]"},
      {"time", "accBalanceDates", "Yearly dates",
       "Days on which the physical storage of each reservoir system (the reservoirs with accounts of one "
       "`sysnum`, or one such reservoir with `sysnum` 0) is reconciled with what its accounts hold.",
       "dates; only day and month count", "[]", kAccounts, "\"accBalanceDates\": [\"1980-04-01\"]"},

      // ---- hydrologic state tables ----
      {"table", "TableName", "", "The table's name; nodes and links refer to it with `hydTable`. Give unique names, without control characters.", kNone,
       "\"\"", "the reader (references)", "\"TableName\": \"Basin\""},
      {"table", "Reservoirs", "", "The reservoirs whose combined storage decides the state.", "reservoir names", "[]",
       "the hydrologic state of every step", "\"Reservoirs\": [\"Clear Lake\"]"},
      {"table", "hydDates", "",
       "The start dates of the seasonal periods, ascending and within one year of the first; they repeat every "
       "year. Each period is one column of `hydBounds`. Without dates there is one period.",
       "dates; the year of the first sets the cycle", "[]", "the hydrologic state of every step",
       "\"hydDates\": [\"1979-10-01\", \"1980-04-01\"]"},
      {"table", "hydBounds", "",
       "The state bounds: one row per bound, one column per period, ascending down each column. A table with "
       "B rows has B + 1 states.",
       "fraction of the reservoirs' combined `max_volume`", "[]", "the hydrologic state of every step",
       "\"hydBounds\": [[0.3, 0.35], [0.6, 0.65]]"},
      {"table", "StateLevelIndex", "", "The state before the first step (0 to the number of bounds).", "state number", "0",
       "the hydrologic state; it is recomputed at every step", "\"StateLevelIndex\": 1"},
      {"table", "VariesByMonth", "", "A host's flag.", kNone, "true", kHost, "\"VariesByMonth\": false"},

      // ---- output ----
      {"output", "noTimeStepsInMemory", "Result tables",
       "How many steps of results are kept in memory before they are appended to the result tables.", "time steps", "",
       "the result tables", "\"noTimeStepsInMemory\": 120"},
      {"output", "ver7OutputFiles", "Text output files",
       "Write the six fixed-format text files (NAME.OUT, .ACC, .DEM, .GW, .FLO, .RES) beside the result tables, one "
       "output year at a time; the other switches of this group choose their files and columns.",
       kNone, "", "the engine entry and the operating loop (the text files)", "\"ver7OutputFiles\": true"},
      {"output", "partial_flows", "Text output files",
       "Write the partial-flow files. This build does not write them and says so when the run starts.", kNone, "",
       "the end of the run: one `<node>.prt` file per node with returns still pending, beside the model file (the `--out` folder of `fluvix run`)",
       "\"partial_flows\": true"},
      {"output", "ver8MSDBOutputFiles", "Text output files", "A host's database output files.", kNone, "", kHost,
       "\"ver8MSDBOutputFiles\": false"},
      {"output", "DeleteTempVer8OutputFiles", "Text output files", "A host's clean-up of its temporary output files.", kNone,
       "", kHost, "\"DeleteTempVer8OutputFiles\": false"},
      {"output", "special_rpts", "Text output files", "Special reports.", kNone, "", kTextFilesUnread, "\"special_rpts\": true"},
      {"output", "res_output", "Reservoir report", "The reservoir report.", kNone, "", kTextFiles, "\"res_output\": false"},
      {"output", "stor_beg", "Reservoir report", "Storage at the start of each step.", kNone, "", kTextFiles, "\"stor_beg\": false"},
      {"output", "stor_end", "Reservoir report", "Storage at the end of each step.", kNone, "", kTextFiles, "\"stor_end\": false"},
      {"output", "stor_trg", "Reservoir report", "Target storage.", kNone, "", kTextFiles, "\"stor_trg\": false"},
      {"output", "spills", "Reservoir report", "Spills.", kNone, "", kTextFiles, "\"spills\": false"},
      {"output", "evp_rate", "Reservoir report", "Evaporation rate.", kNone, "", kTextFiles, "\"evp_rate\": false"},
      {"output", "evp_loss", "Reservoir report", "Evaporation volume.", kNone, "", kTextFiles, "\"evp_loss\": false"},
      {"output", "seepage", "Reservoir report", "Seepage.", kNone, "", kTextFiles, "\"seepage\": false"},
      {"output", "unreg_in", "Reservoir report", "Unregulated inflow.", kNone, "", kTextFiles, "\"unreg_in\": false"},
      {"output", "ups_rel", "Reservoir report", "Releases arriving from upstream.", kNone, "", kTextFiles, "\"ups_rel\": false"},
      {"output", "pump_in", "Reservoir report", "Water pumped in.", kNone, "", kTextFiles, "\"pump_in\": false"},
      {"output", "gwater", "Reservoir report", "Groundwater exchange.", kNone, "", kTextFiles, "\"gwater\": false"},
      {"output", "dws_rel", "Reservoir report", "Releases downstream.", kNone, "", kTextFiles, "\"dws_rel\": false"},
      {"output", "pump_out", "Reservoir report", "Water pumped out.", kNone, "", kTextFiles, "\"pump_out\": false"},
      {"output", "head_avg", "Reservoir report", "Mean hydraulic head.", kNone, "", kTextFiles, "\"head_avg\": false"},
      {"output", "powr_avg", "Reservoir report", "Mean power.", kNone, "", kTextFiles, "\"powr_avg\": false"},
      {"output", "powr_pk", "Reservoir report", "Peak power.", kNone, "", kTextFiles, "\"powr_pk\": false"},
      {"output", "pwr_2nd", "Reservoir report", "Secondary power.", kNone, "", kTextFiles, "\"pwr_2nd\": false"},
      {"output", "elev_end", "Reservoir report", "Elevation at the end of each step.", kNone, "", kTextFiles,
       "\"elev_end\": false"},
      {"output", "hydra_Cap", "Reservoir report", "Hydraulic outlet capacity.", kNone, "", kTextFilesUnread, "\"hydra_Cap\": false"},
      {"output", "dem_output", "Demand report", "The demand report.", kNone, "", kTextFiles, "\"dem_output\": false"},
      {"output", "demand", "Demand report", "Demand of each step.", kNone, "", kTextFiles, "\"demand\": false"},
      {"output", "surf_in", "Demand report", "Surface water delivered.", kNone, "", kTextFiles, "\"surf_in\": false"},
      {"output", "gw_in", "Demand report", "Groundwater delivered.", kNone, "", kTextFiles, "\"gw_in\": false"},
      {"output", "dem_sht", "Demand report", "Shortage.", kNone, "", kTextFiles, "\"dem_sht\": false"},
      {"output", "acc_output", "Storage-right report", "The storage-right (accrual) report.", kNone, "", kTextFiles,
       "\"acc_output\": false"},
      {"output", "stgl", "Storage-right report", "Storage left of each right.", kNone, "", kTextFiles, "\"stgl\": false"},
      {"output", "acrl", "Storage-right report", "Accrual of each right.", kNone, "", kTextFiles, "\"acrl\": false"},
      {"output", "acc_flow", "Storage-right report", "Flow of accrual links.", kNone, "", kTextFiles, "\"acc_flow\": false"},
      {"output", "flo_output", "Link report", "The link flow report.", kNone, "", kTextFiles, "\"flo_output\": false"},
      {"output", "flo_flow", "Link report", "Link flows.", kNone, "", kTextFiles, "\"flo_flow\": false"},
      {"output", "loss", "Link report", "Channel losses.", kNone, "", kTextFiles, "\"loss\": false"},
      {"output", "natflow", "Link report", "Flows of the natural-flow step.", kNone, "", kTextFiles, "\"natflow\": false"},
      {"output", "l_Max", "Link report", "Upper bounds of links.", kNone, "", kTextFilesUnread, "\"l_Max\": false"},
      {"output", "l_Min", "Link report", "Lower bounds of links.", kNone, "", kTextFilesUnread, "\"l_Min\": false"},
      {"output", "gw_output", "Groundwater report", "The groundwater report.", kNone, "", kTextFiles, "\"gw_output\": false"},
      {"output", "gwinfiltration", "Groundwater report", "Infiltration to groundwater.", kNone, "", kTextFiles,
       "\"gwinfiltration\": false"},
      {"output", "fromgwtonode", "Groundwater report", "Groundwater returns to nodes.", kNone, "", kTextFiles,
       "\"fromgwtonode\": false"},
      {"output", "hydroState", "Other reports", "Hydrologic state of each step.", kNone, "", kTextFilesUnread, "\"hydroState\": false"},
      {"output", "nonStorage_output", "Other reports", "The non-storage node report.", kNone, "", kTextFilesUnread,
       "\"nonStorage_output\": false"},
      {"output", "Flow_Thru", "Other reports", "Flow-through amounts.", kNone, "", kTextFilesUnread, "\"Flow_Thru\": false"},
      {"output", "Rout_Ret", "Other reports", "Routed returns.", kNone, "", kTextFilesUnread, "\"Rout_Ret\": false"},
      {"output", "Inflow", "Other reports", "Inflows.", kNone, "", kTextFilesUnread, "\"Inflow\": false"},
      {"output", "variableOutputNames", "Other reports", "Names of a host's extra output variables.", kNone, "[]", kHost,
       "\"variableOutputNames\": [\"Delivery\"]"},
      {"output", "variableOutputTypes", "Other reports", "Kinds of a host's extra output variables.", kNone, "[]", kHost,
       "\"variableOutputTypes\": [1]"},

      // ---- drawing ----
      {"drawing", "dimensions_x1", "", "Left edge of the drawing.", "drawing units", "", kDrawingOnly, "\"dimensions_x1\": 0"},
      {"drawing", "dimensions_y1", "", "Top edge of the drawing.", "drawing units", "", kDrawingOnly, "\"dimensions_y1\": 0"},
      {"drawing", "dimensions_x2", "", "Right edge of the drawing.", "drawing units", "", kDrawingOnly,
       "\"dimensions_x2\": 4000"},
      {"drawing", "dimensions_y2", "", "Bottom edge of the drawing.", "drawing units", "", kDrawingOnly,
       "\"dimensions_y2\": 3000"},
      {"drawing", "graphics", "", "Symbol sizes (below).", kNone, "none", kDrawingOnly, "\"graphics\": {\"linkSize\": 2}"},
      {"drawing", "annotations", "", "Text labels (below).", kNone, "[]", kDrawingOnly,
       "\"annotations\": [{\"Text\": \"Upper valley\", \"x\": 100, \"y\": 40}]"},
      {"drawingGraphics", "nonstorageSize", "", "Symbol size of non-storage nodes.", "drawing units", "", kDrawingOnly,
       "\"nonstorageSize\": 12"},
      {"drawingGraphics", "demandSize", "", "Symbol size of demands.", "drawing units", "", kDrawingOnly, "\"demandSize\": 12"},
      {"drawingGraphics", "reservoirSize", "", "Symbol size of reservoirs.", "drawing units", "", kDrawingOnly,
       "\"reservoirSize\": 16"},
      {"drawingGraphics", "linkSize", "", "Line width of links.", "drawing units", "", kDrawingOnly, "\"linkSize\": 2"},
      {"drawingGraphics", "imageLocation", "", "A background image.", "file name", "", kDrawingOnly,
       "\"imageLocation\": \"valley.png\""},
      {"drawingGraphics", "imageSize", "", "Scale of the background image.", kNone, "", kDrawingOnly, "\"imageSize\": 1.5"},
      {"annotation", "Text", "", "The label's text.", kNone, "\"\"", kDrawingOnly, "\"Text\": \"Upper valley\""},
      {"annotation", "x", "", "Horizontal position.", "drawing units", "0", kDrawingOnly, "\"x\": 100"},
      {"annotation", "y", "", "Vertical position.", "drawing units", "0", kDrawingOnly, "\"y\": 40"},
      {"annotation", "ID", "", "A host's identifier.", kNone, "0", kDrawingOnly, "\"ID\": 7"},

      // ---- nodes: all kinds ----
      {"node", "name", "All nodes", "The node's name: unique among nodes, not empty, no control characters (C0, DEL, C1). Links and other fields refer to it.",
       kNone, "none (required)", "the reader; messages and result tables", "\"name\": \"Clear Lake\""},
      {"node", "type", "All nodes", "`Reservoir`, `Demand`, `NonStorage` or `Sink`.", kNone, "\"NonStorage\"",
       "the network builder", "\"type\": \"Reservoir\""},
      {"node", "description", "All nodes", "Free text about the node.", kNone, "\"\"", kHost,
       "\"description\": \"Main storage of the valley\""},
      {"node", "hydTable", "All nodes",
       "The node's hydrologic state table, by `TableName` or by number (1 is the first table, 0 none). The node's "
       "series columns and its `demr` / `priority` entries follow that table's state.",
       kNone, "0 (none)", "the hydrologic state of every step", "\"hydTable\": \"Basin\""},
      {"node", "selected", "All nodes", "Marks the node for the result tables when `settings.iplot` is 1.", kNone, "",
       "the result tables", "\"selected\": true"},
      {"node", "graphics", "All nodes", "Where a host draws the node (below).", kNone, "none", kDrawingOnly,
       "\"graphics\": {\"point\": [120, 80]}"},
      {"node", "import", "All nodes", "A value above 0 marks the node as an import node (water brought in from outside).",
       kNone, "", "the network builder lists import nodes; no process uses the list yet", "\"import\": 1"},
      {"node", "dem", "All nodes", "A host's value.", kNone, "", kHost, "\"dem\": [0]"},
      {"node", "demd", "All nodes", "A host's table.", kNone, "[]", kHost, "\"demd\": [[0, 0, 0]]"},
      {"node", "infil", "All nodes", "A host's monthly values (up to 12).", kNone, "", kHost, "\"infil\": [0.1, 0.1]"},
      {"node", "dist", "All nodes", "A host's monthly values (up to 12).", kNone, "", kHost, "\"dist\": [0.5]"},
      {"node", "PartialFlows", "All nodes",
       "Returns (positive) and depletions (negative) an earlier run left pending here, the current step first; "
       "what a run leaves pending is written as `<node>.prt` files with `output.partial_flows`.",
       kFlow, "null", "the forced returns and depletions of every step, moved on one place each step",
       "\"PartialFlows\": [12, 5]"},

      // ---- nodes: non-storage ----
      {"node", "adaInflowsM", "Non-storage nodes",
       "Unregulated inflow entering the basin at this node in each step (a gauge, a tributary, local runoff). "
       "Negative values are set to 0 with a warning.",
       kFlow, "no rows (no inflow)", "the inflow of every step (non-storage nodes)",
       "\"adaInflowsM\": {\"csv\": \"inflows.csv\", \"columns\": \"North Fork\"}"},
      {"node", "pdstrm", "Non-storage nodes",
       "A bypass-credit link: its flow counts as the node's unregulated inflow in the results. With return "
       "locations (`idstrmx`) it makes the node a flow-through demand.",
       "link name", "null", kNoReturnFlows, "\"pdstrm\": \"Mill Bypass\""},

      // ---- nodes: reservoirs ----
      {"node", "max_volume", "Reservoirs", "The reservoir's capacity: the most it can store. Water above it spills out of the basin.",
       kVolume, "", "the storage bounds of every step; the hydrologic state", "\"max_volume\": 80000"},
      {"node", "min_volume", "Reservoirs",
       "The minimum (inactive) storage. It is kept before any demand or other storage (cost -98999999), and the "
       "reservoir goes below it only when nothing else balances the step. Not above `max_volume`.",
       kVolume, "", "the storage tiers of every step", "\"min_volume\": 8000"},
      {"node", "starting_volume", "Reservoirs",
       "Storage at the start of the run. Not above `max_volume`. For the mother of a reservoir group, the "
       "whole reservoir's, her children's starting volumes included.", kVolume, "",
       "the first step", "\"starting_volume\": 50000"},
      {"node", "adaTargetsM", "Reservoirs",
       "The target storage at the end of each step (a rule curve), one column per hydrologic state. Storage up "
       "to the target is kept at the reservoir's `priority`; storage above it is kept only when no one wants the "
       "water. Targets above `max_volume` are lowered to it; negative values are set to 0. Without targets the "
       "reservoir stores nothing at its priority.",
       kVolume, "no rows", "the storage targets of every step", "\"adaTargetsM\": [[\"1980-01-01\", 60000], [\"1980-05-01\", 80000]]"},
      {"node", "priority", "Reservoirs",
       "The storage priority per hydrologic state: how much the reservoir wants to keep its target against the "
       "demands (same scale as `demr`; a demand with a lower number takes the water first). One entry per "
       "state; with `runType` `Explicit_Targets` only the first counts.",
       kPriority, "", "the target cost of every step", "\"priority\": [20, 10]"},
      {"node", "adaEvaporationsM", "Reservoirs",
       "Net evaporation depth per step; negative values are a net gain (rain on the lake). The loss is the mean "
       "surface area of the step (from `apoints`) times this depth.",
       "depth per time step; area (`apoints`) times depth gives the model's volume unit (acres times feet = acre-feet)", "no rows (no evaporation)", "the evaporation of every step",
       "\"adaEvaporationsM\": {\"units\": \"ft\", \"rows\": [[\"1980-01-01\", 0.05], [\"1980-05-01\", 0.4]]}"},
      {"node", "apoints", "Reservoirs",
       "Surface areas of the area-capacity-elevation table, one per point of `cpoints`.",
       "area (its unit times the evaporation depth gives a volume)", "", "evaporation of every step",
       "\"apoints\": [0, 900, 1800]"},
      {"node", "cpoints", "Reservoirs",
       "Storage volumes of the area-capacity-elevation table, ascending. Areas, elevations and outlet "
       "capacities between two points are interpolated.",
       kVolume, "", "evaporation, elevation and outlet capacity of every step", "\"cpoints\": [0, 20000, 80000]"},
      {"node", "epoints", "Reservoirs", "Water-surface elevations of the area-capacity-elevation table, one per point.",
       "elevation", "", "the mean and end elevations of every step in the results", "\"epoints\": [5200, 5230, 5275]"},
      {"node", "hpoints", "Reservoirs",
       "Outlet (hydraulic) capacities at the points of the table: at that storage the outlets pass at most this "
       "much per step in all. Absent or all 0: no outlet limit.",
       kFlow, "", "the outlet capacity of every step (a link limits the reservoir's outflow and bypass links)",
       "\"hpoints\": [0, 4000, 9000]"},
      {"node", "resOutLink", "Reservoirs",
       "The reservoir's outflow link: the outlet that the outlet capacity (`hpoints`) limits, and the link "
       "flood releases go through with storage accounts. Required for a reservoir with storage accounts, "
       "a child reservoir with accounts included (its mother needs none); `fluvix check` names a missing one.",
       "link name", "null", "the outlet capacity; storage accounts", "\"resOutLink\": \"Lake Release\""},
      {"node", "resBypassL", "Reservoirs",
       "The link that carries water past the reservoir (the natural river without the dam), limited together "
       "with the outflow link by the outlet capacity. Required for a reservoir with storage accounts and for the "
       "mother of a child reservoir with accounts (the child needs none); `fluvix check` names a missing one.",
       "link name", "null", "the outlet capacity; storage accounts", "\"resBypassL\": \"Lake Bypass\""},
      {"node", "resBalance", "Reservoirs", "Storage tiers of the reservoir (below).", kNone, "null (one level, see below)",
       "the storage tiers of every step",
       "\"resBalance\": {\"targetPercentages\": [40, 100], \"incrPriorities\": [-60000, -40000]}"},
      {"node", "lastFillLink", "Reservoirs", "The reservoir's last-fill link: a link into it whose water, after the rights' seasons, pays back the last-fill claims of its accounts (up to their sum).", "link name",
       "null", kAccounts, "\"lastFillLink\": \"Lake Last Fill\""},
      {"node", "seepg", "Reservoirs", "Seepage: the fraction of the stored water lost to groundwater per step.",
       "fraction per time step", "", "reservoir seepage in every iteration and its returns at the `infLagi` locations",
       "\"seepg\": 0.001"},
      {"node", "adaGeneratingHrsM", "Reservoirs", "Hours the power plant generates in each step. A step with less than 0.0001 hours (or no rows) "
       "generates no power.", "hours per time step",
       "no rows", kHydropower, "\"adaGeneratingHrsM\": [[\"1980-01-01\", 400]]"},
      {"node", "powmax", "Reservoirs",
       "Power-plant capacity; it limits the computed power. A computed power above powmax + 0.4999999 is "
       "reported as powmax, so a plant without one (0) reports no power.", "power (kW or MW, as the model uses)",
       "", kHydropower, "\"powmax\": 120"},
      {"node", "elev", "Reservoirs", "Turbine (tailwater reference) elevation, used when the tailwater table (`twelevpts`) has no elevation "
       "above 0. The head of a step is the reservoir's mean water-surface elevation (`epoints`) less the tail "
       "water.", "elevation", "", kHydropower,
       "\"elev\": 5150"},
      {"node", "peakGeneration", "Reservoirs", "The plant runs as a peaking plant: the step's release passes the turbines during its generating hours "
       "only (6 of 24 hours: four times the mean flow).", kNone, "",
       kHydropower, "\"peakGeneration\": true"},
      {"node", "flowpts", "Reservoirs", "Flows of the tailwater table, ascending; entries after the last flow above 0 are ignored. The "
       "release between two flows is interpolated; outside the table it takes the first or last elevation.", kWholeFlow, "", kHydropower, "\"flowpts\": [0, 5000]"},
      {"node", "twelevpts", "Reservoirs", "Tailwater elevations at the flows of `flowpts`, one per flow.", "elevation", "",
       kHydropower, "\"twelevpts\": [5140, 5146]"},
      {"node", "qt", "Reservoirs", "Turbine flows of the efficiency table (the columns of `efft`).", kWholeFlow, "", kHydropower,
       "\"qt\": [1000, 3000]"},
      {"node", "ht", "Reservoirs", "Heads of the efficiency table (the rows of `efft`).", "head (elevation difference)", "",
       kHydropower, "\"ht\": [60, 90]"},
      {"node", "efft", "Reservoirs", "Turbine efficiencies: one row per head (`ht`), one column per flow (`qt`). Between points they are "
       "interpolated; below the first head or flow the efficiency is 0, and a head or flow above the last "
       "counts as the last.",
       "fraction", "[]", kHydropower, "\"efft\": [[0.82, 0.88], [0.85, 0.9]], \"ht\": [60, 90], \"qt\": [1000, 3000]"},
      {"node", "qt_units", "Reservoirs", "Unit label of `qt`.", kNone, "", kHost, "\"qt_units\": \"cfs\""},
      {"node", "reservoir_units", "Reservoirs", "Unit label of the reservoir's volumes.", kNone, "", kHost,
       "\"reservoir_units\": \"AF\""},
      {"node", "area_units", "Reservoirs", "Unit label of `apoints`.", kNone, "", kHost, "\"area_units\": \"acres\""},
      {"node", "capacity_units", "Reservoirs", "Unit label of `cpoints`.", kNone, "", kHost, "\"capacity_units\": \"AF\""},
      {"node", "hcapacity_units", "Reservoirs", "Unit label of `hpoints`.", kNone, "", kHost, "\"hcapacity_units\": \"AF\""},

      {"node", "adaForcastsM", "Reservoirs",
       "Forecast inflow of a reservoir, added to its storage when a hydrologic state table sorts the year into "
       "wet or dry.",
       kFlow, "no rows", "the hydrologic state (reservoirs)", "\"adaForcastsM\": [[\"1980-01-01\", 0], [\"1980-04-01\", 12000]]"},
      {"node", "sysnum", "Reservoirs", "The reservoir-system number of a reservoir, 0 = not in a system. Reservoirs with storage accounts "
       "and the same number form one system, whose storage is reconciled with its accounts on "
       "`time.accBalanceDates`.", kNone, "",
       kAccounts, "\"sysnum\": 1"},
      // ---- nodes: demands ----
      {"node", "adaDemandsM", "Demands",
       "The water the demand wants in each step, one column per hydrologic state. What it does not get is its "
       "shortage. Negative values are set to 0 with a warning.",
       kFlow, "no rows (demand 0)", "the demand of every step",
       "\"adaDemandsM\": [[\"1980-01-01\", 0], [\"1980-05-01\", 3200], [\"1980-10-01\", 0]]"},
      {"node", "demr", "Demands",
       "The demand's priority per hydrologic state (the demand rank). The delivery costs 10 p - 50000, so a lower "
       "number is served first; demands and reservoir storage (`priority`) compete on the same scale. One entry per "
       "state; with `runType` `Explicit_Targets` only the first counts.",
       kPriority, "", "the demand cost of every step", "\"demr\": [30, 25]"},
      {"node", "jdstrm", "Demands",
       "Exchange partner: this demand wants, in each step, what the partner demand was delivered. Not together "
       "with watch links.",
       "name of a Demand node", "null", "the exchange demands of every iteration", "\"jdstrm\": \"Upper Farms\""},
      {"node", "demDirect", "Demands",
       "The reservoir that serves this demand directly: its supply from the outlets' downstream node is not "
       "counted against the reservoir's outlet capacity (`hpoints`), nor in its power release.",
       "name of a Reservoir node", "null", "the outlet capacity; hydropower (the release that passes the turbines)", "\"demDirect\": \"Clear Lake\""},
      {"node", "adaInfiltrationsM", "Demands",
       "The fraction of the delivered water that infiltrates to groundwater in each step (also reservoirs).",
       kFractionUnit, "no rows", kInfiltration, "\"adaInfiltrationsM\": [[\"1980-01-01\", 0.2]]"},
      {"node", "idstrmx", "Demands",
       "Return-flow locations: where the unused part of the delivery goes back to the river, used from the front "
       "(up to 10; `null` ends the list).",
       "node names", "none", kNoReturnFlows, "\"idstrmx\": [\"Mill Junction\"]"},
      {"node", "idstrmfraction", "Demands", "The share of the return flow that goes to each location of `idstrmx`.",
       kFractionUnit, "1 for each location", kNoReturnFlows, "\"idstrmfraction\": [0.3]"},
      {"node", "infLagi", "Demands",
       "Where the infiltrated water (a reservoir's seepage) comes back, and over which steps (entries below).", kNone,
       "none", kInfiltration,
       "\"infLagi\": [{\"location\": \"Mill Junction\", \"numLags\": 3, \"lagInfoData\": [0.5, 0.3, 0.2]}]"},
      {"node", "pumpLagi", "Demands",
       "Where pumping from groundwater depletes the river, and over which steps (entries below).", kNone, "none",
       kPumping, "\"pumpLagi\": [{\"location\": \"Mill Junction\", \"numLags\": 2, \"lagInfoData\": [0.6, 0.4]}]"},
      {"node", "pcap", "Demands", "Pumping capacity: the most the demand can pump from groundwater per step.", kFlow, "",
       kPumping, "\"pcap\": 500"},
      {"node", "pcost", "Demands", "Priority of pumping, on the scale of `demr`.", kPriority, "", kPumping,
       "\"pcost\": 80"},
      {"node", "pcapUnits", "Demands", "Unit label of `pcap`.", kNone, "", kHost, "\"pcapUnits\": \"AF\""},
      {"node", "spyld", "Demands", "Aquifer specific yield, for computed groundwater lags (`useLags` 0).", kFractionUnit, "",
       kAquifer, "\"spyld\": 0.2"},
      {"node", "trans", "Demands", "Aquifer transmissivity, for computed groundwater lags.", "area per day", "",
       kAquifer, "\"trans\": 20000"},
      {"node", "Distance", "Demands", "Distance from the well field or fields to the stream, for computed lags.", "length",
       "", kAquifer, "\"Distance\": 3000"},
      {"node", "GWStorageOnly", "Demands", "The demand pumps in storage steps only (with storage accounts).", kNone, "",
       "pumping, in basins with storage accounts", "\"GWStorageOnly\": true"},
      {"node", "watchMaxLinks", "Demands: watch links",
       "Watch links whose largest flow enters the demand formula (up to 15). A watch demand is recomputed from "
       "the flows of the previous solve: demand = own demand + f0 Max + f1 Min + f2 ln(Ln) + f3 log10(Log) + "
       "f4 e^Exp + f5 Sqr^2 + 100 f6 Pow^`powvalue`. Not together with `jdstrm`.",
       "link names", "none", "the watch demands of every iteration", "\"watchMaxLinks\": [\"Town Pipeline\"], \"watchFactors\": [0.5]"},
      {"node", "watchMinLinks", "Demands: watch links", "Watch links whose smallest flow is the Min term.", "link names",
       "none", "the watch demands of every iteration", "\"watchMinLinks\": [\"Town Pipeline\"]"},
      {"node", "watchLnLinks", "Demands: watch links", "Watch links whose summed flow is the Ln term.", "link names", "none",
       "the watch demands of every iteration", "\"watchLnLinks\": [\"Town Pipeline\"]"},
      {"node", "watchLogLinks", "Demands: watch links", "Watch links whose summed flow is the Log term.", "link names", "none",
       "the watch demands of every iteration", "\"watchLogLinks\": [\"Town Pipeline\"]"},
      {"node", "watchExpLinks", "Demands: watch links", "Watch links whose summed flow is the Exp term.", "link names", "none",
       "the watch demands of every iteration", "\"watchExpLinks\": [\"Town Pipeline\"]"},
      {"node", "watchSqrLinks", "Demands: watch links", "Watch links whose summed flow is the Sqr term.", "link names", "none",
       "the watch demands of every iteration", "\"watchSqrLinks\": [\"Town Pipeline\"]"},
      {"node", "watchPowLinks", "Demands: watch links",
       "Watch links whose summed flow is the Pow term (divided by 100 when `settings.accuracy` is 1).", "link names", "none",
       "the watch demands of every iteration", "\"watchPowLinks\": [\"Town Pipeline\"], \"powvalue\": 0.5"},
      {"node", "watchFactors", "Demands: watch links",
       "The factors f0 to f6 of the watch formula, in that order; entries 8 to 15 are not read.", kNone, "1 for each entry",
       "the watch demands of every iteration", "\"watchFactors\": [0.5, 1, 1, 1, 1, 1, 1]"},
      {"node", "powvalue", "Demands: watch links", "The exponent of the Pow term of the watch formula.", kNone, "",
       "the watch demands of every iteration", "\"powvalue\": 0.5"},

      // ---- node graphics ----
      {"nodeGraphics", "point", "", "Position `[x, y]`.", "drawing units", "[0, 0]", kDrawingOnly, "\"point\": [120, 80]"},
      {"nodeGraphics", "labelsize", "", "Label size `[width, height]`.", "drawing units", "[0, 0]", kDrawingOnly,
       "\"labelsize\": [60, 14]"},
      {"nodeGraphics", "visible", "", "The node is drawn.", kNone, "true", kDrawingOnly, "\"visible\": false"},
      {"nodeGraphics", "storageRightReservoir", "", "Drawn as a storage-right account.", kNone, "false", kDrawingOnly,
       "\"storageRightReservoir\": true"},
      {"nodeGraphics", "defaultLabel", "", "The label is the default one.", kNone, "false", kDrawingOnly,
       "\"defaultLabel\": true"},
      {"nodeGraphics", "labelVisible", "", "The label is drawn.", kNone, "true", kDrawingOnly, "\"labelVisible\": false"},

      // ---- lag entries ----
      {"lagEntry", "location", "", "The node that receives (or loses) the lagged water. Required.", "node name",
       "none (required)", kLagEntry, "\"location\": \"Mill Junction\""},
      {"lagEntry", "percent", "", "The share of the water that goes to this location.", kFractionUnit, "1", kLagEntry,
       "\"percent\": 0.6"},
      {"lagEntry", "numLags", "", "How many steps the water is spread over.", "time steps", "0", kLagEntry,
       "\"numLags\": 3"},
      {"lagEntry", "lagInfoData", "",
       "The share arriving in each step, the current step first (they usually sum to 1).", "fraction per step", "[]",
       kLagEntry, "\"lagInfoData\": [0.5, 0.3, 0.2]"},

      // ---- storage tiers ----
      {"resBalance", "targetPercentages", "",
       "The top of each tier, as a cumulative percentage of the target (or of `max_volume`, see below), ascending. "
       "A descending list is reversed.",
       "percent", "[]", "the storage tiers of every step", "\"targetPercentages\": [40, 100]"},
      {"resBalance", "incrPriorities", "",
       "The cost of storing water in each tier, one per percentage. These are costs, not priority numbers: -49800 "
       "equals priority 20 (10 p - 50000). A lower cost is kept first.",
       "cost per unit stored", "[]", "the storage tiers of every step", "\"incrPriorities\": [-60000, -40000]"},
      {"resBalance", "PercentBasedOnMaxCapacity", "",
       "true: the percentages are of `max_volume`; false: of the step's target (`adaTargetsM`).", kNone, "false",
       "the storage tiers of every step", "\"PercentBasedOnMaxCapacity\": true"},

      // ---- links: all ----
      {"link", "name", "All links", "The link's name: unique among links, not empty, no control characters (C0, DEL, C1).", kNone, "none (required)",
       "the reader; messages and result tables", "\"name\": \"Farm Canal\""},
      {"link", "from", "All links", "The node the water leaves. Required.", "node name", "none (required)",
       "the network builder", "\"from\": \"Clear Lake\""},
      {"link", "to", "All links", "The node the water reaches. Required.", "node name", "none (required)",
       "the network builder", "\"to\": \"Valley Farms\""},
      {"link", "description", "All links", "Free text about the link.", kNone, "\"\"", kHost,
       "\"description\": \"Lined canal, built 1952\""},
      {"link", "type", "All links", "A host's kind tag.", kNone, "0", kHost, "\"type\": 2"},
      {"link", "selected", "All links", "Marks the link for the result tables when `settings.iplot` is 1.", kNone, "",
       "the result tables", "\"selected\": true"},
      {"link", "hydTable", "All links",
       "The link's hydrologic state table, by `TableName` or number: a storage right's `rentLimit` entry follows "
       "its state.",
       kNone, "0 (none)", kAccounts, "\"hydTable\": \"Basin\""},
      {"link", "graphics", "All links", "How a host draws the link (below).", kNone, "none", kDrawingOnly,
       "\"graphics\": {\"points\": [[120, 80], [200, 140]]}"},

      // ---- links: reaches and canals ----
      {"link", "maxConstant", "Reaches and canals",
       "A constant capacity: the most the link carries per step. 0 closes the link. Without `maxConstant` and "
       "`maxVariable` the link is unlimited (99 999 999 per step). Use 299 999 999, the engine's unbounded value, "
       "for an explicitly unlimited link. Not together with `maxVariable`.",
       kFlow, "none (unlimited)", "the link bounds of every step", "\"maxConstant\": 8000"},
      {"link", "maxVariable", "Reaches and canals",
       "A capacity that changes with the date (a series; one column per hydrologic state, but only the first is "
       "read). Not together with `maxConstant`.",
       kFlow, "none (unlimited)", "the link bounds of every step",
       "\"maxVariable\": [[\"1980-01-01\", 2000], [\"1980-05-01\", 6000], [\"1980-10-01\", 2000]]"},
      {"link", "min", "Reaches and canals",
       "A minimum flow (an environmental flow, a contract): the link must carry at least this much in every step, "
       "before any priority. Not above the capacity. A minimum that cannot be met makes the step infeasible.",
       kFlow, "", "the link bounds of every step", "\"min\": 50"},
      {"link", "cost", "Reaches and canals",
       "The cost of each unit carried. Negative values draw water through the link, positive ones discourage "
       "it; it is on the cost scale, so -100 is worth as much as priority 4990 (10 p - 50000). A natural-flow "
       "water right (`waterRightsDate`) needs a negative cost. On an accrual link the negative cost is the right's "
       "place in the order of rights: the most negative accrues first.",
       "cost per unit of flow", "", "the link costs of every step", "\"cost\": -20"},
      {"link", "lnkallow", "Reaches and canals",
       "A seasonal volume limit: the most the link may carry in total over a season, which starts again every "
       "year on `time.seasCapDate`. It is a total, not a rate: 1 lets one unit through for the whole season. "
       "0 means no limit. On an accrual link it is instead the most its rights may store in one accrual season "
       "(from `time.accrualDate`); without it they store no more than what replaces their evaporation.",
       "volume per season (hundredths when `settings.accuracy` is 1)", "", "the link bounds of every step",
       "\"lnkallow\": 24000"},
      {"link", "exchangeLimitLinks", "Reaches and canals",
       "Another link whose flow (of the previous solve) becomes this link's capacity: what one canal carries, "
       "another may take in exchange.",
       "link name", "null", "the exchange limits of every iteration", "\"exchangeLimitLinks\": \"Town Pipeline\""},
      {"link", "waterRightsDate", "Reaches and canals",
       "The priority date of a natural-flow water right on a link into a demand. The link needs a negative "
       "`cost`. `null` = no right.",
       kDate, "null", "the link classification (natural-flow rights); ordering by date is for hosts",
       "\"waterRightsDate\": \"1890-05-01\""},
      {"link", "waterRightsRank", "Reaches and canals", "A host's rank of the water right.", kNone, "", kHost,
       "\"waterRightsRank\": 3"},
      {"link", "adminNumber", "Reaches and canals", "A host's administration number of the right.", kNone, "", kHost,
       "\"adminNumber\": 14545.0"},
      {"link", "flagStorageStepOnly", "Reaches and canals",
       "1: the link is closed in natural-flow solves and open in storage solves. The solves of a step "
       "alternate between the two kinds (natural-flow first), so the link carries water only in every "
       "second solve; it is meant for storage-account water.",
       kNone, "", "the link bounds of every iteration",
       "\"flagStorageStepOnly\": 1"},
      {"link", "flagSecondStgStepOnly", "Reaches and canals", "1: the link carries water only in the second storage step.",
       kNone, "",
       "the second storage step of flow-through demands with storage accounts (the link is closed at "
       "every other solve)",
       "\"flagSecondStgStepOnly\": 1"},
      {"link", "flagSTGeqNF", "Reaches and canals", "1: the storage-step bound equals the natural-flow step's flow.", kNone,
       "", "the link bounds of every storage step", "\"flagSTGeqNF\": 1"},

      // ---- links: storage rights ----
      {"link", "accuralLink", "Storage rights",
       "Makes this link (into a demand) a storage right in a reservoir: the named link, which must end at the "
       "reservoir, is the right's accrual link, through which the right fills.",
       "link name", "null", kAccounts, "\"accuralLink\": \"North Fork to Clear Lake\""},
      {"link", "IsAccrualLink", "Storage rights", "Marks the link as the accrual link of storage rights. The reader sets it on every link into a reservoir that an "
       "owner link names as its `accuralLink`; `false` on such a link is an error.", kNone, "false",
       kAccounts, "\"IsAccrualLink\": true"},
      {"link", "capacityOwned", "Storage rights", "The storage capacity the right owns in the reservoir.", kVolume, "",
       kAccounts, "\"capacityOwned\": 30000"},
      {"link", "initialStglft", "Storage rights", "The water the right holds at the start of the run (storage left).",
       kVolume, "", kAccounts, "\"initialStglft\": 20000"},
      {"link", "rentLimit", "Storage rights",
       "Rent limit per hydrologic state (up to 7 entries); a negative entry makes the link a renter (a rent link "
       "that holds up to that much rented water), a positive one a contributor that lends up to that much of its "
       "water on the rent dates (`time.rentPoolDates`). The entry of the link's hydrologic state counts (the first "
       "with `settings.runType` `Explicit_Targets`). What a renter has not used goes back on the accrual date.",
       kVolume, "7 entries of 0", kAccounts, "\"rentLimit\": [0, 0, -1]"},
      {"link", "lastFill", "Storage rights", "The right takes part in last fill: a contributor lends to last-fill renters "
       "(rent links with `lastFill`) instead of the rental pool, and what it lent this season becomes on the accrual date "
       "a claim that the reservoir's `lastFillLink` pays back; a renter with `lastFill` rents that water.", kNone, "",
       kAccounts, "\"lastFill\": 1"},
      {"link", "upsOwner", "Storage rights", "The right's owner is upstream.", kNone, "", kAccounts, "\"upsOwner\": true"},
      {"link", "relativeUseOrder", "Storage rights", "The order in which a demand uses its rights, for reports.", kNone, "",
       kAccounts, "\"relativeUseOrder\": 2"},
      {"link", "linkConstraintUPS", "Storage rights", "The upstream constraint link of a storage right.", "link name", "null",
       kAccounts, "\"linkConstraintUPS\": \"Upper Canal\""},
      {"link", "linkConstraintDWS", "Storage rights", "The downstream constraint link of a storage right.", "link name",
       "null", kAccounts, "\"linkConstraintDWS\": \"Lower Canal\""},
      {"link", "linkChannelLoss", "Storage rights", "The lossy link whose loss is charged to this right.", "link name", "null",
       kAccounts, "\"linkChannelLoss\": \"Farm Canal\""},

      // ---- links: storage-right groups ----
      {"link", "numberOfGroups", "Storage-right groups", "On an accrual link: how many groups of rights share it.", kNone, "",
       kAccounts, "\"numberOfGroups\": 2, \"stgAmount\": [10000, 5000], \"initStglft\": [8000, 4000]"},
      {"link", "groupNumber", "Storage-right groups", "The group a right belongs to, 0 = none.", kNone, "", kAccounts,
       "\"groupNumber\": 1"},
      {"link", "stgAmount", "Storage-right groups", "The capacity of each group, one per group.", kVolume, "", kAccounts,
       "\"stgAmount\": [10000, 5000]"},
      {"link", "initStglft", "Storage-right groups", "The water each group holds at the start of the run.", kVolume, "",
       kAccounts, "\"initStglft\": [8000, 4000]"},

      // ---- links: routing and losses ----
      {"link", "loss_coef", "Routing and losses",
       "Up to 0.5: the fraction of the flow lost on the way (seepage from a canal). 1 or more: the link is a "
       "routing link whose water arrives over later steps (`lagfactors`, which must bring back what does not "
       "arrive in the step). Values above 0.5 and below 1 are refused.",
       "fraction of the flow, or a routing mark", "", kRouting, "\"loss_coef\": 0.1"},
      {"link", "returnNode", "Routing and losses", "The node that receives the link's losses or its routed water.",
       "node name", "null", kRouting, "\"returnNode\": \"Mill Junction\""},
      {"link", "lagfactors", "Routing and losses",
       "The share of a routing link's water that arrives, or of a lossy link's loss that returns, in each step, the current step first (up to 1200; the run uses the first `nlags`). "
       "A routing link whose factors are all zero, or zero after a first below 1, is refused unless `useLags` 0 computes them.",
       "fraction per step", "1200 entries of 0", kRouting, "\"lagfactors\": [0.6, 0.3, 0.1]"},
      {"link", "spyldc", "Routing and losses", "Specific yield under a lossy link, or Muskingum X of a routing link, for computed lags.", kFractionUnit,
       "", kLinkAquifer, "\"spyldc\": 0.2"},
      {"link", "transc", "Routing and losses", "Transmissivity under a lossy link, or Muskingum K (in steps) of a routing link, for computed lags.",
       "area per day", "", kLinkAquifer, "\"transc\": 20000"},
      {"link", "distc", "Routing and losses", "Distance from a lossy link to the stream, or the routing interval (in steps) of a routing link, for computed lags.",
       "length", "", kLinkAquifer, "\"distc\": 1500"},

      // ---- link graphics ----
      {"linkGraphics", "points", "", "The drawn line, a list of `[x, y]`.", "drawing units", "[]", kDrawingOnly,
       "\"points\": [[120, 80], [200, 140]]"},
      {"linkGraphics", "visible", "", "The link is drawn.", kNone, "true", kDrawingOnly, "\"visible\": false"},

      // ---- reservoir groups ----
      {"group", "mother", "", "The physical reservoir. Required; a reservoir is in at most one group.", "reservoir name",
       "none (required)", kChildren, "\"mother\": \"Clear Lake\""},
      {"group", "children", "", "The account reservoirs of the mother, at least one. Required.", "reservoir names",
       "none (required)", kChildren, "\"children\": [\"Farm Account\", \"Town Account\"]"},

      // ---- series objects ----
      {"series", "rows", "",
       "Inline rows `[date, value of state 0, value of state 1, ...]`, ascending, the first on "
       "`time.dataStartDate`. Not together with `csv`.",
       "the series' unit", "none", kSeries, "\"rows\": [[\"1980-01-01\", 120], [\"1980-02-01\", 150]]"},
      {"series", "csv", "",
       "A CSV file beside the model (a relative path that stays in the model's folder): a header row, the dates "
       "in the first column, then value columns. Not together with `rows`.",
       "file name", "none", kSeries, "\"csv\": \"inflows.csv\""},
      {"series", "columns", "", "The CSV columns of this series, one per hydrologic state (a single name may be a string).",
       "column names", "every value column", kSeries, "\"columns\": [\"Dry\", \"Wet\"]"},
      {"series", "units", "", "A unit label for people and hosts.", kNone, "\"\"", kHost, "\"units\": \"cfs\""},
      {"series", "Interpolate", "", "A host's flag; values are never interpolated (a step takes the row in force).", kNone,
       "false", kHost, "\"Interpolate\": false"},
      {"series", "VariesByYear", "",
       "false: the rows are one year that repeats every year. true: the rows run over several years and later "
       "steps keep the last row's values.",
       kNone, "true when the rows run more than a year past the data start", kSeries, "\"VariesByYear\": false"},
      {"series", "MultiColumn", "", "The rows have one value per hydrologic state.", kNone,
       "true when rows have more than one value", kSeries, "\"MultiColumn\": true"},
  };
  // Some examples are best read with their numbers. For `resBalance` with a target of 60000, the
  // tiers 40 and 100 end at 24000 and 60000 and cost -60000 and -40000. A demand of priority 20
  // costs -49800, which lies between them, so it can draw the storage down to 24000 but not below.
  // For `lnkallow` 24000 on a link that carries 8000 a month, the limit is reached after three
  // steps and the link then carries nothing until the season starts again on `time.seasCapDate`.
  return fields;
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileDocs
