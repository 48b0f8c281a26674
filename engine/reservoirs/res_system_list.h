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
  int stepsSinceBalance = 0;  // steps ended since the last balance date (the check of the accounts)
};

// At the end of a step, after the accounting and any balancing: a system (or a reservoir with
// accounts outside every system) whose accounts hold more than its storage, beyond what the
// rounding of the step's splits can leave, is recorded on its first reservoir; the first such
// step is reported as a warning naming it.
// `balanced`: the step was a balance date. Checks nothing when accounts release ahead for
// back-routing (they pay when their water arrives).
void CheckAccountsAgainstStorage(Model* n, ResSystemList& systems, bool balanced);
// What the rounding of the splits may leave in the accounts beyond the storage, so many steps
// after the last balancing (or the start of the run).
std::int32_t AccountRoundingAllowance(int stepsSinceBalance);

// The balancing of the end of a step on date d: raises PreBalance, balances, raises PostBalance.
// Nothing on dates that are not balance dates.
void BalanceReservoirSystems(Model* n, ResSystemList& systems, Date d);

}  // namespace Kwe::Fluvix::FluvixModel
