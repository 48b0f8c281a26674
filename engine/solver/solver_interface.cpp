#include "engine/solver/solver_interface.h"

#include "engine/solver/relax_solver.h"

namespace Kwe::Fluvix::FluvixModel {

int relaxcallfortran(Model* mi) { return relaxcallfortraninternal(mi, 0); }

int relaxcallfortranincremental(Model* mi) { return relaxcallfortraninternal(mi, 0); }

// The incremental warm start is not provided: every solve rebuilds the arrays from the model, which
// gives the same flows.
int relaxcallfortraninternal(Model* mi, int /*incremental*/) {
  RelaxSolverBlocks& blocks = RelaxSolverBlocks::ProcessWide();
  MinfoStr& info = *mi->mInfo;
  const std::int64_t nodes = mi->NextNodeNum - 1;
  const std::int64_t arcs = mi->NextLinkNum - 1;
  blocks.BeginNetwork(nodes, arcs);
  for (std::int64_t k = 1; k <= arcs; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    blocks.SetArc(k, l->from->number, l->to->number, r.lo, r.hi, r.cost);
  }
  blocks.Solve();
  info.ada_feasible = blocks.Feasible();
  for (std::int64_t k = 1; k <= arcs; ++k)
    info.lList[static_cast<std::size_t>(k)]->mlInfo->flow = static_cast<std::int32_t>(blocks.Flow(k));
  return 0;
}

}  // namespace Kwe::Fluvix::FluvixModel
