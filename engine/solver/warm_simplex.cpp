#include "engine/solver/warm_simplex.h"

#include <algorithm>
#include <limits>

#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Capacity of the artificial arcs: far above any sum of the engine's 32-bit bounds, far below
// overflow when flows are added along a cycle.
constexpr std::int64_t kInfinite = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

void WarmSimplexSolver::BeginNetwork(std::int64_t nodeCount, std::int64_t arcCount) {
  const auto n = static_cast<std::size_t>(nodeCount), m = static_cast<std::size_t>(arcCount);
  joinsChanged_ = n != n_ || m != m_ || !basisValid_;
  if (joinsChanged_) {
    n_ = n;
    m_ = m;
    const std::size_t total = m + n;
    for (auto* v : {&from_, &to_}) v->assign(total, 0);
    for (auto* v : {&lo_, &hi_, &cost_, &flow_, &tie_}) v->assign(total, 0);
    for (std::size_t i = 0; i < m; ++i) tie_[i] = TieWeight(static_cast<std::int64_t>(i + 1), nodeCount, arcCount);
    state_.assign(total, kLower);
  }
}

void WarmSimplexSolver::SetArc(std::int64_t k, std::int64_t from, std::int64_t to, std::int64_t lo,
                               std::int64_t hi, std::int64_t cost) {
  const auto i = static_cast<std::size_t>(k - 1);
  if (from_[i] != from || to_[i] != to) {
    joinsChanged_ = true;
    from_[i] = static_cast<std::int32_t>(from);
    to_[i] = static_cast<std::int32_t>(to);
  }
  lo_[i] = lo;
  hi_[i] = hi;
  cost_[i] = cost;
}

void WarmSimplexSolver::Arc(std::int64_t k, std::int64_t& from, std::int64_t& to, std::int64_t& lo, std::int64_t& hi,
                            std::int64_t& cost) const {
  const auto i = static_cast<std::size_t>(k - 1);
  from = from_[i];
  to = to_[i];
  lo = lo_[i];
  hi = hi_[i];
  cost = cost_[i];
}

void WarmSimplexSolver::Detach(std::int32_t x) {
  const auto ux = static_cast<std::size_t>(x);
  const std::int32_t prev = prevSib_[ux], next = nextSib_[ux];
  if (prev >= 0) nextSib_[static_cast<std::size_t>(prev)] = next;
  else firstChild_[static_cast<std::size_t>(parent_[ux])] = next;
  if (next >= 0) prevSib_[static_cast<std::size_t>(next)] = prev;
}

void WarmSimplexSolver::Attach(std::int32_t x, std::int32_t parent) {
  const auto ux = static_cast<std::size_t>(x), up = static_cast<std::size_t>(parent);
  const std::int32_t head = firstChild_[up];
  prevSib_[ux] = -1;
  nextSib_[ux] = head;
  if (head >= 0) prevSib_[static_cast<std::size_t>(head)] = x;
  firstChild_[up] = x;
}

void WarmSimplexSolver::PriceTree() {
  order_.clear();
  stack_.assign(1, 0);
  pot_[0] = Cost{};
  while (!stack_.empty()) {
    const auto y = static_cast<std::size_t>(stack_.back());
    stack_.pop_back();
    order_.push_back(static_cast<std::int32_t>(y));
    if (y != 0) {
      const auto p = static_cast<std::size_t>(parent_[y]);
      const auto a = static_cast<std::size_t>(pred_[y]);
      pot_[y] = static_cast<std::size_t>(from_[a]) == p ? pot_[p] + ArcCost(a) : pot_[p] - ArcCost(a);
    }
    for (std::int32_t c = firstChild_[y]; c >= 0; c = nextSib_[static_cast<std::size_t>(c)]) stack_.push_back(c);
  }
  std::fill(size_.begin(), size_.end(), 1);
  for (std::size_t i = order_.size(); i-- > 1;) {
    const auto v = static_cast<std::size_t>(order_[i]);
    size_[static_cast<std::size_t>(parent_[v])] += size_[v];
  }
}

void WarmSimplexSolver::ShiftPrices(std::int32_t x, const Cost& d) {
  const bool inside = 2 * static_cast<std::size_t>(size_[static_cast<std::size_t>(x)]) <= n_ + 1;
  const Cost shift = inside ? d : -d;
  stack_.assign(1, inside ? x : 0);
  while (!stack_.empty()) {
    const auto y = static_cast<std::size_t>(stack_.back());
    stack_.pop_back();
    pot_[y] = pot_[y] + shift;
    for (std::int32_t c = firstChild_[y]; c >= 0; c = nextSib_[static_cast<std::size_t>(c)])
      if (inside || c != x) stack_.push_back(c);
  }
}

void WarmSimplexSolver::ColdBasis() {
  const std::size_t nodes = n_ + 1;
  for (auto* v : {&parent_, &pred_, &size_, &firstChild_, &nextSib_, &prevSib_}) v->assign(nodes, -1);
  mark_.assign(nodes, 0);
  pivotStamp_ = 0;
  pot_.assign(nodes, Cost{});
  excess_.assign(nodes, 0);
  for (std::size_t i = 0; i < m_; ++i) state_[i] = kLower;
  for (std::size_t v = n_; v >= 1; --v) {
    const std::size_t art = m_ + v - 1;
    from_[art] = static_cast<std::int32_t>(v);
    to_[art] = 0;
    lo_[art] = 0;
    hi_[art] = kInfinite;
    flow_[art] = 0;
    state_[art] = kBasic;
    parent_[v] = 0;
    pred_[v] = static_cast<std::int32_t>(art);
    Attach(static_cast<std::int32_t>(v), 0);
  }
  nextArc_ = 0;
  basisValid_ = true;
}

// The kept basis under the new bounds: non-tree arcs stay at the bound they were at, and the
// tree arcs take the flows that balance every node. A tree arc whose flow falls outside its
// bounds, or that could not pass more water towards the root, goes to its nearest bound and its
// subtree hangs from the root by its artificial arc, which carries what is left over: the tree
// is a strongly feasible basis again, of the extended network.
void WarmSimplexSolver::Repair() {
  std::fill(excess_.begin(), excess_.end(), 0);
  for (std::size_t i = 0; i < m_; ++i) {
    std::int8_t& s = state_[i];
    if (s == kBasic) continue;
    if (from_[i] == to_[i]) {
      // A self-loop carries no water anywhere: at its upper bound only when that pays.
      s = kFixed;
      flow_[i] = cost_[i] < 0 ? hi_[i] : lo_[i];
      continue;
    }
    if (lo_[i] == hi_[i]) s = kFixed;
    else if (s == kFixed) s = kLower;
    flow_[i] = s == kUpper ? hi_[i] : lo_[i];
    excess_[static_cast<std::size_t>(to_[i])] += flow_[i];
    excess_[static_cast<std::size_t>(from_[i])] -= flow_[i];
  }
  for (std::size_t i = m_; i < m_ + n_; ++i)
    if (state_[i] != kBasic) {
      state_[i] = kLower;
      flow_[i] = 0;
    }
  // Preorder of the tree, parents before children.
  order_.clear();
  stack_.assign(1, 0);
  while (!stack_.empty()) {
    const std::int32_t y = stack_.back();
    stack_.pop_back();
    order_.push_back(y);
    for (std::int32_t c = firstChild_[static_cast<std::size_t>(y)]; c >= 0; c = nextSib_[static_cast<std::size_t>(c)])
      stack_.push_back(c);
  }
  std::vector<std::int32_t>& cut = stack_;  // empty after the walk
  for (std::size_t idx = order_.size(); idx-- > 1;) {
    const std::int32_t v = order_[idx];
    const auto uv = static_cast<std::size_t>(v);
    const auto a = static_cast<std::size_t>(pred_[uv]);
    const auto p = static_cast<std::size_t>(parent_[uv]);
    const std::int64_t net = excess_[uv];  // what the subtree of v must send out
    if (a >= m_) {
      // Artificial: turned to carry the net out or in; forward when there is none to carry.
      from_[a] = net >= 0 ? v : 0;
      to_[a] = net >= 0 ? 0 : v;
      flow_[a] = net >= 0 ? net : -net;
      continue;
    }
    const bool up = static_cast<std::size_t>(from_[a]) == uv;
    const std::int64_t f = up ? net : -net;
    const bool fits = up ? (f >= lo_[a] && f < hi_[a]) : (f > lo_[a] && f <= hi_[a]);
    if (fits) {
      flow_[a] = f;
      excess_[p] += net;
      continue;
    }
    std::int8_t& s = state_[a];
    if (lo_[a] == hi_[a]) s = kFixed;
    else s = f <= lo_[a] ? kLower : kUpper;
    flow_[a] = s == kUpper ? hi_[a] : lo_[a];
    const std::int64_t out = up ? flow_[a] : -flow_[a];
    excess_[p] += out;
    const std::int64_t rest = net - out;
    const std::size_t art = m_ + uv - 1;
    from_[art] = rest >= 0 ? v : 0;
    to_[art] = rest >= 0 ? 0 : v;
    flow_[art] = rest >= 0 ? rest : -rest;
    state_[art] = kBasic;
    cut.push_back(v);
  }
  counts_.cut = static_cast<std::int64_t>(cut.size());
  for (const std::int32_t v : cut) {
    const auto uv = static_cast<std::size_t>(v);
    Detach(v);
    parent_[uv] = 0;
    pred_[uv] = static_cast<std::int32_t>(m_ + uv - 1);
    Attach(v, 0);
  }
  stack_.clear();
  PriceTree();
}

// The first arc that can improve, going round from where the last search stopped; -1 when no arc
// can. On the engine's river networks this takes far fewer steps than a block search for the
// largest violation (measured in bench/simplex_bench.cpp: a tenth of the time of a cold solve).
std::int64_t WarmSimplexSolver::FindEntering() {
  const std::size_t total = m_ + n_;
  for (std::size_t scanned = 0; scanned < total; ++scanned) {
    const std::size_t i = nextArc_;
    if (++nextArc_ == total) nextArc_ = 0;
    const std::int8_t s = state_[i];
    if (s != kLower && s != kUpper) continue;
    // The reduced cost's sign, key by key, most arcs settled by the first keys.
    const Cost& pu = pot_[static_cast<std::size_t>(from_[i])];
    const Cost& pv = pot_[static_cast<std::size_t>(to_[i])];
    const bool real = i < m_;
    std::int64_t r = (real ? 0 : 1) + pu.a - pv.a;
    if (r == 0) r = (real ? cost_[i] : 0) + pu.c - pv.c;
    if (r == 0) r = (real ? static_cast<std::int64_t>(i + 1) : 0) + pu.k - pv.k;
    if (r == 0) r = (real ? tie_[i] : 0) + pu.h - pv.h;
    if (s == kLower ? r < 0 : r > 0) return static_cast<std::int64_t>(i);
  }
  return -1;
}

void WarmSimplexSolver::Pivot(std::size_t e) {
  const bool forward = state_[e] == kLower;
  const std::int32_t first = forward ? from_[e] : to_[e];
  const std::int32_t second = forward ? to_[e] : from_[e];
  // The join: where the two ways up to the root meet, walked in turns and marked (odd marks
  // from first, even from second) so that it costs only the cycle's length.
  const std::int64_t fromFirst = ++pivotStamp_, fromSecond = ++pivotStamp_;
  std::int32_t join = -1;
  {
    std::int32_t a = first, b = second;
    mark_[static_cast<std::size_t>(a)] = fromFirst;
    if (mark_[static_cast<std::size_t>(b)] == fromFirst) join = b;
    else mark_[static_cast<std::size_t>(b)] = fromSecond;
    while (join < 0) {
      if (a != 0) {
        a = parent_[static_cast<std::size_t>(a)];
        if (mark_[static_cast<std::size_t>(a)] == fromSecond) join = a;
        else mark_[static_cast<std::size_t>(a)] = fromFirst;
      }
      if (join < 0 && b != 0) {
        b = parent_[static_cast<std::size_t>(b)];
        if (mark_[static_cast<std::size_t>(b)] == fromFirst) join = b;
        else mark_[static_cast<std::size_t>(b)] = fromSecond;
      }
    }
  }
  // The leaving arc is the last blocking one met going round the cycle from the join in the
  // direction of the change: that keeps the tree strongly feasible.
  std::int64_t delta = hi_[e] - lo_[e];
  int side = 0;
  std::int32_t leaveNode = -1;
  for (std::int32_t v = first; v != join; v = parent_[static_cast<std::size_t>(v)]) {
    const auto p = static_cast<std::size_t>(pred_[static_cast<std::size_t>(v)]);
    const std::int64_t room = to_[p] == v ? hi_[p] - flow_[p] : flow_[p] - lo_[p];
    if (room < delta) {
      delta = room;
      side = 1;
      leaveNode = v;
    }
  }
  for (std::int32_t v = second; v != join; v = parent_[static_cast<std::size_t>(v)]) {
    const auto p = static_cast<std::size_t>(pred_[static_cast<std::size_t>(v)]);
    const std::int64_t room = from_[p] == v ? hi_[p] - flow_[p] : flow_[p] - lo_[p];
    if (room <= delta) {
      delta = room;
      side = 2;
      leaveNode = v;
    }
  }
  if (delta >= kInfinite / 2)
    throw FluvixException("The network simplex found a cycle of unbounded capacity and negative cost.");
  if (delta > 0) {
    flow_[e] += forward ? delta : -delta;
    for (std::int32_t v = first; v != join; v = parent_[static_cast<std::size_t>(v)]) {
      const auto p = static_cast<std::size_t>(pred_[static_cast<std::size_t>(v)]);
      flow_[p] += to_[p] == v ? delta : -delta;
    }
    for (std::int32_t v = second; v != join; v = parent_[static_cast<std::size_t>(v)]) {
      const auto p = static_cast<std::size_t>(pred_[static_cast<std::size_t>(v)]);
      flow_[p] += from_[p] == v ? delta : -delta;
    }
  }
  if (side == 0) {
    state_[e] = static_cast<std::int8_t>(-state_[e]);
    return;
  }
  const auto leave = static_cast<std::size_t>(pred_[static_cast<std::size_t>(leaveNode)]);
  const bool rose = side == 1 ? to_[leave] == leaveNode : from_[leave] == leaveNode;
  const std::int32_t s = side == 1 ? first : second;
  const std::int32_t t = side == 1 ? second : first;
  // The cut-off subtree's prices move by e's reduced cost, so that e's becomes 0.
  const Cost rc = Reduced(e);
  const Cost shift = s == to_[e] ? rc : -rc;
  state_[leave] = rose ? kUpper : kLower;
  state_[e] = kBasic;
  // The cut-off subtree leaves the sizes of its old ancestors below the join and joins those of
  // its new ones.
  const std::int32_t moved = size_[static_cast<std::size_t>(leaveNode)];
  for (std::int32_t v = parent_[static_cast<std::size_t>(leaveNode)]; v != join; v = parent_[static_cast<std::size_t>(v)])
    size_[static_cast<std::size_t>(v)] -= moved;
  for (std::int32_t v = t; v != join; v = parent_[static_cast<std::size_t>(v)]) size_[static_cast<std::size_t>(v)] += moved;
  // Hang the stem from s up to leaveNode by the entering arc, reversing the parent links along
  // it; each stem node's subtree becomes the cut-off one but for the part below it before.
  std::int32_t x = s, newParent = t, below = 0;
  auto newPred = static_cast<std::int32_t>(e);
  for (;;) {
    const auto ux = static_cast<std::size_t>(x);
    const std::int32_t oldParent = parent_[ux], oldPred = pred_[ux], oldSize = size_[ux];
    Detach(x);
    parent_[ux] = newParent;
    pred_[ux] = newPred;
    Attach(x, newParent);
    size_[ux] = moved - below;
    if (x == leaveNode) break;
    below = oldSize;
    newParent = x;
    newPred = oldPred;
    x = oldParent;
  }
  ShiftPrices(s, shift);
}

bool WarmSimplexSolver::Solve() {
  if (joinsChanged_ || !basisValid_) {
    ColdBasis();
    ++counts_.coldSolves;
  } else {
    ++counts_.warmSolves;
  }
  joinsChanged_ = false;
  // Mark the basis invalid while solving, so a throw leaves a cold start behind.
  basisValid_ = false;
  Repair();
  counts_.pivots = 0;
  for (std::int64_t e = FindEntering(); e >= 0; e = FindEntering()) {
    Pivot(static_cast<std::size_t>(e));
    ++counts_.pivots;
  }
  basisValid_ = true;
  for (std::size_t i = m_; i < m_ + n_; ++i)
    if (flow_[i] != 0) return false;
  return true;
}

bool WarmSimplexSolver::Residuals(std::vector<ResidualArc>& out) const {
  out.assign(m_ + 1, ResidualArc{});
  for (std::size_t i = 0; i < m_; ++i) {
    ResidualArc& r = out[i + 1];
    const auto u = static_cast<std::size_t>(from_[i]), v = static_cast<std::size_t>(to_[i]);
    r.from = from_[i];
    r.to = to_[i];
    r.up = hi_[i] - flow_[i];
    r.down = flow_[i] - lo_[i];
    r.reducedCost = cost_[i] + pot_[u].c - pot_[v].c;
    if (u == v) r.reducedCost = cost_[i];
    else if ((r.up > 0 && r.reducedCost < 0) || (r.down > 0 && r.reducedCost > 0)) return false;
  }
  return true;
}

}  // namespace Kwe::Fluvix::FluvixModel
