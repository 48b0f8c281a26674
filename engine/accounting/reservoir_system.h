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
  // Empty space of the owners not committed to rent or last fill.
  std::int32_t SumSpaceNotRented() const;
  // Outstanding last-fill contributions, and the empty space of their contributors beside them.
  std::int32_t SumContribLast() const;
  std::int32_t SumNonContribLastSpace() const;

  void ReduceStglft2Stend(std::int32_t sumStglft, std::int32_t sumStend);
  // Excess water (physical above paper) given to the accounts, each in its own order of
  // precedence: by accrual-link cost between rights, then in proportion within a right.
  void DistributeExcess2ContribLast(std::int32_t space2fill);
  void DistributeExcess2SpaceNotRented(std::int32_t space2fill);
  void DistributeExcess2Space2Fill(std::int32_t space2fill);
  void DistributeExcess2NonContribLast(std::int32_t space2fill);

  diststr* BuildDistributionListAllStglft() const;
  diststr* BuildDistributionListOfContribLastAccrualLinks() const;
  diststr* BuildDistributionListOfContribLastOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfSpaceNotRentedAccrualLinks() const;
  diststr* BuildDistributionListOfSpaceNotRentedOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfSpace2FillAccrualLinks() const;
  diststr* BuildDistributionListOfSpace2FillOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfAccrualLinksMinusContribLast() const;
  diststr* BuildDistributionListOfOwnerLinksMinusContribLast(Link* accrual) const;

  static void UpdateStorageLeftPlus(diststr* list);
  static void UpdateStorageLeftMinus(diststr* list);
  static void UpdateContribLast(diststr* list);
  static void CheckSums2Capown(diststr* list);

  std::vector<Node*> ReservoirList;
  std::int32_t sysnum = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
