#pragma once
// Lets GoogleTest print dates in failure messages as "M/D/YYYY".

#include <ostream>

#include "libfluvix/common/date.h"

namespace Kwe::Fluvix::FluvixModel {
inline void PrintTo(const Date& d, std::ostream* os) { *os << d.ToShortString(); }
}  // namespace Kwe::Fluvix::FluvixModel
