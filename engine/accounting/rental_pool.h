#pragma once
// Water moved between accounts outside the accrue-evaporate-release cycle: the rental pool, where
// contributors lend stored water to the rent links of their right on rent dates (returned to them
// on the accrual date), and last fill, where the water a reservoir's last-fill link brings in pays
// back the accounts that gave water to last-fill renters.
//
// Signs: a contributor's contribRent and contribLastThisSeason are positive (what it gave); a rent
// link's contribRent or contribLast is negative, its magnitude the water it holds, and its cap_own
// follows that magnitude.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Rent date, start of the step: contributors' storage into rent links, within the rent limits.
void RentPool(Model* mi);

// Every iteration with the number of solves made in the step; storage steps (odd) credit the
// last-fill water.
void UpdateLastFillToOwners(Model* mi, std::int32_t newiter);
// Each last-fill link's flow split into the owners' currentLastAccrual, in proportion to their
// outstanding contributions and never beyond them.
void CreditLastFillToOwners(Model* mi);
// End of step: the credit pays off the outstanding contributions.
void UpdateContribLast(Model* mi);

// Accrual date: rent links are emptied and the rented water goes back to its contributors.
void PutBackUnusedRentStglft(Model* mi);
// Accrual date, after the above: this season's last-fill contributions become outstanding ones.
void ShiftContribLast(Model* mi);

// The rent limit of an account in its hydrologic state (the first state without conditional rules).
std::int32_t RentLimitOf(const Model* mi, const Link* o);

}  // namespace Kwe::Fluvix::FluvixModel
