#include "engine/reservoirs/res_system_list.h"

#include <algorithm>
#include <climits>
#include <string>

#include "engine/reservoirs/reservoir_messages.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/calendar_dates.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Both balance dates take paper storage down to physical storage alike; they differ in the order
// in which excess physical water goes to the accounts, and in the leftover message.
template <class GiveExcess>
void Balance(std::vector<ReservoirSystem>& systems, const char* leftoverPrefix, GiveExcess give) {
  for (ReservoirSystem& s : systems) {
    const std::int32_t phys = s.SumStorageEnd();
    std::int32_t paper = s.SumStorageLeft();
    if (phys == paper) continue;
    if (phys < paper) {
      s.ReduceStglft2Stend(paper, phys);
      continue;
    }
    paper = give(s, phys, paper);
    if (phys > paper)
      Model::FireOnMessageGlobal(leftoverPrefix + std::to_string(s.sysnum) + " Physical= " + std::to_string(phys) +
                                 " Paper = " + std::to_string(paper));
  }
}

// Each step takes what the excess still left allows; paper is summed again after each.
template <class... Steps>
std::int32_t GiveInOrder(ReservoirSystem& s, std::int32_t phys, std::int32_t paper, Steps... steps) {
  // With phys 100 and paper 70 the first step is offered 30; if it places 20, paper becomes 90 and
  // the next step is offered 10. The loop ends early once paper has caught up, so a step is not
  // called with zero or negative excess.
  for (void (ReservoirSystem::*step)(std::int32_t) : {steps...}) {
    if (phys <= paper) break;
    (s.*step)(phys - paper);
    paper = s.SumStorageLeft();
  }
  return paper;
}

}  // namespace

ResSystemList::ResSystemList(Model* model) : mi(model) { BuildResSystemArray(); }

bool ResSystemList::ReservoirNodeHasOwners(const Node* n) {
  // Owner types 0 and 56 are kept out of the balancing altogether.
  return n->NodeType() == NodeTypes::Reservoir && n->mnInfo->ownerType != 0 && n->mnInfo->ownerType != 56;
}

bool ResSystemList::AllreadyHaveSystem(std::int32_t sysnum, const std::vector<ReservoirSystem>& list) {
  return std::any_of(list.begin(), list.end(), [sysnum](const ReservoirSystem& s) { return s.sysnum == sysnum; });
}

void ResSystemList::BuildResSystemArray() {
  ResSystemArray.clear();
  const std::vector<Node*>& resList = mi->mInfo->resList;
  for (Node* r : resList) {
    if (!ReservoirNodeHasOwners(r)) continue;
    const std::int32_t num = r->m->sysnum;
    // System number 0 means no shared system, so such reservoirs must not be merged: each gets a
    // system of its own. Any other number is built once, from the whole reservoir list, when its
    // first owned reservoir is met.
    if (num == 0) {
      ReservoirSystem s(0);
      s.ReservoirList.push_back(r);
      ResSystemArray.push_back(std::move(s));
    } else if (!AllreadyHaveSystem(num, ResSystemArray)) {
      ReservoirSystem s(num);
      s.AddReservoirs(num, resList);
      ResSystemArray.push_back(std::move(s));
    }
  }
}

void ResSystemList::BalanceNonAccrualDate() {
  Balance(ResSystemArray, " System ", [](ReservoirSystem& s, std::int32_t phys, std::int32_t paper) {
    if (!s.HasRentLinks()) return GiveInOrder(s, phys, paper, &ReservoirSystem::DistributeExcess2Space2Fill);
    // Last-fill claims are paid back first, then space nobody has lent, then any space.
    return GiveInOrder(s, phys, paper, &ReservoirSystem::DistributeExcess2ContribLast,
                       &ReservoirSystem::DistributeExcess2SpaceNotRented, &ReservoirSystem::DistributeExcess2Space2Fill);
  });
}

void ResSystemList::BalanceAccrualDate() {
  Balance(ResSystemArray, "System ", [](ReservoirSystem& s, std::int32_t phys, std::int32_t paper) {
    // With no last-fill contributions to repay, the excess goes to any open space; otherwise
    // accounts outside the last-fill contributions come first and the contributors after them.
    if (!s.HasRentLinks() || s.SumContribLast() <= 0)
      return GiveInOrder(s, phys, paper, &ReservoirSystem::DistributeExcess2Space2Fill);
    return GiveInOrder(s, phys, paper, &ReservoirSystem::DistributeExcess2NonContribLast,
                       &ReservoirSystem::DistributeExcess2ContribLast);
  });
}

void CheckAccountsAgainstStorage(Model* n, ResSystemList& systems) {
  // Water an account released ahead for a demand down a routing reach is charged when it arrives:
  // until then the account holds water that has left the reservoir.
  if (n->storageAccountsWithBackRouting) return;
  const int step = n->mInfo->CurrentModelTimeStepIndex;
  for (ReservoirSystem& s : systems.ResSystemArray) {
    if (s.ReservoirList.empty()) continue;
    // Every split of a gain or a charge among the accounts adds up to the whole of it, so there is
    // no rounding to allow for: a unit above the storage is water no one has.
    const std::int64_t excess = static_cast<std::int64_t>(s.SumStorageLeft()) - s.SumStorageEnd();
    if (excess <= 0) continue;
    MnInfo& first = *s.ReservoirList.front()->mnInfo;
    const auto most = static_cast<std::int32_t>(std::min<std::int64_t>(excess, INT32_MAX));
    first.accountsAboveMost = std::max(first.accountsAboveMost, most);
    if (first.accountsAboveSteps++ > 0) continue;
    first.accountsAboveFirstStep = step;
    std::string who;
    for (const Node* r : s.ReservoirList) who += (who.empty() ? "" : ", ") + std::string("'") + r->name + "'";
    const std::string what = s.ReservoirList.size() > 1 ? "reservoirs " + who + " (reservoir system " + std::to_string(s.sysnum) + ")"
                                                       : "reservoir " + who;
    const Date d = n->TimeStepManager->Index2Date(step, TypeIndexes::ModelIndex);
    Model::FireOnErrorGlobal(std::string(ReservoirMessages::kAccountsAboveStorage) + what + " hold " +
                             std::to_string(s.SumStorageLeft()) + " at the end of step " + std::to_string(step) + " (" +
                             d.ToIsoString() + "), " + std::to_string(excess) + " more than the " +
                             std::to_string(s.SumStorageEnd()) + " stored");
  }
}

void BalanceReservoirSystems(Model* n, ResSystemList& systems, Date d) {
  // An accrual date that is not also a balance date does nothing, and neither event is raised.
  if (!IsBalanceDate(n, d)) return;
  n->FirePreBalance();
  if (IsAccrualDate(n, d)) systems.BalanceAccrualDate();
  else systems.BalanceNonAccrualDate();
  n->FirePostBalance();
}

}  // namespace Kwe::Fluvix::FluvixModel
