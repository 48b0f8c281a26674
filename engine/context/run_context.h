#pragma once
// The working state of one run: every object the engine's routines keep between calls (the
// solvers and their arcs, the distribution pools, the routing regions, the output tables, the
// open text and dump files). A run owns one, attached to its model (Model::runContext) and shared
// with its back-routing network, so that runs of different models, on one thread after another or
// on several threads at once, never see each other's state.
//
// Routines that take the model reach it with RunContext::Of(mi); the class-wide names that take
// none (Routing::RegRoutingCoef(), DistributionPools::ProcessWide(), ...) reach the run in
// progress on the calling thread with RunContext::Current(). Outside any run each thread has a
// context of its own, for tools and tests that call the routines directly.

#include <array>
#include <functional>
#include <memory>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One slot per subsystem; each keeps its own state type, created on first use.
enum class RunSlot { Solver, Distribution, Routing, Outputs, WatchLists, TextOutput, Dumps, Count };

class RunContext {
 public:
  RunContext() = default;
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The state of the subsystem that owns slot k, of type T (always the same T for one slot).
  template <class T>
  T& Get(RunSlot k) {
    std::shared_ptr<void>& s = slots_[static_cast<std::size_t>(k)];
    if (!s) s = std::make_shared<T>();
    return *static_cast<T*>(s.get());
  }
  // Releases a subsystem's state (it is made afresh on next use).
  void Drop(RunSlot k) { slots_[static_cast<std::size_t>(k)].reset(); }

  // Called after every solve with the network just solved (see SetSolveObserver); a new run of
  // the same model keeps it.
  std::function<void(Model*)> solveObserver;

  // The context of mi's run: the one attached to mi, else the calling thread's current one.
  static RunContext& Of(const Model* mi);
  // The context of the run in progress on the calling thread, else the thread's own.
  static RunContext& Current();

 private:
  std::array<std::shared_ptr<void>, static_cast<std::size_t>(RunSlot::Count)> slots_;
};

// Gives mi a fresh context for a run and makes it the calling thread's current one, and mi the
// reference model of the thread's reports, for as long as the scope lives; the previous ones are
// restored after. The solve observer of the model's earlier context is kept.
class RunContextScope {
 public:
  explicit RunContextScope(Model* mi);
  ~RunContextScope();
  RunContextScope(const RunContextScope&) = delete;
  RunContextScope& operator=(const RunContextScope&) = delete;

  RunContext& context() { return *context_; }

 private:
  std::shared_ptr<RunContext> context_;
  RunContext* previous_;
  RunReferenceScope reference_;
};

// Makes mi2 (the back-routing network of mi's run) use mi's context.
void ShareRunContext(const Model* mi, Model* mi2);

}  // namespace Kwe::Fluvix::FluvixModel
