#pragma once
// A growable list of dates: the model's calendars and the seasonal dates of state tables.

#include <vector>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {

class DateList {
 public:
  // Appends d; its position.
  int Add(Date d) {
    dates_.push_back(d);
    return static_cast<int>(dates_.size()) - 1;
  }
  // Removes the first equal date; false when absent.
  bool Remove(Date d);
  int IndexOf(Date d) const;
  int Count() const { return static_cast<int>(dates_.size()); }
  Date& operator[](int i) { return dates_.at(static_cast<std::size_t>(i)); }
  const Date& operator[](int i) const { return dates_.at(static_cast<std::size_t>(i)); }
  void Clear() { dates_.clear(); }
  const std::vector<Date>& Items() const { return dates_; }
  bool operator==(const DateList&) const = default;

 private:
  std::vector<Date> dates_;
};

}  // namespace Kwe::Fluvix::FluvixModel
