/*
 * Compares two models and collects a label for each difference instead of stopping at the first.
 * ModelDifferences makes a ModelComparison and calls Compare, which takes the model's own
 * settings, dates, tables and drawing first and then walks the node and link lists in step.
 * CompareNode and CompareLink handle one pair each, and small helpers deal with references,
 * arrays, series and lag lists. They all append to the shared diffs list, so the labels come out
 * in the order of the comparison. A new field is covered only once a line for it is added here.
 */
#pragma once
// Field-by-field comparison of two models' host-settable state. Written out by hand, apart
// from the reader's and writer's field tables, so that a field missing there shows up here.
// Node and link references are compared by number; the file name (fname) is not compared.

#include <sstream>
#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

class ModelComparison {
 public:
  // Labels hold where a difference is, not the two values: a differing type on node Outlet gives
  // "node Outlet.type". The list is not cleared between calls, so a second comparison on the same
  // object adds to the first.
  std::vector<std::string> diffs;

  // Both sides must have the same type T, and that type needs only operator==. Floating-point
  // values are compared exactly, without a tolerance, and a NaN counts as different even from
  // another NaN.
  template <class T>
  void Eq(const std::string& what, const T& a, const T& b) {
    if (!(a == b)) diffs.push_back(what);
  }
  // The two models own separate nodes, so their addresses differ even when they agree; the number
  // stands for the node instead. Null counts as 0: null against node 7 is a difference, null
  // against null is not. The target's own fields are compared when the list walk reaches it.
  void Node_(const std::string& what, const Node* a, const Node* b) {
    Eq(what, a ? a->number : 0, b ? b->number : 0);
  }
  // The same rule for links. Link fields must go through this helper and node fields through
  // Node_, as Eq on the pointers would compare addresses.
  void Link_(const std::string& what, const Link* a, const Link* b) {
    Eq(what, a ? a->number : 0, b ? b->number : 0);
  }
  // N is part of the type, so both arrays have the same length and no length check is needed.
  // Position matters: with {null, 7} against {null, 9}, slot 0 agrees as 0 and 0, and slot 1 adds
  // a label ending in "[1]".
  template <std::size_t N>
  void Nodes(const std::string& what, const std::array<Node*, N>& a, const std::array<Node*, N>& b) {
    for (std::size_t i = 0; i < N; ++i) Node_(what + "[" + std::to_string(i) + "]", a[i], b[i]);
  }
  // Works as Nodes does; the watch lists of a node come here through View().
  template <std::size_t N>
  void Links(const std::string& what, const std::array<Link*, N>& a, const std::array<Link*, N>& b) {
    for (std::size_t i = 0; i < N; ++i) Link_(what + "[" + std::to_string(i) + "]", a[i], b[i]);
  }

  // Flags, units and table are labelled one by one, so one series can add up to six entries, such
  // as one ending in "adaDemandsM.units".
  void Series(const std::string& what, const TimeSeries& a, const TimeSeries& b) {
    Eq(what + ".IsFloatType", a.IsFloatType, b.IsFloatType);
    Eq(what + ".VariesByYear", a.VariesByYear, b.VariesByYear);
    Eq(what + ".Interpolate", a.Interpolate, b.Interpolate);
    Eq(what + ".MultiColumn", a.MultiColumn, b.MultiColumn);
    Eq(what + ".units", a.units, b.units);
    Eq(what + ".table", a.GetDataTable(), b.GetDataTable());
  }

  // Walks both chains together by their next pointers and stops when either ends. Two null chains
  // agree and add nothing.
  void Lags(const std::string& what, const LagInfo* a, const LagInfo* b) {
    int i = 0;
    for (; a && b; a = a->next, b = b->next, ++i) {
      const std::string w = what + "[" + std::to_string(i) + "]";
      Node_(w + ".location", a->location, b->location);
      Eq(w + ".percent", a->percent, b->percent);
      Eq(w + ".numLags", a->numLags, b->numLags);
      Eq(w + ".lagInfoData", a->lagInfoData, b->lagInfoData);
    }
    // After the loop both pointers are null only when the lengths match. With 3 entries against 2,
    // entries 0 and 1 are compared and the third gives this single label.
    if (a || b) diffs.push_back(what + " length");
  }

  // Turns a link chain into plain numbers that Eq can compare. The chain ends at a null entry or
  // at the first entry without a link, so a null list and a lone entry without a link both count
  // as empty.
  static std::vector<int> LinkNumbers(const LinkList* l) {
    std::vector<int> out;
    for (; l && l->link; l = l->next) out.push_back(l->link->number);
    return out;
  }

  // Labels use the name from a, so when the names differ every label for the pair still carries
  // a's name.
  void CompareNode(const Node& a, const Node& b) {
    const std::string w = "node " + a.name + ".";
    Eq(w + "name", a.name, b.name);
    Eq(w + "description", a.description, b.description);
    Eq(w + "number", a.number, b.number);
    Eq(w + "type", a.type, b.type);
    // Order counts as well as membership: links 3, 5 against 5, 3 is a difference.
    Eq(w + "in", LinkNumbers(a.in), LinkNumbers(b.in));
    Eq(w + "out", LinkNumbers(a.out), LinkNumbers(b.out));
    Eq(w + "parentFlag", a.parentFlag, b.parentFlag);
    // These reservoir relations are pointers into the same model, so they go by number, while
    // numChildren is a plain value.
    Node_(w + "myMother", a.myMother, b.myMother);
    Eq(w + "numChildren", a.numChildren, b.numChildren);
    Node_(w + "RESnext", a.RESnext, b.RESnext);
    Node_(w + "RESprev", a.RESprev, b.RESprev);
    Eq(w + "backRRegionID", a.backRRegionID, b.backRRegionID);
    const Gnode& ga = a.Graphics();
    const Gnode& gb = b.Graphics();
    Eq(w + "graphics.point", ga.point, gb.point);
    Eq(w + "graphics.labelsize", ga.labelsize, gb.labelsize);
    Eq(w + "graphics.visible", ga.visible, gb.visible);
    Eq(w + "graphics.storageRightReservoir", ga.storageRightReservoir, gb.storageRightReservoir);
    Eq(w + "graphics.defaultLabel", ga.defaultLabel, gb.defaultLabel);
    Eq(w + "graphics.labelVisible", ga.labelVisible, gb.labelVisible);

    // Most settings sit in the object behind m, which must be set on both nodes because it is
    // dereferenced without a check.
    const Mnode& x = *a.m;
    const Mnode& y = *b.m;
    Eq(w + "max_volume", x.max_volume, y.max_volume);
    Eq(w + "min_volume", x.min_volume, y.min_volume);
    Eq(w + "starting_volume", x.starting_volume, y.starting_volume);
    Eq(w + "reservoir_units", x.reservoir_units, y.reservoir_units);
    // A curve or table compared with Eq is one value: whichever entry differs, the label names the
    // whole field.
    Eq(w + "apoints", x.apoints, y.apoints);
    Eq(w + "area_units", x.area_units, y.area_units);
    Eq(w + "cpoints", x.cpoints, y.cpoints);
    Eq(w + "capacity_units", x.capacity_units, y.capacity_units);
    Eq(w + "epoints", x.epoints, y.epoints);
    Eq(w + "hpoints", x.hpoints, y.hpoints);
    Eq(w + "hcapacity_units", x.hcapacity_units, y.hcapacity_units);
    Eq(w + "flowpts", x.flowpts, y.flowpts);
    Eq(w + "twelevpts", x.twelevpts, y.twelevpts);
    Eq(w + "powmax", x.powmax, y.powmax);
    Eq(w + "elev", x.elev, y.elev);
    Eq(w + "peakGeneration", x.peakGeneration, y.peakGeneration);
    Eq(w + "qt", x.qt, y.qt);
    Eq(w + "qt_units", x.qt_units, y.qt_units);
    Eq(w + "ht", x.ht, y.ht);
    Eq(w + "efft", x.efft, y.efft);
    Eq(w + "seepg", x.seepg, y.seepg);
    Eq(w + "pcap", x.pcap, y.pcap);
    Eq(w + "pcapUnits", x.pcapUnits, y.pcapUnits);
    Eq(w + "pcost", x.pcost, y.pcost);
    Eq(w + "spyld", x.spyld, y.spyld);
    Eq(w + "trans", x.trans, y.trans);
    Eq(w + "Distance", x.Distance, y.Distance);
    Eq(w + "dem", x.dem, y.dem);
    // The first of these three refers to a node, the second to a link and the third to an array of
    // nodes, so each needs its own helper.
    Node_(w + "jdstrm", x.jdstrm, y.jdstrm);
    Link_(w + "pdstrm", x.pdstrm, y.pdstrm);
    Nodes(w + "idstrmx", x.idstrmx, y.idstrmx);
    Eq(w + "infil", x.infil, y.infil);
    Eq(w + "demd", x.demd, y.demd);
    Eq(w + "demr", x.demr, y.demr);
    Node_(w + "demDirect", x.demDirect, y.demDirect);
    Eq(w + "idstrmfraction", x.idstrmfraction, y.idstrmfraction);
    Eq(w + "watchFactors", x.watchFactors, y.watchFactors);
    Links(w + "watchMaxLinks", x.watchMaxLinks.View(), y.watchMaxLinks.View());
    Links(w + "watchMinLinks", x.watchMinLinks.View(), y.watchMinLinks.View());
    Links(w + "watchLnLinks", x.watchLnLinks.View(), y.watchLnLinks.View());
    Links(w + "watchLogLinks", x.watchLogLinks.View(), y.watchLogLinks.View());
    Links(w + "watchExpLinks", x.watchExpLinks.View(), y.watchExpLinks.View());
    Links(w + "watchSqrLinks", x.watchSqrLinks.View(), y.watchSqrLinks.View());
    Links(w + "watchPowLinks", x.watchPowLinks.View(), y.watchPowLinks.View());
    Eq(w + "powvalue", x.powvalue, y.powvalue);
    Eq(w + "import", x.import, y.import);
    Eq(w + "dist", x.dist, y.dist);
    Eq(w + "priority", x.priority, y.priority);
    Link_(w + "resBypassL", x.resBypassL, y.resBypassL);
    Eq(w + "hydTable", x.hydTable, y.hydTable);
    Link_(w + "resOutLink", x.resOutLink, y.resOutLink);
    Link_(w + "lastFillLink", x.lastFillLink, y.lastFillLink);
    Eq(w + "sysnum", x.sysnum, y.sysnum);
    Eq(w + "selected", x.selected, y.selected);
    // Lag entries are linked objects, so they are compared by content through Lags; each entry can
    // add its own labels.
    Lags(w + "pumpLagi", x.pumpLagi, y.pumpLagi);
    Lags(w + "infLagi", x.infLagi, y.infLagi);
    // Presence is compared as a bool first. When only one side has the object, this gives one
    // entry and the block below is skipped, so a null pointer is not dereferenced.
    Eq(w + "resBalance present", x.resBalance != nullptr, y.resBalance != nullptr);
    if (x.resBalance && y.resBalance) {
      Eq(w + "resBalance.incrPriorities", x.resBalance->incrPriorities, y.resBalance->incrPriorities);
      Eq(w + "resBalance.targetPercentages", x.resBalance->targetPercentages, y.resBalance->targetPercentages);
      Eq(w + "resBalance.PercentBasedOnMaxCapacity", x.resBalance->PercentBasedOnMaxCapacity,
         y.resBalance->PercentBasedOnMaxCapacity);
    }
    Eq(w + "PartialFlows present", x.PartialFlows != nullptr, y.PartialFlows != nullptr);
    // The pointers are dereferenced so that the contents are compared and not the addresses.
    if (x.PartialFlows && y.PartialFlows) Eq(w + "PartialFlows", *x.PartialFlows, *y.PartialFlows);
    Series(w + "adaDemandsM", x.adaDemandsM, y.adaDemandsM);
    Series(w + "adaInflowsM", x.adaInflowsM, y.adaInflowsM);
    Series(w + "adaTargetsM", x.adaTargetsM, y.adaTargetsM);
    Series(w + "adaForcastsM", x.adaForcastsM, y.adaForcastsM);
    Series(w + "adaEvaporationsM", x.adaEvaporationsM, y.adaEvaporationsM);
    Series(w + "adaGeneratingHrsM", x.adaGeneratingHrsM, y.adaGeneratingHrsM);
    Series(w + "adaInfiltrationsM", x.adaInfiltrationsM, y.adaInfiltrationsM);
    Eq(w + "GWStorageOnly", x.GWStorageOnly, y.GWStorageOnly);
  }

  // Follows the pattern of CompareNode: labels carry a's name, the ends and other references go by
  // number, and m must be set on both links.
  void CompareLink(const Link& a, const Link& b) {
    const std::string w = "link " + a.name + ".";
    Eq(w + "name", a.name, b.name);
    Eq(w + "description", a.description, b.description);
    Eq(w + "type", a.type, b.type);
    Eq(w + "number", a.number, b.number);
    Node_(w + "from", a.from, b.from);
    Node_(w + "to", a.to, b.to);
    Eq(w + "graphics.points", a.Graphics().points, b.Graphics().points);
    Eq(w + "graphics.visible", a.Graphics().visible, b.Graphics().visible);
    Eq(w + "touched", a.touched, b.touched);
    Eq(w + "IsAccrualLink", a.IsAccrualLink, b.IsAccrualLink);
    const Mlink& x = *a.m;
    const Mlink& y = *b.m;
    // The variable maximum is a time series and goes through Series; the constant one beside it is
    // compared directly.
    Series(w + "maxVariable", x.maxVariable, y.maxVariable);
    Eq(w + "maxConstant", x.maxConstant, y.maxConstant);
    Eq(w + "capacityOwned", x.capacityOwned, y.capacityOwned);
    Eq(w + "initialStglft", x.initialStglft, y.initialStglft);
    Eq(w + "min", x.min, y.min);
    Eq(w + "cost", x.cost, y.cost);
    Eq(w + "relativeUseOrder", x.relativeUseOrder, y.relativeUseOrder);
    Eq(w + "loss_coef", x.loss_coef, y.loss_coef);
    Eq(w + "spyldc", x.spyldc, y.spyldc);
    Eq(w + "transc", x.transc, y.transc);
    Eq(w + "distc", x.distc, y.distc);
    Node_(w + "returnNode", x.returnNode, y.returnNode);
    Eq(w + "lnkallow", x.lnkallow, y.lnkallow);
    Eq(w + "lagfactors", x.lagfactors, y.lagfactors);
    Link_(w + "accuralLink", x.accuralLink, y.accuralLink);
    Eq(w + "waterRightsDate", x.waterRightsDate, y.waterRightsDate);
    Eq(w + "waterRightsRank", x.waterRightsRank, y.waterRightsRank);
    Eq(w + "adminNumber", x.adminNumber, y.adminNumber);
    Eq(w + "touchedSorted", x.touchedSorted, y.touchedSorted);
    Eq(w + "rentLimit", x.rentLimit, y.rentLimit);
    Eq(w + "lastFill", x.lastFill, y.lastFill);
    Eq(w + "upsOwner", x.upsOwner, y.upsOwner);
    Link_(w + "exchangeLimitLinks", x.exchangeLimitLinks, y.exchangeLimitLinks);
    Eq(w + "selected", x.selected, y.selected);
    Eq(w + "hydTable", x.hydTable, y.hydTable);
    Eq(w + "flagSecondStgStepOnly", x.flagSecondStgStepOnly, y.flagSecondStgStepOnly);
    Eq(w + "flagStorageStepOnly", x.flagStorageStepOnly, y.flagStorageStepOnly);
    Eq(w + "flagSTGeqNF", x.flagSTGeqNF, y.flagSTGeqNF);
    // These three refer to other links, and one left unset on both sides counts as 0 and agrees.
    Link_(w + "linkConstraintUPS", x.linkConstraintUPS, y.linkConstraintUPS);
    Link_(w + "linkConstraintDWS", x.linkConstraintDWS, y.linkConstraintDWS);
    Link_(w + "linkChannelLoss", x.linkChannelLoss, y.linkChannelLoss);
    Eq(w + "numberOfGroups", x.numberOfGroups, y.numberOfGroups);
    Eq(w + "initStglft", x.initStglft, y.initStglft);
    Eq(w + "stgAmount", x.stgAmount, y.stgAmount);
    Eq(w + "groupNumber", x.groupNumber, y.groupNumber);
  }

  // Both models need a TimeStepManager. Settings without an owner are labelled by the bare field
  // name, such as "maxit".
  void Compare(const Model& a, const Model& b) {
    Eq("name", a.name, b.name);
    Eq("defaultFlowUnits", a.defaultFlowUnits, b.defaultFlowUnits);
    Eq("defaultStorageUnits", a.defaultStorageUnits, b.defaultStorageUnits);
    Eq("iut", a.iut, b.iut);
    Eq("timeStep", a.timeStep, b.timeStep);
    Eq("runType", a.runType, b.runType);
    Eq("iplot", a.iplot, b.iplot);
    Eq("Nyears", a.Nyears, b.Nyears);
    Eq("nlags", a.nlags, b.nlags);
    Eq("maxLags", a.maxLags, b.maxLags);
    Eq("useLags", a.useLags, b.useLags);
    Eq("constMonthly", a.constMonthly, b.constMonthly);
    Eq("maxit", a.maxit, b.maxit);
    Eq("nomaxitmessage", a.nomaxitmessage, b.nomaxitmessage);
    Eq("WRinitialpriority", a.WRinitialpriority, b.WRinitialpriority);
    Eq("gw_cp", a.gw_cp, b.gw_cp);
    Eq("flowthru_cp", a.flowthru_cp, b.flowthru_cp);
    Eq("relaxAccrual", a.relaxAccrual, b.relaxAccrual);
    Eq("solver", a.solver, b.solver);
    Eq("verifySolves", a.verifySolves, b.verifySolves);
    Eq("accuracy", a.accuracy, b.accuracy);
    Eq("backRouting", a.backRouting, b.backRouting);
    Eq("storageAccountsWithBackRouting", a.storageAccountsWithBackRouting, b.storageAccountsWithBackRouting);
    Eq("HasOwnerLinks", a.HasOwnerLinks, b.HasOwnerLinks);
    Eq("HasRentLinks", a.HasRentLinks, b.HasRentLinks);
    Eq("ExtLastFillRentActive", a.ExtLastFillRentActive, b.ExtLastFillRentActive);
    Eq("ExtStorageRightActive", a.ExtStorageRightActive, b.ExtStorageRightActive);
    Eq("ExtManualStorageRightActive", a.ExtManualStorageRightActive, b.ExtManualStorageRightActive);
    Eq("ExtWaterRightsActive", a.ExtWaterRightsActive, b.ExtWaterRightsActive);

    const TimeManager& ta = *a.TimeStepManager;
    const TimeManager& tb = *b.TimeStepManager;
    Eq("dataStartDate", ta.dataStartDate, tb.dataStartDate);
    Eq("dataEndDate", ta.dataEndDate, tb.dataEndDate);
    Eq("startingDate", ta.startingDate, tb.startingDate);
    Eq("endingDate", ta.endingDate, tb.endingDate);
    // Of the time table itself only the kind, the number of steps and the number of rows are
    // compared, not the content of each row.
    Eq("time table kind", ta.TimeStep(), tb.TimeStep());
    Eq("time table steps", ta.noModelTimeSteps(), tb.noModelTimeSteps());
    Eq("time table rows", ta.timeStepsList().size(), tb.timeStepsList().size());
    Eq("accrualDate", a.accrualDate, b.accrualDate);
    Eq("rentPoolDates", a.rentPoolDates, b.rentPoolDates);
    Eq("accBalanceDates", a.accBalanceDates, b.accBalanceDates);
    Eq("seasCapDate", a.seasCapDate, b.seasCapDate);
    Eq("numHydTables", a.numHydTables, b.numHydTables);
    Eq("HydStateTables count", a.HydStateTables.size(), b.HydStateTables.size());
    // Stops at the shorter list so that neither index runs past its end. With 2 tables against 3,
    // the count gives one entry and tables 0 and 1 are still compared.
    for (std::size_t i = 0; i < std::min(a.HydStateTables.size(), b.HydStateTables.size()); ++i) {
      const auto& x = a.HydStateTables[i];
      const auto& y = b.HydStateTables[i];
      const std::string w = "table " + std::to_string(i) + ".";
      // The reservoirs are node pointers, so they are copied out as numbers, with 0 for null.
      // Comparing the vectors then covers their count and order too.
      std::vector<int> rx, ry;
      for (const Node* n : x.Reservoirs) rx.push_back(n ? n->number : 0);
      for (const Node* n : y.Reservoirs) ry.push_back(n ? n->number : 0);
      Eq(w + "Reservoirs", rx, ry);
      Eq(w + "StateLevelIndex", x.StateLevelIndex, y.StateLevelIndex);
      Eq(w + "VariesByMonth", x.VariesByMonth, y.VariesByMonth);
      Eq(w + "hydDates", x.hydDates, y.hydDates);
      Eq(w + "hydBounds", x.hydBounds, y.hydBounds);
      Eq(w + "TableName", x.TableName, y.TableName);
    }

    Eq("real_nodes", a.real_nodes, b.real_nodes);
    Eq("real_links", a.real_links, b.real_links);
    Eq("NextNodeNum", a.NextNodeNum, b.NextNodeNum);
    Eq("NextLinkNum", a.NextLinkNum, b.NextLinkNum);
    Eq("dimensions_x1", a.dimensions_x1, b.dimensions_x1);
    Eq("dimensions_y1", a.dimensions_y1, b.dimensions_y1);
    Eq("dimensions_x2", a.dimensions_x2, b.dimensions_x2);
    Eq("dimensions_y2", a.dimensions_y2, b.dimensions_y2);
    Eq("Annotations count", a.Annotations.Count(), b.Annotations.Count());
    // The same bound as for the tables. The labels here carry no index, so two annotations with
    // different text add two identical entries.
    for (int i = 0; i < std::min(a.Annotations.Count(), b.Annotations.Count()); ++i) {
      Eq("annotation.Text", a.Annotations[i].Text, b.Annotations[i].Text);
      Eq("annotation.x", a.Annotations[i].x, b.Annotations[i].x);
      Eq("annotation.y", a.Annotations[i].y, b.Annotations[i].y);
      Eq("annotation.ID", a.Annotations[i].ID, b.Annotations[i].ID);
    }
    Eq("graphics.nonstorageSize", a.graphics.nonstorageSize, b.graphics.nonstorageSize);
    Eq("graphics.demandSize", a.graphics.demandSize, b.graphics.demandSize);
    Eq("graphics.reservoirSize", a.graphics.reservoirSize, b.graphics.reservoirSize);
    Eq("graphics.linkSize", a.graphics.linkSize, b.graphics.linkSize);
    Eq("graphics.imageLocation", a.graphics.imageLocation, b.graphics.imageLocation);
    Eq("graphics.imageSize", a.graphics.imageSize, b.graphics.imageSize);
    Eq("controlinfo.variableOutputNames", a.controlinfo.variableOutputNames, b.controlinfo.variableOutputNames);
    Eq("controlinfo.variableOutputTypes", a.controlinfo.variableOutputTypes, b.controlinfo.variableOutputTypes);

    // Nodes pair up by list position, links too; numbers are compared inside.
    const Node* na = a.firstNode;
    const Node* nb = b.firstNode;
    // Because pairing is by position, one extra node at the head of a list shifts all later pairs
    // and can add many entries. The first label with a differing name shows where the lists part.
    for (; na && nb; na = na->next, nb = nb->next) CompareNode(*na, *nb);
    // One pointer is left over when the lengths differ. This adds a single entry however many
    // nodes remain.
    if (na || nb) diffs.push_back("node list length");
    const Link* la = a.firstLink;
    const Link* lb = b.firstLink;
    // Links come after the nodes and are walked the same way, so their labels stand at the end of
    // diffs.
    for (; la && lb; la = la->next, lb = lb->next) CompareLink(*la, *lb);
    if (la || lb) diffs.push_back("link list length");
  }
};

// Empty when the models agree; otherwise one entry per differing field.
inline std::vector<std::string> ModelDifferences(const Model& a, const Model& b) {
  // A new object for each call keeps differences from an earlier comparison out of the result.
  // Swapping a and b finds the same differences, but the labels then use the other model's names.
  ModelComparison c;
  c.Compare(a, b);
  return c.diffs;
}

}  // namespace Kwe::Fluvix::FluvixModel::Testing
