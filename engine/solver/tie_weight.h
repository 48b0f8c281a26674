#pragma once
// The last key of the fast solvers' choice among optima (after the cost, then the sum of k x flow
// over arcs k): the least sum of TieWeight(k) x flow. Sums of arc numbers tie often where the
// engine numbers two families of links in opposite orders (a demand's diversion and its delivery
// arc), so without it the choice would follow the solver's pivots.

#include <cstdint>

namespace Kwe::Fluvix::FluvixModel {

// k^2, which favours the low-numbered arcs further, where sums along a path of nodeCount arcs stay
// far inside 64 bits; else a pseudo-random weight below 2^30, whose sums along two paths almost
// never tie either.
inline std::int64_t TieWeight(std::int64_t k, std::int64_t nodeCount, std::int64_t arcCount) {
  const long double bound = static_cast<long double>(nodeCount + 1) * static_cast<long double>(arcCount) *
                            static_cast<long double>(arcCount);
  if (bound < 0x1p61L) return k * k;
  auto z = static_cast<std::uint64_t>(k) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::int64_t>((z ^ (z >> 31)) >> 34);
}

}  // namespace Kwe::Fluvix::FluvixModel
