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
  explicit ResSystemList(Model* mi);

  void BuildResSystemArray();
  static bool ReservoirNodeHasOwners(const Node* n);
  static bool AllreadyHaveSystem(std::int32_t sysnum, const std::vector<ReservoirSystem>& list);

  void BalanceNonAccrualDate();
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
