#pragma once
// The fast solver's oracle (and the fast backend before warm_simplex.h): LEMON's NetworkSimplex
// behind a plain interface, so that only network_simplex.cpp sees LEMON (its 1.3 headers do not
// compile as C++20). Every solve is cold; it makes the fast solver's choice among optima, so the
// two give the same flows.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/solver/tie_check.h"

namespace Kwe::Fluvix::FluvixModel {

class NetworkSimplexSolver {
 public:
  NetworkSimplexSolver();
  ~NetworkSimplexSolver();
  NetworkSimplexSolver(const NetworkSimplexSolver&) = delete;
  NetworkSimplexSolver& operator=(const NetworkSimplexSolver&) = delete;

  // Starts a circulation of nodeCount nodes and arcCount arcs (numbered from 1). The graph is
  // kept while every arc joins the same nodes as in the last network, so a step that changes
  // only bounds and costs rebuilds nothing.
  void BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount);
  void SetArc(std::int64_t k, std::int64_t from, std::int64_t to, std::int64_t lo, std::int64_t hi,
              std::int64_t cost);
  // True when an optimal circulation was found; Flow(k) then holds arc k's flow (bound included).
  // Among the optima it is the one with the least sum of k x flow over arcs k, and among those
  // the least sum of TieWeight(k) x flow (tie_weight.h). False also for
  // costs too large to order the optima by (none the engine makes): solve those exactly.
  bool Solve();
  std::int64_t Flow(std::int64_t k) const;
  // The last optimal solve's residual network (arcs[k] for k = 1..arcCount) with reduced costs
  // from prices optimal for the costs as given: the simplex's potentials hold for its perturbed
  // costs, so the prices are rebuilt along the arcs those potentials leave at zero reduced cost,
  // whose cycles cost the same at both scales. False when the prices so built fail
  // complementary slackness on an arc between two such trees (then ask the exact solver).
  bool Residuals(std::vector<ResidualArc>& arcs) const;
  // The last solve's arcs as set: from, to, lo, hi, cost, by arc number.
  void Arc(std::int64_t k, std::int64_t& from, std::int64_t& to, std::int64_t& lo, std::int64_t& hi,
           std::int64_t& cost) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Kwe::Fluvix::FluvixModel
