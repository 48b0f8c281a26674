/*
 * Lets a host read and change a running model by object names, which the constructor indexes in
 * two maps. Each setter takes the same path: Allow tests the event, NodeOf or LinkOf finds the
 * object, and Checked tests the value before anything is stored. Demands and targets go straight
 * into the series cell of the current step, while link bounds are queued and put on the links by
 * ApplyLinkChanges. Show must name the event before a callback uses the view, since the checks
 * rely on it. The queue lasts until ForgetLinkChanges; left uncleared, it would carry one step's
 * bounds into the next.
 */
#include "engine/driver/step_view.h"

#include <algorithm>

#include "engine/driver/operate_init.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/model.h"
#include "libfluvix/model/runtime_records.h"
#include "libfluvix/model/static_records.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "libfluvix/time/time_manager.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr int kAnyType = 0;

const char* TypeWord(int type) {
  switch (static_cast<NodeTypes>(type)) {
    case NodeTypes::Reservoir:
      return "reservoir";
    case NodeTypes::Demand:
      return "demand";
    default:
      return "node";
  }
}

}  // namespace

const char* StepView::Name(At at) {
  switch (at) {
    case At::Init:
      return "init";
    case At::StepStart:
      return "step_start";
    case At::IterTop:
      return "iter_top";
    case At::IterBottom:
      return "iter_bottom";
    case At::Converged:
      return "converged";
    case At::PreBalance:
      return "pre_balance";
    case At::PostBalance:
      return "post_balance";
    case At::StepEnd:
      return "step_end";
    case At::End:
      return "end";
  }
  return "?";
}

StepView::StepView(Model* model) : model_(model) {
  // The model file's objects only: the engine's own nodes and links are numbered after them.
  for (Node* n = model->firstNode; n; n = n->next)
    if (!n->name.empty() && n->number >= 1 && n->number <= model->real_nodes) nodes_.emplace(n->name, n);
  // emplace leaves an existing key alone, so of two links with one name the first in the model's
  // list is the one a host reaches; the node map above behaves alike.
  for (Link* l = model->firstLink; l; l = l->next)
    if (!l->name.empty() && l->m && l->number >= 1 && l->number <= model->real_links) links_.emplace(l->name, l);
}

int StepView::Step() const { return model_->mInfo ? model_->mInfo->CurrentModelTimeStepIndex : 0; }
int StepView::Iteration() const { return model_->mInfo ? model_->mInfo->Iteration : 0; }

std::string StepView::Date() const {
  return model_->TimeStepManager->Index2Date(Step(), TypeIndexes::ModelIndex).ToIsoString();
}

int StepView::Steps() const { return model_->TimeStepManager->noModelTimeSteps(); }

Node* StepView::NodeOf(const std::string& name, int type, const char* what) const {
  const auto it = nodes_.find(name);
  if (it == nodes_.end()) throw FluvixException(std::string("the model has no ") + what + " named '" + name + "'");
  if (type != kAnyType && it->second->type != type)
    throw FluvixException("node '" + name + "' is a " + TypeWord(it->second->type) + ", not a " + what);
  return it->second;
}

Link* StepView::LinkOf(const std::string& name) const {
  const auto it = links_.find(name);
  if (it == links_.end()) throw FluvixException("the model has no link named '" + name + "'");
  return it->second;
}

void StepView::Refuse(const std::string& object, const std::string& why) const {
  throw FluvixException(object + ": " + why + " (event " + Event() + ", step " + std::to_string(Step()) + ", " +
                        Date() + ")");
}

// Setters call this before looking at the name or value, so a mistimed change is refused first.
// SetCapacity during Converged, for instance, lists "step_start or iter_bottom" as the accepted
// events and "converged" as the actual one.
void StepView::Allow(const char* what, std::initializer_list<At> when) const {
  if (std::find(when.begin(), when.end(), at_) != when.end()) return;
  std::string list;
  for (At a : when) list += std::string(list.empty() ? "" : " or ") + Name(a);
  throw FluvixException(std::string("a rule changes ") + what + " at " + list + ", not at " + Event() + " (step " +
                        std::to_string(Step()) + ", " + Date() + "): the loop would not use the change");
}

// The value arrives in 64 bits and is compared before it is narrowed: 5000000000 is refused, where
// casting first would turn it into 705032704. The cast is exact only while lo and hi themselves
// fit in 32 bits.
std::int32_t StepView::Checked(const std::string& object, const char* field, std::int64_t value, std::int64_t lo,
                               std::int64_t hi) const {
  if (value < lo || value > hi)
    Refuse(object, std::string(field) + " " + std::to_string(value) + " is out of range (" + std::to_string(lo) +
                       " to " + std::to_string(hi) + ")");
  return static_cast<std::int32_t>(value);
}

std::int32_t StepView::Storage(const std::string& reservoir) const {
  return NodeOf(reservoir, static_cast<int>(NodeTypes::Reservoir), "reservoir")->mnInfo->start;
}

std::int32_t StepView::EndStorage(const std::string& reservoir) const {
  return NodeOf(reservoir, static_cast<int>(NodeTypes::Reservoir), "reservoir")->mnInfo->stend;
}

std::int32_t StepView::MaxVolume(const std::string& reservoir) const {
  return NodeOf(reservoir, static_cast<int>(NodeTypes::Reservoir), "reservoir")->m->max_volume;
}

std::int32_t StepView::Target(const std::string& reservoir) const {
  const Node* r = NodeOf(reservoir, static_cast<int>(NodeTypes::Reservoir), "reservoir");
  return StateValue(r->mnInfo->targetcontent, Step(), r->mnInfo->hydStateIndex);
}

std::int32_t StepView::Demand(const std::string& demand) const {
  const Node* d = NodeOf(demand, static_cast<int>(NodeTypes::Demand), "demand");
  return StateValue(d->mnInfo->nodedemand, Step(), d->mnInfo->hydStateIndex);
}

std::int32_t StepView::Delivered(const std::string& demand) const {
  const Node* d = NodeOf(demand, static_cast<int>(NodeTypes::Demand), "demand");
  const Link* l = d->mnInfo->demLink;
  return l && l->mlInfo ? l->mlInfo->flow : 0;
}

std::int32_t StepView::Shortage(const std::string& demand) const {
  const Node* d = NodeOf(demand, static_cast<int>(NodeTypes::Demand), "demand");
  // The name is resolved first, so an unknown demand is reported as such at any event.
  if (at_ != At::StepEnd && at_ != At::End)
    throw FluvixException("demand '" + demand + "': the shortage is known once the step is settled (step_end), not at " +
                          Event());
  const auto& s = d->mnInfo->ishtm;
  const auto t = static_cast<std::size_t>(Step());
  return t < s.size() ? s[t] : 0;
}

std::int32_t StepView::Flow(const std::string& link) const { return LinkOf(link)->mlInfo->flow; }

std::pair<std::int32_t, std::int32_t> StepView::Bounds(const std::string& link) const {
  const MlInfo& r = *LinkOf(link)->mlInfo;
  return {r.lo, r.hi};
}

// The change lands in the demand series itself, in this step's row alone, and ForgetLinkChanges
// does not undo it.
void StepView::SetDemand(const std::string& demand, std::int64_t value) {
  Allow("a demand", {At::StepStart});
  Node* d = NodeOf(demand, static_cast<int>(NodeTypes::Demand), "demand");
  const auto& range = ModelFileFields::kSignedVolume;
  const std::int32_t v = Checked("demand '" + demand + "'", "demand", value, static_cast<std::int64_t>(range.lo),
                                 static_cast<std::int64_t>(range.hi));
  MnInfo& r = *d->mnInfo;
  const int t = Step();
  if (r.nodedemand.empty() || t >= r.nodedemand.Rows())
    Refuse("demand '" + demand + "'", "it has no demand series to change");
  // A state index outside the table falls back to column 0: with 3 columns, index 5 writes column
  // 0. ManageFlowThroughReturnLinks picks its column by the same rule, so the two must stay in
  // step.
  int c = r.hydStateIndex;
  if (c < 0 || c >= r.nodedemand.Cols()) c = 0;
  r.nodedemand(t, c) = v;
}

void StepView::SetTarget(const std::string& reservoir, std::int64_t value) {
  Allow("a target", {At::StepStart});
  Node* n = NodeOf(reservoir, static_cast<int>(NodeTypes::Reservoir), "reservoir");
  const auto& range = ModelFileFields::kVolume;
  // The upper limit is the smaller of the field's own and the reservoir's max_volume, so a
  // reservoir with a maximum of 8000 refuses 8001 even where the field would take it.
  const std::int32_t v = Checked("reservoir '" + reservoir + "'", "target", value, static_cast<std::int64_t>(range.lo),
                                 std::min<std::int64_t>(static_cast<std::int64_t>(range.hi), n->m->max_volume));
  MnInfo& r = *n->mnInfo;
  const int t = Step();
  if (r.targetcontent.empty() || t >= r.targetcontent.Rows())
    Refuse("reservoir '" + reservoir + "'", "it has no target series to change");
  int c = r.hydStateIndex;
  if (c < 0 || c >= r.targetcontent.Cols()) c = 0;
  r.targetcontent(t, c) = v;
}

void StepView::SetCapacity(const std::string& link, std::int64_t value) {
  Allow("a link's capacity", {At::StepStart, At::IterBottom});
  Link* l = LinkOf(link);
  const auto& range = ModelFileFields::kVolume;
  const std::int32_t v = Checked("link '" + link + "'", "capacity", value, static_cast<std::int64_t>(range.lo),
                                 static_cast<std::int64_t>(range.hi));
  // At StepStart the change only waits in the queue, and the link keeps its bounds until
  // ApplyLinkChanges runs; at IterBottom the whole queue is applied at once.
  linkChanges_.push_back({l, true, v});
  if (at_ == At::IterBottom) ApplyLinkChanges();
}

void StepView::SetMinimum(const std::string& link, std::int64_t value) {
  Allow("a link's minimum", {At::StepStart, At::IterBottom});
  Link* l = LinkOf(link);
  const auto& range = ModelFileFields::kVolume;
  const std::int32_t v = Checked("link '" + link + "'", "minimum", value, static_cast<std::int64_t>(range.lo),
                                 static_cast<std::int64_t>(range.hi));
  linkChanges_.push_back({l, false, v});
  if (at_ == At::IterBottom) ApplyLinkChanges();
}

// Replays the queue in the order the setters filled it, so the last change to a bound wins:
// capacities 500 then 300 leave 300. Entries hold absolute values, not differences, so repeating
// the call gives the same bounds.
void StepView::ApplyLinkChanges() {
  for (const LinkChange& c : linkChanges_) {
    MlInfo& r = *c.link->mlInfo;
    if (c.capacity) r.hi = c.value;
    else r.lo = c.value;
  }
  // Bounds are compared after all changes are in, so a pair queued at StepStart may come in either
  // order: on a link at 0 to 100, minimum 200 and capacity 300 pass together. At IterBottom each
  // setter applies on its own, so there the capacity has to be raised first.
  for (const LinkChange& c : linkChanges_) {
    const MlInfo& r = *c.link->mlInfo;
    if (r.lo > r.hi)
      Refuse("link '" + c.link->name + "'", "its minimum " + std::to_string(r.lo) + " is above its capacity " +
                                                std::to_string(r.hi) + " in this step");
  }
}

std::vector<std::string> StepView::NodeNames() const {
  std::vector<std::string> out;
  // Walking the model's list gives the names in model order, which the hash map would not. The
  // pointer comparison leaves out another node that merely shares an indexed name.
  for (Node* n = model_->firstNode; n; n = n->next)
    if (nodes_.count(n->name) && nodes_.at(n->name) == n) out.push_back(n->name);
  return out;
}

std::vector<std::string> StepView::LinkNames() const {
  std::vector<std::string> out;
  for (Link* l = model_->firstLink; l; l = l->next)
    if (links_.count(l->name) && links_.at(l->name) == l) out.push_back(l->name);
  return out;
}

}  // namespace Kwe::Fluvix::FluvixModel
