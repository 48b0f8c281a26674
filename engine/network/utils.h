#pragma once
// Re-wiring of a link's ends. These only edit adjacency lists: they never add a link to the model
// or remove one from it, so link numbers (and with them the solver's arc order) stay as they are.

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class Utils {
 public:
  // Sets link->from = node and puts a new cell for the link at the head of node->out.
  static void ConnectFromNode(Link* link, Node* node);
  // Sets link->to = node and puts a new cell for the link at the head of node->in.
  static void ConnectToNode(Link* link, Node* node);
  // Drops the last cell of link->from->out that names the link; link->from is left as it is,
  // since the caller reconnects the end at once.
  static void DisConnectFromNode(Link* link);
  // The same for link->to->in.
  static void DisConnectToNode(Link* link);
  // Lays every node's in- and out-list of mi out again in fresh cells, allocated one after the
  // other in list order: the same links in the same order, only closer together in memory. The
  // cells made while the network is built end up scattered over the heap, and the checks after
  // every solve walk these lists; on a large network the long lists of the engine's own nodes
  // then wait on a cache miss per cell.
  static void CompactLinkLists(Model* mi);
};

}  // namespace Kwe::Fluvix::FluvixModel
