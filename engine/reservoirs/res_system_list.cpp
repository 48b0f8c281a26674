#include "engine/reservoirs/res_system_list.h"

#include <algorithm>
#include <string>

#include "engine/driver/driver_messages.h"
#include "engine/driver/hydrologic_state.h"
#include "libfluvix/common/fluvix_exception.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// The rent and last-fill orders of giving excess water are not built; the coverage check refuses
// such basins before a run, so reaching one here is a fault.
void RefuseRentAndLastFill(const ReservoirSystem& s) {
  bool lastFill = false;
  for (const Node* r : s.ReservoirList) lastFill = lastFill || r->m->lastFillLink;
  if (s.HasRentLinks() || lastFill)
    throw FluvixException(std::string(DriverMessages::kNotSimulated) + "rent links and last fill in reservoir system balancing");
}

// Both balance dates reduce paper storage to physical storage alike; without rent links and last
// fill (all this build runs) they give excess water to the space to fill alike too, and differ
// only in the leftover message.
void BalanceWithoutRent(std::vector<ReservoirSystem>& systems, const char* leftoverPrefix) {
  for (ReservoirSystem& s : systems) {
    const std::int32_t phys = s.SumStorageEnd();
    std::int32_t paper = s.SumStorageLeft();
    if (phys == paper) continue;
    if (phys < paper) {
      s.ReduceStglft2Stend(paper, phys);
      continue;
    }
    RefuseRentAndLastFill(s);
    s.DistributeExcess2Space2Fill(phys - paper);
    paper = s.SumStorageLeft();
    if (phys > paper)
      Model::FireOnMessageGlobal(leftoverPrefix + std::to_string(s.sysnum) + " Physical= " + std::to_string(phys) +
                                 " Paper = " + std::to_string(paper));
  }
}

}  // namespace

ResSystemList::ResSystemList(Model* model) : mi(model) { BuildResSystemArray(); }

bool ResSystemList::ReservoirNodeHasOwners(const Node* n) {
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

void ResSystemList::BalanceNonAccrualDate() { BalanceWithoutRent(ResSystemArray, " System "); }

void ResSystemList::BalanceAccrualDate() { BalanceWithoutRent(ResSystemArray, "System "); }

void BalanceReservoirSystems(Model* n, ResSystemList& systems, Date d) {
  if (!IsBalanceDate(n, d)) return;
  n->FirePreBalance();
  if (IsAccrualDate(n, d)) systems.BalanceAccrualDate();
  else systems.BalanceNonAccrualDate();
  n->FirePostBalance();
}

}  // namespace Kwe::Fluvix::FluvixModel
