#pragma once
// The reservoir systems of a run with storage owners, and their balancing on balance dates.

#include <cstdint>
#include <vector>

#include "engine/accounting/reservoir_system.h"
#include "libfluvix/common/date.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class ResSystemList {
 public:
  // The systems of mi's reservoirs with accounts, built at once.
  explicit ResSystemList(Model* mi);

  // One system per system number, and one for each reservoir with accounts outside every system.
  void BuildResSystemArray();
  // A reservoir whose accounts take part in balancing (any owner type but a group parent's, 56).
  static bool ReservoirNodeHasOwners(const Node* n);
  // The list holds a system of this number.
  static bool AllreadyHaveSystem(std::int32_t sysnum, const std::vector<ReservoirSystem>& list);

  // Balancing on a balance date that is not the accrual date: accounts above the storage give
  // back in proportion; storage above the accounts fills last-fill claims, then space nobody has
  // lent, then any space (only the last without rent links).
  void BalanceNonAccrualDate();
  // Balancing on the accrual date: as above, but storage above the accounts fills the space beside
  // the last-fill claims first, then the claims.
  void BalanceAccrualDate();

  Model* mi;
  std::vector<ReservoirSystem> ResSystemArray;
};

// At the end of a step, after the accounting and any balancing: a system (or a reservoir with
// accounts outside every system) whose accounts hold more than its storage, by a unit or more, is
// recorded on its first reservoir; the first such step is reported as a warning naming it.
// Checks nothing when accounts release ahead for back-routing (they pay when their water arrives).
void CheckAccountsAgainstStorage(Model* n, ResSystemList& systems);

// The balancing of the end of a step on date d: raises PreBalance, balances, raises PostBalance.
// Nothing on dates that are not balance dates.
void BalanceReservoirSystems(Model* n, ResSystemList& systems, Date d);

}  // namespace Kwe::Fluvix::FluvixModel
