#pragma once
// Static input data of nodes and links: filled by the host before a run, read-only for the engine.
// Integer quantities are model units (hundredths when Model::accuracy is set).
// The short names kept from the original design (iodd, nmown, stend, demout, ...) are explained
// in docs/glossary.md.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/common/date.h"
#include "libfluvix/common/lazy_zero_array.h"
#include "libfluvix/common/record_pool.h"
#include "libfluvix/model/fwd.h"
#include "libfluvix/time/time_series.h"

namespace Kwe::Fluvix::FluvixModel {

inline constexpr int kReturnTargets = 10;
inline constexpr int kWatchSlots = 15;
inline constexpr int kMaxLagFactors = 1200;
inline constexpr int kRentStates = 7;

// Locations receiving lagged returns (infiltration) or depletions (pumping), as a singly linked list.
// The list is owned through its head: whoever holds the head frees it with FreeChain.
class LagInfo {
 public:
  LagInfo() { Defaults(); }
  Node* location = nullptr;
  float percent = 1.0f;
  std::int32_t numLags = 0;
  LagInfo* next = nullptr;
  std::vector<float> lagInfoData;

  // Not linked, no location, no lags, percent 1.
  void Defaults();
  // factors: kMaxLagFactors values or null.
  bool Initialize(Node* n, const float* factors);
  bool SetNumLags(int n) {
    numLags = n;
    return true;
  }
  // Entries from this one to the end of the list.
  int GetListLength() const;
  // The k-th entry from this one (0 is this), the last when the list is shorter.
  LagInfo* GetIndexed(int k);
  // Appends entry (and what follows it) at the end of the list; the list owns it from then on.
  void Add(LagInfo* entry);
  // The head after unlinking x (x is not freed).
  LagInfo* RemoveFromList(LagInfo* x);

  // Frees every entry from head on.
  static void FreeChain(LagInfo* head);
  // A new chain with the same entries (locations as they are).
  static LagInfo* CopyChain(const LagInfo* head);
};

class ResBalance {
 public:
  ResBalance() { Clear(); }
  std::vector<std::int32_t> incrPriorities;
  std::vector<float> targetPercentages;
  bool PercentBasedOnMaxCapacity = false;
  // No balancing levels.
  void Clear() {
    incrPriorities.clear();
    targetPercentages.clear();
    PercentBasedOnMaxCapacity = false;
  }
  // An independent copy.
  std::unique_ptr<ResBalance> Clone() const { return std::make_unique<ResBalance>(*this); }
};

// Named forecast series kept for the host.
class Forcast {
 public:
  TimeSeries forcastdata{false};
  std::string forcastname;
  Forcast* prev = nullptr;
  Forcast* next = nullptr;
};

struct PointF {
  float x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};
struct SizeF {
  float width = 0, height = 0;
  bool operator==(const SizeF&) const = default;
};

// Drawing records: kept for the host, never read by the engine.
class Gnode {
 public:
  PointF point;
  SizeF labelsize;
  bool visible = true;
  bool storageRightReservoir = false;
  bool defaultLabel = false;
  bool labelVisible = true;
};
class Glink {
 public:
  std::vector<PointF> points;
  bool visible = true;
};
class GModel {
 public:
  std::int32_t nonstorageSize = 0, demandSize = 0, reservoirSize = 0, linkSize = 0;
  std::string imageLocation;
  float imageSize = 0;
};
class Annotate {
 public:
  std::string Text;
  std::int32_t x = 0, y = 0;
  std::int32_t ID = 0;
};
class AnnotateList {
 public:
  // Appends a copy of a; its position.
  int Add(const Annotate& a) {
    items_.push_back(a);
    return static_cast<int>(items_.size()) - 1;
  }
  // Removes the annotation at this position (unchecked).
  void Remove(int index) { items_.erase(items_.begin() + index); }
  // The position of the annotation with this ID, -1 when none; Count and [] (checked) as a list.
  int IndexOf(std::int32_t id) const;
  int Count() const { return static_cast<int>(items_.size()); }
  Annotate& operator[](int i) { return items_.at(static_cast<std::size_t>(i)); }
  const Annotate& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }

 private:
  std::vector<Annotate> items_;
};

// A node's watch links of one kind: kWatchSlots slots that read as empty until one is set. Few
// nodes have any, so the slots are held only by those that do.
class WatchLinks {
 public:
  WatchLinks() = default;
  WatchLinks(const WatchLinks& o) { *this = o; }
  WatchLinks& operator=(const WatchLinks& o) {
    if (this == &o) return *this;
    if (o.slots_) slots_ = std::make_unique<Slots>(*o.slots_);
    else slots_.reset();
    return *this;
  }
  WatchLinks(WatchLinks&&) noexcept = default;
  WatchLinks& operator=(WatchLinks&&) noexcept = default;

  static constexpr std::size_t size() { return kWatchSlots; }
  // Slot i (unchecked); the non-const form makes the slots.
  Link* operator[](std::size_t i) const { return slots_ ? (*slots_)[i] : nullptr; }
  Link*& operator[](std::size_t i) {
    if (!slots_) slots_ = std::make_unique<Slots>();
    return (*slots_)[i];
  }
  // Every slot, empty ones null.
  const std::array<Link*, kWatchSlots>& View() const { return slots_ ? *slots_ : Empty(); }
  // The slots held, for passes that clear or remap the links in them: none until one was set.
  Link** begin() { return slots_ ? slots_->data() : nullptr; }
  Link** end() { return slots_ ? slots_->data() + kWatchSlots : nullptr; }
  Link* const* begin() const { return View().data(); }
  Link* const* end() const { return View().data() + kWatchSlots; }

 private:
  using Slots = std::array<Link*, kWatchSlots>;
  static const Slots& Empty() {
    static const Slots empty{};
    return empty;
  }
  std::unique_ptr<Slots> slots_;
};

class Mnode {
 public:
  FLUVIX_POOLED_RECORD(Mnode);
  Mnode();
  ~Mnode();
  Mnode(const Mnode&) = delete;
  Mnode& operator=(const Mnode&) = delete;
  // Every storage and demand priority 100, every return fraction and watch factor 1, no
  // hydrologic table; the other fields keep what they hold.
  void Defaults();

  // The fields the passes of a run read lie together first; names, units, series and the watch
  // slots, read when the run is set up, last.
  std::int32_t max_volume = 0;
  std::int32_t min_volume = 0;
  std::int32_t starting_volume = 0;
  std::vector<float> apoints;  // area-capacity-elevation table: areas
  std::vector<std::int32_t> cpoints;  // capacities
  std::vector<float> epoints;  // elevations
  std::vector<std::int32_t> hpoints;  // outlet capacities
  std::vector<std::int32_t> flowpts;  // tailwater table: flows
  std::vector<float> twelevpts;       // tailwater elevations
  float powmax = 0;
  float elev = 0;
  bool peakGeneration = false;
  std::vector<std::int32_t> qt;  // efficiency table: turbine flows
  std::vector<float> ht;  // heads
  Array2D<float> efft;    // [heads, flows]
  float seepg = 0;
  std::int32_t pcap = 0;
  std::int32_t pcost = 0;
  float spyld = 0;
  float trans = 0;
  float Distance = 0;
  std::vector<std::int32_t> dem = std::vector<std::int32_t>(1);
  Node* jdstrm = nullptr;
  Link* pdstrm = nullptr;
  std::array<Node*, kReturnTargets> idstrmx{};
  std::array<float, 12> infil{};
  Array2D<float> demd{1, 12};
  std::vector<std::int32_t> demr = std::vector<std::int32_t>(1, 100);  // demand priority per state
  Node* demDirect = nullptr;
  std::array<float, kReturnTargets> idstrmfraction{};
  float powvalue = 0;
  std::int32_t import = 0;
  std::array<float, 12> dist{};
  std::vector<std::int32_t> priority = std::vector<std::int32_t>(1, 100);  // storage priority per state
  Link* resBypassL = nullptr;
  std::int32_t hydTable = 0;
  Link* resOutLink = nullptr;
  Link* lastFillLink = nullptr;
  std::int32_t sysnum = 0;
  bool selected = false;
  LagInfo* pumpLagi = nullptr;  // owned chain
  LagInfo* infLagi = nullptr;   // owned chain
  std::unique_ptr<ResBalance> resBalance;
  std::shared_ptr<std::vector<std::int32_t>> PartialFlows;  // shared between copies
  bool GWStorageOnly = false;
  std::string reservoir_units;
  std::string area_units;
  std::string capacity_units;
  std::string hcapacity_units;
  std::string qt_units;
  std::string pcapUnits;
  std::array<float, kWatchSlots> watchFactors{};
  WatchLinks watchMaxLinks;
  WatchLinks watchMinLinks;
  WatchLinks watchLnLinks;
  WatchLinks watchLogLinks;
  WatchLinks watchExpLinks;
  WatchLinks watchSqrLinks;
  WatchLinks watchPowLinks;
  TimeSeries adaDemandsM{false};
  TimeSeries adaInflowsM{false};
  TimeSeries adaTargetsM{false};
  TimeSeries adaForcastsM{false};
  TimeSeries adaEvaporationsM{true};
  TimeSeries adaGeneratingHrsM{true};
  TimeSeries adaInfiltrationsM{true};

  // The seven watch-link arrays, for code that treats them alike.
  std::array<WatchLinks*, 7> WatchLinkArrays();
};

class Mlink {
 public:
  FLUVIX_POOLED_RECORD(Mlink);
  Mlink();

  TimeSeries maxVariable{false};
  std::int32_t maxConstant = 0;
  std::int32_t capacityOwned = 0;
  std::int32_t initialStglft = 0;
  std::int32_t min = 0;
  std::int32_t cost = 0;
  std::int32_t relativeUseOrder = 0;
  float loss_coef = 0;  // loss fraction in (0,1); 1 or more marks a routing link
  float spyldc = 0, transc = 0, distc = 0;
  Node* returnNode = nullptr;
  std::int32_t lnkallow = 0;
  LazyZeroArray<float, kMaxLagFactors> lagfactors;  // one per lag step, zero until set
  Link* accuralLink = nullptr;
  Date waterRightsDate = Date::MinValue();
  std::int32_t waterRightsRank = 0;
  float adminNumber = 0;
  std::int32_t touchedSorted = 0;
  std::array<std::int32_t, kRentStates> rentLimit{};
  std::int32_t lastFill = 0;
  bool upsOwner = false;
  Link* exchangeLimitLinks = nullptr;
  bool selected = false;
  std::int32_t hydTable = 0;
  std::int32_t flagSecondStgStepOnly = 0;
  std::int32_t flagStorageStepOnly = 0;
  std::int32_t flagSTGeqNF = 0;
  Link* linkConstraintUPS = nullptr;
  Link* linkConstraintDWS = nullptr;
  Link* linkChannelLoss = nullptr;
  std::int32_t numberOfGroups = 0;
  std::vector<std::int32_t> initStglft;
  std::vector<std::int32_t> stgAmount;
  std::int32_t groupNumber = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
