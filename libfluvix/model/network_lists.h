#pragma once
// Run-time lists and storage-account structure derived from a network. Both network builders use
// them: the engine's (which then closes the network with artificial links) and the reduced one of
// this library (which stops at the lists). Each operation fills MinfoStr fields of mi->mInfo.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

class NetworkLists {
 public:
  // Stores x at list[index], growing the vector when the network has outgrown the capacity it was
  // created with (the builders add artificial objects after MinfoStr was sized).
  template <class T>
  static void PutAt(std::vector<T*>& list, int index, T* x) {
    const auto i = static_cast<std::size_t>(index);
    if (i >= list.size()) list.resize(std::max(i + 1, list.size() * 2));
    list[i] = x;
  }
  // 0-based list with a length field.
  template <class T>
  static void Append(std::vector<T*>& list, std::int32_t& len, T* x) {
    PutAt(list, len, x);
    ++len;
  }
  // 1-based list (nList, lList): the entry goes to index len + 1.
  template <class T>
  static void AppendNumbered(std::vector<T*>& list, std::int32_t& len, T* x) {
    ++len;
    PutAt(list, len, x);
  }

  // States of hydrologic table `hydTable` (1-based): NumHydBounds + 1 when the model has tables
  // and the number names one of them, else `fallback`.
  static int TableStates(const Model& mi, int hydTable, int fallback);
  // The node has at least one return location and a bypass-credit link.
  static bool IsBypassing(const Node& n);
  static int ReturnLocationCount(const Node& n);

  // Demand and sink nodes in list order.
  static void BuildDemandList(Model* mi);
  // Reservoirs, child reservoirs, group parents with children, import nodes, in list order.
  static void BuildReservoirLists(Model* mi);

  struct OwnerRules {
    // Reservoirs with accounts and no mother get 58 when not in a system; without this, always 57.
    bool distinguishSystem = true;
    // Rent flags over NumHydBounds + 1 states of the link's table, or 1 without one; when the model
    // has no tables at all, none (the reduced builder) or 1 (the engine).
    int statesWithoutTables = 1;
  };
  // Owner links (links naming an accrual link other than themselves), owner types, rent flags.
  static void BuildOwnerList(Model* mi, const OwnerRules& rules);
  // Last-fill links of reservoirs whose owner type is in `ownerTypes`.
  static void BuildLastFillLinks(Model* mi, const std::vector<int>& ownerTypes);
  // isAccrualLink, the seasonal capacity moved from lnkallow, and the owner and renter lists.
  static void BuildAccrualStructure(Model* mi);
  // Links to a reservoir with negative cost and at least one owner.
  static void BuildAccrualLinkList(Model* mi);
  // nList[n.number] = n for every node.
  static void BuildNodeIndex(Model* mi);
  // Some owner link ends at a bypassing demand.
  static bool HasFlowThroughOwners(const Model& mi);
  // Channel-loss links named by owner links, each once.
  static void BuildOwnerChanlossList(Model* mi);
  // Contributors (message) and renters (standard error) with last fill at a reservoir without a
  // last-fill link; true when any was found.
  static bool ReportLastFillProblems(Model* mi);
  // The bypass text for n, formatted.
  static std::string BypassManyReturnsText(const Node& n);
};

}  // namespace Kwe::Fluvix::FluvixModel
