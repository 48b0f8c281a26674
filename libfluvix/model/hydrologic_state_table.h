#pragma once
// A wet/dry classification of a group of reservoirs: their relative storage at each step start is
// compared with seasonal bounds; the resulting state is the column into multi-state run arrays.

#include <cstdint>
#include <string>
#include <vector>

#include "libfluvix/common/array2d.h"
#include "libfluvix/common/date.h"
#include "libfluvix/model/fwd.h"
#include "libfluvix/time/date_list.h"

namespace Kwe::Fluvix::FluvixModel {

class HydrologicStateTable {
 public:
  std::vector<Node*> Reservoirs;
  std::int32_t StateLevelIndex = 0;
  bool VariesByMonth = true;
  DateList hydDates;       // start dates of the seasonal periods, ascending
  Array2D<float> hydBounds;  // [bounds, periods], fractions of the combined capacity
  std::string TableName;

  // The reservoirs whose storage decides the state, and the state bounds (states are one more).
  int NumReservoirs() const { return static_cast<int>(Reservoirs.size()); }
  int NumHydBounds() const { return hydBounds.Rows(); }

  // The period column in force at d; the dates describe one repeating seasonal cycle.
  int HydTableDateIndex(Date d) const;
  static bool IsLeapYear(int year);
};

}  // namespace Kwe::Fluvix::FluvixModel
