/*
 * Finds dates by a linear search for the first equal one, so the list needs no order.
 */
#include "libfluvix/time/date_list.h"

#include <algorithm>

namespace Kwe::Fluvix::FluvixModel {

bool DateList::Remove(Date d) {
  const auto it = std::find(dates_.begin(), dates_.end(), d);
  if (it == dates_.end()) return false;
  // Later dates move down one place, so indexes taken earlier go stale.
  dates_.erase(it);
  return true;
}

int DateList::IndexOf(Date d) const {
  const auto it = std::find(dates_.begin(), dates_.end(), d);
  return it == dates_.end() ? -1 : static_cast<int>(it - dates_.begin());
}

}  // namespace Kwe::Fluvix::FluvixModel
