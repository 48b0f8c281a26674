#pragma once
// The bridge between the model and the RELAX-IV core: copies every link's bounds and cost into the
// solver (lower bounds shifted out), solves, checks the solution, and writes the flows back.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One complete solve of mi's network; always 0. mi->mInfo->ada_feasible tells the answer, and
// every link's mlInfo->flow holds the flow (lower bound included).
int relaxcallfortran(Model* mi);
// Behaves exactly as relaxcallfortran.
int relaxcallfortranincremental(Model* mi);
int relaxcallfortraninternal(Model* mi, int incremental);

}  // namespace Kwe::Fluvix::FluvixModel
