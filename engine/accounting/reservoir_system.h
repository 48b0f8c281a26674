#pragma once
// A reservoir system: reservoirs balanced together, comparing their physical storage (end
// storages) with the storage their owners hold on paper (storage left).

#include <cstdint>
#include <vector>

#include "engine/accounting/constraint.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class ReservoirSystem {
 public:
  explicit ReservoirSystem(std::int32_t sysnum) : sysnum(sysnum) {}

  // Every reservoir of resList with owners and this system number, in list order.
  void AddReservoirs(std::int32_t sysnum, const std::vector<Node*>& resList);

  bool HasRentLinks() const;
  std::int32_t SumStorageEnd() const;
  std::int32_t SumStorageLeft() const;

  void ReduceStglft2Stend(std::int32_t sumStglft, std::int32_t sumStend);
  void DistributeExcess2Space2Fill(std::int32_t space2fill);

  diststr* BuildDistributionListAllStglft() const;
  diststr* BuildDistributionListOfSpace2FillAccrualLinks() const;
  diststr* BuildDistributionListOfSpace2FillOwnerLinks(Link* accrual) const;

  static void UpdateStorageLeftPlus(diststr* list);
  static void UpdateStorageLeftMinus(diststr* list);
  static void CheckSums2Capown(diststr* list);

  std::vector<Node*> ReservoirList;
  std::int32_t sysnum = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
