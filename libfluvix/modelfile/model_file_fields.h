#pragma once
// The plain fields of the model file, described once so that the reader, the writer and the
// schema test cannot drift apart. Fields that need more than a value check (references, series,
// lag lists, groups, tables) are handled by name in the reader and the writer.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::ModelFileFields {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

template <class R>
using ScalarMember =
    std::variant<std::int32_t R::*, std::int16_t R::*, float R::*, bool R::*, std::string R::*>;

// A number, flag or text of record R. Numbers outside [lo, hi] are rejected; `def` is the value
// a new record has (the writer leaves such fields out). Strings default to "".
template <class R>
struct Scalar {
  const char* name;
  ScalarMember<R> member;
  double def = 0;
  double lo = -kNoLimit;
  double hi = kNoLimit;
};

// A variable-length number list of record R.
template <class R>
using ListMember = std::variant<std::vector<std::int32_t> R::*, std::vector<float> R::*>;
template <class R>
struct List {
  const char* name;
  ListMember<R> member;
  std::vector<double> def;  // the list a new record has
};

// A fixed-length float array; the file may give fewer entries, the rest keep `fill`.
template <class R, std::size_t N>
struct FixedFloats {
  const char* name;
  std::array<float, N> R::*member;
  float fill;
};

// ---- Model ----

// Keys of the "settings" object.
inline const std::vector<Scalar<Model>>& ModelSettings() {
  static const std::vector<Scalar<Model>> fields = {
      {"defaultFlowUnits", &Model::defaultFlowUnits},
      {"defaultStorageUnits", &Model::defaultStorageUnits},
      {"iut", &Model::iut, 0},
      {"iplot", &Model::iplot, 0},
      {"Nyears", &Model::Nyears, 1, 0},
      {"nlags", &Model::nlags, 5, 0, kMaxLagFactors},
      {"useLags", &Model::useLags, 1, 0, 1},
      {"constMonthly", &Model::constMonthly, 0},
      {"maxit", &Model::maxit, 100, 1},
      {"nomaxitmessage", &Model::nomaxitmessage, 0},
      {"WRinitialpriority", &Model::WRinitialpriority, 0},
      {"gw_cp", &Model::gw_cp, static_cast<double>(0.05f), 0},
      {"flowthru_cp", &Model::flowthru_cp, static_cast<double>(0.00005f), 0},
      {"relaxAccrual", &Model::relaxAccrual, 0},
      {"accuracy", &Model::accuracy, 0},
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
      {"dimensions_x1", &Model::dimensions_x1, 0},
      {"dimensions_y1", &Model::dimensions_y1, 0},
      {"dimensions_x2", &Model::dimensions_x2, 20480},
      {"dimensions_y2", &Model::dimensions_y2, 2700},
  };
  return fields;
}

inline const std::vector<Scalar<GModel>>& ModelGraphics() {
  static const std::vector<Scalar<GModel>> fields = {
      {"nonstorageSize", &GModel::nonstorageSize}, {"demandSize", &GModel::demandSize},
      {"reservoirSize", &GModel::reservoirSize},   {"linkSize", &GModel::linkSize},
      {"imageLocation", &GModel::imageLocation},   {"imageSize", &GModel::imageSize},
  };
  return fields;
}

// The process-wide output switches, by their own names.
struct OutputSwitch {
  const char* name;
  bool* flag;
  bool def;
};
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

inline const std::vector<Scalar<Mnode>>& NodeScalars() {
  static const std::vector<Scalar<Mnode>> fields = {
      {"max_volume", &Mnode::max_volume, 0, 0},
      {"min_volume", &Mnode::min_volume, 0, 0},
      {"starting_volume", &Mnode::starting_volume, 0, 0},
      {"reservoir_units", &Mnode::reservoir_units},
      {"area_units", &Mnode::area_units},
      {"capacity_units", &Mnode::capacity_units},
      {"hcapacity_units", &Mnode::hcapacity_units},
      {"powmax", &Mnode::powmax, 0, 0},
      {"elev", &Mnode::elev},
      {"peakGeneration", &Mnode::peakGeneration},
      {"qt_units", &Mnode::qt_units},
      {"seepg", &Mnode::seepg, 0, 0},
      {"pcap", &Mnode::pcap, 0, 0},
      {"pcapUnits", &Mnode::pcapUnits},
      {"pcost", &Mnode::pcost},
      {"spyld", &Mnode::spyld, 0, 0},
      {"trans", &Mnode::trans, 0, 0},
      {"Distance", &Mnode::Distance, 0, 0},
      {"powvalue", &Mnode::powvalue},
      {"import", &Mnode::import},
      {"sysnum", &Mnode::sysnum, 0, 0},
      {"selected", &Mnode::selected},
      {"GWStorageOnly", &Mnode::GWStorageOnly},
  };
  return fields;
}

inline const std::vector<List<Mnode>>& NodeLists() {
  static const std::vector<List<Mnode>> fields = {
      {"apoints", &Mnode::apoints, {}},   {"cpoints", &Mnode::cpoints, {}},
      {"epoints", &Mnode::epoints, {}},   {"hpoints", &Mnode::hpoints, {}},
      {"flowpts", &Mnode::flowpts, {}},   {"twelevpts", &Mnode::twelevpts, {}},
      {"qt", &Mnode::qt, {}},             {"ht", &Mnode::ht, {}},
      {"dem", &Mnode::dem, {0}},          {"demr", &Mnode::demr, {100}},
      {"priority", &Mnode::priority, {100}},
  };
  return fields;
}

inline const std::vector<FixedFloats<Mnode, 12>>& NodeMonthly() {
  static const std::vector<FixedFloats<Mnode, 12>> fields = {
      {"infil", &Mnode::infil, 0.0f},
      {"dist", &Mnode::dist, 0.0f},
  };
  return fields;
}

struct NodeRef {
  const char* name;
  Node* Mnode::*member;
  NodeTypes required;  // Undefined = any node type
};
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
  std::array<Link*, kWatchSlots> Mnode::*member;
};
inline const std::vector<WatchArray>& NodeWatchArrays() {
  static const std::vector<WatchArray> arrays = {
      {"watchMaxLinks", &Mnode::watchMaxLinks}, {"watchMinLinks", &Mnode::watchMinLinks},
      {"watchLnLinks", &Mnode::watchLnLinks},   {"watchLogLinks", &Mnode::watchLogLinks},
      {"watchExpLinks", &Mnode::watchExpLinks}, {"watchSqrLinks", &Mnode::watchSqrLinks},
      {"watchPowLinks", &Mnode::watchPowLinks},
  };
  return arrays;
}

struct SeriesField {
  const char* name;
  TimeSeries Mnode::*member;
  bool isFloat;
};
inline const std::vector<SeriesField>& NodeSeries() {
  static const std::vector<SeriesField> series = {
      {"adaDemandsM", &Mnode::adaDemandsM, false},
      {"adaInflowsM", &Mnode::adaInflowsM, false},
      {"adaTargetsM", &Mnode::adaTargetsM, false},
      {"adaForcastsM", &Mnode::adaForcastsM, false},
      {"adaEvaporationsM", &Mnode::adaEvaporationsM, true},
      {"adaGeneratingHrsM", &Mnode::adaGeneratingHrsM, true},
      {"adaInfiltrationsM", &Mnode::adaInfiltrationsM, true},
  };
  return series;
}

// Node keys handled by name: name, description, type, graphics, idstrmx, idstrmfraction,
// watchFactors, efft, demd, hydTable, pumpLagi, infLagi, resBalance, PartialFlows.

// ---- Link ----

inline const std::vector<Scalar<Mlink>>& LinkScalars() {
  static const std::vector<Scalar<Mlink>> fields = {
      {"capacityOwned", &Mlink::capacityOwned, 0, 0},
      {"initialStglft", &Mlink::initialStglft, 0},
      {"min", &Mlink::min, 0, 0},
      {"cost", &Mlink::cost, 0},
      {"relativeUseOrder", &Mlink::relativeUseOrder, 0},
      {"loss_coef", &Mlink::loss_coef, 0, 0},
      {"spyldc", &Mlink::spyldc, 0, 0},
      {"transc", &Mlink::transc, 0, 0},
      {"distc", &Mlink::distc, 0, 0},
      {"lnkallow", &Mlink::lnkallow, 0, 0},
      {"waterRightsRank", &Mlink::waterRightsRank, 0},
      {"adminNumber", &Mlink::adminNumber, 0},
      {"lastFill", &Mlink::lastFill, 0},
      {"upsOwner", &Mlink::upsOwner, 0},
      {"selected", &Mlink::selected, 0},
      {"flagSecondStgStepOnly", &Mlink::flagSecondStgStepOnly, 0},
      {"flagStorageStepOnly", &Mlink::flagStorageStepOnly, 0},
      {"flagSTGeqNF", &Mlink::flagSTGeqNF, 0},
      {"numberOfGroups", &Mlink::numberOfGroups, 0, 0},
      {"groupNumber", &Mlink::groupNumber, 0, 0},
  };
  return fields;
}

inline const std::vector<List<Mlink>>& LinkLists() {
  static const std::vector<List<Mlink>> fields = {
      {"initStglft", &Mlink::initStglft, {}},
      {"stgAmount", &Mlink::stgAmount, {}},
  };
  return fields;
}

struct LinkRef {
  const char* name;
  Link* Mlink::*member;
};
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

// Every key the reader accepts in a node, a link and the settings, time and output objects
// (for the test that keeps the JSON Schema complete).
std::vector<std::string> NodeKeys();
std::vector<std::string> LinkKeys();
std::vector<std::string> SettingsKeys();
std::vector<std::string> TimeKeys();
std::vector<std::string> OutputKeys();

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileFields
