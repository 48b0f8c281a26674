/*
 * Measures the time since Start on the steady clock, which changes to the system time don't
 * disturb, and puts it with two decimals into a debug line or a returned string.
 */
#include "libfluvix/model/fluvix_timer.h"
#include "libfluvix/model/debug_line.h"

#include <cstdio>
#include <iostream>

namespace Kwe::Fluvix::FluvixModel {

double FluvixTimer::ElapsedSeconds() const {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - Start;
  // duration<double> counts seconds, so 90 seconds give 1.5, shown as "1.50".
  return elapsed.count() / 60.0;
}

namespace {
std::string TwoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}
}  // namespace

void FluvixTimer::Report(const std::string& msg) const {
  DebugLine() << msg << ' ' << TwoDecimals(ElapsedSeconds()) << '\n';
}

std::string FluvixTimer::GetReport(const std::string& msg) const {
  return msg + " (Elapsed: " + TwoDecimals(ElapsedSeconds()) + " mins.)";
}

}  // namespace Kwe::Fluvix::FluvixModel
