#pragma once
// What a host's event callback sees of a running model and may change in it, by the model file's
// names. Values are the engine's integers in model units, as the tables show them. A change is
// checked as the model file checks the field and is refused, with the object, the event and the
// step named, where the loop would not honour it:
//   step_start   a demand's or a reservoir's target of this step; a real link's capacity or
//                minimum for every solve of this step
//   iter_bottom  a real link's capacity or minimum, from this solve to the end of the step
// Everything may be read at every event; a shortage only once the step is settled (step_end).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libfluvix/model/fwd.h"

namespace Kwe::Fluvix::FluvixModel {

class StepView {
 public:
  // The events a view is shown at, in the order a step raises them.
  enum class At { Init, StepStart, IterTop, IterBottom, Converged, PreBalance, PostBalance, StepEnd, End };
  static const char* Name(At at);

  // The model must outlive the view; it indexes the model's named nodes and links once.
  explicit StepView(Model* model);

  void Show(At at) { at_ = at; }
  At Showing() const { return at_; }
  const char* Event() const { return Name(at_); }

  int Step() const;
  int Iteration() const;
  std::string Date() const;  // the step's first day, YYYY-MM-DD
  int Steps() const;  // of the run

  std::int32_t Storage(const std::string& reservoir) const;     // at the start of the step
  std::int32_t EndStorage(const std::string& reservoir) const;  // after the last solve
  std::int32_t Target(const std::string& reservoir) const;
  std::int32_t MaxVolume(const std::string& reservoir) const;
  std::int32_t Demand(const std::string& demand) const;
  std::int32_t Delivered(const std::string& demand) const;  // what the last solve gave it
  std::int32_t Shortage(const std::string& demand) const;   // step_end only
  std::int32_t Flow(const std::string& link) const;         // the last solve's
  std::pair<std::int32_t, std::int32_t> Bounds(const std::string& link) const;  // (minimum, capacity)

  void SetDemand(const std::string& demand, std::int64_t value);
  void SetTarget(const std::string& reservoir, std::int64_t value);
  void SetCapacity(const std::string& link, std::int64_t value);
  void SetMinimum(const std::string& link, std::int64_t value);

  // Called by the host at every IterBottom of the main network: puts the step's link changes back
  // on the links, since the loop sets real links' bounds at the start of each step.
  void ApplyLinkChanges();
  // Called at StepEnd: the next step starts from the model's own bounds.
  void ForgetLinkChanges() { linkChanges_.clear(); }

  std::vector<std::string> NodeNames() const;
  std::vector<std::string> LinkNames() const;

 private:
  Node* NodeOf(const std::string& name, int type, const char* what) const;
  Link* LinkOf(const std::string& name) const;
  void Allow(const char* what, std::initializer_list<At> when) const;
  [[noreturn]] void Refuse(const std::string& object, const std::string& why) const;
  std::int32_t Checked(const std::string& object, const char* field, std::int64_t value, std::int64_t lo,
                       std::int64_t hi) const;

  struct LinkChange {
    Link* link;
    bool capacity;
    std::int32_t value;
  };

  Model* model_;
  At at_ = At::Init;
  std::unordered_map<std::string, Node*> nodes_;
  std::unordered_map<std::string, Link*> links_;
  std::vector<LinkChange> linkChanges_;
};

}  // namespace Kwe::Fluvix::FluvixModel
