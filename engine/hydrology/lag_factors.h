#pragma once
// Lag factors computed once before the first step from aquifer properties (Glover) and from the
// Muskingum parameters of routing links, when the model does not give them (useLags 0).

#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Length of a time step in days for the aquifer factors. Five-day steps are 5 days.
double StepDays(FluvixRunTimeStep kind);

// Bounded aquifer (Glover): the share of a unit pulse that reaches the stream at positions 0..n-1,
// with diffusivity (transmissivity / specific yield) and distance after the unit factors.
std::vector<float> GloverBoundedFactors(double diffusivity, double distance, double dt, int n);

// F(t) of the infinite aquifer (Glover-Balmer): erfc(distance / sqrt(4 diffusivity t)), 0 for t <= 0.
float GloverBalmerShare(double diffusivity, double distance, double t);

// Unit response of a Muskingum reach (X, K, T) over `positions` places, stopping once it sums to 1.
// Returns the sum of the factors written.
float MuskingumFactors(float x, float k, float t, int positions, float* out);

// Run start with settings.useLags 0: every demand's infiltration and pumping lag lists computed
// from its aquifer (Glover), replacing the lag factors the model gave.
void glover(Model* mi);

}  // namespace Kwe::Fluvix::FluvixModel
