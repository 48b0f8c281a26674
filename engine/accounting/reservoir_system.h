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
  // An empty system with this number (m.sysnum of its reservoirs).
  explicit ReservoirSystem(std::int32_t sysnum) : sysnum(sysnum) {}

  // Every reservoir of resList with owners and this system number, in list order.
  void AddReservoirs(std::int32_t sysnum, const std::vector<Node*>& resList);

  // Some accrual link of the system's reservoirs has rent links.
  bool HasRentLinks() const;
  // End storage (stend) of the system's reservoirs, summed.
  std::int32_t SumStorageEnd() const;
  // Storage left (stglft) of the system's accounts, summed; a negative one is reported, not added.
  std::int32_t SumStorageLeft() const;
  // Empty space of the owners not committed to rent or last fill.
  std::int32_t SumSpaceNotRented() const;
  // Outstanding last-fill contributions, and the empty space of their contributors beside them.
  std::int32_t SumContribLast() const;
  std::int32_t SumNonContribLastSpace() const;

  // Takes the accounts' excess over the physical storage off them, in proportion to what each holds.
  void ReduceStglft2Stend(std::int32_t sumStglft, std::int32_t sumStend);
  // Excess water (physical above paper) given to the accounts, each in its own order of
  // precedence: by accrual-link cost between rights, then in proportion within a right.
  void DistributeExcess2ContribLast(std::int32_t space2fill);
  void DistributeExcess2SpaceNotRented(std::int32_t space2fill);
  void DistributeExcess2Space2Fill(std::int32_t space2fill);
  void DistributeExcess2NonContribLast(std::int32_t space2fill);

  // Distribution lists (the caller releases them) over the system's accrual links (by accrual
  // link cost) or over one accrual link's owners: every account by its storage left; then the
  // outstanding last-fill contributions, the space not committed to rent, the space left to fill,
  // and the space beside the last-fill contributions.
  diststr* BuildDistributionListAllStglft() const;
  diststr* BuildDistributionListOfContribLastAccrualLinks() const;
  diststr* BuildDistributionListOfContribLastOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfSpaceNotRentedAccrualLinks() const;
  diststr* BuildDistributionListOfSpaceNotRentedOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfSpace2FillAccrualLinks() const;
  diststr* BuildDistributionListOfSpace2FillOwnerLinks(Link* accrual) const;
  diststr* BuildDistributionListOfAccrualLinksMinusContribLast() const;
  diststr* BuildDistributionListOfOwnerLinksMinusContribLast(Link* accrual) const;

  // Adds each record's share to its account's storage left and accrual, within its capacity.
  static void UpdateStorageLeftPlus(diststr* list);
  // Takes each record's share off its account's storage left, not below 0.
  static void UpdateStorageLeftMinus(diststr* list);
  // Takes each record's share off its account's outstanding last-fill contribution.
  static void UpdateContribLast(diststr* list);
  // Truncates an account that holds more than its capacity, and its last-fill contributions to the
  // space it has.
  static void CheckSums2Capown(diststr* list);

  std::vector<Node*> ReservoirList;
  std::int32_t sysnum = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
