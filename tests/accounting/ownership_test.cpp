// Ownership and accrual bookkeeping: the routines on small networks built by setnet, and a basin
// whose two rights accrue through a wet season, run through the operating loop. Expected values
// are worked by hand from the accounting rules in the comments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "engine/accounting/constraint.h"
#include "engine/accounting/ownership.h"
#include "engine/driver/operate.h"
#include "engine/driver/process_coverage.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "libfluvix/common/fluvix_exception.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// Account state of the owners at the end of each step, and the reservoir's physical storage.
struct AccountStep {
  std::map<std::string, int> stglft;
  std::map<std::string, int> accrual;
  int storage = 0;
};

// Builds the solver network of a basin the way a run does, without the refusal of the processes
// a run does not simulate yet, so the bookkeeping can be driven by hand or through the loop.
class AccountBasin : public RunBasin {
 public:
  explicit AccountBasin(const std::string& file) : RunBasin(file), scope_(model) {}

  void Build() {
    sortstrInit();
    diststrInit();
    model->mInfo = std::make_unique<MinfoStr>(model->NextNodeNum, model->NextLinkNum);
    ASSERT_EQ(setnet(model), 0);
    model->LoadArraysFromTimeSeries();
    prepnet(model);
  }

  // Runs the operating loop, recording every owner's account and the reservoir's storage at the
  // end of each step (read at the first iteration of the next step, after the roll-over, and
  // once more after the last step).
  void RunLoop(const std::string& reservoir) {
    Build();
    model->IterTop.Add([this, reservoir] {
      const MinfoStr& info = *model->mInfo;
      if (info.Iteration != 0 || info.CurrentModelTimeStepIndex == 0) return;
      AccountStep s;
      for (int k = 0; k < info.ownerListLen; ++k) {
        const Link* o = info.ownerList[k];
        s.stglft[o->name] = o->mrlInfo->prevstglft;
        s.accrual[o->name] = o->mrlInfo->prevownacrul;
      }
      s.storage = N(reservoir)->mnInfo->start;
      accounts.push_back(s);
    });
    operate(model, model);
    const MinfoStr& info = *model->mInfo;
    AccountStep s;
    for (int k = 0; k < info.ownerListLen; ++k) {
      const Link* o = info.ownerList[k];
      s.stglft[o->name] = o->mrlInfo->stglft;
      s.accrual[o->name] = o->mrlInfo->own_accrual;
    }
    s.storage = N(reservoir)->mnInfo->stend;
    accounts.push_back(s);
  }

  std::vector<int> Stglft(const std::string& owner) const {
    std::vector<int> out;
    for (const AccountStep& s : accounts) out.push_back(s.stglft.at(owner));
    return out;
  }

  std::vector<AccountStep> accounts;

 private:
  DistributionRunScope scope_;
};

// ---- The basin through the loop ---------------------------------------------------------------

// 100 units a month reach the reservoir, whose target (1000) asks for all of it. The senior right
// (cost -30) takes all it may before the junior (cost -20): 100 a month until its season cap of
// 300 is reached after March, then the junior 100 a month until its 200 after May; from June both
// rights are full and their links are closed below target, so the water passes the bypass.
//   end of step   Jan Feb Mar Apr May Jun Jul
//   A (senior)    100 200 300 300 300 300 300
//   B (junior)      0   0   0 100 200 200 200
//   storage       100 200 300 400 500 500 500
TEST(OwnershipRun, TwoRightsAccrueInRightOrderAndTheAccountsHoldTheStorage) {
  AccountBasin b("two_rights.json");
  // The basin is still refused by the engine entry: its owners would release through the demand
  // releases from storage accounts, which the engine does not make yet.
  b.Build();
  EXPECT_EQ(FirstProcessNotSimulated(b.model), "storage accounts (owner links)");

  AccountBasin run("two_rights.json");
  run.RunLoop("R");
  EXPECT_THAT(run.balanceFaults, ::testing::IsEmpty());
  EXPECT_THAT(run.Stglft("ownA"), ::testing::ElementsAre(100, 200, 300, 300, 300, 300, 300));
  EXPECT_THAT(run.Stglft("ownB"), ::testing::ElementsAre(0, 0, 0, 100, 200, 200, 200));
  for (const AccountStep& s : run.accounts) {
    EXPECT_EQ(s.stglft.at("ownA") + s.stglft.at("ownB"), s.storage);
    EXPECT_EQ(s.accrual.at("ownA"), s.stglft.at("ownA"));  // nothing released: accrued = held
  }
  EXPECT_THAT(run.Storages("R"), ::testing::ElementsAre(100, 200, 300, 400, 500, 500, 500));
  EXPECT_THAT(run.Flows("senior"), ::testing::ElementsAre(100, 100, 100, 0, 0, 0, 0));
  EXPECT_THAT(run.Flows("junior"), ::testing::ElementsAre(0, 0, 0, 100, 100, 0, 0));
  // With owner links a step ends only after a storage solve, and not before 8 solves.
  for (const StepResult& s : run.results) {
    EXPECT_GE(s.iterations, 8);
    EXPECT_EQ(s.iterations % 2, 0);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
