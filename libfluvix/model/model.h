#pragma once
// The in-memory basin: a Model owns its nodes (reservoirs, demands, junctions, sinks), its directed
// links, the run settings, the time axis and the events through which the engine reports back.
// Nodes and links are numbered from 1 without gaps; the numbers index every run-time array and are
// the solver's node and arc numbers.
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/common/date.h"
#include "libfluvix/common/event.h"
#include "libfluvix/common/record_pool.h"
#include "libfluvix/model/fwd.h"
#include "libfluvix/model/hydrologic_state_table.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/model/static_records.h"
#include "libfluvix/output/output_control_info.h"
#include "libfluvix/time/date_list.h"
#include "libfluvix/time/time_manager.h"
#include "libfluvix/time/time_series.h"

namespace Kwe::Fluvix::FluvixModel {

enum class NodeTypes : std::int32_t { Reservoir = 1, NonStorage = 2, Demand = 3, Sink = 4, Undefined = 5 };
enum class FluvixRunType : std::int32_t { Conditional_Rules = 0, Explicit_Targets = 1 };
enum class LinkReportInfoType : std::int32_t { ALL = 0, MLINK = 1, MLINFO = 2, MRLINFO = 3 };

// A singly linked list cell; a head cell whose link is null is an empty list.
class LinkList {
 public:
  FLUVIX_POOLED_RECORD(LinkList);
  LinkList() = default;
  // A cell holding l.
  explicit LinkList(Link* l) : link(l) {}
  LinkList* next = nullptr;
  Link* link = nullptr;

  // Stores l in an empty head cell, else appends a new cell at the end.
  void Add(Link* l);
  // The number of links in the chain (0 for an empty head cell).
  int Count() const;
  Link* Item(int index) const;  // null outside 0..Count-1
};

class Node {
 public:
  FLUVIX_POOLED_RECORD(Node);
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string name;
  std::string description;
  std::int32_t number = 0;
  std::int32_t type = static_cast<std::int32_t>(NodeTypes::NonStorage);
  LinkList* in = nullptr;   // owned chain
  LinkList* out = nullptr;  // owned chain
  bool parentFlag = true;
  Node* myMother = nullptr;
  std::int32_t numChildren = 0;
  Node* RESnext = nullptr;  // ring of the reservoirs of one group
  Node* RESprev = nullptr;
  Node* next = nullptr;
  Node* prev = nullptr;
  std::unique_ptr<MnInfo> mnInfo;
  std::unique_ptr<Mnode> m;
  std::unique_ptr<Gnode> graphics;  // null until drawn: engine-made nodes never are
  std::int32_t backRRegionID = 0;
  void* Tag = nullptr;

  // The drawing record; the non-const form makes it, the const one reads defaults when there is none.
  Gnode& Graphics();
  const Gnode& Graphics() const;

  // Undefined for any stored value outside 1..4; setting Undefined (or such a value) throws.
  NodeTypes NodeType() const;
  void SetNodeType(NodeTypes t);

  // Puts l first in the node's incoming (AddIn) or outgoing (AddOut) links; true.
  bool AddIn(Link* l);
  bool AddOut(Link* l);
  // Removes l's first cell from the incoming (RemoveIn) or outgoing (RemoveOut) links; false when
  //   l is not there.
  bool RemoveIn(Link* l);
  bool RemoveOut(Link* l);

  // Copies src's type and static record (series cloned) into this node; links and run-time state
  //   are left alone (network duplication).
  void CopyData(const Node& src);
  // The hydrologic state column: t's state when m.hydTable names a table, else 0 (no-op without
  //   run-time records).
  void setHydStateIndex(const HydrologicStateTable& t);
};

class Link {
 public:
  FLUVIX_POOLED_RECORD(Link);
  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  // Empty name and description, type 0, not an accrual link.
  void Defaults();

  std::string name;
  std::string description;
  std::int32_t type = 0;
  std::int32_t number = 0;
  Node* from = nullptr;
  Node* to = nullptr;
  std::unique_ptr<Glink> graphics;  // null until drawn: engine-made links never are
  std::unique_ptr<Mlink> m;
  Link* next = nullptr;
  Link* prev = nullptr;
  std::int16_t touched = 0;
  std::unique_ptr<MlInfo> mlInfo;
  std::unique_ptr<MrlInfo> mrlInfo;
  bool IsAccrualLink = false;
  void* Tag = nullptr;

  // The drawing record; the non-const form makes it, the const one reads defaults when there is none.
  Glink& Graphics();
  const Glink& Graphics() const;

  // Removes the link from from->out, then to->in.
  bool Disconnect();

  // A link into a demand with a water-rights date and no accrual link (a direct right; reports a
  //   cost that is not negative).
  bool IsNaturalFlowLink() const;
  // A link into a demand whose accrual link fills a reservoir: a storage account's release link.
  bool IsStorageLink() const;
  // A storage link with no negative rent limit (the owner), or with one (a renter).
  bool IsOwnerLink() const;
  bool IsRentLink() const;

  // On an accrual link: its owners' accruals, contributions to last fill, and storage left (with
  //   the rent links'), summed, a group counted once, kept to the capacity; throws on another link.
  int SumOwnAccrual() const;
  int SumContribLast() const;
  int SumStglft() const;

  // Reports msg and the link's fields (all, or those of one record) as errors; throws on an
  //   unknown info type.
  void ReportLink(const std::string& msg, LinkReportInfoType infoType = LinkReportInfoType::ALL) const;
  void ReportLink(const std::string& msg, int infoType) const;

  // Copies src's type, accrual flag and static record (series cloned) into this link; its ends and
  //   run-time state are left alone (network duplication).
  void CopyData(const Link& src);
  // The same for the link's mrlInfo.
  void setHydStateIndex(const HydrologicStateTable& t);
};

class Model {
 public:
  Model();
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  // The defaults of every setting (the field table's), a new time axis from 1980-01-01 to
  // 1981-01-01, no network, no calendar dates, no tables.
  void Defaults();

  // Identity and files
  std::string name;
  std::string fname;
  // While LoadArraysFromTimeSeries checks a run array for negatives: its series, "node 'A'
  // adaInflowsM", so that a host can name it in the report; "" otherwise.
  std::string seriesBeingChecked;
  std::string defaultFlowUnits;
  std::string defaultStorageUnits;
  // The operating-rule module the model file names (relative to its folder) and the JSON text of
  // its parameters; the engine never runs it, a host does when the user asks for it.
  std::string rulesModule;
  std::string rulesParameters;

  // Run settings
  std::int32_t iut = 0;
  FluvixRunTimeStep timeStep = FluvixRunTimeStep::Monthly;
  FluvixRunType runType = FluvixRunType::Explicit_Targets;
  std::int32_t iplot = 0;
  std::int32_t Nyears = 1;
  std::int32_t nlags = 5;
  std::int32_t maxLags = 0;
  std::int32_t useLags = 1;
  std::int32_t constMonthly = 0;
  std::int32_t maxit = 100;
  std::int32_t nomaxitmessage = 0;
  std::int32_t WRinitialpriority = 0;
  float gw_cp = 0.05f;
  float flowthru_cp = 0.00005f;
  std::int16_t relaxAccrual = 0;
  std::int32_t accuracy = 0;
  // 0: every solve by the exact RELAX-IV solver and its tie-breaks. 1: the fast network-simplex
  // solver, equally optimal but free to pick another optimum where alternatives cost the same.
  // 2: RELAX-IV warm-started from the network's last solution, likewise.
  std::int32_t solver = 0;
  // 1: each fast or warm solve is solved again by the exact solver and the run stops when their
  // objectives differ.
  std::int32_t verifySolves = 0;
  // 1: demands of one priority that draw on the same water get the same fraction of their demand.
  // Each such demand's arc goes to the solver as equalShareSegments parallel arcs of rising cost.
  std::int32_t equalShares = 0;
  std::int32_t equalShareSegments = 100;
  // After each step's final solve, look for other allocations of the same cost and record them
  // in mInfo->ties and the ties table. Off unless the host asks (fluvix run does by default).
  bool tieCheck = false;
  bool backRouting = false;
  bool storageAccountsWithBackRouting = false;
  bool HasOwnerLinks = false, HasRentLinks = false, ExtLastFillRentActive = false, ExtStorageRightActive = false,
       ExtManualStorageRightActive = false, ExtWaterRightsActive = false;

  // Time and calendar
  std::unique_ptr<TimeManager> TimeStepManager;
  Date accrualDate;
  DateList rentPoolDates;
  DateList accBalanceDates;
  Date seasCapDate;
  std::vector<HydrologicStateTable> HydStateTables;
  std::int32_t numHydTables = 1;

  // Network
  Node* firstNode = nullptr;  // newest first
  Link* firstLink = nullptr;  // in order of addition
  std::int32_t real_nodes = 0;
  std::int32_t real_links = 0;
  std::int32_t NextNodeNum = 1;
  std::int32_t NextLinkNum = 1;
  LinkList* routingLinks = nullptr;  // owned chain, filled by the engine
  std::unique_ptr<MinfoStr> mInfo;

  // Host presentation
  std::int32_t dimensions_x1 = 0, dimensions_y1 = 0, dimensions_x2 = 20480, dimensions_y2 = 2700;
  AnnotateList Annotations;
  GModel graphics;
  OutputControlInfo controlinfo;
  // The main network's result store of the last run of this model: owned here, so that it lives
  // as long as the model whatever runs after. Results() is the host's typed handle to it.
  std::shared_ptr<GraphAssist::ModelOutputSupport> outputSupport;
  void* OutputSupportClass = nullptr;  // outputSupport.get(), untyped, as older hosts read it
  GraphAssist::ModelOutputSupport* Results() const { return outputSupport.get(); }
  // The engine's working state of this model's run (solver blocks, pools, routing regions, open
  // files): one per run, shared with the run's back-routing network, so that runs of different
  // models never share state.
  std::shared_ptr<void> runContext;

  // Events
  using BackRoutEvent = Event<Model*, const Array2D<float>*>;
  Event<> Init, IterTop, IterBottom, PreBalance, PostBalance, PreTimeSeriesLoad, PostTimeSeriesLoad, Converged, End;
  // A step of the main network: StepStart once its start storages and hydrologic states are set and
  // before anything is derived from its demands and targets (a host may change those of this step
  // there); StepEnd once the step is settled, before its results are stored.
  Event<> StepStart, StepEnd;
  BackRoutEvent BackRoutInit, BackRoutIterTop, BackRoutIterBottom, BackRoutConverged, BackRoutEnd;
  Event<const std::string&> OnFluvixError, OnMessage, OnDebug;

  // The model that receives every report: during a run, the model being run on this thread (see
  // RunReferenceScope); outside any run, the first model constructed in the process while it lives.
  static Model* RefModel();

  // The host's nodes and links (artificial ones not counted).
  int NodeCount() const { return real_nodes; }
  int LinkCount() const { return real_links; }

  // Building
  void AddNode(Node* n, bool isRealNode);  // takes ownership
  Node* AddNewNode(bool isRealNode);
  void AddLink(Link* l, bool isRealLink);  // takes ownership; does not connect
  Link* AddNewLink(bool isRealLink);
  Link* AddRealLink(Node* from, Node* to);

  // Finding
  Node* FindNode(const std::string& name, bool silent = false) const;
  Node* FindNode(int number, bool silent = false) const;
  Link* FindLink(const std::string& name, bool silent = false) const;
  Link* FindLink(int number, bool silent = false) const;
  int GetNumNodesUsingHydTable(int index) const;
  int GetNumLinksUsingHydTable(int index) const;
  int NumMinorTimeStepsPerMajorTimeStep() const;

  // Removing frees the object.
  bool Remove(Link* l, bool isRealLink);
  bool Remove(Node* n, bool isRealNode);
  bool RemoveReservoir(Node* n);

  // Selection
  void SelectAll();
  void SelectNone();
  void SelectNodes(int type);
  void SelectChildNodes();
  void SelectLinks(int type);

  // l ends at a reservoir and some link names it as its accrual link.
  bool IsAccrualLink(const Link* l) const;

  // Loading run arrays from the series
  void LoadArraysFromTimeSeries();
  void InitBackRoutArraysFromTimeSeries(Model* mi1);
  void LoadTimeSeriesArray(TimeSeries& ts, Array2D<float>* arrayF, Array2D<std::int32_t>* arrayL);
  void CheckArrayValuesForNegatives(Array2D<std::int32_t>* arrayL, Array2D<float>* arrayF);
  int GetTsIndex(TimeSeries& ts, Date d) { return ts.GetTsIndex(d); }

  // Raising events
  void FireInit() { Init.Raise(); }
  void FireIterTop() { IterTop.Raise(); }
  void FireIterBottom() { IterBottom.Raise(); }
  void FirePreBalance() { PreBalance.Raise(); }
  void FirePostBalance() { PostBalance.Raise(); }
  void FirePreTimeSeriesLoad() { PreTimeSeriesLoad.Raise(); }
  void FirePostTimeSeriesLoad() { PostTimeSeriesLoad.Raise(); }
  void FireConverged() { Converged.Raise(); }
  void FireEnd() { End.Raise(); }
  void FireStepStart() { StepStart.Raise(); }
  void FireStepEnd() { StepEnd.Raise(); }
  void FireBackRoutInit(Model* br, const Array2D<float>* coef) { BackRoutInit.Raise(br, coef); }
  void FireBackRoutIterTop(Model* br, const Array2D<float>* coef) { BackRoutIterTop.Raise(br, coef); }
  void FireBackRoutIterBottom(Model* br, const Array2D<float>* coef) { BackRoutIterBottom.Raise(br, coef); }
  void FireBackRoutConverged(Model* br, const Array2D<float>* coef) { BackRoutConverged.Raise(br, coef); }
  void FireBackRoutEnd(Model* br, const Array2D<float>* coef) { BackRoutEnd.Raise(br, coef); }
  void FireOnDebug(const std::string& msg) { OnDebug.Raise(msg); }
  // Both go to the reference model, whichever model they are called on.
  void FireOnError(const std::string& msg) { FireOnErrorGlobal(msg); }
  void FireOnMessage(const std::string& msg) { FireOnMessageGlobal(msg); }
  static void FireOnErrorGlobal(const std::string& msg);
  static void FireOnMessageGlobal(const std::string& msg);

 private:
  // Drops every subscriber of the 17 events.
  void ClearAllEvents();
  // Before l (or n) is freed: every reference to it in the other objects cleared (and, for a
  //   node, the numbers after it closed up).
  void ForgetLinkReferences(const Link* l);
  void ForgetNodeReferences(const Node* n);
  // Frees the run record, every link and every node.
  void FreeAll();

  Link* lastLink_ = nullptr;  // tail of the link list, so appending is O(1)
};

// Sends the reports raised on this thread to mi for as long as the scope lives (the previous
// reference is restored), so that runs on other threads keep their own.
class RunReferenceScope {
 public:
  explicit RunReferenceScope(Model* mi);
  ~RunReferenceScope();
  RunReferenceScope(const RunReferenceScope&) = delete;
  RunReferenceScope& operator=(const RunReferenceScope&) = delete;

 private:
  Model* previous_;
};

}  // namespace Kwe::Fluvix::FluvixModel
