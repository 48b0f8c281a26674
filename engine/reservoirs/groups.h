#pragma once
// Reservoir groups: the mother is the one physical reservoir and her children are its accounts.
// Her start, stend and evpt are the whole reservoir's (what the results show and her geometry
// reads); in the network her node holds only her own part, the water in none of her children,
// which she carries from step to step by itself (ownStart, ownStend, ownEvap).

#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// A reservoir with children (the builder's parent flag and a ring of more than itself).
bool IsGroupMother(const Node* n);

// What the network node of a reservoir starts with and loses to evaporation: a mother's own part,
// any other reservoir's whole storage.
std::int32_t NodeStart(const Node* n);
std::int32_t NodeEvaporation(const Node* n);

// Run start, after setnet: a located reason when a mother starts with less than her children
// (her starting_volume is the whole reservoir), else "".
std::string GroupStartingVolumeProblem(Model* mi);
// Throws FluvixException with that reason.
void RequireGroupStartingVolumes(Model* mi);

// Run start, after every stend is the starting_volume: a mother's own part is her
// starting_volume less her children's.
void InitGroupStorages(Model* mi);
// Step start, after every start is the last stend: a mother's own part carries over by itself and
// her start is it plus her children's starts.
void StartGroupStorages(Model* mi);

// The link a mother's own part and her children store through takes her max_volume, which the
// look-ahead network rescales at each position.
void BoundGroupStorage(Node* mother);

}  // namespace Kwe::Fluvix::FluvixModel
