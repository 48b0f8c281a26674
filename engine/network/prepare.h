#pragma once
// Preparation of a built network for the run, duplication for back-routing, and the spill links.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Clips reservoir targets to capacity; fixes the demand priority of sinks.
void prepnet(Model* mi);
// Fills the empty model mi2 with a copy of mi's network and settings.
void DupNetwork(Model* mi, Model* mi2);
void FixLinkReference(Model* mi2, Link*& l);
void FixNodeReference(Model* mi2, Node*& n);
// Opens the reservoir spill links with distinct costs.
void SetupSpillLinks(Model* mi);
// After an infeasible solve: two spill-tracking links per real node.
void addSpillTrackingLinks(Model* mi);
// Stores the node's upstream and downstream releases and canal flows for output period mon.
void SetupStreamFlows(Node* n, int mon);

}  // namespace Kwe::Fluvix::FluvixModel
