/*
 * Gives every solve of the process its own record in a text file. Start registers an observer with
 * the solver, which then calls Record after each solve until Finish or the destructor removes it.
 * Record writes the solve's identity and arc flows first, then asks the tie check which arcs are
 * open and groups them by component. The real and demand arc numbers of each network come once,
 * ahead of its first solve, so that a reader can pick those arcs out of the flow lines.
 */
#include "engine/output/solve_dump.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "engine/solver/solver_interface.h"
#include "engine/solver/tie_check.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Feeds v in as eight bytes, lowest first, by shifting instead of reading memory, so the hash does
// not depend on the machine's byte order. Each byte is xored in before the multiplication, and
// changing that order changes every fingerprint.
void Mix(std::uint64_t& h, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) {
    h ^= u & 0xffU;
    h *= 1099511628211ULL;
    u >>= 8;
  }
}

// The arc numbers of the network's real links and of its demands' delivery links.
void WriteLinks(std::ofstream& out, const Model* mi, const char* network) {
  const MinfoStr& info = *mi->mInfo;
  out << "real " << network;
  for (int i = 0; i < info.realLinkListLen; ++i)
    if (const Link* l = info.realLinkList[static_cast<std::size_t>(i)]) out << ' ' << l->number;
  out << "\ndemand " << network;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    if (n && n->mnInfo && n->mnInfo->demLink) out << ' ' << n->mnInfo->demLink->number;
  }
  out << '\n';
}

}  // namespace

std::uint64_t NetworkFingerprint(const Model* mi) {
  std::uint64_t h = 14695981039346656037ULL;
  // Nodes and links are numbered from 1 and the Next numbers are one past the last, so the count
  // is NextNodeNum - 1 and the loop below starts at 1.
  Mix(h, mi->NextNodeNum - 1);
  const MinfoStr& info = *mi->mInfo;
  for (std::int32_t k = 1; k < mi->NextLinkNum; ++k) {
    const Link* l = info.lList[static_cast<std::size_t>(k)];
    const MlInfo& r = *l->mlInfo;
    Mix(h, l->from->number);
    Mix(h, l->to->number);
    Mix(h, r.lo);
    Mix(h, r.hi);
    Mix(h, r.cost);
  }
  return h;
}

SolveDump::~SolveDump() {
  // The observer holds this object's address, so it must be gone before the object is.
  if (listening_) SetSolveObserver(main_, {});
}

bool SolveDump::Start(const std::string& path, Model* main) {
  file_.open(path, std::ios::out | std::ios::trunc);
  if (!file_) return false;
  main_ = main;
  file_ << "fluvix solves 1\n";
  SetSolveObserver(main_, [this](Model* mi) { Record(mi); });
  listening_ = true;
  return true;
}

bool SolveDump::Finish() {
  if (listening_) SetSolveObserver(main_, {});
  listening_ = false;
  if (!file_.is_open()) return false;
  file_.close();
  // A stream error stays set until it is cleared, so this one test also covers every write made by
  // Record during the run.
  return !file_.fail();
}

void SolveDump::Record(Model* mi) {
  if (!mi->mInfo) return;
  const bool isMain = mi == main_;
  const char* network = isMain ? "main" : "lookahead";
  bool& linksWritten = isMain ? mainLinksWritten_ : lookAheadLinksWritten_;
  if (!linksWritten) {
    WriteLinks(file_, mi, network);
    linksWritten = true;
  }
  const MinfoStr& info = *mi->mInfo;
  char fingerprint[24];
  std::snprintf(fingerprint, sizeof fingerprint, "%016llx", static_cast<unsigned long long>(NetworkFingerprint(mi)));
  file_ << "solve " << ++solves_ << ' ' << network << " step " << info.CurrentModelTimeStepIndex << " iteration "
        << info.Iteration << " feasible " << (info.ada_feasible ? 1 : 0) << " nodes " << (mi->NextNodeNum - 1)
        << " arcs " << (mi->NextLinkNum - 1) << " network " << fingerprint << "\nflow";
  for (std::int32_t k = 1; k < mi->NextLinkNum; ++k) file_ << ' ' << info.lList[static_cast<std::size_t>(k)]->mlInfo->flow;
  file_ << '\n';
  std::vector<ResidualArc> arcs;
  // Without a residual the record ends here with "open none" and has no stake line.
  if (!LastSolveResidual(mi, arcs)) {
    file_ << "open none\n";
    return;
  }
  const OpenFlows flows = FindOpenFlows(mi->NextNodeNum - 1, arcs);
  // Open arcs as number/component; then, per component with an open real link or demand, the
  // most water that could move around one open cycle through one of them (the engine's closure
  // arcs alone make cycles of unbounded water in any step with water to spare).
  std::vector<unsigned char> userArc(arcs.size(), 0);
  for (int i = 0; i < info.realLinkListLen; ++i)
    if (const Link* l = info.realLinkList[static_cast<std::size_t>(i)]; l && l->number > 0 && l->number < mi->NextLinkNum)
      userArc[static_cast<std::size_t>(l->number)] = 1;
  for (int i = 0; i < info.realNodesListLen; ++i) {
    const Node* n = info.realNodesList[static_cast<std::size_t>(i)];
    if (n && n->mnInfo && n->mnInfo->demLink && n->mnInfo->demLink->number < mi->NextLinkNum)
      userArc[static_cast<std::size_t>(n->mnInfo->demLink->number)] = 1;
  }
  // Equal-share slices are written as their demand's link, once.
  std::vector<std::int32_t> linkOf(arcs.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) linkOf[k] = static_cast<std::int32_t>(k);
  if (const std::vector<SolverArcLink> owners = LastSolveArcLinks(mi); owners.size() == arcs.size())
    for (std::size_t k = 1; k < arcs.size(); ++k) {
      // A slice takes over both the number and the user mark of the link it belongs to.
      linkOf[k] = owners[k].link;
      userArc[k] = userArc[static_cast<std::size_t>(owners[k].link)];
    }
  std::map<std::int32_t, std::vector<std::size_t>> byComponent;
  std::map<std::int32_t, bool> withUserArc;
  std::set<std::int32_t> written;
  file_ << "open";
  for (std::size_t k = 1; k < arcs.size(); ++k) {
    if (!flows.open[k]) continue;
    const std::int32_t c = flows.component[static_cast<std::size_t>(arcs[k].from)];
    byComponent[c].push_back(k);
    if (userArc[k]) withUserArc[c] = true;
    // Every slice goes into byComponent, but the link is written once. If arcs 7 and 12 both
    // belong to link 7 in component 3, the line gets a single " 7/3".
    if (written.insert(linkOf[k]).second) file_ << ' ' << linkOf[k] << '/' << c;
  }
  file_ << "\nstake";
  for (const auto& [c, ks] : byComponent)
    if (withUserArc[c]) file_ << ' ' << c << '/' << LargestOpenAmount(arcs, ks, userArc);
  file_ << '\n';
}

}  // namespace Kwe::Fluvix::FluvixModel
