/*
 * Checks a routing link's lag settings and returns the findings as text for the caller to report,
 * with an empty string meaning there is nothing to say.
 */
#include "libfluvix/model/routing_lags.h"

#include <algorithm>

namespace Kwe::Fluvix::FluvixModel {

bool RoutingLagsComputed(const Model& m, const Link& l) { return m.useLags == 0 && l.m->spyldc > 0; }

std::string RoutingLagProblem(const Model& m, const Link& l) {
  // Below a loss_coef of 1 the link does not route, and computed factors replace the given ones,
  // so neither case is judged.
  if (l.m->loss_coef < 1 || RoutingLagsComputed(m, l)) return "";
  const auto& f = l.m->lagfactors;
  if (f[0] >= 1.0f) return "";  // all of it arrives in the step
  // The clamp also keeps a negative nlags from turning into a huge unsigned count.
  const std::size_t used = static_cast<std::size_t>(std::clamp(m.nlags, 0, kMaxLagFactors));
  bool later = false, beyond = false;
  // With nlags 5, positions 0 to 4 are used, so a single factor at position 7 sets beyond but not
  // later, and the problem is reported.
  for (std::size_t p = 1; p < f.size(); ++p) {
    if (f[p] <= 0) continue;
    (p < used ? later : beyond) = true;
  }
  if (later) return "";
  const std::string fix = m.useLags != 0 ? "give lagfactors, or set settings.useLags 0 to compute them from spyldc/transc/distc"
                                         : "give lagfactors, or spyldc/transc/distc to compute them (settings.useLags is 0)";
  const std::string window = beyond ? " (the run uses the first " + std::to_string(used) +
                                          " factors, settings.nlags, and those after them are ignored)"
                                    : "";
  if (f[0] <= 0) return "its lag factors are all zero" + window + ", so none of its water would arrive: " + fix;
  return "its lag factors after the first are all zero" + window +
         ", so the part of its water that does not arrive in the step (1 - lagfactors[0]) would never arrive: "
         "give a later factor, or lagfactors[0] 1";
}

std::string IgnoredLagFields(const Model& m, const Link& l) {
  if (m.useLags == 0) return "";
  std::string names;
  // A spyldc of 0.5 and a distc of 3 with transc 0 give "spyldc, distc".
  for (const auto& [name, v] : {std::pair{"spyldc", l.m->spyldc}, std::pair{"transc", l.m->transc}, std::pair{"distc", l.m->distc}})
    if (v != 0) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace Kwe::Fluvix::FluvixModel
