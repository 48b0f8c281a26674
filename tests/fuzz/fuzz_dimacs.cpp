// libFuzzer target: the DIMACS reader, the feasibility check and the solver on every small network
// read. A network found feasible must solve to a flow within its bounds that balances every node,
// at the optimal cost LEMON finds; LEMON must agree with the feasibility check either way; a
// rejected file must give an error naming it, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/solver/dimacs.h"
#include "engine/solver/relax_solver.h"
#include "lemon_peer.h"
#include "libfluvix/common/fluvix_exception.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz_dimacs: %s\n", what.c_str());
  std::abort();
}

// LEMON's objective is a long long; compare only where it cannot overflow.
bool LemonCanJudge(const fm::DimacsNetwork& net) {
  for (std::size_t k = 0; k < net.cost.size(); ++k) {
    if (net.upper[k] > 1'000'000 || net.lower[k] < -1'000'000 || net.cost[k] > 1'000'000 ||
        net.cost[k] < -1'000'000)
      return false;
  }
  for (const std::int64_t s : net.supply)
    if (s > 1'000'000 || s < -1'000'000) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  fm::DimacsNetwork net;
  try {
    // A small limit keeps each solve quick; the limit itself is part of what is tested.
    net = fm::ReadDimacsNetwork(in, "fuzz.min", fm::DimacsLimits{200, ""});
  } catch (const fm::FluvixException& e) {
    if (std::string(e.what()).rfind("fuzz.min", 0) != 0) Finding(std::string("error without the file name: ") + e.what());
    return 0;
  }
  if (net.nodeCount < 1 || static_cast<std::int64_t>(net.supply.size()) != net.nodeCount)
    Finding("node count and supplies disagree");
  for (std::size_t k = 0; k < net.startNode.size(); ++k) {
    if (net.startNode[k] < 1 || net.startNode[k] > net.nodeCount || net.endNode[k] < 1 ||
        net.endNode[k] > net.nodeCount || net.lower[k] > net.upper[k])
      Finding("arc " + std::to_string(k + 1) + " passed the reader with bad nodes or bounds");
  }

  // The mcf command says so and does not solve: the solver may not end on such networks.
  if (net.SupplyTotal() != 0) return 0;
  if (!fm::CheckDimacsFeasibility(net).Feasible()) {
    if (LemonCanJudge(net)) {
      FluvixTestPeers::LemonPeer peer({net.nodeCount, net.supply, net.startNode, net.endNode, net.lower, net.upper, net.cost});
      if (peer.NetworkSimplex().optimal) Finding("found infeasible here, LEMON finds an optimum");
    }
    return 0;
  }

  static fm::RelaxSolverBlocks* solver = new fm::RelaxSolverBlocks();  // arrays reused, as in a run
  std::ostringstream log;
  solver->SetLog(log);
  fm::LoadDimacsNetwork(net, *solver);
  solver->Solve();
  if (!solver->Feasible()) Finding("the solver finds no flow, but there is one:\n" + log.str());
  if (!solver->SolutionChecked()) Finding("feasible solve failed its own check:\n" + log.str());

  std::vector<fm::SolverWideInt> balance(static_cast<std::size_t>(net.nodeCount) + 1, 0);
  fm::SolverWideInt objective = 0;
  for (std::int64_t k = 1; k <= net.ArcCount(); ++k) {
    const auto j = static_cast<std::size_t>(k - 1);
    const std::int64_t x = solver->Flow(k);
    if (x < net.lower[j] || x > net.upper[j]) Finding("flow of arc " + std::to_string(k) + " out of its bounds");
    balance[static_cast<std::size_t>(net.startNode[j])] -= x;
    balance[static_cast<std::size_t>(net.endNode[j])] += x;
    objective += static_cast<fm::SolverWideInt>(x) * net.cost[j];
  }
  for (std::int64_t i = 1; i <= net.nodeCount; ++i) {
    if (balance[static_cast<std::size_t>(i)] + net.supply[static_cast<std::size_t>(i - 1)] != 0)
      Finding("node " + std::to_string(i) + " does not balance");
  }
  if (LemonCanJudge(net)) {
    FluvixTestPeers::LemonPeer peer({net.nodeCount, net.supply, net.startNode, net.endNode, net.lower, net.upper, net.cost});
    const FluvixTestPeers::PeerResult lemon = peer.NetworkSimplex();
    if (!lemon.optimal) Finding("feasible here, LEMON finds none");
    if (objective != lemon.objective)
      Finding("objective " + std::to_string(static_cast<long long>(objective)) + ", LEMON's " +
              std::to_string(lemon.objective));
  }
  return 0;
}
