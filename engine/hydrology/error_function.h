#pragma once
// The complementary error function the lag factors are computed with. It is built here rather than
// taken from the C library so the factors come out the same on every platform, to the float.

namespace Kwe::Fluvix::FluvixModel {

// Exponential in single precision (evaluated in double and rounded).
float expf(float x);
float exp(float x);

// The complementary error function, and the error function, in single precision.
float errfc(float x);
float errf(float x);
// Normal-probability approximation for large arguments (double precision inside).
float erfa(float x);
// Maclaurin series for small arguments.
float erfm(float x);

}  // namespace Kwe::Fluvix::FluvixModel
