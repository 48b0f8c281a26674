#include "graphassist/model_output_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::GraphAssist {

namespace {

constexpr const char* kQueryUnknownKind = "LinkOutputQuery: unknown query kind ";
constexpr const char* kQueryStepNotHeld = "LinkOutputQuery: no results held for time step ";
constexpr const char* kQueryLinkNotHeld = "LinkOutputQuery: no results held for link ";
constexpr const char* kBadMonthIndex = "Output tables: month index out of range: ";
constexpr const char* kNoRunRecord = "Output tables: the model has no run record (mInfo)";
constexpr const char* kPartialSuffix = ".partial";

// ---- Row layout -------------------------------------------------------------------------------
// Integer columns hold model units (hundredths when Model::accuracy is set); `scaled` columns are
// divided by 100 on output in that case. `applies` says for which objects a column has a meaning;
// elsewhere the cell is left empty rather than showing a zero that was never computed.

enum class NodeApplies { All, Reservoir, Demand };

enum NodeInt : int {
  kStorageStart,
  kStorageEnd,
  kStorageTarget,
  kInflow,
  kUpstreamRelease,
  kDownstreamRelease,
  kCanalIn,
  kCanalOut,
  kFlowThroughReturn,
  kRoutedReturn,
  kDemand,
  kShortage,
  kInfiltration,
  kPumping,
  kSpill,
  kEvaporation,
  kSeepage,
  kToGroundwater,
  kFromGroundwater,
  kRoutedOut,
  kInTransit,
  kHydrologicState,
  kNodeIntCount
};
enum NodeFloat : int { kHead, kPower, kMeanElevation, kEndElevation, kNodeFloatCount };

struct NodeIntColumn {
  const char* name;
  NodeInt index;
  bool scaled;
  NodeApplies applies;
};
constexpr std::array<NodeIntColumn, kNodeIntCount> kNodeIntColumns{{
    {"storage_start", kStorageStart, true, NodeApplies::Reservoir},
    {"storage_end", kStorageEnd, true, NodeApplies::Reservoir},
    {"storage_target", kStorageTarget, true, NodeApplies::Reservoir},
    {"inflow", kInflow, true, NodeApplies::All},
    {"upstream_release", kUpstreamRelease, true, NodeApplies::All},
    {"downstream_release", kDownstreamRelease, true, NodeApplies::All},
    {"canal_in", kCanalIn, true, NodeApplies::All},
    {"canal_out", kCanalOut, true, NodeApplies::All},
    {"flow_through_return", kFlowThroughReturn, true, NodeApplies::All},
    {"routed_return", kRoutedReturn, true, NodeApplies::All},
    {"demand", kDemand, true, NodeApplies::Demand},
    {"shortage", kShortage, true, NodeApplies::Demand},
    {"infiltration", kInfiltration, true, NodeApplies::Demand},
    {"pumping", kPumping, true, NodeApplies::Demand},
    {"spill", kSpill, true, NodeApplies::Reservoir},
    {"evaporation", kEvaporation, true, NodeApplies::Reservoir},
    {"seepage", kSeepage, true, NodeApplies::Reservoir},
    {"to_groundwater", kToGroundwater, true, NodeApplies::All},
    {"from_groundwater", kFromGroundwater, true, NodeApplies::All},
    {"routed_out", kRoutedOut, true, NodeApplies::All},
    {"in_transit", kInTransit, true, NodeApplies::All},
    {"hydrologic_state", kHydrologicState, false, NodeApplies::All},
}};
struct NodeFloatColumn {
  const char* name;
  NodeFloat index;
};
constexpr std::array<NodeFloatColumn, kNodeFloatCount> kNodeFloatColumns{{
    {"head", kHead},
    {"power", kPower},
    {"mean_elevation", kMeanElevation},
    {"end_elevation", kEndElevation},
}};

enum LinkInt : int {
  kFlow,
  kSolverFlow,
  kLo,
  kHi,
  kCost,
  kNaturalFlow,
  kChannelLoss,
  kStorageLeft,
  kAccrual,
  kStorageEvaporation,
  kSeasonalTotal,
  kLinkIntCount
};
struct LinkIntColumn {
  const char* name;
  LinkInt index;
  bool scaled;
  bool storageRightOnly;
};
// Costs are priorities turned into per-unit costs, not quantities: never scaled.
constexpr std::array<LinkIntColumn, kLinkIntCount> kLinkIntColumns{{
    {"flow", kFlow, true, false},
    {"solver_flow", kSolverFlow, true, false},
    {"lo", kLo, true, false},
    {"hi", kHi, true, false},
    {"cost", kCost, false, false},
    {"natural_flow", kNaturalFlow, true, false},
    {"channel_loss", kChannelLoss, true, false},
    {"storage_left", kStorageLeft, true, true},
    {"accrual", kAccrual, true, true},
    {"storage_evaporation", kStorageEvaporation, true, true},
    {"seasonal_total", kSeasonalTotal, true, false},
}};

// The objects of the tables, in row order, with the type each node had when the plan was made: a
// held step stores only the columns that apply to each node (about half of a junction's do not),
// in column order, and no pointer per row.
struct TablePlan {
  std::vector<const fm::Node*> nodes;
  std::vector<std::int32_t> types;
  std::vector<const fm::Link*> links;
  std::size_t nodeInts = 0, nodeFloats = 0;  // values of all nodes of one step
};
// One recorded step: its values start at ints[intBegin] (and floats[floatBegin] for nodes), in the
// order of its plan. For the back-routing store the flows of all links are at
// flows[flowBegin + linkNumber], linkNumber < flowStride.
struct HeldStep {
  std::int32_t step;
  std::shared_ptr<const TablePlan> plan;
  std::size_t intBegin = 0, floatBegin = 0;
  std::size_t flowBegin = 0;
  std::int32_t flowStride = 0;
};

// ---- Formatting -------------------------------------------------------------------------------

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Hundredths printed as units with two decimals, in integer arithmetic so no value is rounded.
void AppendHundredths(std::string& out, std::int32_t value) {
  std::int64_t v = value;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  AppendInt(out, v / 100);
  out += '.';
  out += static_cast<char>('0' + (v % 100) / 10);
  out += static_cast<char>('0' + v % 10);
}

void AppendQuantity(std::string& out, std::int32_t v, bool scale) {
  if (scale)
    AppendHundredths(out, v);
  else
    AppendInt(out, v);
}

// Shortest text that reads back to the same float; independent of the locale.
void AppendFloat(std::string& out, float f) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  out.append(buf, r.ptr);
}

// Spreadsheets run a cell that starts with one of these as a formula.
bool LooksLikeFormula(std::string_view s) {
  return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r');
}

// A field is quoted only when it must be (RFC 4180). A text that a spreadsheet would take for a
// formula gets a leading single quote, which spreadsheets show as text.
void AppendText(std::string& out, std::string_view s) {
  const bool formula = LooksLikeFormula(s);
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) out += '\'';
    out.append(s);
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendNodeLabel(std::string& out, const fm::Node* n) {
  if (!n) return;
  if (n->name.empty())
    AppendInt(out, n->number);
  else
    AppendText(out, n->name);
}

const char* NodeTypeWord(std::int32_t type) {
  switch (type) {
    case static_cast<std::int32_t>(fm::NodeTypes::Reservoir):
      return "reservoir";
    case static_cast<std::int32_t>(fm::NodeTypes::NonStorage):
      return "non_storage";
    case static_cast<std::int32_t>(fm::NodeTypes::Demand):
      return "demand";
    case static_cast<std::int32_t>(fm::NodeTypes::Sink):
      return "sink";
    default:
      return "undefined";
  }
}

bool NodeColumnApplies(NodeApplies a, std::int32_t type) {
  switch (a) {
    case NodeApplies::Reservoir:
      return type == static_cast<std::int32_t>(fm::NodeTypes::Reservoir);
    case NodeApplies::Demand:
      // A sink's nominal demand only makes it take what is left; it is not a demand to report.
      return type == static_cast<std::int32_t>(fm::NodeTypes::Demand);
    case NodeApplies::All:
      break;
  }
  return true;
}

bool IsStorageRightLink(const fm::Link& l) {
  if (l.IsAccrualLink || (l.m && (l.m->accuralLink || l.m->groupNumber > 0))) return true;
  if (const fm::MlInfo* r = l.mlInfo.get(); r && (r->isAccrualLink || r->isOwnerLink || r->isLastFillLink)) return true;
  return l.mrlInfo && (l.mrlInfo->irent != 0 || l.mrlInfo->groupID > 0);
}

const char* LinkKindWord(const fm::Link& l) {
  const fm::MlInfo* r = l.mlInfo.get();
  if (l.IsAccrualLink || (r && r->isAccrualLink)) return "accrual";
  if (r && r->isLastFillLink) return "last_fill";
  // A rent link is an owner link too; it holds only rented water.
  if (l.mrlInfo && l.mrlInfo->irent == -1) return "rent";
  if (r && r->isOwnerLink) return "owner";
  if (l.m && l.m->loss_coef >= 1.0f) return "routing";
  return "link";
}

std::string StepDate(const fm::Model& m, std::int32_t step) {
  if (!m.TimeStepManager) return {};
  const fm::Date d = m.TimeStepManager->Index2Date(step, fm::TypeIndexes::ModelIndex);
  return d.IsMin() ? std::string() : d.ToIsoString();
}

std::string OutputFileName(const fm::Model& m, const char* suffix) {
  const auto slash = m.fname.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : m.fname.substr(0, slash + 1);
  return dir + ModelOutputSupport::BaseNameString(m.fname) + suffix;
}

// Rows are formatted into a buffer that goes to the stream whenever it grows past this size.
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

std::string CreateUniqueOutputFile(const std::string& finalName, std::string& reason) {
  // Seeded per call: runs on other threads make their files at the same time.
  std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = finalName + '.';
    for (int k = 0; k < 6; ++k) name += kLetters[rng() % (sizeof kLetters - 1)];
    name += kPartialSuffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      reason = std::strerror(errno);
      return {};
    }
  }
  reason = std::strerror(EEXIST);
  return {};
}

namespace {

// One output file across the flushes of a run. The run writes into a file of its own
// (NAME_nodes.csv.XXXXXX.partial) and only a complete run's file takes the final name, by rename,
// so results of an earlier run stay whole until they are replaced, and two runs never write into
// the same file.
struct OutputFile {
  std::string finalName;
  std::string ownName;    // this run's file, "" before the first flush or when it could not be created
  bool started = false;   // this run's first flush has happened
  bool failed = false;    // a write failed this run: the file is not touched again and stays partial

  std::string PartialName() const { return finalName + kPartialSuffix; }

  // emit(buffer, spill) formats the rows into buffer and calls spill() when it is large.
  template <class Emit>
  void Append(const std::string& name, const std::string& header, Emit&& emit) {
    const bool first = !started;
    if (first) {
      finalName = name;
      failed = false;
      started = true;
      std::string reason;
      ownName = CreateUniqueOutputFile(finalName, reason);
      if (ownName.empty()) {
        failed = true;
        fm::Model::FireOnErrorGlobal(kCouldNotWrite + PartialName() + ": " + reason);
        return;
      }
    }
    if (failed) return;
    std::ofstream out(ownName, std::ios::binary | std::ios::app);
    std::string buffer;
    if (first) buffer = header;
    auto spill = [&] {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    };
    if (out) {
      emit(buffer, spill);
      spill();
      out.flush();
    }
    if (!out) {
      const int e = errno;
      failed = true;
      fm::Model::FireOnErrorGlobal(kCouldNotWrite + ownName + ": " + (e ? std::strerror(e) : "the write failed"));
    }
  }

  // The file cannot take its final name when a folder stands there.
  bool CanTakeFinalName() const {
    std::error_code ec;
    return !std::filesystem::is_directory(finalName, ec);
  }

  // Ends this run's file: under the final name (replacing an earlier run's file in one step) or,
  // for what is not a whole run's result, under NAME.partial.
  void Finish(bool complete, bool report) {
    if (!ownName.empty()) {
      const std::string target = complete ? finalName : PartialName();
      std::error_code ec;
      std::filesystem::rename(ownName, target, ec);
      if (ec && report) fm::Model::FireOnErrorGlobal(kCouldNotRename + ownName + " to " + target + ": " + ec.message());
      // The trace of an earlier unfinished run says nothing about complete results beside it.
      if (!ec && complete && std::filesystem::is_regular_file(std::filesystem::symlink_status(PartialName(), ec)))
        std::filesystem::remove(PartialName(), ec);
    }
    ownName.clear();
    started = false;
    failed = false;
  }
};

}  // namespace

struct ModelOutputSupport::Impl {
  bool backRouting = false;

  // The objects written: the output lists without the engine's own nodes and links.
  const fm::Model* planModel = nullptr;
  std::int32_t planNodeListLen = -1, planLinkListLen = -1;
  std::shared_ptr<const TablePlan> plan;

  std::vector<std::int32_t> nodeInts, linkInts;
  std::vector<float> nodeFloats;
  std::vector<HeldStep> nodeSteps, linkSteps;
  std::vector<std::int32_t> flows;  // back-routing store only

  OutputFile nodesFile, linksFile, tiesFile;
  std::size_t tiesWritten = 0;  // of the main network's tie records
  // The last step recorded since the tables' files were started: a run is complete when it is the
  // last step of the time axis.
  std::int32_t lastRecorded = -1;

  bool RunComplete(const fm::Model& m) const {
    const std::int32_t steps = m.TimeStepManager ? m.TimeStepManager->noModelTimeSteps() : 0;
    return lastRecorded == steps - 1;
  }

  void Abandon() {
    nodesFile.Finish(false, false);
    linksFile.Finish(false, false);
    tiesFile.Finish(false, false);
    tiesWritten = 0;
    lastRecorded = -1;
  }

  void Plan(const fm::Model& m) {
    if (!m.mInfo) throw fm::FluvixException(kNoRunRecord);
    const fm::MinfoStr& info = *m.mInfo;
    if (planModel == &m && planNodeListLen == info.outputNodeListLen && planLinkListLen == info.outputLinkListLen)
      return;
    planModel = &m;
    planNodeListLen = info.outputNodeListLen;
    planLinkListLen = info.outputLinkListLen;

    // The network builder puts its artificial nodes into the output list too; the host's nodes
    // are those of realNodesList.
    std::vector<char> real(static_cast<std::size_t>(m.NextNodeNum > 0 ? m.NextNodeNum : 0) + 1, 0);
    for (std::int32_t k = 0; k < info.realNodesListLen && static_cast<std::size_t>(k) < info.realNodesList.size(); ++k)
      if (const fm::Node* n = info.realNodesList[static_cast<std::size_t>(k)];
          n && n->number >= 0 && static_cast<std::size_t>(n->number) < real.size())
        real[static_cast<std::size_t>(n->number)] = 1;
    auto p = std::make_shared<TablePlan>();
    for (std::int32_t k = 0; k < info.outputNodeListLen && static_cast<std::size_t>(k) < info.outputNodeList.size();
         ++k) {
      const fm::Node* n = info.outputNodeList[static_cast<std::size_t>(k)];
      if (n && n->number >= 0 && static_cast<std::size_t>(n->number) < real.size() &&
          real[static_cast<std::size_t>(n->number)])
        p->nodes.push_back(n);
    }
    for (const fm::Node* n : p->nodes) {
      p->types.push_back(n->type);
      for (const auto& c : kNodeIntColumns) p->nodeInts += NodeColumnApplies(c.applies, n->type) ? 1 : 0;
      if (n->type == static_cast<std::int32_t>(fm::NodeTypes::Reservoir)) p->nodeFloats += kNodeFloatCount;
    }
    for (std::int32_t k = 0; k < info.outputLinkListLen && static_cast<std::size_t>(k) < info.outputLinkList.size();
         ++k) {
      const fm::Link* l = info.outputLinkList[static_cast<std::size_t>(k)];
      if (l && !(l->mlInfo && l->mlInfo->isArtificial)) p->links.push_back(l);
    }
    // Room for the steps the loop holds between flushes (it flushes after noTimeStepsInMemory + 2).
    const std::size_t steps = static_cast<std::size_t>(
        (m.controlinfo.noTimeStepsInMemory > 0 ? m.controlinfo.noTimeStepsInMemory : 0) + 2);
    nodeInts.reserve(steps * p->nodeInts);
    nodeFloats.reserve(steps * p->nodeFloats);
    linkInts.reserve(steps * p->links.size() * kLinkIntCount);
    plan = std::move(p);
  }

  static std::int32_t MonthIndex(const fm::Model& m) {
    const std::int32_t i = m.mInfo->MonthIndex;
    if (i < 0 || i >= 12) throw fm::FluvixException(kBadMonthIndex + std::to_string(i));
    return i;
  }

  const HeldStep* FindLinkStep(std::int32_t step) const {
    for (auto it = linkSteps.rbegin(); it != linkSteps.rend(); ++it)
      if (it->step == step) return &*it;
    return nullptr;
  }

  std::string NodesHeader() const {
    std::string h = "date,step,node,name,type";
    for (const auto& c : kNodeIntColumns) (h += ',') += c.name;
    for (const auto& c : kNodeFloatColumns) (h += ',') += c.name;
    // A child reservoir's mother: her rows hold the whole reservoir, so a sum over reservoirs
    // leaves the children out.
    return h += ",mother\n";
  }
  std::string LinksHeader() const {
    std::string h = "date,step,link,name,from,to,kind";
    for (const auto& c : kLinkIntColumns) (h += ',') += c.name;
    return h += '\n';
  }

  template <class Spill>
  void NodesBody(const fm::Model& m, std::string& out, Spill&& spill) const {
    const bool scale = m.accuracy != 0;
    for (const HeldStep& s : nodeSteps) {
      const std::string date = StepDate(m, s.step);
      const std::int32_t* v = nodeInts.data() + s.intBegin;
      const float* f = nodeFloats.data() + s.floatBegin;
      for (std::size_t r = 0; r < s.plan->nodes.size(); ++r) {
        const fm::Node& n = *s.plan->nodes[r];
        const std::int32_t type = s.plan->types[r];
        out += date;
        out += ',';
        AppendInt(out, s.step);
        out += ',';
        AppendInt(out, n.number);
        out += ',';
        AppendText(out, n.name);
        out += ',';
        out += NodeTypeWord(type);
        for (const auto& c : kNodeIntColumns) {
          out += ',';
          if (NodeColumnApplies(c.applies, type)) AppendQuantity(out, *v++, scale && c.scaled);
        }
        for (std::size_t c = 0; c < kNodeFloatColumns.size(); ++c) {
          out += ',';
          if (type == static_cast<std::int32_t>(fm::NodeTypes::Reservoir)) AppendFloat(out, *f++);
        }
        out += ',';
        if (n.myMother) AppendText(out, n.myMother->name);
        out += '\n';
        if (out.size() >= kChunk) spill();
      }
    }
  }

  template <class Spill>
  void LinksBody(const fm::Model& m, std::string& out, Spill&& spill) const {
    const bool scale = m.accuracy != 0;
    for (const HeldStep& s : linkSteps) {
      const std::string date = StepDate(m, s.step);
      for (std::size_t r = 0; r < s.plan->links.size(); ++r) {
        const std::int32_t* v = linkInts.data() + s.intBegin + r * kLinkIntCount;
        const fm::Link& l = *s.plan->links[r];
        const bool storageRight = IsStorageRightLink(l);
        out += date;
        out += ',';
        AppendInt(out, s.step);
        out += ',';
        AppendInt(out, l.number);
        out += ',';
        AppendText(out, l.name);
        out += ',';
        AppendNodeLabel(out, l.from);
        out += ',';
        AppendNodeLabel(out, l.to);
        out += ',';
        out += LinkKindWord(l);
        for (const auto& c : kLinkIntColumns) {
          out += ',';
          if (!c.storageRightOnly || storageRight) AppendQuantity(out, v[c.index], scale && c.scaled);
        }
        out += '\n';
        if (out.size() >= kChunk) spill();
      }
    }
  }

  static std::string TiesHeader() { return "date,step,objects,priority,amount\n"; }

  // The tie records the run added since the last flush.
  template <class Spill>
  void TiesBody(const fm::Model& m, std::string& out, Spill&& spill) {
    const bool scale = m.accuracy != 0;
    const auto& ties = m.mInfo->ties;
    for (; tiesWritten < ties.size(); ++tiesWritten) {
      const fm::TieRecord& t = ties[tiesWritten];
      out += StepDate(m, t.step);
      out += ',';
      AppendInt(out, t.step);
      out += ',';
      std::string objects;
      for (const fm::TieObject& o : t.objects) {
        if (!objects.empty()) objects += "; ";
        objects += o.name + " (" + o.KindName() + ")";
      }
      AppendText(out, objects);
      out += ',';
      for (std::size_t k = 0; k < t.priorities.size(); ++k) {
        if (k > 0) out += ' ';
        AppendInt(out, t.priorities[k]);
      }
      out += ',';
      const std::int64_t amount = std::min<std::int64_t>(t.amount, std::numeric_limits<std::int32_t>::max());
      AppendQuantity(out, static_cast<std::int32_t>(amount), scale);
      out += '\n';
      if (out.size() >= kChunk) spill();
    }
  }

  void Clear() {
    nodeInts.clear();
    nodeFloats.clear();
    linkInts.clear();
    nodeSteps.clear();
    linkSteps.clear();
    flows.clear();
  }
};

ModelOutputSupport::ModelOutputSupport(fm::Model* model, bool backRouting) : impl_(std::make_unique<Impl>()) {
  impl_->backRouting = backRouting;
  if (model && model->mInfo) impl_->Plan(*model);
}

ModelOutputSupport::~ModelOutputSupport() {
  try {
    impl_->Abandon();
  } catch (...) {
  }
}

void ModelOutputSupport::AbandonOutput() { impl_->Abandon(); }

void ModelOutputSupport::AddLinksOutput(fm::Model* m) {
  Impl& d = *impl_;
  d.Plan(*m);
  const std::int32_t t = m->mInfo->CurrentModelTimeStepIndex;
  const std::size_t i = static_cast<std::size_t>(Impl::MonthIndex(*m));
  HeldStep held{t, d.plan, d.linkInts.size()};
  for (const fm::Link* l : d.plan->links) {
    std::array<std::int32_t, kLinkIntCount> v{};
    if (const fm::MlInfo* w = l->mlInfo.get()) {
      v[kSolverFlow] = w->flow;
      v[kLo] = w->lo;
      v[kHi] = w->hi;
      v[kCost] = w->cost;
    }
    if (const fm::MrlInfo* r = l->mrlInfo.get()) {
      v[kFlow] = r->link_flow[i];
      v[kNaturalFlow] = r->natFlow[i];
      // What a routing link routes is not lost: it is the routed_out of its end node.
      v[kChannelLoss] = l->m && l->m->loss_coef >= 1 ? 0 : r->link_closs[i];
      v[kStorageLeft] = r->link_store[i];
      v[kAccrual] = r->link_accrual[i];
      v[kStorageEvaporation] = r->current_evap;
      v[kSeasonalTotal] = r->lnktot;
    }
    d.linkInts.insert(d.linkInts.end(), v.begin(), v.end());
  }
  d.lastRecorded = t;
  if (d.backRouting) {
    // The look-ahead bounds need the flow of every link, whatever the output selection.
    held.flowBegin = d.flows.size();
    held.flowStride = m->NextLinkNum > 0 ? m->NextLinkNum : 0;
    d.flows.resize(d.flows.size() + static_cast<std::size_t>(held.flowStride), 0);
    for (const fm::Link* l = m->firstLink; l; l = l->next)
      if (l->mlInfo && l->number > 0 && l->number < held.flowStride)
        d.flows[held.flowBegin + static_cast<std::size_t>(l->number)] = l->mlInfo->flow;
  }
  d.linkSteps.push_back(held);
}

namespace {

// Water already on its way to each node (by node number) that arrives in later steps: routed and
// lost water of the links returning to it and the infiltration and seepage returns located at it.
// Read after the step's schedules have moved on, so every position still held is a later step.
std::vector<std::int64_t> InTransit(const fm::Model& m) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(std::max(m.NextNodeNum, 0)) + 1, 0);
  const fm::MinfoStr& info = *m.mInfo;
  const auto add = [&out](const fm::Node* n, std::int64_t v) {
    if (n && n->number >= 0 && static_cast<std::size_t>(n->number) < out.size()) out[static_cast<std::size_t>(n->number)] += v;
  };
  for (int k = 0; k < info.realLinkListLen; ++k) {
    const fm::Link* l = info.realLinkList[static_cast<std::size_t>(k)];
    if (!l->m->returnNode || !l->mrlInfo || !l->mrlInfo->linkPrevflow.allocated()) continue;
    const auto& s = l->mrlInfo->linkPrevflow;
    std::int64_t sum = 0;
    // Positions beyond maxLags are never written.
    const std::size_t used = std::min(s.size(), static_cast<std::size_t>(std::max(m.maxLags, 0)) + 1);
    for (std::size_t p = 0; p < used; ++p) sum += s[p];
    add(l->m->returnNode, sum);
  }
  for (int k = 0; k < info.realNodesListLen; ++k) {
    const fm::Node* n = info.realNodesList[static_cast<std::size_t>(k)];
    const auto& rows = n->mnInfo->demPrevFlow;
    if (rows.empty()) continue;
    int row = 0;
    for (const fm::LagInfo* e = n->m->infLagi; e && row < rows.Rows(); e = e->next, ++row) {
      if (!e->location) continue;
      std::int64_t sum = 0;
      for (int p = 0; p < rows.Cols(); ++p) sum += rows(row, p);
      add(e->location, sum);
    }
  }
  return out;
}

}  // namespace

void ModelOutputSupport::AddNodesOutput(fm::Model* m) {
  Impl& d = *impl_;
  d.Plan(*m);
  const std::int32_t t = m->mInfo->CurrentModelTimeStepIndex;
  const std::size_t i = static_cast<std::size_t>(Impl::MonthIndex(*m));
  HeldStep held{t, d.plan, d.nodeInts.size(), d.nodeFloats.size()};
  const std::vector<std::int64_t> transit = InTransit(*m);
  const TablePlan& plan = *d.plan;
  for (std::size_t k = 0; k < plan.nodes.size(); ++k) {
    const fm::Node* n = plan.nodes[k];
    std::array<std::int32_t, kNodeIntCount> v{};
    std::array<float, kNodeFloatCount> f{};
    if (const fm::MnInfo* r = n->mnInfo.get()) {
      // The run-length summaries when they exist, else the step's working values they are copied from.
      v[kStorageStart] = static_cast<std::size_t>(t) < r->start_storage.size() ? r->start_storage[t] : r->start;
      v[kStorageEnd] = static_cast<std::size_t>(t) < r->end_storage.size() ? r->end_storage[t] : r->stend;
      v[kStorageTarget] = r->trg_storage[i];
      v[kInflow] = r->unreg_inflow[i];
      v[kUpstreamRelease] = r->upstrm_release[i];
      v[kDownstreamRelease] = r->downstrm_release[i];
      v[kCanalIn] = r->canal_in[i];
      v[kCanalOut] = r->canal_out[i];
      v[kFlowThroughReturn] = r->irtnflowthruNF_OUT[i];
      v[kRoutedReturn] = r->iroutreturn;
      if (static_cast<std::size_t>(t) < r->demand.size()) {
        v[kDemand] = r->demand[t];
      } else if (t >= 0 && t < r->nodedemand.Rows() && r->nodedemand.Cols() > 0) {
        const int col = r->hydStateIndex >= 0 && r->hydStateIndex < r->nodedemand.Cols() ? r->hydStateIndex : 0;
        v[kDemand] = r->nodedemand(t, col);
      }
      v[kShortage] = r->demand_shortage[i];
      v[kInfiltration] = r->ideep0;
      v[kPumping] = r->pump0;
      v[kSpill] = r->res_spill[i];
      v[kEvaporation] = r->reservoir_evaporation[i];
      v[kSeepage] = r->iseepr[i];
      v[kToGroundwater] = r->node_to_gw[i];
      v[kFromGroundwater] = r->gw_to_node[i];
      v[kRoutedOut] = r->routingLink && r->routingLink->mlInfo ? r->routingLink->mlInfo->flow : 0;
      const auto at = static_cast<std::size_t>(n->number);
      v[kInTransit] = at < transit.size() ? static_cast<std::int32_t>(std::min<std::int64_t>(transit[at], INT32_MAX)) : 0;
      v[kHydrologicState] = r->hydStateIndex;
      f[kHead] = r->avg_head[i];
      f[kPower] = r->avg_hydropower[i];
      f[kMeanElevation] = r->avg_elevation;
      f[kEndElevation] = r->endElevation;
    }
    for (const auto& c : kNodeIntColumns)
      if (NodeColumnApplies(c.applies, plan.types[k])) d.nodeInts.push_back(v[c.index]);
    if (plan.types[k] == static_cast<std::int32_t>(fm::NodeTypes::Reservoir))
      for (const auto& c : kNodeFloatColumns) d.nodeFloats.push_back(f[c.index]);
  }
  d.nodeSteps.push_back(held);
}

void ModelOutputSupport::ClearOutputTables() { impl_->Clear(); }

void ModelOutputSupport::FlushOutputToCSV(fm::Model* m, bool final) {
  Impl& d = *impl_;
  d.nodesFile.Append(NodesFileName(*m), d.NodesHeader(),
                     [&](std::string& out, auto&& spill) { d.NodesBody(*m, out, spill); });
  d.linksFile.Append(LinksFileName(*m), d.LinksHeader(),
                     [&](std::string& out, auto&& spill) { d.LinksBody(*m, out, spill); });
  const bool ties = !d.backRouting && m->tieCheck && m->mInfo;
  if (ties)
    d.tiesFile.Append(TiesFileName(*m), Impl::TiesHeader(),
                      [&](std::string& out, auto&& spill) { d.TiesBody(*m, out, spill); });
  d.Clear();
  if (!final) return;
  // The tables replace those of an earlier run together, and only when all hold every step;
  // otherwise (an infeasible stop, a failed write) all are left as NAME.partial.
  bool complete = d.RunComplete(*m) && !d.nodesFile.failed && !d.linksFile.failed && !(ties && d.tiesFile.failed);
  for (const OutputFile* f : {&d.nodesFile, &d.linksFile, &d.tiesFile}) {
    if (f == &d.tiesFile && !ties) continue;
    if (complete && !f->CanTakeFinalName()) {
      fm::Model::FireOnErrorGlobal(kCouldNotRename + f->ownName + " to " + f->finalName + ": a folder has that name");
      complete = false;
    }
  }
  d.nodesFile.Finish(complete, true);
  d.linksFile.Finish(complete, true);
  if (ties) d.tiesFile.Finish(complete, true);
  // A run without the tie check leaves no ties table of an earlier run beside its own tables.
  if (complete && !ties && !d.backRouting) {
    std::error_code ec;
    const std::string stale = TiesFileName(*m);
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(stale, ec))) std::filesystem::remove(stale, ec);
  }
  d.tiesWritten = 0;
  d.lastRecorded = -1;
}

std::int64_t ModelOutputSupport::LinkOutputQuery(int kind, std::int32_t linkNumber, std::int32_t timeStepIndex) const {
  const Impl& d = *impl_;
  if (kind != 0) throw fm::FluvixException(kQueryUnknownKind + std::to_string(kind));
  const HeldStep* s = d.FindLinkStep(timeStepIndex);
  if (!s) throw fm::FluvixException(kQueryStepNotHeld + std::to_string(timeStepIndex));
  if (d.backRouting) {
    if (linkNumber > 0 && linkNumber < s->flowStride)
      return d.flows[s->flowBegin + static_cast<std::size_t>(linkNumber)];
  } else {
    for (std::size_t r = 0; r < s->plan->links.size(); ++r)
      if (s->plan->links[r]->number == linkNumber) return d.linkInts[s->intBegin + r * kLinkIntCount + kSolverFlow];
  }
  throw fm::FluvixException(kQueryLinkNotHeld + std::to_string(linkNumber) + " at time step " +
                            std::to_string(timeStepIndex));
}

int ModelOutputSupport::HeldSteps() const { return static_cast<int>(impl_->linkSteps.size()); }

std::string ModelOutputSupport::BaseNameString(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

std::string ModelOutputSupport::NodesFileName(const fm::Model& m) { return OutputFileName(m, "_nodes.csv"); }
std::string ModelOutputSupport::LinksFileName(const fm::Model& m) { return OutputFileName(m, "_links.csv"); }
std::string ModelOutputSupport::TiesFileName(const fm::Model& m) { return OutputFileName(m, "_ties.csv"); }

}  // namespace Kwe::Fluvix::GraphAssist
