#pragma once
// Wall-clock run timer; reports are in minutes.

#include <chrono>
#include <string>

namespace Kwe::Fluvix::FluvixModel {

class FluvixTimer {
 public:
  FluvixTimer() : Start(std::chrono::steady_clock::now()) {}
  std::chrono::steady_clock::time_point Start;

  // Elapsed time in minutes (the name is kept for callers; the unit is minutes).
  double ElapsedSeconds() const;
  // Writes msg, a blank and the elapsed minutes with two decimals to standard output.
  void Report(const std::string& msg) const;
  // msg + " (Elapsed: " + minutes + " mins.)"
  std::string GetReport(const std::string& msg) const;
};

}  // namespace Kwe::Fluvix::FluvixModel
