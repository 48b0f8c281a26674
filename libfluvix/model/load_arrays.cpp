// Sampling every input series once per model step into the run arrays the engine reads.

#include <algorithm>
#include <vector>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/messages.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
// Stands in every row of a sink's nodedemand, so a sink needs no demand series and has the same
// figure at each step.
constexpr std::int32_t kSinkDemand = 99999999;

// Row count shared by the run arrays: 12 model steps with 3 additional steps give 15 rows. The
// additional rows come last.
int RunArrayRows(const TimeManager& tm) { return tm.noModelTimeSteps() + tm.noBackRAdditionalTSteps(); }

// A time manager without data steps is refused just like a missing one, since no series could be
// sampled against it.
void RequireTable(const Model& m) {
  if (!m.TimeStepManager || m.TimeStepManager->noDataTimeSteps() == 0)
    throw FluvixException(Messages::kTimeStepManagerUndefined);
}

// Both records must exist before loading, because the loaders dereference them without further
// checks.
void RequireRecords(const Node& n) {
  if (!n.m || !n.mnInfo) throw FluvixException(Messages::kArraysNeedRecords);
}

// One column of a series holds no value, so a series with 4 columns yields 3 value columns.
int ValueColumns(const TimeSeries& ts) { return ts.getNumCol() - 1; }
}  // namespace

// The series' own IsFloatType decides which target is filled; if the caller passed null for that
// type, nothing is written. The target must already have its size, because this method never
// resizes it.
void Model::LoadTimeSeriesArray(TimeSeries& ts, Array2D<float>* arrayF, Array2D<std::int32_t>* arrayL) {
  if (ts.getSize() == 0) return;
  const TimeManager& tm = *TimeStepManager;
  const int rows = RunArrayRows(tm);
  const int k = ValueColumns(ts);
  const bool isFloat = ts.IsFloatType;
  Array2D<float>* af = isFloat ? arrayF : nullptr;
  Array2D<std::int32_t>* al = isFloat ? nullptr : arrayL;
  if (!af && !al) return;
  // The narrower side wins: a series with 3 value columns loaded into a one-column array supplies
  // only its column 0.
  const int cols = std::min(k, af ? af->Cols() : al->Cols());
  const int arrayRows = af ? af->Rows() : al->Rows();
  for (int i = 0; i < rows && i < arrayRows; ++i) {
    const Date d = tm.Index2Date(i, TypeIndexes::ModelIndex);
    if (d.IsMin()) continue;  // no table row yet (look-ahead steps are filled later)
    // The row is looked up by date at each step, so series rows need not line up with model steps.
    const int r = ts.GetTsIndex(d);
    for (int c = 0; c < cols; ++c) {
      if (af) (*af)(i, c) = ts.getDataF(r, c);
      else (*al)(i, c) = ts.getDataL(r, c);
    }
  }
}

// Works in place on the run arrays, leaving the series as entered. Each negative element raises
// its own report: -5, 3, -1 gives two reports and becomes 0, 3, 0.
void Model::CheckArrayValuesForNegatives(Array2D<std::int32_t>* arrayL, Array2D<float>* arrayF) {
  if (arrayL) {
    for (auto& v : arrayL->Data()) {
      if (v < 0) {
        FireOnErrorGlobal(Messages::kNegativeElement);
        v = 0;
      }
    }
  }
  if (arrayF) {
    for (auto& v : arrayF->Data()) {
      if (v < 0) {  // NaN compares false and stays
        FireOnErrorGlobal(Messages::kNegativeElement);
        v = 0;
      }
    }
  }
}

// Walks the nodes, then the variable-capacity links, giving each non-empty series a run array of N
// rows. Records and the link list in mInfo must be set up beforehand. An exception on one node
// leaves the nodes before it already loaded.
void Model::LoadArraysFromTimeSeries() {
  RequireTable(*this);
  const int N = RunArrayRows(*TimeStepManager);

  // Creates array [N, cols] from a series with rows, fills it, and optionally clears negatives.
  std::string owner;  // "node 'A'" or "link 'L'" of the series being loaded
  // The name is set before the check because reports are raised from inside it, and cleared
  // afterwards so that later errors are not blamed on this series.
  auto check = [&](const char* field, Array2D<std::int32_t>* al, Array2D<float>* af) {
    seriesBeingChecked = owner + " " + field;
    CheckArrayValuesForNegatives(al, af);
    seriesBeingChecked.clear();
  };
  auto loadInt = [&](TimeSeries& ts, const char* field, Array2D<std::int32_t>& a, int cols, bool checkNegatives) {
    // An empty series returns before the resize, so its array is not allocated here.
    // InitBackRoutArraysFromTimeSeries relies on empty() to tell which inputs exist.
    if (ts.getSize() == 0) return;
    a.Resize(N, cols);
    LoadTimeSeriesArray(ts, nullptr, &a);
    if (checkNegatives) check(field, &a, nullptr);
  };
  auto loadFloat = [&](TimeSeries& ts, const char* field, Array2D<float>& a, int cols, bool checkNegatives) {
    if (ts.getSize() == 0) return;
    a.Resize(N, cols);
    LoadTimeSeriesArray(ts, &a, nullptr);
    if (checkNegatives) check(field, nullptr, &a);
  };

  for (Node* n = firstNode; n; n = n->next) {
    RequireRecords(*n);
    Mnode& m = *n->m;
    MnInfo& info = *n->mnInfo;
    owner = "node '" + n->name + "'";
    switch (n->NodeType()) {
      case NodeTypes::Reservoir:
        // Targets keep one column per value column, so that a hydrologic state can select among
        // them; the other reservoir series use a single column.
        loadInt(m.adaTargetsM, "adaTargetsM", info.targetcontent, ValueColumns(m.adaTargetsM), true);
        loadFloat(m.adaEvaporationsM, "adaEvaporationsM", info.evaporationrate, 1, false);  // net evaporation may be negative
        loadFloat(m.adaGeneratingHrsM, "adaGeneratingHrsM", info.generatinghours, 1, true);
        loadInt(m.adaForcastsM, "adaForcastsM", info.forcast, 1, true);
        loadFloat(m.adaInfiltrationsM, "adaInfiltrationsM", info.infiltrationrate, 1, true);
        // A reservoir's own inflow is read by the inflow bounds and the summaries when present.
        loadInt(m.adaInflowsM, "adaInflowsM", info.inflow, 1, true);
        // Result vectors are sized and zeroed whether or not the reservoir has any series.
        info.start_storage.assign(N, 0);
        info.end_storage.assign(N, 0);
        break;
      case NodeTypes::NonStorage:
        loadInt(m.adaInflowsM, "adaInflowsM", info.inflow, 1, true);
        break;
      case NodeTypes::Demand:
        loadFloat(m.adaInfiltrationsM, "adaInfiltrationsM", info.infiltrationrate, 1, true);
        loadInt(m.adaDemandsM, "adaDemandsM", info.nodedemand, ValueColumns(m.adaDemandsM), true);
        info.ishtm.assign(N, 0);
        info.demand.assign(N, 0);
        break;
      case NodeTypes::Sink:
        info.nodedemand.Resize(N, 1, kSinkDemand);
        info.ishtm.assign(N, 0);
        info.demand.assign(N, 0);
        break;
      default:
        throw FluvixException(Messages::kNodeTypeUndefined);
    }
  }

  if (mInfo) {
    // Only links in this list get a hiVariable array. A missing link or mlInfo is skipped here,
    // whereas a node without records throws.
    for (int i = 0; i < mInfo->variableCapLinkListLen; ++i) {
      Link* l = mInfo->variableCapLinkList[i];
      if (!l || !l->mlInfo) continue;
      owner = "link '" + l->name + "'";
      loadInt(l->m->maxVariable, "maxVariable", l->mlInfo->hiVariable, 1, true);
    }
  }
}

// Shapes this model's arrays after those of mi1, matching nodes by number. Call it once mi1 has
// loaded its own arrays, because an array still empty there stays unsized here.
void Model::InitBackRoutArraysFromTimeSeries(Model* mi1) {
  RequireTable(*this);
  const int N = RunArrayRows(*mi1->TimeStepManager);
  // Numbers index the vector directly and slot 0 stays unused: with NextNodeNum 6, nodes 1 to 5
  // use slots 1 to 5.
  std::vector<Node*> mainByNumber(static_cast<std::size_t>(std::max(mi1->NextNodeNum, 1)), nullptr);
  for (Node* n = mi1->firstNode; n; n = n->next)
    if (n->number > 0 && n->number < mi1->NextNodeNum) mainByNumber[n->number] = n;
  for (Node* n = firstNode; n; n = n->next) {
    RequireRecords(*n);
    MnInfo& info = *n->mnInfo;
    // A node whose number lies beyond mi1's range has no counterpart, so it gets only the arrays
    // that do not depend on mainInfo.
    Node* main = n->number > 0 && n->number < mi1->NextNodeNum ? mainByNumber[n->number] : nullptr;
    const MnInfo* mainInfo = main ? main->mnInfo.get() : nullptr;
    // Takes over the shape only; the values of mi1 are not copied.
    auto sized = [&](const auto& mainArray, auto& a, int cols) {
      if (mainInfo && !mainArray.empty()) a.Resize(N, cols);
    };
    switch (n->NodeType()) {
      case NodeTypes::Reservoir:
        if (mainInfo) {
          sized(mainInfo->targetcontent, info.targetcontent, mainInfo->targetcontent.Cols());
          sized(mainInfo->evaporationrate, info.evaporationrate, 1);
          sized(mainInfo->generatinghours, info.generatinghours, 1);
          sized(mainInfo->inflow, info.inflow, 1);
        }
        info.start_storage.assign(N, 0);
        info.end_storage.assign(N, 0);
        break;
      case NodeTypes::NonStorage:
        if (mainInfo) {
          sized(mainInfo->inflow, info.inflow, 1);
          sized(mainInfo->forcast, info.forcast, 1);
        }
        break;
      case NodeTypes::Demand:
        if (mainInfo) {
          sized(mainInfo->nodedemand, info.nodedemand, mainInfo->nodedemand.Cols());
          // Infiltration is the one input whose values are copied as well as its shape. Rows are
          // limited to what mi1 holds, in case its array is shorter than N.
          if (!mainInfo->infiltrationrate.empty()) {
            info.infiltrationrate.Resize(N, mainInfo->infiltrationrate.Cols());
            const int rows = std::min(N, mainInfo->infiltrationrate.Rows());
            for (int r = 0; r < rows; ++r)
              for (int c = 0; c < info.infiltrationrate.Cols(); ++c)
                info.infiltrationrate(r, c) = mainInfo->infiltrationrate(r, c);
          }
        }
        info.ishtm.assign(N, 0);
        info.demand.assign(N, 0);
        break;
      case NodeTypes::Sink:
        // A sink's demand is constant, so it is filled without consulting mi1.
        info.nodedemand.Resize(N, 1, kSinkDemand);
        info.ishtm.assign(N, 0);
        info.demand.assign(N, 0);
        break;
      default:
        throw FluvixException(Messages::kNodeTypeUndefined);
    }
  }
  // With a length of zero, the link loop of LoadArraysFromTimeSeries visits nothing on this model.
  if (mInfo) mInfo->variableCapLinkListLen = 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
