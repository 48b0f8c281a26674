/*
 * Builds small networks in memory and checks how the model numbers, lists, finds, selects,
 * classifies and removes nodes and links, plus its events, accrual sums and reports. Most tests go
 * through CapturedModel, whose errors and messages vectors collect what the model reports, so the
 * wording and order of reports are checked too. Numbers come from counters in the model, so the
 * order of the AddNode and AddLink calls decides the values asserted later. Reports go to one
 * shared reference model, which makes the order of construction and destruction matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/model.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel {
namespace {

using Testing::CapturedModel;
using ::testing::ElementsAre;

TEST(ModelDefaults, NewModelHasDocumentedSettingsAndAMonthlyYear) {
  Model m;
  EXPECT_EQ(m.name, "BASIC TITLE");
  EXPECT_EQ(m.fname, "Untitled");
  EXPECT_EQ(m.timeStep, FluvixRunTimeStep::Monthly);
  EXPECT_EQ(m.runType, FluvixRunType::Explicit_Targets);
  EXPECT_EQ(m.maxit, 100);
  EXPECT_EQ(m.nlags, 5);
  EXPECT_EQ(m.useLags, 1);
  EXPECT_FLOAT_EQ(m.gw_cp, 0.05f);
  EXPECT_FLOAT_EQ(m.flowthru_cp, 0.00005f);
  // The counters hold the next number to hand out, so numbering starts at 1 and an empty model
  // already reads 1.
  EXPECT_EQ(m.NextNodeNum, 1);
  EXPECT_EQ(m.NextLinkNum, 1);
  EXPECT_EQ(m.dimensions_x2, 20480);
  EXPECT_EQ(m.dimensions_y2, 2700);
  EXPECT_EQ(m.numHydTables, 1);
  EXPECT_EQ(m.accrualDate, Date::FromYmd(1980, 1, 1));
  // The run-time record is absent on a new model, so code that reads it must allow for null.
  EXPECT_EQ(m.mInfo, nullptr);
  ASSERT_NE(m.TimeStepManager, nullptr);
  EXPECT_EQ(m.TimeStepManager->noModelTimeSteps(), 12);
  // Step indexes start at 0: twelve monthly steps run from index 0 to 11, and index 11 begins on 1
  // December 1980.
  EXPECT_EQ(m.TimeStepManager->Index2Date(11, TypeIndexes::ModelIndex), Date::FromYmd(1980, 12, 1));
}

// The reference model is the one built first, so first must be declared before second. Reports
// fired on second, or through the static call, then land in first.errors and first.messages.
TEST(ReferenceModel, ReportsFromAnyModelReachTheFirstModel) {
  CapturedModel first;
  Model second;
  second.name = "Back-Routing Network";
  std::vector<std::string> onSecond;
  // This handler is registered only to prove that it stays silent; its own model fires the event,
  // yet the report goes elsewhere.
  second.OnFluvixError.Add([&](const std::string& s) { onSecond.push_back(s); });
  second.FireOnError("from the second");
  second.FireOnMessage("a message");
  Model::FireOnErrorGlobal("global");
  EXPECT_EQ(Model::RefModel(), &first.model);
  EXPECT_THAT(first.errors, ElementsAre("from the second", "global"));
  EXPECT_THAT(first.messages, ElementsAre("a message"));
  EXPECT_TRUE(onSecond.empty());
}

// The inner scope destroys the only model before the first check, so the destructor has to clear
// the static reference. The null check also relies on no other model being alive when the test
// starts.
TEST(ReferenceModel, ADestroyedReferenceIsNeverCalledAndTheNextModelTakesOver) {
  { Model gone; }
  EXPECT_EQ(Model::RefModel(), nullptr);
  Model::FireOnErrorGlobal("nobody listens");  // must not touch freed memory
  // With the reference empty, the next model to be constructed fills it, and reports have a
  // receiver again.
  CapturedModel next;
  EXPECT_EQ(Model::RefModel(), &next.model);
}

TEST(Events, CallbacksRunInOrderAndCanBeRemoved) {
  Model m;
  std::vector<int> calls;
  m.IterTop.Add([&] { calls.push_back(1); });
  // Add returns a handle, and that handle is the only thing Remove needs to drop this one
  // callback.
  auto h = m.IterTop.Add([&] { calls.push_back(2); });
  m.IterTop.Add([&] { calls.push_back(3); });
  m.FireIterTop();
  EXPECT_TRUE(m.IterTop.Remove(h));
  // Removing the same handle twice is harmless: the second call finds nothing and returns false.
  EXPECT_FALSE(m.IterTop.Remove(h));
  m.FireIterTop();
  m.FireEnd();  // no callbacks: nothing happens
  // The first firing gives 1, 2, 3. After the middle callback is removed, the second gives 1, 3,
  // so the remaining ones keep their order.
  EXPECT_THAT(calls, ElementsAre(1, 2, 3, 1, 3));
  std::vector<Model*> seen;
  m.BackRoutInit.Add([&](Model* br, const Array2D<float>* coef) {
    seen.push_back(br);
    // The callback receives the caller's own array by pointer, here 2 rows by 3 columns, so it
    // must stay alive while the event fires.
    EXPECT_EQ(coef->Rows(), 2);
  });
  Array2D<float> coef(2, 3);
  m.FireBackRoutInit(&m, &coef);
  EXPECT_THAT(seen, ElementsAre(&m));
}

// Nodes go in at the head of the model's list and links at the tail. A, B and C get numbers 1, 2,
// 3 but are listed 3, 2, 1, while links stay 1, 2, 3. Code that walks both lists must not assume
// the same direction.
TEST(Building, NodesAreListedNewestFirstAndLinksInOrderOfAddition) {
  CapturedModel c;
  Node* a = c.AddNode("A", NodeTypes::NonStorage);
  Node* b = c.AddNode("B", NodeTypes::NonStorage);
  Node* cc = c.AddNode("C", NodeTypes::NonStorage);
  c.AddLink("1", a, b);
  c.AddLink("2", b, cc);
  c.AddLink("3", a, cc);
  EXPECT_EQ(c.model.firstNode, cc);
  EXPECT_THAT(c.NodeNumbersInListOrder(), ElementsAre(3, 2, 1));
  EXPECT_EQ(c.model.firstLink->name, "1");
  EXPECT_THAT(c.LinkNamesInListOrder(), ElementsAre("1", "2", "3"));
  EXPECT_EQ(c.model.NodeCount(), 3);
  EXPECT_EQ(c.model.LinkCount(), 3);
  // The newest link of a node is at the head of its list.
  EXPECT_EQ(a->out->link->name, "3");
  EXPECT_EQ(a->out->Count(), 2);
  // Links 2 and 3 enter this node. Newest first puts 3 at index 0 and 2 at index 1.
  EXPECT_EQ(cc->in->Item(1)->name, "2");
  // Artificial objects are numbered but not counted as the host's.
  c.model.AddNewNode(false);
  c.model.AddNewLink(false);
  // Three host objects and one artificial one use up numbers 1 to 4, so the next is 5, while the
  // host counts stay at 3.
  EXPECT_EQ(c.model.NextNodeNum, 5);
  EXPECT_EQ(c.model.NextLinkNum, 5);
  EXPECT_EQ(c.model.NodeCount(), 3);
  EXPECT_EQ(c.model.LinkCount(), 3);
}

// Reading and writing treat bad types differently. NodeType() maps a raw value such as 9 to
// Undefined without failing, while SetNodeType throws for a value it does not accept.
TEST(Building, NodeTypeRejectsUndefinedValues) {
  Node n;
  EXPECT_EQ(n.NodeType(), NodeTypes::NonStorage);
  n.type = 9;
  EXPECT_EQ(n.NodeType(), NodeTypes::Undefined);
  try {
    n.SetNodeType(NodeTypes::Undefined);
    FAIL() << "expected a failure";
  } catch (const FluvixException& e) {
    EXPECT_STREQ(e.what(), "Error: invalid node type");
  }
  // Zero is refused as well, so a zero-filled value cast to the enum cannot slip in as a node
  // type.
  EXPECT_THROW(n.SetNodeType(static_cast<NodeTypes>(0)), FluvixException);
}

// A list head with no link in it counts as length 0, not 1. Indexes run from 0 to Count() - 1, and
// those outside give null rather than failing.
TEST(LinkListCells, CountAndItemHandleEmptyHeadsAndOutOfRangeIndexes) {
  LinkList head;
  EXPECT_EQ(head.Count(), 0);
  EXPECT_EQ(head.Item(0), nullptr);
  Link a, b;
  head.Add(&a);
  head.Add(&b);
  EXPECT_EQ(head.Count(), 2);
  EXPECT_EQ(head.Item(0), &a);
  EXPECT_EQ(head.Item(1), &b);
  EXPECT_EQ(head.Item(-1), nullptr);
  EXPECT_EQ(head.Item(2), nullptr);
  // The head and both links live on the stack, so only the cells chained after the head are
  // released here.
  FreeLinkListChain(head.next);
}

// Passing true as the second argument keeps a failed lookup quiet; without it each miss adds one
// report. Numbers follow creation order, so the unnamed node is number 2 and can still be found
// that way.
TEST(Finding, ByNameAndNumberWithAndWithoutReports) {
  CapturedModel c;
  c.AddNode("Upper", NodeTypes::NonStorage);
  Node* unnamed = c.model.AddNewNode(true);
  Node* lower = c.AddNode("Lower", NodeTypes::Demand);
  c.AddLink("Canal", lower, unnamed);
  EXPECT_EQ(c.model.FindNode("Lower"), lower);
  EXPECT_EQ(c.model.FindNode(2), unnamed);
  EXPECT_EQ(c.model.FindNode("", true), nullptr);  // nameless nodes are never matched by name
  // Names are compared with case: the node is called "Lower", so this lookup misses.
  EXPECT_EQ(c.model.FindNode("lower", true), nullptr);
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.model.FindNode("x"), nullptr);
  EXPECT_EQ(c.model.FindNode(42), nullptr);
  EXPECT_EQ(c.model.FindLink("Canal"), c.model.firstLink);
  EXPECT_EQ(c.model.FindLink("Ditch"), nullptr);
  EXPECT_EQ(c.model.FindLink(7), nullptr);
  EXPECT_THAT(c.errors, ElementsAre("Could not find node x", "Could not find node 42", "Could not find link Ditch",
                                    "Could not find link 7"));
}

// N1 to N4 start as 1 to 4, and the links keep, in, out, last as 1 to 4. Removing N2 takes in and
// out with it, then closes the gaps: N3 becomes 2, N4 becomes 3, last becomes 2, and the counters
// drop to 4 and 3. Stored numbers are therefore stale after a removal, while pointers to the
// surviving objects still hold.
TEST(Removing, NodeRemovalRenumbersFreesItsLinksAndClearsReferences) {
  CapturedModel c;
  Node* n1 = c.AddNode("N1", NodeTypes::NonStorage);
  Node* n2 = c.AddNode("N2", NodeTypes::NonStorage);
  Node* n3 = c.AddNode("N3", NodeTypes::Demand);
  Node* n4 = c.AddNode("N4", NodeTypes::Sink);
  Link* keep = c.AddLink("keep", n1, n3);
  c.AddLink("in", n1, n2);
  c.AddLink("out", n2, n4);
  Link* last = c.AddLink("last", n3, n4);
  // From here on, the fields of other nodes and links that can point at a node are aimed at n2.
  // Any that removal missed would be left pointing at freed memory.
  keep->m->returnNode = n2;
  n3->m->demDirect = n2;
  n3->m->jdstrm = n2;
  n4->myMother = n2;
  n1->m->idstrmx = {n2};
  auto* lag = new LagInfo();
  lag->location = n2;
  auto* lag2 = new LagInfo();
  lag2->location = n4;
  // The entry for n2 is deliberately the head of the lag list, so removal must also move infLagi
  // on to the second entry.
  lag->Add(lag2);
  n3->m->infLagi = lag;

  ASSERT_TRUE(c.model.Remove(n2, true));
  EXPECT_THAT(c.NodeNumbersInListOrder(), ElementsAre(3, 2, 1));
  EXPECT_EQ(n3->number, 2);
  EXPECT_EQ(n4->number, 3);
  EXPECT_EQ(c.model.NextNodeNum, 4);
  EXPECT_EQ(c.model.NodeCount(), 3);
  EXPECT_THAT(c.LinkNamesInListOrder(), ElementsAre("keep", "last"));
  EXPECT_EQ(last->number, 2);
  EXPECT_EQ(c.model.NextLinkNum, 3);
  EXPECT_EQ(c.model.LinkCount(), 2);
  EXPECT_EQ(n1->out->Count(), 1);
  // N4 had two incoming links, out and last. Only out was freed with N2, so one cell must remain
  // in its list.
  EXPECT_EQ(n4->in->Count(), 1);
  EXPECT_EQ(keep->m->returnNode, nullptr);
  EXPECT_EQ(n3->m->demDirect, nullptr);
  EXPECT_EQ(n3->m->jdstrm, nullptr);
  EXPECT_EQ(n4->myMother, nullptr);
  EXPECT_EQ(n1->m->idstrmx[0], nullptr);
  ASSERT_NE(n3->m->infLagi, nullptr);
  EXPECT_EQ(n3->m->infLagi->location, n4);
  EXPECT_EQ(n3->m->infLagi->GetListLength(), 1);
}

// Targets and fractions are parallel arrays and must shift together. Dropping Y turns X, Y, Z with
// 0.5, 0.3, 0.2 into X, Z with 0.5, 0.2; the remaining fractions are not rescaled.
TEST(Removing, ReturnFlowTargetsCloseUpInOrder) {
  CapturedModel c;
  Node* d = c.AddNode("D", NodeTypes::Demand);
  Node* x = c.AddNode("X", NodeTypes::NonStorage);
  Node* y = c.AddNode("Y", NodeTypes::NonStorage);
  Node* z = c.AddNode("Z", NodeTypes::NonStorage);
  d->m->idstrmx[0] = x;
  d->m->idstrmx[1] = y;
  d->m->idstrmx[2] = z;
  d->m->idstrmfraction[0] = 0.5f;
  d->m->idstrmfraction[1] = 0.3f;
  d->m->idstrmfraction[2] = 0.2f;
  ASSERT_TRUE(c.model.Remove(y, true));
  EXPECT_EQ(d->m->idstrmx[0], x);
  EXPECT_EQ(d->m->idstrmx[1], z);
  EXPECT_FLOAT_EQ(d->m->idstrmfraction[0], 0.5f);
  EXPECT_FLOAT_EQ(d->m->idstrmfraction[1], 0.2f);
  // Slots freed by the shift, and those never used, must hold a null target and a fraction of 1.0,
  // the same state as in a new record.
  for (int i = 2; i < kReturnTargets; ++i) {
    EXPECT_EQ(d->m->idstrmx[i], nullptr);
    EXPECT_FLOAT_EQ(d->m->idstrmfraction[i], 1.0f);
  }
}

// References to a link sit in other links, in reservoir fields and in the demand's watch arrays,
// and removal has to reach all the ones set here. The link is the second of three, so the third
// one also has to be renumbered from 3 to 2.
TEST(Removing, LinkRemovalClearsEveryReferenceToIt) {
  CapturedModel c;
  Node* a = c.AddNode("A", NodeTypes::Reservoir);
  Node* b = c.AddNode("B", NodeTypes::Demand);
  Link* first = c.AddLink("first", a, b);
  Link* gone = c.AddLink("gone", a, b);
  Link* after = c.AddLink("after", b, a);
  first->m->exchangeLimitLinks = gone;
  first->m->accuralLink = gone;
  first->m->linkConstraintUPS = gone;
  after->m->linkChannelLoss = gone;
  a->m->pdstrm = gone;
  a->m->resBypassL = gone;
  a->m->resOutLink = gone;
  a->m->lastFillLink = gone;
  b->m->watchMaxLinks[3] = gone;
  b->m->watchPowLinks[14] = gone;
  // This entry names a different link and must survive, which shows that clearing goes by pointer
  // and does not wipe whole arrays.
  b->m->watchMinLinks[0] = first;

  ASSERT_TRUE(c.model.Remove(gone, true));
  EXPECT_THAT(c.LinkNamesInListOrder(), ElementsAre("first", "after"));
  EXPECT_EQ(after->number, 2);
  EXPECT_EQ(c.model.NextLinkNum, 3);
  EXPECT_EQ(first->m->exchangeLimitLinks, nullptr);
  EXPECT_EQ(first->m->accuralLink, nullptr);
  EXPECT_EQ(first->m->linkConstraintUPS, nullptr);
  EXPECT_EQ(after->m->linkChannelLoss, nullptr);
  EXPECT_EQ(a->m->pdstrm, nullptr);
  EXPECT_EQ(a->m->resBypassL, nullptr);
  EXPECT_EQ(a->m->resOutLink, nullptr);
  EXPECT_EQ(a->m->lastFillLink, nullptr);
  EXPECT_EQ(b->m->watchMaxLinks[3], nullptr);
  EXPECT_EQ(b->m->watchPowLinks[14], nullptr);
  EXPECT_EQ(b->m->watchMinLinks[0], first);
  EXPECT_EQ(a->out->Count(), 1);
  EXPECT_EQ(b->in->Count(), 1);
}

TEST(Removing, NullObjectsAndNonReservoirsAreReported) {
  CapturedModel c;
  Node* j = c.AddNode("J", NodeTypes::NonStorage);
  // The casts choose between the Link and Node overloads, since a bare nullptr would be ambiguous.
  // A null argument is reported and returns false instead of throwing.
  EXPECT_FALSE(c.model.Remove(static_cast<Link*>(nullptr), true));
  EXPECT_FALSE(c.model.Remove(static_cast<Node*>(nullptr), true));
  EXPECT_FALSE(c.model.RemoveReservoir(j));
  EXPECT_THAT(c.errors, ElementsAre("Attempted to remove a NULL link from Model.",
                                    "Attempted to remove a NULL node from Model.",
                                    "Error in RemoveReservoir --- found a non-reservoir."));
}

// A group: parent P with children A and B on one ring.
struct Group {
  // Wires the group by hand. RESnext runs P, A, B and back to P, and RESprev runs the other way.
  // The parent is its own myMother, and numChildren counts the two children without it.
  explicit Group(CapturedModel& c) {
    p = c.AddNode("P", NodeTypes::Reservoir);
    a = c.AddNode("A", NodeTypes::Reservoir);
    b = c.AddNode("B", NodeTypes::Reservoir);
    p->myMother = p;
    a->myMother = b->myMother = p;
    a->parentFlag = b->parentFlag = false;
    p->numChildren = 2;
    p->RESnext = a;
    a->RESnext = b;
    b->RESnext = p;
    p->RESprev = b;
    b->RESprev = a;
    a->RESprev = p;
  }
  // The model owns these nodes, so once one has been removed its pointer here must not be used
  // again.
  Node *p, *a, *b;
};

// A reservoir outside a group is a ring of one: both neighbours are the node itself, not null, so
// code walking the ring needs no null test.
void ExpectAlone(const Node* n) {
  EXPECT_EQ(n->RESnext, n);
  EXPECT_EQ(n->RESprev, n);
}

// When the parent goes, the whole group dissolves. The children are not joined to each other and
// none is promoted: each one loses its mother and keeps parentFlag false.
TEST(Reservoirs, RemovingTheGroupParentLeavesEveryChildStandingAlone) {
  CapturedModel c;
  Group g(c);
  ASSERT_TRUE(c.model.Remove(g.p, true));
  for (Node* child : {g.a, g.b}) {
    ExpectAlone(child);
    EXPECT_EQ(child->myMother, nullptr);
    EXPECT_FALSE(child->parentFlag);
  }
}

// Removing A leaves P and B pointing at each other in both directions, with the count down from 2
// to 1. P stays its own mother while a child is left; when B goes, the count reaches 0 and
// myMother is cleared.
TEST(Reservoirs, RemovingChildrenClosesTheRingAndFinallyFreesTheMother) {
  CapturedModel c;
  Group g(c);
  ASSERT_TRUE(c.model.Remove(g.a, true));
  EXPECT_EQ(g.p->numChildren, 1);
  EXPECT_EQ(g.p->myMother, g.p);
  EXPECT_EQ(g.p->RESnext, g.b);
  EXPECT_EQ(g.b->RESnext, g.p);
  EXPECT_EQ(g.p->RESprev, g.b);
  EXPECT_EQ(g.b->RESprev, g.p);
  ASSERT_TRUE(c.model.Remove(g.b, true));
  EXPECT_EQ(g.p->numChildren, 0);
  EXPECT_EQ(g.p->myMother, nullptr);
  ExpectAlone(g.p);
}

TEST(Selection, ByNodeTypeChildrenAndLinkKind) {
  CapturedModel c;
  Node* res = c.AddNode("R", NodeTypes::Reservoir);
  Node* child = c.AddNode("C", NodeTypes::Reservoir);
  Node* dem = c.AddNode("D", NodeTypes::Demand);
  child->myMother = res;
  Link* accrual = c.AddLink("accrual", dem, res);
  Link* owner = c.AddLink("owner", res, dem);
  // Being named here, and ending at a reservoir, is what makes the first link count as an accrual
  // link; the test never sets its IsAccrualLink flag.
  owner->m->accuralLink = accrual;
  Link* natural = c.AddLink("natural", res, dem);
  natural->m->waterRightsDate = Date::FromYmd(1900, 5, 1);
  // A link with a water right needs a negative cost, otherwise classifying it adds a report and
  // the closing check on c.errors fails.
  natural->m->cost = -5;

  c.model.SelectNodes(static_cast<int>(NodeTypes::Demand));
  EXPECT_TRUE(dem->m->selected);
  EXPECT_FALSE(res->m->selected);
  c.model.SelectNone();
  c.model.SelectChildNodes();
  EXPECT_TRUE(child->m->selected);
  EXPECT_FALSE(res->m->selected);

  struct Case {
    int type;
    bool accrual, owner, natural;
  };
  // The kinds are 0 for all links, 1 for accrual, 2 for natural flow and 3 for owner links. An
  // unknown kind such as 4 selects nothing and reports nothing.
  for (const Case& k : {Case{0, true, true, true}, Case{1, true, false, false}, Case{2, false, false, true},
                        Case{3, false, true, false}, Case{4, false, false, false}}) {
    // Flags from the previous kind are cleared first, so a link left selected cannot pass for a
    // match.
    c.model.SelectNone();
    c.model.SelectLinks(k.type);
    EXPECT_EQ(accrual->m->selected, k.accrual) << "type " << k.type;
    EXPECT_EQ(owner->m->selected, k.owner) << "type " << k.type;
    EXPECT_EQ(natural->m->selected, k.natural) << "type " << k.type;
  }
  c.model.SelectAll();
  EXPECT_TRUE(natural->m->selected && res->m->selected);
  EXPECT_TRUE(c.errors.empty());
}

// Classification follows from a link's data. An accuralLink makes it a storage link, and a
// negative rentLimit entry then separates rent from owner. A water right date without an
// accuralLink makes it a natural-flow link.
TEST(Classification, NaturalFlowOwnerAndRentLinks) {
  CapturedModel c;
  Node* res = c.AddNode("R", NodeTypes::Reservoir);
  Node* dem = c.AddNode("D", NodeTypes::Demand);
  Node* river = c.AddNode("J", NodeTypes::NonStorage);
  Link* accrual = c.AddLink("accrual", river, res);
  Link* owner = c.AddLink("owner", res, dem);
  owner->m->accuralLink = accrual;
  Link* rent = c.AddLink("rent", res, dem);
  rent->m->accuralLink = accrual;
  // One negative entry among the seven is enough to mark the link as a rent link.
  rent->m->rentLimit = {0, 0, -1, 0, 0, 0, 0};
  Link* right = c.AddLink("right", river, dem);
  right->m->waterRightsDate = Date::FromYmd(1950, 1, 1);

  EXPECT_TRUE(c.model.IsAccrualLink(accrual));
  EXPECT_FALSE(c.model.IsAccrualLink(owner));  // ends at a demand
  EXPECT_TRUE(owner->IsStorageLink());
  EXPECT_TRUE(owner->IsOwnerLink());
  EXPECT_FALSE(owner->IsRentLink());
  EXPECT_TRUE(rent->IsRentLink());
  EXPECT_FALSE(rent->IsOwnerLink());
  EXPECT_FALSE(accrual->IsStorageLink());
  EXPECT_FALSE(owner->IsNaturalFlowLink());  // it has an accrual link

  EXPECT_TRUE(right->IsNaturalFlowLink());  // cost 0 is still a natural-flow link...
  EXPECT_THAT(c.errors, ElementsAre("link has water right but not negative cost"));  // ...but reported
  right->m->cost = -10;
  // Reports pile up in the vector, so it is emptied to show that the negative cost really silences
  // the check.
  c.errors.clear();
  EXPECT_TRUE(right->IsNaturalFlowLink());
  EXPECT_TRUE(c.errors.empty());
}

// Links sharing a nonzero groupNumber are counted once, through the one whose groupID is nonzero.
// A sum above lnkSeasStorageCap is reported and cut down to the cap.
TEST(AccrualSums, GroupsCountOnceAndSumsAreClampedToTheSeasonalCap) {
  CapturedModel c;
  Node* res = c.AddNode("R", NodeTypes::Reservoir);
  Node* dem = c.AddNode("D", NodeTypes::Demand);
  Link* acc = c.AddLink("acc", dem, res);
  acc->IsAccrualLink = true;
  acc->mlInfo = std::make_unique<MlInfo>();
  acc->mrlInfo = std::make_unique<MrlInfo>();
  acc->mrlInfo->lnkSeasStorageCap = 100;
  auto owner = [&](const char* name, int accrual, int stglft, int group, int groupId) {
    Link* l = c.AddLink(name, res, dem);
    l->mrlInfo = std::make_unique<MrlInfo>();
    l->mrlInfo->own_accrual = accrual;
    l->mrlInfo->contribLast = accrual / 10;
    l->mrlInfo->stglft = stglft;
    l->m->groupNumber = group;
    l->mrlInfo->groupID = groupId;
    // The first owner creates the list and later ones are appended to it, so the helper can be
    // called any number of times.
    if (!acc->mlInfo->cLinkL) acc->mlInfo->cLinkL = new LinkList();
    acc->mlInfo->cLinkL->Add(l);
    return l;
  };
  owner("solo", 30, 20, 0, 0);
  owner("group rep", 40, 10, 2, 1);
  owner("group member", 500, 500, 2, 0);  // counted through its representative only
  Link* renter = c.AddLink("renter", res, dem);
  renter->mrlInfo = std::make_unique<MrlInfo>();
  renter->mrlInfo->stglft = 5;
  acc->mlInfo->rLinkL = new LinkList(renter);

  // 30 from the solo owner and 40 from the group's representative make 70. The member's 500 is
  // skipped, and 70 stays below the cap of 100.
  EXPECT_EQ(acc->SumOwnAccrual(), 70);
  EXPECT_EQ(acc->SumContribLast(), 7);
  // The renter's list is added in here: 20 + 10 + 5 = 35.
  EXPECT_EQ(acc->SumStglft(), 35);
  EXPECT_TRUE(c.errors.empty());

  // Lowering the cap to 50 makes the same 70 too large. The result becomes 50, while the report
  // keeps the unclamped 70.
  acc->mrlInfo->lnkSeasStorageCap = 50;
  EXPECT_EQ(acc->SumOwnAccrual(), 50);
  EXPECT_THAT(c.errors,
              ElementsAre(" AccrualLink acc sum of OwnAccrual and contribLast 70 lnkSeasStorageCap 50"));
}

TEST(AccrualSums, RefuseLinksThatAreNotAccrualLinksOrLackRecords) {
  Link plain;
  // Turns the outcome into text, so a call that returns normally shows up as a mismatch with "no
  // failure" instead of passing unnoticed.
  auto message = [](auto call) -> std::string {
    try {
      call();
    } catch (const FluvixException& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(message([&] { plain.SumOwnAccrual(); }), "SumOwnAccrual is for accrual links only");
  EXPECT_EQ(message([&] { plain.SumContribLast(); }), "SumOwnAccrual is for accrual links only");
  EXPECT_EQ(message([&] { plain.SumStglft(); }), "SumStglft is for accrual links only");
  // The flag is tested before the records. Once it is set, the same calls get past the first check
  // and fail on the missing mlInfo and mrlInfo.
  plain.IsAccrualLink = true;
  EXPECT_EQ(message([&] { plain.SumOwnAccrual(); }), "SumOwnAccrual needs mlInfo and mrlInfo");
  EXPECT_EQ(message([&] { plain.SumStglft(); }), "SumStglft needs mlInfo and mrlInfo");
}

TEST(ReportLink, CoversAccrualOwnerAndOtherLinks) {
  CapturedModel c;
  Node* res = c.AddNode("R", NodeTypes::Reservoir);
  Node* dem = c.AddNode("D", NodeTypes::Demand);
  Link* plain = c.AddLink("plain", res, dem);
  plain->ReportLink("msg");
  EXPECT_THAT(c.errors, ElementsAre("msg plain", " ReportLink is only coded for accrual, owner, and rent links"));
  // A report kind of 4 is refused with an exception, unlike a link of an unsupported sort, which
  // only adds a report.
  EXPECT_THROW(plain->ReportLink("x", 4), FluvixException);

  c.errors.clear();
  Link* acc = c.AddLink("acc", dem, res);
  acc->IsAccrualLink = true;
  acc->mrlInfo = std::make_unique<MrlInfo>();
  acc->mrlInfo->lnkSeasStorageCap = 900;
  acc->ReportLink("R: ", LinkReportInfoType::MRLINFO);
  // The first line joins message and name with a space of its own, so a prefix ending in a space
  // gives two. The accrual link is number 2 because plain was added first.
  EXPECT_THAT(c.errors, ElementsAre("R:  acc", "R: Accrual Link acc Number 2", " SeasonCap 900",
                                    " stglft 0 ownacrual 0", " prevstglft 0 prevownacrul 0"));

  c.errors.clear();
  Link* owner = c.AddLink("own", res, dem);
  owner->m->accuralLink = acc;
  owner->mlInfo = std::make_unique<MlInfo>();
  owner->mlInfo->flow = 12;
  owner->mlInfo->hi = 40;
  owner->ReportLink("", LinkReportInfoType::MLINFO);
  // The values stand in the order of the headings: flow 12, an untouched 0, upper bound 40 and an
  // untouched 0.
  EXPECT_THAT(c.errors, ElementsAre(" own", "   Owner Link  Number 3", " Flow    Flow0   Hi    Lo", "  12 0 40 0"));
}

TEST(HydTableUse, CountsNodesAndLinksByTable) {
  CapturedModel c;
  Node* a = c.AddNode("a", NodeTypes::Demand);
  Node* b = c.AddNode("b", NodeTypes::Demand);
  Link* l = c.AddLink("l", a, b);
  a->m->hydTable = 2;
  l->m->hydTable = 2;
  EXPECT_EQ(c.model.GetNumNodesUsingHydTable(2), 1);
  // Node b was never given a table and still holds 0, so asking for 0 counts the nodes left at the
  // default.
  EXPECT_EQ(c.model.GetNumNodesUsingHydTable(0), 1);
  EXPECT_EQ(c.model.GetNumLinksUsingHydTable(2), 1);
  EXPECT_EQ(c.model.GetNumLinksUsingHydTable(1), 0);
}

// The count is worked out from timeStep on each call, so assigning the field is enough. Ten-day
// and five-day steps split a 30-day span, 3 x 10 and 6 x 5, while weekly shares the 12 of monthly.
TEST(TimeStepKinds, MinorStepsPerMajorStep) {
  Model m;
  const std::pair<FluvixRunTimeStep, int> cases[] = {{FluvixRunTimeStep::Monthly, 12},
                                                     {FluvixRunTimeStep::Weekly, 12},
                                                     {FluvixRunTimeStep::Daily, 7},
                                                     {FluvixRunTimeStep::TenDays, 3},
                                                     {FluvixRunTimeStep::FiveDays, 6}};
  for (auto [kind, expected] : cases) {
    m.timeStep = kind;
    EXPECT_EQ(m.NumMinorTimeStepsPerMajorTimeStep(), expected);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
