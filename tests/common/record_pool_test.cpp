// The record pools: records made at once on two threads each lie in order in blocks of their own
// thread, and records outlive the thread that made them.

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

// Whether records come from the pools (sanitizer builds use the system's allocator).
bool Pooled() {
  auto a = std::make_unique<Node>();
  auto b = std::make_unique<Node>();
  return reinterpret_cast<std::uintptr_t>(b.get()) - reinterpret_cast<std::uintptr_t>(a.get()) == sizeof(Node);
}

TEST(RecordPools, RecordsMadeAtOnceOnTwoThreadsLieInOrderEachInItsOwnThreadsBlocks) {
  if (!Pooled()) GTEST_SKIP() << "the pools are off in this build";
  constexpr int kRecords = 200;
  std::vector<std::unique_ptr<Node>> made[2];
  std::barrier step(2);
  const auto make = [&](int t) {
    for (int k = 0; k < kRecords; ++k) {
      step.arrive_and_wait();  // the two threads take turns, record by record
      made[t].push_back(std::make_unique<Node>());
    }
  };
  std::thread a(make, 0), b(make, 1);
  a.join();
  b.join();
  for (const auto& records : made)
    for (std::size_t k = 1; k < records.size(); ++k)
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(records[k].get()) - reinterpret_cast<std::uintptr_t>(records[k - 1].get()),
                sizeof(Node))
          << "record " << k;
  // The records of the ended threads are freed here, on another thread, into their blocks.
  for (auto& records : made) records.clear();
  // A new thread fills blocks of its own again.
  std::thread([] { EXPECT_TRUE(Pooled()); }).join();
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
