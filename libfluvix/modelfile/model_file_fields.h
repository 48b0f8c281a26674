#pragma once
// The plain fields of the model file, described once so that the reader, the writer and the
// schema test cannot drift apart. Fields that need more than a value check (references, series,
// lag lists, groups, tables) are handled by name in the reader and the writer; their number
// ranges are listed here as well (HandledByName), so that every number of the file has its range
// and its reason in one place.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::ModelFileFields {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// The values the engine's arithmetic is defined for, and why. Numbers outside are rejected with a
// located error before anything runs.
struct Range {
  double lo = -kNoLimit;
  double hi = kNoLimit;
  const char* why = "";
};

// ---- Ranges ----
//
// Costs are 32-bit and the fixed cost levels of the artificial links order the solution:
// evaporation -99999999 and routing -99999998 first, the minimum-volume level -98999999, the
// groundwater return -2000000, then the priority band (10 p - 50000 for demands, storage and
// pumping, 10 p - 71000 for storage in a reservoir system; sinks sit at priority 4999, cost -10),
// storage beyond the balancing levels 399999, spills from 2999999 (9999999 in a reservoir system),
// back-routing supply 98888888 and spill tracking 288888888. The ranges keep every derived cost
// inside its place in that order, and so inside 32 bits.
inline constexpr Range kPriority{-99999, 99999,
                                 "10 p - 71000 and 10 p - 50000 stay above the groundwater return (-2000000) "
                                 "and below the first spill cost (2999999)"};
inline constexpr Range kLinkCost{-999999, 999999,
                                 "a cost in the priority band: above the groundwater return (-2000000), below the "
                                 "spill costs (2999999) and the no-priority mark 9999999 of the distributions; "
                                 "cost - 99999999 of a channel-loss link fits 32 bits"};
inline constexpr Range kBalancePriority{-98999998, 399998,
                                        "a balancing level's cost: after the minimum-volume level (-98999999) and "
                                        "before storage beyond every level (399999)"};
// Volumes and flows are 32-bit; a step adds a few of them (start + inflow, target + evaporation),
// so each stays below the largest artificial bound, 999999999, and any two sum within 32 bits.
inline constexpr Range kVolume{0, 999999999, "a volume or flow; any two sum within 32 bits"};
inline constexpr Range kSignedVolume{-999999999, 999999999,
                                     "a volume or flow that may be negative (set to zero where the engine "
                                     "needs it positive); any two sum within 32 bits"};
inline constexpr Range kFraction{0, 1, "a fraction of a flow"};
inline constexpr Range kPercent{0, 100, "a percentage"};
// |area x evaporation depth| <= 1e9 keeps each step's evaporation within 32 bits.
inline constexpr Range kArea{0, 1e7, "a surface area; area x evaporation rate stays within 32 bits"};
inline constexpr Range kEvaporationRate{-100, 100,
                                        "net evaporation depth per step (negative is a gain); area x rate stays "
                                        "within 32 bits"};
inline constexpr Range kGeneratingHours{0, 744, "hours in a step; the longest step, a month, has at most 744"};
inline constexpr Range kElevation{-1e6, 1e6, "an elevation or head; heads are differences of two"};
inline constexpr Range kFactor{-1e6, 1e6, "a coefficient that multiplies a flow; the product is rounded to 32 bits"};
inline constexpr Range kRate{0, 1e6, "a rate or coefficient that multiplies a flow or a volume"};
inline constexpr Range kTolerance{0, 1e6, "a convergence tolerance"};
inline constexpr Range kFlag{0, 1, "a switch: 0 off, 1 on"};
inline constexpr Range kCount{0, 1000000, "a count; far beyond any basin, and sums of counts stay within 32 bits"};
inline constexpr Range kIterations{1, 1000000, "iterations per step"};
inline constexpr Range kTimeSteps{1, 1000000, "time steps; no run has more (the time section allows at most 1000000)"};
inline constexpr Range kPower{0, 1e9, "a power capacity; it only limits a computed power"};
inline constexpr Range kGeometry{0, 1e9, "an aquifer property or a distance; it scales a flow"};
inline constexpr Range kExponent{-100, 100, "an exponent of a flow; the power is rounded to 32 bits"};
// The reader also refuses 0.5 < c < 1: the loss each iteration imposes, c / (1 - c) times the flow
// of the last solve, can then exceed the link's capacity and the losses do not settle.
inline constexpr Range kLossCoefficient{0, 1e6,
                                        "a loss fraction up to 0.5, or 1 or more for a routing link; above 0.5 "
                                        "the loss imposed from the last solve, c / (1 - c) times its flow, can "
                                        "exceed the link's capacity, so the losses would not settle"};
inline constexpr Range kLagWidth{0, kMaxLagFactors, "lag factors a link keeps"};
// A lag record holds as many factors as a link: the import fills and the export writes that many.
inline constexpr int kLagRecordFactors = kMaxLagFactors;
inline constexpr Range kLagRecordWidth{0, kLagRecordFactors, "lag factors a lag record keeps"};
inline constexpr Range kGroups{0, 1000, "storage groups of an accrual link; each becomes a link of the network"};
// Any value of the field's type (a 32-bit integer or float).
inline constexpr Range kDrawing{-kNoLimit, kNoLimit, "drawing only; the engine does not compute with it"};
inline constexpr Range kInt32{-2147483648.0, 2147483647.0, "an identifier or label; the engine does not compute with it"};

template <class R>
using ScalarMember =
    std::variant<std::int32_t R::*, std::int16_t R::*, float R::*, bool R::*, std::string R::*>;

// A number, flag or text of record R. Numbers outside the range are rejected; `def` is the value
// a new record has (the writer leaves such fields out). Strings default to "".
template <class R>
struct Scalar {
  const char* name;
  ScalarMember<R> member;
  double def = 0;
  Range range = {};
};

// A variable-length number list of record R; every entry lies in `range`.
template <class R>
using ListMember = std::variant<std::vector<std::int32_t> R::*, std::vector<float> R::*>;
template <class R>
struct List {
  const char* name;
  ListMember<R> member;
  std::vector<double> def;  // the list a new record has
  Range range = {};
};

// A fixed-length float array; the file may give fewer entries, the rest keep `fill`.
template <class R, std::size_t N>
struct FixedFloats {
  const char* name;
  std::array<float, N> R::*member;
  float fill;
  Range range = {};
};

// ---- Model ----

// Keys of the "settings" object.
inline const std::vector<Scalar<Model>>& ModelSettings() {
  static const std::vector<Scalar<Model>> fields = {
      {"defaultFlowUnits", &Model::defaultFlowUnits},
      {"defaultStorageUnits", &Model::defaultStorageUnits},
      {"iut", &Model::iut, 0, {0, 1, "0 English units, 1 metric"}},
      {"iplot", &Model::iplot, 0, kFlag},
      {"Nyears", &Model::Nyears, 1, kCount},
      {"nlags", &Model::nlags, 5, kLagWidth},
      {"useLags", &Model::useLags, 1, kFlag},
      {"constMonthly", &Model::constMonthly, 0, kFlag},
      {"maxit", &Model::maxit, 100, kIterations},
      {"nomaxitmessage", &Model::nomaxitmessage, 0, kFlag},
      {"WRinitialpriority", &Model::WRinitialpriority, 0, kPriority},
      {"gw_cp", &Model::gw_cp, static_cast<double>(0.05f), kTolerance},
      {"flowthru_cp", &Model::flowthru_cp, static_cast<double>(0.00005f), kTolerance},
      {"relaxAccrual", &Model::relaxAccrual, 0, kFlag},
      {"accuracy", &Model::accuracy, 0, {0, 1, "0 whole units, 1 hundredths of a unit"}},
      {"solver", &Model::solver, 0, {0, 2, "0 exact, 1 fast, 2 warm"}},
      {"verifySolves", &Model::verifySolves, 0, kFlag},
      {"equalShares", &Model::equalShares, 0, kFlag},
      {"equalShareSegments", &Model::equalShareSegments, 100,
       {2, 100000, "segments per demand: fractions equal to 1 / segments; more segments, more arcs and larger costs"}},
      {"backRouting", &Model::backRouting, 0},
      {"HasOwnerLinks", &Model::HasOwnerLinks, 0},
      {"HasRentLinks", &Model::HasRentLinks, 0},
      {"ExtLastFillRentActive", &Model::ExtLastFillRentActive, 0},
      {"ExtStorageRightActive", &Model::ExtStorageRightActive, 0},
      {"ExtManualStorageRightActive", &Model::ExtManualStorageRightActive, 0},
      {"ExtWaterRightsActive", &Model::ExtWaterRightsActive, 0},
  };
  return fields;
}

// Keys of the "drawing" object (kept for hosts that draw the network).
inline const std::vector<Scalar<Model>>& ModelDrawing() {
  static const std::vector<Scalar<Model>> fields = {
      {"dimensions_x1", &Model::dimensions_x1, 0, kDrawing},
      {"dimensions_y1", &Model::dimensions_y1, 0, kDrawing},
      {"dimensions_x2", &Model::dimensions_x2, 20480, kDrawing},
      {"dimensions_y2", &Model::dimensions_y2, 2700, kDrawing},
  };
  return fields;
}

// Keys of the "graphics" object of the drawing section.
inline const std::vector<Scalar<GModel>>& ModelGraphics() {
  static const std::vector<Scalar<GModel>> fields = {
      {"nonstorageSize", &GModel::nonstorageSize, 0, kDrawing},
      {"demandSize", &GModel::demandSize, 0, kDrawing},
      {"reservoirSize", &GModel::reservoirSize, 0, kDrawing},
      {"linkSize", &GModel::linkSize, 0, kDrawing},
      {"imageLocation", &GModel::imageLocation},
      {"imageSize", &GModel::imageSize, 0, kDrawing},
  };
  return fields;
}

// A model's output switches, by their own names.
struct OutputSwitch {
  const char* name;
  bool OutputControlInfo::*flag;
  bool def;
};
// Keys of the "output" object: a model's output switches and their defaults.
inline const std::vector<OutputSwitch>& OutputSwitches() {
  using O = OutputControlInfo;
  static const std::vector<OutputSwitch> switches = {
      {"ver7OutputFiles", &O::ver7OutputFiles, false},
      {"res_output", &O::res_output, true},
      {"stor_beg", &O::stor_beg, true},
      {"stor_end", &O::stor_end, true},
      {"stor_trg", &O::stor_trg, true},
      {"spills", &O::spills, true},
      {"evp_rate", &O::evp_rate, true},
      {"evp_loss", &O::evp_loss, true},
      {"seepage", &O::seepage, true},
      {"unreg_in", &O::unreg_in, true},
      {"ups_rel", &O::ups_rel, true},
      {"pump_in", &O::pump_in, true},
      {"gwater", &O::gwater, true},
      {"dws_rel", &O::dws_rel, true},
      {"pump_out", &O::pump_out, true},
      {"head_avg", &O::head_avg, true},
      {"powr_avg", &O::powr_avg, true},
      {"powr_pk", &O::powr_pk, true},
      {"pwr_2nd", &O::pwr_2nd, true},
      {"elev_end", &O::elev_end, true},
      {"hydra_Cap", &O::hydra_Cap, true},
      {"dem_output", &O::dem_output, true},
      {"demand", &O::demand, true},
      {"surf_in", &O::surf_in, true},
      {"gw_in", &O::gw_in, true},
      {"dem_sht", &O::dem_sht, true},
      {"acc_output", &O::acc_output, true},
      {"stgl", &O::stgl, true},
      {"acrl", &O::acrl, true},
      {"acc_flow", &O::acc_flow, true},
      {"flo_output", &O::flo_output, true},
      {"flo_flow", &O::flo_flow, true},
      {"loss", &O::loss, true},
      {"natflow", &O::natflow, true},
      {"gw_output", &O::gw_output, true},
      {"gwinfiltration", &O::gwinfiltration, true},
      {"fromgwtonode", &O::fromgwtonode, true},
      {"special_rpts", &O::special_rpts, false},
      {"partial_flows", &O::partial_flows, false},
      {"hydroState", &O::hydroState, true},
      {"nonStorage_output", &O::nonStorage_output, true},
      {"l_Max", &O::l_Max, true},
      {"l_Min", &O::l_Min, true},
      {"Flow_Thru", &O::Flow_Thru, true},
      {"Rout_Ret", &O::Rout_Ret, true},
      {"Inflow", &O::Inflow, true},
      {"ver8MSDBOutputFiles", &O::ver8MSDBOutputFiles, true},
      {"DeleteTempVer8OutputFiles", &O::DeleteTempVer8OutputFiles, true},
  };
  return switches;
}
inline constexpr std::int32_t kDefaultTimeStepsInMemory = 12;

// ---- Node ----

// A node's numbers, flags and texts.
inline const std::vector<Scalar<Mnode>>& NodeScalars() {
  static const std::vector<Scalar<Mnode>> fields = {
      {"max_volume", &Mnode::max_volume, 0, kVolume},
      {"min_volume", &Mnode::min_volume, 0, kVolume},
      {"starting_volume", &Mnode::starting_volume, 0, kVolume},
      {"reservoir_units", &Mnode::reservoir_units},
      {"area_units", &Mnode::area_units},
      {"capacity_units", &Mnode::capacity_units},
      {"hcapacity_units", &Mnode::hcapacity_units},
      {"powmax", &Mnode::powmax, 0, kPower},
      {"elev", &Mnode::elev, 0, kElevation},
      {"peakGeneration", &Mnode::peakGeneration},
      {"qt_units", &Mnode::qt_units},
      {"seepg", &Mnode::seepg, 0, kRate},
      {"pcap", &Mnode::pcap, 0, kVolume},
      {"pcapUnits", &Mnode::pcapUnits},
      {"pcost", &Mnode::pcost, 0, kPriority},
      {"spyld", &Mnode::spyld, 0, kFraction},
      {"trans", &Mnode::trans, 0, kGeometry},
      {"Distance", &Mnode::Distance, 0, kGeometry},
      {"powvalue", &Mnode::powvalue, 0, kExponent},
      {"import", &Mnode::import, 0, kVolume},
      {"sysnum", &Mnode::sysnum, 0, kCount},
      {"selected", &Mnode::selected},
      {"GWStorageOnly", &Mnode::GWStorageOnly},
  };
  return fields;
}

// A node's number lists (geometry and efficiency tables, priorities per state).
inline const std::vector<List<Mnode>>& NodeLists() {
  static const std::vector<List<Mnode>> fields = {
      {"apoints", &Mnode::apoints, {}, kArea},
      {"cpoints", &Mnode::cpoints, {}, kVolume},
      {"epoints", &Mnode::epoints, {}, kElevation},
      {"hpoints", &Mnode::hpoints, {}, kVolume},
      {"flowpts", &Mnode::flowpts, {}, kVolume},
      {"twelevpts", &Mnode::twelevpts, {}, kElevation},
      {"qt", &Mnode::qt, {}, kVolume},
      {"ht", &Mnode::ht, {}, kElevation},
      {"dem", &Mnode::dem, {0}, kSignedVolume},
      {"demr", &Mnode::demr, {100}, kPriority},
      {"priority", &Mnode::priority, {100}, kPriority},
  };
  return fields;
}

// A node's twelve monthly factors.
inline const std::vector<FixedFloats<Mnode, 12>>& NodeMonthly() {
  static const std::vector<FixedFloats<Mnode, 12>> fields = {
      {"infil", &Mnode::infil, 0.0f, kRate},
      {"dist", &Mnode::dist, 0.0f, kRate},
  };
  return fields;
}

struct NodeRef {
  const char* name;
  Node* Mnode::*member;
  NodeTypes required;  // Undefined = any node type
};
// A node's references to other nodes, by name.
inline const std::vector<NodeRef>& NodeNodeRefs() {
  static const std::vector<NodeRef> refs = {
      {"jdstrm", &Mnode::jdstrm, NodeTypes::Demand},
      {"demDirect", &Mnode::demDirect, NodeTypes::Reservoir},
  };
  return refs;
}

struct LinkRefOfNode {
  const char* name;
  Link* Mnode::*member;
};
// A node's references to links, by name.
inline const std::vector<LinkRefOfNode>& NodeLinkRefs() {
  static const std::vector<LinkRefOfNode> refs = {
      {"pdstrm", &Mnode::pdstrm},
      {"resBypassL", &Mnode::resBypassL},
      {"resOutLink", &Mnode::resOutLink},
      {"lastFillLink", &Mnode::lastFillLink},
  };
  return refs;
}

struct WatchArray {
  const char* name;
  WatchLinks Mnode::*member;
};
// A node's seven watch-link lists, by name.
inline const std::vector<WatchArray>& NodeWatchArrays() {
  static const std::vector<WatchArray> arrays = {
      {"watchMaxLinks", &Mnode::watchMaxLinks}, {"watchMinLinks", &Mnode::watchMinLinks},
      {"watchLnLinks", &Mnode::watchLnLinks},   {"watchLogLinks", &Mnode::watchLogLinks},
      {"watchExpLinks", &Mnode::watchExpLinks}, {"watchSqrLinks", &Mnode::watchSqrLinks},
      {"watchPowLinks", &Mnode::watchPowLinks},
  };
  return arrays;
}

// Every value of a series lies in `range` (stored values: hundredths when accuracy is set).
struct SeriesField {
  const char* name;
  TimeSeries Mnode::*member;
  bool isFloat;
  Range range;
};
// A node's time series, inline or from a CSV file.
inline const std::vector<SeriesField>& NodeSeries() {
  static const std::vector<SeriesField> series = {
      {"adaDemandsM", &Mnode::adaDemandsM, false, kSignedVolume},
      {"adaInflowsM", &Mnode::adaInflowsM, false, kSignedVolume},
      {"adaTargetsM", &Mnode::adaTargetsM, false, kSignedVolume},
      {"adaForcastsM", &Mnode::adaForcastsM, false, kSignedVolume},
      {"adaEvaporationsM", &Mnode::adaEvaporationsM, true, kEvaporationRate},
      {"adaGeneratingHrsM", &Mnode::adaGeneratingHrsM, true, kGeneratingHours},
      {"adaInfiltrationsM", &Mnode::adaInfiltrationsM, true, kFraction},
  };
  return series;
}

// Node keys handled by name: name, description, type, graphics, idstrmx, idstrmfraction,
// watchFactors, efft, demd, hydTable, pumpLagi, infLagi, resBalance, PartialFlows.

// ---- Link ----

// A link's numbers, flags and texts.
inline const std::vector<Scalar<Mlink>>& LinkScalars() {
  static const std::vector<Scalar<Mlink>> fields = {
      {"capacityOwned", &Mlink::capacityOwned, 0, kVolume},
      {"initialStglft", &Mlink::initialStglft, 0, kSignedVolume},
      {"min", &Mlink::min, 0, kVolume},
      {"cost", &Mlink::cost, 0, kLinkCost},
      {"relativeUseOrder", &Mlink::relativeUseOrder, 0, kInt32},
      {"loss_coef", &Mlink::loss_coef, 0, kLossCoefficient},
      {"spyldc", &Mlink::spyldc, 0, kFraction},
      {"transc", &Mlink::transc, 0, kGeometry},
      {"distc", &Mlink::distc, 0, kGeometry},
      {"lnkallow", &Mlink::lnkallow, 0, kVolume},
      {"waterRightsRank", &Mlink::waterRightsRank, 0, kInt32},
      {"adminNumber", &Mlink::adminNumber, 0, {-1e9, 1e9, "an administration number; it only orders rights"}},
      {"lastFill", &Mlink::lastFill, 0, kInt32},
      {"upsOwner", &Mlink::upsOwner, 0},
      {"selected", &Mlink::selected, 0},
      {"flagSecondStgStepOnly", &Mlink::flagSecondStgStepOnly, 0, kFlag},
      {"flagStorageStepOnly", &Mlink::flagStorageStepOnly, 0, kFlag},
      {"flagSTGeqNF", &Mlink::flagSTGeqNF, 0, kFlag},
      {"numberOfGroups", &Mlink::numberOfGroups, 0, kGroups},
      {"groupNumber", &Mlink::groupNumber, 0, kGroups},
  };
  return fields;
}

// A link's number lists: the capacity and the starting water of each of its storage groups.
inline const std::vector<List<Mlink>>& LinkLists() {
  static const std::vector<List<Mlink>> fields = {
      {"initStglft", &Mlink::initStglft, {}, kSignedVolume},
      {"stgAmount", &Mlink::stgAmount, {}, kVolume},
  };
  return fields;
}

struct LinkRef {
  const char* name;
  Link* Mlink::*member;
};
// A link's references to other links, by name.
inline const std::vector<LinkRef>& LinkLinkRefs() {
  static const std::vector<LinkRef> refs = {
      {"accuralLink", &Mlink::accuralLink},
      {"exchangeLimitLinks", &Mlink::exchangeLimitLinks},
      {"linkConstraintUPS", &Mlink::linkConstraintUPS},
      {"linkConstraintDWS", &Mlink::linkConstraintDWS},
      {"linkChannelLoss", &Mlink::linkChannelLoss},
  };
  return refs;
}

// Link keys handled by name: name, description, type, from, to, IsAccrualLink, graphics,
// maxConstant, maxVariable, returnNode, lagfactors, waterRightsDate, rentLimit, hydTable.
// In the file `maxConstant` is a constant capacity: the network builder takes a link's capacity
// from its `maxVariable` series only, so the reader stores it as a one-row series from the data
// start, and the writer writes such a series back as `maxConstant`.

// ---- Numbers of the fields handled by name ----

// The capacity series of a link: stored values, like the node series.
inline constexpr Range kCapacitySeries = kSignedVolume;

struct NamedRange {
  const char* where;  // JSON pointer pattern, "*" for any entry
  Range range;
};
// The ranges of the numbers the reader handles by name, located by JSON pointer pattern.
inline const std::vector<NamedRange>& HandledByName() {
  static const std::vector<NamedRange> ranges = {
      {"/output/noTimeStepsInMemory", kTimeSteps},
      {"/output/variableOutputTypes/*", kInt32},
      {"/drawing/annotations/*/x", kDrawing},
      {"/drawing/annotations/*/y", kDrawing},
      {"/drawing/annotations/*/ID", kInt32},
      {"/hydrologicStateTables/*/hydBounds/*/*", kSignedVolume},
      {"/nodes/*/graphics/point/*", kDrawing},
      {"/nodes/*/graphics/labelsize/*", kDrawing},
      {"/nodes/*/idstrmfraction/*", kFraction},
      {"/nodes/*/watchFactors/*", kFactor},
      {"/nodes/*/efft/*/*", kRate},
      {"/nodes/*/demd/*/*", kFactor},
      {"/nodes/*/pumpLagi/*/percent", kFraction},
      {"/nodes/*/pumpLagi/*/numLags", kLagRecordWidth},
      {"/nodes/*/pumpLagi/*/lagInfoData/*", kFraction},
      {"/nodes/*/infLagi/*/percent", kFraction},
      {"/nodes/*/infLagi/*/numLags", kLagRecordWidth},
      {"/nodes/*/infLagi/*/lagInfoData/*", kFraction},
      {"/nodes/*/resBalance/incrPriorities/*", kBalancePriority},
      {"/nodes/*/resBalance/targetPercentages/*", kPercent},
      {"/nodes/*/PartialFlows/*", kSignedVolume},
      {"/links/*/type", kInt32},
      {"/links/*/graphics/points/*/*", kDrawing},
      {"/links/*/lagfactors/*", kFraction},
      {"/links/*/rentLimit/*", kSignedVolume},
      {"/links/*/maxVariable", kCapacitySeries},
      {"/links/*/maxConstant", kVolume},
  };
  return ranges;
}
// The range of a field handled by name, from the table above.
inline const Range& RangeOf(std::string_view where) {
  for (const auto& r : HandledByName())
    if (where == r.where) return r.range;
  static const Range none{};
  return none;
}

// Every key the reader accepts in a node, a link and the settings, time and output objects
// (for the test that keeps the JSON Schema complete).
std::vector<std::string> NodeKeys();
std::vector<std::string> LinkKeys();
std::vector<std::string> SettingsKeys();
std::vector<std::string> TimeKeys();
std::vector<std::string> OutputKeys();

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileFields
