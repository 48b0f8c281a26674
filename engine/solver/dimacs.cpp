#include "engine/solver/dimacs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/solver/relax_solver.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

using i64 = std::int64_t;

// Bounds that keep every sum the solver forms (capacities along a cut, prices along a path)
// well below its infinity of 2e18.
constexpr i64 kMaxValue = 1'000'000'000'000;           // one bound, cost or supply
constexpr i64 kMaxTotal = 100'000'000'000'000'000;     // sum of |capacity| + |supply|, of |cost|

class LineParser {
 public:
  LineParser(std::string_view line, const std::string& source, i64 lineNo)
      : rest_(line), source_(source), lineNo_(lineNo) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw FluvixException(source_ + ":" + std::to_string(lineNo_) + ": " + what);
  }

  bool NextToken(std::string_view& token) {
    const auto begin = rest_.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
      rest_ = {};
      return false;
    }
    rest_.remove_prefix(begin);
    const auto end = rest_.find_first_of(" \t\r");
    token = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    return true;
  }

  i64 Integer(const char* what) {
    std::string_view token;
    if (!NextToken(token)) Fail(std::string("missing ") + what);
    i64 value = 0;
    const auto* first = token.data();
    // from_chars takes no '+', and after one there must be no second sign.
    if (!token.empty() && token.front() == '+') {
      ++first;
      if (token.size() > 1 && token[1] == '-') Fail(std::string(what) + " '" + std::string(token) + "' is not an integer");
    }
    const auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && (value > kMaxValue || value < -kMaxValue)))
      Fail(std::string(what) + " '" + std::string(token) + "' is out of range");
    if (ec != std::errc() || ptr != token.data() + token.size() || first == token.data() + token.size())
      Fail(std::string(what) + " '" + std::string(token) + "' is not an integer");
    return value;
  }

  void End() {
    std::string_view token;
    if (NextToken(token)) Fail("unexpected '" + std::string(token) + "' at end of line");
  }

 private:
  std::string_view rest_;
  const std::string& source_;
  i64 lineNo_;
};

}  // namespace

std::int64_t DimacsNetwork::SupplyTotal() const {
  std::int64_t total = 0;  // the reader bounds the sum of |supply| well inside 64 bits
  for (const std::int64_t s : supply) total += s;
  return total;
}

DimacsNetwork ReadDimacsNetwork(std::istream& in, const std::string& sourceName,
                                const DimacsLimits& limits) {
  DimacsNetwork net;
  bool haveProblem = false;
  i64 declaredArcs = 0;
  i64 lineNo = 0;
  i64 problemLine = 0;
  i64 highestNode = 0;
  // Supplies by node, kept sparse until the highest node named is known.
  std::unordered_map<i64, i64> supplies;
  __extension__ __int128 totalAmount = 0;
  __extension__ __int128 totalCost = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    LineParser p(line, sourceName, lineNo);
    std::string_view kind;
    if (!p.NextToken(kind)) continue;  // blank line
    if (kind == "c") continue;
    if (kind == "p") {
      if (haveProblem) p.Fail("second problem line");
      std::string_view type;
      if (!p.NextToken(type) || type != "min")
        p.Fail("problem line must read 'p min NODES ARCS'");
      net.declaredNodeCount = p.Integer("node count");
      declaredArcs = p.Integer("arc count");
      p.End();
      if (net.declaredNodeCount < 1) p.Fail("node count must be at least 1");
      if (declaredArcs < 0) p.Fail("arc count must not be negative");
      haveProblem = true;
      problemLine = lineNo;
      continue;
    }
    if (kind != "n" && kind != "a") p.Fail("unknown line type '" + std::string(kind) + "'");
    if (!haveProblem) p.Fail("'" + std::string(kind) + "' line before the problem line");
    auto nodeId = [&](const char* what) {
      const i64 id = p.Integer(what);
      if (id < 1 || id > net.declaredNodeCount)
        p.Fail(std::string(what) + " " + std::to_string(id) + " is not in 1.." +
               std::to_string(net.declaredNodeCount));
      if (id > limits.maxNodes)
        p.Fail(std::string(what) + " " + std::to_string(id) + " is above the node limit of " +
               std::to_string(limits.maxNodes) + (limits.raiseHint.empty() ? "" : "; " + limits.raiseHint));
      highestNode = std::max(highestNode, id);
      return id;
    };
    if (kind == "n") {
      const i64 id = nodeId("node id");
      const i64 supply = p.Integer("supply");
      p.End();
      if (!supplies.emplace(id, supply).second) p.Fail("second supply for node " + std::to_string(id));
      totalAmount += supply < 0 ? -supply : supply;
    } else {
      const i64 from = nodeId("start node");
      const i64 to = nodeId("end node");
      const i64 low = p.Integer("lower bound");
      const i64 cap = p.Integer("capacity");
      const i64 cost = p.Integer("cost");
      p.End();
      if (low > cap)
        p.Fail("lower bound " + std::to_string(low) + " exceeds capacity " + std::to_string(cap));
      if (net.ArcCount() == declaredArcs)
        p.Fail("more arcs than the " + std::to_string(declaredArcs) + " declared");
      net.startNode.push_back(from);
      net.endNode.push_back(to);
      net.lower.push_back(low);
      net.upper.push_back(cap);
      net.cost.push_back(cost);
      totalAmount += (low < 0 ? -low : low) + (cap < 0 ? -cap : cap);
      totalCost += cost < 0 ? -cost : cost;
    }
    if (totalAmount > kMaxTotal || totalCost > kMaxTotal)
      p.Fail("capacities, supplies or costs too large in total for 64-bit arithmetic");
  }
  if (in.bad()) throw FluvixException(sourceName + ": read error");
  if (!haveProblem) throw FluvixException(sourceName + ": no problem line 'p min NODES ARCS'");
  if (net.ArcCount() != declaredArcs)
    throw FluvixException(sourceName + ":" + std::to_string(problemLine) + ": problem line declares " +
                          std::to_string(declaredArcs) + " arcs but the file has " +
                          std::to_string(net.ArcCount()));
  // The solver wants at least one node, even for a file that names none.
  net.nodeCount = std::max<i64>(highestNode, 1);
  net.supply.assign(static_cast<std::size_t>(net.nodeCount), 0);
  for (const auto& [id, s] : supplies) net.supply[static_cast<std::size_t>(id - 1)] = s;
  return net;
}

DimacsNetwork ReadDimacsFile(const std::string& path, const DimacsLimits& limits) {
  // A device or pipe could give endless input, and opening a pipe could wait for ever.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) throw FluvixException(path + ": cannot open file: " + ec.message());
  if (std::filesystem::is_directory(status)) throw FluvixException(path + ": cannot open file: it is a directory");
  if (!std::filesystem::is_regular_file(status)) throw FluvixException(path + ": not a regular file");
  std::ifstream in(path);
  if (!in) throw FluvixException(path + ": cannot open file: " + std::strerror(errno));
  return ReadDimacsNetwork(in, path, limits);
}

void LoadDimacsNetwork(const DimacsNetwork& network, RelaxSolverBlocks& blocks) {
  const i64 na = network.ArcCount();
  blocks.BeginNetwork(network.nodeCount, na);
  for (i64 k = 0; k < na; ++k) {
    const auto j = static_cast<std::size_t>(k);
    blocks.SetArc(k + 1, network.startNode[j], network.endNode[j], network.lower[j],
                  network.upper[j], network.cost[j]);
  }
  for (i64 i = 0; i < network.nodeCount; ++i)
    blocks.SetNodeDeficit(i + 1, -network.supply[static_cast<std::size_t>(i)]);
}

DimacsFeasibility CheckDimacsFeasibility(const DimacsNetwork& network) {
  // Dinic's maximum flow on the residual network above the lower bounds, from a source joined to
  // every node with excess to a sink joined from every node short of water.
  const i64 n = network.nodeCount;
  const i64 source = n + 1;
  const i64 sink = n + 2;
  std::vector<i64> excess(static_cast<std::size_t>(n) + 3, 0);
  for (i64 i = 1; i <= n; ++i) excess[static_cast<std::size_t>(i)] = network.supply[static_cast<std::size_t>(i - 1)];
  for (i64 k = 0; k < network.ArcCount(); ++k) {
    const auto j = static_cast<std::size_t>(k);
    if (network.startNode[j] == network.endNode[j]) continue;  // a self-loop meets its lower bound by itself
    excess[static_cast<std::size_t>(network.startNode[j])] -= network.lower[j];
    excess[static_cast<std::size_t>(network.endNode[j])] += network.lower[j];
  }
  DimacsFeasibility result;
  for (i64 i = 1; i <= n; ++i) result.needed += std::max<i64>(excess[static_cast<std::size_t>(i)], 0);

  // The residual edges, visited twice: to count them by tail node, then to place them.
  auto forEachEdge = [&](auto&& use) {
    for (i64 k = 0; k < network.ArcCount(); ++k) {
      const auto j = static_cast<std::size_t>(k);
      if (network.startNode[j] != network.endNode[j] && network.upper[j] > network.lower[j])
        use(network.startNode[j], network.endNode[j], network.upper[j] - network.lower[j]);
    }
    for (i64 i = 1; i <= n; ++i) {
      const i64 e = excess[static_cast<std::size_t>(i)];
      if (e > 0) use(source, i, e);
      if (e < 0) use(i, sink, -e);
    }
  };
  // Edges grouped by tail node: edges[first[v] .. first[v + 1]) leave v, so that scans run
  // through memory in order; each edge knows the position of its reverse.
  struct Edge {
    i64 to;
    i64 cap;
    std::size_t reverse;
  };
  const std::size_t nodes = static_cast<std::size_t>(n) + 3;
  std::vector<std::size_t> first(nodes + 1, 0);
  forEachEdge([&](i64 from, i64 to, i64) {
    ++first[static_cast<std::size_t>(from) + 1];
    ++first[static_cast<std::size_t>(to) + 1];
  });
  for (std::size_t v = 1; v <= nodes; ++v) first[v] += first[v - 1];
  std::vector<Edge> edges(first[nodes]);
  {
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    forEachEdge([&](i64 from, i64 to, i64 cap) {
      const std::size_t forward = fill[static_cast<std::size_t>(from)]++;
      const std::size_t backward = fill[static_cast<std::size_t>(to)]++;
      edges[forward] = {to, cap, backward};
      edges[backward] = {from, 0, forward};
    });
  }
  auto tail = [&](std::size_t e) { return edges[edges[e].reverse].to; };

  std::vector<std::int32_t> level(nodes);  // 32 bits keep more of it in cache; the solver's node numbers fit
  std::vector<std::size_t> next(nodes);
  std::vector<i64> queue(nodes);
  std::vector<std::size_t> path;  // edges from the source to the current node
  for (;;) {
    std::fill(level.begin(), level.end(), -1);
    level[static_cast<std::size_t>(source)] = 0;
    std::size_t head = 0, end = 0;
    queue[end++] = source;
    while (head < end) {
      const auto v = static_cast<std::size_t>(queue[head++]);
      // Nodes as far as the sink or farther lead to it on no shortest path.
      if (level[static_cast<std::size_t>(sink)] >= 0 && level[v] >= level[static_cast<std::size_t>(sink)]) break;
      for (std::size_t e = first[v]; e < first[v + 1]; ++e) {
        if (edges[e].cap > 0 && level[static_cast<std::size_t>(edges[e].to)] < 0) {
          level[static_cast<std::size_t>(edges[e].to)] = level[v] + 1;
          queue[end++] = edges[e].to;
        }
      }
    }
    if (level[static_cast<std::size_t>(sink)] < 0) break;
    std::copy(first.begin(), first.end() - 1, next.begin());
    // Depth-first search for paths along rising levels, without recursion (paths can be long).
    path.clear();
    i64 v = source;
    for (;;) {
      if (v == sink) {
        i64 push = std::numeric_limits<i64>::max();
        for (const std::size_t e : path) push = std::min(push, edges[e].cap);
        std::size_t keep = path.size();
        for (std::size_t p = 0; p < path.size(); ++p) {
          const std::size_t e = path[p];
          edges[e].cap -= push;
          edges[edges[e].reverse].cap += push;
          if (edges[e].cap == 0 && keep == path.size()) keep = p;
        }
        result.shipped += push;
        // Go on from the tail of the first edge that is now full.
        v = tail(path[keep]);
        path.resize(keep);
        continue;
      }
      const auto vi = static_cast<std::size_t>(v);
      bool advanced = false;
      for (; next[vi] < first[vi + 1]; ++next[vi]) {
        const std::size_t e = next[vi];
        if (edges[e].cap > 0 && level[static_cast<std::size_t>(edges[e].to)] == level[vi] + 1) {
          path.push_back(e);
          v = edges[e].to;
          advanced = true;
          break;
        }
      }
      if (advanced) continue;
      level[vi] = -1;  // a dead end for the rest of this phase
      if (path.empty()) break;
      v = tail(path.back());
      path.pop_back();
      ++next[static_cast<std::size_t>(v)];
    }
  }
  return result;
}

}  // namespace Kwe::Fluvix::FluvixModel
