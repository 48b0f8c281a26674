/*
 * Checks that an Event calls its callbacks in the order they were added, and that a handle from
 * Add removes that one callback and no other. Each test records the calls in a local vector, so
 * the order and the number of calls are compared together.
 */
#include "libfluvix/common/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {
namespace {

TEST(Event, CallsEveryCallbackInTheOrderAdded) {
  Event<const std::string&, int> e;
  std::vector<std::string> calls;
  e.Add([&](const std::string& s, int i) { calls.push_back("a:" + s + std::to_string(i)); });
  e.Add([&](const std::string& s, int i) { calls.push_back("b:" + s + std::to_string(i)); });
  e.Add([&](const std::string& s, int i) { calls.push_back("c:" + s + std::to_string(i)); });
  e.Raise("x", 1);
  // The call operator raises the event just as Raise does.
  e("y", 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:x1", "b:x1", "c:x1", "a:y2", "b:y2", "c:y2"}));
}

TEST(Event, RemoveTakesOnlyTheGivenCallback) {
  Event<> e;
  std::vector<int> calls;
  const auto h1 = e.Add([&] { calls.push_back(1); });
  const auto h2 = e.Add([&] { calls.push_back(2); });
  e.Add([&] { calls.push_back(3); });
  EXPECT_NE(h1, h2);
  EXPECT_TRUE(e.Remove(h2));
  EXPECT_FALSE(e.Remove(h2));
  EXPECT_FALSE(e.Remove(12345));
  EXPECT_EQ(e.size(), 2u);
  e.Raise();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  // Handles are never reused, so a stale handle cannot remove a newer callback.
  const auto h4 = e.Add([&] { calls.push_back(4); });
  EXPECT_NE(h4, h2);
  EXPECT_FALSE(e.Remove(h2));
  e.Clear();
  EXPECT_TRUE(e.empty());
  calls.clear();
  e.Raise();
  EXPECT_TRUE(calls.empty());
}

TEST(Event, ChangesDuringARaiseTakeEffectFromTheNextRaise) {
  Event<> e;
  std::vector<int> calls;
  // The handles are declared first because the first callback captures them by reference and runs
  // only after both Add calls have filled them in.
  Event<>::Handle second = 0;
  Event<>::Handle self = 0;
  self = e.Add([&] {
    calls.push_back(1);
    e.Remove(second);
    // The callback goes on using its captures after removing itself, so they must stay alive until
    // it returns.
    e.Remove(self);
    e.Add([&] { calls.push_back(9); });
  });
  second = e.Add([&] { calls.push_back(2); });
  e.Raise();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  calls.clear();
  e.Raise();
  EXPECT_EQ(calls, (std::vector<int>{9}));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
