#include "libfluvix/model/hydrologic_state_table.h"

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/messages.h"

namespace Kwe::Fluvix::FluvixModel {

bool HydrologicStateTable::IsLeapYear(int year) { return Date::IsLeapYear(year); }

int HydrologicStateTable::HydTableDateIndex(Date d) const {
  const int count = hydDates.Count();
  if (count == 0) throw FluvixException(Messages::kNoHydDates);
  if (count == 1) return 0;

  const Date first = hydDates[0];
  int y = first.Year();
  const int m = d.Month();
  int day = d.Day();
  const bool startsJan1 = first.Month() == 1 && first.Day() == 1;
  if (!startsJan1 && (m < first.Month() || (m == first.Month() && day < first.Day()))) {
    // The date lies in the part of the seasonal cycle that continues into the next calendar year.
    const int lastYear = hydDates[count - 1].Year();
    if (lastYear > y + 1) throw FluvixException(Messages::kHydDatesProblem);
    y = lastYear;
  }
  if (m == 2 && day == 29 && !IsLeapYear(y)) day = 28;
  const Date key = Date::FromYmd(y, m, day);

  for (int i = 0; i < count; ++i) {
    if (hydDates[i] == key) return i;
    if (hydDates[i] > key) {
      // No period starts on or before the key: the cycle wraps, so the last period is in force.
      return i == 0 ? count - 1 : i - 1;
    }
  }
  return count - 1;
}

}  // namespace Kwe::Fluvix::FluvixModel
