/*
 * Evaluates the error function in two ranges, a power series up to 3.8 and a closed approximation
 * above it. errfc subtracts the result from 1, so its smallest nonzero values are limited by the
 * float spacing just below 1.
 */
#include "engine/hydrology/error_function.h"

#include <cmath>

namespace Kwe::Fluvix::FluvixModel {

float expf(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float exp(float x) { return expf(x); }

float errfc(float x) { return 1.0f - errf(x); }

float errf(float x) { return x > 3.8f ? erfa(x) : erfm(x); }

float erfa(float x) {
  // Abramowitz and Stegun 26.2.17 for the normal probability P(u), u = x * sqrt(2).
  const double u = 1.414213562 * static_cast<double>(x);
  const double t = 1.0 / (1.0 + 0.2316419 * u);
  const double poly =
      t * (0.319381530 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
  const double density = std::exp(-u * u / 2.0) / 2.506628275;
  const double p = 1.0 - density * poly;
  return static_cast<float>(2.0 * p - 1.0);
}

float erfm(float x) {
  const float x2 = x * x;
  float power = x;  // (-1)^n x^(2n+1) / n!
  float sum = x;
  for (int n = 1; n < 1000; ++n) {
    // Each term builds on the one before, so no factorial is computed: for x = 1 the added terms
    // are -1/3, 1/10, -1/42.
    power = -power * x2 / static_cast<float>(n);
    const float term = power / static_cast<float>(2 * n + 1);
    sum += term;
    if (std::fabs(term) < 1e-9f) break;
  }
  return sum * 2.0f / 1.7724539041519165f;
}

}  // namespace Kwe::Fluvix::FluvixModel
