#include "engine/context/run_context.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {
// The run in progress on this thread, and the thread's own context for calls outside any run.
thread_local RunContext* tCurrent = nullptr;
thread_local std::unique_ptr<RunContext> tOwn;
}  // namespace

RunContext& RunContext::Current() {
  if (tCurrent) return *tCurrent;
  if (!tOwn) tOwn = std::make_unique<RunContext>();
  return *tOwn;
}

RunContext& RunContext::Of(const Model* mi) {
  if (mi && mi->runContext) return *static_cast<RunContext*>(mi->runContext.get());
  return Current();
}

RunContextScope::RunContextScope(Model* mi)
    : context_(std::make_shared<RunContext>()), previous_(tCurrent), reference_(mi) {
  if (mi->runContext) context_->solveObserver = static_cast<RunContext*>(mi->runContext.get())->solveObserver;
  mi->runContext = context_;
  tCurrent = context_.get();
}

RunContextScope::~RunContextScope() { tCurrent = previous_; }

void ShareRunContext(const Model* mi, Model* mi2) { mi2->runContext = mi->runContext; }

}  // namespace Kwe::Fluvix::FluvixModel
