#pragma once
// Multicast event: callbacks are added and removed by the host and called in the order added.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

template <class... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;
  using Handle = std::uint64_t;

  // Returns a handle for Remove.
  Handle Add(Callback cb) {
    const Handle h = ++lastHandle_;
    entries_.push_back({h, std::move(cb)});
    return h;
  }

  // Removes the callback Add returned h for; false when there is none.
  bool Remove(Handle h) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->handle == h) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Drops every callback; empty and size count them.
  void Clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // A callback may add or remove callbacks while the event is raised: it iterates over a snapshot.
  void Raise(Args... args) const {
    if (entries_.empty()) return;
    const auto snapshot = entries_;
    for (const auto& e : snapshot) e.callback(args...);
  }
  // The same as Raise.
  void operator()(Args... args) const { Raise(args...); }

 private:
  struct Entry {
    Handle handle;
    Callback callback;
  };
  std::vector<Entry> entries_;
  Handle lastHandle_ = 0;
};

}  // namespace Kwe::Fluvix::FluvixModel
