#pragma once
// A basin read from a model file whose solver network is built the way a run builds it, without
// the refusal of the processes a run does not simulate yet, so the storage-account routines can be
// driven by hand or through the operating loop.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/accounting/constraint.h"
#include "engine/driver/operate.h"
#include "engine/network/prepare.h"
#include "engine/network/setnet.h"
#include "tests/driver/run_support.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

// Account state of the owners at the end of each step, and the reservoir's physical storage.
struct AccountStep {
  std::map<std::string, int> stglft;
  std::map<std::string, int> accrual;
  int storage = 0;
};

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

}  // namespace Kwe::Fluvix::FluvixModel::Testing
