/*
 * Writes the network's links and flows to text dump files and reports nodes whose flows do not sum
 * to zero. Both dump files are opt-in: the first call looks for a trigger file beside the model
 * and opens the output, and later calls append to it or return at once. Open handles, the node
 * list and the first-call flags live in a per-run DumpState, which the close functions put back so
 * that a later dump can start over. Link rows come from LinkDumpLine, whose layout the per-node
 * dump picks with getLinkDumpType.
 */
#include "engine/output/dumps.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "engine/context/run_context.h"
#include "engine/output/text_output.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

constexpr std::size_t kMaxDumpNodes = 2000;
constexpr const char* kHeader = "Link  From  To     Lower Bound    Current Flow    Upper Bound    Unit Cost\n";

struct DumpState {
  bool firstDumpMLB = true;  // the per-node dump has not looked for its node list yet
  std::FILE* fpdumpmlb = nullptr;
  std::vector<long> dumpnodes;
  // True while dumpAll still has to look for its trigger file.
  bool firstDumpAll = true;
  // Set once that search finds nothing, so later dumpAll calls return without touching the disk.
  bool firstDumpAllIgnore = false;
  std::FILE* fpLocal = nullptr;
};

// The current run's.
DumpState& State() { return RunContext::Current().Get<DumpState>(RunSlot::Dumps); }

// Keeps the trailing separator so that a file name can be appended directly: "runs/a.xy" gives
// "runs/". A name without a separator gives "", which makes the paths relative to the working
// directory.
std::string Folder(const Model* mi) {
  const auto slash = mi->fname.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : mi->fname.substr(0, slash + 1);
}

// The model's file name without its extension.
std::string BaseName(const Model* mi) {
  std::string name = mi->fname;
  SetFileExtension(name, nullptr);
  return name;
}

// The first of the candidates that can be opened for reading, or "".
std::string FindTrigger(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (std::ifstream(c)) return c;
  return {};
}

// Writes by length with no format parsing, so a percent sign in a label is harmless.
void Put(std::FILE* f, const std::string& s) { std::fwrite(s.data(), 1, s.size(), f); }

std::string StepLine(const Model* mi, const char* label) {
  const MinfoStr& info = *mi->mInfo;
  long iteration = info.Iteration;
  // Under this label the printed iteration is one lower, so an Iteration of 5 shows as 4. The null
  // test comes first because a std::string cannot be built from a null pointer.
  if (label && std::string(label) == kSecondStorageStep) --iteration;
  const Date d = mi->TimeStepManager ? mi->TimeStepManager->Index2Date(info.CurrentModelTimeStepIndex, TypeIndexes::ModelIndex)
                                     : Date();
  char buf[128];
  std::snprintf(buf, sizeof buf, "ModelTimeStepIndex %ld, iter %ld (%2ld/%2ld/%4ld)\n",
                static_cast<long>(info.CurrentModelTimeStepIndex), iteration, static_cast<long>(d.Month()),
                static_cast<long>(d.Day()), static_cast<long>(d.Year()));
  return buf;
}

// Both lists are walked until their end or the first cell without a link. Each link is also
// checked against the node that lists it, and a mismatch is written into the dump without stopping
// it.
void DumpNodeLinks(std::FILE* f, const Node* n) {
  Put(f, "all arcs for Node " + std::to_string(n->number) + "\n");
  Put(f, kHeader);
  Put(f, "incoming links\n");
  for (const LinkList* c = n->in; c && c->link; c = c->next) {
    const Link* l = c->link;
    if (l->to != n) {
      Put(f, "Link " + std::to_string(l->number) + " on the wrong node - xyfile problem\n");
    }
    // A link that starts and ends at the same node is left out unless it carries mrlInfo.
    if (l->from == l->to && !l->mrlInfo) continue;
    Put(f, LinkDumpLine(l, getLinkDumpType(l)));
  }
  Put(f, "outgoing links\n");
  for (const LinkList* c = n->out; c && c->link; c = c->next) {
    const Link* l = c->link;
    if (l->from != n) {
      Put(f, "Link " + std::to_string(l->number) + " on the wrong node - xyfile problem\n");
    }
    if (l->from == l->to && !l->mrlInfo) continue;
    Put(f, LinkDumpLine(l, getLinkDumpType(l)));
  }
  Put(f, "\n");
}

}  // namespace

// Compares the link's address with the special links recorded at its two ends, skipping an end
// that is null or has no mnInfo. The first match wins, so the order of the tests matters: a link
// that is both the infLink of its to node and the targetLink of its from node yields 2.
int getLinkDumpType(const Link* l) {
  const MnInfo* from = l->from ? l->from->mnInfo.get() : nullptr;
  const MnInfo* to = l->to ? l->to->mnInfo.get() : nullptr;
  if (to && to->infLink == l) return 2;
  if (from && from->targetLink == l) return 3;
  if (from && from->evapLink == l) return 10;
  if (from && from->excessStoLink == l) return 4;
  if (from && from->demLink == l) return 5;
  if (from && from->spillLink == l) return 7;
  if (from && from->gwoutLink == l) return 8;
  if (to && to->gwrtnLink == l) return 9;
  if (from && from->flowThroughReturnLink == l) return 11;
  return 1;
}

// Needs a non-null mlInfo; a missing end prints as 0. In the special types a word replaces one
// node number, and the next field's width shrinks to match: TARGSTO, a space and 11 digits fill 19
// columns, as do a 4-digit node, a space and 14 digits. The columns line up while the numbers fit
// their widths.
std::string LinkDumpLine(const Link* l, int type) {
  const MlInfo& r = *l->mlInfo;
  const long num = l->number;
  const long from = l->from ? l->from->number : 0;
  const long to = l->to ? l->to->number : 0;
  const long lo = r.lo, flow = r.flow, hi = r.hi, cost = r.cost;
  char buf[160];
  switch (type) {
    case 2: std::snprintf(buf, sizeof buf, "%4ld INFL %4ld %14ld %14ld %14ld %14ld\n", num, to, lo, flow, hi, cost); break;
    case 3: std::snprintf(buf, sizeof buf, "%4ld %4ld TARGSTO %11ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 10: std::snprintf(buf, sizeof buf, "%4ld %4ld EVAP    %11ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 4: std::snprintf(buf, sizeof buf, "%4ld %4ld FINSTO %12ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 5: std::snprintf(buf, sizeof buf, "%4ld %4ld DEMAND %12ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 7: std::snprintf(buf, sizeof buf, "%4ld %4ld SPILL %13ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 8: std::snprintf(buf, sizeof buf, "%4ld %4ld  GW  %14ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    case 9: std::snprintf(buf, sizeof buf, "%4ld  GW  %4ld %14ld %14ld %14ld %14ld\n", num, to, lo, flow, hi, cost); break;
    case 11: std::snprintf(buf, sizeof buf, "%4ld %4ld FTRTN %13ld %14ld %14ld %14ld\n", num, from, lo, flow, hi, cost); break;
    default: std::snprintf(buf, sizeof buf, "%4ld %4ld %4ld %14ld %14ld %14ld %14ld\n", num, from, to, lo, flow, hi, cost); break;
  }
  return buf;
}

void dumpmlb(const char* label, Model* mi) {
  DumpState& s = State();
  if (s.firstDumpMLB) {
    // Cleared before the search, so a missing list is not looked for again on every call.
    s.firstDumpMLB = false;
    const std::string folder = Folder(mi), base = BaseName(mi);
    const std::string list = FindTrigger({folder + "NDUMP", folder + "ndump.txt", base + ".nd", base + ".nd.txt"});
    if (list.empty()) return;
    std::ifstream in(list);
    // Reading stops at 0, at text that is not a number, at the end of the file or at the cap: "12
    // 7 0 9" selects nodes 12 and 7.
    long k = 0;
    while (s.dumpnodes.size() < kMaxDumpNodes && in >> k && k != 0) s.dumpnodes.push_back(k);
    s.fpdumpmlb = std::fopen((folder + kDumpFileName).c_str(), "w");
    if (!s.fpdumpmlb) {
      if (!s.dumpnodes.empty()) Model::FireOnErrorGlobal("could not open DUMPFILE...");
      s.dumpnodes.clear();
      return;
    }
    if (s.dumpnodes.size() >= kMaxDumpNodes) Model::FireOnErrorGlobal("maximum number of dump nodes exceeded - TRUNCATING LIST");
    mi->FireOnMessage("ndumps = " + std::to_string(s.dumpnodes.size()));
    for (std::size_t j = 0; j < s.dumpnodes.size(); ++j)
      mi->FireOnMessage("dnodes[" + std::to_string(j) + "] = " + std::to_string(s.dumpnodes[j]));
  }
  if (!s.fpdumpmlb) return;
  std::FILE* f = s.fpdumpmlb;
  Put(f, StepLine(mi, label));
  const MinfoStr& info = *mi->mInfo;
  for (const long k : s.dumpnodes) {
    // Listed numbers come from a user's file, so those outside nList are skipped before they are
    // used as an index.
    if (k < 0 || k >= info.nListLen || static_cast<std::size_t>(k) >= info.nList.size()) continue;
    const Node* n = info.nList[static_cast<std::size_t>(k)];
    if (!n) continue;
    if (label) Put(f, std::string(label) + "\n");
    DumpNodeLinks(f, n);
    // A reservoir with balance links gets a second block for its resBalanceNode, which need not be
    // in the list.
    if (n->NodeType() == NodeTypes::Reservoir && n->m && n->m->resBalance && n->mnInfo->balanceLinks &&
        n->mnInfo->resBalanceNode)
      DumpNodeLinks(f, n->mnInfo->resBalanceNode);
  }
  Put(f, "\n\n");
}

void dumpAll(const char* label, Model* mi) {
  DumpState& s = State();
  if (s.firstDumpAllIgnore) return;
  if (s.firstDumpAll) {
    s.firstDumpAll = false;
    const std::string folder = Folder(mi), base = BaseName(mi);
    if (FindTrigger({folder + "ARCDUMP", folder + "arcdump.txt", base + ".ad", base + ".ad.txt"}).empty()) {
      s.firstDumpAllIgnore = true;
      return;
    }
    s.fpLocal = std::fopen((folder + kArcDumpFileName).c_str(), "w");
    if (s.fpLocal) Put(s.fpLocal, "\n");
  }
  if (!s.fpLocal) return;
  std::FILE* f = s.fpLocal;
  if (label) Put(f, std::string(label) + "\n");
  Put(f, StepLine(mi, label));
  Put(f, kHeader);
  // Type 1 is passed for every link, so rows show plain node numbers at both ends.
  for (const Link* l = mi->firstLink; l; l = l->next) Put(f, LinkDumpLine(l, 1));
}

// Turns the full dump on without a trigger file. A file that is already open is kept, so its
// earlier text is not truncated.
void setDumpAll(Model* mi) {
  DumpState& s = State();
  if (!s.fpLocal) s.fpLocal = std::fopen((Folder(mi) + kArcDumpFileName).c_str(), "w");
  s.firstDumpAll = false;
  s.firstDumpAllIgnore = false;
}

std::int32_t DumpInfeasNodes(const char* label, Model* mi) {
  long long total = 0;
  bool any = false;
  const LoopArrays& a = mi->mInfo->Arrays(*mi);
  std::vector<std::int64_t>& sums = a.nodeSums;
  sums.assign(a.nodes.size(), 0);
  // One pass over the cells adds each signed flow to its node's sum, widened to 64 bits first:
  // flows of 10 with sign 1 and 7 with sign -1 leave an imbalance of 3.
  for (const LoopArrays::Cell& c : a.cells) sums[static_cast<std::size_t>(c.node)] += c.sign * static_cast<std::int64_t>(c.link->flow);
  for (std::size_t k = 0; k < a.nodes.size(); ++k) {
    const Node* n = a.nodes[k];
    const long long imbalance = sums[k];
    if (imbalance == 0) continue;
    if (!any && label) Model::FireOnErrorGlobal(label);
    any = true;
    Model::FireOnErrorGlobal(kSumFailed + std::to_string(n->number) + kSumFailedBy + std::to_string(imbalance));
    total += imbalance;
  }
  // The result rests on this flag and not on the total, since imbalances of 5 and -5 add up to 0.
  if (!any) return 0;
  Model::FireOnErrorGlobal(kTotalInfeasSum + std::to_string(total));
  return 1;
}

void closefpdumpmlb() {
  DumpState& s = State();
  if (s.fpdumpmlb) std::fclose(s.fpdumpmlb);
  s.fpdumpmlb = nullptr;
  // Reading the list appends to this vector, so it must be empty before the next first call.
  s.dumpnodes.clear();
  s.firstDumpMLB = true;
  s.firstDumpAll = true;
  s.firstDumpAllIgnore = false;
}

void closefpLocal() {
  DumpState& s = State();
  if (s.fpLocal) std::fclose(s.fpLocal);
  s.fpLocal = nullptr;
  s.firstDumpAll = true;
}

}  // namespace Kwe::Fluvix::FluvixModel
