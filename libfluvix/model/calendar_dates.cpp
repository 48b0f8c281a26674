#include "libfluvix/model/calendar_dates.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// Monthly steps match on the month alone; finer steps on month and day. Years never matter.
bool SameCalendarSlot(const Model* mi, Date a, Date b) {
  if (a.Month() != b.Month()) return false;
  return mi->timeStep == FluvixRunTimeStep::Monthly || a.Day() == b.Day();
}

bool AnyInSlot(const Model* mi, const DateList& dates, Date d) {
  for (int i = 0; i < dates.Count(); ++i)
    if (SameCalendarSlot(mi, dates[i], d)) return true;
  return false;
}

}  // namespace

bool IsBalanceDate(const Model* mi, Date d) { return AnyInSlot(mi, mi->accBalanceDates, d); }

bool IsRentDate(const Model* mi, Date d) { return AnyInSlot(mi, mi->rentPoolDates, d); }

bool IsAccrualDate(const Model* mi, Date d) {
  if (mi->accrualDate.IsMin()) return false;
  return SameCalendarSlot(mi, mi->accrualDate, d);
}

}  // namespace Kwe::Fluvix::FluvixModel
