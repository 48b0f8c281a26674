#pragma once
// The calendar predicates of a model's dated events: on which steps balancing, accrual and the
// rental pool happen. Monthly steps match on the month alone, finer steps on month and day; the
// year never matters.

#include "libfluvix/common/date.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// d falls on one of accBalanceDates.
bool IsBalanceDate(const Model* mi, Date d);
// d falls on accrualDate (never when accrualDate is unset, the minimum date).
bool IsAccrualDate(const Model* mi, Date d);
// d falls on one of rentPoolDates.
bool IsRentDate(const Model* mi, Date d);

}  // namespace Kwe::Fluvix::FluvixModel
