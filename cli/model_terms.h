#pragma once
// How the fluvix command writes the model's quantities and names in its messages and summaries.

#include <cstdio>
#include <string>

#include "libfluvix/model/model.h"
#include "libfluvix/modelfile/object_names.h"

namespace Kwe::Fluvix::Cli {

// A quantity as the model file gives it: whole units, or hundredths shown with two decimals when
// settings.accuracy is set.
inline std::string Amount(const FluvixModel::Model& m, long long v) {
  if (m.accuracy == 0) return std::to_string(v);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v) / 100.0);
  return buf;
}

inline std::string Quoted(const std::string& name) { return "'" + FluvixModel::VisibleText(name) + "'"; }

}  // namespace Kwe::Fluvix::Cli
